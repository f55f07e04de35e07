#pragma once
// The root element of a UI context, over the context's engine document. It
// moves focus on arrow keys over the navigation containers, and remembers the
// last focused and hovered elements for the context.
#include "mavlenui/element.h"

#include <RmlUi/Core/ElementDocument.h>

namespace mavlenui {

enum class NavigationType : uint32_t { Auto = 1, Vertical = 2, Horizontal = 3, VerticalGrid = 4, HorizontalGrid = 5 };

class Document : public Element {
public:
    Document(ResourceId id, Rml::ElementDocument* document);
    ~Document() override;
    std::string_view get_type_name() override { return "Document"; }
    bool handle_navigation(Rml::Event& event) override;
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

// One arrow-key move.
struct NavigationRequest {
    Element* origin;
    int step;            // -1 or +1
    NavigationType axis; // Vertical or Horizontal
    NavDirection direction;
};

// The steps of the navigation, over the lists the last rebuild left.
Element* find_navigation_target(const NavigationRequest& request, Element* element, int column);
Element* enter_navigation_container(const NavigationRequest& request, Element* target);
Element* find_nearest_in_direction(const NavigationRequest& request, Element* origin,
                                   const std::vector<Element*>& list);
Element* find_closest_element(Element* origin, const std::vector<Element*>& list);

// Tab order over engine elements: 0 a target, 1 look inside, 2 skip the subtree.
int get_tab_state(Rml::Element* element);
Rml::Element* find_first_tab_target(Rml::Element* element, bool forward);
Rml::Element* find_next_tab_target(Rml::Element* element, bool forward);

} // namespace mavlenui
