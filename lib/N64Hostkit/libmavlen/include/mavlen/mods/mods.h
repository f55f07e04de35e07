#pragma once
// What the rest of the program asks of the mod runtime: registration, the mod
// list with its order and enabled state, mod details and configurations.
// Every function takes the mod mutex for its whole run, except
// get_mods_directory and get_compatibility_issue_text.
#include "mavlen_config/config.h"
#include "mavlen/mods/mod_manager.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace mavlen::mods {

// The bytes must outlive the program's mod manager; they are opened at every scan.
void register_memory_mod(const std::string& mod_id, std::span<const std::uint8_t> bytes);
void register_mod_compatibility_issue(const std::string& mod_id, CompatibilityIssueKind kind, const Version& version);
// A new id gets the next index; a known one keeps its index. From game registration.
void register_mod_game_id(const std::string& mod_game_id);
ModContentTypeId register_mod_content_type(const ModContentType& type);
bool register_mod_container_type(const std::string& extension, const std::vector<ModContentTypeId>& content_types,
                                 bool requires_manifest);
// Points the runtime at "mods.json" and "mod_config" in `config_folder`.
void set_mod_folders(const std::filesystem::path& config_folder);

// Opens every package of the mods folder, prints what failed, and applies the mod state file.
void scan_mods();
void close_mods();
// Writes the queued mod configurations and mod state file and ends their writer:
// for a process that ends without running its static destructors.
void finish_mod_config_writes();
std::filesystem::path get_mods_directory();

std::string get_mod_display_name(std::size_t mod_index);
std::filesystem::path get_mod_path_by_index(std::size_t mod_index);
// (dependency mod id, function name) of an import of the mod's translation context.
std::pair<std::string, std::string> get_mod_import_info(std::size_t mod_index, std::size_t import_index);
DependencyStatus is_dependency_met(std::size_t mod_index, const std::string& dependency_id);

void set_latest_game_mode(const std::string& game_mode);
std::string get_latest_game_mode();
void enable_mod(const std::string& mod_id, bool enabled);
bool is_mod_enabled(const std::string& mod_id);
bool is_mod_auto_enabled(const std::string& mod_id);

bool has_mod_compatibility_issue(const std::string& mod_id, const Version& version);
CompatibilityIssueKind get_mod_compatibility_issue_kind(const std::string& mod_id);
Version get_mod_compatibility_issue_version(const std::string& mod_id);
std::string get_compatibility_issue_text(CompatibilityIssueKind kind);

const config::ConfigSchema& get_mod_config_schema(const std::string& mod_id);
// Null when no opened mod has the id.
config::Config* get_mod_config(const std::string& mod_id);
const std::vector<std::uint8_t>& get_mod_thumbnail(const std::string& mod_id);
void set_mod_config_value_by_index(std::size_t mod_index, const std::string& option_id,
                                   const config::OptionValue& value);
void set_mod_config_value(const std::string& mod_id, const std::string& option_id, const config::OptionValue& value);
config::OptionValue get_mod_config_value(std::size_t mod_index, const std::string& option_id);
config::OptionValue get_mod_config_value_by_id(const std::string& mod_id, const std::string& option_id);

std::string get_mod_id_from_filename(const std::filesystem::path& filename);
std::filesystem::path get_mod_path(const std::string& mod_id);
// The mod's position in the mod order; no_index for an unknown id.
std::size_t get_mod_index(const std::string& mod_id);
std::size_t get_loaded_mod_index(std::size_t mod_index);
std::optional<ModDetails> get_mod_details(const std::string& mod_id);
std::vector<ModDetails> get_all_mod_details(const std::string& mod_game_id);
std::size_t count_mods(const std::string& mod_game_id, bool include_disabled);
Version get_mod_version_by_index(std::size_t mod_index);
std::string get_mod_id_by_index(std::size_t mod_index);
void set_mod_index(const std::string& mod_game_id, const std::string& mod_id, std::size_t index);

} // namespace mavlen::mods
