/*
 * Builds a themed drop-down on the toolkit's select element. Select wraps itself in an extra box
 * that also holds the focus ring and the caret, and creates one Option per choice. A pick arrives
 * as a Text event carrying the chosen value; choose() turns it into an index, moves the highlight
 * and runs the change callbacks. Update events poll whether the list is open so that the caret can
 * turn. options and option_elements run in parallel, so a change to the choices needs
 * build_options() to bring them back in step.
 */
#include "mavlenui/elements/select.h"

#include "mavlenui/app_paths.h"

#include "mavlenui/elements/label.h"
#include "mavlenui/layout_elements.h"
#include "mavlenui/theme.h"

#include <algorithm>
#include <cstdio>

namespace mavlenui {

namespace {

// Shared by the plain disabled style and the disabled-while-hovered one, so the two cannot drift
// apart. The border keeps a quarter of the theme colour's own alpha: an alpha of 200 becomes 50.
void set_disabled_look(Style& s) {
    s.set_color(theme::color::TextDim, 128);
    s.set_background_color(theme::color::Transparent, theme_alpha);
    s.set_border_color(theme::color::ElevatedBorder, theme::get_theme_color(theme::color::ElevatedBorder).a / 4);
    s.set_cursor(Cursor::None);
}

// Hover and focus share this look. The left border takes the background colour, so the strip that
// marks the active option blends in.
void set_lit_option_look(Style& s) {
    s.set_color(theme::color::TextActive, theme_alpha);
    s.set_background_color(theme::color::Elevated, theme_alpha);
    s.set_border_left_color(theme::color::Elevated, theme_alpha);
}
} // namespace

// The element's input text is the option's value, the string Select compares later, while the
// readable text goes into a child Label. The left border has its full width from the start and is
// merely transparent, so activating the option changes a colour and does not shift the label.
Option::Option(ResourceId id, Element* parent, const SelectOption& option_)
    : Element(id, parent,
              event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) |
                  event_bit(EventType::Enable),
              "option", false),
      option(option_), hover_style(no_resource), focus_style(no_resource), disabled_style(no_resource),
      active_style(no_resource) {
    set_input_text(option.value);
    set_position(Position::Relative);
    set_border_left_width(4, Unit::Dp);
    set_border_left_color(theme::color::Transparent, theme_alpha);
    set_color(theme::color::TextDim, theme_alpha);
    set_padding(12, Unit::Dp);
    set_height_auto();
    set_width_auto();
    set_overflow(Overflow::Hidden);
    set_min_width(128, Unit::Dp);
    set_typography(6);
    set_background_color(theme::color::Transparent, theme_alpha);
    set_cursor(Cursor::Pointer);

    auto* label = get_current_context().create_element<Label>(this, option.text, 6);
    label->set_padding_left(8, Unit::Dp);

    set_lit_option_look(hover_style);
    set_lit_option_look(focus_style);
    disabled_style.set_color(theme::color::TextDim, 128);
    disabled_style.set_background_color(theme::color::Transparent, theme_alpha);
    disabled_style.set_border_left_color(theme::color::Transparent, theme_alpha);
    disabled_style.set_cursor(Cursor::None);
    active_style.set_border_left_color(theme::color::PrimaryL, theme_alpha);
    active_style.set_color(theme::color::PrimaryL, theme_alpha);
    add_style(&hover_style, "hover");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");
    add_style(&active_style, "active");
}

Option::~Option() = default;

void Option::set_active(bool value) {
    active = value;
    set_style_enabled("active", value);
}

void Option::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Focus: set_style_enabled("focus", std::get<EventFocus>(event.variant).active); break;
    case EventType::Hover:
        std::printf("Option hovered: %s\n", option.text.c_str());
        follow_hover(*this, std::get<EventHover>(event.variant).active);
        break;
    case EventType::Enable: follow_enabled(*this, std::get<EventEnable>(event.variant).active); break;
    default: break;
    }
}

// The wrapper is created under the requested parent and the select is then moved into it, so that
// ring and caret can be siblings of the select. The element's parent is therefore the wrapper, not
// the parent passed in.
Select::Select(ResourceId id, Element* parent, std::vector<SelectOption> options_, std::string value_)
    : Element(id, parent,
              event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) |
                  event_bit(EventType::Enable) | event_bit(EventType::Text),
              "select", false),
      value(std::move(value_)), options(std::move(options_)), hover_style(no_resource), focus_style(no_resource),
      wrapper_focus_style(no_resource), disabled_style(no_resource), hover_disabled_style(no_resource) {
    const float bw = theme::border_width;
    ContextId context = get_current_context();

    wrapper = context.create_element<Element>(parent, 0u, "div", false);
    wrapper->set_display(Display::Block);
    wrapper->set_height(48, Unit::Dp);
    wrapper->set_width(100, Unit::Percent);
    wrapper->set_position(Position::Relative);
    auto* ring = context.create_element<FocusBorder>(wrapper, true);
    ring->set_border_radius(4 * bw + theme::border_radius_medium, Unit::Dp);
    set_parent(wrapper);

    set_display(Display::Block);
    set_text_align(TextAlign::Left);
    set_position(Position::Relative);
    set_padding_left(16, Unit::Dp);
    set_padding_right(16, Unit::Dp);
    set_height(48, Unit::Dp);
    set_width(100, Unit::Percent);
    set_min_width(192, Unit::Dp);
    set_border_width(bw, Unit::Dp);
    set_border_radius(theme::border_radius_medium, Unit::Dp);
    set_border_color(theme::color::ElevatedBorder, theme_alpha);
    set_typography(7);
    set_color(theme::color::Text, theme_alpha);
    set_background_color(theme::color::Transparent, theme_alpha);
    set_cursor(Cursor::Pointer);
    // Focusable with automatic navigation, and in the tab order too, so that
    // the D-pad and the arrow keys reach it as they reach every other widget.
    enable_focus();

    Element box = get_child_by_tag("selectbox");
    box.set_margin_top(4, Unit::Dp);
    box.set_width_auto();
    box.set_padding_top(8, Unit::Dp);
    box.set_padding_bottom(8, Unit::Dp);
    box.set_background_color(theme::color::Background3, theme_alpha);
    box.set_border_width(bw, Unit::Dp);
    box.set_border_radius(theme::border_radius_small, Unit::Dp);
    box.set_border_color(theme::color::BorderSoft, theme_alpha);
    Element shown = get_child_by_tag("selectvalue");
    // Top at 50 percent and a shift of minus half its own height centre the value whatever its
    // font size: in a 48 dp box a 20 dp line starts at 24, moves up 10 and spans 14 to 34.
    shown.set_display(Display::Block);
    shown.set_position(Position::Absolute);
    shown.set_top(50, Unit::Percent);
    shown.set_left(16, Unit::Dp);
    shown.set_width_auto();
    shown.set_height_auto();
    shown.set_translate_2D(0, -50, Unit::Percent);
    get_child_by_tag("selectarrow").set_display(Display::None);

    build_options();

    caret = context.create_element<Svg>(wrapper, get_asset_source("icons/Caret.svg"));
    caret->set_display(Display::Block);
    caret->set_position(Position::Absolute);
    caret->set_top(50, Unit::Percent);
    caret->set_right(16, Unit::Dp);
    caret->set_translate_2D(0, -50, Unit::Percent);
    caret->set_width(24, Unit::Dp);
    caret->set_height(24, Unit::Dp);
    caret->set_image_color(theme::color::TextDim, theme_alpha);
    // The caret lies over the right end of the select, so it must let the pointer through or
    // clicks there would not reach the select.
    caret->set_pointer_events(PointerEvents::None);

    for (Style* s : {&hover_style, &focus_style}) {
        s->set_color(theme::color::TextActive, theme_alpha);
        s->set_background_color(theme::color::Elevated, theme_alpha);
    }
    hover_style.set_border_color(theme::color::ElevatedBorder, theme_alpha);
    focus_style.set_border_color(theme::color::ElevatedBorderHard, theme_alpha);
    set_disabled_look(disabled_style);
    set_disabled_look(hover_disabled_style);
    add_style(&hover_style, "hover");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");
    // Registered for both states at once, so that a disabled select under the pointer shows the
    // disabled look and not the hover one.
    add_style(&hover_disabled_style, std::vector<std::string>{"hover", "disabled"});
    wrapper->add_style(&wrapper_focus_style, "focus");
}

Select::~Select() = default;

// Rebuilds the list from options. The old Option pointers are dropped together with the children
// they point to. Entry i of option_elements belongs to options[i], which choose() relies on.
void Select::build_options() {
    clear_children();
    option_elements.clear();
    ContextId context = get_current_context();
    for (size_t i = 0; i < options.size(); i++) {
        auto* option = context.create_element<Option>(this, SelectOption(options[i]));
        option_elements.push_back(option);
        // An empty value preselects nothing, even if an option's value is empty too. If several
        // options share the value, each is marked active and the last one sets selected_index.
        if (!value.empty() && value == options[i].value) {
            set_select_value(value);
            selected_index = int32_t(i);
            option->set_active(true);
        }
    }
}

void Select::add_change_callback(std::function<void(SelectOption&, int)> callback) {
    change_callbacks.push_back(std::move(callback));
}

// Finds new_value among the options and updates the highlight in the same pass. For values a, b, a
// and the input a, options 0 and 2 light up and the callbacks get index 2, the last match. An
// unknown value clears the highlight, keeps selected_index and runs no callback.
void Select::choose(const std::string& new_value) {
    const size_t n = std::min(options.size(), option_elements.size());
    if (n < 1)
        return;
    int match = -1;
    for (size_t i = 0; i < n; i++) {
        const bool same = options[i].value == new_value;
        option_elements[i]->set_active(same);
        if (same)
            match = int(i);
    }
    if (match < 0)
        return;
    // Stored before the callbacks run, so a callback that looks at the selection sees the new one.
    selected_index = match;
    // A callback may replace the list that holds it.
    std::vector<std::function<void(SelectOption&, int)>> callbacks = change_callbacks;
    for (auto& callback : callbacks)
        callback(options[size_t(match)], selected_index);
}

// The checked state of the selectvalue child tells whether the list is open. The rotation is set
// on a change and not on each update; the final queue_update() keeps the polling going.
void Select::update_caret() {
    const bool open = get_child_by_tag("selectvalue").is_pseudo_class_set("checked");
    if (open != is_open) {
        is_open = open;
        caret->set_rotation(open ? 180.0f : 0.0f);
    }
    queue_update();
}

void Select::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Focus: {
        const bool active = std::get<EventFocus>(event.variant).active;
        set_style_enabled("focus", active);
        wrapper->set_style_enabled("focus", active);
        break;
    }
    case EventType::Hover: follow_hover(*this, std::get<EventHover>(event.variant).active); break;
    case EventType::Enable: follow_enabled(*this, std::get<EventEnable>(event.variant).active); break;
    case EventType::Text: choose(std::get<EventText>(event.variant).text); break;
    case EventType::Update: update_caret(); break;
    default: break;
    }
}

} // namespace mavlenui
