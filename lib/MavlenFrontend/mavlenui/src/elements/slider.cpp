/*
 * Shows a number as a label beside a bar with a movable handle. Pointer presses and drags go
 * through set_value_from_pointer(), left and right navigation through step(), and calls from code
 * through set_value(). They meet in set_value_internal(), which rounds to a step, stores the value
 * and redraws handle and label; the pointer and navigation paths also ask it to run the change
 * callbacks. While focused, the handle pulses through Update events that requeue themselves.
 */
#include "mavlenui/elements/slider.h"

#include "mavlenui/elements/clickable.h"
#include "mavlenui/elements/label.h"
#include "mavlenui/elements/widget_states.h"
#include "mavlenui/layout_elements.h"
#include "mavlenui/saturate.h"
#include "mavlenui/theme.h"
#include "mavlenui/ui_context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace mavlenui {

namespace {
// Beyond this the 31 characters shown are the same; it keeps a mod's huge
// precision from making printf write billions of digits.
constexpr int32_t max_shown_precision = 64;
} // namespace

// The text is cut to 31 characters plus the terminating null. Double with precision 2 turns
// 3.14159 into 3.14; a negative precision makes printf use its default of six digits. Percent just
// appends the sign: 50 gives 50%, with no scaling by 100.
std::string format_slider_value(SliderType type, double value, int32_t precision) {
    char text[32];
    switch (type) {
    case SliderType::Double:
        std::snprintf(text, sizeof text, "%.*f", int(std::min(precision, max_shown_precision)), value);
        break;
    case SliderType::Percent: std::snprintf(text, sizeof text, "%d%%", int(saturate_to_i32(value))); break;
    default: std::snprintf(text, sizeof text, "%d", int(saturate_to_i32(value))); break;
    }
    return text;
}

Slider::Slider(ResourceId id, Element* parent, SliderType type_)
    : Element(id, parent,
              event_bit(EventType::Focus) | event_bit(EventType::Enable) | event_bit(EventType::Update) |
                  event_bit(EventType::Navigate),
              "div", false),
      type(type_) {
    set_cursor(Cursor::Pointer);
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_text_align(TextAlign::Left);
    set_min_width(120, Unit::Dp);
    enable_focus();
    // Left and right change the value in process_event(), so they must not move the focus to a
    // neighbour.
    set_nav_none(NavDirection::Left);
    set_nav_none(NavDirection::Right);

    ContextId context = get_current_context();
    value_label = context.create_element<Label>(this, std::string("0"), LabelStyle::Normal);
    value_label->set_margin_right(20, Unit::Dp);
    value_label->set_min_width(60, Unit::Dp);
    value_label->set_max_width(60, Unit::Dp);

    auto follow_pointer = [this](float x, float) {
        set_value_from_pointer(x);
        focus();
    };
    auto follow_drag = [this](float x, float, DragPhase) {
        set_value_from_pointer(x);
        focus();
    };

    bar = context.create_element<Clickable>(this, true);
    bar->set_flex(1, 0);
    bar->add_pressed_callback(follow_pointer);
    bar->add_dragged_callback(follow_drag);

    track = context.create_element<Clickable>(bar, true);
    track->set_width(100, Unit::Percent);
    track->set_height(2, Unit::Dp);
    track->set_margin_top(8, Unit::Dp);
    track->set_background_color(theme::color::WhiteA20, theme_alpha);
    track->add_pressed_callback(follow_pointer);
    track->add_dragged_callback(follow_drag);

    handle = context.create_element<Clickable>(track, true);
    handle->set_position(Position::Relative);
    handle->set_width(16, Unit::Dp);
    handle->set_height(16, Unit::Dp);
    // The margins centre the handle on a point: (2 - 16) / 2 = -7 puts its 16 dp over the 2 dp
    // track, and -8 on each side makes the left percentage mark the handle's middle.
    handle->set_margin_top(-7, Unit::Dp);
    handle->set_margin_left(-8, Unit::Dp);
    handle->set_margin_right(-8, Unit::Dp);
    handle->set_background_color(theme::color::TextDim, theme_alpha);
    handle->set_border_radius(theme::border_radius_small, Unit::Dp);
    handle->set_cursor(Cursor::Pointer);
    // This callback takes the focus and leaves the value alone; the value follows once the handle
    // is dragged.
    handle->add_pressed_callback([this](float, float) { focus(); });
    handle->add_dragged_callback(follow_drag);

    // Needs handle and value_label to exist. Forced, so both are brought up to date even if value
    // already holds 50.
    set_value_internal(50, true, false);
}

Slider::~Slider() = default;

void Slider::set_value(double new_value) { set_value_internal(new_value, false, false); }

void Slider::set_input_value(const ElementValue& v) {
    if (auto* u = std::get_if<uint32_t>(&v))
        set_value(double(*u));
    else if (auto* f = std::get_if<float>(&v))
        set_value(double(*f));
    else if (auto* d = std::get_if<double>(&v))
        set_value(*d);
}

void Slider::add_value_changed_callback(std::function<void(double)> callback) {
    value_changed_callbacks.push_back(std::move(callback));
}
void Slider::set_focus_callback(std::function<void(bool)> callback) { focus_callback = std::move(callback); }

// force redraws even when the value is unchanged; notify runs the callbacks. The range limits the
// handle and not the value: with a range of 0 to 100, 150 is stored and shown as 150 while the
// handle stays at 100 percent.
void Slider::set_value_internal(double new_value, bool force, bool notify) {
    // Mods pass any float: NaN changes nothing, step counts saturate.
    if (std::isnan(new_value))
        return;
    // Steps are counted from zero, not from min_value: with a step of 0.25, 0.6 is 2.4 steps,
    // rounds to 2 and becomes 0.5. The second NaN test catches zero steps times an infinite step.
    if (step_value != 0) {
        const double steps = std::round(new_value / step_value); // halves away from zero
        new_value = double(saturate_to_i32(steps)) * step_value;
        if (std::isnan(new_value))
            return;
    }
    if (!force && new_value == value)
        return;
    value = new_value;

    // A range of no width (or no number) puts the handle at the left end.
    double fraction = (value - min_value) / (max_value - min_value);
    if (max_value == min_value || std::isnan(fraction))
        fraction = 0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    handle->set_left(float(fraction * 100.0), Unit::Percent);

    value_label->set_text(format_slider_value(type, value, precision));

    if (notify)
        run_callbacks(value_changed_callbacks, value);
}

// Measures against the bar whichever part was pressed: with the bar at 100 and 200 wide, x = 150
// gives 0.25, which is 2.5 in a range of 0 to 10. Positions beyond the bar count as its ends.
void Slider::set_value_from_pointer(float x) {
    const float width = bar->get_client_width();
    // A bar with no width has no position to follow.
    if (!(width > 0) || std::isnan(x))
        return;
    const double fraction = std::clamp((double(x) - double(bar->get_absolute_left())) / double(width), 0.0, 1.0);
    set_value_internal(min_value + fraction * (max_value - min_value), false, true);
}

// Moves one step and stops at the ends of the range. set_value_internal() rounds again, so with a
// step of 3 and a maximum of 10, going right from 9 is cut to 10, rounded back to 9 and changes
// nothing.
void Slider::step(int direction) {
    double candidate = value + direction * step_value;
    if (std::isnan(candidate))
        return;
    if (candidate > max_value)
        candidate = max_value;
    if (candidate < min_value)
        candidate = min_value;
    if (candidate != value)
        set_value_internal(candidate, false, true);
}

void Slider::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Focus: {
        const bool active = std::get<EventFocus>(event.variant).active;
        handle->set_style_enabled("focus", active);
        if (active)
            queue_update();
        if (focus_callback)
            focus_callback(active);
        break;
    }
    case EventType::Enable: {
        const bool enabled_now = std::get<EventEnable>(event.variant).active;
        set_cursor(enabled_now ? Cursor::Pointer : Cursor::None);
        set_focusable(enabled_now);
        handle->set_background_color(enabled_now ? theme::color::TextDim : theme::color::BW25, theme_alpha);
        break;
    }
    case EventType::Update:
        // Disabled wins over focus. The focused branch is the one that requeues, so once the focus
        // is gone the update still pending restores the plain colour and the chain ends.
        if (!is_enabled()) {
            handle->set_background_color(theme::color::BW25, theme_alpha);
        } else if (handle->is_style_enabled("focus")) {
            handle->set_background_color(get_pulse_color(750));
            queue_update();
        } else {
            handle->set_background_color(theme::color::TextDim, theme_alpha);
        }
        break;
    case EventType::Navigate:
        switch (std::get<EventNavigate>(event.variant).direction) {
        case NavDirection::Right: step(+1); break;
        case NavDirection::Left: step(-1); break;
        default: break;
        }
        break;
    default: break;
    }
}

} // namespace mavlenui
