#pragma once
// Test support for the mod runtime: manifests, packages on disk and a manager
// whose configuration folder is a fresh temporary one.
#include "mavlen/config_path.h"
#include "mavlen/mods/mod_manager.h"
#include "zip_fixtures.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace mods_test {

using nlohmann::json;
using zip_test::TempFolder;

inline constexpr const char* game_id = "dh64";

// A manifest with the six required fields, and `extra` merged over them.
inline json manifest(const std::string& id, const json& extra = json::object()) {
    json m = {{"game_id", game_id},
              {"id", id},
              {"display_name", "Mod " + id},
              {"version", "1.0.0"},
              {"authors", {"Someone"}},
              {"minimum_mavlen_version", "0.1.0"}};
    m.update(extra);
    return m;
}

inline std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Writes the files of a package as a folder.
inline void write_folder(const std::filesystem::path& folder, const std::map<std::string, std::string>& files) {
    std::filesystem::create_directories(folder);
    for (const auto& [name, content] : files) zip_test::writeText(folder / name, content);
}

// Writes the files of a package as a zip archive made by python's zipfile.
inline void write_python_zip(const std::filesystem::path& archive, const std::map<std::string, std::string>& files) {
    TempFolder staging;
    write_folder(staging.path(), files);
    zip_test::python("import sys, os, zipfile\n"
                     "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                     "    for n in sorted(os.listdir(sys.argv[2])):\n"
                     "        z.write(os.path.join(sys.argv[2], n), n)\n",
                     zip_test::quote(archive.string()) + " " + zip_test::quote(staging.path().string()));
}

// The same made by Info-ZIP's zip.
inline void write_cli_zip(const std::filesystem::path& archive, const std::map<std::string, std::string>& files) {
    TempFolder staging;
    write_folder(staging.path(), files);
    zip_test::runOrThrow("cd " + zip_test::quote(staging.path().string()) + " && zip -q -r " +
                         zip_test::quote(std::filesystem::absolute(archive).string()) + " .");
}

// A configuration folder of its own with "mods" and "mod_config", and a
// manager that knows the one test game and keeps its state file there.
class ManagerFixture {
public:
    ManagerFixture() : owned(std::make_unique<mavlen::mods::ModManager>()), manager(*owned) {
        mavlen::set_config_path(config.path());
        std::filesystem::create_directories(mods_folder());
        std::filesystem::create_directories(config.path() / "mod_config");
        manager.register_mod_game_id(game_id);
        manager.set_mod_state_file_path(state_path());
        manager.set_mod_config_directory(config.path() / "mod_config");
    }
    std::filesystem::path mods_folder() const { return config.path() / "mods"; }
    std::filesystem::path state_path() const { return config.path() / "mods.json"; }
    std::filesystem::path mod_config_path(const std::string& id) const {
        return config.path() / "mod_config" / (id + ".json");
    }

    // Opens a folder package holding `m` as its manifest (and `files`); fails the test on an error.
    void open_folder_mod(const json& m, std::map<std::string, std::string> files = {}) {
        files["mod.json"] = m.dump();
        const std::filesystem::path folder = mods_folder() / m["id"].get<std::string>();
        write_folder(folder, files);
        std::string param;
        const mavlen::mods::ModOpenError error = manager.open_mod_from_path(folder, param, {}, true);
        if (error != mavlen::mods::ModOpenError::Good) {
            throw std::runtime_error("opening " + folder.string() + ": " + mavlen::mods::error_to_string(error) +
                                     " (" + param + ")");
        }
    }

    std::vector<std::string> order() const {
        std::vector<std::string> ids;
        for (std::size_t index : manager.mod_order) ids.push_back(manager.opened_mods[index].manifest.mod_id);
        return ids;
    }

    // Ends the manager as the program's exit does; `manager` is gone afterwards.
    void quit() { owned.reset(); }

    TempFolder config;
    std::unique_ptr<mavlen::mods::ModManager> owned;
    mavlen::mods::ModManager& manager;
};

} // namespace mods_test
