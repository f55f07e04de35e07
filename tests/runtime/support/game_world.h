#pragma once
// A game world inside a test process: emulated RAM, native functions with the
// translated-function form callable at guest addresses as game code, and boot
// code that creates game threads. Game threads are never joined, so a world
// lives in a child process (support/child_process.h).
#include "mavlen.h"

#include <cstdint>
#include <initializer_list>

namespace runtime_test {

struct GuestFunction {
    std::uint32_t vram;
    mavlen_func_t function;
};

// Reserves the emulated RAM, makes the functions callable at their addresses
// and sets a current game without hooks.
std::uint8_t* make_game_world(std::initializer_list<GuestFunction> functions);

// Calls `boot` as boot code on the calling thread, which must already run game
// code as the boot code (osmantle::enter_boot_code), then leaves the boot code.
void call_boot_code(std::uint8_t* rdram, mavlen_func_t boot, std::uint32_t arg, std::uint32_t stack);

// The game's idle loop, for the lowest-priority thread: delivers external
// messages as they arrive, forever.
void idle_thread_entry(std::uint8_t* rdram, mavlen_context* ctx);

// From game code: osCreateThread and osStartThread through their natives.
void create_and_start_thread(std::uint8_t* rdram, mavlen_context* ctx, std::uint32_t thread, std::uint32_t id,
                             std::uint32_t entry, std::uint32_t stack, std::uint32_t priority);

// The same on a new "Game Start Thread", joined before this returns.
void run_boot_code(std::uint8_t* rdram, mavlen_func_t boot, std::uint32_t arg, std::uint32_t stack);

} // namespace runtime_test
