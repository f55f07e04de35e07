#pragma once
// Durations in milliseconds kept in a ring for the frame-time plots, and a sleep that
// reaches a steady-clock deadline with sub-millisecond accuracy.
#include <cstdint>
#include <vector>

namespace Lumra {

class ProfilingTimer {
public:
    explicit ProfilingTimer(std::uint32_t sampleCount);

    void reset() { accumulated_ = 0.0; }
    void start();
    double end();
    void log() { log(accumulated_); }
    void log(double milliseconds);
    void logAndRestart();

    std::uint32_t index() const { return cursor_; }
    std::uint32_t size() const { return static_cast<std::uint32_t>(samples_.size()); }
    const double* data() const { return samples_.data(); }
    double average() const;
    double accumulated() const { return accumulated_; }

private:
    std::vector<double> samples_;
    std::uint32_t cursor_ = 0;
    double accumulated_ = 0.0;
    std::uint64_t startTime_ = 0;
};

namespace Timing {

void initialize();
// Steady-clock nanoseconds.
std::int64_t now();
void preciseSleepUntil(std::int64_t deadline);
// The calling thread's estimate of one sleep step, in seconds.
double sleepEstimate();

} // namespace Timing

} // namespace Lumra
