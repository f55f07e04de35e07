#include "mavlenui/elements/widget_states.h"

namespace mavlenui {

void follow_hover(Element& element, bool hovered) { element.set_style_enabled("hover", hovered && element.is_enabled()); }

void follow_enabled(Element& element, bool enabled) {
    element.set_style_enabled("disabled", !enabled);
    element.set_cursor(enabled ? Cursor::Pointer : Cursor::None);
    element.set_focusable(enabled);
}

bool follow_hover_and_enable(Element& element, const Event& event) {
    if (const auto* hover = std::get_if<EventHover>(&event.variant); hover && event.type == EventType::Hover) {
        follow_hover(element, hover->active);
        return true;
    }
    if (const auto* enable = std::get_if<EventEnable>(&event.variant); enable && event.type == EventType::Enable) {
        follow_enabled(element, enable->active);
        return true;
    }
    return false;
}

} // namespace mavlenui
