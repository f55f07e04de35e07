#pragma once
// "controls.json": every profile with its bindings and the controller table,
// written through the safe-file scheme (a ".bak" copy of the previous file).
#include <filesystem>

#include <nlohmann/json.hpp>

namespace mavleninput {

bool save_input_profiles(const std::filesystem::path& path);
// Creates the single-player profiles, then reads the file. A file that is
// missing or malformed is replaced by its ".bak" copy, and when that fails too
// the single-player profiles get the default bindings. False when neither
// could be read; the tables are usable either way.
bool load_input_profiles(const std::filesystem::path& path);
bool load_profile_mappings(const nlohmann::json& json, int profile, std::int32_t device, const char* member);

} // namespace mavleninput
