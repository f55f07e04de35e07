#pragma once
// Presenting a slot into the swap chain on the "Present Graphics" worker: acquire an
// image, clear it to opaque black, draw the chosen image with the present pass, let
// the UI draw on top, and present. Where the image comes from (a render target, an
// interpolation target, RDRAM) is the source provider's business.
#include "frames/application_window.h"
#include "frames/present_pass.h"
#include "frames/present_queue.h"
#include "workers/render_worker.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Lumra {

struct PresentSource {
    tavel::RenderTexture* texture = nullptr;  // in the shader-read layout
    std::uint32_t width = 0, height = 0;
    float resolutionScale[2] = {1, 1};
    std::uint32_t downsampleMultiplier = 1;
    // Recorded on the present worker's list before the texture is read (the
    // resolve of a multisampled target); may be empty.
    std::function<void(RenderWorker*)> prepare;
};

class SwapChainPresenter : public PresentTarget {
public:
    struct External {
        tavel::RenderDevice* device = nullptr;
        tavel::RenderSwapChain* swapChain = nullptr;
        RenderWorker* worker = nullptr;
        ShaderLibrary* shaderLibrary = nullptr;
        SharedResources* shared = nullptr;
        // Its monitor's rate bounds the display rate; may be null.
        ApplicationWindow* window = nullptr;
    };
    // Chooses the image of a slot and the frame count (the present queue's step 3).
    std::function<Choice(Present&, const InterpolationRecord&, std::unique_lock<std::mutex>&)> choose;
    // The texture of source 0 (the chosen image) or k (interpolation target k - 1).
    std::function<PresentSource(Present&, std::uint32_t)> source;
    // The sample count of the targets the sources come from; empty is one sample.
    std::function<std::uint32_t()> samples;
    // Draws the UI over the frame (the UI's draw hook); may be empty.
    std::function<void(tavel::RenderCommandList*, tavel::RenderFramebuffer*)> drawUI;
    // Draws the inspector over the UI, under inspectorMutex, which stays held until the
    // frame's commands have run (the host may not go while they use its buffers).
    std::function<void(tavel::RenderCommandList*)> drawInspector;
    std::recursive_mutex* inspectorMutex = nullptr;
    // A slot's framebuffer operations and their release; may be empty.
    std::function<void(Present&, RenderWorker*)> operations;
    std::function<void(Present&)> releaseOperationsOf;

    explicit SwapChainPresenter(const External& ext);
    ~SwapChainPresenter() override;

    void performOperations(Present& slot) override {
        if (operations) operations(slot, ext.worker);
    }
    void releaseOperations(Present& slot) override {
        if (releaseOperationsOf) releaseOperationsOf(slot);
    }
    bool updateSwapChain(bool swapChainValid) override;
    bool swapChainEmpty() override { return ext.swapChain->isEmpty(); }
    std::uint32_t sampleCount() override { return samples ? samples() : 1; }
    Choice chooseImage(Present& slot, const InterpolationRecord& record,
                       std::unique_lock<std::mutex>& frameResources) override;
    bool drawFrame(Present& slot, bool hasSource, std::uint32_t source) override;
    bool presentImage() override;

private:
    External ext;
    PresentPass pass;
    std::unique_ptr<tavel::RenderCommandSemaphore> acquireSemaphore;
    std::vector<std::unique_ptr<tavel::RenderCommandSemaphore>> releaseSemaphores;
    std::vector<std::unique_ptr<tavel::RenderFramebuffer>> framebuffers;
    void refreshDisplayRate();

    std::uint32_t index = 0;
    // Xvfb and lavapipe report no swap-chain rate: only the window's counts then.
    std::uint32_t lastSwapChainRate = 0xFFFFFFFFu;
};

} // namespace Lumra
