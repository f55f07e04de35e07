#pragma once
// Which RDRAM ranges are framebuffers the GPU drew, whether the CPU changed
// them since, which TMEM ranges were loaded from them, and the tile copies
// (textures holding a rectangle of a render target) that later draws sample.
#include "gpu/framebuffer_transfer.h"
#include "gpu/render_target.h"
#include "lumra/common/fixed_rect.h"

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Lumra {

class ByteBuffer;
class RenderTargetManager;
struct FramebufferOperation;
struct FramebufferOperationSources;

// What the framebuffer code needs of the workload's texture pool: native-size
// images that RDRAM regions are decoded into, found again by id.
class NativeTextureProvider {
public:
    virtual ~NativeTextureProvider() = default;
    // A free image of at least width x rows, marked in use; `id` names it.
    virtual const NativeTexture* acquire(RenderWorker* worker, bool depth, std::uint32_t width, std::uint32_t rows,
                                         std::uint64_t& id) = 0;
    virtual const NativeTexture* find(std::uint64_t id) = 0;
};

struct FramebufferTileRegion {
    std::uint32_t address = 0;
    std::uint8_t siz = 0;
    std::uint8_t fmt = 0;
    std::uint8_t reserved[2] = {0, 0};
    std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
    std::uint32_t width = 0;
    std::uint32_t ditherPattern = 0;

    bool isValid() const { return left < right && top < bottom; }
    bool operator==(const FramebufferTileRegion&) const = default;
};
static_assert(sizeof(FramebufferTileRegion) == 32);

struct TMEMRegion {
    std::uint32_t start = 0, end = 0;
    FramebufferTileRegion region;
    std::uint64_t tileCopyId = 0;
    bool drawnThisWorkload = false;
};

struct TMEMRegionMatch {
    std::uint64_t tileCopyId = 0;
    std::uint32_t texelWidth = 0;
    std::uint32_t rows = 0;
    std::uint32_t lineWidth = 0;
    std::uint8_t siz = 0;
    std::uint8_t fmt = 0;
    bool reinterpret = false;
    bool drawnOverlap = false;
};

struct TileCopy {
    std::uint64_t id = 0;
    std::unique_ptr<tavel::RenderTexture> texture;
    std::uint32_t textureWidth = 0, textureHeight = 0;
    std::uint32_t address = 0;
    std::uint32_t left = 0, top = 0, width = 0, height = 0;
    std::uint64_t marker = 0;
    bool ulScaleS = true, ulScaleT = true;
    std::uint32_t texelShift[2] = {0, 0};
    std::uint32_t texelMask[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    std::uint32_t sourceOffset[2] = {0, 0};
    std::uint32_t ditherPattern = 0;
    float sampleScale = 1.0f;
    bool colorTargetResized = false, depthTargetResized = false, textureCreated = false, invalid = false;
    std::unique_ptr<tavel::RenderFramebuffer> framebuffer;

    ~TileCopy() {
        framebuffer.reset();
        texture.reset();
    }
};

struct Framebuffer {
    std::uint32_t address = 0;
    std::uint32_t addressEnd = 0;
    std::uint8_t siz = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t heightThisWorkload = 0;
    std::uint32_t loadedRows = 0;
    FramebufferGPUTransfer gpuTransfer;
    std::vector<std::uint32_t> ramCopy;
    FixedRect modifiedRect;
    std::uint8_t format = 0;
    std::uint32_t lastWriteKind = 0;
    std::uint64_t writeStamp = 0;
    std::uint32_t cpuWrittenBytes = 0;
    std::uint32_t drawnBytes = 0;
    std::uint64_t ramHash = 0;
    std::array<std::uint32_t, 4> ditherCounts{};
    std::unordered_map<std::uint64_t, std::uint64_t> tileCopyMap;
    std::uint64_t tileCopyMapMarker = 0;
    std::uint64_t tileCopyMapStamp = 0;
    bool widthChanged = false, sizChanged = false, overlapped = false, displayed = false, usedAsDepth = false;

    Framebuffer() { modifiedRect = FixedRect(); }
    std::uint32_t imageRowBytes() const { return (width << siz) >> 1; }
    bool overlaps(std::uint32_t start, std::uint32_t end) const { return start < addressEnd && address < end; }
    void clearModifiedRect() {
        modifiedRect = FixedRect();
        lastWriteKind = 0;
    }
    bool lastWriteDiffers(std::uint32_t kind) const { return lastWriteKind != 0 && lastWriteKind != kind; }
    // The largest dither count's mode, the first on ties; 3 (none) without any.
    std::uint32_t ditherPattern() const;

    // Stages `rows` rows of RDRAM (32-bit words in host order) in the console's
    // byte order and uploads them; returns the changed pixels.
    std::uint32_t copyRAMToNativeTexture(RenderWorker* worker, const NativeTexture& texture, const std::uint8_t* rdram,
                                         std::uint32_t rows, std::uint32_t fmt, bool firstUpload,
                                         const ShaderLibrary* library);
    void queueReadback(RenderWorker* worker, RenderTarget* target, std::uint32_t firstRow, std::uint32_t endRow,
                       std::uint32_t fmt, std::uint32_t ditherSeed, const ShaderLibrary* library);
    // A fresh native image of `rows` rows of RDRAM as a first upload; null when
    // no pixel came of it. `id` names it in the provider.
    const NativeTexture* copyRAMToPooledTexture(RenderWorker* worker, NativeTextureProvider& pool, std::uint32_t kind,
                                                std::uint32_t fmt, const std::uint8_t* rdram, std::uint32_t rows,
                                                const ShaderLibrary* library, std::uint64_t* id = nullptr);
    // The same from the workload's snapshot of this image's rows [firstRow, firstRow + rows).
    const NativeTexture* readRAMRegion(RenderWorker* worker, const ByteBuffer& snapshot, NativeTextureProvider& pool,
                                       std::uint32_t kind, std::uint32_t fmt, std::uint32_t sequence,
                                       std::uint32_t firstRow, std::uint32_t rows, const ShaderLibrary* library);
};

class FramebufferManager {
public:
    Framebuffer& get(std::uint32_t address, std::uint8_t siz, std::uint32_t width, std::uint32_t height);
    Framebuffer* find(std::uint32_t address);
    Framebuffer* findMostRecentContaining(std::uint32_t start, std::uint32_t end);
    void removeFramebuffers(const std::vector<std::uint32_t>& addresses);
    void markOverlapping(const Framebuffer& framebuffer, std::uint32_t start, std::uint32_t end);
    std::uint64_t nextWriteStamp() { return ++writeCounter_; }
    std::uint64_t writeCounter() const { return writeCounter_; }

    // Change detection over the drawn bytes of each framebuffer in RDRAM.
    void resetChangeTracking();
    void storeRAMHashes(const std::uint8_t* rdram, std::uint32_t rdramSize);
    void detectRAMChanges(const std::uint8_t* rdram, std::uint32_t rdramSize, std::vector<Framebuffer*>& out,
                          bool store);
    void copyRAMToBuffer(ByteBuffer& snapshot, const std::uint8_t* rdram, std::uint32_t rdramSize,
                         std::uint32_t sequence);
    // Uploads the RDRAM images of `changed` into pooled textures, comparing each with
    // its last upload (or readback). A framebuffer the CPU has rewritten a quarter of
    // since the GPU drew it goes to `discarded` when allowed; the others get a
    // WriteChanges operation. Only rows inside RDRAM are read. Both lists are emptied
    // first.
    void uploadRAM(RenderWorker* worker, const std::vector<Framebuffer*>& changed, NativeTextureProvider& pool,
                   const std::uint8_t* rdram, std::uint32_t rdramSize, bool discardAllowed,
                   std::vector<FramebufferOperation>& operations, std::vector<std::uint32_t>& discarded,
                   const ShaderLibrary* library);

    // TMEM regions, in 64-bit TMEM words.
    void recordTMEMLoad(std::uint32_t framebufferAddress, std::uint32_t start, std::uint32_t words, std::uint32_t mask,
                        bool upperHalf, bool drawnThisWorkload, std::vector<TMEMRegion*>* out = nullptr);
    void clearTMEMRange(std::uint32_t start, std::uint32_t words, std::uint32_t mask);
    TMEMRegionMatch findTMEMRegion(std::uint32_t start, std::uint32_t end, std::uint32_t lineWidth, std::uint8_t siz,
                                   std::uint8_t fmt, bool usesTLUT, std::uint32_t palette) const;
    void resetTMEMRegionFlags();
    const std::list<TMEMRegion>& tmemRegions() const { return tmemRegions_; }

    // Whether a load of RDRAM [start, end) reads a rectangle of the framebuffer.
    static bool computeTileRegion(const Framebuffer& framebuffer, std::uint32_t start, std::uint32_t end,
                                  std::uint32_t lineWidth, std::uint32_t rows, FramebufferTileRegion& out);
    std::uint64_t getTileCopy(std::uint32_t width, std::uint32_t height);
    TileCopy* findTileCopy(std::uint64_t id);
    TileCopy& tileCopy(std::uint64_t id);
    std::uint64_t getCurrentMarker() const { return marker_; }
    void resetTileCopies();
    void destroyTileCopies() { tileCopies_.clear(); }
    const std::map<std::uint64_t, std::unique_ptr<TileCopy>>& tileCopies() const { return tileCopies_; }
    std::unordered_map<std::uint64_t, std::uint64_t>& reinterpretationMap() { return reinterpretationMap_; }

    const std::map<std::uint32_t, std::unique_ptr<Framebuffer>>& framebuffers() const { return framebuffers_; }

    // Tile-copy textures are made on this device in the render targets' colour format.
    void setDevice(tavel::RenderDevice* device, bool usesHDR) {
        device_ = device;
        usesHDR_ = usesHDR;
    }
    void resetOperationCount() { operationCount_ = 0; }
    // Both passes over one pair's operations, recorded into the worker's list.
    // The caller executes the list, then drops the framebuffer objects of the
    // targets in `resized`.
    void performOperations(RenderWorker* worker, const FramebufferOperationSources& sources,
                           const ShaderLibrary* library, const std::vector<FramebufferOperation>& operations,
                           RenderTargetManager& targets, const float scale[2],
                           std::unordered_set<RenderTarget*>& resized);
    // Prepares tile copies and grows targets; records no draws but growth.
    void performTileOperations(RenderWorker* worker, const std::vector<FramebufferOperation>& operations,
                               const float scale[2], RenderTargetManager& targets,
                               std::unordered_set<RenderTarget*>& resized);
    void performWriteOperations(RenderWorker* worker, const FramebufferOperationSources& sources,
                                const ShaderLibrary* library, const std::vector<FramebufferOperation>& operations,
                                RenderTargetManager& targets, const float scale[2]);

private:
    void prepareTileTexture(TileCopy& copy);
    tavel::RenderDevice* device_ = nullptr;
    bool usesHDR_ = false;
    std::unique_ptr<tavel::RenderTexture> dummyTLUT_;
    std::vector<std::unique_ptr<FramebufferTileDescriptorSet>> tileDescriptorSets_;
    std::uint32_t operationCount_ = 0;

    // Ordered by address, so that every walk is deterministic.
    std::map<std::uint32_t, std::unique_ptr<Framebuffer>> framebuffers_;
    std::map<std::uint64_t, std::unique_ptr<TileCopy>> tileCopies_;
    std::unordered_map<std::uint64_t, std::uint64_t> reinterpretationMap_;
    std::list<TMEMRegion> tmemRegions_;
    std::uint64_t marker_ = 0;
    std::uint64_t writeCounter_ = 0;
};

} // namespace Lumra
