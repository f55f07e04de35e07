#include "mavlenui/elements/game_option.h"

#include "mavlenui/elements/widget_states.h"
#include "mavlenui/theme.h"

namespace mavlenui {

namespace {
constexpr uint32_t game_option_events =
    event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) |
    event_bit(EventType::Enable);
constexpr uint32_t theme_alpha = uint32_t(-1);
} // namespace

GameOption::GameOption(ResourceId id, Element* parent, const std::string& title_, std::function<void()> callback_,
                       GameOptionsMenuLayout layout)
    : Element(id, parent, game_option_events, "button", false), title(title_), callback(std::move(callback_)) {
    set_opacity(1);
    set_cursor(Cursor::Pointer);
    enable_focus();
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_align_items(AlignItems::Center);
    switch (layout) {
    case GameOptionsMenuLayout::Left: set_justify_content(JustifyContent::FlexStart); break;
    case GameOptionsMenuLayout::Center: set_justify_content(JustifyContent::Center); break;
    case GameOptionsMenuLayout::Right: set_justify_content(JustifyContent::FlexEnd); break;
    }
    set_height_auto();

    disabled_style.set_tab_index_none();
    disabled_style.set_cursor(Cursor::None);

    label = get_current_context().create_element<Label>(this, title, 3);

    set_width(100, Unit::Percent);
    set_padding(16, Unit::Dp);
    set_border_radius(theme::border_radius_small, Unit::Dp);
    set_background_color(theme::color::Transparent, theme_alpha);
    set_color(theme::color::TextDim, theme_alpha);

    hover_style.set_background_color(theme::color::Elevated, theme_alpha);
    hover_style.set_color(theme::color::TextActive, theme_alpha);
    focus_style.set_background_color(theme::color::Elevated, theme_alpha);
    focus_style.set_color(theme::color::TextActive, theme_alpha);
    disabled_style.set_opacity(0.5f);
    disabled_style.set_background_color(theme::color::Transparent, theme_alpha);
    hover_disabled_style.set_opacity(0.5f);
    hover_disabled_style.set_background_color(theme::color::Transparent, theme_alpha);

    add_style(&hover_style, "hover");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");
    add_style(&hover_disabled_style, std::vector<std::string>{"hover", "disabled"});
}

GameOption::~GameOption() = default;

void GameOption::set_title(const std::string& text) {
    if (&text != &title)
        title = text;
    label->set_text(title);
}

void GameOption::set_callback(std::function<void()> next) { callback = std::move(next); }

void GameOption::process_event(const Event& event) {
    if (follow_hover_and_enable(*this, event))
        return;
    switch (event.type) {
    case EventType::Click:
        if (is_enabled() && callback)
            callback();
        break;
    case EventType::Focus:
        if (const auto* focus = std::get_if<EventFocus>(&event.variant)) {
            set_style_enabled("focus", focus->active);
            if (focus->active)
                queue_update();
        }
        break;
    case EventType::Update:
        pulse_focus(*this, [this](const Color& c) { focus_style.set_color(c); });
        break;
    default: break;
    }
}

} // namespace mavlenui
