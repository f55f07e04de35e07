#pragma once
// Checking the ROM the user selects, storing it as "<game id>.z64" in the
// configuration folder, and re-checking stored ROMs at start.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace mavlen {

enum class RomCheckResult {
    rom_ok = 0,               // accepted and stored
    rom_unreadable = 1,       // the file could not be read or is empty
    rom_not_n64 = 2,          // the first word is none of the three byte orders
    rom_other_game = 3,       // the header name differs from the game's
    rom_game_unsupported = 4, // the game is not supported yet
    rom_wrong_version = 5,    // right game (or no header name to tell), wrong digest
    rom_game_unknown = 6,     // the game id is not registered
    rom_not_stored = 7,       // accepted, but the stored copy could not be written
};

enum class RomByteOrder {
    native = 0,           // big-endian, 80 37 12 40
    word_swapped = 1,     // each 32-bit word reversed, 40 12 37 80
    halfword_swapped = 2, // the bytes of each 16-bit halfword swapped, 37 80 40 12
    unknown = 3,
};

RomCheckResult select_rom(const std::filesystem::path& path, std::string_view game_id);
bool is_rom_valid(std::string_view game_id);
// Fills the set of valid stored ROMs; stored ROMs whose digest no longer
// matches are deleted.
void check_all_stored_roms();
// Makes the stored ROM the cartridge image when its digest matches.
bool load_stored_rom(std::string_view game_id);
std::filesystem::path get_stored_rom_path(std::string_view game_id);

RomByteOrder detect_rom_byte_order(std::span<const std::uint8_t> bytes);
// In every group of 4 bytes, byte k moves to k XOR index_mask.
void byteswap_rom(std::span<std::uint8_t> bytes, std::uint32_t index_mask);

// The largest file taken as a ROM: cartridges hold at most 64 MiB.
constexpr std::uint64_t max_rom_file_size = 64u << 20;
// The whole file, unchanged; empty when it cannot be read, is not a regular
// file or is larger than max_rom_file_size (the reason goes to the console).
std::vector<std::uint8_t> read_file(const std::filesystem::path& path);
// True when every byte was written and the file closed cleanly.
bool write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

} // namespace mavlen
