#pragma once
// The root element of a UI context, over the context's engine document. It
// remembers the last focused and hovered elements for the context.
#include "mavlenui/element.h"

#include <RmlUi/Core/ElementDocument.h>

namespace mavlenui {

class Document : public Element {
public:
    Document(ResourceId id, Rml::ElementDocument* document);
    ~Document() override;
    std::string_view get_type_name() override { return "Document"; }
    void process_event(const Event& event) override;

    // Clears the remembered focused and hovered elements when they are this one.
    void forget_element(Element* element);
    // Returns the element's focus state; remembers it when tabbable.
    int record_hovered_element(Element* element);
    void queue_focus_capture();
    Element* get_last_focused_element() const { return last_focused; }
    Element* get_last_hovered_element() const { return last_hovered; }

private:
    Element* last_focused = nullptr;
    Element* last_hovered = nullptr;
    bool capture_focus_pending = false;
};

} // namespace mavlenui
