// The frame interpolation schedule on one thread: frame counts and weights per game
// and target rate, resets, the waited-for-present rule, cutting short when a newer
// workload waits, and what is published to the present thread's record.
#include "frames/interpolation_schedule.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Lumra;

namespace {

struct ScheduleRun {
    std::vector<OutputFrame> frames;
    InterpolationSchedule::Result result;
    InterpolationRecord record;
};

// Each workload gets a new present id (one VI per workload); the present thread is
// modelled by marking the record fully presented before the next workload.
ScheduleRun runOne(InterpolationSchedule& schedule, SharedResources& shared, ScheduleInput in, bool pending = false,
           std::uint32_t* reserved = nullptr) {
    ScheduleRun run;
    ScheduleHost host;
    host.render = [&](const OutputFrame& f) { run.frames.push_back(f); };
    host.firstFrameSubmitted = [] {};
    host.newerWorkloadPending = [&] { return pending; };
    host.reserveTargets = [&](std::uint32_t n) {
        if (reserved) *reserved = n;
    };
    host.elapsedMicroseconds = [] { return std::int64_t(0); };  // never late
    run.result = schedule.run(in, shared, host);
    run.record = shared.currentInterpolation();
    shared.framePresented(run.record.ready);
    return run;
}

ScheduleInput interpolating(std::uint32_t game, std::uint32_t target, std::uint64_t presentId,
                            std::uint32_t samples = 1) {
    ScheduleInput in;
    in.gameRate = game;
    in.targetRate = target;
    in.hasShownFramebuffer = true;
    in.sampleCount = samples;
    in.presentId = presentId;
    return in;
}

} // namespace

TEST(InterpolationSchedule, CountsAndWeightsPerRate) {
    struct Case {
        std::uint32_t game;
        std::vector<std::vector<float>> weights;  // (previous, current) per frame
    } cases[] = {
        {30, {{0, 0.5f}, {0.5f, 1}}},
        {20, {{0, 1 / 3.0f}, {1 / 3.0f, 2 / 3.0f}, {2 / 3.0f, 1}}},
    };
    for (const Case& c : cases) {
        InterpolationSchedule schedule;
        SharedResources shared;
        for (std::uint64_t w = 1; w <= 4; ++w) {
            const ScheduleRun run = runOne(schedule, shared, interpolating(c.game, 60, w));
            ASSERT_EQ(run.frames.size(), c.weights.size()) << c.game;
            for (std::size_t i = 0; i < run.frames.size(); ++i) {
                EXPECT_NEAR(run.frames[i].previousWeight, c.weights[i][0], 1e-6f) << c.game << " frame " << i;
                EXPECT_NEAR(run.frames[i].currentWeight, c.weights[i][1], 1e-6f) << c.game << " frame " << i;
                // Without multisampling frame 0 is the framebuffer's own target.
                EXPECT_EQ(run.frames[i].targetIndex, i) << c.game;
                EXPECT_FLOAT_EQ(run.frames[i].deltaTime, 1 / 60.0f);
            }
            EXPECT_EQ(schedule.gameTime, schedule.outputTime);
            EXPECT_EQ(run.record.total, c.weights.size());
            EXPECT_EQ(run.record.ready, c.weights.size() - 1);
            EXPECT_FALSE(run.record.final);
        }
    }
}

TEST(InterpolationSchedule, TwentyFiveOnSixtyAveragesTwoPointFour) {
    InterpolationSchedule schedule;
    SharedResources shared;
    std::uint32_t frames = 0;
    for (std::uint64_t w = 1; w <= 50; ++w) {
        const ScheduleRun run = runOne(schedule, shared, interpolating(25, 60, w));
        ASSERT_TRUE(run.frames.size() == 2 || run.frames.size() == 3) << w;
        for (const OutputFrame& f : run.frames) {
            EXPECT_GE(f.previousWeight, 0.0f);
            EXPECT_LE(f.currentWeight, 1.0f);
            EXPECT_LE(f.previousWeight, f.currentWeight);
        }
        frames += std::uint32_t(run.frames.size());
    }
    EXPECT_EQ(frames, 120u);  // 50 game frames at 25 Hz are 2 s, 120 output frames at 60 Hz
}

TEST(InterpolationSchedule, NoInterpolationCases) {
    struct Case {
        const char* name;
        ScheduleInput in;
        float previous, current;
    } cases[] = {
        {"target equals game", interpolating(60, 60, 1), 0, 1},
        {"no displayed framebuffer", [] { auto in = interpolating(30, 60, 1); in.hasShownFramebuffer = false; return in; }(), 0, 1},
        {"no target rate", interpolating(30, 0, 1), 0, 1},
        {"repeated uses the debug weight", [] { auto in = interpolating(30, 60, 1); in.repeated = true; in.debugWeight = 0.25f; return in; }(), 0.75f, 0.25f},
    };
    for (const Case& c : cases) {
        InterpolationSchedule schedule;
        schedule.gameTime = 120;
        schedule.outputTime = 60;
        SharedResources shared;
        std::uint32_t reserved = 99;
        const ScheduleRun run = runOne(schedule, shared, c.in, false, &reserved);
        ASSERT_EQ(run.frames.size(), 1u) << c.name;
        EXPECT_FALSE(run.frames[0].interpolating) << c.name;
        EXPECT_FLOAT_EQ(run.frames[0].previousWeight, c.previous) << c.name;
        EXPECT_FLOAT_EQ(run.frames[0].currentWeight, c.current) << c.name;
        EXPECT_EQ(run.frames[0].targetIndex, 0u) << c.name;
        EXPECT_EQ(reserved, 0u) << c.name;  // no interpolation target is needed
        EXPECT_EQ(run.record.ready, 0u) << c.name;
        if (c.in.targetRate == 0) {
            EXPECT_EQ(schedule.gameTime, 120u) << c.name;  // left as they were
        } else {
            EXPECT_EQ(schedule.gameTime, 0u) << c.name;
            EXPECT_EQ(schedule.outputTime, 0u) << c.name;
        }
    }
}

TEST(InterpolationSchedule, WaitedForPresentDropsOneFrameButNotTheOnlyOne) {
    InterpolationSchedule schedule;
    SharedResources shared;
    schedule.waitedForPresent = true;
    // Game 60 on target 60 gives one frame and keeps the flag.
    EXPECT_EQ(runOne(schedule, shared, interpolating(60, 60, 1)).frames.size(), 1u);
    EXPECT_TRUE(schedule.waitedForPresent);
    // Game 30 on 60: two frames planned, one dropped.
    const ScheduleRun run = runOne(schedule, shared, interpolating(30, 60, 2));
    EXPECT_EQ(run.frames.size(), 1u);
    EXPECT_FALSE(schedule.waitedForPresent);
    EXPECT_EQ(schedule.gameTime, schedule.outputTime);
}

TEST(InterpolationSchedule, NewerWorkloadCutsShortWithMultisampling) {
    InterpolationSchedule schedule;
    SharedResources shared;
    std::uint32_t reserved = 0;
    const ScheduleRun run = runOne(schedule, shared, interpolating(20, 60, 1, 4), true, &reserved);
    EXPECT_EQ(reserved, 3u);
    ASSERT_EQ(run.frames.size(), 1u);
    EXPECT_EQ(run.frames[0].targetIndex, 1u);  // every frame has its own target
    EXPECT_EQ(run.record.ready, 1u);
    EXPECT_TRUE(run.record.final);
    EXPECT_TRUE(run.result.cutShort);
    EXPECT_EQ(schedule.outputTime, 3u * 20u);  // one rendered, two given up
    EXPECT_EQ(schedule.outputTime, schedule.gameTime);
}

TEST(InterpolationSchedule, LateFramesAreGivenUpAndTheRecordMarkedFinal) {
    InterpolationSchedule schedule;
    SharedResources shared;
    ScheduleHost host;
    std::vector<OutputFrame> frames;
    std::int64_t clock = 0;
    host.render = [&](const OutputFrame& f) {
        frames.push_back(f);
        clock += 40000;  // each frame takes longer than the whole game frame
    };
    host.newerWorkloadPending = [] { return false; };
    host.elapsedMicroseconds = [&] { return clock; };
    const auto result = schedule.run(interpolating(20, 60, 1), shared, host);
    EXPECT_EQ(frames.size(), 1u);
    EXPECT_TRUE(result.skipped);
    EXPECT_TRUE(shared.currentInterpolation().final);
    EXPECT_EQ(schedule.outputTime, schedule.gameTime);
}
