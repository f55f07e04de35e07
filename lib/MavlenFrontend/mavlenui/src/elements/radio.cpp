/*
 * Implements a horizontal row of text options of which at most one is checked. A click on a
 * RadioOption goes through a callback to the owning Radio, whose select moves the checked state,
 * stores the index and notifies listeners. Values set from code take the same path without
 * notifying. The Radio also forwards enabling and outward navigation links to its options, because
 * the options are what takes the focus.
 */
#include "mavlenui/elements/radio.h"

#include "mavlenui/document.h"
#include "mavlenui/elements/widget_states.h"
#include "mavlenui/saturate.h"
#include "mavlenui/theme.h"
#include "mavlenui/ui_context.h"

#include <cmath>

namespace mavlenui {

namespace {
constexpr uint32_t option_events = event_bit(EventType::Click) | event_bit(EventType::Focus) |
                                   event_bit(EventType::Hover) | event_bit(EventType::Enable) |
                                   event_bit(EventType::Update) | event_bit(EventType::MouseButton);
} // namespace

RadioOption::RadioOption(ResourceId id, Element* parent, std::string_view label, uint32_t index_)
    : Element(id, parent, option_events, "label", true), hover_style(no_resource), checked_style(no_resource),
      focus_style(no_resource), disabled_style(no_resource), index(index_) {
    enable_focus();
    set_text(label);

    set_cursor(Cursor::Pointer);
    set_typography(5);
    // The border is invisible at rest but keeps its width, so the underline of the checked style
    // appears without moving the text.
    set_border_color(theme::color::Text, 0);
    set_border_bottom_width(theme::border_width, Unit::Dp);
    set_color(theme::color::TextInactive, theme_alpha);
    set_padding_top(8, Unit::Dp);
    // The border width comes off the padding, so padding and border together take 8 dp below the
    // text, as much as above.
    set_padding_bottom(8 - theme::border_width, Unit::Dp);
    set_text_transform(TextTransform::Uppercase);
    set_height_auto();
    set_opacity(1);

    hover_style.set_color(theme::color::WhiteA80, theme_alpha);
    checked_style.set_color(theme::color::White, theme_alpha);
    checked_style.set_border_color(theme::color::Text, theme_alpha);
    focus_style.set_border_color(theme::color::SecondaryA80, theme_alpha);
    disabled_style.set_color(theme::color::TextInactive, theme_alpha);
    disabled_style.set_opacity(0.5f);
    disabled_style.set_cursor(Cursor::None);
    add_style(&hover_style, "hover");
    add_style(&checked_style, "checked");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");
}

RadioOption::~RadioOption() = default;

void RadioOption::set_pressed_callback(std::function<void(uint32_t)> callback) { pressed_callback = std::move(callback); }
void RadioOption::set_focus_callback(std::function<void(bool)> callback) { focus_callback = std::move(callback); }

// The checked look and the primary focus mark move together, so the selected option is also the
// primary one for focus.
void RadioOption::set_selected_state(bool selected) {
    set_style_enabled("checked", selected);
    set_as_primary_focus(selected);
}

void RadioOption::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        // Widgets act on clicks and hover only while enabled.
        if (pressed_callback && is_enabled())
            pressed_callback(index);
        break;
    case EventType::Focus: {
        const bool active = std::get<EventFocus>(event.variant).active;
        set_style_enabled("focus", active);
        // Gaining focus queues an update, and the Update case below then changes the focus style's
        // text colour for the pulse.
        if (active)
            queue_update();
        // Called for both gain and loss, so moving between two options of one row reports each
        // side separately.
        if (focus_callback)
            focus_callback(active);
        break;
    }
    case EventType::Update: pulse_focus(*this, [this](const Color& c) { focus_style.set_color(c); }); break;
    default: follow_hover_and_enable(*this, event); break;
    }
}

Radio::Radio(ResourceId id, Element* parent)
    : Container(id, parent, FlexDirection::Row, JustifyContent::FlexStart,
                event_bit(EventType::Focus) | event_bit(EventType::Enable) | event_bit(EventType::Update)) {
    set_gap(24, Unit::Dp);
    set_align_items(AlignItems::FlexStart);
    set_as_navigation_container(uint32_t(NavigationType::Horizontal));
}

Radio::~Radio() = default;

// Appends an option and links it to its left neighbour. The option's number is its position at
// this moment, and options are only appended, so it stays valid.
void Radio::add_option(std::string_view label) {
    const uint32_t option_index = uint32_t(options.size());
    auto* option = get_current_context().create_element<RadioOption>(this, label, option_index);
    option->set_pressed_callback([this, option](uint32_t i) {
        option->focus();
        // Only this path asks for notification, so listeners hear of clicks but not of set_index.
        select(i, false, true);
    });
    option->set_focus_callback([this](bool active) {
        if (focus_callback)
            focus_callback(active);
    });
    options.push_back(option);
    if (options.size() == 1) {
        // Forced, because an index that is already 0 would otherwise return early and leave the
        // option unchecked. It also overrides an index set before there were options.
        select(0, true, false);
    } else {
        RadioOption* previous = options[options.size() - 2];
        previous->set_nav(NavDirection::Right, option);
        option->set_nav(NavDirection::Left, previous);
    }
}

// With three options and index 0, select(2) unchecks option 0, checks option 2 and stores 2. A
// following select(7) unchecks option 2, checks none and still stores 7.
void Radio::select(uint32_t new_index, bool force, bool notify) {
    if (new_index == index && !force)
        return;
    if (index < options.size())
        options[index]->set_selected_state(false);
    if (new_index < options.size())
        options[new_index]->set_selected_state(true);
    // Stored before the callbacks run, so a listener that reads the index sees the new one.
    index = new_index;
    if (notify)
        run_callbacks(index_changed_callbacks, index);
}

void Radio::set_index(uint32_t new_index) { select(new_index, false, false); }

void Radio::add_index_changed_callback(std::function<void(uint32_t)> callback) {
    index_changed_callbacks.push_back(std::move(callback));
}
void Radio::set_focus_callback(std::function<void(bool)> callback) { focus_callback = std::move(callback); }

// Accepts an unsigned integer, a float or a double; a value of another type changes nothing.
void Radio::set_input_value(const ElementValue& value) {
    if (auto* u = std::get_if<uint32_t>(&value)) {
        set_index(*u);
        return;
    }
    double d;
    if (auto* f = std::get_if<float>(&value))
        d = *f;
    else if (auto* dd = std::get_if<double>(&value))
        d = *dd;
    else
        return;
    // A mod may pass anything: NaN changes nothing, the rest saturates.
    if (std::isnan(d))
        return;
    // Converting an out-of-range double to an unsigned integer directly is undefined in C++, hence
    // the helper. A result past the last option leaves none checked.
    set_index(saturate_to_u32(d));
}

void Radio::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Focus:
        // An empty row reports no focus changes.
        if (!options.empty() && focus_callback)
            focus_callback(std::get<EventFocus>(event.variant).active);
        break;
    case EventType::Enable: {
        const bool enabled_now = std::get<EventEnable>(event.variant).active;
        for (RadioOption* option : options)
            option->set_enabled(enabled_now);
        break;
    }
    default: break;
    }
}

// Passes a link that leaves the row on to the options on that edge. In a row every option borders
// the space above and below, but only the last one borders the right and the first one the left.
// The inner left and right links from add_option stay intact.
template <typename Fn>
void Radio::pass_nav_to_options(NavDirection dir, Fn&& apply) {
    // Guards the front() and back() calls below, which need at least one option.
    if (options.empty())
        return;
    switch (dir) {
    case NavDirection::Up:
    case NavDirection::Down:
        for (RadioOption* option : options)
            apply(option);
        break;
    case NavDirection::Right: apply(options.back()); break;
    case NavDirection::Left: apply(options.front()); break;
    }
}

// This and the three setters below update the container first and then its edge options. They
// reach only options already added, so outward links belong after the last add_option, which would
// also replace a Right link on the previous option.
void Radio::set_nav_auto(NavDirection dir) {
    Container::set_nav_auto(dir);
    pass_nav_to_options(dir, [dir](RadioOption* o) { o->set_nav_auto(dir); });
}
void Radio::set_nav_none(NavDirection dir) {
    Container::set_nav_none(dir);
    pass_nav_to_options(dir, [dir](RadioOption* o) { o->set_nav_none(dir); });
}
void Radio::set_nav(NavDirection dir, Element* target) {
    Container::set_nav(dir, target);
    pass_nav_to_options(dir, [dir, target](RadioOption* o) { o->set_nav(dir, target); });
}
void Radio::set_nav_manual(NavDirection dir, const std::string& target) {
    Container::set_nav_manual(dir, target);
    pass_nav_to_options(dir, [dir, &target](RadioOption* o) { o->set_nav_manual(dir, target); });
}

} // namespace mavlenui
