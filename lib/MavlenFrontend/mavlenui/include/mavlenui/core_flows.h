#pragma once
// Two flows that start from the program window rather than from a menu:
// closing it while the game runs asks first; files dropped on it are
// installed as mods or texture packs, asking before installed ones are
// replaced.
//
// The prompt widget, the configuration modal and the installer belong to the
// widgets and the screens; they install their operations here. An operation
// left empty does nothing (for the runtime's ones: the runtime's own).
#include <mavlen/mods/mod_manager.h>
#include <mavlen/version.h>

#include <filesystem>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <vector>

namespace mavlenui {

// One staged mod or texture pack of an installation.
struct ModInstallItem {
    std::string mod_id;
    std::string display_name;
    mavlen::Version version;
    std::filesystem::path path; // final path in the mods folder
    std::vector<std::filesystem::path> extra_paths;
    bool overwrites = false; // a file of that name is installed already
};

struct ModInstallPlan {
    std::vector<std::string> errors;
    std::vector<ModInstallItem> items;
};

// One line of the overwrite prompt.
struct ModInstallEntry {
    std::string old_display_name, new_display_name;
    std::string old_mod_id, new_mod_id;
    mavlen::Version old_version, new_version;
};

// Prompt button styles of the prompt widget.
enum class PromptStyle : int { Primary = 0, Secondary = 1, Elevated = 2, Success = 3, Warning = 4, Danger = 5 };
enum class PromptFocus : int { Confirm = 0, Cancel = 1 };

struct CoreFlowServices {
    // Prompt widget.
    std::function<void(const std::string& header, const std::string& text, const std::string& confirm_label,
                       const std::string& cancel_label, std::function<void()> confirm_action,
                       std::function<void()> cancel_action, PromptStyle confirm_style, PromptStyle cancel_style,
                       PromptFocus focus)>
        open_choice_prompt;
    std::function<void(const std::string& header, const std::string& text, const std::string& button_label,
                       std::function<void()> action, PromptStyle style)>
        open_info_prompt;
    std::function<void(const std::string& header, const std::string& text)> open_notification_prompt;
    std::function<void()> close_prompt;
    // Configuration modal.
    std::function<void(const std::string& tab)> set_modal_tab;
    std::function<void()> open_modal;
    // Installer and mod menu.
    std::function<void(const std::list<std::filesystem::path>& paths, ModInstallPlan& plan)> start_mod_installation;
    std::function<void(const ModInstallPlan& plan, std::vector<std::string>& errors)> finish_mod_installation;
    std::function<void(const ModInstallPlan& plan, std::vector<std::string>& errors)> cancel_mod_installation;
    std::function<void(bool)> update_mod_list;
    // Once the game has started the mod menu refreshes what it locks.
    std::function<void()> queue_mod_menu_update;
    // Runtime (empty: the runtime's own).
    std::function<bool()> is_game_started;
    std::function<void()> quit;
    std::function<std::string(const std::string& file_name)> get_mod_id_from_filename;
    std::function<std::optional<mavlen::mods::ModDetails>(const std::string& mod_id)> get_mod_details;
    std::function<void()> close_mods;
};

void set_core_flow_services(CoreFlowServices services);
// A copy of what is installed, the runtime's own in the empty runtime entries.
CoreFlowServices get_core_flow_services();

// Asks before quitting; Cancel (focused) keeps the game running.
void open_quit_game_prompt();
// The drop flow; does nothing while the game runs.
void drop_files(const std::list<std::filesystem::path>& paths);

// The overwrite prompt's text, one line per entry.
std::string overwrite_prompt_text(const std::vector<ModInstallEntry>& entries);

} // namespace mavlenui
