/*
 * Draws a row of tabs and keeps track of the selected one. A Tab reports a click with its index to
 * its TabSet, whose set_selected_tab() updates the tabs and then tells the owner. A disabled tab
 * is hidden as well, and disabling the selected one moves the selection. The index is the tab's
 * position in the TabSet's list, so tabs may be appended but not reordered or removed.
 */
#include "mavlenui/elements/tabs.h"

#include "mavlenui/document.h"
#include "mavlenui/elements/widget_states.h"
#include "mavlenui/theme.h"

namespace mavlenui {

Tab::Tab(ResourceId id, Element* parent, int index_, std::string_view text, std::function<void(int)> callback)
    : Element(id, parent, pressable_events, "button", false), hover_style(no_resource), checked_style(no_resource),
      focus_style(no_resource), disabled_style(no_resource), index(index_), pressed_callback(std::move(callback)) {
    set_position(Position::Relative);
    set_margin(0, Unit::Dp);
    set_padding_top(20, Unit::Dp);
    set_padding_bottom(20, Unit::Dp);
    set_padding_left(24, Unit::Dp);
    set_padding_right(24, Unit::Dp);
    set_focusable(true);
    set_tab_index_auto();
    set_cursor(Cursor::Pointer);
    set_color(theme::color::TextInactive, theme_alpha);
    set_background_color(theme::color::Transparent, theme_alpha);
    set_opacity(1);

    hover_style.set_color(theme::color::WhiteA80, theme_alpha);
    checked_style.set_color(theme::color::White, theme_alpha);
    focus_style.set_color(theme::color::WhiteA80, theme_alpha);
    disabled_style.set_cursor(Cursor::None);
    disabled_style.set_color(theme::color::TextDim, theme_alpha);
    disabled_style.set_opacity(0.5f);
    add_style(&hover_style, "hover");
    add_style(&checked_style, "checked");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");

    ContextId context = get_current_context();
    label = context.create_element<Label>(this, std::string(text), 2);
    indicator = context.create_element<Element>(this, 0u, "div", false);
    indicator->set_display(Display::Block);
    indicator->set_position(Position::Absolute);
    indicator->set_height(2, Unit::Dp);
    indicator->set_bottom(2, Unit::Dp);
    // Zero on both sides stretches the bar over the full width of the tab.
    indicator->set_left(0, Unit::Dp);
    indicator->set_right(0, Unit::Dp);
    indicator->set_background_color(theme::color::Transparent, theme_alpha);
    // Also sets the tab's display mode, which the lines above leave alone.
    set_enabled(true);
}

Tab::~Tab() = default;

void Tab::paint_indicator() {
    indicator->set_background_color(selected ? theme::color::BorderSolid : theme::color::Transparent, theme_alpha);
}

// The selected tab is also the primary focus, which is why set_enabled() withdraws that mark when
// it hides a tab.
void Tab::set_selected(bool value) {
    selected = value;
    set_as_primary_focus(selected);
    set_style_enabled("checked", selected);
    paint_indicator();
}

void Tab::set_enabled(bool value) {
    enabled = value;
    Element::set_enabled(value);
    set_focusable(value);
    set_display(value ? Display::Block : Display::None);
    if (!value)
        set_as_primary_focus(false);
}

void Tab::process_event(const Event& event) {
    // Events that the helper reports as handled go no further.
    if (follow_hover_and_enable(*this, event))
        return;
    switch (event.type) {
    case EventType::Click:
        // A disabled tab is hidden; a click that reaches it anyway does nothing.
        if (is_enabled() && pressed_callback)
            pressed_callback(index);
        break;
    case EventType::Focus:
        follow_focus(*this, event, true);
        if (!is_style_enabled("focus"))
            paint_indicator(); // the pulse's last colour must not stay on the bar
        break;
    case EventType::Update:
        // The pulse colour goes to the text through focus_style and, on the selected tab, to the
        // bar as well.
        pulse_focus(*this, [this](const Color& c) {
            focus_style.set_color(c);
            if (selected)
                indicator->set_background_color(c);
            else
                indicator->set_background_color(theme::color::Transparent, theme_alpha);
        });
        break;
    default: break;
    }
}

TabSet::TabSet(ResourceId id, Element* parent) : Element(id, parent, 0, "div", false) {
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_justify_content(JustifyContent::FlexStart);
    set_align_items(AlignItems::Stretch);
    set_gap(0, Unit::Dp);
    set_as_navigation_container(uint32_t(NavigationType::Horizontal));
}

TabSet::~TabSet() = default;

int TabSet::add_tab(std::string_view text) {
    const int index = int(tabs.size());
    Tab* tab = get_current_context().create_element<Tab>(this, index, text,
                                                          [this](int i) { set_selected_tab(i, true); });
    tabs.push_back(tab);
    // The first tab is selected directly, so on_select_callback does not run and the owner has to
    // read the initial selection itself.
    if (selected_tab == -1) {
        selected_tab = 0;
        tab->set_selected(true);
    } else {
        tab->set_selected(false);
    }
    return index;
}

void TabSet::set_on_select_callback(std::function<void(int)> callback) { on_select_callback = std::move(callback); }

// Negative indices mean no selection: -5 becomes -1, clears the marks and is reported as -1. An
// index past the end, or the one already selected, does nothing.
void TabSet::set_selected_tab(int index, bool notify) {
    if (index < 0)
        index = -1;
    if (index >= int(tabs.size()) || index == selected_tab)
        return;
    // Stored before the callback, so the callback may call this method again, as TabbedModal does
    // to undo a refused switch.
    selected_tab = index;
    for (size_t i = 0; i < tabs.size(); i++)
        tabs[i]->set_selected(int(i) == selected_tab);
    if (notify && on_select_callback)
        on_select_callback(selected_tab);
}

void TabSet::focus_selected_tab() {
    if (selected_tab >= 0 && selected_tab < int(tabs.size()))
        tabs[size_t(selected_tab)]->focus();
}

// The sign of step counts, not its size, and the search wraps. With three tabs, going right from 2
// tries 0, and going left from 0 tries 2. A start of -1 works too: right tries 0 first, left tries
// 2. The result is -1 if no tab is enabled.
int TabSet::get_next_enabled_tab(int from, int step) const {
    const int count = int(tabs.size());
    if (count == 0)
        return -1;
    const int direction = step < 0 ? -1 : 1;
    int position = from;
    // At most one visit per tab: from a valid start the last visit is the
    // start itself; from any other start every tab once.
    for (int visited = 0; visited < count; visited++) {
        position += direction;
        if (position < 0)
            position = count - 1;
        else if (position >= count)
            position = 0;
        if (tabs[size_t(position)]->is_tab_enabled())
            return position;
    }
    return -1;
}

void TabSet::set_tab_enabled(int index, bool enabled) {
    if (index < 0 || index >= int(tabs.size()))
        return;
    // Disabled before the search, so the search cannot return this tab; with no other enabled tab
    // it yields -1 and the selection is cleared.
    tabs[size_t(index)]->set_enabled(enabled);
    if (!enabled && index == selected_tab)
        set_selected_tab(get_next_enabled_tab(index, +1), true);
}

} // namespace mavlenui
