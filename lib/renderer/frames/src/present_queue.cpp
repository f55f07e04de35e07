/*
 * Runs the thread that takes queued presents from the ring, waits for the workload each depends
 * on, and shows one or more frames for it through the present target. Two counters tell other
 * threads how far it is: the presented id rises once the first frame is drawn, the shown id once
 * it has been handed to the swap chain. Interpolation records, shared with the workload thread,
 * say which generated frames are ready and which have been used. A slot stays with this thread
 * until the barrier moves past it.
 */
#include "frames/present_queue.h"

#include "frames/workload_queue.h"
#include "lumra/common/timing.h"
#include "workers/thread.h"

namespace Lumra {

PresentQueue::PresentQueue() = default;

PresentQueue::~PresentQueue() {
    // Cleared before the ring stops, so that a loop iteration still under way sees it and goes
    // back to the ring, where take ends the thread.
    running = false;
    ring.stop();
    if (thread.joinable()) thread.join();
    {
        // Notifying under the mutex means a waiter that has just tested its condition is already
        // asleep and gets the wakeup.
        std::lock_guard lock(presentedMutex);
        presentedCondition.notify_all();
    }
    std::lock_guard inspector(inspectorMutex);
    inspectorHost.reset();
}

void PresentQueue::setup(const External& e) {
    ext = e;
    running = true;
    thread = std::thread(&PresentQueue::threadLoop, this);
}

void PresentQueue::advanceCursor() { ring.advanceWrite(); }

void PresentQueue::repeatLastPresent() { ring.repeatLast(); }

std::uint32_t PresentQueue::previousCursor() { return ring.previous(); }

std::uint32_t PresentQueue::writeCursor() { return ring.write(); }

// Waits out only the present in progress, as the loop holds this mutex for a whole iteration. To
// be sure of a certain present, call waitForPresentId first, as ScreenUpdate does.
void PresentQueue::waitForIdle() { std::lock_guard lock(presentMutex); }

void PresentQueue::waitForPresentId(std::uint64_t id) {
    std::unique_lock lock(presentedMutex);
    // Also returns on shutdown, so coming back does not prove that the id was reached.
    presentedCondition.wait(lock, [&] { return presented >= id || !running; });
}

void PresentQueue::waitForShownId(std::uint64_t id) {
    std::unique_lock lock(presentedMutex);
    presentedCondition.wait(lock, [&] { return shown >= id || !running; });
}

void PresentQueue::setShownId(const Present& slot) {
    {
        std::lock_guard lock(presentedMutex);
        shown = slot.presentId;
    }
    presentedCondition.notify_all();
}

std::uint64_t PresentQueue::presentedId() {
    std::lock_guard lock(presentedMutex);
    return presented;
}

void PresentQueue::setPresentedId(const Present& slot) {
    {
        std::lock_guard lock(presentedMutex);
        presented = slot.presentId;
    }
    presentedCondition.notify_all();
}

// Sets the current record as fully used without showing its frames, so whoever waits for them to
// be consumed can go on.
void PresentQueue::markRecordPresented() {
    SharedResources& shared = *ext.shared;
    std::lock_guard lock(shared.interpolationMutex);
    InterpolationRecord& rec = shared.interpolationRecords[shared.currentRecord];
    rec.presented = rec.total;
    shared.interpolationCondition.notify_all();
}

void PresentQueue::advanceBarrier() { ring.advanceBarrier(); }

void PresentQueue::threadLoop() {
    Thread::setCurrentThreadName("Lumra Present");
    bool swapChainValid = !ext.needsResize;
    while (true) {
        std::uint32_t index = 0;
        bool morePending = false;
        if (!ring.take(index, &morePending)) return;
        std::lock_guard presenting(presentMutex);
        Present& slot = slots[index];
        swapChainValid = ext.target->updateSwapChain(swapChainValid);
        // With a newer present already queued, this one is dropped so that the display does not
        // fall further behind.
        const bool skip = morePending || ext.target->swapChainEmpty();
        ext.workloadQueue->waitForWorkloadId(slot.workloadId);
        if (!running) continue;
        if (skip) {
            // Dropped to catch up: it still counts as shown for whoever waits on it.
            // Its CPU changes still reach the targets: the draw state already counts
            // them as there and will not find them again.
            if (!slot.operations.empty()) ext.target->performOperations(slot);
            markRecordPresented();
            setPresentedId(slot);
            setShownId(slot);
            presentsDropped += 1;
        } else {
            presentFrame(slot, swapChainValid);
        }
        // A repeated slot already passed the barrier the first time it was handled. Moving the
        // barrier again would hand the producer a slot that is still in use.
        if (!slot.repeated) {
            if (!slot.operations.empty()) ext.target->releaseOperations(slot);
            advanceBarrier();
        }
    }
}

void PresentQueue::presentFrame(Present& slot, bool& swapChainValid) {
    SharedResources& shared = *ext.shared;
    std::uint32_t gameRate = 0, targetRate = 0;
    const std::uint32_t sampleCount = ext.target->sampleCount();
    {
        std::lock_guard lock(shared.configMutex);
        targetRate = shared.targetRate;
        gameRate = shared.gameRate;
    }
    // The record this present follows; the workload thread may switch to the other one
    // as soon as frame 0 is out, so it is kept by index.
    InterpolationRecord rec;
    std::uint32_t recordIndex = 0;
    {
        std::lock_guard lock(shared.interpolationMutex);
        recordIndex = shared.currentRecord;
        rec = shared.interpolationRecords[recordIndex];
    }
    if (!slot.operations.empty()) ext.target->performOperations(slot);

    // Starts unlocked; chooseImage may lock it to keep the chosen image in place. It is then held
    // until the first pass of the loop below has drawn.
    std::unique_lock<std::mutex> frameResources(shared.frameResourcesMutex, std::defer_lock);
    const PresentTarget::Choice choice = ext.target->chooseImage(slot, rec, frameResources);
    std::uint32_t frameCount = choice.hasSource ? choice.frameCount : 1;
    if (frameCount == 0) frameCount = 1;

    for (std::uint32_t q = 0; q < frameCount; ++q) {
        bool hasSource = choice.hasSource;
        std::uint32_t source = 0;
        bool hasUpdate = false;
        std::uint32_t update = 0;
        // A single frame uses up the whole record at once. Frame 0 of several, without
        // multisampling, is drawn from source 0 and neither waits for the record nor changes it.
        if (frameCount == 1 || (sampleCount < 2 && q == 0)) {
            if (frameCount == 1) {
                hasUpdate = true;
                update = rec.total;
            }
        } else {
            // Without multisampling frame 0 is the framebuffer's own target and frame q
            // lives in interpolation target q - 1; with it every frame has its target.
            const std::uint32_t k = sampleCount < 2 ? q - 1 : q;
            std::unique_lock lock(shared.interpolationMutex);
            const InterpolationRecord& live = shared.interpolationRecords[recordIndex];
            bool stopped = false;
            while (live.ready <= k) {
                // The record is final and has no target k, so no more are coming: the loop ends
                // after this pass, and the whole record is marked used. Nothing is drawn in this
                // pass, since q is no longer below frameCount.
                if (live.ready == k && live.final) {
                    frameCount = q;
                    hasUpdate = true;
                    update = live.total;
                    stopped = true;
                    break;
                }
                shared.interpolationCondition.wait(lock);
            }
            if (!stopped) {
                hasUpdate = true;
                update = live.presented + 1;
                // Source 0 is the framebuffer's own target, so interpolation targets count from 1.
                // Frames 0, 1, 2 use sources 0, 1, 2 without multisampling and 1, 2, 3 with it.
                source = k + 1;
            } else {
                hasSource = false;
            }
        }
        const bool show = q < frameCount && swapChainValid;
        bool acquired = false;
        if (show) {
            acquired = ext.target->drawFrame(slot, hasSource, source);
            // A window resized under the swap chain: made again, the frame is drawn
            // once more, or the window keeps the last one until the next present.
            if (!acquired)
                acquired = ext.target->updateSwapChain(false) && ext.target->drawFrame(slot, hasSource, source);
            // A failure is passed back by reference: the remaining frames are not drawn, and the
            // next present has the swap chain rebuilt.
            swapChainValid = acquired;
        }
        if (frameResources.owns_lock()) frameResources.unlock();
        if (hasUpdate) {
            std::lock_guard lock(shared.interpolationMutex);
            shared.interpolationRecords[recordIndex].presented = update;
            shared.interpolationCondition.notify_all();
        }
        // Set before the pacing sleep, so waiters on the presented id need not sit through it.
        // Both ids advance even when nothing could be drawn; otherwise their waiters would hang.
        if (q == 0) setPresentedId(slot);
        if (show && acquired) {
            // Paces frames only when the target rate is above the game's own. At a target of 60
            // the next frame goes out no sooner than 16666666 ns after the last one. A rate of 0
            // turns pacing off and must not reach the division.
            if (lastPresentTime != 0 && targetRate != 0 && gameRate < targetRate)
                Timing::preciseSleepUntil(lastPresentTime + 1000000000LL / targetRate);
            // Taken after the sleep, so a late frame moves the schedule on and the following
            // frames are not rushed to catch up.
            lastPresentTime = Timing::now();
            swapChainValid = ext.target->presentImage();
            {
                std::lock_guard timers(timerMutex);
                presentTimer.logAndRestart();
            }
            framesShown += 1;
        }
        if (q == 0) setShownId(slot);
    }
}

} // namespace Lumra
