#pragma once
// The test game's ROM run in unicorn on a small stand-in for the runtime: the
// library stubs are caught at their addresses and served the way the runtime's
// natives are to serve them (arguments from the registers and the game stack,
// results in v0), game threads hand one turn to each other by priority, and
// time is virtual: it moves only while every thread waits. It checks the game
// (and the expectations derived for it) without the runtime, and it is no
// model of the runtime's timing.
#include "testgame/expect.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testgame {

// The files a run leaves, to carry from one run into the next.
struct ConsoleState {
    std::vector<std::uint8_t> sram;                          // empty: a fresh save
    std::vector<std::uint8_t> pak_header;                    // empty: no directory file yet
    std::array<std::vector<std::uint8_t>, 16> pak_notes{};   // empty: no data file
};

// A graphics task as the game handed it over, with its display list up to the
// end command (words as the game stored them).
struct GraphicsTask {
    std::uint32_t ucode = 0, ucode_data = 0, data_ptr = 0;
    std::vector<std::array<std::uint32_t, 2>> commands;
};

struct ConsoleRun {
    bool exited = false;      // the game called the exit native
    std::string error;        // why the run stopped otherwise
    std::string output;       // what the game printed
    std::vector<LogEntry> log;  // the event log in the game's RAM
    std::vector<GraphicsTask> graphics_tasks;
    std::vector<std::uint32_t> swaps;  // osViSwapBuffer's framebuffers, in order
    ConsoleState state;
};

// Boots the ROM (1 MiB from ROM 0x1000 to the entry address, low-RAM words)
// and runs it until it exits, fails or stops making progress. `symbols` gives
// the addresses of the library stubs by name, and of tg_idle, tg_log and
// tg_log_entries. The conditions choose the devices, controller 1's reading
// and the audio microcode's output.
ConsoleRun run_on_fake_console(const std::vector<std::uint8_t>& rom, const std::map<std::string, std::uint32_t>& symbols,
                               const BootConditions& conditions, ConsoleState state);

} // namespace testgame
