/*
 * Decides for each video interface update whether a new present is queued, and numbers workloads
 * and presents so that each present names the workload it must wait for. An update is queued when
 * it comes early, when the registers changed, when RAM writes were found, or when the picture in
 * RDRAM has a new hash. It also records how many updates each picture stayed up. While the
 * debugger is paused, the last slots of both queues are replayed instead.
 */
#include "frames/screen_update.h"

#include <xxhash.h>

#include <algorithm>

namespace Lumra {

void ScreenUpdate::fillWorkloadEnd(Workload& w, bool repeated) {
    workloadCounter += 1;
    w.workloadId = workloadCounter;
    // The present counter is not raised here, so a workload carries the id of the last present
    // before it. When both are filled, this must run before fillPresent, which copies the workload
    // id.
    w.presentId = presentCounter;
    w.debugView = debugger.view;
    w.debugWeight = debugger.weight;
    w.freeCamera = debugger.freeCamera;
    w.repeated = repeated ? 1 : 0;
}

void ScreenUpdate::fillPresent(Present& slot, bool repeated) {
    presentCounter += 1;
    slot.presentId = presentCounter;
    slot.workloadId = workloadCounter;
    slot.repeated = repeated;
    slot.overrideAddress = debugger.viewedAddress;
    slot.overrideValid = debugger.viewedPair >= 0;
}

bool ScreenUpdate::present(const VI& vi, bool early) {
    if (!early && debugger.paused) {
        // The paused frame is drawn again with the debugger's current view: both queues
        // replay their last slots under fresh ids.
        ext.workloads->waitForWorkloadId(workloadCounter);
        ext.presents->waitForPresentId(presentCounter);
        ext.workloads->waitForIdle();
        ext.presents->waitForIdle();
        if (ext.inspectorPass) ext.inspectorPass();
        fillWorkloadEnd(ext.workloads->slot(ext.workloads->previousCursor()), true);
        fillPresent(ext.presents->slot(ext.presents->previousCursor()), true);
        ext.workloads->repeatLastWorkload();
        ext.presents->repeatLastPresent();
        // Checked again because the inspector pass may have ended the pause; this update then goes
        // on as a normal one.
        if (debugger.paused) return false;
    }
    Present& slot = ext.presents->writeSlot();
    slot.ramCopy.clear();
    slot.operations.clear();
    const bool presentEarlyMode =
        !ext.presents->showRAMFramebuffer &&
        ext.enhancement != nullptr &&
        ext.enhancement->presentation.mode == EnhancementConfiguration::PresentationMode::PresentEarly;
    const std::uint32_t origin = vi.originForField();
    const std::array<std::int32_t, 4> view = vi.viewRectangle();
    const std::uint32_t pixelSize = vi.pixelSize();
    const bool visible = vi.isVisible();

    bool changed = false;
    if (!early) {
        changed = vi.differs(lastVI);
        lastVI = vi;
        if (visible && changed) {
            // The count covers the update that first showed the picture: a change, two repeats and
            // another change push 2 + 1 = 3.
            viHistory.push(vi, std::uint32_t(view[0]));
            viHistory.pushFrameCount(std::uint32_t(viCount + 1));
            viCount = 0;
        } else if (visible) {
            viCount += 1;
        }
        // In this mode normal updates only keep the history; the presents come from the early
        // calls.
        if (presentEarlyMode) return false;
    }

    bool ramWritten = false;
    bool imageChanged = false;
    if (visible) {
        if (ext.ramWrites) ramWritten = ext.ramWrites(slot, origin, std::uint32_t(view[0]), pixelSize);
        if (pixelSize == 2 || pixelSize == 3) {
            // Only what lies inside RDRAM is copied: an origin near its end must not
            // read past it.
            const std::size_t bytes = std::size_t(std::max(0, view[0])) * std::size_t(std::max(0, view[1])) *
                                      (pixelSize == 2 ? 2 : 4);
            // Clamping the start keeps the subtraction below from wrapping. A 320x240 picture of
            // 2-byte pixels needs 153600 bytes; if it starts 100000 bytes before the end, those
            // are copied and the other 53600 are filled with zeros.
            const std::size_t start = std::min<std::size_t>(origin, ext.rdramSize);
            const std::size_t available = std::min(bytes, ext.rdramSize - start);
            if (ext.rdram != nullptr)
                slot.ramCopy.assign(ext.rdram + start, ext.rdram + start + available);
            slot.ramCopy.resize(bytes, 0);
            const std::uint64_t hash = XXH3_64bits(slot.ramCopy.data(), slot.ramCopy.size());
            imageChanged = hash != lastVIImageHash;
            lastVIImageHash = hash;
        }
    }
    if (!early && !ramWritten && !changed && !imageChanged) return false;
    slot.vi = vi;
    fillPresent(slot, false);
    // The slot goes to the present thread here, so everything in it must be filled in before.
    ext.presents->advanceCursor();
    if (imageChanged && !early && !changed && !ramWritten) {
        // This update was already counted above as a repeat, so no 1 is added: a change, two
        // repeats and a new image push 3.
        viHistory.pushFrameCount(std::uint32_t(viCount));
        viCount = 0;
    }
    return true;
}

} // namespace Lumra
