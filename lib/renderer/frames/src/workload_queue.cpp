/*
 * Takes workloads from a ring of slots on one thread and renders their output frames, while a
 * second thread issues idle dispatches between them. For each slot the workload thread waits for
 * its present id, derives output parameters from the shared configuration, prepares the frames and
 * gives the schedule callbacks that render and report progress. Other threads follow that progress
 * through the processed id or the ring's cursors. Nothing is processed until setup has started
 * both threads, and the destructor stops and joins them.
 */
#include "frames/workload_queue.h"

#include "frames/present_queue.h"
#include "workers/thread.h"

#include <chrono>

namespace Lumra {

WorkloadQueue::WorkloadQueue() {
    for (Workload& w : slots) w.reset();
}

WorkloadQueue::~WorkloadQueue() {
    running = false;
    ring.stop();
    {
        // Taking idleMutex after clearing running closes a gap: the idle thread has either not yet
        // tested its predicate, and will see the change, or is already waiting and gets the
        // notification.
        std::lock_guard lock(idleMutex);
        idleCondition.notify_all();
    }
    if (workloadThread.joinable()) workloadThread.join();
    if (idleThread.joinable()) idleThread.join();
    std::lock_guard lock(processedMutex);
    processedCondition.notify_all();
}

void WorkloadQueue::setup(const External& e) {
    ext = e;
    // Set before the threads start, because both loops read it: with running false, idleThreadLoop
    // would return at once.
    running = true;
    workloadThread = std::thread(&WorkloadQueue::threadLoop, this);
    idleThread = std::thread(&WorkloadQueue::idleThreadLoop, this);
}

// The slot finished last may still be read by the present thread's frames: the
// producer waits for the workload thread to move the barrier past it.
void WorkloadQueue::advanceCursor() { ring.advanceWrite(); }

void WorkloadQueue::repeatLastWorkload() { ring.repeatLast(); }

std::uint32_t WorkloadQueue::previousCursor() { return ring.previous(); }

std::uint32_t WorkloadQueue::writeCursor() { return ring.write(); }

std::uint32_t WorkloadQueue::cursors(std::uint32_t& r, std::uint32_t& w, std::uint32_t& b) {
    return ring.snapshot(r, w, b);
}

// Blocks while the workload thread holds processingMutex, which covers one whole iteration;
// workloads still queued in the ring are not waited for.
void WorkloadQueue::waitForIdle() { std::lock_guard lock(processingMutex); }

void WorkloadQueue::waitForWorkloadId(std::uint64_t id) {
    std::unique_lock lock(processedMutex);
    // Ids are compared with >=, so a wait for 5 also ends when 7 is published. It ends on shutdown
    // too, so returning does not prove that the workload was processed.
    processedCondition.wait(lock, [&] { return processedId >= id || !running; });
}

std::uint64_t WorkloadQueue::processedWorkloadId() {
    std::lock_guard lock(processedMutex);
    return processedId;
}

void WorkloadQueue::setProcessedWorkloadId(std::uint64_t id) {
    {
        std::lock_guard lock(processedMutex);
        processedId = id;
    }
    processedCondition.notify_all();
}

void WorkloadQueue::advanceBarrier() { ring.advanceBarrier(); }

void WorkloadQueue::updateConfiguration(const Workload& slot, OutputParameters& output) {
    SharedResources& shared = *ext.shared;
    bool reset = false;
    bool configChanged = false;
    bool idleWork = false;
    {
        std::lock_guard lock(shared.configMutex);
        const bool sizeChanged = shared.sizeChanged;
        shared.sizeChanged = false;
        OutputInputs in;
        in.user = &shared.userConfig;
        in.emulator = &shared.emulatorConfig;
        in.swapChainWidth = shared.swapChainWidth;
        in.swapChainHeight = shared.swapChainHeight;
        in.displayRefreshRate = shared.displayRefreshRate;
        in.viewWidth = slot.viViewRect[0];
        in.viewHeight = slot.viViewRect[1];
        output = computeOutputParameters(in);
        shared.resolutionScale[0] = output.resolutionScale[0];
        shared.resolutionScale[1] = output.resolutionScale[1];
        shared.targetRate = output.targetRate;
        reset = sizeChanged || shared.configNeedsReset;
        if (reset) shared.configNeedsReset = false;
        // Only read here; the flag stays set until acknowledgeConfiguration clears it after the
        // schedule has run.
        configChanged = shared.configChanged;
        idleWork = shared.userConfig.idleWorkActive;
    }
    if (reset) {
        // Waits outside configMutex, which the present thread takes while presenting,
        // and only for a record some present has begun to show: a record nobody has
        // shown yet may belong to a present that itself waits for this workload.
        {
            std::unique_lock lock(shared.interpolationMutex);
            shared.interpolationCondition.wait(lock, [&] {
                const InterpolationRecord& r = shared.interpolationRecords[shared.currentRecord];
                // With ready at 3, a presented count of 1 keeps waiting, while 0 or 3 lets the
                // reset go on.
                return r.presented == 0 || r.presented >= r.ready || !running;
            });
        }
        // The present thread draws from the targets under frameResourcesMutex: none
        // is destroyed while it does.
        std::lock_guard frame(shared.frameResourcesMutex);
        std::lock_guard targets(shared.renderTargetMutex);
        std::lock_guard interpolation(shared.interpolationMutex);
        ext.processor->resetTargets();
    }
    if (configChanged) {
        {
            // The idle thread's predicate reads idleWorkActive under this mutex, so the value
            // copied under configMutex is stored here once that lock is released.
            std::lock_guard lock(idleMutex);
            idleWorkActive = idleWork;
        }
        idleCondition.notify_all();
    }
}

void WorkloadQueue::acknowledgeConfiguration() {
    SharedResources& shared = *ext.shared;
    std::lock_guard lock(shared.configMutex);
    if (shared.configChanged) {
        shared.configApplied = true;
        shared.configChanged = false;
    }
}

void WorkloadQueue::threadLoop() {
    Thread::setCurrentThreadName("Lumra Workload");
    OutputParameters output;
    while (true) {
        std::uint32_t index = 0;
        if (!ring.take(index)) return;
        std::lock_guard processing(processingMutex);
        Workload& slot = slots[index];
        ext.presentQueue->waitForPresentId(slot.presentId);
        // Shutdown may have begun during the wait; the slot is then dropped without publishing its
        // id or moving the barrier.
        if (!running) continue;
        // Started after the wait for the present id, so that wait counts neither towards the frame
        // deadlines nor in workloadTimer.
        const ElapsedTimer clock;
        updateConfiguration(slot, output);

        ScheduleInput in;
        in.targetRate = output.targetRate;
        in.gameRate = slot.gameFrameRate;
        in.repeated = slot.repeated != 0;
        in.debugWeight = slot.debugWeight;
        const std::int64_t matchStart = Timing::now();
        in.hasShownFramebuffer = ext.processor->prepareFrames(slot, index, output.targetRate);
        const double matchingMs = double(Timing::now() - matchStart) / 1e6;
        double renderingMs = 0;
        in.sampleCount = ext.processor->sampleCount();
        in.presentId = slot.presentId;
        ScheduleHost host;
        // The callbacks capture this iteration's locals by reference and must not be called once
        // it ends. Locking per frame lets an idle dispatch in between two frames, and the time
        // spent waiting for the lock is left out of renderingMs.
        host.render = [&](const OutputFrame& frame) {
            std::lock_guard submission(submissionMutex);
            const std::int64_t start = Timing::now();
            ext.processor->processFrame(slot, output, frame);
            renderingMs += double(Timing::now() - start) / 1e6;
        };
        // Published from inside the schedule, so waitForWorkloadId can return while this workload
        // is still being processed.
        host.firstFrameSubmitted = [&] { setProcessedWorkloadId(slot.workloadId); };
        host.newerWorkloadPending = [&] { return ring.pending(); };
        host.reserveTargets = [&](std::uint32_t n) { ext.processor->reserveInterpolationTargets(n); };
        // Read once, so a change of the setting midway cannot mix real times and zeros within one
        // workload.
        const bool deadlines = frameDeadlines;
        host.elapsedMicroseconds = [&] { return deadlines ? clock.elapsedMicroseconds() : 0; };
        schedule.run(in, *ext.shared, host);
        {
            std::lock_guard timers(timerMutex);
            matchingTimer.log(matchingMs);
            rendererTimer.log(renderingMs);
            workloadTimer.log(double(clock.elapsedMicroseconds()) / 1000.0);
        }

        acknowledgeConfiguration();
        if (slot.repeated == 0) advanceBarrier();
    }
}

void WorkloadQueue::idleThreadLoop() {
    Thread::setCurrentThreadName("Lumra Idle");
    while (running) {
        {
            std::unique_lock lock(idleMutex);
            idleCondition.wait(lock, [&] { return idleWorkActive || !running; });
        }
        if (!running) break;
        // Trying instead of blocking means idle work never queues behind a frame being submitted;
        // a missed turn is not counted and is tried again after the sleep.
        if (submissionMutex.try_lock()) {
            ext.processor->idleDispatch();
            idleDispatches += 1;
            submissionMutex.unlock();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace Lumra
