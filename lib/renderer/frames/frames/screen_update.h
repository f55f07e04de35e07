#pragma once
// Every vertical interrupt's screen update: whether the screen has to change, the VI
// history the game's frame rate comes from, and the present published to the present
// queue; and the stamps that tie workloads and presents together (every present carries
// the last workload's id, every workload the last present's).
#include "frames/present_queue.h"
#include "frames/workload_queue.h"
#include "lumra/common/vi.h"
#include "lumra/core/settings.h"

#include <cstdint>
#include <functional>

namespace Lumra {

class ScreenUpdate {
public:
    struct External {
        WorkloadQueue* workloads = nullptr;
        PresentQueue* presents = nullptr;
        const std::uint8_t* rdram = nullptr;
        std::size_t rdramSize = 0;
        const EnhancementConfiguration* enhancement = nullptr;
        // CPU writes into the displayed framebuffer: appends the operations that bring
        // them into its render target to the slot; true when it did (the framebuffer
        // manager's part).
        std::function<bool(Present&, std::uint32_t origin, std::uint32_t width, std::uint32_t pixelSize)> ramWrites;
        // The inspector's pass over the last workload, run on every paused screen update
        // before that workload is submitted again; may be empty.
        std::function<void()> inspectorPass;
    };
    // What the debugger asks of the stamps, and its pause.
    struct Debugger {
        bool paused = false;
        // {depth buffer viewed, pair drawn up to (-1 all), viewed address, draw call
        // drawn up to (-1 all)}.
        std::array<std::int32_t, 4> view{0, -1, 0, -1};
        float weight = 1.0f;
        FreeCameraOverride freeCamera;
        std::int32_t viewedPair = -1;
        std::int32_t viewedAddress = 0;
    };

    explicit ScreenUpdate(const External& ext) : ext(ext) {}

    void fillWorkloadEnd(Workload& workload, bool repeated);
    void fillPresent(Present& slot, bool repeated);
    // Returns whether a present was published.
    bool present(const VI& vi, bool early);

    Debugger debugger;
    VIHistory viHistory;
    std::uint64_t workloadCounter = 0;
    std::uint64_t presentCounter = 0;
    std::uint64_t viCount = 0;

private:
    External ext;
    VI lastVI;
    std::uint64_t lastVIImageHash = 0;
};

} // namespace Lumra
