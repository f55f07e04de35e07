#pragma once
// The decompressed image of the game's ROM, against which the translated code
// and mods are laid out: every compressed file stored expanded, back to back on
// 16-byte boundaries, with the file table rewritten to match.
#include "mavlen.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace port {

constexpr std::size_t rom_size = 0xC00000;
constexpr std::size_t image_capacity = 0x4000000;
constexpr std::uint32_t file_table_offset = 0x95C3C;
constexpr char game_code[] = "NKWE";

// The header checksum pair that the decompressed image carries.
struct ChecksumPair {
    std::uint32_t first;
    std::uint32_t second;
};

// The image, or empty when the ROM is not the supported one or holds a stream
// that would reach outside its bytes or the image (with the reason in error).
std::vector<std::uint8_t> decompress_rom(std::span<const std::uint8_t> rom, const ChecksumPair& checksums,
                                         std::string* error = nullptr);

// The end of the last expanded file, or none (and why) for a malformed table or stream.
std::optional<std::uint32_t> expand_file_table(std::span<const std::uint8_t> rom, std::span<std::uint8_t> image,
                                               std::uint32_t table_offset, std::string* error = nullptr);

// Decodes one compressed file into image from pos on; back-references may reach
// the image before pos. The bytes written, 0 for a stream end below 5 or beyond
// the file, or none (and why) when a token would leave the file or the image.
std::optional<std::uint32_t> decompress_file(std::span<const std::uint8_t> file, std::span<std::uint8_t> image,
                                             std::size_t pos, std::string* error = nullptr);

} // namespace port

// The game's step right after the boot copy.
MAVLEN_FUNC void port_on_init(std::uint8_t* rdram, mavlen_context* ctx);
