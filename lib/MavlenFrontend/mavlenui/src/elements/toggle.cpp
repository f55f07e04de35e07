/*
 * Draws an on/off switch as a pill with an outline and a sliding thumb, plus a variant with an
 * icon at each end. A click flips checked through set_checked_internal(), and animate_step() then
 * slides the thumb over the following Update events until it arrives. The looks are tables of
 * styles, one slot per combination of states, filled by fill_styles() and switched together on
 * pill, outline and thumb by set_state_on_parts().
 */
#include "mavlenui/elements/toggle.h"

#include "mavlenui/app_paths.h"

#include "mavlenui/ui_context.h"
#include "mavlenui/elements/widget_states.h"
#include "mavlenui/ui_clock.h"

#include <algorithm>
#include <cmath>

namespace mavlenui {

namespace {

// The normal thumb travels 28 dp, which takes about 38 ms; the large one travels 72 dp in about 97
// ms.
constexpr float thumb_speed_dp_per_s = 740.0f;

// A tick of the frame clock is 100 ns.
int64_t clock_ns() { return frame_clock_ticks() * 100; }

struct ToggleSize {
    float width, height, thumb_width, thumb_height, inset;
};
constexpr ToggleSize normal_size{64, 36, 24, 24, 6};
constexpr ToggleSize large_size{144, 72, 56, 56, 8};
const ToggleSize& size_of(int32_t large) { return large ? large_size : normal_size; }

// Entry i names the states for slot i, so the order must match the Slot values; a swapped pair
// would put, say, the disabled colours on the checked state. Entries with two names need both
// states.
const std::vector<std::string> slot_states[] = {
    {"hover"}, {"focus"}, {"disabled"}, {"checked"}, {"checked", "hover"}, {"checked", "focus"}, {"checked", "disabled"},
};

} // namespace

Toggle::Toggle(ResourceId id, Element* parent, int32_t large_)
    : Element(id, parent,
              event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) |
                  event_bit(EventType::Enable),
              "button", false),
      large(large_) {
    const ToggleSize& size = size_of(large);
    enable_focus();
    set_position(Position::Relative);
    set_width(size.width, Unit::Dp);
    set_height(size.height, Unit::Dp);
    set_border_radius(size.height / 2, Unit::Dp);
    set_opacity(0.9f);
    set_cursor(Cursor::Pointer);
    set_background_color(theme::color::Transparent, theme_alpha);
    for (int i = 0; i < SlotCount; i++)
        add_style(&pill_styles.styles[size_t(i)], slot_states[i]);

    ContextId context = get_current_context();
    focus_border = context.create_element<FocusBorder>(this, true);
    // Half of the enlarged height keeps the ends round: with a border of 1 dp and the normal size,
    // (36 + 8) / 2 = 22 for the ring, and (36 - 2) / 2 = 17 for the outline below.
    focus_border->set_border_radius((size.height + 8 * theme::border_width) / 2, Unit::Dp);

    pseudo_border = context.create_element<PseudoBorder>(this, true, theme::border_width, 0.0f);
    pseudo_border->set_border_radius((size.height - 2 * theme::border_width) / 2, Unit::Dp);
    for (int i = 0; i < SlotCount; i++)
        pseudo_border->add_style(&outline_styles.styles[size_t(i)], slot_states[i]);

    thumb = context.create_element<Element>(this, 0u, "div", false);
    thumb->set_position(Position::Absolute);
    thumb->set_top(50, Unit::Percent);
    thumb->set_translate_2D(0, -50, Unit::Percent);
    thumb->set_width(size.thumb_width, Unit::Dp);
    thumb->set_height(size.thumb_height, Unit::Dp);
    thumb->set_border_radius(size.thumb_height / 2, Unit::Dp);
    for (int i = 0; i < SlotCount; i++)
        thumb->add_style(&thumb_styles.styles[size_t(i)], slot_states[i]);

    // Must follow the creation of pseudo_border and thumb, since the unchecked colours are written
    // straight onto them.
    fill_styles(get_unchecked_colors(), false);
    fill_styles(get_checked_colors(), true);
    set_checked_internal(false, false, true, false);
}

Toggle::~Toggle() = default;

ToggleColors Toggle::get_unchecked_colors() {
    return {theme::color::BW50, theme::color::WhiteA5, theme::color::TextDim, theme::color::TextDim};
}

ToggleColors Toggle::get_checked_colors() {
    return {theme::color::Primary, theme::color::PrimaryA30, theme::color::Primary, theme::color::PrimaryD};
}

void Toggle::fill_styles(const ToggleColors& c, bool checked_group) {
    const Slot hover = checked_group ? CheckedHover : Hover;
    const Slot focus = checked_group ? CheckedFocus : Focus;
    const Slot disabled = checked_group ? CheckedDisabled : Disabled;
    const Color dim_border = theme_color_with_alpha(c.border, 128);

    // The unchecked colours go on the parts themselves, the checked ones on "checked".
    Style& pill_base = checked_group ? pill_styles.styles[Checked] : static_cast<Style&>(*this);
    pill_base.set_border_color(c.border, theme_alpha);
    for (Slot s : {hover, focus}) {
        pill_styles.styles[s].set_border_color(c.border, theme_alpha);
        pill_styles.styles[s].set_background_color(c.hover_background, theme_alpha);
    }
    pill_styles.styles[disabled].set_border_color(dim_border);

    Style& outline_base = checked_group ? outline_styles.styles[Checked] : static_cast<Style&>(*pseudo_border);
    outline_base.set_border_color(c.border, theme_alpha);
    for (Slot s : {hover, focus})
        outline_styles.styles[s].set_border_color(c.border, theme_alpha);
    outline_styles.styles[disabled].set_border_color(dim_border);

    Style& thumb_base = checked_group ? thumb_styles.styles[Checked] : static_cast<Style&>(*thumb);
    thumb_base.set_background_color(c.thumb, theme_alpha);
    thumb_styles.styles[disabled].set_background_color(theme_color_with_alpha(c.disabled_thumb, 128));
}

// Left edge of the thumb in dp. Normal size: 6 unchecked, 64 - 24 - 6 = 34 checked. Large size: 8
// unchecked, 144 - 56 - 8 = 80 checked.
float Toggle::target_offset(bool for_checked) const {
    const ToggleSize& size = size_of(large);
    return for_checked ? size.width - size.thumb_width - size.inset : size.inset;
}

void Toggle::set_state_on_parts(const std::string& state, bool on) {
    set_style_enabled(state, on);
    pseudo_border->set_style_enabled(state, on);
    thumb->set_style_enabled(state, on);
}

void Toggle::set_checked_internal(bool value, bool animate, bool force, bool notify) {
    if (!force && value == checked)
        return;
    checked = value;
    if (animate) {
        // Restarts the time measurement; otherwise the first step would count the time since the
        // last animation and jump to the end. thumb_position is kept, so a click during a slide
        // turns back from where the thumb is.
        last_update_time = clock_ns();
        queue_update();
    } else {
        thumb_position = target_offset(checked);
    }
    thumb->set_left(thumb_position, Unit::Dp);
    if (notify)
        run_callbacks(checked_callbacks, checked);
    // Reads the field and not value: a callback may have flipped the toggle again, and the parts
    // must show the final state.
    set_state_on_parts("checked", checked);
}

void Toggle::add_checked_callback(std::function<void(bool)> callback) { checked_callbacks.push_back(std::move(callback)); }

// Moves by speed times elapsed time but not past the target: after 16 ms the reach is 11.84 dp, so
// a thumb at 6 goes to 17.84. The distance left is signed, so one clamp serves both directions.
void Toggle::animate_step() {
    const int64_t now = clock_ns();
    // A clock that goes backwards counts as no time, which keeps reach from being negative and the
    // clamp bounds in order.
    const float elapsed = std::max(0.0f, float(double(now - last_update_time) / 1e9));
    last_update_time = now;
    const float target = target_offset(checked);
    const float reach = thumb_speed_dp_per_s * elapsed;
    const float left = target - thumb_position;
    thumb_position += std::clamp(left, -reach, reach);
    // Close enough counts as arrived; returning without queue_update() ends the animation.
    if (std::fabs(target - thumb_position) < 0.0001f) {
        thumb_position = target;
        thumb->set_left(thumb_position, Unit::Dp);
        return;
    }
    thumb->set_left(thumb_position, Unit::Dp);
    queue_update();
}

void Toggle::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        if (is_enabled())
            set_checked_internal(!checked, true, false, true);
        break;
    case EventType::Focus:
        set_state_on_parts("focus", std::get<EventFocus>(event.variant).active);
        queue_update();
        break;
    case EventType::Hover:
        set_state_on_parts("hover", std::get<EventHover>(event.variant).active && is_enabled());
        break;
    case EventType::Enable: {
        const bool enabled_now = std::get<EventEnable>(event.variant).active;
        set_state_on_parts("disabled", !enabled_now);
        set_cursor(enabled_now ? Cursor::Pointer : Cursor::None);
        set_focusable(enabled_now);
        break;
    }
    case EventType::Update: animate_step(); break;
    default: break;
    }
}

IconToggle::IconToggle(ResourceId id, Element* parent, std::string_view left_icon_path,
                       std::string_view right_icon_path, int32_t large_)
    : Toggle(id, parent, large_) {
    // The base constructor used Toggle's own colours, because overrides do not apply while it
    // runs, so the unchecked group is filled again.
    fill_styles(get_unchecked_colors(), false);
    const ToggleSize& size = size_of(large);
    ContextId context = get_current_context();
    left_icon = context.create_element<Svg>(this, get_asset_source(left_icon_path));
    right_icon = context.create_element<Svg>(this, get_asset_source(right_icon_path));
    // The normal size gives 24 - 12 = 12 dp, the large one 56 - 16 = 40 dp.
    const float icon = size.thumb_height - 2 * size.inset;
    for (Svg* s : {left_icon, right_icon}) {
        s->set_position(Position::Absolute);
        s->set_width(icon, Unit::Dp);
        s->set_height(icon, Unit::Dp);
        s->set_top(50, Unit::Percent);
        s->set_translate_2D(0, -50, Unit::Percent);
        s->set_image_color(theme::color::White, theme_alpha);
        s->set_pointer_events(PointerEvents::None);
    }
    // Twice the inset centres the icon on the resting thumb: the normal thumb covers 6 to 30 and
    // the icon 12 to 24. The right icon mirrors this for the checked position.
    left_icon->set_left(2 * size.inset, Unit::Dp);
    right_icon->set_right(2 * size.inset, Unit::Dp);
}

IconToggle::~IconToggle() = default;

ToggleColors IconToggle::get_unchecked_colors() {
    return {theme::color::Secondary, theme::color::SecondaryA30, theme::color::Secondary, theme::color::SecondaryD};
}

void IconToggle::set_checked_internal(bool value, bool animate, bool force, bool notify) {
    // Compared before the base call overwrites checked. The icon on the thumb's side is then shown
    // in full and the other at half opacity.
    const bool changed = value != checked;
    Toggle::set_checked_internal(value, animate, force, notify);
    if (force || changed) {
        left_icon->set_opacity(checked ? 0.5f : 1.0f);
        right_icon->set_opacity(checked ? 1.0f : 0.5f);
    }
}

} // namespace mavlenui
