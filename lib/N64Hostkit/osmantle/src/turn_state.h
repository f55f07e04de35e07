#pragma once
// The per-host-thread turn state, shared by the thread lists and the scheduler.
#include "guest_records.h"

#include <cstdint>

namespace osmantle {

namespace lists {
// The run queue's head word while the boot code, or a host thread without a
// game thread of its own, holds the turn. A game thread keeps it on its
// context's first line instead (GameThreadContext::run_queue_head).
struct alignas(64) BootRunQueueHead {
    LinkWord word = 0;
};
inline BootRunQueueHead boot_run_queue_head;
} // namespace lists

namespace turn {

// Per host thread: the game thread it runs (0 for the boot code), whether it
// runs game code, its own context (kept on the host so that waiting for the
// turn never reads emulated RAM), the message queue record and slot it wrote
// last (for the release hints, GameThreadContext), and where the run queue's
// head word is while it holds the turn.
//
// One record, in the initial-exec model: the code is position independent, and
// the default model would compute each variable's address apart (three
// instructions a use, a dozen uses a hand-over). The layer is linked into the
// program itself, never into a library loaded later, so the model holds.
// Use its fields directly, never through a reference to the record: with the
// sanitizers, the null check of such a reference tests flags that the linker's
// rewrite of the TLS access no longer sets.
struct TurnState {
    std::uint32_t current = 0;
    bool runs_game_code = false;
    GameThreadContext* context = nullptr;
    std::uint32_t last_queue = 0;
    std::uint32_t last_slot = 0;
    LinkWord* run_queue = &lists::boot_run_queue_head.word;
};
extern constinit thread_local TurnState state __attribute__((tls_model("initial-exec")));

} // namespace turn
} // namespace osmantle
