#pragma once
// Running a game thread's entry function on the host thread made for it.
#include "mavlen.h"

#include <cstdint>
#include <optional>

namespace mavlen {

using ThreadCreateCallback = void (*)(std::uint8_t* rdram, mavlen_context* ctx);

// What thread entry needs of the current game. Boot sets it from the game's
// registration record when a game becomes current; nullopt means no current game.
struct CurrentGameHooks {
    ThreadCreateCallback thread_create = nullptr;  // run before each entry function; may be null
};
void set_current_game_hooks(std::optional<CurrentGameHooks> hooks);

// Builds a fresh context (r29 := stack pointer, r4 := argument), runs the game's
// thread-create callback and then the function at `entry`. Without a current
// game this is a missing-value error that ends the process.
void run_thread_entry(std::uint8_t* rdram, std::uint32_t entry, std::uint32_t stack_pointer, std::uint32_t arg);

} // namespace mavlen
