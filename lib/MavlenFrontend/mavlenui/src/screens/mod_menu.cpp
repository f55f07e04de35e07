/*
 * Builds the mod list screen and runs its actions: selecting, toggling, drag reordering,
 * configuring, installing and refreshing. Mod data comes in through a table of replaceable
 * callbacks, is copied into mod_details, and from there fills the entry buttons and the details
 * panel; an action writes through the same table and then reads the state back. Refreshes asked
 * for through update_mod_list are only flagged and run on the next update event. Calls from
 * elsewhere reach the single menu through with_menu, which opens the menu's context first and
 * takes instance_mutex second.
 */
#include "mavlenui/screens/mod_menu.h"

#include "mavlenui/app_paths.h"
#include "mavlenui/core_flows.h"
#include "mavlenui/document.h"
#include "mavlenui/elements/widget_states.h"
#include "mavlenui/launcher.h"
#include "mavlenui/layout_elements.h"
#include "mavlenui/screens/config_options.h"
#include "mavlenui/screens/config_page.h"
#include "mavlenui/screens/mod_installer.h"
#include "mavlenui/texture_pack_actions.h"
#include "mavlenui/theme.h"
#include "mavlenui/ui_context.h"
#include "mavlenui/ui_startup.h"

#include <mavlen/mods/mods.h>
#include <mavlen_core/game_status.h>
#include <mavlen/start.h>

#include <cfloat>
#include <cmath>
#include <mutex>
#include <stdexcept>

namespace mavlenui {

namespace {

// Guards installed_services only. It is held while the table is copied or replaced, not while a
// service runs.
std::mutex services_mutex;
ModMenuServices installed_services;

// Returns a copy of the installed table with each empty slot filled by the real implementation, so
// a caller may override a few services and leave the rest unset. Because the copy is returned,
// callbacks run after the lock is released, and a newly installed table takes effect at the next
// call to services().
ModMenuServices services() {
    std::lock_guard lock(services_mutex);
    ModMenuServices s = installed_services;
    namespace m = mavlen::mods;
    if (!s.is_game_started) s.is_game_started = [] { return mavlen::is_game_started(); };
    if (!s.scan_mods) s.scan_mods = [] { m::scan_mods(); };
    if (!s.get_all_mod_details) s.get_all_mod_details = [](const std::string& g) { return m::get_all_mod_details(g); };
    if (!s.get_mod_thumbnail) s.get_mod_thumbnail = [](const std::string& id) { return m::get_mod_thumbnail(id); };
    if (!s.is_mod_enabled) s.is_mod_enabled = [](const std::string& id) { return m::is_mod_enabled(id); };
    if (!s.is_mod_auto_enabled) s.is_mod_auto_enabled = [](const std::string& id) { return m::is_mod_auto_enabled(id); };
    if (!s.enable_mod) s.enable_mod = [](const std::string& id, bool on) { m::enable_mod(id, on); };
    if (!s.set_mod_index)
        s.set_mod_index = [](const std::string& g, const std::string& id, std::size_t i) { m::set_mod_index(g, id, i); };
    if (!s.get_mod_compatibility_issue_kind)
        s.get_mod_compatibility_issue_kind = [](const std::string& id) {
            // The issue kind is passed on as a plain int, the form in which mod_selected hands it
            // to the details panel.
            return int(m::get_mod_compatibility_issue_kind(id));
        };
    if (!s.has_mod_compatibility_issue)
        s.has_mod_compatibility_issue = [](const std::string& id, const mavlen::Version& v) {
            return m::has_mod_compatibility_issue(id, v);
        };
    if (!s.count_config_options)
        s.count_config_options = [](const std::string& id) { return m::get_mod_config_schema(id).options.size(); };
    if (!s.get_mod_config) s.get_mod_config = [](const std::string& id) { return m::get_mod_config(id); };
    if (!s.save_mod_config)
        // Through the runtime's lock and its writer thread, not a write on the present thread.
        s.save_mod_config = [](const std::string& id, const mavlen::config::Config& config) {
            for (const mavlen::config::ConfigOption& option : config.get_schema().options)
                m::set_mod_config_value(id, option.id, config.get_option_value(option.id));
        };
    if (!s.set_texture_pack_enabled)
        s.set_texture_pack_enabled = [](const std::string& id, bool on) {
            if (on)
                renderer::secondary_enable_texture_pack(id);
            else
                renderer::secondary_disable_texture_pack(id);
        };
    if (!s.open_folder)
        s.open_folder = [](const std::filesystem::path& folder) { (void)open_folder_in_file_manager(folder); };
    return s;
}

// The one menu and the context it lives in. The context's lock is what keeps
// the menu alive: it is destroyed with that context open.
std::mutex instance_mutex;
// Set and cleared together with mod_menu_context, under instance_mutex; a null pointer means there
// is no menu to reach.
ModMenu* mod_menu_instance = nullptr;
ContextId mod_menu_context = no_context;

// Height of the gap opened in the list where the dragged entry would land.
constexpr float drag_gap_dp = 128;

// One modal shared by all mods. It outlives a single configuration session, so its header and body
// are cleared and refilled on each use.
Modal* mod_config_modal = nullptr;

// Forgets itself when its context goes (the UI's teardown destroys every
// context), so a later menu makes a new one instead of using a freed one.
class ModConfigModal : public Modal {
public:
    using Modal::Modal;
    ~ModConfigModal() override {
        // The comparison keeps the destruction of some other instance from clearing the pointer to
        // the modal in use.
        if (mod_config_modal == this)
            mod_config_modal = nullptr;
    }
};

} // namespace

void set_mod_menu_services(ModMenuServices s) {
    std::lock_guard lock(services_mutex);
    installed_services = std::move(s);
}

// Does nothing while a modal exists, so repeated calls are harmless. The modal gets a context of
// its own, separate from the menu's.
void init_mod_config_modal() {
    if (mod_config_modal == nullptr)
        mod_config_modal = create_modal_in_new_context<ModConfigModal>(ModalType::Fullscreen);
}

Modal* get_mod_config_modal() { return mod_config_modal; }

// Builds the image name for a mod's thumbnail: the id "abc" gives "?/mods/abc/thumb". Queueing,
// display and release all have to use this same name, or an entry would point at an image that was
// never queued.
std::string mod_thumbnail_name(const std::string& mod_id) { return "?/mods/" + mod_id + "/thumb"; }

// Builds the whole element tree once; later refreshes replace only the children of mod_list. It
// needs the menu's context open on this thread, since get_current_context supplies the context in
// which the children are created.
ModMenu::ModMenu(ResourceId id, Element* parent) : Element(id, parent, 0u, "div", false) {
    game_mod_id = get_game_mod_id();
    // Thrown before the instance is published, so a failed construction leaves mod_menu_instance
    // untouched.
    if (game_mod_id.empty())
        throw std::runtime_error("ModMenu created before game mod ID was set. call update_game_mod_id() first.");
    ContextId context = get_current_context();
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex(1, 1, 100, Unit::Percent);
    set_flex_direction(FlexDirection::Column);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::FlexStart);
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);

    main_row = context.create_element<Container>(this, FlexDirection::Row, JustifyContent::FlexStart, 0u);
    main_row->set_as_navigation_container(uint32_t(NavigationType::Horizontal));
    main_row->set_flex(1, 1, 100, Unit::Percent);
    main_row->set_width(100, Unit::Percent);
    main_row->set_height(100, Unit::Percent);

    list_column = context.create_element<Container>(main_row, FlexDirection::Column, JustifyContent::Center, 0u);
    list_column->set_as_navigation_container(uint32_t(NavigationType::Vertical));
    list_column->set_as_primary_focus(true);
    list_column->set_display(Display::Block);
    list_column->set_flex_basis(100, Unit::Percent);
    list_column->set_align_items(AlignItems::Center);
    list_column->set_height(100, Unit::Percent);
    list_column->set_background_color(theme::color::BGShadow, theme_alpha);
    list_column->set_border_bottom_left_radius(16, Unit::Dp);
    mod_list = context.create_element<ScrollContainer>(list_column, ScrollDirection::Vertical);

    details_panel = context.create_element<ModDetailsPanel>(main_row);
    details_panel->set_mod_toggled_callback([this](bool enabled) { mod_toggled(enabled); });
    details_panel->set_mod_configure_pressed_callback([this] { mod_configure_requested(); });

    // Takes the place of main_row when there are no mods; create_mod_list shows one and hides the
    // other. With SpaceBetween, the two empty elements take the ends and leave the label in the
    // middle.
    empty_view = context.create_element<Container>(this, FlexDirection::Column, JustifyContent::SpaceBetween, 0u);
    empty_view->set_flex(1, 1, 100, Unit::Percent);
    empty_view->set_display(Display::None);
    context.create_element<Element>(empty_view, 0u, "div", false);
    context.create_element<Label>(empty_view, "You have no mods. Go get some!", LabelStyle::Header);
    context.create_element<Element>(empty_view, 0u, "div", false);

    button_bar = context.create_element<Container>(this, FlexDirection::Row, JustifyContent::FlexStart, 0u);
    button_bar->set_as_navigation_container(uint32_t(NavigationType::Horizontal));
    button_bar->set_width(100, Unit::Percent);
    button_bar->set_align_items(AlignItems::Center);
    button_bar->set_background_color(theme::color::BGShadow, theme_alpha);
    button_bar->set_border_top_width(theme::border_width, Unit::Dp);
    button_bar->set_border_top_color(theme::color::BorderSoft, theme_alpha);
    button_bar->set_padding(20, Unit::Dp);
    button_bar->set_gap(20, Unit::Dp);
    button_bar->set_border_bottom_left_radius(16, Unit::Dp);
    button_bar->set_border_bottom_right_radius(16, Unit::Dp);
    install_button = context.create_element<Button>(button_bar, "Install Mods", ButtonStyle::Primary, 72);
    install_button->add_pressed_callback([this] { open_install_dialog(); });
    // An empty element that takes up the spare width, which pushes the refresh and folder buttons
    // to the far end of the bar.
    Element* push = context.create_element<Element>(button_bar, 0u, "div", false);
    push->set_flex_grow(1);
    push->set_flex_shrink(0);
    refresh_button = context.create_element<IconButton>(button_bar, "icons/Reset.svg", ButtonStyle::Secondary, 72);
    refresh_button->add_pressed_callback([this] { refresh_mods(true); });
    open_folder_button = context.create_element<Button>(button_bar, "Open Mods Folder", ButtonStyle::Tertiary, 72);
    // Asks for the services at press time, so a table installed after the menu was built is still
    // honoured.
    open_folder_button->add_pressed_callback([] { services().open_folder(mavlen::mods::get_mods_directory()); });

    floating_view = context.create_element<ModEntryView>(this);
    floating_view->set_display(Display::None);
    floating_view->set_position(Position::Absolute);
    floating_view->set_selected(true);

    {
        // The modal is created in a new context, so the one open here is let go first and reopened
        // afterwards; the rest of the constructor needs it again.
        ContextId open = try_close_current_context();
        init_mod_config_modal();
        if (!(open == no_context))
            open.open();
    }
    // Published only now: from here until the context has the menu in its
    // table, this thread holds the context, so no caller finds it half made.
    {
        std::lock_guard lock(instance_mutex);
        mod_menu_instance = this;
        mod_menu_context = context;
    }
    // Uses the mods already known, without a scan. It has to come after the tree is built, because
    // it fills mod_list and the details panel.
    refresh_mods(false);
}

ModMenu::~ModMenu() {
    std::lock_guard lock(instance_mutex);
    // Clears the shared pointer only if it still refers to this menu, so destroying an older menu
    // cannot unpublish a newer one.
    if (mod_menu_instance == this) {
        mod_menu_instance = nullptr;
        mod_menu_context = no_context;
    }
}

// A mod counts as enabled when it was turned on directly or is auto-enabled; the entries and the
// details panel both show this combined state.
bool ModMenu::entry_enabled(const std::string& mod_id) {
    ModMenuServices s = services();
    return s.is_mod_enabled(mod_id) || s.is_mod_auto_enabled(mod_id);
}

void ModMenu::refresh_mods(bool rescan) {
    ModMenuServices s = services();
    // Releases the names before the list is rebuilt, since create_mod_list queues image bytes
    // under the same names again.
    for (const std::string& name : loaded_thumbnails)
        release_image(name);
    // Once the game has started the scan is skipped even if asked for; the details are still read
    // again and the list rebuilt.
    if (rescan && !s.is_game_started())
        s.scan_mods();
    mod_details = s.get_all_mod_details(game_mod_id);
    create_mod_list();
}

void ModMenu::create_mod_list() {
    ModMenuServices s = services();
    ContextId context = get_current_context();
    // The buttons and spacers are children of mod_list, so both pointer vectors are emptied along
    // with it and refilled below in list order.
    mod_list->clear_children();
    mod_entry_buttons.clear();
    mod_entry_spacers.clear();
    for (std::size_t i = 0; i < mod_details.size(); i++) {
        const std::string name = mod_thumbnail_name(mod_details[i].mod_id);
        std::vector<std::uint8_t> bytes = s.get_mod_thumbnail(mod_details[i].mod_id);
        if (!bytes.empty()) {
            queue_image_from_bytes_file(name, bytes);
            loaded_thumbnails.insert(name);
        }
        // Spacer i sits directly above entry i, a pairing that target_spacer relies on.
        mod_entry_spacers.push_back(context.create_element<ModEntrySpacer>(mod_list));
        auto* button = context.create_element<ModEntryButton>(mod_list, int(i));
        button->set_mod_selected_callback([this](uint32_t index) { mod_selected(index); });
        button->set_mod_drag_callback([this](uint32_t index, EventDrag drag) { mod_dragged(index, drag); });
        mod_entry_buttons.push_back(button);
        show_entry(i);
    }
    // Two more spacers follow the last entry: one is the drop gap below it, the other gives extra
    // room at the end during a drag. Three mods therefore have five spacers.
    for (int k = 0; k < 2; k++)
        mod_entry_spacers.push_back(context.create_element<ModEntrySpacer>(mod_list));
    mod_entry_tops.resize(mod_entry_buttons.size());
    // -1 means no selection. The old index belonged to the buttons just removed, so it is dropped
    // before mod_selected picks the first new one.
    selected_mod_index = -1;
    if (!mod_details.empty()) {
        main_row->set_display(Display::Flex);
        empty_view->set_display(Display::None);
        mod_selected(0);
    } else {
        main_row->set_display(Display::None);
        empty_view->set_display(Display::Flex);
    }
}

// Refills button i from mod_details[i]. Buttons keep their place and index while the mods shown in
// them change, which lets a drop reorder the list without rebuilding it.
void ModMenu::show_entry(std::size_t i) {
    ModEntryButton* button = mod_entry_buttons[i];
    button->set_mod_details(mod_details[i]);
    button->set_mod_thumbnail(mod_thumbnail_name(mod_details[i].mod_id));
    button->set_mod_enabled(entry_enabled(mod_details[i].mod_id));
}

void ModMenu::mod_selected(uint32_t index) {
    // The range check covers an index kept from a longer list.
    if (selected_mod_index >= 0 && std::size_t(selected_mod_index) < mod_entry_buttons.size())
        mod_entry_buttons[std::size_t(selected_mod_index)]->set_selected(false);
    selected_mod_index = int32_t(index);
    // An index outside mod_details leaves nothing selected and the details panel as it was.
    if (selected_mod_index < 0 || index >= mod_details.size()) {
        selected_mod_index = -1;
        return;
    }
    ModMenuServices s = services();
    const mavlen::mods::ModDetails& m = mod_details[index];
    const bool enabled = entry_enabled(m.mod_id);
    const bool auto_enabled = s.is_mod_auto_enabled(m.mod_id);
    const int issue_kind = s.get_mod_compatibility_issue_kind(m.mod_id);
    const bool has_issue = s.has_mod_compatibility_issue(m.mod_id, m.version);
    const bool locked = auto_enabled || has_issue;
    // A locked mod cannot be toggled at all. Otherwise a mod that is not runtime toggleable can be
    // switched only until the game starts: with runtime_toggleable false, the toggle is on before
    // the start and off after it.
    const bool toggle_enabled = !locked && (m.runtime_toggleable || !s.is_game_started());
    const bool configurable = s.count_config_options(m.mod_id) > 0;
    details_panel->set_mod_details(m, mod_thumbnail_name(m.mod_id), enabled, toggle_enabled, locked, configurable,
                                   issue_kind);
    mod_entry_buttons[index]->set_selected(true);
}

void ModMenu::mod_toggled(bool enabled) {
    if (selected_mod_index < 0)
        return;
    services().enable_mod(mod_details[std::size_t(selected_mod_index)].mod_id, enabled);
    // Reads the state of all entries again, not just the toggled one, so that a change in another
    // mod's state is shown too.
    for (std::size_t i = 0; i < mod_entry_buttons.size(); i++)
        mod_entry_buttons[i]->set_mod_enabled(entry_enabled(mod_details[i].mod_id));
}

// Maps a drop position to the spacer that opens for it. Targets count positions with the dragged
// entry removed, so those past its old place are one spacer further down. With drag_index 1,
// target 0 gives spacer 0, target 1 gives spacer 1, and target 2 gives spacer 3, below entry 2.
ModEntrySpacer* ModMenu::target_spacer(uint32_t target) const {
    return mod_entry_spacers[target + (target > drag_index ? 1 : 0)];
}

// Handles the three phases of a drag. Start records the geometry and indices that Move and End
// work from, so it must come first; the stored order changes only at End.
void ModMenu::mod_dragged(uint32_t index, EventDrag drag) {
    if (index >= mod_entry_buttons.size())
        return;
    ModEntryButton* entry = mod_entry_buttons[index];
    switch (drag.phase) {
    case DragPhase::Start: {
        const float menu_top = get_absolute_top();
        // Tops are measured before the entry is hidden and the gaps open, as both shift the
        // layout. Move compares against these fixed values, so the opening gaps do not disturb the
        // search.
        for (std::size_t i = 0; i < mod_entry_buttons.size(); i++)
            mod_entry_tops[i] = mod_entry_buttons[i]->get_offset_top();
        const float width = entry->get_client_width();
        const float height = entry->get_client_height();
        const float entry_top = entry->get_absolute_top();
        entry->set_display(Display::None);
        entry->set_focused(false);
        floating_view->set_display(Display::Flex);
        floating_view->set_mod_details(mod_details[index]);
        floating_view->set_mod_thumbnail(mod_thumbnail_name(mod_details[index].mod_id));
        floating_view->set_mod_enabled(entry_enabled(mod_details[index].mod_id));
        floating_view->set_left(0, Unit::Px);
        floating_view->set_top(entry_top - menu_top, Unit::Px);
        floating_view->set_width(width, Unit::Px);
        floating_view->set_height(height, Unit::Px);
        // Fixed reference points for the drag: later positions are worked out from the total
        // pointer travel, not added up step by step.
        drag_start_y = drag.y;
        drag_entry_top = entry_top;
        drag_index = index;
        drag_target_index = index;
        // The target starts at the entry's own place, where target_spacer also gives spacer index,
        // so the gap opens where the entry was.
        mod_entry_spacers[index]->set_target_height(drag_gap_dp, false);
        mod_entry_spacers[index]->set_highlighted(true);
        // The final spacer is never a drop target: with three mods the highest target, 2, gives at
        // most spacer 3, and this one is spacer 4.
        mod_entry_spacers.back()->set_target_height(drag_gap_dp, false);
        break;
    }
    case DragPhase::Move: {
        const float menu_top = get_absolute_top();
        const float scroll = mod_list->get_scroll_top();
        const float dy = drag.y - drag_start_y;
        floating_view->set_left(0, Unit::Px);
        floating_view->set_top(drag_entry_top + dy - menu_top, Unit::Px);
        // Top of the dragged entry in the list's scrolled coordinates, comparable with
        // mod_entry_tops. With scroll 50, pointer travel 130, starting top 300 and menu top 100,
        // the probe is 380.
        const float probe = scroll + dy + drag_entry_top - menu_top;
        uint32_t nearest = 0;
        if (!mod_entry_tops.empty()) {
            float distance = std::fabs(probe - mod_entry_tops[0]);
            // Walks down while the next top is closer and stops at the first that is not, which
            // works because tops increase down the list. For tops 0, 120, 240, 360 and 480, a
            // probe of 380 stops at index 3, with distance 20 against 100 for the next. A tie
            // keeps the earlier entry, and a distance that is not finite leaves index 0.
            if (distance < FLT_MAX)
                while (nearest + 1 < mod_entry_tops.size() &&
                       std::fabs(probe - mod_entry_tops[nearest + 1]) < distance)
                    distance = std::fabs(probe - mod_entry_tops[++nearest]);
        }
        if (nearest == drag_target_index)
            break;
        // The old spacer has to be looked up before drag_target_index changes, or its gap would
        // stay open.
        ModEntrySpacer* old_spacer = target_spacer(drag_target_index);
        old_spacer->set_target_height(0, true);
        old_spacer->set_highlighted(false);
        drag_target_index = nearest;
        ModEntrySpacer* new_spacer = target_spacer(nearest);
        new_spacer->set_target_height(drag_gap_dp, true);
        new_spacer->scroll_into_view(true);
        new_spacer->set_highlighted(true);
        break;
    }
    case DragPhase::End: {
        entry->set_display(Display::Block);
        // The dragged entry need not be the selected one, so its highlight is cleared here;
        // mod_selected clears only the entry at selected_mod_index.
        entry->set_selected(false);
        ModEntrySpacer* spacer = target_spacer(drag_target_index);
        spacer->set_target_height(0, false);
        spacer->set_highlighted(false);
        floating_view->set_display(Display::None);
        ModMenuServices s = services();
        s.set_mod_index(game_mod_id, mod_details[index].mod_id, drag_target_index);
        // Reads the order back from the service instead of moving the element locally, so the
        // buttons show what was actually stored.
        mod_details = s.get_all_mod_details(game_mod_id);
        for (std::size_t i = 0; i < mod_entry_buttons.size() && i < mod_details.size(); i++)
            show_entry(i);
        mod_selected(drag_target_index);
        // The pointer gave the dragged entry the focus, and that entry now
        // shows another mod: losing the focus would select that one (by
        // index), so the focus follows the dropped mod.
        if (drag_target_index != index)
            mod_entry_buttons[drag_target_index]->focus();
        // A drop in the last place scrolls to the final spacer to reach the very end of the list.
        // That spacer is collapsed only afterwards, while it still has height to scroll to.
        if (drag_target_index + 1 < mod_entry_buttons.size())
            mod_entry_buttons[drag_target_index]->scroll_into_view(true);
        else
            mod_entry_spacers.back()->scroll_into_view(true);
        mod_entry_spacers.back()->set_target_height(0, false);
        break;
    }
    }
}

void ModMenu::open_install_dialog() {
    // The callback captures nothing from the menu, so it does not depend on the menu still
    // existing when the dialog is answered. Files are dropped with no context open on this thread,
    // and the previous one is reopened afterwards.
    open_file_dialog_multiple([](bool success, const std::list<std::filesystem::path>& paths) {
        if (!success)
            return;
        ContextId previous = try_close_current_context();
        drop_files(paths);
        if (!(previous == no_context))
            previous.open();
    });
}

void ModMenu::mod_configure_requested() {
    if (selected_mod_index < 0)
        return;
    // Copied, not referenced: the close callback uses the id later, when a refresh may have
    // replaced mod_details.
    const std::string mod_id = mod_details[std::size_t(selected_mod_index)].mod_id;
    ModMenuServices s = services();
    mavlen::config::Config* config = s.get_mod_config(mod_id);
    if (config == nullptr)
        return;
    Modal* modal = mod_config_modal;
    // Swaps this thread from the menu's context to the modal's, in which the elements below are
    // created. The previous context is reopened at the end of the method.
    ContextId previous = try_close_current_context();
    ContextId context = modal->get_context();
    context.open();
    Button* configure = details_panel->get_configure_button();
    modal->set_on_close_callback([mod_id, configure] {
        ModMenuServices s = services();
        // Fetches the config again by id when the modal closes, so the callback does not hold on
        // to the pointer obtained at opening.
        mavlen::config::Config* config = s.get_mod_config(mod_id);
        if (config == nullptr)
            return;
        s.save_mod_config(mod_id, *config);
        configure->focus();
        // Applies the first option that enables a texture pack and stops there. A Bool is used as
        // it is; for an Enum, value 0 means off and anything else on, so 2 enables the pack. A
        // value whose stored type does not match the option's type changes nothing.
        for (const mavlen::config::ConfigOption& option : config->get_schema().options) {
            if (!renderer::is_texture_pack_enable_config_option(option, true))
                continue;
            const mavlen::config::OptionValue value = config->get_option_value(option.id);
            if (option.type == mavlen::config::ConfigOptionType::Bool && std::holds_alternative<bool>(value))
                s.set_texture_pack_enabled(mod_id, std::get<bool>(value));
            else if (option.type == mavlen::config::ConfigOptionType::Enum && std::holds_alternative<uint32_t>(value))
                s.set_texture_pack_enabled(mod_id, std::get<uint32_t>(value) != 0);
            break;
        }
    });
    Container* left = modal->get_header()->left;
    left->set_padding(16, Unit::Dp);
    left->set_padding_left(20, Unit::Dp);
    left->set_gap(24, Unit::Dp);
    left->set_flex(1, 1, 100, Unit::Percent);
    // Removes the Back button and title left from the mod configured before.
    left->clear_children();
    Button* back = context.create_element<Button>(left, "Back", ButtonStyle::Secondary, 48);
    back->add_pressed_callback([modal] { modal->close(); });
    modal->add_input_action(
        MenuAction::Back,
        [modal, back, context] {
            // Back works in two steps: the first press moves the focus to the Back button, and a
            // press with the focus already there closes the modal. The captured context is const
            // inside this lambda, hence the copy.
            if (ContextId(context).get_focused_element() == back)
                modal->close();
            else
                back->focus();
        },
        "");
    context.create_element<Label>(left, mod_details[std::size_t(selected_mod_index)].display_name, 2);
    modal->get_body()->clear_children();
    // The options page is given the config pointer itself; the close callback then saves what
    // get_mod_config returns for the same id.
    context.create_element<ConfigPageOptionsMenu>(modal->get_body(), config, false);
    modal->open();
    back->focus();
    context.close();
    if (!(previous == no_context))
        previous.open();
}

// Per-update work: runs a pending refresh first, so that the checks below see the new list and
// selection, then applies the limits that come with a started game.
void ModMenu::process_event(const Event& event) {
    if (event.type != EventType::Update)
        return;
    if (refresh_requested) {
        refresh_mods(rescan_requested);
        refresh_requested = false;
        rescan_requested = false;
    }
    ModMenuServices s = services();
    const bool started = s.is_game_started();
    // The game can start while the menu is showing, so this is checked on each update and not only
    // when the list is built.
    if (started) {
        install_button->set_enabled(false);
        refresh_button->set_enabled(false);
    }
    // Disables the toggle when the selected mod's state has changed since mod_selected computed
    // it. This only switches it off; enabling it again takes a new selection.
    if (selected_mod_index >= 0) {
        const mavlen::mods::ModDetails& m = mod_details[std::size_t(selected_mod_index)];
        if (s.is_mod_auto_enabled(m.mod_id) || s.has_mod_compatibility_issue(m.mod_id, m.version) ||
            (!m.runtime_toggleable && started))
            details_panel->disable_toggle();
    }
}

namespace {

// Runs `f` on the menu with its context open on this thread.
template <typename F>
bool with_menu(F&& f) {
    // The context is copied under the lock, but opened only after the lock is released. The
    // constructor locks instance_mutex while holding its context, so opening a context with the
    // mutex held would reverse that order and could deadlock.
    ContextId context = no_context;
    {
        std::lock_guard lock(instance_mutex);
        if (mod_menu_instance == nullptr)
            return false;
        context = mod_menu_context;
    }
    // Whatever this thread holds is let go first: one context at a time.
    ContextId previous = try_close_current_context();
    context.open();
    bool found = false;
    {
        std::lock_guard lock(instance_mutex);
        // The menu may have gone, or been replaced by one in another context, between the two
        // locks, so it is checked again. `f` runs with instance_mutex held and must not call back
        // into with_menu or destroy the menu, as both lock that mutex again.
        if (mod_menu_instance != nullptr && mod_menu_context == context) {
            f(*mod_menu_instance);
            found = true;
        }
    }
    context.close();
    if (!(previous == no_context))
        previous.open();
    return found;
}

} // namespace

// Does not rebuild the list itself; it leaves flags that the menu's next update event acts on.
// Without a menu the request is dropped.
void update_mod_list(bool rescan) {
    with_menu([rescan](ModMenu& menu) { menu.request_refresh(rescan); });
}

void queue_mod_menu_update() {
    with_menu([](ModMenu& menu) { menu.queue_update(); });
}

// Returns false, without calling `f`, when there is no menu. The limits that with_menu puts on its
// callback apply to `f` as well.
bool with_mod_menu(const std::function<void(ModMenu&)>& f) { return with_menu(f); }

// Only records the request and queues an update, which keeps the rebuild out of with_menu's locked
// section. Several requests before that update lead to a single refresh.
void ModMenu::request_refresh(bool rescan) {
    refresh_requested = true;
    // A plain refresh asked before the frame must not cancel a rescan asked earlier.
    rescan_requested = rescan_requested || rescan;
    queue_update();
}

} // namespace mavlenui
