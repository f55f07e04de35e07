// The mod state file, applying it to the opened mods, and the writer thread
// that keeps it and the mod configuration files.
#include "mavlen/mods/mod_state.h"

#include "mavlen/mods/mod_manager.h"
#include "mavlen/safe_file.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <numeric>

using nlohmann::json;
namespace fs = std::filesystem;

namespace mavlen::mods {

namespace {

// An empty array passes. A single element of another type rejects the whole list, so the get calls
// that follow cannot throw.
bool is_string_array(const json& value) {
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const json& e) { return e.is_string(); });
}

} // namespace

// Returns false only when no document could be read. Ids are added to what the containers already
// hold, and a field that is missing or is no list of strings leaves its output alone.
// latest_game_mode differs: a value that is present but no string clears it.
bool read_mod_state_file(const fs::path& path, std::string& latest_game_mode,
                         std::unordered_set<std::string>& enabled_mods, std::vector<std::string>& mod_order) {
    json document;
    if (!read_json_with_backup(path, document)) return false;
    // Valid JSON that is not an object counts as read, but has nothing to offer, so the outputs
    // stay as they are.
    if (!document.is_object()) return true;
    if (const auto enabled = document.find("enabled_mods"); enabled != document.end() && is_string_array(*enabled)) {
        for (const json& id : *enabled) enabled_mods.insert(id.get<std::string>());
    }
    if (const auto order = document.find("mod_order"); order != document.end() && is_string_array(*order)) {
        for (const json& id : *order) mod_order.push_back(id.get<std::string>());
    }
    if (const auto mode = document.find("latest_game_mode"); mode != document.end()) {
        latest_game_mode = mode->is_string() ? mode->get<std::string>() : std::string();
    }
    return true;
}

// enabled_mods comes from an unordered set, so its order in the file carries no meaning. The order
// of mod_order does.
bool write_mod_state_file(const fs::path& path, const std::string& latest_game_mode,
                          const std::unordered_set<std::string>& enabled_mods,
                          const std::vector<std::string>& mod_order) {
    json document = json::object();
    document["enabled_mods"] = json::array();
    for (const std::string& id : enabled_mods) document["enabled_mods"].push_back(id);
    document["latest_game_mode"] = latest_game_mode;
    document["mod_order"] = mod_order;
    // The text goes to the stream this helper opens, and the write counts as done only when the
    // finalize call below succeeds.
    std::ofstream stream = open_output_file_with_backup(path);
    if (!stream.is_open()) return false;
    stream << document.dump(4);
    return finalize_output_file_with_backup(path, stream);
}

// Accepts a stored configuration only if it names this very mod and has an object of values. A
// file left by a different mod is thus turned down and not read as this mod's settings.
bool parse_mod_config_storage(const std::string& mod_id, config::Config& config) {
    return config.load([&](const json& document) {
        if (!document.is_object()) return false;
        const auto id = document.find("mod_id");
        const auto storage = document.find("storage");
        return id != document.end() && id->is_string() && id->get<std::string>() == mod_id &&
               storage != document.end() && storage->is_object();
    });
}

// Applies the saved state to the mods that are already open, so they have to be scanned first. It
// runs in three steps: read the file, put the mods in order, then enable them.
void ModManager::load_mods_config() {
    std::unordered_set<std::string> enabled;
    std::vector<std::string> order;
    fs::path path;
    std::string mode;
    {
        // The path and mode are copied so that the lock is not held while the file is read.
        std::lock_guard lock(mutex);
        path = mods_state_path;
        mode = latest_game_mode;
    }
    // The result is not needed. If nothing could be read, the mode keeps its present value and
    // both lists stay empty, so mods keep their opening order and only those enabled by default
    // are turned on.
    read_mod_state_file(path, mode, enabled, order);

    std::vector<bool> named;
    {
        // The writer copies the order under this lock.
        std::lock_guard lock(mutex);
        latest_game_mode = mode;
        const std::size_t count = opened_mods.size();
        // Each mod starts with its opening index as key, and a mod named in the file gets count
        // plus its place there. Unnamed mods thus sort before named ones. With A, B and C open and
        // the file listing C, A, the keys are A 4, B 1 and C 3, which gives B, C, A.
        std::vector<std::size_t> keys(count);
        std::iota(keys.begin(), keys.end(), std::size_t(0));
        named.assign(count, false);
        for (std::size_t i = 0; i < order.size(); ++i) {
            const std::optional<std::size_t> index = find_mod(order[i]);
            // An id in the file whose mod is no longer open is passed over. Its place still counts
            // in i, which leaves a harmless gap in the keys.
            if (!index) continue;
            keys[*index] = count + i;
            named[*index] = true;
        }
        mod_order.resize(count);
        std::iota(mod_order.begin(), mod_order.end(), std::size_t(0));
        std::stable_sort(mod_order.begin(), mod_order.end(),
                         [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
        rebuild_mod_order_lookup();
    }
    for (std::size_t i = 0; i < named.size(); ++i) {
        const ModManifest& manifest = opened_mods[i].manifest;
        // enabled_by_default applies only to mods the saved order does not name. A mod that is
        // named there but not listed as enabled was turned off earlier, and has to stay off.
        if (enabled.contains(manifest.mod_id) || (!named[i] && manifest.enabled_by_default)) {
            enable_mod(manifest.mod_id, true, false);
        }
    }
}

// The body of the writer thread. It collects requests into a set of mod ids and one flag, so
// repeated changes to the same mod cost a single write.
void ModManager::config_save_loop() {
    std::unordered_set<std::string> mod_ids;
    bool state_file = false;
    bool running = true;
    auto apply = [&](ModConfigQueueItem& item) {
        if (auto* save_mod = std::get_if<ModConfigQueueSaveMod>(&item)) mod_ids.insert(std::move(save_mod->mod_id));
        else if (std::holds_alternative<ModConfigQueueEnd>(item)) running = false;
        else state_file = true;
    };
    while (running) {
        ModConfigQueueItem item;
        // Blocks without a time limit, so the thread sleeps while nothing changes.
        config_save_queue.wait_dequeue(item);
        apply(item);
        // Gather until a quiet second, so a burst of changes is one write.
        while (running && config_save_queue.wait_dequeue_timed(item, std::chrono::milliseconds(1000))) apply(item);
        // The end request too writes what was gathered: a change just before
        // quitting is kept.
        write_pending(mod_ids, state_file);
        // Counted after the writing, so a raised count means that the pass is complete.
        config_save_passes_.fetch_add(1);
    }
}

// Takes copies under the locks and writes the files after releasing them, so slow storage does not
// hold up threads that change mods or options.
void ModManager::write_pending(std::unordered_set<std::string>& mod_ids, bool& state_file) {
    if (!mod_ids.empty()) {
        // The shared pointer keeps a configuration alive if its mod is closed between the copy and
        // the write.
        std::vector<std::pair<std::shared_ptr<config::Config>, json>> pass;
        {
            std::lock_guard lock(mutex);
            for (const std::string& id : mod_ids) {
                const std::optional<std::size_t> index = find_mod(id);
                // The mod may have been closed since its request was queued. There is then nothing
                // left to save for it.
                if (!index) continue;
                // config_mutex is taken while mutex is held. Code that needs both must take them
                // in this order, or the two threads could wait for each other.
                std::lock_guard values_lock(config_mutex);
                const std::shared_ptr<config::Config>& config = opened_mods[*index].config;
                pass.emplace_back(config, config->to_json());
            }
        }
        for (auto& [config, document] : pass) config->save_json(document);
        mod_ids.clear();
    }
    if (state_file) {
        state_file = false;
        fs::path path;
        std::string mode;
        std::unordered_set<std::string> enabled;
        std::vector<std::string> order;
        {
            std::lock_guard lock(mutex);
            path = mods_state_path;
            mode = latest_game_mode;
            enabled = enabled_mods;
            order.reserve(mod_order.size());
            // Ids are stored because the indices only hold for the mods opened in this run.
            for (std::size_t index : mod_order) order.push_back(opened_mods[index].manifest.mod_id);
        }
        // Until a state file path has been set, the request is dropped without writing.
        if (!path.empty()) write_mod_state_file(path, mode, enabled, order);
    }
}

} // namespace mavlen::mods
