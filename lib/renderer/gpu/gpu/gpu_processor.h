#pragma once
#include "frames/game_frame.h"
#include "frames/present_queue.h"
#include "frames/swap_chain_presenter.h"
#include "frames/workload_queue.h"
#include "gpu/buffer_uploader.h"
#include "gpu/framebuffer_renderer.h"
#include "gpu/render_target.h"
#include "gpu/render_to_ram.h"
#include "gpu/workload_processing.h"

#include <atomic>
#include "lumra/common/vi.h"
#include "lumra/core/shared_resources.h"
#include "raster_shader_uber.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Lumra {

// The GPU side of the workload thread: every workload the flush prepared is drawn into
// the shared render targets at the output scale, where the present thread finds the
// image the VI shows. Workloads the flush already drew into RDRAM (render to RAM) are
// left to the RAM path.
//
// With an output rate above the game's, each workload is matched against the one
// before it (its game frame) and yields several output frames: the preparation jobs
// upload the transforms of each frame's interpolation position over the flush's raw
// ones. With one sample frame 0 lands in the on-screen framebuffer's own target and
// frame k in interpolation target k - 1; multisampled, every frame is drawn into the
// framebuffer's target and resolved into interpolation target k. The present thread
// shows them one after the other.
class GPUProcessor : public WorkloadProcessor {
public:
    struct External {
        tavel::RenderDevice* device = nullptr;
        RenderToRAM* renderToRAM = nullptr;
        ShaderLibrary* shaderLibrary = nullptr;
        SharedResources* shared = nullptr;
        WorkloadQueue* workloadQueue = nullptr;
        RenderWorker* workloadWorker = nullptr;
        bool usesHDR = false;
        // The shared targets' samples; the pipelines are built for them.
        tavel::RenderMultisampling multisampling;
        // Specialised raster shaders, and its ubershaders drawn with until they are
        // built (null: ubershaders of this processor's own, built for `multisampling`).
        RasterShaderCache* shaderCache = nullptr;
    };

    explicit GPUProcessor(const External& ext);

    // What the flush handed over with each slot (written before the slot is published).
    struct SlotData {
        bool prepared = false;
        std::vector<const tavel::RenderTexture*> textures, tmemTextures;
    };
    SlotData slots[WorkloadQueue::slotCount];

    bool prepareFrames(Workload& slot, std::uint32_t slotIndex, std::uint32_t targetRate) override;
    void processFrame(Workload& slot, const OutputParameters& output, const OutputFrame& frame) override;
    void reserveInterpolationTargets(std::uint32_t count) override;
    std::uint32_t sampleCount() override { return targets.targets.sampleCount(); }
    // A new sample count, while neither queue works (and after the shader cache's own
    // set-up for it): the ubershaders follow it, the shared render targets, tile
    // copies and framebuffer objects are dropped.
    void updateMultisampling(const tavel::RenderMultisampling& multisampling);
    void resetTargets() override;
    // The empty compute dispatch on the workload worker, skipped while a workload
    // is being recorded or submitted.
    void idleDispatch() override;
    std::atomic<std::uint64_t> idleSubmissions{0};
    // The image the VI shows as the workloads left it, or none (the RAM path then),
    // and how many frames it yields: the record's total when the framebuffer is the
    // one the workloads drew for the screen (its interpolated frames follow), else 1.
    // With Skip Buffering the newest image the workloads finished is shown instead of
    // the VI's, when the VI has shown that image before with the same geometry.
    // Called on the present thread; holds frameResources while frame 0 is drawn.
    PresentTarget::Choice chooseShown(const Present& slot, const InterpolationRecord& record,
                                      std::unique_lock<std::mutex>& frameResources, PresentSource& source);

    // One of the last three VIs the present thread showed had this image, with the
    // output geometry of `vi`.
    bool shownBefore(const Framebuffer& candidate, const VI& vi) const;

    // Interpolation target k - 1 as the source of frame k (present thread).
    PresentSource interpolatedSource(std::uint32_t k);

    // CPU changes of the shown image travel with the presents. On the Gfx thread: the
    // RAM path's record of the image uploads them into this processor's present pool
    // and the slot gets their operations. On the present thread: they are performed
    // on the shared targets, and released once the slot is done.
    bool shownChanges(Present& slot, const std::uint8_t* rdram, std::uint32_t rdramSize, std::uint32_t origin,
                      std::uint32_t width, std::uint32_t siz);
    void performPresentOperations(Present& slot, RenderWorker* worker);
    void releasePresentOperations(Present& slot);

    const External ext;
    WorkloadTargets targets;

private:
    void takeUbershaders(const tavel::RenderMultisampling& multisampling);
    std::unique_ptr<RasterShaderUber> uber;
    RasterUberPipelines pipelines;
    std::unique_ptr<WorkloadProcessing> processing;
    std::uint32_t current = 0;
    RenderTargetKey shownKey{};
    std::int32_t shownPairIndex = -1;
    // The two game frames, alternated: frames[currentFrame] is the one being output.
    GameFrame frames[2];
    std::uint32_t currentFrame = 0;
    bool matchUsedUploader = false, tilesMoved = false, lookAtsMatched = false;
    // The velocities of frame matching, and one uploader per preparation job (view,
    // world, tile, look-at).
    BufferUploader matchUploader;
    std::array<std::unique_ptr<BufferUploader>, 4> jobUploaders;
    // The VIs the present thread showed (with the framebuffer widths), for Skip Buffering.
    VIHistory presentedVIs;
    // Grown under interpolationMutex by the workload thread, read by the present thread.
    std::vector<std::unique_ptr<RenderTarget>> interpolationTargets;
    // The queue whose thread calls this, kept from the start: its owner may already
    // have let go of it while the queue's destructor waits for that thread.
    WorkloadQueue* queue;
    std::mutex operationsMutex;
    GPUPooledTextureFactory operationsFactory;
    TexturePool operationsPool;
    PooledTextureProvider operationsTextures;
};

} // namespace Lumra
