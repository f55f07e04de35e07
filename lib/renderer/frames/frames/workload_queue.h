#pragma once
// Carries finished workloads from the Gfx thread to the GPU: a ring of four slots that
// the draw state fills and publishes, and the "Lumra Workload" thread that takes them in
// order, waits for the present each must follow, applies the output settings, plans the
// output frames and hands each to workload processing. "Lumra Idle" keeps the GPU busy
// while the user asks for it.
#include "frames/interpolation_schedule.h"
#include "frames/output_parameters.h"
#include "frames/ring_cursors.h"
#include "lumra/core/shared_resources.h"
#include "lumra/common/timing.h"
#include "lumra/core/workload.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace Lumra {

class PresentQueue;

// The GPU side of the workload thread (workload processing, frame matching, render
// targets); tests stand in fakes.
class WorkloadProcessor {
public:
    virtual ~WorkloadProcessor() = default;
    // Before planning: builds the current game frame, the display candidates and the
    // matching; true when the workload writes the framebuffer on screen.
    virtual bool prepareFrames(Workload& slot, std::uint32_t slotIndex, std::uint32_t targetRate) = 0;
    virtual void processFrame(Workload& slot, const OutputParameters& output, const OutputFrame& frame) = 0;
    // Sample count of the shared render targets.
    virtual std::uint32_t sampleCount() { return 1; }
    // Called under interpolationMutex.
    virtual void reserveInterpolationTargets(std::uint32_t) {}
    // Drops the render targets, tile copies and interpolation targets after a size
    // change; called under renderTargetMutex and interpolationMutex.
    virtual void resetTargets() {}
    // One empty compute dispatch, waited for (called under the submission mutex).
    virtual void idleDispatch() {}
};

class WorkloadQueue {
public:
    static constexpr std::uint32_t slotCount = RingCursors::slotCount;

    struct External {
        PresentQueue* presentQueue = nullptr;
        SharedResources* shared = nullptr;
        WorkloadProcessor* processor = nullptr;
    };

    WorkloadQueue();
    ~WorkloadQueue();
    WorkloadQueue(const WorkloadQueue&) = delete;
    WorkloadQueue& operator=(const WorkloadQueue&) = delete;

    void setup(const External& ext);
    // Producer: the slot at the write cursor, and publishing it. advanceCursor waits
    // (without spinning) while the next slot is the barrier.
    Workload& writeSlot() { return slots[writeCursor()]; }
    // A slot by index: the producer refills the last published one before repeating it.
    Workload& slot(std::uint32_t index) { return slots[index % slotCount]; }
    void advanceCursor();
    void repeatLastWorkload();
    std::uint32_t previousCursor();
    std::uint32_t writeCursor();
    void waitForIdle();
    void waitForWorkloadId(std::uint64_t id);
    std::uint64_t processedWorkloadId();
    // Number of slots published and not yet finished.
    std::uint32_t cursors(std::uint32_t& read, std::uint32_t& write, std::uint32_t& barrier);
    // The producer waits in advanceCursor for a slot to be finished.
    bool producerWaiting() { return ring.producerWaiting(); }

    // Off: interpolated frames are never given up for lack of time (a workload still
    // stops early when a newer one waits). Tests on loaded machines turn it off.
    std::atomic<bool> frameDeadlines{true};
    std::atomic<bool> ubershadersOnly{false};
    std::atomic<bool> ubershadersVisible{false};
    // The workload thread's times per workload, in ms: recording its frames, matching it
    // against the previous frame, and the whole workload. The inspector copies them
    // under timerMutex.
    std::mutex timerMutex;
    ProfilingTimer rendererTimer{120}, rendererGpuTimer{120}, matchingTimer{120}, workloadTimer{120};
    // The idle thread's dispatch count (tests and the inspector).
    std::atomic<std::uint64_t> idleDispatches{0};

private:
    void threadLoop();
    void idleThreadLoop();
    void updateConfiguration(const Workload& slot, OutputParameters& output);
    void acknowledgeConfiguration();
    void setProcessedWorkloadId(std::uint64_t id);
    void advanceBarrier();

    External ext;
    Workload slots[slotCount];
    RingCursors ring{3};
    std::uint64_t processedId = 0;
    std::mutex processedMutex;
    std::condition_variable processedCondition;
    std::thread workloadThread, idleThread;
    bool idleWorkActive = false;
    std::mutex idleMutex;
    std::condition_variable idleCondition;
    std::mutex submissionMutex;
    std::mutex processingMutex;
    std::atomic<bool> running{false};
    InterpolationSchedule schedule;
};

} // namespace Lumra
