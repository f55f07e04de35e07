/*
 * Keeps the registered games in a map by id, guarded by one mutex.
 */
#include "mavlen/game.h"

#include "mavlen_core/error_path.h"
#include "mavlen/mods/mods.h"
#include "mavlen/safe_file.h"

#include <cstdio>

#include <map>
#include <mutex>

namespace mavlen {
namespace {

std::mutex games_mutex;
// The transparent std::less<> lets find_game search by string_view without building a string.
std::map<std::string, GameEntry, std::less<>> games;

} // namespace

bool register_game(GameEntry entry) {
    if (entry.display_name.empty()) MAVLEN_FATAL("Game display name was not set.");
    // The id names the stored ROM and the save file: it must be a plain file name.
    if (!is_portable_file_name(entry.game_id, 100)) {
        std::fprintf(stderr, "[WARN] Refusing to register game id \"%s\": not a plain file name\n", entry.game_id.c_str());
        return false;
    }
    // Copied now because entry is moved away below; the mods call then runs without the lock.
    const std::string mod_game_id = entry.mod_game_id;
    {
        std::lock_guard lock(games_mutex);
        std::string id = entry.game_id;
        // For a duplicate id the first entry stays, and the call still returns true.
        games.try_emplace(std::move(id), std::move(entry));
    }
    if (!mod_game_id.empty()) mods::register_mod_game_id(mod_game_id);
    return true;
}

// The pointer outlives the lock: map nodes don't move, and entries are neither erased nor replaced
// here.
const GameEntry* find_game(std::string_view game_id) {
    std::lock_guard lock(games_mutex);
    const auto it = games.find(game_id);
    return it == games.end() ? nullptr : &it->second;
}

std::vector<std::string> registered_game_ids() {
    std::lock_guard lock(games_mutex);
    std::vector<std::string> ids;
    ids.reserve(games.size());
    for (const auto& [id, entry] : games) ids.push_back(id);
    return ids;
}

} // namespace mavlen
