#pragma once
// Carries presents from the Gfx thread to the screen: a ring of four slots, one per
// screen update, and the "Lumra Present" thread that takes them in order, waits for the
// workload each follows, drops a present when a newer one is queued behind it, shows
// the chosen image (or the interpolated frames of its record) and paces the output.
#include "frames/ring_cursors.h"
#include "lumra/common/timing.h"
#include "lumra/common/vi.h"
#include "lumra/core/shared_resources.h"
#include "lumra/core/workload.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Lumra {

class ImGuiHost;
class WorkloadQueue;

// The inspector host is made and destroyed by the application, which knows its type;
// the queue only owns it, so the frame pipeline does not link ImGui.
struct InspectorHostDeleter {
    void (*destroy)(ImGuiHost*) = nullptr;
    void operator()(ImGuiHost* host) const {
        if (host != nullptr && destroy != nullptr) destroy(host);
    }
};
using InspectorHostPointer = std::unique_ptr<ImGuiHost, InspectorHostDeleter>;

struct Present {
    VI vi;
    std::vector<std::uint8_t> ramCopy;
    std::vector<FramebufferOperation> operations;
    std::int32_t overrideAddress = 0;
    bool overrideValid = false;
    bool repeated = false;
    std::uint64_t presentId = 0;
    std::uint64_t workloadId = 0;
};

// What presenting one slot needs from the GPU side; tests stand in fakes.
class PresentTarget {
public:
    virtual ~PresentTarget() = default;
    // Follows the swap chain's size and the display rate; returns the new validity.
    virtual bool updateSwapChain(bool swapChainValid) { return swapChainValid; }
    virtual bool swapChainEmpty() { return false; }
    // Sample count of the shared render targets.
    virtual std::uint32_t sampleCount() { return 1; }
    // The slot's framebuffer operations (before choosing the image) and their release.
    virtual void performOperations(Present&) {}
    virtual void releaseOperations(Present&) {}
    struct Choice {
        bool hasSource = false;
        // Frames the image yields: 1, or the current record's total for a displayed
        // framebuffer (its interpolated frames follow).
        std::uint32_t frameCount = 1;
    };
    // Chooses the image to show. May lock frameResources (held until frame 0 is drawn)
    // when the image may still be overwritten by the next workload.
    virtual Choice chooseImage(Present& slot, const InterpolationRecord& record,
                               std::unique_lock<std::mutex>& frameResources) = 0;
    // Acquires a swap-chain image and draws frame source into it: 0 the chosen image,
    // k the interpolation target k - 1, and with hasSource false only the clear (with
    // the UI on top). Returns false when no image could be acquired.
    virtual bool drawFrame(Present& slot, bool hasSource, std::uint32_t source) = 0;
    // Presents the image drawn last; false when the swap chain became invalid.
    virtual bool presentImage() = 0;
};

class PresentQueue {
public:
    static constexpr std::uint32_t slotCount = RingCursors::slotCount;

    struct External {
        WorkloadQueue* workloadQueue = nullptr;
        SharedResources* shared = nullptr;
        PresentTarget* target = nullptr;
        // The swap chain needs a resize before the first present.
        bool needsResize = false;
    };

    PresentQueue();
    ~PresentQueue();
    PresentQueue(const PresentQueue&) = delete;
    PresentQueue& operator=(const PresentQueue&) = delete;

    void setup(const External& ext);
    Present& writeSlot() { return slots[writeCursor()]; }
    // A slot by index: the producer restamps the last published one before repeating it.
    Present& slot(std::uint32_t index) { return slots[index % slotCount]; }
    void advanceCursor();
    void repeatLastPresent();
    std::uint32_t previousCursor();
    std::uint32_t writeCursor();
    void waitForIdle();
    void waitForPresentId(std::uint64_t id);
    // Returns once the present's first frame went to the swap chain (or could not,
    // or a newer present took its place); waitForPresentId returns once it is drawn.
    void waitForShownId(std::uint64_t id);
    std::uint64_t presentedId();
    // The producer waits in advanceCursor for a slot to be finished.
    bool producerWaiting() { return ring.producerWaiting(); }

    std::atomic<bool> showRAMFramebuffer{false};
    // Guards the inspector host and its frame: the Gfx thread builds the frame under
    // it, the present thread draws it, the main thread feeds it input and creates and
    // destroys it. Taken after every other lock of the present thread.
    std::recursive_mutex inspectorMutex;
    InspectorHostPointer inspectorHost;
    // Counters for the inspector and tests.
    std::atomic<std::uint64_t> framesShown{0};
    std::atomic<std::uint64_t> presentsDropped{0};
    // The time between presents, in ms; the inspector copies it under timerMutex.
    std::mutex timerMutex;
    ProfilingTimer presentTimer{120};

private:
    void threadLoop();
    void presentFrame(Present& slot, bool& swapChainValid);
    void setPresentedId(const Present& slot);
    void setShownId(const Present& slot);
    void markRecordPresented();
    void advanceBarrier();

    External ext;
    Present slots[slotCount];
    // The barrier starts on slot 0: the producer may fill three slots ahead.
    RingCursors ring{0};
    std::uint64_t presented = 0;
    std::uint64_t shown = 0;
    std::mutex presentedMutex;
    std::condition_variable presentedCondition;
    std::thread thread;
    std::mutex presentMutex;
    std::atomic<bool> running{false};
    std::int64_t lastPresentTime = 0;
};

} // namespace Lumra
