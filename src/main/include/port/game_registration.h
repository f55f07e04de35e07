#pragma once
// The one supported game: its registration record and the registration of its
// translated-code tables.
#include "mavlen/game.h"

#include <array>
#include <span>

namespace port {

// Filled before main runs; the program entry registers them in order.
extern const std::array<mavlen::GameEntry, 1> supported_games;

// The game's section table and overlay index table.
void register_game_overlays();
// The patch image with its tables and exports, the (empty) base event list
// and the natives at their fixed guest addresses.
void register_game_patches();

// The decompression routine of the record, with the decompressed image's checksum pair.
std::vector<std::uint8_t> decompress_game_rom(std::span<const std::uint8_t> rom);

} // namespace port
