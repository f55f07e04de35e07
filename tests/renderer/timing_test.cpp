#include "lumra/common/timing.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(ProfilingTimer, RingOfMeasurements) {
    Lumra::ProfilingTimer timer(120);
    EXPECT_EQ(timer.average(), 0.0);
    EXPECT_EQ(timer.size(), 120u);
    for (int i = 0; i < 120; ++i) timer.log(static_cast<double>(i + 1));
    EXPECT_EQ(timer.index(), 0u);
    EXPECT_DOUBLE_EQ(timer.average(), 60.5);
    timer.log(1000.0);  // the 121st overwrites sample 0
    EXPECT_EQ(timer.index(), 1u);
    EXPECT_DOUBLE_EQ(timer.data()[0], 1000.0);
    EXPECT_DOUBLE_EQ(timer.data()[1], 2.0);
}

TEST(ProfilingTimer, SpansAccumulateUntilReset) {
    Lumra::ProfilingTimer timer(4);
    timer.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const double first = timer.end();
    EXPECT_GE(first, 2.0);
    timer.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double both = timer.end();
    EXPECT_GE(both, first + 1.0);
    timer.log();
    EXPECT_DOUBLE_EQ(timer.data()[0], both);
    timer.reset();
    EXPECT_EQ(timer.accumulated(), 0.0);
    // Intervals between events: the first call starts a span of (almost) nothing.
    timer.logAndRestart();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    timer.logAndRestart();
    EXPECT_GE(timer.data()[2], 2.0);
}

TEST(PreciseSleep, PastDeadlineReturnsAtOnceAndFutureOnesAreReached) {
    // A deadline a second past takes no sleep step, so nothing is learnt; the bound
    // only catches a sleep towards it, whatever the machine's load.
    const double estimate = Lumra::Timing::sleepEstimate();
    const auto start = Lumra::Timing::now();
    Lumra::Timing::preciseSleepUntil(start - 1000000000);
    EXPECT_LT(Lumra::Timing::now() - start, 500000000);
    EXPECT_EQ(Lumra::Timing::sleepEstimate(), estimate);
    // 50 us ahead is below the initial estimate: only spins, so nothing is learnt.
    const auto spinDeadline = Lumra::Timing::now() + 50000;
    Lumra::Timing::preciseSleepUntil(spinDeadline);
    EXPECT_GE(Lumra::Timing::now(), spinDeadline);
    EXPECT_EQ(Lumra::Timing::sleepEstimate(), estimate);
    for (int i = 0; i < 5; ++i) {
        const auto deadline = Lumra::Timing::now() + 3000000;
        Lumra::Timing::preciseSleepUntil(deadline);
        EXPECT_GE(Lumra::Timing::now(), deadline);
    }
    EXPECT_NE(Lumra::Timing::sleepEstimate(), estimate);
}

} // namespace
