#pragma once
// The mod state file "mods.json" (enabled mods, mod order, latest game mode)
// and the validation of a mod's configuration file when it is read.
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

namespace mavlen::config {
class Config;
}

namespace mavlen::mods {

// Reads `path` (or its ".bak" copy). Returns whether a document was read; a
// member of the wrong kind is ignored, a "latest_game_mode" that is no string
// empties `latest_game_mode`, a missing one leaves it.
bool read_mod_state_file(const std::filesystem::path& path, std::string& latest_game_mode,
                         std::unordered_set<std::string>& enabled_mods, std::vector<std::string>& mod_order);

// Writes the state file through the safe-write scheme; false when it could not be written.
bool write_mod_state_file(const std::filesystem::path& path, const std::string& latest_game_mode,
                          const std::unordered_set<std::string>& enabled_mods,
                          const std::vector<std::string>& mod_order);

// Loads the stored values of a mod's configuration, accepting only a document
// whose "mod_id" is exactly `mod_id` and whose "storage" is an object.
bool parse_mod_config_storage(const std::string& mod_id, config::Config& config);

} // namespace mavlen::mods
