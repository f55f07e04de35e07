/*
 * Wraps an input element and keeps a copy of its content in text. set_text() writes both the copy
 * and the element's value attribute without running callbacks; edits come back as Text events,
 * which refresh the copy and run them.
 */
#include "mavlenui/elements/text_input.h"

#include "mavlenui/elements/widget_states.h"
#include "mavlenui/theme.h"

namespace mavlenui {

TextInput::TextInput(ResourceId id, Element* parent, bool plain)
    : Element(id, parent, event_bit(EventType::Focus) | event_bit(EventType::Text), "input", false),
      focus_style(no_resource) {
    // A field that is not plain becomes a password field, which masks what is typed.
    if (!plain)
        set_attribute("type", "password");
    set_min_width(60, Unit::Dp);
    set_border_color(theme::color::TextA50, uint32_t(-1));
    set_border_width(theme::border_width, Unit::Dp);
    // Border and padding add up to 8 dp whatever the theme's border width: a border of 1.5 leaves
    // 6.5.
    set_padding(8 - theme::border_width, Unit::Dp);
    set_border_radius(theme::border_radius_small, Unit::Dp);
    set_focusable(true);
    set_nav_auto(NavDirection::Up);
    set_nav_auto(NavDirection::Down);
    set_tab_index_auto();

    focus_style.set_border_color(theme::color::Primary, uint32_t(-1));
    add_style(&focus_style, "focus");
}

TextInput::~TextInput() = default;

void TextInput::set_text(std::string_view new_text) {
    text = std::string(new_text);
    set_attribute("value", text);
}

void TextInput::add_text_changed_callback(std::function<void(const std::string&)> callback) {
    text_changed_callbacks.push_back(std::move(callback));
}

void TextInput::set_focus_callback(std::function<void(bool)> callback) { focus_callback = std::move(callback); }

void TextInput::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Focus: {
        const bool active = std::get<EventFocus>(event.variant).active;
        if (focus_callback)
            focus_callback(active);
        set_style_enabled("focus", active);
        break;
    }
    case EventType::Text:
        // Stored before the callbacks run, so they can read the new text. The value attribute is
        // not written, because the text came from the element itself.
        text = std::get<EventText>(event.variant).text;
        run_callbacks(text_changed_callbacks, text);
        break;
    default: break;
    }
}

} // namespace mavlenui
