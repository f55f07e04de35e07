// The count register, derived from the host's steady clock.
#include "osmantle/timers.h"

#include <atomic>

namespace osmantle {
namespace {

// One start time for the count and the VI pacing, read before any game code runs.
const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
std::atomic<std::uint64_t> offset{0};

} // namespace

std::chrono::steady_clock::time_point start_time() { return start; }

std::uint64_t current_count() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    const auto us = static_cast<std::uint64_t>(ns.count()) / 1000;
    return us * 46875 / 1000;
}

std::chrono::steady_clock::time_point count_to_time_point(std::uint64_t count) {
    return start + std::chrono::microseconds(count * 1000 / 46875);
}

std::uint64_t time_offset() { return offset.load(); }
void set_time_offset(std::uint64_t value) { offset.store(value); }

} // namespace osmantle
