#include "mavlenui/document.h"

#include "mavlenui/ui_context.h"

#include <RmlUi/Core/Context.h>

namespace mavlenui {

Document::Document(ResourceId id, Rml::ElementDocument* document) : Element(id, document) {
    // The root stands for the document it wraps: not a wrapper of someone else's element.
    wrapper = false;
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);
    navigation_container = true;
    navigation_container_type = 2; // vertical
    register_event_listeners(event_bit(EventType::Focus) | event_bit(EventType::Update) |
                             event_bit(EventType::Navigate));
}

Document::~Document() {
    unregister_event_listeners();
    clear_children();
    if (auto* doc = dynamic_cast<Rml::ElementDocument*>(base))
        doc->Close();
    wrapper = true; // the engine context releases the document, not us
}

void Document::process_event(const Event& event) {
    if (event.type != EventType::Update || !capture_focus_pending)
        return;
    capture_focus_pending = false;
    if (Element* e = get_current_context().get_focused_element())
        last_focused = e;
}

void Document::queue_focus_capture() {
    if (capture_focus_pending)
        return;
    capture_focus_pending = true;
    queue_update();
}

void Document::forget_element(Element* element) {
    if (last_focused == element)
        last_focused = nullptr;
    if (last_hovered == element)
        last_hovered = nullptr;
}

int Document::record_hovered_element(Element* element) {
    int state = element->get_focus_state();
    if (state == 1)
        last_hovered = element;
    return state;
}

} // namespace mavlenui
