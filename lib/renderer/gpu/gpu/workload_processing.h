#pragma once
// One output frame of a workload on the GPU, as the workload thread renders it:
// every framebuffer pair's render targets are brought to the size the output
// asks for, the RDRAM changes and framebuffer operations are carried into
// them, the pairs' draws are prepared and recorded into one command list with
// the workload's uploads and the RSP vertex pass, submitted and waited for.
// This is the entry the workload queue calls per output frame; frame matching
// and the interpolation jobs that run before it belong to the queue's side.
#include "gpu/buffer_uploader.h"
#include "gpu/framebuffer_manager.h"
#include "gpu/framebuffer_renderer.h"
#include "gpu/world_vertex_job.h"
#include "gpu/render_target.h"
#include "gpu/render_to_ram.h"
#include "gpu/rsp_processor.h"
#include "gpu/workload_gpu.h"
#include "lumra/core/shared_resources.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace Lumra {

// The framebuffer records and render targets the workload thread and the
// present thread share (the present pass reads the targets on screen).
struct WorkloadTargets {
    explicit WorkloadTargets(tavel::RenderDevice* device, bool usesHDR);
    ~WorkloadTargets();
    FramebufferManager framebuffers;
    RenderTargetManager targets;
    RenderFramebufferManager framebufferObjects;
    NativeImagePool pool;
    std::unique_ptr<RenderTarget> dummyDepthTarget;
};

struct WorkloadFrameParameters {
    float resolutionScale[2] = {1.0f, 1.0f};
    std::uint32_t downsampleMultiplier = 1;
    float nativeAspect = 4.0f / 3.0f, targetAspect = 4.0f / 3.0f;
    float originWeight = 1.0f;
    // The debugger's limits: draw up to this pair and draw call (-1 for all).
    std::int32_t pairLimit = -1, drawCallLimit = -1;
    float currentWeight = 1.0f, previousWeight = 0.0f;
    // The colour image on screen and the pair that writes it (-1 none), and the
    // interpolation target it lands in (may be null).
    RenderTargetKey shownKey{};
    std::int32_t shownPairIndex = -1;
    RenderTarget* target = nullptr;
    // Its 1-based index among the interpolation targets: framebuffer objects drawing
    // into it are cached apart from those of the image's own target.
    std::uint32_t targetIndex = 0;
    bool ubershadersOnly = false, ubershadersVisible = false;
    bool ditherNoise = false, ditherNoiseOverlayC = false;
    // Uploaders whose copies (of this workload's data) the frame records and waits for.
    std::vector<BufferUploader*> uploaders;
    // The world-vertex step runs (the previous game frame matched, so the world
    // transforms of pairs 25 and 26 were uploaded for this frame).
    bool worldVertices = false;
    // The textures the workload's GPU tiles index, in shader-read layout.
    std::vector<const tavel::RenderTexture*> textures;
    // The raw TMEM images of tiles flagged for raw TMEM, by the same index.
    std::vector<const tavel::RenderTexture*> tmemTextures;
    // Raster shaders specialised for the workload's descriptions, when there is a cache.
    RasterShaderCache* shaderCache = nullptr;
};

struct WorkloadFrameTiming {
    double cpuMilliseconds = 0.0;
    double gpuMilliseconds = 0.0;  // submission to completion, measured on the CPU
    // Between the GPU's timestamps at the list's start and end; -1 without them.
    double gpuTimestampMilliseconds = -1.0;
    std::uint32_t preparedPairs = 0;
};

class WorkloadProcessing {
public:
    // `worker` is the "Workload Graphics" worker; `shared` (may be null) gives the
    // frame-resources mutex that keeps the present thread off the targets.
    WorkloadProcessing(RenderWorker* worker, const ShaderLibrary* library, const RasterUberPipelines* uber,
                       WorkloadTargets& targets, SharedResources* shared = nullptr);

    // Pairs are drawn with the sample count of the targets' manager. With 2 or more
    // samples the shown pair is drawn into its own target and resolved into
    // `frame.target`; with one sample the shown image is drawn into `frame.target`.
    WorkloadFrameTiming processWorkload(Workload& workload, WorkloadGPU& gpu, const WorkloadFrameParameters& frame);
    // After the targets' sample count changed (nothing is being processed): the cached
    // framebuffer objects, the dummy depth target and the renderer's dummies go.
    void updateMultisampling();

    // Held while the command list is recorded and executed (the idle thread's dispatch takes it too).
    std::mutex submissionMutex;
    FramebufferRenderer renderer;
    RSPProcessor rspProcessor;
    WorldVertexJob worldVertexJob;

private:
    struct PreparedPair {
        bool prepared = false;
        Framebuffer* color = nullptr;
        Framebuffer* depth = nullptr;
        RenderTarget* colorTarget = nullptr;
        RenderTarget* depthTarget = nullptr;
        RenderTargetKey colorKey{}, depthKey{};
        float scale[2] = {1.0f, 1.0f};
        std::uint32_t width = 0, height = 0;
        float misalignment = 0.0f;
    };
    PreparedPair preparePair(const Workload& workload, std::uint32_t index, const WorkloadFrameParameters& frame);
    void bringImages(Workload& workload, std::uint32_t index, PreparedPair& p);

    RenderWorker* worker_;
    // Two timestamps around each workload's list (none when the device makes no pool).
    std::unique_ptr<tavel::RenderQueryPool> queryPool_;
    const ShaderLibrary* library_;
    const RasterUberPipelines* uber_;
    WorkloadTargets& t_;
    SharedResources* shared_;
    // The frame's textures with the tile copies the workload's tiles sample appended.
    void bindTileCopies(Workload& w, const WorkloadFrameParameters& frame);
    std::vector<const tavel::RenderTexture*> textures_, tmemTextures_;
    std::vector<tavel::RenderTextureBarrier> copyBarriers_;
    std::vector<PreparedPair> prepared_;
    std::unordered_set<RenderTarget*> resized_;
};

} // namespace Lumra
