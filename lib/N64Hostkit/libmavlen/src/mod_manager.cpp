// The mod manager's tables: registration, opened mods, enabling and order.
#include "mavlen/mods/mod_manager.h"

#include "N64Mavlen/context.h"
#include "N64Mavlen/live_generator.h"

#include <algorithm>

namespace mavlen::mods {

namespace {

// Minus one in the three numbers with no suffix is the marker for "whatever the version", so an
// issue registered that way skips the comparison in compatibility_issue_applies.
bool is_every_version(const Version& version) {
    return version.major == -1 && version.minor == -1 && version.patch == -1 && version.suffix.empty();
}

// loaded_mods_by_id is consulted rather than opened_mods_by_id, so a mod that is enabled but not
// loaded adds nothing to code_mods.
void code_content_enabled(ModManager& manager, ModHandle& mod) {
    const auto found = manager.loaded_mods_by_id.find(mod.manifest.mod_id);
    if (found != manager.loaded_mods_by_id.end()) manager.code_mods.push_back(found->second);
}

} // namespace

// The issue's version is the last affected one, inclusive. An issue recorded at 1.2.0 applies to
// 1.1.0 and to 1.2.0 itself but not to 1.3.0.
bool compatibility_issue_applies(const ModCompatibilityIssue& issue, const Version& version) {
    if (issue.kind == CompatibilityIssueKind::None) return false;
    return is_every_version(issue.version) || !(version > issue.version);
}

ModHandle::ModHandle(const ModManager& manager, ModManifest&& manifest_in, std::shared_ptr<config::Config> config_in,
                     std::vector<std::size_t>&& game_indices_in, std::vector<ModContentTypeId>&& content_types_in,
                     std::vector<std::uint8_t>&& thumbnail_in)
    : manifest(std::move(manifest_in)),
      config(std::move(config_in)),
      translation_context(std::make_unique<N64Mavlen::TranslationContext>()),
      content_types(std::move(content_types_in)),
      thumbnail(std::move(thumbnail_in)),
      game_indices(std::move(game_indices_in)) {
    // This reads the member, because content_types_in has already been moved from. One type that
    // cannot be toggled makes the whole mod fixed while a game runs; a mod with no content types
    // counts as toggleable, since all_of is true for an empty range.
    runtime_toggleable = std::all_of(content_types.begin(), content_types.end(),
                                     [&](ModContentTypeId type) { return manager.is_content_runtime_toggleable(type); });
}

// The moves and the destructor are defaulted here and not in the class because std::unique_ptr
// needs the complete type of what it deletes, which lets a header manage with a forward
// declaration.
ModHandle::ModHandle(ModHandle&&) noexcept = default;
ModHandle& ModHandle::operator=(ModHandle&&) noexcept = default;
ModHandle::~ModHandle() = default;

bool ModHandle::find_export(const std::string& name, GenericFunction& out) const {
    // The mod's own code wins over a native export of the same name, but just while code_handle is
    // set. Without it the lookup falls through to native_exports, and out stays untouched when
    // both fail.
    if (const auto own = exports_by_name.find(name); own != exports_by_name.end() && code_handle) {
        out = code_handle->get_function(own->second);
        return true;
    }
    if (const auto native = native_exports.find(name); native != native_exports.end()) {
        out = native->second;
        return true;
    }
    return false;
}

bool ModHandle::find_event_index(const std::string& name, std::size_t& out) const {
    const auto found = events_by_name.find(name);
    if (found == events_by_name.end() || !code_handle) return false;
    // events_by_name holds positions local to the mod, and the code handle supplies where its
    // block begins: local event 2 with a base of 10 gives 12. That is why a mod without a code
    // handle reports failure even for a name it declares.
    out = found->second + code_handle->get_base_event_index();
    return true;
}

bool ModHandle::is_for_game(std::size_t game_index) const {
    return std::find(game_indices.begin(), game_indices.end(), game_index) != game_indices.end();
}

ModManager::ModManager() {
    ModContentType code;
    code.content_filename = "mod_syms.bin";
    code.on_enabled = code_content_enabled;
    code_content_type = register_mod_content_type(code);
    ModContentType rom_patch;
    rom_patch.content_filename = "patch.bps";
    rom_patch_content_type = register_mod_content_type(rom_patch);
    register_mod_container_type("nmd", {}, true);
    // The thread starts last, so the built-in content and container types are registered before a
    // second thread can see this object.
    config_save_thread = std::thread([this] { config_save_loop(); });
}

ModManager::~ModManager() {
    // undo_load receives the manager itself, so it has to run while the members are still alive
    // and the save thread has not yet been stopped.
    if (undo_load != nullptr) undo_load(*this);
    finish_config_writes();
}

void ModManager::finish_config_writes() {
    // This check lets the function be called again, as the destructor does after an explicit call.
    // Joining a thread twice would throw, and destroying one that is still joinable would
    // terminate the program.
    if (!config_save_thread.joinable()) return;
    config_save_queue.enqueue(ModConfigQueueEnd{});
    config_save_thread.join();
}

void ModManager::register_mod_game_id(const std::string& mod_game_id) {
    // The size is read before the insertion, so the first id gets 0, the second 1, and so on.
    // Registering a known id again changes nothing, which keeps the indices already stored in mods
    // valid.
    mod_game_ids.try_emplace(mod_game_id, mod_game_ids.size());
}

ModContentTypeId ModManager::register_mod_content_type(const ModContentType& type) {
    // The returned id is the position in this vector, and mods store such ids, so entries must not
    // be removed or reordered once handed out.
    content_types.push_back(type);
    return content_types.size() - 1;
}

bool ModManager::register_mod_container_type(const std::string& extension,
                                             const std::vector<ModContentTypeId>& supported, bool requires_manifest) {
    // Content types have to be registered before a container that names them; one unknown id
    // rejects the container before anything is stored.
    for (ModContentTypeId id : supported) {
        if (id >= content_types.size()) return false;
    }
    if (extension.find('.') != std::string::npos) return false;
    // The extension is passed without its dot and stored with it, so "nmd" becomes ".nmd", the
    // form std::filesystem's extension() returns. The result is false for an extension that is
    // already present, and the first registration stays in force.
    return container_types.try_emplace("." + extension, ModContainerType{supported, requires_manifest}).second;
}

void ModManager::register_memory_mod(const std::string& mod_id, std::span<const std::uint8_t> bytes) {
    memory_mods[mod_id] = bytes;
}

void ModManager::register_compatibility_issue(const std::string& mod_id, CompatibilityIssueKind kind,
                                              const Version& version) {
    // There is one entry per mod id, so a later call replaces the earlier issue. Registering the
    // kind None in effect withdraws it, because compatibility_issue_applies then returns false.
    ModCompatibilityIssue& issue = compatibility_issues[mod_id];
    issue.kind = kind;
    issue.version = version;
}

void ModManager::set_mod_state_file_path(const std::filesystem::path& path) {
    std::lock_guard lock(mutex);
    mods_state_path = path;
}

void ModManager::set_mod_config_directory(const std::filesystem::path& path) {
    std::lock_guard lock(mutex);
    mod_config_directory = path;
}

void ModManager::add_opened_mod(ModManifest&& manifest, std::shared_ptr<config::Config> config,
                                std::vector<std::size_t>&& game_indices, std::vector<ModContentTypeId>&& types,
                                std::vector<std::uint8_t>&& thumbnail) {
    std::lock_guard lock(mutex);
    // The index is taken before the mod is appended, and both lookup tables are filled before the
    // manifest is moved away, since its id and path would be unreliable afterwards.
    const std::size_t index = opened_mods.size();
    opened_mods_by_id[manifest.mod_id] = index;
    opened_mods_by_filename[manifest.mod_root_path.filename().string()] = index;
    opened_mods.emplace_back(*this, std::move(manifest), std::move(config), std::move(game_indices), std::move(types),
                             std::move(thumbnail));
    mod_order.push_back(index);
}

void ModManager::close_mods() {
    // This comes before the lock is taken and before the tables are emptied, so the undo step
    // still finds the opened mods in place.
    if (undo_load != nullptr) undo_load(*this);
    std::lock_guard lock(mutex);
    // The lookup tables and the order hold positions in opened_mods, so they have to be emptied
    // along with it; an entry left behind would point past the end or at a different mod after the
    // next opening.
    opened_mods_by_id.clear();
    opened_mods_by_filename.clear();
    opened_mods.clear();
    mod_order.clear();
    mod_order_lookup.clear();
    accepted_mod_ids.clear();
    enabled_mods.clear();
    auto_enabled_mods.clear();
}

bool ModManager::is_content_runtime_toggleable(ModContentTypeId type) const {
    // An id that was not registered counts as not toggleable, so a mod carrying one cannot be
    // switched while a game runs.
    return type < content_types.size() && content_types[type].allow_runtime_toggle;
}

std::optional<std::size_t> ModManager::find_mod(const std::string& mod_id) const {
    const auto found = opened_mods_by_id.find(mod_id);
    if (found == opened_mods_by_id.end()) return std::nullopt;
    return found->second;
}

std::size_t ModManager::game_index(const std::string& mod_game_id) const {
    const auto found = mod_game_ids.find(mod_game_id);
    // no_index stands for an unregistered game. Callers that accept an empty id as "no game
    // filter" test for that separately, before trusting this result.
    return found == mod_game_ids.end() ? no_index : found->second;
}

bool ModManager::has_compatibility_issue(const std::string& mod_id, const Version& version) const {
    const auto found = compatibility_issues.find(mod_id);
    return found != compatibility_issues.end() && compatibility_issue_applies(found->second, version);
}

bool ModManager::is_mod_active(const std::string& mod_id) const {
    // A mod can be enabled by request, as a dependency of another mod, or both at once, so the two
    // sets have to be consulted together.
    return enabled_mods.contains(mod_id) || auto_enabled_mods.contains(mod_id);
}

void ModManager::run_content_callbacks(ModHandle& mod, bool enabled) {
    for (ModContentTypeId type : mod.content_types) {
        // This is a reference into content_types, so a callback must not register further content
        // types: growing the vector could move the entry while it is in use.
        const ModContentType& content = content_types[type];
        if (enabled && content.on_enabled) content.on_enabled(*this, mod);
        if (!enabled && content.on_disabled) content.on_disabled(*this, mod);
    }
}

// Depth first from `root` over required dependencies: each one not yet in
// `auto_enabled` and without an issue at the required version joins it.
void ModManager::walk_dependencies(const std::string& root, std::unordered_set<std::string>& auto_enabled,
                                   std::vector<std::string>* newly_enabled) const {
    // An explicit stack replaces recursion, and auto_enabled doubles as the visited set, which
    // ends cycles. If A requires B and B requires A, starting at A adds B, then A, and then finds
    // B present and stops. The root can therefore end up in the set, which enable_mod allows for.
    std::vector<std::string> stack{root};
    while (!stack.empty()) {
        const std::string id = std::move(stack.back());
        stack.pop_back();
        const std::optional<std::size_t> index = find_mod(id);
        // A dependency that has not been opened still joins the set; it just has no manifest
        // through which to go further.
        if (!index) continue;
        for (const ModDependency& dependency : opened_mods[*index].manifest.dependencies) {
            if (dependency.optional || auto_enabled.contains(dependency.mod_id)) continue;
            // The version tested is the one the dependent mod asks for, not the version of the
            // opened mod. A dependency refused here is not followed either.
            if (has_compatibility_issue(dependency.mod_id, dependency.version)) continue;
            auto_enabled.insert(dependency.mod_id);
            if (newly_enabled != nullptr) newly_enabled->push_back(dependency.mod_id);
            stack.push_back(dependency.mod_id);
        }
    }
}

void ModManager::enable_mod(const std::string& mod_id, bool enabled, bool queue_save_request) {
    std::lock_guard lock(mutex);
    const std::optional<std::size_t> index = find_mod(mod_id);
    if (!index) return;
    ModHandle& mod = opened_mods[*index];
    const bool game_loaded = active_game != no_index;
    // With a game running, a change is accepted just for a toggleable mod that belongs to that
    // game. Otherwise the sets would claim a state that the loaded game does not have.
    if (game_loaded && !(mod.runtime_toggleable && mod.is_for_game(active_game))) return;
    if (has_compatibility_issue(mod_id, mod.manifest.version)) return;

    // While a game runs, the callbacks follow whether a mod is active at all,
    // not which of the two sets holds it.
    auto toggle_callbacks = [&](const std::string& id, bool on) {
        // Dependencies come in as ids and may name a mod that is not opened, not toggleable or
        // meant for another game. Those keep their place in the sets but get no callback.
        const std::optional<std::size_t> other = find_mod(id);
        if (!other) return;
        ModHandle& target = opened_mods[*other];
        if (target.runtime_toggleable && target.is_for_game(active_game)) run_content_callbacks(target, on);
    };

    if (enabled) {
        // This has to be read before the insertion below, after which the mod would count as
        // active in every case. A mod already pulled in as a dependency has had its callbacks run
        // and must not get them twice.
        const bool was_active = is_mod_active(mod_id);
        if (enabled_mods.insert(mod_id).second) {
            if (game_loaded && !was_active) run_content_callbacks(mod, true);
            std::vector<std::string> newly;
            walk_dependencies(mod_id, auto_enabled_mods, &newly);
            if (game_loaded) {
                for (const std::string& id : newly) {
                    // Ids in enabled_mods are skipped because they were active already. This also
                    // covers the mod itself when a dependency cycle leads back to it.
                    if (!enabled_mods.contains(id)) toggle_callbacks(id, true);
                }
            }
        }
    } else if (enabled_mods.erase(mod_id) > 0) {
        // The dependency set is recomputed from the mods that remain, because a dependency can be
        // shared. If A and B both require C, disabling A keeps C through B, and disabling B
        // afterwards drops it.
        std::unordered_set<std::string> rebuilt;
        for (const std::string& id : enabled_mods) walk_dependencies(id, rebuilt, nullptr);
        if (game_loaded) {
            // A mod that another enabled mod still requires stays active as a dependency, so its
            // content is not switched off.
            if (!rebuilt.contains(mod_id)) run_content_callbacks(mod, false);
            for (const std::string& id : auto_enabled_mods) {
                // The old set is compared with the rebuilt one to find what has just become
                // inactive. The mod itself is excluded because the line above the loop has dealt
                // with it.
                if (!rebuilt.contains(id) && !enabled_mods.contains(id) && id != mod_id) toggle_callbacks(id, false);
            }
        }
        auto_enabled_mods = std::move(rebuilt);
    }
    if (queue_save_request) queue_save();
}

void ModManager::rebuild_mod_order_lookup() {
    // The lookup is the inverse of mod_order: an order of 2, 0, 1 gives 1, 2, 0. A mod that is
    // absent from the order keeps no_index.
    mod_order_lookup.assign(opened_mods.size(), no_index);
    for (std::size_t position = 0; position < mod_order.size(); ++position) {
        if (mod_order[position] < mod_order_lookup.size()) mod_order_lookup[mod_order[position]] = position;
    }
}

void ModManager::set_mod_index(const std::string& mod_game_id, const std::string& mod_id, std::size_t index) {
    std::lock_guard lock(mutex);
    const std::size_t game = game_index(mod_game_id);
    const std::optional<std::size_t> mod_index = find_mod(mod_id);
    if (!mod_index) return;
    auto belongs = [&](std::size_t opened) { return mod_game_id.empty() || opened_mods[opened].is_for_game(game); };
    // A mod outside the game's list has no place in it to move to.
    if (!belongs(*mod_index)) return;

    bool inserted = false;
    bool removed = false;
    std::size_t counted = 0;
    // One pass both inserts the mod at its new place and removes the old entry, whichever comes
    // first. With A, B, C of the same game, moving C to 0 goes through C, A, B, C before the last
    // entry is erased. Moving A to 1 erases A first and then inserts it before C, giving B, A, C.
    for (std::size_t position = 0; position < mod_order.size() && !(inserted && removed); ++position) {
        if (!belongs(mod_order[position])) continue;
        if (!inserted && counted == index) {
            mod_order.insert(mod_order.begin() + std::ptrdiff_t(position), *mod_index);
            inserted = true;
        } else if (!removed && mod_order[position] == *mod_index) {
            mod_order.erase(mod_order.begin() + std::ptrdiff_t(position));
            removed = true;
        }
        ++counted;
    }
    // An index beyond the game's list puts the mod at the very end. The loop has then run to the
    // end of the order, so the old entry is already gone.
    if (!inserted) mod_order.push_back(*mod_index);
    rebuild_mod_order_lookup();
    // The callbacks run after the lookup has been rebuilt, so they see the new order in both
    // tables.
    for (ModContentTypeId type : opened_mods[*mod_index].content_types) {
        if (content_types[type].on_reordered) content_types[type].on_reordered(*this);
    }
    queue_save();
}

DependencyStatus ModManager::is_dependency_met(std::size_t mod_index, const std::string& dependency_id) const {
    // at() throws for an index out of range, so mod_index must come from the current opened_mods.
    const ModManifest& manifest = opened_mods.at(mod_index).manifest;
    const auto declared = manifest.dependencies_by_id.find(dependency_id);
    if (declared == manifest.dependencies_by_id.end()) return DependencyStatus::NotDeclared;
    const auto loaded = loaded_mods_by_id.find(dependency_id);
    if (loaded == loaded_mods_by_id.end()) return DependencyStatus::Missing;
    // The declared version is a minimum. With 1.2.0 required, a loaded 1.3.0 is met and 1.1.9 is
    // WrongVersion. Being enabled is not enough: the dependency must be among the loaded mods.
    if (opened_mods.at(loaded->second).manifest.version < manifest.dependencies[declared->second].version) {
        return DependencyStatus::WrongVersion;
    }
    return DependencyStatus::Met;
}

std::optional<ModDetails> ModManager::get_mod_details(const std::string& mod_id) const {
    const std::optional<std::size_t> index = find_mod(mod_id);
    if (!index) return std::nullopt;
    const ModHandle& mod = opened_mods[*index];
    const ModManifest& m = mod.manifest;
    // The values are matched to fields by position, so this list has to follow the declaration
    // order in ModDetails.
    return ModDetails{m.mod_id,  m.display_name,  m.description,           m.short_description,
                      m.version, m.authors,       m.dependencies,          mod.runtime_toggleable,
                      m.enabled_by_default,       m.custom_gamemode};
}

std::vector<ModDetails> ModManager::get_all_mod_details(const std::string& mod_game_id) const {
    std::vector<ModDetails> out;
    const std::size_t game = game_index(mod_game_id);
    if (!mod_game_id.empty() && game == no_index) return out;
    for (std::size_t opened : mod_order) {
        const ModHandle& mod = opened_mods[opened];
        // The list follows mod_order, not the order of opening. The dereference relies on
        // add_opened_mod having entered the id of each opened mod in the lookup table.
        if (mod_game_id.empty() || mod.is_for_game(game)) out.push_back(*get_mod_details(mod.manifest.mod_id));
    }
    return out;
}

std::size_t ModManager::count_mods(const std::string& mod_game_id, bool include_disabled) const {
    const std::size_t game = game_index(mod_game_id);
    if (!mod_game_id.empty() && game == no_index) return 0;
    std::size_t count = 0;
    for (const ModHandle& mod : opened_mods) {
        if (!mod_game_id.empty() && !mod.is_for_game(game)) continue;
        // Mods whose manifest does not set custom_gamemode are left out of the count, so the
        // result can be smaller than the list from get_all_mod_details.
        if (!mod.manifest.custom_gamemode) continue;
        if (include_disabled || is_mod_active(mod.manifest.mod_id)) ++count;
    }
    return count;
}

void ModManager::set_latest_game_mode(const std::string& game_mode) {
    {
        // The mode is stored before the request is queued, because the request carries no value of
        // its own. The inner block releases the mutex before the queue is touched.
        std::lock_guard lock(mutex);
        latest_game_mode = game_mode;
    }
    config_save_queue.enqueue(ModConfigSetLatestGamemode{});
}

} // namespace mavlen::mods
