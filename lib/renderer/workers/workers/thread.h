#pragma once
// What every renderer thread does first (name itself, perhaps change its
// priority), and the stopwatch for timings.
#include <chrono>
#include <cstdint>
#include <string>

namespace Lumra {

namespace Thread {

enum class Priority : int32_t { Idle = 0, Lowest = 1, BelowNormal = 2, Normal = 3, AboveNormal = 4, Highest = 5 };

void setCurrentThreadName(const std::string& name);
// Maps the six steps to nice values; any other value is Normal. False when
// the system refuses (raising a priority needs privileges here).
bool setCurrentThreadPriority(Priority priority);
// The nice value a priority maps to.
int niceValueOf(Priority priority);

} // namespace Thread

struct ElapsedTimer {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    int64_t elapsedMicroseconds() const {
        const auto nanoseconds =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
        return int64_t(nanoseconds) / 1000;
    }
};

} // namespace Lumra
