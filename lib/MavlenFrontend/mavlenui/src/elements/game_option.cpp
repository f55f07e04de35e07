/*
 * Makes one full-width menu row with a title and a single callback, which runs on a click while
 * the row is enabled. The layout only decides where the title sits within the row. While the row
 * has focus, Update events let the pulse recolour its text through the focus style.
 */
#include "mavlenui/elements/game_option.h"

#include "mavlenui/elements/widget_states.h"
#include "mavlenui/theme.h"

namespace mavlenui {

GameOption::GameOption(ResourceId id, Element* parent, const std::string& title_, std::function<void()> callback_,
                       GameOptionsMenuLayout layout)
    : Element(id, parent, pressable_events, "button", false), title(title_), callback(std::move(callback_)) {
    set_opacity(1);
    set_cursor(Cursor::Pointer);
    enable_focus();
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_align_items(AlignItems::Center);
    // The row is always 100% wide, so this moves the label inside it and not the row itself.
    switch (layout) {
    case GameOptionsMenuLayout::Left: set_justify_content(JustifyContent::FlexStart); break;
    case GameOptionsMenuLayout::Center: set_justify_content(JustifyContent::Center); break;
    case GameOptionsMenuLayout::Right: set_justify_content(JustifyContent::FlexEnd); break;
    }
    set_height_auto();

    // Takes a disabled row out of the tab order, so focus navigation passes over it.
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

    attach_state_styles(*this, hover_style, focus_style, disabled_style, hover_disabled_style);
}

GameOption::~GameOption() = default;

void GameOption::set_title(const std::string& text) {
    // The caller may pass the title member itself; the copy is then skipped and only the label is
    // refreshed.
    if (&text != &title)
        title = text;
    label->set_text(title);
}

// Replaces the one callback instead of adding to a list. An empty function is allowed and makes
// clicks do nothing.
void GameOption::set_callback(std::function<void()> next) { callback = std::move(next); }

void GameOption::process_event(const Event& event) {
    if (follow_hover_and_enable(*this, event) || follow_focus(*this, event, true))
        return;
    switch (event.type) {
    case EventType::Click:
        // Calling an empty std::function throws, hence the second test.
        if (is_enabled() && callback)
            callback();
        break;
    case EventType::Update:
        // Only the text colour pulses, as the row has no border. The result can be ignored because
        // nothing else in this class needs updates.
        pulse_focus(*this, [this](const Color& c) { focus_style.set_color(c); });
        break;
    default: break;
    }
}

} // namespace mavlenui
