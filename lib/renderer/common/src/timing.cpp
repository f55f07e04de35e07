/*
 * Measures elapsed time on the steady clock and waits for deadlines on it. The profiling timer
 * adds start-to-end spans to a running total in milliseconds and keeps logged values in a ring for
 * averaging. The deadline wait sleeps in short steps while the time left exceeds a learned sleep
 * cost, then spins on the clock for the rest.
 */
#include "lumra/common/timing.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace Lumra {

namespace {

std::uint64_t steadyNanoseconds() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

struct SleepStatistics {
    double estimate = 0.0001;
    double mean = 0.0001;
    double m2 = 0.0;
    // Starting at 1 counts the seed mean as a sample and keeps count - 1 above zero in the
    // variance division.
    std::int64_t count = 1;
};

thread_local SleepStatistics sleepStatistics;

} // namespace

ProfilingTimer::ProfilingTimer(std::uint32_t sampleCount) : samples_(sampleCount, 0.0) {}

void ProfilingTimer::start() { startTime_ = steadyNanoseconds(); }

double ProfilingTimer::end() {
    const std::uint64_t elapsed = steadyNanoseconds() - startTime_;
    accumulated_ += static_cast<double>(elapsed / 1000) / 1000.0;
    startTime_ = 0;
    return accumulated_;
}

void ProfilingTimer::log(double milliseconds) {
    if (samples_.empty()) return;
    samples_[cursor_] = milliseconds;
    cursor_ = (cursor_ + 1) % static_cast<std::uint32_t>(samples_.size());
}

void ProfilingTimer::logAndRestart() {
    // Zero marks a stopped timer; without this test, end would measure from the clock's epoch.
    if (startTime_ == 0) {
        reset();
        start();
    }
    end();
    log();
    reset();
    start();
}

double ProfilingTimer::average() const {
    if (samples_.empty()) return 0.0;
    double sum = 0.0;
    for (double s : samples_) sum += s;
    // Slots not yet written count as 0: one 8 ms sample in a ring of four averages 2 ms.
    return sum / static_cast<double>(samples_.size());
}

namespace Timing {

void initialize() {}

std::int64_t now() { return static_cast<std::int64_t>(steadyNanoseconds()); }

double sleepEstimate() { return sleepStatistics.estimate; }

void preciseSleepUntil(std::int64_t deadline) {
    const std::int64_t remaining = deadline - now();
    if (remaining < 0) return;
    SleepStatistics& s = sleepStatistics;
    double seconds = static_cast<double>(remaining) / 1e9;
    std::int64_t t = now();
    while (seconds > s.estimate) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(100000));
        const std::int64_t t2 = now();
        const double observed = static_cast<double>(t2 - t) / 1e9;
        t = t2;
        // A step of 2 ms or more means the thread was descheduled: it says nothing about sleeping.
        if (observed < 0.002) {
            s.count += 1;
            // Welford's running variance: a first observed sleep of 0.3 ms moves the mean to 0.2
            // ms and the estimate to about 0.48 ms.
            const double delta = observed - s.mean;
            s.mean += delta / static_cast<double>(s.count);
            s.m2 += delta * (observed - s.mean);
            const double stddev = std::sqrt(s.m2 / static_cast<double>(s.count - 1));
            s.estimate = s.mean + 2.0 * stddev;
        }
        seconds -= observed;
    }
    while (now() < deadline) {
    }
}

} // namespace Timing

} // namespace Lumra
