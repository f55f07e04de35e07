/*
 * Splits a mod list into parts that know nothing of the mod runtime: they show what they are given
 * and report user actions through callbacks. ModMenu fills the entries and the panel, and gets
 * back an index for a selection or drag, a bool for the switch and a bare call for "Configure".
 * ModEntryButton passes details on to its ModEntryView, which holds the visible state. The panel
 * and the entries do not update one another, so a change of mod state has to be sent to both.
 */
#pragma once
// The pieces of the mod list: an entry (a focusable, draggable button around
// its view), the view (thumbnail, name and short description, also used as
// the floating copy while dragging), the spacer in front of each entry that
// grows to show where a dragged mod lands, and the details panel of the
// selected mod with its enable switch and "Configure" button.
#include "mavlenui/element.h"
#include "mavlenui/elements/button.h"
#include "mavlenui/elements/label.h"
#include "mavlenui/elements/toggle.h"

#include <mavlen/mods/mod_manager.h>

#include <cstdint>
#include <functional>
#include <string>

namespace mavlenui {

// Has no index and no callbacks, which is what lets the same class serve inside an entry and as
// the floating copy.
class ModEntryView : public Element {
public:
    ModEntryView(ResourceId id, Element* parent);
    ~ModEntryView() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ModEntryView"; }

    void set_mod_details(const mavlen::mods::ModDetails& details);
    // Takes the name of an image, not its bytes; for mods the name has the form mod_thumbnail_name
    // gives, "?/mods/<id>/thumb".
    void set_mod_thumbnail(const std::string& name);
    void set_mod_enabled(bool enabled);
    void set_selected(bool selected);
    void set_focus(bool focus);

    Image* get_thumbnail() const { return thumbnail; }
    Label* get_name_label() const { return name_label; }
    Label* get_description_label() const { return description_label; }

private:
    Image* thumbnail = nullptr;
    Element* text_column = nullptr;
    Label* name_label = nullptr;
    Label* description_label = nullptr;
    // The styles belong to the view and pass no_resource because Style has no default constructor.
    // Selected and hovered together has a style of its own, so that look need not depend on which
    // of the two single styles wins.
    Style checked_style{no_resource}, hover_style{no_resource}, checked_hover_style{no_resource},
        focus_style{no_resource};
};

class ModEntryButton : public Element {
public:
    // The index is a place in the list, not a mod, and has no setter. After a reorder an entry is
    // given another mod's details, or the entries are made anew.
    ModEntryButton(ResourceId id, Element* parent, int index);
    ~ModEntryButton() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ModEntryButton"; }

    // The callback takes an unsigned index while the member is signed, so the index must not be
    // negative: -1 would arrive as 4294967295.
    void set_mod_selected_callback(std::function<void(uint32_t)> callback) { selected_callback = std::move(callback); }
    void set_mod_drag_callback(std::function<void(uint32_t, EventDrag)> callback) { drag_callback = std::move(callback); }
    // This and the next two forward to the view without a null check, so they rely on the
    // constructor having created it.
    void set_mod_details(const mavlen::mods::ModDetails& details) { view->set_mod_details(details); }
    void set_mod_thumbnail(const std::string& name) { view->set_mod_thumbnail(name); }
    void set_mod_enabled(bool enabled) { view->set_mod_enabled(enabled); }
    void set_selected(bool selected);
    void set_focused(bool focused);

    int get_index() const { return index; }
    ModEntryView* get_view() const { return view; }

private:
    int32_t index;
    ModEntryView* view = nullptr;
    std::function<void(uint32_t)> selected_callback;
    std::function<void(uint32_t, EventDrag)> drag_callback;
};

class ModEntrySpacer : public Element {
public:
    ModEntrySpacer(ResourceId id, Element* parent);
    ~ModEntrySpacer() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ModEntrySpacer"; }

    // Grows or shrinks at 1000 dp per second when animated, else jumps.
    void set_target_height(float height, bool animate);
    void set_highlighted(bool highlighted);

    float get_current_height() const { return current_height; }
    float get_target_height() const { return target_height; }
    bool is_highlighted() const { return highlighted; }

private:
    // Steps by elapsed time, not by frame, hence last_update_time. Growing from 0 to 100 dp takes
    // a tenth of a second, and an update 16 ms after the last one moves the height 16 dp.
    void check_height_animation();
    // Equal to target_height when the spacer is at rest; a difference means an animation is still
    // under way.
    float current_height = 0;
    float target_height = 0;
    bool highlighted = false;
    int64_t last_update_time = 0;
};

class ModDetailsPanel : public Element {
public:
    ModDetailsPanel(ResourceId id, Element* parent);
    ~ModDetailsPanel() override;
    std::string_view get_type_name() override { return "ModDetailsPanel"; }

    // Replaces the panel's whole state in one call, so nothing of the previously selected mod
    // should linger. Four bools stand side by side and the compiler will not notice two of them
    // swapped, so check their order at the call.
    void set_mod_details(const mavlen::mods::ModDetails& details, const std::string& thumbnail, bool mod_enabled,
                         bool toggle_enabled, bool toggle_locked, bool configure_enabled, int issue_kind);
    void set_mod_toggled_callback(std::function<void(bool)> callback) { mod_toggled_callback = std::move(callback); }
    // The callback receives no mod id, so the listener has to know which mod is shown, from its
    // own selection or from get_mod_details.
    void set_mod_configure_pressed_callback(std::function<void()> callback) {
        mod_configure_callback = std::move(callback);
    }
    // Has no enabling counterpart; the next set_mod_details brings a new toggle_enabled.
    void disable_toggle();

    const mavlen::mods::ModDetails& get_mod_details() const { return mod_details; }
    Label* get_title_label() const { return title_label; }
    Label* get_version_label() const { return version_label; }
    Label* get_authors_label() const { return authors_label; }
    Label* get_description_label() const { return description_label; }
    Label* get_toggle_label() const { return toggle_label; }
    Toggle* get_enable_toggle() const { return enable_toggle; }
    Button* get_configure_button() const { return configure_button; }
    Image* get_thumbnail() const { return thumbnail; }

private:
    // A copy, so the panel's details stay valid when the menu rebuilds its own list of mods.
    mavlen::mods::ModDetails mod_details;
    Element* thumbnail_column = nullptr;
    Image* thumbnail = nullptr;
    Element* header = nullptr;
    Element* title_column = nullptr;
    Label* title_label = nullptr;
    Label* version_label = nullptr;
    Element* body = nullptr;
    Label* description_label = nullptr;
    Label* authors_label = nullptr;
    Element* footer = nullptr;
    Element* toggle_row = nullptr;
    Toggle* enable_toggle = nullptr;
    Label* toggle_label = nullptr;
    Button* configure_button = nullptr;
    std::function<void(bool)> mod_toggled_callback;
    std::function<void()> mod_configure_callback;
};

// "Authors:" and the names, ", " between them.
std::string mod_authors_text(const std::vector<std::string>& authors);

} // namespace mavlenui
