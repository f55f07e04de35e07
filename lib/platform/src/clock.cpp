#include "platform/clock.h"

#include <time.h>

namespace platform {

std::uint64_t high_resolution_counter() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

std::uint64_t high_resolution_frequency() { return 1'000'000'000ull; }

bool begin_timer_resolution(unsigned milliseconds) { return milliseconds > 0; }
bool end_timer_resolution(unsigned milliseconds) { return milliseconds > 0; }

} // namespace platform
