/*
 * Packs framebuffer changes into typed byte payloads and replays them on the GPU.
 * performOperations() walks the list twice: the tile pass sizes tile copies and render targets,
 * then the write pass records copies into targets and gathers tile draws and reinterpretations.
 * Those gathered are recorded after the walk, draws before dispatches, so a reinterpretation can
 * read a tile copied in the same batch. The passes communicate through flags on TileCopy, such as
 * invalid, textureCreated and the resized marks, so the write pass relies on the tile pass having
 * run first.
 */
#include "gpu/framebuffer_operations.h"

#include "gpu/render_target.h"
#include "lumra/common/shared_records.h"
#include "shader_library.h"
#include "workers/render_worker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Lumra {

using namespace tavel;

namespace {

// Copies the fields byte for byte, so T has to be trivially copyable. The payload is exactly
// sizeof(T) long, which asOperation() relies on.
template <typename T> FramebufferOperation makeOperation(FramebufferOperationType type, const T& fields) {
    FramebufferOperation operation;
    operation.type = std::uint32_t(type);
    operation.payload.resize(sizeof(T));
    std::memcpy(operation.payload.data(), &fields, sizeof(T));
    return operation;
}

// Both type and payload size must agree, otherwise the result is null. The pointer leads into the
// operation's own payload and is good only while that stays alive and unchanged.
template <typename T> const T* asOperation(const FramebufferOperation& operation, FramebufferOperationType type) {
    if (operation.type != std::uint32_t(type) || operation.payload.size() != sizeof(T)) return nullptr;
    return reinterpret_cast<const T*>(operation.payload.data());
}

// Halves away from zero; below the low bound (2 for sizes, 1 for positions) a
// value becomes the bound minus one or the bound.
std::uint32_t clampSize(double v) {
    // For example, 2.5 gives 3, 0.2 gives 1 and 20000 gives 16384. The limit is applied before the
    // narrowing cast, so a large value cannot wrap.
    const long long n = std::llround(v);
    if (n < 2) return 1;
    return std::uint32_t(std::min<long long>(n, 16384));
}
std::uint32_t clampPosition(double v) {
    // A position may be zero where a size may not: 0.4 gives 0 and 0.5 gives 1.
    const long long n = std::llround(v);
    if (n < 1) return 0;
    return std::uint32_t(std::min<long long>(n, 16384));
}

// One tile copy waiting to be drawn. The pointers are borrowed from the render target and the
// TileCopy, which must outlive the pass. The rect holds left, top, width and height in scaled
// pixels and is pushed to the shader as it stands.
struct TileCopyDraw {
    RenderTexture* source;
    RenderTexture* destination;
    RenderFramebuffer* framebuffer;
    RenderDescriptorSet* set;
    float rect[4];
};

// Pushed to the compute shader as raw bytes, so the order and size of the members must match what
// the shader declares. All 13 members are four bytes wide, which leaves no padding and gives the
// 52 bytes checked below.
struct FbReinterpretCB {
    std::uint32_t resolution[2];
    float sampleScale;
    std::uint32_t srcSiz, srcFmt, dstSiz, dstFmt, tlutFormat, ditherPattern, ditherRandomSeed;
    std::uint32_t ditherOffset[2];
    std::uint32_t usesHDR;
};
static_assert(sizeof(FbReinterpretCB) == 52);

// One reinterpretation waiting to be dispatched. The constants are held by value, because they are
// pushed only after all operations have been walked.
struct ReinterpretDispatch {
    RenderTexture* source;
    RenderTexture* destination;
    FbReinterpretCB constants;
    RenderDescriptorSet* set;
};

// Per-thread scratch lists, emptied per pass and kept for reuse.
struct OperationScratch {
    std::vector<TileCopyDraw> draws;
    std::vector<RenderTarget*> targetsRead;
    std::vector<ReinterpretDispatch> dispatches;
    std::vector<RenderTexture*> created;
    std::vector<RenderTextureBarrier> barriers;
};
// All callers on a thread share one instance, so a pass must finish with the lists before another
// starts on the same thread.
OperationScratch& scratch() {
    thread_local OperationScratch s;
    return s;
}

// A null texture, as readRAMRegion() returns when the snapshot has no data, leaves the target with
// its current contents.
void drawIntoTarget(RenderWorker* worker, RenderTarget* target, const NativeTexture* texture, Framebuffer& fb,
                    const ShaderLibrary* library) {
    if (texture != nullptr) target->copyFromTexture(worker, *texture, fb.width, fb.height, 0, library);
}

} // namespace

FramebufferOperation makeWriteChanges(std::uint32_t address, std::uint64_t pooledTextureId) {
    return makeOperation(FramebufferOperationType::WriteChanges, WriteChangesOperation{address, pooledTextureId});
}

FramebufferOperation makeCreateTileCopy(std::uint64_t tileCopyId, const FramebufferTileRegion& region) {
    return makeOperation(FramebufferOperationType::CreateTileCopy,
                         CreateTileCopyOperation{region.address, tileCopyId, region});
}

FramebufferOperation makeReinterpretTile(const ReinterpretTileOperation& fields) {
    return makeOperation(FramebufferOperationType::ReinterpretTile, fields);
}

const WriteChangesOperation* asWriteChanges(const FramebufferOperation& operation) {
    return asOperation<WriteChangesOperation>(operation, FramebufferOperationType::WriteChanges);
}
const CreateTileCopyOperation* asCreateTileCopy(const FramebufferOperation& operation) {
    return asOperation<CreateTileCopyOperation>(operation, FramebufferOperationType::CreateTileCopy);
}
const ReinterpretTileOperation* asReinterpretTile(const FramebufferOperation& operation) {
    return asOperation<ReinterpretTileOperation>(operation, FramebufferOperationType::ReinterpretTile);
}

// Flattens an operation into one plain record by trying the three decoders in turn. The type is
// set only after a successful decode, so an unknown type or a payload of the wrong size yields the
// default record.
FramebufferOperationFields framebufferOperationFields(const FramebufferOperation& operation) {
    FramebufferOperationFields f;
    if (const WriteChangesOperation* op = asWriteChanges(operation)) {
        f.type = operation.type;
        f.address = op->address;
        f.id = op->id;
    } else if (const CreateTileCopyOperation* op = asCreateTileCopy(operation)) {
        f.type = operation.type;
        f.address = op->address;
        f.id = op->id;
        f.tileAddress = op->region.address;
        f.left = op->region.left, f.top = op->region.top, f.right = op->region.right, f.bottom = op->region.bottom;
        f.siz = op->region.siz, f.fmt = op->region.fmt;
    } else if (const ReinterpretTileOperation* op = asReinterpretTile(operation)) {
        f.type = operation.type;
        f.srcId = op->srcId, f.srcSiz = op->srcSiz, f.srcFmt = op->srcFmt;
        f.dstId = op->dstId, f.dstSiz = op->dstSiz, f.dstFmt = op->dstFmt;
        f.ulScaleS = op->ulScaleS, f.ulScaleT = op->ulScaleT;
        for (int i = 0; i < 2; ++i) f.texelShift[i] = op->texelShift[i], f.texelMask[i] = op->texelMask[i];
        f.tlutHash = op->tlutHash;
    }
    return f;
}

const char* framebufferOperationName(std::uint32_t type) {
    switch (type) {
    case 1: return "WriteChanges";
    case 2: return "CreateTileCopy";
    case 3: return "ReinterpretTile";
    default: return "Unknown";
    }
}

// Makes sure the copy has a texture at least as large as its width and height, and a framebuffer
// to draw into it. A larger texture is kept, so shrinking a copy costs nothing.
void FramebufferManager::prepareTileTexture(TileCopy& copy) {
    if (copy.texture != nullptr && (copy.textureWidth < copy.width || copy.textureHeight < copy.height)) {
        // The framebuffer was made from the texture, so it is released first.
        copy.framebuffer.reset();
        copy.texture.reset();
    }
    if (copy.texture == nullptr) {
        // Rounding up to multiples of 32 lets small size changes reuse the texture: 33 by 20 is
        // allocated as 64 by 32. getTileCopy() rounds the same way when it looks for a match.
        copy.textureWidth = (copy.width + 31) / 32 * 32;
        copy.textureHeight = (copy.height + 31) / 32 * 32;
        copy.texture = device_->createTexture(
            RenderTextureDesc::Texture2D(copy.textureWidth, copy.textureHeight, 1, renderTargetColorFormat(usesHDR_),
                                         RenderTextureFlag::RENDER_TARGET | RenderTextureFlag::STORAGE));
        // Tells performWriteOperations() that the contents are undefined, so that it discards the
        // texture once before first use.
        copy.textureCreated = true;
    }
    if (copy.framebuffer == nullptr && copy.texture != nullptr) {
        const RenderTexture* colors[] = {copy.texture.get()};
        RenderFramebufferDesc desc;
        desc.colorAttachments = colors;
        desc.colorAttachmentsCount = 1;
        copy.framebuffer = device_->createFramebuffer(desc);
    }
}

void FramebufferManager::performOperations(RenderWorker* worker, const FramebufferOperationSources& sources,
                                           const ShaderLibrary* library,
                                           const std::vector<FramebufferOperation>& operations,
                                           RenderTargetManager& targets, const float scale[2],
                                           std::unordered_set<RenderTarget*>& resized) {
    // The write pass takes one descriptor set per reinterpretation, indexed by a running count
    // that starts over with each batch.
    resetOperationCount();
    // The order matters: the write pass reads the sizes, textures and flags that the tile pass
    // leaves behind. Render targets resized on the way are added to resized for the caller.
    performTileOperations(worker, operations, scale, targets, resized);
    performWriteOperations(worker, sources, library, operations, targets, scale);
}

// Prepares sizes and resources without recording any copy or draw of its own. Operations are
// handled in list order, so a tile copy has to be created before the reinterpretation that reads
// it.
void FramebufferManager::performTileOperations(RenderWorker* worker, const std::vector<FramebufferOperation>& operations,
                                               const float scale[2], RenderTargetManager& targets,
                                               std::unordered_set<RenderTarget*>& resized) {
    for (const FramebufferOperation& operation : operations) {
        if (const CreateTileCopyOperation* op = asCreateTileCopy(operation)) {
            TileCopy& copy = tileCopy(op->id);
            Framebuffer* fb = find(op->address);
            if (fb == nullptr) {
                // With the framebuffer gone there is nothing to copy from, and the write pass
                // skips copies marked invalid.
                copy.invalid = true;
                continue;
            }
            const FramebufferTileRegion& r = op->region;
            copy.id = op->id;
            copy.address = op->address;
            // The subtraction is unsigned, so right must not be below left; computeTileRegion()
            // yields only non-empty rectangles. A region from 10 to 74 at scale 2 becomes 128
            // wide, starting at 20.
            copy.width = clampSize(double(r.right - r.left) * scale[0]);
            copy.height = clampSize(double(r.bottom - r.top) * scale[1]);
            copy.left = clampPosition(double(r.left) * scale[0]);
            copy.top = clampPosition(double(r.top) * scale[1]);
            copy.ulScaleS = true;
            // A direct copy needs no shift, and the full mask lets every coordinate bit through.
            // Reinterpreted tiles take both from their operation instead.
            copy.texelShift[0] = copy.texelShift[1] = 0;
            copy.texelMask[0] = copy.texelMask[1] = 0xFFFFFFFFu;
            // Kept for reinterpretations of this tile, which pass it on as their dither offset.
            copy.sourceOffset[0] = copy.left;
            copy.sourceOffset[1] = copy.top;
            copy.ditherPattern = r.ditherPattern;
            copy.colorTargetResized = copy.depthTargetResized = copy.invalid = false;
            prepareTileTexture(copy);
            // The target is sized for the whole framebuffer, not just for the tile, since other
            // tiles and draws share it.
            const ScaledSize size = RenderTarget::computeScaledSize(fb->width, fb->height, scale);
            RenderTarget* color = targets.get({fb->address, fb->width, fb->siz, RenderTarget::UsageColor});
            if (color->resize(worker, size.width, size.height)) {
                color->resolutionScale[0] = scale[0];
                color->resolutionScale[1] = scale[1];
                resized.insert(color);
                // The mark belongs to the copy whose operation caused the resize, so the write
                // pass clears and refills the target for that copy rather than for each tile taken
                // from it.
                copy.colorTargetResized = true;
            }
            if (fb->usedAsDepth) {
                RenderTarget* depth = targets.get({fb->address, fb->width, fb->siz, RenderTarget::UsageDepth});
                if (depth->resize(worker, size.width, size.height)) {
                    depth->resolutionScale[0] = scale[0];
                    depth->resolutionScale[1] = scale[1];
                    resized.insert(depth);
                    copy.depthTargetResized = true;
                }
            }
        } else if (const ReinterpretTileOperation* op = asReinterpretTile(operation)) {
            TileCopy& source = tileCopy(op->srcId);
            // tileCopy() makes an empty entry for an unknown id, so a missing texture is how a
            // source that was never created shows itself.
            if (source.texture == nullptr) {
                source.invalid = true;
                continue;
            }
            source.invalid = false;
            std::uint32_t w = source.width;
            const std::uint32_t h = source.height;
            float sampleScale = 1.0f;
            if (op->srcSiz < op->dstSiz) {
                // Larger destination pixels take up several source pixels each: going from siz 1
                // to siz 2, a width of 640 becomes 320 and sampleScale is 2.
                w >>= (op->dstSiz - op->srcSiz);
                sampleScale = float(1u << (op->dstSiz - op->srcSiz));
            } else if (op->srcSiz > op->dstSiz) {
                // Smaller destination pixels split a source pixel: going from siz 2 to siz 1, 320
                // becomes 640 and sampleScale is 0.5.
                w <<= (op->srcSiz - op->dstSiz);
                sampleScale = 1.0f / float(1u << (op->srcSiz - op->dstSiz));
            }
            // Adding an entry here does not disturb source, because the map holds its tile copies
            // by pointer.
            TileCopy& destination = tileCopy(op->dstId);
            destination.id = op->dstId;
            destination.ulScaleS = op->ulScaleS != 0;
            destination.texelShift[0] = op->texelShift[0];
            destination.texelShift[1] = op->texelShift[1];
            destination.texelMask[0] = op->texelMask[0];
            destination.texelMask[1] = op->texelMask[1];
            // Halving a width of 1 gives 0, which no texture can have, so the lower bound is 1.
            destination.width = std::clamp<std::uint32_t>(w, 1, 16384);
            destination.height = std::clamp<std::uint32_t>(h, 1, 16384);
            destination.sampleScale = sampleScale;
            // The offset and dither pattern are inherited, so the shader gets the tile's place in
            // the original image even after the conversion.
            destination.sourceOffset[0] = source.sourceOffset[0];
            destination.sourceOffset[1] = source.sourceOffset[1];
            destination.ditherPattern = source.ditherPattern;
            prepareTileTexture(destination);
        }
    }
}

// Walks the operations in order, recording writes into render targets at once and collecting tile
// draws and dispatches in the scratch lists. Collecting them lets the layout changes go out in a
// few batched barriers instead of one set per tile.
void FramebufferManager::performWriteOperations(RenderWorker* worker, const FramebufferOperationSources& sources,
                                                const ShaderLibrary* library,
                                                const std::vector<FramebufferOperation>& operations,
                                                RenderTargetManager& targets, const float scale[2]) {
    (void)scale;
    OperationScratch& s = scratch();
    s.draws.clear();
    s.targetsRead.clear();
    s.dispatches.clear();
    s.created.clear();
    RenderCommandList* list = worker->commandList.get();

    for (const FramebufferOperation& operation : operations) {
        if (const WriteChangesOperation* op = asWriteChanges(operation)) {
            Framebuffer* fb = find(op->address);
            // A separate provider may hold the uploaded changes; without one they are looked up
            // among the ordinary textures.
            NativeTextureProvider* changes = sources.changes != nullptr ? sources.changes : sources.textures;
            // lastWriteKind also serves as the target usage in the lookup below, and zero means
            // that there is no target to write to.
            if (fb == nullptr || fb->lastWriteKind == 0 || changes == nullptr) continue;
            const NativeTexture* texture = changes->find(op->id);
            RenderTarget* target = targets.get({fb->address, fb->width, fb->siz, fb->lastWriteKind});
            if (texture != nullptr && target->texture != nullptr)
                target->copyFromTexture(worker, *texture, fb->width, fb->height, 0, library);
        } else if (const CreateTileCopyOperation* op = asCreateTileCopy(operation)) {
            TileCopy* copy = findTileCopy(op->id);
            Framebuffer* fb = find(op->address);
            // The tile pass has already marked copies without a framebuffer as invalid; the
            // lookups are repeated here because the pointers were not kept.
            if (copy == nullptr || copy->invalid || fb == nullptr || copy->texture == nullptr) continue;
            RenderTarget* color = targets.get({fb->address, fb->width, fb->siz, RenderTarget::UsageColor});
            // Restores a resized target from the RDRAM snapshot. Rows missing from the snapshot
            // are not drawn, so they keep the cleared value.
            auto refill = [&](RenderTarget* target, std::uint32_t kind, std::uint32_t fmt) {
                if (sources.textures == nullptr || sources.snapshot == nullptr) return;
                drawIntoTarget(worker, target,
                               fb->readRAMRegion(worker, *sources.snapshot, *sources.textures, kind, fmt,
                                                 sources.snapshotSequence, 0, fb->height, library),
                               *fb, library);
            };
            if (copy->colorTargetResized) {
                color->clearColor(worker);
                refill(color, 1, fb->format);
            }
            // When the last write went to depth, the newest pixels are in the depth target. They
            // are carried over to the colour target first, because the tile is always read from
            // colour.
            if (fb->lastWriteKind == 2) {
                RenderTarget* depth = targets.get({fb->address, fb->width, fb->siz, RenderTarget::UsageDepth});
                if (copy->depthTargetResized) {
                    depth->clearDepth(worker);
                    refill(depth, 2, 5);
                }
                const FixedRect& m = fb->modifiedRect;
                if (!m.isNull() && depth->texture != nullptr) {
                    const std::int32_t left = m.left(false), top = m.top(false);
                    const std::int32_t right = m.right(true), bottom = m.bottom(true);
                    // This keeps the unsigned casts below from turning an empty or inverted
                    // rectangle into a huge one.
                    if (right > left && bottom > top)
                        color->copyFromTarget(worker, depth, std::uint32_t(left), std::uint32_t(top),
                                              std::uint32_t(right - left), std::uint32_t(bottom - top), library);
                }
                // Once cleared, another tile from the same framebuffer does not repeat the copy
                // until new depth writes are recorded.
                fb->clearModifiedRect();
            }
            // The tile draw samples the resolved texture, so the resolve must be recorded after
            // the writes above and before the draws below.
            color->resolveTarget(worker, library);
            // Several tiles may come from one target, but it should appear only once in the
            // barrier list.
            if (std::find(s.targetsRead.begin(), s.targetsRead.end(), color) == s.targetsRead.end())
                s.targetsRead.push_back(color);
            // Built when missing and then kept on the target. The view has to belong to the
            // texture that getResolvedTexture() returns, hence the choice between the two views.
            if (color->resolvedDescriptorSet == nullptr) {
                color->resolvedDescriptorSet = std::make_unique<RenderTargetResolveDescriptorSet>(device_);
                color->resolvedDescriptorSet->descriptorSet->setTexture(
                    color->resolvedDescriptorSet->gInput, color->getResolvedTexture(), RenderTextureLayout::SHADER_READ,
                    color->resolvedTexture != nullptr ? color->resolvedTextureView.get() : color->textureView.get());
            }
            // Despite their names, w and h are the right and bottom edges, cut off at the target.
            // With left 20, width 128 and a target 100 wide, w is 100 and the drawn width is 80; a
            // tile wholly outside gets 0.
            const std::uint32_t w = std::min(copy->left + copy->width, color->width);
            const std::uint32_t h = std::min(copy->top + copy->height, color->height);
            TileCopyDraw draw{color->getResolvedTexture(), copy->texture.get(), copy->framebuffer.get(),
                              color->resolvedDescriptorSet->descriptorSet.get(),
                              {float(copy->left), float(copy->top), float(w > copy->left ? w - copy->left : 0),
                               float(h > copy->top ? h - copy->top : 0)}};
            s.draws.push_back(draw);
            // Clearing the flag here puts a new texture in the discard list just once.
            if (copy->textureCreated) {
                s.created.push_back(copy->texture.get());
                copy->textureCreated = false;
            }
        } else if (const ReinterpretTileOperation* op = asReinterpretTile(operation)) {
            TileCopy* source = findTileCopy(op->srcId);
            TileCopy* destination = findTileCopy(op->dstId);
            // A source that is not invalid has a texture, because the tile pass marks those
            // without one.
            if (source == nullptr || source->invalid || destination == nullptr || destination->texture == nullptr)
                continue;
            ReinterpretDispatch dispatch{};
            dispatch.source = source->texture.get();
            dispatch.destination = destination->texture.get();
            FbReinterpretCB& c = dispatch.constants;
            c.resolution[0] = destination->width;
            c.resolution[1] = destination->height;
            c.sampleScale = destination->sampleScale;
            c.srcSiz = op->srcSiz;
            c.srcFmt = op->srcFmt;
            c.dstSiz = op->dstSiz;
            c.dstFmt = op->dstFmt;
            // Zero is reserved for no palette, so the mode is shifted up by one: mode 0 is sent as
            // 1.
            c.tlutFormat = op->tlutHash != 0 ? op->tlutMode + 1 : 0;
            c.ditherPattern = destination->ditherPattern;
            // Mixing in the counter varies the noise between passes, and the id varies it between
            // tiles of one pass. Only the low 32 bits matter.
            c.ditherRandomSeed = std::uint32_t(op->dstId) + std::uint32_t(writeCounter_);
            c.ditherOffset[0] = destination->sourceOffset[0];
            c.ditherOffset[1] = destination->sourceOffset[1];
            c.usesHDR = library->usesHDR ? 1 : 0;
            if (destination->textureCreated) {
                s.created.push_back(destination->texture.get());
                destination->textureCreated = false;
            }
            // Sets are kept between batches and the list grows by one when the count reaches its
            // end. Each dispatch needs a set of its own, since rewriting a set already recorded
            // for another dispatch would change what that one reads.
            if (operationCount_ >= tileDescriptorSets_.size()) tileDescriptorSets_.push_back(nullptr);
            std::unique_ptr<FramebufferTileDescriptorSet>& set = tileDescriptorSets_[operationCount_];
            operationCount_++;
            if (set == nullptr) set = std::make_unique<FramebufferTileDescriptorSet>(device_);
            // The layouts named here must be the ones the barriers below establish: the draws
            // leave their tiles in SHADER_READ, and destinations are moved to GENERAL before the
            // dispatches.
            set->descriptorSet->setTexture(set->gInputColor, dispatch.source, RenderTextureLayout::SHADER_READ);
            set->descriptorSet->setTexture(set->gOutput, dispatch.destination, RenderTextureLayout::GENERAL);
            RenderTexture* palette = nullptr;
            if (op->tlutHash != 0) {
                if (sources.palette) palette = sources.palette(op->tlutHash);
            } else {
                // The palette slot is filled even when no palette is used. One small texture is
                // made on first need and moved once to a readable layout; tlutFormat 0 tells the
                // shader that there is no palette.
                if (dummyTLUT_ == nullptr) {
                    dummyTLUT_ = device_->createTexture(RenderTextureDesc::Texture1D(4, 1, RenderFormat::R8_UINT));
                    list->barriers(RenderBarrierStage::COMPUTE,
                                   RenderTextureBarrier{dummyTLUT_.get(), RenderTextureLayout::SHADER_READ});
                }
                palette = dummyTLUT_.get();
            }
            // Without the palette in the cache the set keeps the one it had.
            if (palette != nullptr)
                set->descriptorSet->setTexture(set->gInputTLUT, palette, RenderTextureLayout::SHADER_READ);
            dispatch.set = set->descriptorSet.get();
            s.dispatches.push_back(dispatch);
        }
    }

    // New textures hold undefined data. They are moved to a writable layout and discarded before
    // anything else touches them, reinterpretation destinations included.
    if (!s.created.empty()) {
        s.barriers.clear();
        for (RenderTexture* t : s.created) s.barriers.push_back({t, RenderTextureLayout::COLOR_WRITE});
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, s.barriers.data(), std::uint32_t(s.barriers.size()));
        for (RenderTexture* t : s.created) list->discardTexture(t);
    }
    if (!s.draws.empty()) {
        s.barriers.clear();
        for (const TileCopyDraw& d : s.draws) s.barriers.push_back({d.destination, RenderTextureLayout::COLOR_WRITE});
        // The sources become readable in the same barrier call that makes the tiles writable.
        for (RenderTarget* t : s.targetsRead) s.barriers.push_back({t->getResolvedTexture(), RenderTextureLayout::SHADER_READ});
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, s.barriers.data(), std::uint32_t(s.barriers.size()));
        list->setPipeline(library->textureCopy.pipeline.get());
        list->setGraphicsPipelineLayout(library->textureCopy.pipelineLayout.get());
        // No vertex buffer is bound: the vertex shader has to build the single triangle from the
        // vertex index.
        list->setVertexBuffers(0, nullptr, 0, nullptr);
        // Consecutive tiles from one target share a descriptor set, so it is bound again only when
        // it changes.
        RenderDescriptorSet* bound = nullptr;
        for (const TileCopyDraw& d : s.draws) {
            list->setFramebuffer(d.framebuffer);
            // The viewport covers just the used part of the texture, which may be larger because
            // of the rounding to 32. The source offset reaches the shader through the push
            // constants.
            list->setViewports(RenderViewport{0.0f, 0.0f, d.rect[2], d.rect[3], 0.0f, 1.0f});
            list->setScissors(RenderRect{0, 0, std::int32_t(std::lround(d.rect[2])), std::int32_t(std::lround(d.rect[3]))});
            if (d.set != bound) {
                list->setGraphicsDescriptorSet(d.set, 0);
                bound = d.set;
            }
            list->setGraphicsPushConstants(0, d.rect, 0, sizeof(d.rect));
            list->drawInstanced(3, 1, 0, 0);
        }
        // The tiles become readable for compute as well as graphics, because the dispatches below
        // may sample them in this same batch.
        s.barriers.clear();
        for (const TileCopyDraw& d : s.draws) s.barriers.push_back({d.destination, RenderTextureLayout::SHADER_READ});
        list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, nullptr, 0, s.barriers.data(),
                       std::uint32_t(s.barriers.size()));
    }
    if (!s.dispatches.empty()) {
        s.barriers.clear();
        // The compute shader writes its output as a storage image, which needs the GENERAL layout.
        for (const ReinterpretDispatch& d : s.dispatches) s.barriers.push_back({d.destination, RenderTextureLayout::GENERAL});
        list->barriers(RenderBarrierStage::COMPUTE, nullptr, 0, s.barriers.data(), std::uint32_t(s.barriers.size()));
        list->setPipeline(library->fbReinterpret.pipeline.get());
        list->setComputePipelineLayout(library->fbReinterpret.pipelineLayout.get());
        // No barrier separates one dispatch from the next, so none of them may depend on the
        // output of another in the same batch.
        for (const ReinterpretDispatch& d : s.dispatches) {
            list->setComputeDescriptorSet(d.set, 0);
            list->setComputePushConstants(0, &d.constants, 0, sizeof(d.constants));
            // Groups are counted in blocks of 8 by 8 pixels and rounded up, so the last partial
            // block is covered: 65 pixels need 9 groups.
            list->dispatch((d.constants.resolution[0] + 7) / 8, (d.constants.resolution[1] + 7) / 8, 1);
        }
        // Returns the results to a readable layout, the same state the drawn tiles were left in,
        // for later draws or a later batch of reinterpretations.
        s.barriers.clear();
        for (const ReinterpretDispatch& d : s.dispatches)
            s.barriers.push_back({d.destination, RenderTextureLayout::SHADER_READ});
        list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, nullptr, 0, s.barriers.data(),
                       std::uint32_t(s.barriers.size()));
    }
}

} // namespace Lumra
