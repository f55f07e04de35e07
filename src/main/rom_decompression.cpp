/*
 * Builds an image of the ROM with its packed files expanded and its file table rewritten to match.
 * decompress_rom checks the ROM, copies it into a zeroed image and hands both to
 * expand_file_table, which walks the table and calls decompress_file for entries marked as packed.
 * Input comes from the ROM and output goes to the separate image, so expanding over the copy
 * cannot spoil files still to be read. Failures travel up as an empty optional with a text, which
 * decompress_rom turns into an empty vector.
 */
#include "port/rom_decompression.h"

#include "mavlen/pi.h"
#include "mavlen_core/rdram.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace port {
namespace {

// The bytes are widened before shifting so that the shift by 24 stays unsigned: 80 00 12 34 gives
// 0x80001234.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void put_be32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// Returns nullopt so that a caller can record the text and leave in one statement; with a null
// error the text is dropped.
std::nullopt_t fail(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
    return std::nullopt;
}

std::string hex(std::size_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%zX", v);
    return buf;
}

} // namespace

// Unpacks one file at image offset pos and returns the bytes written. The first word is the packed
// size, itself included, so tokens run from offset 4 to end. Back-references index the whole image
// and may reach output from before pos.
std::optional<std::uint32_t> decompress_file(std::span<const std::uint8_t> file, std::span<std::uint8_t> image,
                                             std::size_t pos, std::string* error) {
    // Input too short for its size word counts as an empty file, not an error: expand_file_table
    // then places the next file at the same position.
    if (file.size() < 4 || pos > image.size()) return 0;
    const std::size_t end = be32(file.data());
    if (file.size() < end || end < 5) return 0;
    std::uint8_t* out = image.data() + pos;
    const std::size_t room = image.size() - pos;
    std::size_t p = 4, o = 0;
    // At the top of each pass p < end <= file.size() and o <= room, so neither subtraction can
    // wrap.
    auto need_input = [&](std::size_t n) { return n <= file.size() - p; };
    auto need_output = [&](std::size_t n) { return n <= room - o; };
    do {
        const std::uint8_t t = file[p];
        std::size_t count;
        if (t < 0x80) {
            if (!need_input(2)) return fail(error, "back-reference at " + hex(p) + " is cut off");
            // Six bits hold the length and ten the distance: 0x0D 0x04 gives count 3 + 2 = 5 and
            // distance 0x104 = 260.
            count = (t >> 2) + 2u;
            const std::size_t distance = (std::size_t{t & 3u} << 8) | file[p + 1];
            if (distance > pos + o) return fail(error, "back-reference at " + hex(p) + " reaches before the image");
            if (!need_output(count)) return fail(error, "back-reference at " + hex(p) + " runs past the image");
            // One byte at a time: a copy may overlap its own output.
            const std::size_t from = pos + o - distance;
            for (std::size_t i = 0; i < count; ++i) out[o + i] = image[from + i];
            p += 2;
        } else if (t < 0xA0) {
            count = t & 0x1Fu;
            if (!need_input(1 + count)) return fail(error, "literal run at " + hex(p) + " is cut off");
            if (!need_output(count)) return fail(error, "literal run at " + hex(p) + " runs past the image");
            std::copy_n(file.data() + p + 1, count, out + o);
            p += 1 + count;
        } else if (t < 0xE0) {
            if (!need_input(2)) return fail(error, "byte run at " + hex(p) + " is cut off");
            count = (t & 0x1Fu) + 2;
            if (!need_output(count)) return fail(error, "byte run at " + hex(p) + " runs past the image");
            std::fill_n(out + o, count, file[p + 1]);
            p += 2;
        } else {
            std::size_t size = 1;
            if (t == 0xFF) {
                if (!need_input(2)) return fail(error, "zero run at " + hex(p) + " is cut off");
                // The long form covers 2 to 257 zeros; the one-byte form below stops at 32.
                count = std::size_t{file[p + 1]} + 2;
                size = 2;
            } else {
                count = (t & 0x1Fu) + 2;
            }
            if (!need_output(count)) return fail(error, "zero run at " + hex(p) + " runs past the image");
            std::fill_n(out + o, count, std::uint8_t{0});
            p += size;
        }
        o += count;
    } while (p < end);
    return static_cast<std::uint32_t>(o);
}

// Each table word holds a ROM offset in its low 31 bits and the packed flag in the top bit; a zero
// word ends the table. The last nonzero word only marks where the last file ends. Returns the end
// of the expanded files, or 0 for an empty table.
std::optional<std::uint32_t> expand_file_table(std::span<const std::uint8_t> rom, std::span<std::uint8_t> image,
                                               std::uint32_t table_offset, std::string* error) {
    auto word = [&](std::size_t i) -> std::optional<std::uint32_t> {
        std::size_t at = table_offset + 4 * i;
        // Also checked against the image, because the same entries are written back there.
        if (at + 4 > rom.size() || at + 4 > image.size()) return std::nullopt;
        return be32(rom.data() + at);
    };
    std::optional<std::uint32_t> first = word(0);
    if (!first) return fail(error, "the file table lies outside the ROM");
    std::uint64_t pos = *first & 0x7FFFFFFF;
    if (*first == 0) return static_cast<std::uint32_t>(pos);
    for (std::size_t i = 1;; ++i) {
        std::optional<std::uint32_t> prev = word(i - 1), cur = word(i);
        if (!cur) return fail(error, "the file table has no end inside the ROM");
        if (*cur == 0) break;
        const std::uint32_t start = *prev & 0x7FFFFFFF;
        // If the next offset is lower, this wraps to 0x80000000 or more, which the length check
        // then rejects.
        const std::uint32_t length = (*cur & 0x7FFFFFFF) - start;
        if (start > rom.size() || length > rom.size() - start)
            return fail(error, "file " + std::to_string(i - 1) + " lies outside the ROM");
        if (pos > image.size()) return fail(error, "file " + std::to_string(i - 1) + " starts past the image");
        std::uint32_t produced;
        if (*prev & 0x80000000u) {
            std::string why;
            std::optional<std::uint32_t> n = decompress_file(rom.subspan(start, length), image, pos, &why);
            if (!n) return fail(error, "file " + std::to_string(i - 1) + " at " + hex(start) + ": " + why);
            produced = *n;
        } else {
            if (length > image.size() - pos) return fail(error, "file " + std::to_string(i - 1) + " runs past the image");
            std::copy_n(rom.data() + start, length, image.data() + pos);
            produced = length;
        }
        put_be32(image.data() + table_offset + 4 * (i - 1), static_cast<std::uint32_t>(pos));
        // Files start 16-byte aligned relative to the first: 0x21 bytes produced advance pos by
        // 0x30.
        pos += (std::uint64_t{produced} + 15) & ~std::uint64_t{15};
        if (pos > 0x7FFFFFFF) return fail(error, "the expanded files outgrow the image");
        // Written ahead so that the closing entry, which no later pass handles, also gets its new
        // offset.
        put_be32(image.data() + table_offset + 4 * i, static_cast<std::uint32_t>(pos));
    }
    return static_cast<std::uint32_t>(pos);
}

std::vector<std::uint8_t> decompress_rom(std::span<const std::uint8_t> rom, const ChecksumPair& checksums,
                                         std::string* error) {
    // The size is tested first, so the compare never reads past a short ROM.
    if (rom.size() != rom_size || std::memcmp(rom.data() + 0x3B, game_code, 4) != 0) {
        if (error != nullptr) *error = "not the supported ROM";
        return {};
    }
    std::vector<std::uint8_t> image(image_capacity, 0);
    std::memcpy(image.data(), rom.data(), rom.size());
    std::string why;
    std::optional<std::uint32_t> end = expand_file_table(rom, image, file_table_offset, &why);
    if (!end) {
        std::fprintf(stderr, "The ROM's compressed files cannot be expanded: %s\n", why.c_str());
        if (error != nullptr) *error = why;
        return {};
    }
    // An empty table must still leave the header words in the image.
    std::uint32_t v = std::max<std::uint32_t>(*end, 0x20) - 1;
    // Spreads the highest set bit downwards so that v + 1 is a power of two: an end of 0x2400000
    // gives 0x23FFFFF, then 0x3FFFFFF, and a size of 0x4000000. The 1 taken off above keeps an
    // exact power unchanged.
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    image.resize(std::size_t{v} + 1);
    put_be32(image.data() + 0x10, checksums.first);
    put_be32(image.data() + 0x14, checksums.second);
    return image;
}

} // namespace port

void port_on_init(std::uint8_t* rdram, mavlen_context*) {
    mavlen::write_u32(rdram, 0x80000310, 6103);
    mavlen::do_rom_read(rdram, 0x80000000, mavlen::rom_physical_base + 0x4C0, 0x2A4);
}
