/*
 * Decides whether a ROM file is the exact image a registered game needs, keeps a normalised copy
 * and loads it for play. select_rom pads and reorders the user's file, compares its hash and
 * stores it under the game's id. check_all_stored_roms rehashes the stored copies and publishes
 * the ids that passed, which is_rom_valid looks up. load_stored_rom hashes the copy once more
 * before handing it to the PI code.
 */
#include "mavlen/rom.h"

#include "mavlen/config_path.h"
#include "mavlen/game.h"
#include "mavlen/pi.h"
#include "mavlen/safe_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <xxhash.h>

namespace fs = std::filesystem;

namespace mavlen {
namespace {

std::mutex valid_roms_mutex;
// Guarded by valid_roms_mutex. The transparent comparator lets a string_view be looked up without
// building a string.
std::set<std::string, std::less<>> valid_roms;

bool matches_digest(std::span<const std::uint8_t> image, const GameEntry& game) {
    // read_file returns nothing on failure, so the empty test makes an unreadable file a mismatch.
    return !image.empty() && XXH3_64bits(image.data(), image.size()) == game.rom_hash;
}

void pad_to_word(std::vector<std::uint8_t>& bytes) {
    // Rounds up to a multiple of 4: 5 bytes become 8, and 8 stay 8. byteswap_rom skips an
    // incomplete last group, and the hash covers the padding too.
    bytes.resize((bytes.size() + 3) & ~std::size_t{3}, 0);
}

// Compares plain bytes, so the image must already be in native order.
bool header_name_matches(std::span<const std::uint8_t> image, std::string_view name) {
    constexpr std::size_t name_offset = 0x20;
    if (image.size() < name_offset + name.size()) return false;
    return std::memcmp(image.data() + name_offset, name.data(), name.size()) == 0;
}

// A stored ROM that no longer matches is removed, so the user is asked again.
void remove_stored_rom(const fs::path& path) {
    std::error_code ec;
    // Never a folder's contents: that is not a copy this program made.
    if (fs::is_directory(fs::symlink_status(path, ec)))
        throw fs::filesystem_error("remove", path, std::make_error_code(std::errc::is_a_directory));
    // A file that is already missing sets no error, so callers may pass a path where nothing was
    // stored.
    fs::remove(path, ec);
    if (ec) throw fs::filesystem_error("remove", path, ec);
}

} // namespace

fs::path get_stored_rom_path(std::string_view game_id) {
    return get_config_path() / (std::string(game_id) + ".z64");
}

// The header's first four bytes reveal the order: 80 37 12 40 is native, 40 12 37 80 is reversed
// within words, and 37 80 40 12 is swapped within pairs.
RomByteOrder detect_rom_byte_order(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4) return RomByteOrder::unknown;
    const std::uint32_t first = std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
                                std::uint32_t{bytes[2]} << 8 | bytes[3];
    switch (first) {
    case 0x80371240: return RomByteOrder::native;
    case 0x40123780: return RomByteOrder::word_swapped;
    case 0x37804012: return RomByteOrder::halfword_swapped;
    default: return RomByteOrder::unknown;
    }
}

void byteswap_rom(std::span<std::uint8_t> bytes, std::uint32_t index_mask) {
    index_mask &= 3;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        std::uint8_t group[4];
        std::memcpy(group, bytes.data() + i, 4);
        // Mask 3 sends byte k to 3 - k, so 40 12 37 80 becomes 80 37 12 40; mask 1 swaps
        // neighbours, so 37 80 40 12 gives the same. The copy in group keeps source bytes from
        // being overwritten before they are used.
        for (std::uint32_t k = 0; k < 4; ++k) bytes[i + (k ^ index_mask)] = group[k];
    }
}

RomCheckResult select_rom(const fs::path& path, std::string_view game_id) {
    const GameEntry* game = find_game(game_id);
    if (game == nullptr) return RomCheckResult::rom_game_unknown;

    std::vector<std::uint8_t> image = read_file(path);
    if (image.empty()) return RomCheckResult::rom_unreadable;
    pad_to_word(image);

    switch (detect_rom_byte_order(image)) {
    case RomByteOrder::native: break;
    case RomByteOrder::word_swapped: byteswap_rom(image, 3); break;
    case RomByteOrder::halfword_swapped: byteswap_rom(image, 1); break;
    case RomByteOrder::unknown: return RomCheckResult::rom_not_n64;
    }

    // The hash is taken after padding and reordering, so one digest per game fits all three byte
    // orders.
    if (matches_digest(image, *game)) {
        // A failed store must not replace an earlier good copy.
        return write_file_atomically(get_stored_rom_path(game_id), image) ? RomCheckResult::rom_ok
                                                                           : RomCheckResult::rom_not_stored;
    }
    // The hash has failed, so the header name only chooses the message. A game without a
    // registered name cannot be told apart and reports a wrong version.
    if (game->internal_name.empty() || header_name_matches(image, game->internal_name)) {
        return RomCheckResult::rom_wrong_version;
    }
    return RomCheckResult::rom_other_game;
}

// Answers from the last check_all_stored_roms; a ROM just stored by select_rom counts only after
// that runs again.
bool is_rom_valid(std::string_view game_id) {
    std::lock_guard lock(valid_roms_mutex);
    return valid_roms.contains(game_id);
}

void check_all_stored_roms() {
    // Built aside so that no lock is held during the slow file reads; readers see the old set
    // until the new one replaces it whole.
    std::set<std::string, std::less<>> valid;
    std::optional<fs::filesystem_error> failure;
    for (const std::string& id : registered_game_ids()) {
        const GameEntry* game = find_game(id);
        const fs::path path = get_stored_rom_path(id);
        if (matches_digest(read_file(path), *game)) {
            valid.insert(id);
        } else {
            // One copy that cannot be removed must not cost the others their check.
            try {
                remove_stored_rom(path);
            } catch (const fs::filesystem_error& e) {
                if (!failure) failure = e;
            }
        }
    }
    {
        std::lock_guard lock(valid_roms_mutex);
        valid_roms = std::move(valid);
    }
    // Thrown only after the new set is published, so the results stand even when a removal failed.
    // Only the first failure is reported.
    if (failure) throw *failure;
}

bool load_stored_rom(std::string_view game_id) {
    const GameEntry* game = find_game(game_id);
    if (game == nullptr) return false;
    const fs::path path = get_stored_rom_path(game_id);
    std::vector<std::uint8_t> image = read_file(path);
    if (!matches_digest(image, *game)) {
        // Can throw when the bad copy cannot be removed, so false is not the only failure a caller
        // meets.
        remove_stored_rom(path);
        return false;
    }
    set_rom_contents(std::move(image));
    return true;
}

std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::string why;
    std::optional<std::vector<std::uint8_t>> bytes = read_regular_file(path, {max_rom_file_size}, &why);
    if (!bytes) {
        // A missing file is the normal case before a ROM is chosen, so it gives no warning. The
        // test depends on the exact wording read_regular_file uses.
        if (why != "it does not exist") std::fprintf(stderr, "[WARN] %s is not read: %s\n", path.c_str(), why.c_str());
        return {};
    }
    return std::move(*bytes);
}

// Truncates and writes in place, so a failure can leave a partial file, unlike
// write_file_atomically.
bool write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    if (!stream) return false;
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushed before the check, since buffered bytes may fail only when they reach the file; close
    // is checked as well.
    stream.flush();
    const bool ok = stream.good();
    stream.close();
    return ok && !stream.fail();
}

} // namespace mavlen
