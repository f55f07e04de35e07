#pragma once
// How many output frames one workload yields and at which interpolation weights, when
// the output rate is above the game's; which render target each frame lands in; when
// frames are given up (late, or a newer workload waits); and how the present thread
// learns which frames are ready (the interpolation records of the shared resources).
#include "lumra/core/shared_resources.h"

#include <cstdint>
#include <functional>

namespace Lumra {

struct Workload;

// One output frame to render.
struct OutputFrame {
    std::uint32_t frameIndex = 0;
    float previousWeight = 0;
    float currentWeight = 1;
    float deltaTime = 0;
    bool interpolating = false;
    // 0: the on-screen framebuffer's own render target; k: interpolation target k - 1.
    std::uint32_t targetIndex = 0;
};

// What the schedule needs from the workload thread for one workload.
struct ScheduleHost {
    // Renders one output frame (workload processing).
    std::function<void(const OutputFrame&)> render;
    // Called once, after frame 0 was submitted.
    std::function<void()> firstFrameSubmitted;
    // A newer workload is waiting in the ring.
    std::function<bool()> newerWorkloadPending;
    // The interpolation targets must hold at least this many (called under interpolationMutex).
    std::function<void(std::uint32_t)> reserveTargets;
    // Microseconds since the slot was taken.
    std::function<std::int64_t()> elapsedMicroseconds;
};

struct ScheduleInput {
    std::uint32_t targetRate = 0;
    std::uint32_t gameRate = 0;
    bool repeated = false;
    float debugWeight = 0;
    // The workload writes the framebuffer that is on screen.
    bool hasShownFramebuffer = false;
    std::uint32_t sampleCount = 1;
    std::uint64_t presentId = 0;
};

class InterpolationSchedule {
public:
    std::uint64_t gameTime = 0;
    std::uint64_t outputTime = 0;
    std::uint32_t lastGameRate = 0;
    std::uint32_t lastTargetRate = 0;
    bool waitedForPresent = false;
    // Present id of the last workload that opened a new interpolation record.
    std::uint64_t lastPresentId = 0;

    struct Plan {
        std::uint32_t count = 1;
        bool interpolating = false;
        float deltaTime = 0;
    };
    // The frame count (also advances the interpolation times).
    Plan plan(const ScheduleInput& input);

    struct Result {
        Plan plan;
        std::uint32_t rendered = 0;
        bool skipped = false;
        bool cutShort = false;
    };
    // Plans and renders one workload's output frames; also stores the game rate in
    // shared.gameRate (under configMutex).
    Result run(const ScheduleInput& input, SharedResources& shared, const ScheduleHost& host);
};

} // namespace Lumra
