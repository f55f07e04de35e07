#pragma once
// The manifest "mod.json" at the root of a mod package: what the mod is, which
// game and runtime it needs, what it depends on, which native libraries it
// binds and the schema of its configuration.
#include "mavlen/mods/mod_packages.h"
#include "mavlen/version.h"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace mavlen::config {
class Config;
}

namespace mavlen::mods {

enum class ModOpenError : std::uint32_t {
    Good = 0,
    ModDoesNotExist = 1,
    NotFileOrFolder = 2,
    ReadError = 3,
    InvalidZip = 4,
    MissingManifest = 5,
    ManifestParseFailed = 6,
    InvalidManifest = 7,
    WrongFieldType = 8,
    MissingSchemaField = 9,
    WrongSchemaFieldType = 10,
    InvalidOptionDefault = 11,
    InvalidVersion = 12,
    InvalidMinimumVersion = 13,
    InvalidDependency = 14,
    MissingField = 15,
    DuplicateMod = 16,
    DifferentGame = 17,
    InvalidDisableDependency = 18,
    InvalidHiddenDependency = 19,
    DuplicateEnumStrings = 20,
};

std::string error_to_string(ModOpenError error);

struct ModDependency {
    std::string mod_id;
    // The oldest acceptable version; 0.0.0 when the dependency names none.
    Version version;
    bool optional = false;
};

struct NativeLibraryManifest {
    // The library file is this name with `native_library_suffix`, beside the package.
    std::string name;
    std::vector<std::string> function_names;
};

// A version whose numbers all have every bit set: not yet known.
inline Version unset_version() {
    constexpr std::int32_t all = -1;
    return Version{all, all, all, {}};
}

struct ModManifest {
    std::filesystem::path mod_root_path; // empty for a package held in memory
    std::vector<std::string> mod_game_ids;
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    std::vector<std::string> authors;
    // "dependencies", then "optional_dependencies", each in file order.
    std::vector<ModDependency> dependencies;
    // Index into `dependencies`; the first entry of an id wins.
    std::unordered_map<std::string, std::size_t> dependencies_by_id;
    Version minimum_mavlen_version = unset_version();
    Version version = unset_version();
    bool enabled_by_default = false;
    bool custom_gamemode = false;
    std::vector<NativeLibraryManifest> native_libraries;
    std::unique_ptr<ModFileHandle> file_handle;
};

// Fills `manifest` from the bytes of "mod.json". With a configuration, the
// options of "config_schema" are added to it and their dependencies
// registered; with null the schema is only checked. On failure
// `error_param` names the field or value at fault and the manifest (and the
// configuration) are partly filled.
//
// Mod ids and native library names become parts of file paths, so both must
// be plain names: not empty, not "." or "..", without separators or NUL.
ModOpenError parse_mod_manifest(ModManifest& manifest, std::span<const std::uint8_t> manifest_data,
                                std::string& error_param, config::Config* config);

// A dependency string: an id, optionally followed by ':' and a version.
bool parse_dependency(const std::string& text, ModDependency& out);

} // namespace mavlen::mods
