#pragma once
// Installs mods and texture packs handed to the program into the mods folder
// in two phases: staging writes each new file beside its final place as
// "<final>.new" and returns a plan; the plan is then finished (the staged
// files replace the final ones) or cancelled (the staged files are deleted).
//
// Archives come from outside, so staging only ever writes below the mods
// folder: no folder of the path is followed through a symlink, staged files
// are opened without following one, and an archive whose entries declare
// more than the folder's free space is refused before anything is written.
// Finishing replaces each item whole: when one of its files cannot be put in
// place, the ones already replaced get their previous contents back.
#include "mavlenui/core_flows.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <vector>

namespace mavlenui {

// What the installer asks of its surroundings; empty members take the
// runtime's and the system's own.
struct ModInstallerEnvironment {
    std::filesystem::path mods_folder; // empty: mavlen::mods::get_mods_directory()
    // The issue text when the mod runtime knows an issue for (id, version).
    std::function<std::optional<std::string>(const std::string& mod_id, const mavlen::Version& version)>
        compatibility_issue;
    // Bytes free in the mods folder; nullopt when it cannot be told.
    std::function<std::optional<std::uint64_t>(const std::filesystem::path& folder)> free_space;
    // rename(2)
    std::function<int(const char* from, const char* to)> rename;
    // Staged files and renames are synced to disk; a scratch folder may skip it.
    bool durable = true;
};

void start_mod_installation(const std::list<std::filesystem::path>& paths, ModInstallPlan& plan);
void finish_mod_installation(const ModInstallPlan& plan, std::vector<std::string>& errors);
void cancel_mod_installation(const ModInstallPlan& plan, std::vector<std::string>& errors);

void start_mod_installation(const std::list<std::filesystem::path>& paths, ModInstallPlan& plan,
                            const ModInstallerEnvironment& environment);
void finish_mod_installation(const ModInstallPlan& plan, std::vector<std::string>& errors,
                             const ModInstallerEnvironment& environment);

// Shows `folder` in the desktop's file manager through `opener` (found on
// PATH) and waits for it; true when it reported success.
bool open_folder_in_file_manager(const std::filesystem::path& folder, const std::string& opener = "xdg-open");

// "<path>.new" and "<path>.old".
std::filesystem::path staged_path_of(const std::filesystem::path& path);
std::filesystem::path backup_path_of(const std::filesystem::path& path);

} // namespace mavlenui
