#pragma once
// The mod manager: the kinds of content and package extensions it knows, the
// mod games, the opened mods and which of them are enabled, the user's mod
// order, known compatibility issues, and the writer thread that keeps the mod
// state file and the mod configuration files.
//
// Locks: the process-wide mod mutex (mod_mutex()) serialises the public
// functions of mavlen/mods/mods.h; `mutex` guards the tables that the writer
// thread reads; `config_mutex` guards option values of every mod's
// configuration. Order: mod mutex, then `mutex`, then `config_mutex`.
#include "mavlen_config/config.h"
#include "mavlen/mods/jump_patch.h"
#include "mavlen/mods/mod_loading.h"
#include "mavlen/mods/mod_manifest.h"
#include "mavlen/mods/mod_packages.h"
#include "mavlen/version.h"

#include <concurrentqueue/blockingconcurrentqueue.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace N64Mavlen {
struct TranslationContext;
struct LiveTrampoline;
}

namespace mavlen {
struct GameEntry;
}

namespace mavlen::overlays {
struct PatchFuncIndex;
using SectionRomMap = std::unordered_map<std::uint32_t, std::uint16_t>;
}

namespace mavlen::mods {

class ModManager;
struct ModHandle;

using ModContentTypeId = std::size_t;
inline constexpr std::size_t no_index = static_cast<std::size_t>(-1);

struct ModContentType {
    // A package carries this content when the file is at its root.
    std::string content_filename;
    bool allow_runtime_toggle = false;
    // Run with the mod mutex and `mutex` held: they must not call the public functions.
    void (*on_enabled)(ModManager&, ModHandle&) = nullptr;
    void (*on_disabled)(ModManager&, ModHandle&) = nullptr;
    void (*on_reordered)(ModManager&) = nullptr;
};

struct ModContainerType {
    // Empty: every registered content type.
    std::vector<ModContentTypeId> supported_content_types;
    bool requires_manifest = true;
};

enum class CompatibilityIssueKind : std::uint32_t {
    None = 0,
    Integrated = 1,
    VersionCausesIssues = 2,
    CausesIssues = 3,
};

struct ModCompatibilityIssue {
    CompatibilityIssueKind kind = CompatibilityIssueKind::None;
    // The newest affected version; unset_version() stands for every version.
    Version version = unset_version();
};

// Whether the issue applies to `version`: the suffix is ignored, so the
// issue's own version is affected.
bool compatibility_issue_applies(const ModCompatibilityIssue& issue, const Version& version);

enum class DependencyStatus : std::uint32_t { Met = 0, NotDeclared = 1, Missing = 2, WrongVersion = 3 };

struct ModHandle {
    ModHandle(const ModManager& manager, ModManifest&& manifest, std::shared_ptr<config::Config> config,
              std::vector<std::size_t>&& game_indices, std::vector<ModContentTypeId>&& content_types,
              std::vector<std::uint8_t>&& thumbnail);
    ModHandle(ModHandle&&) noexcept;
    ModHandle& operator=(ModHandle&&) noexcept;
    ~ModHandle();

    bool is_for_game(std::size_t game_index) const;

    ModManifest manifest;
    // Shared with the writer thread, which may still be saving it when the mod is closed.
    std::shared_ptr<config::Config> config;
    std::unique_ptr<N64Mavlen::TranslationContext> translation_context;
    std::vector<std::uint32_t> section_load_addresses;
    std::vector<ModContentTypeId> content_types;
    std::vector<std::uint8_t> thumbnail;
    std::vector<std::unique_ptr<DynamicLibrary>> native_libraries;
    std::vector<std::size_t> game_indices;
    // Every content type of the mod can be toggled while the game runs.
    bool runtime_toggleable = true;

    // Filled by a load: the mod's code, its exports (export name -> function
    // index), its own events (name -> index among them) and what its native
    // libraries export.
    std::unique_ptr<ModCodeHandle> code_handle;
    std::unordered_map<std::string, std::size_t> exports_by_name;
    std::unordered_map<std::string, std::size_t> events_by_name;
    std::unordered_map<std::string, ModFunction> native_exports;

    // Own exports first, then the native ones; false when neither has the name.
    bool find_export(const std::string& name, GenericFunction& out) const;
    // The global index of one of the mod's own events.
    bool find_event_index(const std::string& name, std::size_t& out) const;
};

// A hook point of a base function: where it is, and whether at its return.
struct HookKey {
    std::uint32_t section_rom = 0;
    std::uint32_t vram = 0;
    bool at_return = false;
    friend bool operator==(const HookKey&, const HookKey&) = default;
};
struct HookKeyHash {
    std::size_t operator()(const HookKey& key) const {
        return std::hash<std::uint64_t>()((std::uint64_t(key.section_rom) << 32) | key.vram | (key.at_return ? 1 : 0));
    }
};

// A base function whose start jumps to a mod's replacement.
struct PatchedFunction {
    SavedBytes saved{};
    std::string mod_id;
};

using PatchFunctionMap = std::unordered_map<ModFunction, overlays::PatchFuncIndex>;

// Base functions translated again with hook calls, which their ahead-of-time
// versions jump to, and what the starts of those held before.
struct RegeneratedCode {
    std::unique_ptr<ModCodeHandle> handle;
    std::vector<std::pair<void*, SavedBytes>> redirected;

    RegeneratedCode() = default;
    RegeneratedCode(RegeneratedCode&&) noexcept = default;
    RegeneratedCode& operator=(RegeneratedCode&& other) noexcept {
        if (this != &other) {
            reset();
            handle = std::move(other.handle);
            redirected = std::move(other.redirected);
        }
        return *this;
    }
    // The ahead-of-time functions go back before the code they jump to is freed.
    ~RegeneratedCode() { reset(); }
    void reset() {
        // Last first: a function redirected twice gets its own start back.
        for (auto it = redirected.rbegin(); it != redirected.rend(); ++it) restore_patched_bytes(it->first, it->second);
        redirected.clear();
        handle.reset();
    }
};

struct RegenerationHook;

struct ModDetails {
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    Version version;
    std::vector<std::string> authors;
    std::vector<ModDependency> dependencies;
    bool runtime_toggleable = false;
    bool enabled_by_default = false;
    bool custom_gamemode = false;
};

struct ModOpenErrorDetails {
    std::filesystem::path mod_path; // or the mod id of a package held in memory
    ModOpenError error = ModOpenError::Good;
    std::string error_param;
};

// Requests to the writer thread.
struct ModConfigQueueSaveMod {
    std::string mod_id;
};
struct ModConfigQueueSave {};
struct ModConfigQueueEnd {};
struct ModConfigSetLatestGamemode {};
using ModConfigQueueItem =
    std::variant<ModConfigQueueSaveMod, ModConfigQueueSave, ModConfigQueueEnd, ModConfigSetLatestGamemode>;

class ModManager {
public:
    // Registers the code and ROM-patch content types and the ".nmd" container,
    // and starts the writer thread.
    ModManager();
    // Ends the writer thread once it has written everything queued.
    ~ModManager();
    ModManager(const ModManager&) = delete;
    ModManager& operator=(const ModManager&) = delete;

    // Registration.
    void register_mod_game_id(const std::string& mod_game_id);
    ModContentTypeId register_mod_content_type(const ModContentType& type);
    // False for an extension with a dot, one already registered, or an unknown content type.
    bool register_mod_container_type(const std::string& extension, const std::vector<ModContentTypeId>& content_types,
                                     bool requires_manifest);
    void register_memory_mod(const std::string& mod_id, std::span<const std::uint8_t> bytes);
    void register_compatibility_issue(const std::string& mod_id, CompatibilityIssueKind kind, const Version& version);
    void set_mod_state_file_path(const std::filesystem::path& path);
    void set_mod_config_directory(const std::filesystem::path& path);

    // Opening (mod_discovery.cpp).
    std::vector<ModOpenErrorDetails> scan_mod_folder(const std::filesystem::path& mods_folder);
    ModOpenError open_mod_from_path(const std::filesystem::path& mod_path, std::string& error_param,
                                    const std::vector<ModContentTypeId>& supported_content_types,
                                    bool requires_manifest);
    ModOpenError open_mod_from_memory(std::span<const std::uint8_t> mod_bytes, std::string& error_param,
                                      const std::vector<ModContentTypeId>& supported_content_types,
                                      bool requires_manifest);
    ModOpenError open_mod_from_manifest(ModManifest& manifest, std::string& error_param,
                                        const std::vector<ModContentTypeId>& supported_content_types,
                                        bool requires_manifest);
    void add_opened_mod(ModManifest&& manifest, std::shared_ptr<config::Config> config,
                        std::vector<std::size_t>&& game_indices, std::vector<ModContentTypeId>&& content_types,
                        std::vector<std::uint8_t>&& thumbnail);
    void close_mods();

    // The state file (mod_state.cpp): reorders and enables the opened mods.
    void load_mods_config();

    // Enabling and order.
    void enable_mod(const std::string& mod_id, bool enabled, bool queue_save);
    bool is_mod_active(const std::string& mod_id) const;
    void set_mod_index(const std::string& mod_game_id, const std::string& mod_id, std::size_t index);
    void rebuild_mod_order_lookup();

    // Queries; they take no lock.
    std::size_t mod_count() const { return opened_mods.size(); }
    bool is_content_runtime_toggleable(ModContentTypeId type) const;
    std::optional<std::size_t> find_mod(const std::string& mod_id) const;
    bool has_compatibility_issue(const std::string& mod_id, const Version& version) const;
    DependencyStatus is_dependency_met(std::size_t mod_index, const std::string& dependency_id) const;
    std::optional<ModDetails> get_mod_details(const std::string& mod_id) const;
    std::vector<ModDetails> get_all_mod_details(const std::string& mod_game_id) const;
    std::size_t count_mods(const std::string& mod_game_id, bool include_disabled) const;
    // The game's registration index, or no_index.
    std::size_t game_index(const std::string& mod_game_id) const;

    // Requests to the writer.
    void queue_save() { config_save_queue.enqueue(ModConfigQueueSave{}); }
    void queue_save_mod(const std::string& mod_id) { config_save_queue.enqueue(ModConfigQueueSaveMod{mod_id}); }
    // Writes of what was gathered, each after a quiet second: once it grows past
    // a change, that change is on disk and nothing more is pending.
    std::uint64_t config_save_passes() const { return config_save_passes_.load(); }

    // Writes what is queued and ends the writer; later requests are not written.
    void finish_config_writes();
    void set_latest_game_mode(const std::string& game_mode);

    std::vector<ModContentType> content_types;
    std::unordered_map<std::string, ModContainerType> container_types;
    std::unordered_map<std::string, std::size_t> mod_game_ids;
    std::unordered_map<std::string, std::span<const std::uint8_t>> memory_mods;
    std::vector<ModHandle> opened_mods;
    std::unordered_map<std::string, std::size_t> opened_mods_by_id;
    std::unordered_map<std::string, std::size_t> opened_mods_by_filename;
    std::vector<std::size_t> mod_order;
    std::vector<std::size_t> mod_order_lookup;
    mutable std::mutex mutex;
    std::unordered_set<std::string> accepted_mod_ids;
    std::unordered_set<std::string> enabled_mods;
    std::unordered_set<std::string> auto_enabled_mods;
    std::unordered_map<std::string, ModCompatibilityIssue> compatibility_issues;
    std::unordered_map<std::string, std::size_t> loaded_mods_by_id;
    std::filesystem::path mods_state_path;
    std::filesystem::path mod_config_directory;
    std::mutex config_mutex;
    std::vector<std::size_t> code_mods;
    config::ConfigSchema empty_schema;
    std::vector<std::uint8_t> empty_thumbnail;
    ModContentTypeId code_content_type = 0;
    ModContentTypeId rom_patch_content_type = 0;
    // The registration index of the game whose mods are loaded; no_index while none are.
    std::size_t active_game = no_index;
    std::string latest_game_mode;

    // Loading (mod_loading.cpp, mod_linking.cpp): the enabled mods of the
    // game into emulated RAM from `base_address`; an empty list when all are
    // in place, with `ram_used` the bytes they take.
    std::vector<ModLoadErrorDetails> load_mods(const GameEntry& game, const std::string& game_mode,
                                               std::uint8_t* rdram, std::int32_t base_address, std::int32_t& ram_used);
    // Undoes the replacements and empties the load's tables.
    void unload_mods();
    CodeModLoadError link_mod(ModHandle& mod, std::size_t mod_index, const PatchFunctionMap& patch_functions,
                              std::string& error_param);

    std::uint64_t num_events = 0;
    std::unordered_map<HookKey, std::size_t, HookKeyHash> hook_slots;
    std::vector<bool> processed_hook_slots;
    std::unordered_map<ModFunction, PatchedFunction> patched_functions;
    std::vector<N64Mavlen::LiveTrampoline> trampolines;
    // Hooked game functions and patch functions translated again (mod_regeneration.cpp).
    RegeneratedCode regenerated_base_code;
    RegeneratedCode regenerated_patch_code;
    // From hooks sorted by section ROM address, then vram; empty on success.
    std::vector<ModLoadErrorDetails> regenerate_hooked_functions(const std::vector<RegenerationHook>& hooks,
                                                                 const overlays::SectionRomMap& section_rom_map,
                                                                 const PatchFunctionMap& patch_functions,
                                                                 std::span<const std::uint8_t> game_image);
    // Set by a load: closing the mods undoes it first, so that no replaced
    // function is left jumping into code that is freed.
    void (*undo_load)(ModManager&) = nullptr;

private:
    void config_save_loop();
    void write_pending(std::unordered_set<std::string>& mod_ids, bool& state_file);
    void walk_dependencies(const std::string& root, std::unordered_set<std::string>& auto_enabled,
                           std::vector<std::string>* newly_enabled) const;
    void run_content_callbacks(ModHandle& mod, bool enabled);

    moodycamel::BlockingConcurrentQueue<ModConfigQueueItem> config_save_queue;
    std::thread config_save_thread;
    std::atomic<std::uint64_t> config_save_passes_{0};
};

// The one manager of the program and the mod mutex.
ModManager& mod_manager();
std::mutex& mod_mutex();

} // namespace mavlen::mods
