/*
 * Builds a pill-shaped button with an optional icon and an optional text label. The constructor
 * derives the geometry from one size, sets the resting look and fills the member styles for hover,
 * focus and disabled. process_event then switches those styles as events arrive, and recolours the
 * icon by hand because none of these styles carries an image colour. A click runs the stored
 * callbacks only while the button is enabled.
 */
#include "mavlenui/elements/pill_button.h"

#include "mavlenui/app_paths.h"

#include "mavlenui/elements/widget_states.h"
#include "mavlenui/layout_elements.h"

namespace mavlenui {

namespace {

// Sizes 32 and 20 get 6 and 2 dp on each side; any other size falls through to 16.
float pill_padding(int size) { return size == 32 ? 6.0f : size == 20 ? 2.0f : 16.0f; }
// A size without an entry of its own, 48 for instance, gets a 32 dp icon.
float pill_icon_size(int size) { return size == 20 ? 16.0f : size == 72 ? 40.0f : size == 32 ? 12.0f : 32.0f; }
} // namespace

// For a value outside the cases this returns false and leaves out untouched; the constructor then
// keeps its transparent border and sets no background.
bool get_pill_colors(ButtonStyle style, PillColors& out) {
    using theme::color;
    switch (style) {
    case ButtonStyle::Primary: out = {color::Primary, 204, 13, 255, 77}; return true;
    case ButtonStyle::Secondary: out = {color::Secondary, 204, 13, 255, 77}; return true;
    case ButtonStyle::Tertiary: out = {color::Text, 204, 13, 255, 77}; return true;
    case ButtonStyle::Success: out = {color::Success, 204, 13, 255, 77}; return true;
    case ButtonStyle::Warning: out = {color::Warning, 204, 13, 255, 77}; return true;
    case ButtonStyle::Danger: out = {color::Danger, 204, 13, 255, 77}; return true;
    case ButtonStyle::Basic: out = {color::Text, 0, 0, 77, 77}; return true;
    }
    return false;
}

PillButton::PillButton(ResourceId id, Element* parent, const std::string& text, const std::string& svg_src,
                       ButtonStyle style_, int size_)
    : Element(id, parent,
              event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) |
                  event_bit(EventType::Enable),
              "button", false),
      style(style_), size(size_), hover_style(no_resource), focus_style(no_resource), disabled_style(no_resource),
      hover_disabled_style(no_resource) {
    const float bw = theme::border_width;
    // Both borders are taken off here, so h plus the top and bottom border adds up to size again.
    const float h = float(size) - 2 * bw;
    enable_focus();
    set_display(Display::Flex);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
    // The width follows the content but never drops below h, so a lone small icon still gets a
    // button at least as wide as h.
    set_min_width(h, Unit::Dp);
    set_width_auto();
    set_padding_left(pill_padding(size), Unit::Dp);
    set_padding_right(pill_padding(size), Unit::Dp);
    set_height(h, Unit::Dp);
    set_min_height(h, Unit::Dp);
    set_max_height(h, Unit::Dp);
    set_border_width(bw, Unit::Dp);
    set_border_radius(h / 2, Unit::Dp);
    set_border_color(theme::color::Transparent, theme_alpha);
    set_cursor(Cursor::Pointer);
    set_color(theme::color::TextDim, theme_alpha);
    set_tab_index_auto();
    set_opacity(1);

    hover_style.set_color(theme::color::Text, theme_alpha);
    focus_style.set_color(theme::color::Text, theme_alpha);
    disabled_style.set_color(theme::color::TextDim, theme_alpha);
    disabled_style.set_cursor(Cursor::None);
    disabled_style.set_opacity(0.5f);
    hover_disabled_style.set_color(theme::color::TextDim, theme_alpha);

    ContextId context = get_current_context();
    auto* ring = context.create_element<FocusBorder>(this, true);
    ring->set_border_radius(h / 2 + 4 * bw, Unit::Dp);
    if (!svg_src.empty()) {
        svg = context.create_element<Svg>(this, get_asset_source(svg_src));
        svg->set_width(pill_icon_size(size), Unit::Dp);
        svg->set_height(pill_icon_size(size), Unit::Dp);
        svg->set_image_color(theme::color::TextDim, theme_alpha);
    }
    if (!text.empty()) {
        auto* label = context.create_element<Label>(this, text, LabelStyle::Large);
        // The gap is only needed when an icon was created before the label.
        if (svg)
            label->set_margin_left(8, Unit::Dp);
    }

    PillColors c;
    if (get_pill_colors(style, c)) {
        set_border_color(c.color, c.border);
        set_background_color(c.color, c.background);
        // Hover and focus share the same lit border and background; the disabled styles change
        // only text colour, cursor and opacity.
        for (Style* s : {&hover_style, &focus_style}) {
            s->set_border_color(c.color, c.lit_border);
            s->set_background_color(c.color, c.lit_background);
        }
    }
    add_style(&hover_style, "hover");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");
    // Applies only with both states on, and holds the text dim where the hover style alone would
    // brighten it.
    add_style(&hover_disabled_style, std::vector<std::string>{"hover", "disabled"});
}

PillButton::~PillButton() = default;

void PillButton::add_pressed_callback(std::function<void()> callback) { pressed_callbacks.push_back(std::move(callback)); }

// The icon exists only if the constructor got a source for it, so a text-only button passes
// through here unchanged.
void PillButton::set_icon_color(theme::color color) {
    if (svg)
        svg->set_image_color(color, theme_alpha);
}

void PillButton::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        if (is_enabled())
            run_callbacks(pressed_callbacks);
        break;
    case EventType::Focus: {
        const bool active = std::get<EventFocus>(event.variant).active;
        set_style_enabled("focus", active);
        set_icon_color(active ? theme::color::Text : theme::color::TextDim);
        break;
    }
    case EventType::Hover: {
        // A disabled button never lights up: the pointer entering it is handled like the pointer
        // leaving.
        const bool lit = std::get<EventHover>(event.variant).active && is_enabled();
        follow_hover(*this, lit);
        set_icon_color(lit ? theme::color::Text : theme::color::TextDim);
        break;
    }
    case EventType::Enable:
        follow_enabled(*this, std::get<EventEnable>(event.variant).active);
        // Both enabling and disabling put the icon back to its resting colour; the next focus or
        // hover event sets it again.
        set_icon_color(theme::color::TextDim);
        break;
    default: break;
    }
}

} // namespace mavlenui
