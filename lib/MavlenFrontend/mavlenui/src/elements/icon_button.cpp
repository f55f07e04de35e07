#include "mavlenui/elements/icon_button.h"

#include "mavlenui/app_paths.h"
#include "mavlenui/elements/widget_states.h"
#include "mavlenui/layout_elements.h"
#include "mavlenui/theme.h"

namespace mavlenui {

namespace {
constexpr uint32_t icon_button_events = event_bit(EventType::Click) | event_bit(EventType::Focus) |
                                        event_bit(EventType::Hover) | event_bit(EventType::Enable);
constexpr uint32_t theme_alpha = uint32_t(-1);
} // namespace

float icon_button_icon_size(int size) {
    switch (size) {
    case 20: return 16;
    case 32: return 24;
    case 72: return 40;
    default: return 32;
    }
}

IconButton::IconButton(ResourceId id, Element* parent, const std::string& svg_src, ButtonStyle style_, int size_)
    : Element(id, parent, icon_button_events, "button", false), style(style_), size(size_), hover_style(no_resource),
      focus_style(no_resource), disabled_style(no_resource), hover_disabled_style(no_resource) {
    const float bw = theme::border_width;
    const float inner = float(size) - 2 * bw;
    enable_focus();
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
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
    ButtonColors c;
    if (get_button_colors(style, c)) {
        set_border_color(c.color, c.border);
        set_background_color(c.color, c.background);
        hover_style.set_border_color(c.color, c.hover_border);
        hover_style.set_background_color(c.color, c.hover_background);
        focus_style.set_border_color(c.color, c.hover_border);
        focus_style.set_background_color(c.color, c.hover_background);
    }
    add_style(&hover_style, "hover");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");
    add_style(&hover_disabled_style, std::vector<std::string>{"hover", "disabled"});
}

// The icon follows the text colour: Text while lit and enabled, else TextDim.
void IconButton::paint_icon() {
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
    } else if (event.type == EventType::Focus) {
        if (const auto* focus = std::get_if<EventFocus>(&event.variant)) {
            set_style_enabled("focus", focus->active);
            paint_icon();
        }
    }
}

} // namespace mavlenui
