#pragma once
// What the Gfx thread, the workload thread and the present thread share beyond the
// workload and present slots: the window's size and rate, the configurations in force
// and their change flags, the framebuffers that may be on screen and the progress of
// interpolated frames. Each group of members has its lock; the comments say which.
#include "lumra/core/settings.h"
#include "lumra/core/user_configuration.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace Lumra {

struct InterpolationRecord {
    std::uint32_t presented = 0;  // written by the present thread
    std::uint32_t ready = 0;      // written by the workload thread
    std::uint32_t total = 0;
    bool final = false;
};

struct SharedResources {
    // Guarded by configMutex.
    std::uint32_t swapChainWidth = 0;
    std::uint32_t swapChainHeight = 0;
    std::uint32_t displayRefreshRate = 0;
    float resolutionScale[2] = {1.0f, 1.0f};
    std::uint32_t targetRate = 0;
    UserConfiguration userConfig;
    EnhancementConfiguration enhancementConfig;
    EmulatorConfiguration emulatorConfig;
    bool sizeChanged = false;
    bool configChanged = true;
    bool configNeedsReset = true;
    bool configApplied = false;
    std::mutex configMutex;

    // Guarded by renderTargetMutex (with the resets of the framebuffer and render-target
    // managers, which join this record with the GPU side).
    std::mutex renderTargetMutex;
    std::uint32_t gameRate = 0;
    std::vector<std::uint32_t> displayCandidates;
    std::unordered_set<std::uint32_t> candidateSet;

    // Guarded by interpolationMutex; interpolationCondition is broadcast on every change.
    InterpolationRecord interpolationRecords[2];
    std::uint32_t currentRecord = 0;
    std::mutex interpolationMutex;
    std::condition_variable interpolationCondition;

    // Held for a whole output frame by workload processing and while presenting.
    std::mutex frameResourcesMutex;

    // Caller holds configMutex. A different size also raises sizeChanged.
    void setSwapChainSize(std::uint32_t width, std::uint32_t height);
    // The application's configuration update, under configMutex.
    void updateUserConfiguration(const UserConfiguration& config, bool affectsSizes);
    // The set-up copy of all three configurations, under configMutex.
    void setupConfigurations(const UserConfiguration& user, const EnhancementConfiguration& enhancement,
                             const EmulatorConfiguration& emulator);
    // Caller holds renderTargetMutex. Newest pair first, each address once.
    void clearDisplayCandidates();
    void addDisplayCandidate(std::uint32_t address);

    // The interpolation-record protocol; each takes interpolationMutex itself.
    // Starts a record for planned frames, switching to the other record first when asked.
    void beginInterpolation(bool switchRecord, std::uint32_t planned);
    void frameReady();
    void finishInterpolation(bool cutShort);
    // Present thread: waits until frame k of the current record may be shown; false when
    // the record ended before it.
    bool waitForFrame(std::uint32_t k);
    void framePresented(std::uint32_t count);
    InterpolationRecord currentInterpolation();
};

} // namespace Lumra
