#pragma once
// Process-wide state that host loops poll to learn whether a game runs and
// when the program ends.
// The semaphore header relies on the queue header for its macros.
#include <concurrentqueue/blockingconcurrentqueue.h>

#include <atomic>
#include <cstdint>

namespace mavlen {

// Set once when the program quits; every host loop that ends at shutdown polls it.
extern std::atomic<bool> exit_flag;

// 0: no game started (the launcher runs), 1: a game was started, 2: quit
// before a game started. Waitable.
extern std::atomic<std::int32_t> game_status;
bool is_game_started();

// Signalled once by the main thread after its loop; the Gfx Thread waits for
// it before it shuts the renderer down.
extern moodycamel::LightweightSemaphore renderer_shutdown_signal;

} // namespace mavlen
