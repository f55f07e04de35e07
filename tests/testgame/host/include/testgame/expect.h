#pragma once
// What the test game leaves behind, derived from its documented behaviour (the
// game's layout.h and events.h) rather than from running it: the ROM's data
// block, the event log, the save file, the controller pak files and the text
// it prints. The conditions name what the runtime's test doubles decide.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace testgame {

// The game's pattern bytes and checksum (FNV-1a, 32 bits).
std::vector<std::uint8_t> pattern(std::uint32_t seed, std::size_t size);
std::uint32_t fnv1a(std::span<const std::uint8_t> bytes);

struct LogEntry {
    std::uint32_t tag = 0;
    std::uint32_t value = 0;
    bool operator==(const LogEntry&) const = default;
};

// What the input callbacks' device_info reports for one channel.
struct Device {
    std::uint32_t kind = 0;      // 1 a controller
    std::uint32_t pak_kind = 0;  // 2 a controller pak
};

// Controller 1's reading after the runtime's stick mapping.
struct PadReading {
    std::uint16_t buttons = 0;
    std::int8_t stick_x = 0;
    std::int8_t stick_y = 0;
};

struct BootConditions {
    // 1 on a fresh save folder; each further boot with the same save file adds one.
    std::uint32_t boot_count = 1;
    // device_info for channels 0 to 3.
    std::array<Device, 4> devices{{{1, 2}, {0, 0}, {0, 0}, {0, 0}}};
    // read_controller(0); empty when it fails or is absent.
    std::optional<PadReading> pad0 = PadReading{};
    // The pak already holds the game's note from an earlier run (and nothing else).
    bool pak_note_existed = false;
    // The word the audio microcode stand-in stores at the task's data pointer;
    // empty means it stores the sum of the input words, as the game expects.
    std::optional<std::uint32_t> audio_output;
};

// The sum of the audio task's input words, which the microcode stand-in is
// expected to store.
std::uint32_t audio_input_sum();

std::vector<LogEntry> expected_log(const BootConditions& conditions);
// The result record: header, then the entries (big-endian words).
std::vector<std::uint8_t> save_record(std::uint32_t boot_count, std::span<const LogEntry> entries);
// The whole save file (32 KiB of SRAM): the record, then zeros.
std::vector<std::uint8_t> expected_save(const BootConditions& conditions);
// "controllerpak_header.bin" and "controllerpak_file_0.bin" when the pak was
// present on channel 0 (512 bytes each).
std::vector<std::uint8_t> expected_pak_header();
std::vector<std::uint8_t> expected_pak_note();
// What the game prints through the port's print native.
std::string expected_output(const BootConditions& conditions);

// The ROM's data block, as the ROM builder lays it out.
std::vector<std::uint8_t> rom_blob();

} // namespace testgame
