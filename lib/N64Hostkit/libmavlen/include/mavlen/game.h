#pragma once
// The games the runtime can run, registered by the port before start.
#include "mavlen.h"
#include "mavlen/save.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mavlen {

// A translated function: (emulated RAM base, register context).
using GameFunction = mavlen_func_t;
using RomDecompressionRoutine = std::vector<std::uint8_t> (*)(std::span<const std::uint8_t> rom);

struct GameEntry {
    // XXH3-64 of the accepted image in native byte order, padded to a multiple of 4.
    std::uint64_t rom_hash = 0;
    // The name at offset 0x20 of the image header.
    std::string internal_name;
    std::string display_name;
    // Also the base name of the stored ROM and of the save file.
    std::string game_id;
    // Empty when the game takes no mods.
    std::string mod_game_id;
    SaveType save_type = SaveType::save_none;
    // PNG bytes of the game's picture; the runtime does not read them.
    std::span<const std::uint8_t> thumbnail_bytes;
    // Goes with the unsupported-game result of the ROM check; no rule reads it yet.
    bool rom_name_flag = false;
    bool has_compressed_code = false;
    RomDecompressionRoutine decompression_routine = nullptr;
    // Guest address (sign-extended) where boot copies 1 MiB of code.
    std::uint64_t entrypoint_address = 0;
    GameFunction entrypoint = nullptr;
    // Run before each game thread's entry function; may be null.
    GameFunction thread_create_callback = nullptr;
    // Run right after the boot copy; may be null.
    GameFunction on_init_callback = nullptr;
};

// Keeps a copy of the entry; an id that is already registered keeps its first
// record. An empty display name ends the program.
bool register_game(GameEntry entry);

// The registered entry for `game_id`, or null. Entries are never removed, so
// the pointer stays valid.
const GameEntry* find_game(std::string_view game_id);

// The ids of all registered games, in ascending order.
std::vector<std::string> registered_game_ids();

} // namespace mavlen
