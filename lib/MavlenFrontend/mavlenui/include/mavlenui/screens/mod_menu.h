#pragma once
// The page of the mods tab: the game's mods in the runtime's order, one entry
// each, with the details panel of the selected one; reordering by drag,
// enabling, installing through a file dialog, rescanning and opening the
// mods folder.
#include "mavlenui/elements/icon_button.h"
#include "mavlenui/elements/modal.h"
#include "mavlenui/screens/mod_entries.h"

#include <mavlen_config/config.h>

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace mavlenui {

// What the menu asks of the mod runtime and the desktop; empty members take
// the runtime's own. For tests.
struct ModMenuServices {
    std::function<bool()> is_game_started;
    std::function<void()> scan_mods;
    std::function<std::vector<mavlen::mods::ModDetails>(const std::string& game_mod_id)> get_all_mod_details;
    std::function<std::vector<std::uint8_t>(const std::string& mod_id)> get_mod_thumbnail;
    std::function<bool(const std::string& mod_id)> is_mod_enabled;
    std::function<bool(const std::string& mod_id)> is_mod_auto_enabled;
    std::function<void(const std::string& mod_id, bool enabled)> enable_mod;
    std::function<void(const std::string& game_mod_id, const std::string& mod_id, std::size_t index)> set_mod_index;
    std::function<int(const std::string& mod_id)> get_mod_compatibility_issue_kind;
    std::function<bool(const std::string& mod_id, const mavlen::Version& version)> has_mod_compatibility_issue;
    std::function<std::size_t(const std::string& mod_id)> count_config_options;
    std::function<void(const std::filesystem::path& folder)> open_folder;
    // The mod's configuration the page edits, and its save once the page closes.
    std::function<mavlen::config::Config*(const std::string& mod_id)> get_mod_config;
    std::function<void(const std::string& mod_id, const mavlen::config::Config& config)> save_mod_config;
    std::function<void(const std::string& mod_id, bool enable)> set_texture_pack_enabled;
};
void set_mod_menu_services(ModMenuServices services);

class ModMenu : public Element {
public:
    ModMenu(ResourceId id, Element* parent);
    ~ModMenu() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ModMenu"; }

    void create_mod_list();
    void refresh_mods(bool rescan);
    void mod_selected(uint32_t index);
    void mod_dragged(uint32_t index, EventDrag drag);
    void mod_toggled(bool enabled);
    void open_install_dialog();
    void mod_configure_requested();
    // Rebuild (rescanning the folder when asked) at the next Update.
    void request_refresh(bool rescan);

    const std::vector<ModEntryButton*>& get_entry_buttons() const { return mod_entry_buttons; }
    const std::vector<ModEntrySpacer*>& get_entry_spacers() const { return mod_entry_spacers; }
    const std::vector<mavlen::mods::ModDetails>& get_mod_details() const { return mod_details; }
    ModDetailsPanel* get_details_panel() const { return details_panel; }
    Element* get_empty_view() const { return empty_view; }
    Element* get_main_row() const { return main_row; }
    Button* get_install_button() const { return install_button; }
    IconButton* get_refresh_button() const { return refresh_button; }
    Button* get_open_folder_button() const { return open_folder_button; }
    ModEntryView* get_floating_view() const { return floating_view; }
    int get_selected_mod_index() const { return selected_mod_index; }

private:
    bool entry_enabled(const std::string& mod_id);
    // The spacer in front of where the dragged mod lands for a target index.
    ModEntrySpacer* target_spacer(uint32_t target) const;
    void show_entry(std::size_t i);

    Element* main_row = nullptr;
    Element* list_column = nullptr;
    Element* mod_list = nullptr;
    ModDetailsPanel* details_panel = nullptr;
    Element* empty_view = nullptr;
    Element* button_bar = nullptr;
    Button* install_button = nullptr;
    IconButton* refresh_button = nullptr;
    Button* open_folder_button = nullptr;
    int32_t selected_mod_index = -1;
    std::vector<ModEntryButton*> mod_entry_buttons;
    std::vector<ModEntrySpacer*> mod_entry_spacers;
    std::vector<float> mod_entry_tops;
    ModEntryView* floating_view = nullptr;
    float drag_start_y = 0;
    float drag_entry_top = 0;
    uint32_t drag_index = 0;
    uint32_t drag_target_index = 0;
    std::vector<mavlen::mods::ModDetails> mod_details;
    std::unordered_set<std::string> loaded_thumbnails;
    std::string game_mod_id;
    bool refresh_requested = false;
    bool rescan_requested = false;
};

// The modal that shows a mod's configuration page; made once.
void init_mod_config_modal();
Modal* get_mod_config_modal();

// "?/mods/<id>/thumb"
std::string mod_thumbnail_name(const std::string& mod_id);

// Ask the menu, if one exists, to rebuild (and rescan) or just refresh at its
// next Update. Any thread: the menu is touched only with the configuration
// modal's context open, the lock under which it is destroyed.
void update_mod_list(bool rescan);
void queue_mod_menu_update();
// Runs f on the menu, if one exists, under the same lock; false without one.
bool with_mod_menu(const std::function<void(ModMenu&)>& f);

} // namespace mavlenui
