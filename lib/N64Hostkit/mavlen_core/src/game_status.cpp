/*
 * Defines the shared state; the semaphore starts at zero, so a wait before the signal blocks.
 */
#include "mavlen_core/game_status.h"

namespace mavlen {

std::atomic<bool> exit_flag{false};
std::atomic<std::int32_t> game_status{0};
moodycamel::LightweightSemaphore renderer_shutdown_signal{0, 10000};

bool is_game_started() { return game_status.load() != 0; }

} // namespace mavlen
