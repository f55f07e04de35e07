#pragma once
// The test game's registration record. The entry function is the translated
// function at the entry address, which the build-time translation names
// entry_function_name; the caller passes it in, so this library needs none of
// the translated code.
#include "mavlen/game.h"

#include <cstdint>
#include <string_view>

namespace testgame {

inline constexpr std::string_view game_id = "testgame.us.1.0";
inline constexpr std::string_view mod_game_id = "testgame";
inline constexpr std::string_view display_name = "Test Game";
inline constexpr std::string_view internal_name = "TESTGAME";
inline constexpr std::uint32_t entry_address = 0x80000400u;
inline constexpr std::string_view entry_function_name = "func_80000400_1000";

// XXH3-64 of the ROM image, computed when the image was built.
std::uint64_t rom_digest();

// The record for register_game: SRAM saves, no compressed code, no thread or
// on-init callbacks.
mavlen::GameEntry game_entry(mavlen::GameFunction entry_function);

} // namespace testgame
