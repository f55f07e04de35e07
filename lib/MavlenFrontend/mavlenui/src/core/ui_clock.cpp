/*
 * Supplies frame time in 100 ns ticks, from an installed clock if there is one and otherwise from
 * the steady clock.
 */
#include "mavlenui/ui_clock.h"

#include <chrono>
#include <mutex>

namespace mavlenui {

namespace {
std::mutex clock_mutex;
std::function<int64_t()> installed_clock;
} // namespace

void set_frame_clock(std::function<int64_t()> clock) {
    std::lock_guard lock(clock_mutex);
    installed_clock = std::move(clock);
}

int64_t frame_clock_ticks() {
    {
        // Held while the installed clock runs, so that clock must not call back into these
        // functions.
        std::lock_guard lock(clock_mutex);
        if (installed_clock)
            return installed_clock();
    }
    return std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint64_t frame_clock_ms() { return uint64_t(frame_clock_ticks() / 10'000); }

} // namespace mavlenui
