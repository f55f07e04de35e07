/*
 * Derives, without running the game, what one boot should leave behind: the log entries, the save
 * memory image, the pak note and the printed lines. BootConditions drives it all: expected_log
 * turns the conditions into tag and value pairs, save_record packs those behind a hashed header,
 * and expected_save pads the result to the full save size. The same generator and hash as the
 * game's are written again here on host types, so both sides must use the same constants and byte
 * order.
 */
#include "testgame/expect.h"

#include "events.h"
#include "layout.h"
#include "scene.h"

#include <cstring>

namespace testgame {
namespace {

// Overwrites four bytes in place; the vector must already reach offset + 4.
void put_be32(std::vector<std::uint8_t>& out, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[offset + i] = std::uint8_t(value >> (24 - 8 * i));
}

void put_le(std::vector<std::uint8_t>& out, std::size_t offset, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[offset + i] = std::uint8_t(value >> (8 * i));
}

// The pak check of the runtime: 0 when the channel has a controller with a pak.
std::uint32_t pak_check(const Device& d) {
    // The order matters: a channel without a controller gives 4 whatever its pak_kind, then a
    // missing pak gives 1, and a pak of another kind than 2 gives 11.
    if (d.kind != 1) return 4;
    if (d.pak_kind == 0) return 1;
    return d.pak_kind == 2 ? 0 : 11;
}

// A status record after osContInit: filled with TG_CONT_FILL, then written
// for a connected channel and given errno 8 otherwise.
std::uint32_t status_word(const Device& d) {
    // Only the last byte, errno, is written here; type and status keep the fill.
    if (d.kind == 0) return 0xEEEEEE08u;
    const std::uint32_t type = d.kind == 1 ? 5 : 0;
    const std::uint32_t status = d.pak_kind != 0 ? 1 : 0;
    // The record read as one big-endian word with errno 0: a kind 1 device with a pak gives
    // 0x00050100.
    return type << 16 | status << 8;
}

// Two untouched bytes, 0xEEEE.
constexpr std::uint32_t fill16 = TG_CONT_FILL << 8 | TG_CONT_FILL;

} // namespace

std::vector<std::uint8_t> pattern(std::uint32_t seed, std::size_t size) {
    std::vector<std::uint8_t> out(size);
    std::uint32_t state = seed;
    for (std::uint8_t& byte : out) {
        // Unsigned arithmetic wraps modulo 2^32, which the sequence depends on to equal the
        // game's.
        state = state * TG_LCG_MUL + TG_LCG_ADD;
        byte = std::uint8_t(state >> 24);
    }
    return out;
}

std::uint32_t fnv1a(std::span<const std::uint8_t> bytes) {
    std::uint32_t hash = TG_FNV_OFFSET;
    for (std::uint8_t b : bytes) hash = (hash ^ b) * TG_FNV_PRIME;
    return hash;
}

std::vector<std::uint8_t> rom_blob() { return pattern(TG_ROM_BLOB_SEED, TG_ROM_BLOB_SIZE); }

std::uint32_t audio_input_sum() {
    const auto bytes = pattern(TG_AUDIO_INPUT_SEED, 4 * TG_AUDIO_INPUT_WORDS);
    std::uint32_t sum = 0;
    // Joins each four bytes as a big-endian word, the way the game's CPU loads them; the sum wraps
    // at 32 bits.
    for (std::size_t i = 0; i < bytes.size(); i += 4)
        sum += std::uint32_t(bytes[i]) << 24 | std::uint32_t(bytes[i + 1]) << 16 | std::uint32_t(bytes[i + 2]) << 8 |
               bytes[i + 3];
    return sum;
}

std::vector<std::uint8_t> expected_pak_note() {
    // Bytes 128 to 255 and 320 to 511 are covered by neither write and must read back as zero.
    std::vector<std::uint8_t> note(TG_PAK_NOTE_FILE_SIZE, 0);
    const auto first = pattern(TG_PAK_WRITE1_SEED, TG_PAK_WRITE1_SIZE);
    const auto second = pattern(TG_PAK_WRITE2_SEED, TG_PAK_WRITE2_SIZE);
    std::memcpy(note.data() + TG_PAK_WRITE1_OFFSET, first.data(), first.size());
    std::memcpy(note.data() + TG_PAK_WRITE2_OFFSET, second.data(), second.size());
    return note;
}

// Record 0 of the directory; the runtime keeps its numbers little-endian and
// the names in the game's byte order.
std::vector<std::uint8_t> expected_pak_header() {
    // Sixteen records of 32 bytes, with all but the first left zero.
    std::vector<std::uint8_t> header(16 * 32, 0);
    put_le(header, 0, TG_PAK_NOTE_SIZE, 4);
    put_le(header, 4, TG_PAK_GAME_CODE, 4);
    put_le(header, 8, TG_PAK_COMPANY, 2);
    // The - 1 drops the string's terminator; the zeroed vector supplies the padding up to the
    // field's end.
    std::memcpy(header.data() + 10, TG_PAK_EXTENSION, sizeof(TG_PAK_EXTENSION) - 1);
    std::memcpy(header.data() + 14, TG_PAK_GAME_NAME, sizeof(TG_PAK_GAME_NAME) - 1);
    return header;
}

// Entries stand in the exact order the game logs them, since the save record hashes them in
// sequence. Moving, adding or dropping one changes both the count and hash checks or the
// comparison of the whole save.
std::vector<LogEntry> expected_log(const BootConditions& c) {
    std::vector<LogEntry> log;
    auto add = [&log](std::uint32_t tag, std::uint32_t value) { log.push_back({tag, value}); };

    add(TAG_LOW_TV, 1);
    add(TAG_LOW_ROM, 0xB0000000u);
    add(TAG_LOW_MEM, 0x800000u);
    add(TAG_SRAM_READ, 0);
    add(TAG_BOOT, c.boot_count);

    add(TAG_PRIORITY, TG_MAIN_PRIORITY);
    add(TAG_ID, TG_MAIN_ID);
    add(TAG_WORKER_READY, TG_WORKER_ID);  // the worker preempts the main thread at its start
    add(TAG_STARTED, TG_WORKER_ID);
    for (std::uint32_t x = 1; x <= 3; ++x) {
        add(TAG_SEND, x);
        add(TAG_WORKER_GOT, x);  // each send hands the turn to the waiting worker
    }
    // The replies are read only after all three sends: 8, 11 and 16.
    for (std::uint32_t x = 1; x <= 3; ++x) add(TAG_REPLY, TG_WORK_REPLY(x));
    add(TAG_SEND, TG_WORK_STOP);
    add(TAG_WORKER_GOT, TG_WORK_STOP);
    // A jammed message goes to the front of the queue, so 0xB is received before 0xA.
    add(TAG_JAM_FIRST, 0xB);
    add(TAG_JAM_SECOND, 0xA);
    add(TAG_EMPTY_RECV, 0xFFFFFFFFu);
    add(TAG_NEW_PRIORITY, TG_MAIN_PRIORITY_LATER);

    add(TAG_VI, TG_VI_MESSAGES);

    // One bit per channel: controllers with a usable pak on channels 0 and 2 make both masks 5. A
    // connected device can still be missing from plugged.
    std::uint32_t connected = 0, plugged = 0;
    for (std::size_t ch = 0; ch < 4; ++ch) {
        if (c.devices[ch].kind != 0) connected |= 1u << ch;
        if (pak_check(c.devices[ch]) == 0) plugged |= 1u << ch;
    }
    add(TAG_CONT_INIT, 0);
    add(TAG_CONT_PATTERN, connected);
    add(TAG_CONT_STATUS0, status_word(c.devices[0]));
    add(TAG_CONT_STATUS1, status_word(c.devices[1]));
    add(TAG_CONT_READ, 0);
    add(TAG_SI, TG_MSG_SI);
    if (c.pad0) {
        // The casts to an unsigned byte stop a negative stick value from spreading its sign into
        // the higher fields: buttons 0x8000 with stick -2, 5 gives 0x8000FE05.
        add(TAG_PAD0, std::uint32_t(c.pad0->buttons) << 16 | std::uint32_t(std::uint8_t(c.pad0->stick_x)) << 8 |
                          std::uint8_t(c.pad0->stick_y));
        add(TAG_PAD0_ERRNO, 0);
    } else {
        add(TAG_PAD0, fill16 << 16 | fill16);
        add(TAG_PAD0_ERRNO, TG_CONT_FILL);
    }
    add(TAG_PAD1_ERRNO, TG_CONT_FILL);  // only controller 1 is ever written

    const std::uint32_t init = pak_check(c.devices[0]);
    add(TAG_PAK_INIT, init);
    // Any other result ends the pak part of the log after this one entry, so the log's length
    // depends on channel 0.
    if (init == 0) {
        // Integer division rounds down, so the 300-byte note counts as 256 bytes and leaves 0x7A00
        // of 0x7B00 free.
        const std::uint32_t used_bytes = c.pak_note_existed ? TG_PAK_NOTE_SIZE / 256 * 256 : 0;
        add(TAG_PAK_COUNT, 16u << 16 | (c.pak_note_existed ? 1u : 0u));
        add(TAG_PAK_FREE, TG_PAK_FRESH_FREE_BYTES - used_bytes);
        add(TAG_PAK_FIND, c.pak_note_existed ? 0 : 5);
        // This entry exists only when there was an old note to delete; the allocation then follows
        // in either case, which is why the free space afterwards doesn't depend on c.
        if (c.pak_note_existed) add(TAG_PAK_DELETE, 0);
        add(TAG_PAK_ALLOCATE, 0);
        add(TAG_PAK_NOTE, 0);
        add(TAG_PAK_WRITE1, 0);
        add(TAG_PAK_WRITE2, 0);
        add(TAG_PAK_READ, 0);
        add(TAG_PAK_SUM, fnv1a(expected_pak_note()));
        add(TAG_PAK_MATCH, 1);
        add(TAG_PAK_STATE_SIZE, TG_PAK_NOTE_SIZE);
        add(TAG_PAK_STATE_CODE, TG_PAK_GAME_CODE);
        add(TAG_PAK_FREE_AFTER, TG_PAK_FRESH_FREE_BYTES - TG_PAK_NOTE_SIZE / 256 * 256);
        add(TAG_PAK_PLUG, plugged);
    }

    const auto blob = rom_blob();
    add(TAG_CART, 0x80800000u);
    add(TAG_DMA1, 0);
    add(TAG_DMA1_MESSAGE, 0);
    add(TAG_DMA1_SUM, fnv1a(blob));
    add(TAG_DMA1_MATCH, 1);
    add(TAG_DMA2, 0);
    // Hashes blob bytes 0x800 to 0x8FF only, the range of the second DMA.
    add(TAG_DMA2_SUM, fnv1a(std::span(blob).subspan(TG_ROM_BLOB_TAIL_OFFSET, TG_ROM_BLOB_TAIL_SIZE)));
    add(TAG_DMA2_MATCH, 1);
    add(TAG_HEADER_NAME, 1);

    const std::uint32_t sum = audio_input_sum();
    // A given audio_output replaces the computed sum, and the match entry below becomes 0 if the
    // two differ.
    const std::uint32_t out = c.audio_output.value_or(sum);
    add(TAG_AUDIO_SP, TG_MSG_SP);
    add(TAG_AUDIO_OUT, out);
    add(TAG_AUDIO_MATCH, out == sum);
    add(TAG_GFX_SP, TG_MSG_SP);
    add(TAG_GFX_DP, TG_MSG_DP);
    add(TAG_FRAMES, TG_FRAME_COUNT);

    add(TAG_TIMER1, TG_MSG_TIMER1);
    // A pass flag rather than the measured time, which keeps the log the same from run to run.
    add(TAG_TIMER1_ELAPSED, 1);
    add(TAG_TIMER2, TG_TIMER2_MESSAGES);
    add(TAG_TIMER2_STOP, 0);
    add(TAG_COUNT, 1);

    add(TAG_AUDIO_FREQUENCY, TG_AUDIO_FREQUENCY);
    add(TAG_AUDIO_BUFFER, 0);
    return log;
}

std::vector<std::uint8_t> save_record(std::uint32_t boot_count, std::span<const LogEntry> entries) {
    std::vector<std::uint8_t> record(TG_SAVE_HEADER_SIZE + 8 * entries.size(), 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        put_be32(record, TG_SAVE_HEADER_SIZE + 8 * i, entries[i].tag);
        put_be32(record, TG_SAVE_HEADER_SIZE + 8 * i + 4, entries[i].value);
    }
    put_be32(record, 0x00, TG_SAVE_MAGIC);
    put_be32(record, 0x04, TG_SAVE_VERSION);
    put_be32(record, 0x08, boot_count);
    put_be32(record, 0x0C, std::uint32_t(entries.size()));
    // Runs to the end of the record, so the entries must already be in place; with no entries it
    // yields the FNV offset itself.
    put_be32(record, 0x10, fnv1a(std::span(record).subspan(TG_SAVE_HEADER_SIZE)));
    return record;
}

std::vector<std::uint8_t> expected_save(const BootConditions& c) {
    std::vector<std::uint8_t> save(TG_SAVE_SIZE, 0);
    const auto record = save_record(c.boot_count, expected_log(c));
    // Even a log at its capacity of 128 entries needs only 32 + 1024 = 1056 bytes of the 32 KiB.
    std::memcpy(save.data(), record.data(), record.size());
    return save;
}

std::string expected_output(const BootConditions& c) {
    const std::uint32_t pak = pak_check(c.devices[0]);
    const bool audio_ok = c.audio_output.value_or(audio_input_sum()) == audio_input_sum();
    std::string out = "testgame: start\n";
    out += "testgame: boot " + std::to_string(c.boot_count) + "\n";
    out += "testgame: threads ok\n";
    out += "testgame: vi ok\n";
    out += "testgame: controllers ok\n";
    // Only code 1 counts as absent; 4, no controller, and 11, another kind of pak, both print as
    // failed.
    out += pak == 0 ? "testgame: pak ok\n" : pak == 1 ? "testgame: pak absent\n" : "testgame: pak failed\n";
    out += "testgame: rom ok\n";
    out += audio_ok ? "testgame: rsp ok\n" : "testgame: rsp failed\n";
    out += "testgame: frames ok\n";
    out += "testgame: timers ok\n";
    out += "testgame: audio ok\n";
    out += "testgame: save ok\n";
    out += "testgame: done\n";
    return out;
}

} // namespace testgame
