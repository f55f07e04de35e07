/*
 * Makes a round button around a single SVG icon, with sizes derived from one number and colours
 * taken from the shared button styles. The icon's colour is set on the SVG directly, so it does
 * not change with the state styles by itself. Each hover, enable or focus change that is handled
 * is therefore followed by a repaint of the icon.
 */
#include "mavlenui/elements/icon_button.h"

#include "mavlenui/app_paths.h"
#include "mavlenui/elements/widget_states.h"
#include "mavlenui/layout_elements.h"
#include "mavlenui/theme.h"

namespace mavlenui {

// Only these three sizes have an icon size of their own; any other falls back to 32, so a size of
// 56 gets a 32 icon.
float icon_button_icon_size(int size) {
    switch (size) {
    case 20: return 16;
    case 32: return 24;
    case 72: return 40;
    default: return 32;
    }
}

IconButton::IconButton(ResourceId id, Element* parent, const std::string& svg_src, ButtonStyle style_, int size_)
    : Element(id, parent, pressable_events, "button", false), style(style_), size(size_), hover_style(no_resource),
      focus_style(no_resource), disabled_style(no_resource), hover_disabled_style(no_resource) {
    const float bw = theme::border_width;
    const float inner = float(size) - 2 * bw;
    enable_focus();
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
    // Width and height are equal and pinned by their minimum and maximum, so a flex parent cannot
    // stretch the button. A radius of half that length then makes it a circle.
    set_width(inner, Unit::Dp);
    set_min_width(inner, Unit::Dp);
    set_max_width(inner, Unit::Dp);
    set_height(inner, Unit::Dp);
    set_min_height(inner, Unit::Dp);
    set_max_height(inner, Unit::Dp);
    set_border_width(bw, Unit::Dp);
    set_border_radius(inner / 2, Unit::Dp);
    set_border_color(theme::color::Transparent, theme_alpha);
    set_cursor(Cursor::Pointer);
    set_color(theme::color::TextDim, theme_alpha);
    set_tab_index_auto();
    set_opacity(1);

    ContextId context = get_current_context();
    auto* ring = context.create_element<FocusBorder>(this, true);
    ring->set_border_radius(float(size) + 4 * bw, Unit::Dp);
    svg = context.create_element<Svg>(this, get_asset_source(svg_src));
    const float icon = icon_button_icon_size(size);
    svg->set_width(icon, Unit::Dp);
    svg->set_height(icon, Unit::Dp);

    hover_style.set_color(theme::color::Text, theme_alpha);
    focus_style.set_color(theme::color::Text, theme_alpha);
    disabled_style.set_color(theme::color::TextDim, theme_alpha);
    disabled_style.set_cursor(Cursor::None);
    disabled_style.set_opacity(0.5f);
    hover_disabled_style.set_color(theme::color::TextDim, theme_alpha);
    apply_style();
    paint_icon();
}

IconButton::~IconButton() = default;

void IconButton::apply_style() {
    // The disabled styles keep the resting colours.
    ButtonColors c;
    // The result may be ignored because c is not read afterwards. For an unknown style the button
    // keeps the transparent border from the constructor.
    paint_button_colors(*this, style, hover_style, focus_style, c);
    // This attaches on every call, with no guard like the one in Button::set_style, so apply_style
    // should run once per button.
    attach_state_styles(*this, hover_style, focus_style, disabled_style, hover_disabled_style);
}

// The icon follows the text colour: Text while lit and enabled, else TextDim.
void IconButton::paint_icon() {
    // Reads the states back from the element, so it must run after the helpers have changed them.
    const bool lit = is_enabled() && (is_style_enabled("hover") || is_style_enabled("focus"));
    svg->set_image_color(lit ? theme::color::Text : theme::color::TextDim, theme_alpha);
}

void IconButton::add_pressed_callback(std::function<void()> callback) {
    pressed_callbacks.push_back(std::move(callback));
}

void IconButton::process_event(const Event& event) {
    if (follow_hover_and_enable(*this, event)) {
        paint_icon();
        return;
    }
    if (event.type == EventType::Click) {
        if (is_enabled())
            run_callbacks(pressed_callbacks);
    } else if (follow_focus(*this, event, false)) {
        // Repaints only if the event really was a focus change; others leave the icon alone.
        paint_icon();
    }
}

} // namespace mavlenui
