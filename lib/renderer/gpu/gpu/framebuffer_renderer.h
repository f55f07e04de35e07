#pragma once
// Turns the framebuffer pairs of a workload into GPU commands: every draw
// call of a pair becomes a draw command placed on the target by the
// resolution scale, the aspect squeeze and the origins of extended commands,
// with its raster pipeline chosen; recording then replays a pair's commands
// into its render targets.
#include "descriptor_sets.h"
#include "gpu/render_target.h"
#include "gpu/workload_gpu.h"
#include "lumra/common/fixed_rect.h"
#include "lumra/core/workload.h"
#include "raster_shader_cache.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Lumra {

struct RenderWorker;
class RasterShaderUber;
class ShaderLibrary;

// Target pixels of a 10.2 rectangle placed as the draw preparation places it.
std::array<std::int32_t, 4> fixedRectToScissor(const FixedRect& rect, const float scale[2], std::int32_t nativeWidth,
                                               float factor, float originWeight, std::int32_t offset,
                                               std::uint16_t leftOrigin, std::uint16_t rightOrigin);
tavel::RenderViewport fixedRectToViewport(const FixedRect& rect, const float scale[2], std::int32_t nativeWidth,
                                          float factor, float originWeight, float offset, std::uint16_t leftOrigin,
                                          std::uint16_t rightOrigin);
std::array<std::int32_t, 4> clampScissorToViewport(const std::array<std::int32_t, 4>& scissor,
                                                   const tavel::RenderViewport& viewport);

// The ubershader pipeline set of the raster shader cache, as far as the
// renderer uses it: its layout, its eight pipelines chosen by three depth and
// coverage switches, and the three overlay pipelines.
struct RasterUberPipelines {
    const tavel::RenderPipelineLayout* layout = nullptr;
    std::array<tavel::RenderPipeline*, 8> pipelines{};
    std::array<tavel::RenderPipeline*, 3> overlays{};
    tavel::RenderPipeline* getPipeline(bool depthCompare, bool depthUpdate, bool coverageBit) const {
        return pipelines[(depthCompare ? 1 : 0) | (depthUpdate ? 2 : 0) | (coverageBit ? 4 : 0)];
    }
};

// The raster shader cache's ubershader set as the renderer uses it; only after
// its pipelines were created.
RasterUberPipelines uberPipelinesOf(const RasterShaderUber& uber);

enum class DrawCommandType : std::uint32_t { None = 0, RSPTriangles = 2, RDPTriangles = 3, Rectangle = 4, Fill = 5, VertexTest = 6 };

struct DrawCommand {
    DrawCommandType type = DrawCommandType::None;
    ShaderDescription description{};
    std::array<std::int32_t, 4> fillRect{};
    std::array<float, 4> fillColor{};
    // 16-bit fills whose word has unequal halves: odd native columns take this
    // colour; the columns are fillColumnWidth target pixels wide from
    // fillColumnOrigin, where an even column starts.
    bool fillAlternates = false;
    std::array<float, 4> fillColorOdd{};
    float fillColumnWidth = 1.0f, fillColumnOrigin = 0.0f;
    // Target pixels per native row, for the field scissor's rows.
    float fillRowHeight = 1.0f;
    float fillDepth = 1.0f;
    struct {
        float resolutionScale[2];
        std::uint32_t vertexIndex, srcIndexStart, dstIndexStart, indexCount;
    } vertexTest{};
    tavel::RenderPipeline* pipeline = nullptr;
    float screenScale[2] = {1.0f, 1.0f};
    float screenOffset[2] = {0.0f, 0.0f};
    std::array<std::int32_t, 4> scissor{};
    std::uint32_t start = 0;
    std::uint32_t triangleCount = 0;
    std::uint8_t flags = 0;
    // Fill-mode draws: the RDP's fill word and the colour image's pixel size,
    // pushed to the raster program.
    std::uint32_t fillWord = 0, fillSize = 0;
    // The field scissor: 0 draws every line, 2 the even ones, 3 the odd ones.
    std::uint32_t fieldLines = 0;
    // RSP draws: the first face index, drawn from when a vertex test could not run.
    std::uint32_t faceStart = 0;
};

struct FramebufferEntry {
    RenderTarget* colorTarget = nullptr;
    RenderTarget* depthTarget = nullptr;
    tavel::RenderFramebuffer* framebuffer = nullptr;
    // The same targets with the depth attachment read-only, for decal draws that read it.
    tavel::RenderFramebuffer* readOnlyFramebuffer = nullptr;
    std::vector<std::vector<std::uint32_t>> commandLists;
    std::vector<std::uint32_t> commandRuns;
    tavel::RenderViewport viewport;
    float params[5] = {0, 0, 1, 1, 0};  // resolution, resolution scale, horizontal misalignment
    float pixelOffset[2] = {0, 0};      // the half-pixel offset P of the preparation
    // The pair's FramebufferParams and the set that binds them with the images it reads.
    std::unique_ptr<tavel::RenderBuffer> paramsBuffer;
    // Set 3 while depth is written (a dummy stands for the depth image) and while
    // it is read (the depth target itself, for decal draws).
    std::unique_ptr<FramebufferRendererDescriptorFramebufferSet> framebufferSet, depthReadSet;
};

// An upload-heap buffer rewritten whole by the CPU before each submission.
struct HostBuffer {
    std::unique_ptr<tavel::RenderBuffer> buffer;
    std::uint64_t capacity = 0;
    // Grows to hold `bytes` (at least 256) and copies them in.
    void write(tavel::RenderDevice* device, const void* data, std::uint64_t bytes, std::uint32_t flags);
};

struct FramebufferPairInputs {
    RenderWorker* worker = nullptr;
    RenderTarget* colorTarget = nullptr;
    RenderTarget* depthTarget = nullptr;
    tavel::RenderFramebuffer* framebuffer = nullptr;
    tavel::RenderFramebuffer* readOnlyFramebuffer = nullptr;
    const Workload* workload = nullptr;
    std::uint32_t pairIndex = 0;
    std::int32_t nativeWidth = 320;
    std::uint32_t targetWidth = 0, targetHeight = 0;
    RasterShaderCache* shaderCache = nullptr;
    const RasterUberPipelines* uber = nullptr;
    float scale[2] = {1.0f, 1.0f};
    float nativeAspect = 4.0f / 3.0f, targetAspect = 4.0f / 3.0f;
    float originWeight = 1.0f;
    float misalignment = 0.0f;
    bool ubershadersOnly = false;
    bool ditherNoise = false, ditherNoiseOverlayC = false;
    std::uint32_t budget = 0xFFFFFFFFu;
};

class FramebufferRenderer {
public:
    FramebufferRenderer() = default;
    ~FramebufferRenderer();
    FramebufferRenderer(const FramebufferRenderer&) = delete;
    FramebufferRenderer& operator=(const FramebufferRenderer&) = delete;

    std::vector<DrawCommand> drawCommands;
    std::vector<RenderIndices> renderIndices;
    std::vector<FramebufferEntry> framebufferEntries;
    std::uint32_t framebufferEntryCount = 0;
    std::uint32_t frameCount = 0;

    // The records the raster programs read besides the workload's buffer pairs.
    struct FrameParams {
        std::uint32_t frameCount = 0, viewUbershaders = 0;
        float ditherNoiseStrength = 0.0f;
    } frameParams;

    // Starts a workload drawn into targets of `multisampling`'s sample count: the
    // dummies follow that count (the multisampled programs read a multisampled depth).
    void resetFramebuffers(const tavel::RenderMultisampling& multisampling = {});
    // After a change of the sample count: the dummies are made again by the next workload.
    void updateMultisampling();
    // Prepares one pair; its entry index is the order of the calls since resetFramebuffers.
    void addFramebuffer(const FramebufferPairInputs& inputs);
    // Writes the per-draw records (render indices, frame constants, the GPU
    // tiles) and binds the workload's buffers and `textures` (indexed by the
    // GPU tiles' texture index; the rest of the array gets a dummy) to the
    // raster sets, and `tmemTextures` (raw TMEM images, 1D R8_UINT of 4096, by
    // the same index) to the TMEM array. `gpu` must outlive the recording.
    // Before recordFramebuffer whenever a pair has draws of the raster program.
    void uploadRendererBuffers(RenderWorker* worker, const ShaderLibrary* library, const RasterUberPipelines* uber,
                               const Workload& workload, WorkloadGPU& gpu,
                               const std::vector<const tavel::RenderTexture*>& textures,
                               const std::vector<const tavel::RenderTexture*>* tmemTextures = nullptr);
    // Records one prepared pair: fills clear their rectangles, draws run the
    // raster pipelines chosen at preparation over the workload's vertices.
    void recordFramebuffer(RenderWorker* worker, std::uint32_t entryIndex);
    void advanceFrame() { frameCount++; }
    // Binds the raster layout, its four sets, the entry's viewport and the RDP
    // vertex streams, as the recording does before its first draw (after
    // uploadRendererBuffers; the benchmark's bare pipeline draws with them).
    void bindRasterState(tavel::RenderCommandList* list, std::uint32_t entryIndex);

    // Entries of the texture array the device's raster layout holds.
    std::uint32_t textureArraySize() const { return textureCount_; }
    // Texture sets the last uploadRendererBuffers filled: a workload that samples
    // more textures than the array holds is drawn in runs of commands, each
    // with a set of its own, its GPU tiles naming textures by their slot there.
    std::uint32_t textureBatchCount() const { return std::uint32_t(batches_.size()); }

private:
    struct EntryRecorder;
    void createDummies(RenderWorker* worker);
    void uploadDummies(tavel::RenderCommandList* list);
    void bindRasterStreams(tavel::RenderCommandList* list);
    void bindFramebufferSet(FramebufferEntry& entry);
    void assignTextureBatches(const std::vector<GPUTile>& tiles, std::size_t textureCount);

    tavel::RenderDevice* device_ = nullptr;
    const ShaderLibrary* library_ = nullptr;
    const RasterUberPipelines* uber_ = nullptr;
    WorkloadGPU* gpu_ = nullptr;
    std::uint32_t textureCount_ = 0;
    std::unique_ptr<FramebufferRendererDescriptorCommonSet> commonSet_;
    std::vector<std::unique_ptr<FramebufferRendererDescriptorTextureSet>> textureSets_, tmemSets_;
    // Per batch the caller's texture indices in slot order; per draw command its batch.
    std::vector<std::vector<std::uint32_t>> batches_;
    std::vector<std::uint32_t> commandBatch_;
    std::vector<GPUTile> batchTiles_, checkedTiles_;
    std::unique_ptr<tavel::RenderTexture> colorDummy_, depthDummy_;
    // With 2 or more samples the depth dummy is a multisampled depth target, zeroed
    // by a clear through this framebuffer.
    std::unique_ptr<tavel::RenderFramebuffer> depthDummyFramebuffer_;
    std::uint32_t sampleCount_ = 1, dummySampleCount_ = 1;
    // Zeros as the raw TMEM of every slot: the program reads raw TMEM only for
    // tiles flagged for it, but every slot must hold a 1D view.
    std::unique_ptr<tavel::RenderTexture> tmemDummy_;
    std::unique_ptr<tavel::RenderBuffer> dummyBuffer_;
    HostBuffer frameParamsBuffer_, renderIndicesBuffer_, gpuTilesBuffer_;
    std::unique_ptr<FramebufferRendererTransformDescriptorSet> vertexTestSet_;
    bool dummiesReady_ = false;
};

} // namespace Lumra
