/*
 * Builds the text button and holds the colour table that other buttons can paint from. A style is
 * turned into one theme colour plus a set of alphas, and those are written to the element for its
 * resting look and to the state styles for hover, focus and disabled. Changing the style later
 * goes the same way, but the state styles are attached just once. Events first update the hover,
 * enabled and focus states, and a click reaches the callbacks only while the button is enabled. A
 * small image element is defined here too.
 */
#include "mavlenui/elements/button.h"

#include "mavlenui/elements/widget_states.h"
#include "mavlenui/layout_elements.h"
#include "mavlenui/theme.h"

namespace mavlenui {

namespace {
uint32_t alpha_of(theme::color c) { return theme::get_theme_color(c).a; }
} // namespace

// Returns false and leaves out untouched for a value that is none of the listed styles, so callers
// must check the result before they read the colours.
bool get_button_colors(ButtonStyle style, ButtonColors& out) {
    using theme::color;
    switch (style) {
    case ButtonStyle::Primary:
    case ButtonStyle::Secondary:
    case ButtonStyle::Success:
    case ButtonStyle::Warning:
    case ButtonStyle::Danger: {
        // The enum value is the index, so this order has to match the order of ButtonStyle.
        // Reordering the enum alone would pick wrong colours without any error.
        const color family[] = {color::Primary, color::Secondary, color::Elevated, color::Success, color::Warning,
                                color::Danger};
        // After the colour come alphas, as border and background pairs for resting, hover,
        // disabled and hovered while disabled. The last four are the first four divided by 4 and
        // rounded down: 204 gives 51, 13 gives 3, 255 gives 63 and 77 gives 19.
        out = {family[int(style)], 204, 13, 255, 77, 51, 3, 63, 19};
        return true;
    }
    case ButtonStyle::Tertiary: {
        // Only the alphas of these theme colours are used; the colour painted is Elevated
        // throughout.
        const uint32_t border = alpha_of(color::ElevatedBorder), background = alpha_of(color::ElevatedSoft);
        const uint32_t hard = alpha_of(color::ElevatedBorderHard), elevated = alpha_of(color::Elevated);
        out = {color::Elevated, border, background, hard, elevated, border / 4, background / 4, hard / 4, elevated / 4};
        return true;
    }
    case ButtonStyle::Basic: {
        const uint32_t elevated = alpha_of(color::Elevated);
        // With alpha 0 at rest, border and background show only on hover or focus.
        out = {color::Elevated, 0, 0, elevated, elevated, 0, 0, elevated / 4, elevated / 4};
        return true;
    }
    }
    return false;
}

// Hover and focus get the same look. The disabled alphas are not applied here but handed back in
// c, so that each caller decides whether to use them.
bool paint_button_colors(Element& element, ButtonStyle style, Style& hover, Style& focus, ButtonColors& c) {
    if (!get_button_colors(style, c))
        return false;
    element.set_border_color(c.color, c.border);
    element.set_background_color(c.color, c.background);
    for (Style* lit : {&hover, &focus}) {
        lit->set_border_color(c.color, c.hover_border);
        lit->set_background_color(c.color, c.hover_background);
    }
    return true;
}

Button::Button(ResourceId id, Element* parent, const std::string& text, ButtonStyle style_, int size_)
    : Element(id, parent, pressable_events, "button", false), style(style_), size(size_), hover_style(no_resource),
      focus_style(no_resource), disabled_style(no_resource), hover_disabled_style(no_resource) {
    const float bw = theme::border_width;
    enable_focus();
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_direction(FlexDirection::Row);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
    // Sizes 32 and 48 get the narrow padding, all others the wide one. The borders are taken off
    // as well, as they are from the height.
    const float padding = (size == 32 || size == 48) ? 12 - 2 * bw : 24 - 2 * bw;
    set_padding_left(padding, Unit::Dp);
    set_padding_right(padding, Unit::Dp);
    set_width_auto();
    set_height(float(size) - 2 * bw, Unit::Dp);
    set_min_height(float(size) - 2 * bw, Unit::Dp);
    set_max_height(float(size) - 2 * bw, Unit::Dp);
    set_border_width(bw, Unit::Dp);
    set_border_radius(theme::border_radius_medium, Unit::Dp);

    ContextId context = get_current_context();
    auto* ring = context.create_element<FocusBorder>(this, true);
    ring->set_border_radius(4 * bw + theme::border_radius_medium, Unit::Dp);
    const LabelStyle label_style = size == 48 ? LabelStyle::Normal : size == 32 ? LabelStyle::Small : LabelStyle::Large;
    label = context.create_element<Label>(this, text, label_style);

    set_cursor(Cursor::Pointer);
    set_color(theme::color::Text, theme_alpha);
    set_tab_index_auto();
    hover_style.set_color(theme::color::Text, theme_alpha);
    focus_style.set_color(theme::color::Text, theme_alpha);
    disabled_style.set_color(theme::color::TextDim, 128);
    hover_disabled_style.set_color(theme::color::Text, 128);
    // Needs the state styles to be filled in already, since the first call also attaches them.
    set_style(style);
}

Button::~Button() = default;

void Button::set_style(ButtonStyle next) {
    style = next;
    ButtonColors c;
    if (paint_button_colors(*this, style, hover_style, focus_style, c)) {
        disabled_style.set_border_color(c.color, c.disabled_border);
        disabled_style.set_background_color(c.color, c.disabled_background);
        hover_disabled_style.set_border_color(c.color, c.hover_disabled_border);
        hover_disabled_style.set_background_color(c.color, c.hover_disabled_background);
    }
    // Restyling (the prompt does it on every open) must not attach the styles twice.
    if (!styles_attached) {
        attach_state_styles(*this, hover_style, focus_style, disabled_style, hover_disabled_style);
        styles_attached = true;
    }
    apply_styles();
}

void Button::add_pressed_callback(std::function<void()> callback) { pressed_callbacks.push_back(std::move(callback)); }

void Button::set_text(std::string_view text) { label->set_text(text); }

void Button::process_event(const Event& event) {
    if (follow_hover_and_enable(*this, event))
        return;
    if (event.type == EventType::Click) {
        if (is_enabled())
            run_callbacks(pressed_callbacks);
    } else {
        // The false goes with the lack of an Update branch here; the widgets that pass true run
        // pulse_focus from theirs.
        follow_focus(*this, event, false);
    }
}

Image::Image(ResourceId id, Element* parent, std::string_view src) : Element(id, parent, 0, "img", false) {
    set_src(src);
}

Image::~Image() = default;

} // namespace mavlenui
