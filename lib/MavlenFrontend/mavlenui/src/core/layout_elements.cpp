/*
 * Provides flex and scroll containers and absolutely positioned border overlays, built by setting
 * styles in the constructors. The focus border also animates: on each update it takes a pulse
 * colour from the frame clock while its parent has the focus style enabled.
 */
#include "mavlenui/layout_elements.h"

#include "mavlenui/theme.h"
#include "mavlenui/ui_clock.h"

#include <algorithm>
#include <cmath>

namespace mavlenui {

Container::Container(ResourceId id, Element* parent, FlexDirection direction, JustifyContent justify,
                     uint32_t events_enabled)
    : Element(id, parent, events_enabled, "div", false) {
    set_display(Display::Flex);
    set_flex_direction(direction);
    set_justify_content(justify);
}
Container::~Container() = default;

ScrollContainer::ScrollContainer(ResourceId id, Element* parent, ScrollDirection direction)
    : Element(id, parent, 0, "div", false) {
    set_flex(1, 1, 100, Unit::Percent);
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);
    if (direction == ScrollDirection::Vertical) {
        set_max_height(100, Unit::Percent);
        set_overflow_y(Overflow::Auto);
    } else if (direction == ScrollDirection::Horizontal) {
        set_max_width(100, Unit::Percent);
        set_overflow_x(Overflow::Auto);
    }
}
ScrollContainer::~ScrollContainer() = default;

PseudoBorder::PseudoBorder(ResourceId id, Element* parent, bool inner, float width, float gap)
    : Element(id, parent, 0, "div", false) {
    const float w = width > 0 ? width : theme::border_width;
    set_border_width(w, Unit::Dp);
    set_position(Position::Absolute);
    set_pointer_events(PointerEvents::None);
    // A negative inset pushes the frame outside its parent. With a theme width of 1, a wide
    // FocusBorder has width 2 and gap 4, so its inset is -6; the normal one gets -4.
    set_inset(inner ? w : -(w + gap), Unit::Dp);
}
PseudoBorder::~PseudoBorder() = default;

namespace {
float focus_border_width() { return 2 * theme::border_width; }
} // namespace

FocusBorder::FocusBorder(ResourceId id, Element* parent, bool wide)
    : PseudoBorder(id, parent, false, focus_border_width(), wide ? focus_border_width() * 2 : focus_border_width()) {
    set_border_color(theme::color::PrimaryL, 0);
}
FocusBorder::~FocusBorder() = default;

void FocusBorder::process_event(const Event& event) {
    if (event.type != EventType::Update)
        return;
    if (parent && parent->is_style_enabled("focus"))
        set_border_color(get_pulse_color(750));
    else
        set_border_color(theme::color::PrimaryL, 0);
    // Queues again even when unfocused, since this polling is how a later focus is noticed.
    queue_update();
}

// A triangle wave between two theme colours. With a period of 750, x is 1 at 0 ms (SecondaryL), 0
// at 375 ms (Secondary) and 1 again at 750 ms. A period of 0 becomes 1 to avoid a modulo by zero.
Color pulse_color_at(uint64_t milliseconds, uint32_t period_ms) {
    if (period_ms == 0)
        period_ms = 1;
    const float p = float(milliseconds % period_ms);
    const float x = std::fabs(2.0f * p / float(period_ms) - 1.0f);
    const Color& a = theme::get_theme_color(theme::color::Secondary);
    const Color& b = theme::get_theme_color(theme::color::SecondaryL);
    auto channel = [x](uint8_t from, uint8_t to) {
        float v = std::lerp(float(from), float(to), x);
        return uint8_t(std::clamp(std::trunc(v), 0.0f, 255.0f));
    };
    return Color{channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), channel(a.a, b.a)};
}

Color get_pulse_color(uint32_t period_ms) {
    return pulse_color_at(frame_clock_ms(), period_ms);
}

} // namespace mavlenui
