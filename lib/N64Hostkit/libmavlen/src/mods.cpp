// The public functions of the mod runtime, over the program's one manager.
#include "mavlen/mods/mods.h"

#include "N64Mavlen/context.h"
#include "mavlen/config_path.h"

#include <cstdio>

namespace fs = std::filesystem;

namespace mavlen::mods {

// The manager is built on the first call, and the language makes that first call safe from several
// threads. After that, access to it is guarded by mod_mutex, which the public functions here take
// before using its tables.
ModManager& mod_manager() {
    static ModManager manager;
    return manager;
}

// This mutex is not recursive. A public function that takes it must not call another one that
// does, or the thread would wait for itself.
std::mutex& mod_mutex() {
    static std::mutex mutex;
    return mutex;
}

namespace {

using Lock = std::lock_guard<std::mutex>;

// The pointer leads into opened_mods, so it holds only while the caller keeps the lock and the
// list does not change. It is null for an id that is not open.
ModHandle* find_opened(ModManager& manager, const std::string& mod_id) {
    const std::optional<std::size_t> index = manager.find_mod(mod_id);
    return index ? &manager.opened_mods[*index] : nullptr;
}

// The caller holds mod_mutex. An index past the end is ignored without a message, while the
// functions that use at() throw for one.
void set_config_value(ModManager& manager, std::size_t index, const std::string& option_id,
                      const config::OptionValue& value) {
    if (index >= manager.opened_mods.size()) return;
    ModHandle& mod = manager.opened_mods[index];
    // The request is queued under the same lock, so the writer sees the value.
    Lock values(manager.config_mutex);
    mod.config->set_option_value(option_id, value);
    manager.queue_save_mod(mod.manifest.mod_id);
}

// Reads under config_mutex, the lock that set_config_value writes under. An index past the end
// gives a default OptionValue.
config::OptionValue get_config_value(ModManager& manager, std::size_t index, const std::string& option_id) {
    if (index >= manager.opened_mods.size()) return {};
    Lock values(manager.config_mutex);
    return manager.opened_mods[index].config->get_option_value(option_id);
}

} // namespace

void register_memory_mod(const std::string& mod_id, std::span<const std::uint8_t> bytes) {
    Lock lock(mod_mutex());
    mod_manager().register_memory_mod(mod_id, bytes);
}

void register_mod_compatibility_issue(const std::string& mod_id, CompatibilityIssueKind kind, const Version& version) {
    Lock lock(mod_mutex());
    mod_manager().register_compatibility_issue(mod_id, kind, version);
}

void register_mod_game_id(const std::string& mod_game_id) {
    Lock lock(mod_mutex());
    mod_manager().register_mod_game_id(mod_game_id);
}

ModContentTypeId register_mod_content_type(const ModContentType& type) {
    Lock lock(mod_mutex());
    return mod_manager().register_mod_content_type(type);
}

bool register_mod_container_type(const std::string& extension, const std::vector<ModContentTypeId>& content_types,
                                 bool requires_manifest) {
    Lock lock(mod_mutex());
    return mod_manager().register_mod_container_type(extension, content_types, requires_manifest);
}

// For the folder cfg, the state file is cfg/mods.json and the options go to cfg/mod_config. The
// state path has to be set before scan_mods, which reads that file through load_mods_config.
void set_mod_folders(const fs::path& config_folder) {
    Lock lock(mod_mutex());
    mod_manager().set_mod_state_file_path(config_folder / "mods.json");
    mod_manager().set_mod_config_directory(config_folder / "mod_config");
}

// Opens the mods in the mods folder, then applies the saved order and enabled set to them. A mod
// that cannot be opened is only printed and does not stop the others.
void scan_mods() {
    Lock lock(mod_mutex());
    ModManager& manager = mod_manager();
    // get_mods_directory is called while mod_mutex is held, so it must stay free of that lock.
    for (const ModOpenErrorDetails& error : manager.scan_mod_folder(get_mods_directory())) {
        std::printf("Error opening mod %s: %s (%s)\n", error.mod_path.c_str(), error_to_string(error.error).c_str(),
                    error.error_param.c_str());
    }
    // This has to follow the scan, since it sorts and enables what it finds in opened_mods.
    manager.load_mods_config();
}

void close_mods() {
    Lock lock(mod_mutex());
    mod_manager().close_mods();
}

// Runs without mod_mutex, so other calls to these functions are not held up while it works.
void finish_mod_config_writes() { mod_manager().finish_config_writes(); }

fs::path get_mods_directory() { return get_config_path() / "mods"; }

// mod_index counts the mods as they were opened, not in their load order. An index past the end
// makes at() throw std::out_of_range, and the guard releases the lock on the way out. The other
// functions here that use at() behave the same.
std::string get_mod_display_name(std::size_t mod_index) {
    Lock lock(mod_mutex());
    return mod_manager().opened_mods.at(mod_index).manifest.display_name;
}

fs::path get_mod_path_by_index(std::size_t mod_index) {
    Lock lock(mod_mutex());
    return mod_manager().opened_mods.at(mod_index).manifest.mod_root_path;
}

// The symbol holds only the index of its dependency, so the id is found in a second step through
// the context's dependency list. The pair is the dependency's id and then the symbol's name. The
// mod must have its translation context at this point.
std::pair<std::string, std::string> get_mod_import_info(std::size_t mod_index, std::size_t import_index) {
    Lock lock(mod_mutex());
    const N64Mavlen::TranslationContext& context = *mod_manager().opened_mods.at(mod_index).translation_context;
    const N64Mavlen::ImportedSymbol& symbol = context.import_symbols.at(import_index);
    return {context.dependencies.at(symbol.dependency_index), symbol.name};
}

DependencyStatus is_dependency_met(std::size_t mod_index, const std::string& dependency_id) {
    Lock lock(mod_mutex());
    return mod_manager().is_dependency_met(mod_index, dependency_id);
}

void set_latest_game_mode(const std::string& game_mode) {
    Lock lock(mod_mutex());
    mod_manager().set_latest_game_mode(game_mode);
}

std::string get_latest_game_mode() {
    Lock lock(mod_mutex());
    ModManager& manager = mod_manager();
    // latest_game_mode is also used by the writer thread, which takes the manager's own mutex and
    // not mod_mutex. The string is copied for the return value while both locks are held.
    Lock tables(manager.mutex);
    return manager.latest_game_mode;
}

// Passes true as the last argument, where load_mods_config passes false when it applies the saved
// state.
void enable_mod(const std::string& mod_id, bool enabled) {
    Lock lock(mod_mutex());
    mod_manager().enable_mod(mod_id, enabled, true);
}

bool is_mod_enabled(const std::string& mod_id) {
    Lock lock(mod_mutex());
    return mod_manager().enabled_mods.contains(mod_id);
}

// Looks in a set of its own, separate from enabled_mods, so the answers here and from
// is_mod_enabled have to be asked for one by one.
bool is_mod_auto_enabled(const std::string& mod_id) {
    Lock lock(mod_mutex());
    return mod_manager().auto_enabled_mods.contains(mod_id);
}

bool has_mod_compatibility_issue(const std::string& mod_id, const Version& version) {
    Lock lock(mod_mutex());
    return mod_manager().has_compatibility_issue(mod_id, version);
}

// Gives the kind registered for the id without looking at which version is installed.
// has_mod_compatibility_issue is the one that takes a version into account.
CompatibilityIssueKind get_mod_compatibility_issue_kind(const std::string& mod_id) {
    Lock lock(mod_mutex());
    const auto& issues = mod_manager().compatibility_issues;
    const auto found = issues.find(mod_id);
    return found == issues.end() ? CompatibilityIssueKind::None : found->second.kind;
}

// An id with no registered issue gives unset_version(), so the caller can tell it from a
// registered version.
Version get_mod_compatibility_issue_version(const std::string& mod_id) {
    Lock lock(mod_mutex());
    const auto& issues = mod_manager().compatibility_issues;
    const auto found = issues.find(mod_id);
    return found == issues.end() ? unset_version() : found->second.version;
}

// The switch has no default case, so compilers can warn when a new kind is added without a text.
// None leaves the switch and gets the general text at the end.
std::string get_compatibility_issue_text(CompatibilityIssueKind kind) {
    switch (kind) {
    case CompatibilityIssueKind::Integrated: return "This mod has already been integrated into the game";
    case CompatibilityIssueKind::VersionCausesIssues:
        return "This version of the mod is known to cause issues. Please update it";
    case CompatibilityIssueKind::CausesIssues: return "This mod is known to cause issues. Please uninstall it";
    case CompatibilityIssueKind::None: break;
    }
    return "Reason is unknown";
}

// The result is a reference, so an unknown id needs a real object to refer to. The manager keeps
// an empty schema for this, and an empty thumbnail for get_mod_thumbnail.
const config::ConfigSchema& get_mod_config_schema(const std::string& mod_id) {
    Lock lock(mod_mutex());
    ModManager& manager = mod_manager();
    const ModHandle* mod = find_opened(manager, mod_id);
    return mod != nullptr ? mod->config->get_schema() : manager.empty_schema;
}

// The caller only borrows the pointer, as the mod's handle keeps the configuration. An unknown id
// gives null, which callers must check for.
config::Config* get_mod_config(const std::string& mod_id) {
    Lock lock(mod_mutex());
    ModHandle* mod = find_opened(mod_manager(), mod_id);
    return mod != nullptr ? mod->config.get() : nullptr;
}

const std::vector<std::uint8_t>& get_mod_thumbnail(const std::string& mod_id) {
    Lock lock(mod_mutex());
    ModManager& manager = mod_manager();
    const ModHandle* mod = find_opened(manager, mod_id);
    return mod != nullptr ? mod->thumbnail : manager.empty_thumbnail;
}

void set_mod_config_value_by_index(std::size_t mod_index, const std::string& option_id,
                                   const config::OptionValue& value) {
    Lock lock(mod_mutex());
    set_config_value(mod_manager(), mod_index, option_id, value);
}

// The id is looked up and the value set under one lock, so the index cannot come to mean a
// different mod in between. An unknown id changes nothing.
void set_mod_config_value(const std::string& mod_id, const std::string& option_id, const config::OptionValue& value) {
    Lock lock(mod_mutex());
    ModManager& manager = mod_manager();
    if (const std::optional<std::size_t> index = manager.find_mod(mod_id)) {
        set_config_value(manager, *index, option_id, value);
    }
}

config::OptionValue get_mod_config_value(std::size_t mod_index, const std::string& option_id) {
    Lock lock(mod_mutex());
    return get_config_value(mod_manager(), mod_index, option_id);
}

// An unknown id gives the same default value as an index past the end does in get_config_value.
config::OptionValue get_mod_config_value_by_id(const std::string& mod_id, const std::string& option_id) {
    Lock lock(mod_mutex());
    ModManager& manager = mod_manager();
    const std::optional<std::size_t> index = manager.find_mod(mod_id);
    return index ? get_config_value(manager, *index, option_id) : config::OptionValue{};
}

// The whole path is compared as text, so two spellings of the same file, such as a.zip and
// ./a.zip, are different keys. An unknown name gives an empty string.
std::string get_mod_id_from_filename(const fs::path& filename) {
    Lock lock(mod_mutex());
    ModManager& manager = mod_manager();
    const auto found = manager.opened_mods_by_filename.find(filename.string());
    return found == manager.opened_mods_by_filename.end() ? std::string()
                                                          : manager.opened_mods[found->second].manifest.mod_id;
}

fs::path get_mod_path(const std::string& mod_id) {
    Lock lock(mod_mutex());
    const ModHandle* mod = find_opened(mod_manager(), mod_id);
    return mod != nullptr ? mod->manifest.mod_root_path : fs::path();
}

// Turns an id into the mod's place in the load order, in two steps: from the id to the index among
// opened mods, then through mod_order_lookup.
std::size_t get_mod_index(const std::string& mod_id) {
    Lock lock(mod_mutex());
    ModManager& manager = mod_manager();
    const std::optional<std::size_t> index = manager.find_mod(mod_id);
    // The lookup is a separate table that may be shorter than the list of mods, for instance
    // before it has been built. A mod it does not cover gives no_index, as an unknown id does.
    if (!index || *index >= manager.mod_order_lookup.size()) return no_index;
    return manager.mod_order_lookup[*index];
}

// Makes the second step of get_mod_index alone, starting from the opening index. Here an index
// outside the table throws and does not give no_index.
std::size_t get_loaded_mod_index(std::size_t mod_index) {
    Lock lock(mod_mutex());
    return mod_manager().mod_order_lookup.at(mod_index);
}

std::optional<ModDetails> get_mod_details(const std::string& mod_id) {
    Lock lock(mod_mutex());
    return mod_manager().get_mod_details(mod_id);
}

std::vector<ModDetails> get_all_mod_details(const std::string& mod_game_id) {
    Lock lock(mod_mutex());
    return mod_manager().get_all_mod_details(mod_game_id);
}

std::size_t count_mods(const std::string& mod_game_id, bool include_disabled) {
    Lock lock(mod_mutex());
    return mod_manager().count_mods(mod_game_id, include_disabled);
}

Version get_mod_version_by_index(std::size_t mod_index) {
    Lock lock(mod_mutex());
    return mod_manager().opened_mods.at(mod_index).manifest.version;
}

std::string get_mod_id_by_index(std::size_t mod_index) {
    Lock lock(mod_mutex());
    return mod_manager().opened_mods.at(mod_index).manifest.mod_id;
}

void set_mod_index(const std::string& mod_game_id, const std::string& mod_id, std::size_t index) {
    Lock lock(mod_mutex());
    mod_manager().set_mod_index(mod_game_id, mod_id, index);
}

} // namespace mavlen::mods
