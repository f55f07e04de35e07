#pragma once
// A row of tab buttons with one selected tab, reported through one callback.
// Disabled tabs leave the row.
#include "mavlenui/elements/label.h"

#include <functional>
#include <string_view>
#include <vector>

namespace mavlenui {

class Tab : public Element {
public:
    Tab(ResourceId id, Element* parent, int index, std::string_view text, std::function<void(int)> pressed_callback);
    ~Tab() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Tab"; }

    void set_selected(bool selected);
    // Shown and focusable when enabled; hidden and without primary focus when not.
    void set_enabled(bool enabled);

    int get_index() const { return index; }
    bool is_selected() const { return selected; }
    bool is_tab_enabled() const { return enabled; }
    Label* get_label() const { return label; }
    Element* get_indicator() const { return indicator; }

private:
    void paint_indicator();

    Style hover_style;
    Style checked_style;
    Style focus_style;
    Style disabled_style;
    int index;
    bool selected = false;
    std::function<void(int)> pressed_callback;
    Label* label = nullptr;
    Element* indicator = nullptr;
    bool enabled = true;
};

class TabSet : public Element {
public:
    TabSet(ResourceId id, Element* parent);
    ~TabSet() override;
    std::string_view get_type_name() override { return "TabSet"; }

    // Creates a tab in the open context; the first one becomes the selection
    // without a callback. Returns its index.
    int add_tab(std::string_view text);
    void set_on_select_callback(std::function<void(int)> callback);
    // Ignored at or past the tab count and for the current selection; a
    // negative index deselects every tab.
    void set_selected_tab(int index, bool notify);
    int get_selected_tab() const { return selected_tab; }
    void focus_selected_tab();
    // The next enabled tab from `from` in the direction of `step`, wrapping;
    // each tab is visited at most once, so it ends from any start (-1 when
    // none is enabled, `from` itself when it is the only one).
    int get_next_enabled_tab(int from, int step) const;
    void set_tab_enabled(int index, bool enabled);

    const std::vector<Tab*>& get_tabs() const { return tabs; }

private:
    std::vector<Tab*> tabs;
    std::function<void(int)> on_select_callback;
    int selected_tab = -1;
};

} // namespace mavlenui
