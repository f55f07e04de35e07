#pragma once
// The draw state's render-to-RAM path: at every flush the workload's pairs
// are drawn at native resolution on the Gfx thread and their colour images
// written back into RDRAM, so that the game and later pairs find there what
// was drawn. Framebuffer records, render targets and native images of this
// path belong to it alone.
#include "gpu/buffer_uploader.h"
#include "gpu/cached_tile_textures.h"
#include "gpu/framebuffer_load_tracker.h"
#include "gpu/framebuffer_manager.h"
#include "gpu/framebuffer_renderer.h"
#include "gpu/pooled_textures.h"
#include "gpu/render_target.h"
#include "gpu/rsp_processor.h"
#include "gpu/tile_texture_decoder.h"
#include "gpu/workload_gpu.h"
#include "lumra/core/state.h"

#include <memory>
#include <vector>

namespace Lumra {

class RasterShaderUber;
class ShaderLibrary;
struct RenderWorker;

// The flush's part of every draw call before it is drawn: its first face index
// or raster vertex, its shader description with the render flags, and the
// per-call vectors of the draw data (RDP constants, descriptions, GPU tiles).
void completeDrawCalls(State& state, Workload& workload, bool usesHDR);

// Native images of the texture pool, made on the device on demand and handed
// out by pool id; all are free again at every flush.
class NativeImagePool : public NativeTextureProvider {
public:
    NativeImagePool(tavel::RenderDevice* device, bool usesHDR)
        : factory_(device), pool_(&factory_), provider_(pool_, usesHDR) {}
    const NativeTexture* acquire(RenderWorker* worker, bool depth, std::uint32_t width, std::uint32_t rows,
                                 std::uint64_t& id) override {
        return provider_.acquire(worker, depth, width, rows, id);
    }
    const NativeTexture* find(std::uint64_t id) override { return provider_.find(id); }
    void releaseAll() { clearPoolUsage(pool_); }
    TexturePool& pool() { return pool_; }

private:
    GPUPooledTextureFactory factory_;
    TexturePool pool_;
    PooledTextureProvider provider_;
};

class RenderToRAM : public StateServices {
public:
    // Draws with `uber` when given (the raster shader cache's set); else builds
    // its own ubershader pipelines at the first flush that draws.
    RenderToRAM(RenderWorker* worker, const ShaderLibrary* library, const RasterUberPipelines* uber = nullptr);
    ~RenderToRAM() override;

    void flush(State& state) override;
    // The flush's part for every workload: the draw calls completed, the draw
    // data's uploads submitted (to drawUploader and transformUploader, which the
    // one who draws the workload records and waits for) and the tile textures
    // decoded with the GPU tiles naming them.
    void prepareWorkload(State& state, Workload& workload);
    // The decoded tile textures by GPU-tile index, uploaded first when new
    // (executes on this path's worker).
    const std::vector<const tavel::RenderTexture*>& textures();
    // The raw TMEM images by the same index (null where the tile is decoded).
    const std::vector<const tavel::RenderTexture*>& tmemTextures() {
        return cached_ != nullptr ? cached_->tmemTextures() : tmemViews_;
    }
    // Textures from the texture cache from the next flush on (null: decoded on the
    // CPU here). The cache must outlive this path.
    void setTextureCache(TextureCache* cache);
    // The flush queues every new description of a call that is not in fill mode to
    // the cache's compilers (null: none). The cache must outlive this path.
    void setShaderCache(RasterShaderCache* cache) { shaderCache_ = cache; }
    CachedTileTextures* cachedTextures() { return cached_.get(); }
    // The frame the flush's textures are used in (the cache's eviction clock).
    std::uint64_t textureFrame = 0;
    void checkFramebufferRAM(State& state) override;
    // The screen update's check of the shown image: when this path's framebuffer at
    // origin has the view's width and pixel size and the CPU changed its RDRAM, its
    // changes go into a texture of `pool` and its WriteChanges is appended to
    // `operations` and performed on this path's own targets; the stored hash then
    // follows RDRAM. True when that happened.
    bool uploadShownChanges(const std::uint8_t* rdram, std::uint32_t rdramSize, std::uint32_t origin,
                            std::uint32_t width, std::uint32_t siz, NativeTextureProvider& pool,
                            std::vector<FramebufferOperation>& operations);
    void endFramebufferPairImages(State& state, FramebufferPair& pair) override;
    TMEMRegionAnswer findTMEMRegion(std::uint32_t begin, std::uint32_t end, std::uint32_t rowTexels, std::uint8_t siz,
                                    std::uint8_t fmt, std::uint16_t uls, bool usesTLUT, std::uint8_t palette) override {
        (void)uls;
        return loadTracker.findTMEMRegion(begin, end, rowTexels, siz, fmt, usesTLUT, palette);
    }

    // Decoded tile textures kept between flushes (each TMEM image is at most 4 KiB).
    static constexpr std::uint32_t MaxTileTextures = 4096;

    FramebufferManager framebuffers;
    // The RDP's loads as the framebuffer records of this path see them.
    ManagerLoadTracker loadTracker{framebuffers};
    RenderTargetManager targets;
    RenderFramebufferManager framebufferObjects;
    FramebufferRenderer renderer;
    NativeImagePool pool;
    WorkloadGPU gpu;
    RSPProcessor rspProcessor;
    BufferUploader drawUploader, transformUploader;
    std::uint32_t ramSynchronizations = 0;
    // Command lists executed by render-to-RAM flushes: one per batch of pairs.
    std::uint64_t submissions = 0;

private:
    // Draws pairs [begin, end) in one command list and writes their results back
    // into RDRAM; the first batch of a flush also records the draw data's uploads
    // and the RSP vertex pass.
    void drawBatch(State& state, Workload& workload, std::uint32_t begin, std::uint32_t end, bool first);
    void uploadTextures(tavel::RenderCommandList* list);
    const RasterUberPipelines* uberPipelines();
    void prepareDrawData(State& state, Workload& workload);
    void snapshotPairImages(State& state, Workload& workload);
    void checkTiles(Workload& workload);
    bool beginTextures(State& state);
    void resolvePairTextures(State& state, Workload& workload, std::uint32_t pairIndex, bool framebufferTilesFromTMEM);
    RenderWorker* worker_;
    const ShaderLibrary* library_;
    const RasterUberPipelines* uber_;
    std::unique_ptr<RasterShaderUber> ownUber_;
    RasterUberPipelines ownPipelines_;
    RenderTargetManager dummyTargets_;
    std::unique_ptr<TileTextureDecoder> decoder_;
    TextureCache* textureCache_ = nullptr;
    RasterShaderCache* shaderCache_ = nullptr;
    std::unique_ptr<CachedTileTextures> cached_;
    std::vector<std::unique_ptr<tavel::RenderTexture>> tileTextures_, tileTmemTextures_;
    std::vector<const tavel::RenderTexture*> textureViews_, tmemViews_;
    std::vector<std::unique_ptr<tavel::RenderBuffer>> staging_;
    std::uint32_t nextLoad_ = 0, nextTile_ = 0;
    // Makes the textures of the workloads' pools that carry CPU changes.
    GPUPooledTextureFactory changesFactory_;
    std::vector<Framebuffer*> changed_;
    std::vector<FramebufferOperation> changeOperations_;
    std::vector<FramebufferOperation> pairChanges_;  // a pair's WriteChanges, drawn into this path's targets
    std::vector<std::uint32_t> discarded_;
};

} // namespace Lumra
