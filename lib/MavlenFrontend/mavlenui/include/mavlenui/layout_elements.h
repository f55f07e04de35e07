#pragma once
// Building blocks of the menus: a flex container, a scrolling container that
// fills its parent, a border placed around (or inside) its parent outside
// layout and mouse handling, and a focus ring that pulses while its parent
// has the "focus" state.
#include "mavlenui/element.h"

namespace mavlenui {

enum class ScrollDirection : uint32_t { Horizontal = 0, Vertical = 1 };

class Container : public Element {
public:
    Container(ResourceId id, Element* parent, FlexDirection direction, JustifyContent justify, uint32_t events_enabled);
    ~Container() override;
    std::string_view get_type_name() override { return "Container"; }
};

class ScrollContainer : public Element {
public:
    ScrollContainer(ResourceId id, Element* parent, ScrollDirection direction);
    ~ScrollContainer() override;
    std::string_view get_type_name() override { return "ScrollContainer"; }
};

class PseudoBorder : public Element {
public:
    // width <= 0 takes the theme's border width; gap is the space to the parent (outer only).
    PseudoBorder(ResourceId id, Element* parent, bool inner, float width, float gap);
    ~PseudoBorder() override;
    std::string_view get_type_name() override { return "PseudoBorder"; }
};

class FocusBorder : public PseudoBorder {
public:
    FocusBorder(ResourceId id, Element* parent, bool wide);
    ~FocusBorder() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "FocusBorder"; }
};

// The pulsing colour of focused widgets: from SecondaryL at the start of each
// period to Secondary in its middle and back, on the UI clock (ui_clock.h).
Color get_pulse_color(uint32_t period_ms);
// The same at a given time in milliseconds.
Color pulse_color_at(uint64_t milliseconds, uint32_t period_ms);

} // namespace mavlenui
