/*
 * Builds the test game's registration record from the constants in game_entry.h, the digest
 * generated for the ROM image and the translated entry function that the caller passes in; fields
 * not set here keep their defaults.
 */
#include "testgame/game_entry.h"

#include "testgame_digest.h"

namespace testgame {

std::uint64_t rom_digest() { return generated::rom_digest; }

mavlen::GameEntry game_entry(mavlen::GameFunction entry_function) {
    mavlen::GameEntry entry;
    entry.rom_hash = generated::rom_digest;
    entry.internal_name = internal_name;
    entry.display_name = display_name;
    entry.game_id = game_id;
    entry.mod_game_id = mod_game_id;
    entry.save_type = mavlen::SaveType::save_sram;
    // Sign-extended, as guest addresses are held.
    entry.entrypoint_address = std::uint64_t(std::int64_t(std::int32_t(entry_address)));
    entry.entrypoint = entry_function;
    return entry;
}

} // namespace testgame
