/*
 * Keeps the settings, swap chain size and display candidates that several parts use, and passes
 * interpolated frames from a producer to a presenter. The producer calls beginInterpolation,
 * frameReady for each frame and then finishInterpolation, while the presenter blocks in
 * waitForFrame and reports through framePresented. These calls share one mutex and one condition
 * variable; the configuration and candidate methods take no lock here.
 */
#include "lumra/core/shared_resources.h"

namespace Lumra {

void SharedResources::setSwapChainSize(std::uint32_t width, std::uint32_t height) {
    // The flag is only raised here, so repeating the same size does not cancel a change still
    // waiting to be handled.
    if (width != swapChainWidth || height != swapChainHeight) sizeChanged = true;
    swapChainWidth = width;
    swapChainHeight = height;
}

void SharedResources::updateUserConfiguration(const UserConfiguration& config, bool affectsSizes) {
    userConfig = config;
    configChanged = true;
    configNeedsReset = affectsSizes;
    configApplied = false;
}

void SharedResources::setupConfigurations(const UserConfiguration& user, const EnhancementConfiguration& enhancement,
                                          const EmulatorConfiguration& emulator) {
    userConfig = user;
    enhancementConfig = enhancement;
    emulatorConfig = emulator;
    configChanged = true;
    configNeedsReset = false;
    configApplied = false;
}

void SharedResources::clearDisplayCandidates() {
    displayCandidates.clear();
    candidateSet.clear();
}

void SharedResources::addDisplayCandidate(std::uint32_t address) {
    // The set filters duplicates while the vector keeps first-seen order: A, B, A is stored as A,
    // B.
    if (candidateSet.insert(address).second) displayCandidates.push_back(address);
}

void SharedResources::beginInterpolation(bool switchRecord, std::uint32_t planned) {
    std::unique_lock lock(interpolationMutex);
    if (switchRecord) {
        // Flips between records 0 and 1, and needs no wait.
        currentRecord ^= 1;
    } else {
        // The present thread must have shown what it was given before the record is reused.
        interpolationCondition.wait(lock, [this] {
            const InterpolationRecord& r = interpolationRecords[currentRecord];
            // With 3 frames ready and 2 presented this waits; at 3 it goes on. A count of 0 does
            // not block.
            return r.presented >= r.ready || r.presented == 0;
        });
    }
    interpolationRecords[currentRecord] = {0, 0, planned, false};
    interpolationCondition.notify_all();
}

void SharedResources::frameReady() {
    std::lock_guard lock(interpolationMutex);
    interpolationRecords[currentRecord].ready += 1;
    interpolationCondition.notify_all();
}

void SharedResources::finishInterpolation(bool cutShort) {
    std::lock_guard lock(interpolationMutex);
    InterpolationRecord& r = interpolationRecords[currentRecord];
    // Releases a presenter waiting for a frame that will not come: with 2 of 4 ready,
    // waitForFrame(2) returns false, while waitForFrame(1) still returns true.
    if (cutShort || r.ready < r.total) r.final = true;
    interpolationCondition.notify_all();
}

bool SharedResources::waitForFrame(std::uint32_t k) {
    std::unique_lock lock(interpolationMutex);
    interpolationCondition.wait(lock, [this, k] {
        const InterpolationRecord& r = interpolationRecords[currentRecord];
        return r.ready > k || r.final;
    });
    return interpolationRecords[currentRecord].ready > k;
}

void SharedResources::framePresented(std::uint32_t count) {
    std::lock_guard lock(interpolationMutex);
    // The count is a running total that replaces the old one, not an increment.
    interpolationRecords[currentRecord].presented = count;
    interpolationCondition.notify_all();
}

InterpolationRecord SharedResources::currentInterpolation() {
    std::lock_guard lock(interpolationMutex);
    return interpolationRecords[currentRecord];
}

} // namespace Lumra
