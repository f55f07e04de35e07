#include "gpu/render_to_ram.h"

#include "gpu/framebuffer_operations.h"

#include "lumra/common/shared_records.h"
#include "lumra/core/draw_attribute.h"
#include "lumra/presets/preset_libraries.h"
#include "lumra/rdp/rdp.h"
#include "raster_shader_uber.h"
#include "shader_library.h"
#include "workers/render_worker.h"

#include <xxhash.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace Lumra {

using namespace tavel;

namespace {

// The blender class of render-flag bits 5 and 6: which two-cycle blends that read
// memory the raster program can draw on its fast path.
std::uint32_t blenderClass(std::uint32_t high, std::uint32_t low) {
    const std::uint32_t cycle = (high >> 20) & 3;
    if (cycle != 1) return 0;  // one cycle (with or without force blend), copy and fill
    const std::uint32_t P1 = (low >> 30) & 3, A1 = (low >> 26) & 3, M1 = (low >> 22) & 3, B1 = (low >> 18) & 3;
    const std::uint32_t P2 = (low >> 28) & 3, A2 = (low >> 24) & 3, M2 = (low >> 20) & 3, B2 = (low >> 16) & 3;
    auto nonStandard = [](std::uint32_t P, std::uint32_t A, std::uint32_t M, std::uint32_t B) {
        return (P == 1 || M == 1) && B != 0 && B != 3 && A != 3;
    };
    const bool special = nonStandard(P2, A2, M2, B2) || nonStandard(P1, A1, M1, B1) ||
                         ((P1 == 1 || M1 == 1) && B1 == 0 && A1 != 3 && M1 != P1);
    if (!special) return 0;
    if (M1 == 1 && M2 == 1 && P1 == 0 && B1 == 0 && P2 == 0 && B2 == 0 && A1 == 0 && A2 == 0) return 1u << 5;
    if (M1 == 1 && M2 == 1 && B2 == 0 && P2 == 0 && B1 == 0 && P1 != 1) return 1u << 6;
    return 0;
}

std::uint32_t renderFlags(const State& state, const Workload& w, const Projection& projection, const DrawCall& call,
                          bool usesHDR) {
    const bool rsp = projection.type == 1 || projection.type == 2;
    const std::uint32_t high = call.otherModeHigh();
    std::uint32_t f = 0;
    if (projection.type == 3) f |= 1u << 0;
    if (!rsp || call.noN) f |= 1u << 1;
    if (rsp && (call.geometryMode & call.cullBothMask) != 0) f |= 1u << 2;
    if (!rsp || (call.geometryMode & call.shadingSmoothMask) != 0) f |= 1u << 3;
    // Linear filtering by the extended flags, else by the three-point option (taken as on).
    const std::uint32_t filter = (call.extendedFlags >> 1) & 3;
    if (filter == 2 || (filter == 1 && (high & 0x3000) == 0x2000)) f |= 1u << 4;
    const DrawData& d = w.drawData;
    if (call.tileCount > 0) {
        const std::uint32_t first = call.tileIndex;
        const std::uint32_t second = call.tileCount > 1 ? call.tileIndex + 1 : call.tileIndex;
        auto at = [&](std::uint32_t i) -> const RDPTile* { return i < d.rdpTiles.size() ? &d.rdpTiles[i] : nullptr; };
        const RDPTile* a = at(first);
        const RDPTile* b = at(second);
        const bool lod = (high >> 16) & 1;
        const bool differ = call.tileCount >= 2 && lod && a != nullptr && b != nullptr &&
                            (a->fmt != b->fmt || a->siz != b->siz || a->cms != b->cms || a->cmt != b->cmt);
        if (differ) {
            f |= 1u << 7;
        } else if (a != nullptr && b != nullptr) {
            const RDPTile* second2 = lod ? a : b;
            f |= (std::uint32_t(a->cms) & 3) << 9 | (std::uint32_t(a->cmt) & 3) << 11;
            f |= (std::uint32_t(second2->cms) & 3) << 13 | (std::uint32_t(second2->cmt) & 3) << 15;
            // A native sampler filters with four taps; the RDP's bilinear mode is
            // its three-point filter, which only the program's own loads give.
            const std::uint32_t cycleType = (high >> 20) & 3;
            const bool threePoint = cycleType < 2 && (high & 0x2000) != 0 && (f & (1u << 4)) == 0;
            if (!threePoint) f |= (a->nativeSampler & 15) << 19 | (second2->nativeSampler & 15) << 23;
        }
        for (std::uint32_t t = 0; t < call.tileCount; t++) {
            const std::uint32_t i = call.tileIndex + t;
            if (i < d.callTiles.size() && d.callTiles[i].valid && d.callTiles[i].exceedsTMEM) f |= 1u << 8;
        }
    }
    const bool oneCycle = ((high >> 20) & 3) == 0;
    if (usesTexel(call.colorCombiner, call.otherMode, 0, oneCycle)) f |= 1u << 17;
    if (usesTexel(call.colorCombiner, call.otherMode, 1, oneCycle)) f |= 1u << 18;
    f |= blenderClass(high, call.otherModeLow());
    if (projection.type != 3 || (call.extendedFlags & 1) != 0 || !isUnitTexelStep(call)) f |= 1u << 27;
    // Texture LOD scaled with the resolution: the enhancement option, else the call's extended flag.
    const bool scaleLOD = state.enhancementConfig != nullptr ? state.enhancementConfig->textures.scaleLOD
                                                             : false;
    if (((high >> 16) & 1) != 0 && (scaleLOD || (call.extendedFlags & 8) != 0)) f |= 1u << 28;
    if (usesHDR) f |= 1u << 29;
    f |= (state.sampleShift & 3) << 30;
    return f;
}

} // namespace

void completeDrawCalls(State& state, Workload& w, bool usesHDR) {
    DrawData& d = w.drawData;
    std::uint64_t face = w.drawBufferRanges[11].begin;
    std::uint64_t raster = w.drawBufferRanges[26].begin / 4;
    d.rdpParams.resize(w.drawCallCount);
    d.shaderDescriptions.resize(w.drawCallCount);
    for (std::uint32_t p = 0; p < w.framebufferPairCount; p++) {
        FramebufferPair& pair = w.framebufferPairs[p];
        for (std::uint32_t j = 0; j < pair.projectionCount; j++) {
            Projection& projection = pair.projections[j];
            for (std::uint32_t c = 0; c < projection.drawCallCount; c++) {
                DrawCall& call = projection.drawCalls[c];
                call.interpolationEnabled = 1;
                call.highlightColor = 0;
                if (projection.type == 1 || projection.type == 2) {
                    call.faceIndicesStart = std::uint32_t(face);
                    face += 3ull * call.triangleCount;
                } else {
                    call.triangleStart = std::uint32_t(raster);
                    raster += 3ull * call.triangleCount;
                }
                call.shaderDescription.ccH = std::uint32_t(call.colorCombiner);
                call.shaderDescription.ccL = std::uint32_t(call.colorCombiner >> 32);
                call.shaderDescription.omL = call.otherModeLow();
                call.shaderDescription.omH = call.otherModeHigh();
                call.shaderDescription.flags = renderFlags(state, w, projection, call, usesHDR);
                if (call.index < w.drawCallCount) {
                    d.rdpParams[call.index] = call.rdpParams;
                    d.shaderDescriptions[call.index] = call.shaderDescription;
                }
            }
        }
    }
    d.gpuTiles.resize(d.callTiles.size(), GPUTile{});
}

RenderToRAM::RenderToRAM(RenderWorker* worker, const ShaderLibrary* library, const RasterUberPipelines* uber)
    : targets(worker->device), framebufferObjects(worker->device), pool(worker->device, library->usesHDR),
      rspProcessor(worker->device), drawUploader(worker->device), transformUploader(worker->device),
      worker_(worker), library_(library), uber_(uber), dummyTargets_(worker->device),
      changesFactory_(worker->device) {
    framebuffers.setDevice(worker->device, library->usesHDR);
    targets.setUsesHDR(library->usesHDR);
    dummyTargets_.setUsesHDR(library->usesHDR);
}

RenderToRAM::~RenderToRAM() {
    framebufferObjects.reset();
    targets.destroyAll();
    dummyTargets_.destroyAll();
}

const RasterUberPipelines* RenderToRAM::uberPipelines() {
    if (uber_ != nullptr) return uber_;
    if (ownUber_ == nullptr) {
        ownUber_ = std::make_unique<RasterShaderUber>(worker_->device, RenderShaderFormat::SPIRV,
                                                      Multisampling(1, false).multisampling, library_, 2);
        ownUber_->waitForPipelineCreation();
        ownPipelines_ = uberPipelinesOf(*ownUber_);
    }
    return &ownPipelines_;
}

void RenderToRAM::endFramebufferPairImages(State& state, FramebufferPair& pair) {
    (void)state;
    if (pair.drawColorRect.isEmpty() || pair.colorWidth == 0) return;
    const std::uint32_t rows = std::uint32_t(std::max(0, pair.drawColorRect.bottom(true)));
    Framebuffer& fb = framebuffers.get(pair.colorAddress, pair.colorSize, pair.colorWidth, rows);
    fb.drawnBytes = std::max(fb.drawnBytes, fb.imageRowBytes() * fb.height);
    fb.writeStamp = framebuffers.nextWriteStamp();
    fb.format = pair.colorFormat;
    fb.cpuWrittenBytes = 0;
    // Fill and copy modes write their pixels undithered, so only the other draws
    // decide how the image is dithered when it is read back.
    for (std::uint32_t p = 0; p < pair.projectionCount; p++) {
        const Projection& projection = pair.projections[p];
        for (std::uint32_t c = 0; c < projection.drawCallCount; c++) {
            const std::uint32_t high = projection.drawCalls[c].otherModeHigh();
            if (((high >> 20) & 3) < 2) fb.ditherCounts[(high >> 6) & 3] += 1;
        }
    }
    framebuffers.markOverlapping(fb, fb.address, fb.addressEnd);
    if ((pair.depthRead || pair.depthWrite) && pair.depthAddress != pair.colorAddress) {
        Framebuffer& depth = framebuffers.get(pair.depthAddress, 2, pair.colorWidth, rows);
        depth.usedAsDepth = true;
        // Its RDRAM words are depths: the RAM check decodes them as such.
        depth.format = 5;
        depth.cpuWrittenBytes = 0;
        depth.drawnBytes = std::max(depth.drawnBytes, depth.imageRowBytes() * depth.height);
    }
}

void RenderToRAM::checkFramebufferRAM(State& state) {
    Workload* workload = state.workload;
    if (workload != nullptr)
        framebuffers.copyRAMToBuffer(workload->ramData, state.rdram, state.rdramSize,
                                     workload->currentFramebufferPairIndex());
    framebuffers.detectRAMChanges(state.rdram, state.rdramSize, changed_, true);
    if (changed_.empty()) return;
    // The pairs' WriteChanges bring the CPU's pixels into this path's targets too;
    // an image no WriteChanges can reach (none, or its last write given up) loads
    // again whole from RDRAM.
    for (Framebuffer* fb : changed_)
        if (workload == nullptr || fb->lastWriteKind == 0) fb->loadedRows = 0;
    if (workload == nullptr) return;
    // The workload's own pool carries the CPU's changes to the workload thread,
    // which draws them into its targets at the output's scale.
    workload->texturePool.setFactory(&changesFactory_);
    PooledTextureProvider provider(workload->texturePool, library_->usesHDR);
    {
        RenderWorkerExecution execution(worker_);
        framebuffers.uploadRAM(worker_, changed_, provider, state.rdram, state.rdramSize, true, changeOperations_,
                               discarded_, library_);
    }
    state.pendingOperations.insert(state.pendingOperations.end(), changeOperations_.begin(), changeOperations_.end());
    state.pendingDiscards.insert(state.pendingDiscards.end(), discarded_.begin(), discarded_.end());
    framebuffers.removeFramebuffers(discarded_);
}

bool RenderToRAM::uploadShownChanges(const std::uint8_t* rdram, std::uint32_t rdramSize, std::uint32_t origin,
                                     std::uint32_t width, std::uint32_t siz, NativeTextureProvider& pool,
                                     std::vector<FramebufferOperation>& operations) {
    Framebuffer* fb = framebuffers.find(origin);
    if (fb == nullptr || fb->width != width || fb->siz != siz || rdram == nullptr || fb->address >= rdramSize)
        return false;
    const std::uint32_t length = std::min(fb->drawnBytes, rdramSize - fb->address);
    const std::uint64_t hash = XXH3_64bits(rdram + fb->address, length);
    // Without an earlier upload or readback (render to RAM off, say) RDRAM never
    // held the picture and every pixel would count as changed: its image only
    // becomes the base that later CPU writes are told apart from.
    const bool base = fb->gpuTransfer.uploadIndex() == 0;
    if (!base && hash == fb->ramHash) return false;
    std::vector<Framebuffer*> changed{fb};
    std::vector<FramebufferOperation> made;
    {
        RenderWorkerExecution execution(worker_);
        const std::uint32_t written = fb->cpuWrittenBytes;
        framebuffers.uploadRAM(worker_, changed, pool, rdram, rdramSize, false, made, discarded_, library_);
        if (base) {
            fb->cpuWrittenBytes = written;
            fb->ramHash = hash;
            return false;
        }
        if (!made.empty()) {
            FramebufferOperationSources sources;
            sources.textures = &pool;
            std::unordered_set<RenderTarget*> resized;
            const float scale[2] = {1.0f, 1.0f};
            framebuffers.performOperations(worker_, sources, library_, made, targets, scale, resized);
            for (RenderTarget* target : resized) framebufferObjects.destroyAllWithRenderTarget(target);
        }
    }
    if (made.empty() || asWriteChanges(made.front()) == nullptr) return false;
    fb->ramHash = hash;
    operations.insert(operations.end(), made.begin(), made.end());
    return true;
}

void RenderToRAM::uploadTextures(RenderCommandList* list) {
    if (decoder_ == nullptr) return;
    std::vector<DecodedTile>& tiles = decoder_->tiles();
    if (tileTextures_.size() > tiles.size()) tileTextures_.resize(tiles.size());
    tileTmemTextures_.resize(tileTextures_.size());
    staging_.clear();
    auto upload = [&](const void* data, std::uint32_t width, std::uint32_t height, RenderFormat format,
                      std::uint32_t texelBytes, bool oneDimensional) {
        const std::uint32_t rowBytes = width * texelBytes;
        const std::uint32_t pitch = (rowBytes + 255) / 256 * 256;
        auto buffer = worker_->device->createBuffer(RenderBufferDesc::UploadBuffer(std::uint64_t(pitch) * height));
        auto* bytes = static_cast<std::uint8_t*>(buffer->map());
        for (std::uint32_t y = 0; y < height; y++)
            std::memcpy(bytes + std::size_t(y) * pitch, static_cast<const std::uint8_t*>(data) + std::size_t(y) * rowBytes,
                        rowBytes);
        buffer->unmap();
        RenderTextureDesc desc = RenderTextureDesc::Texture2D(width, height, 1, format);
        if (oneDimensional) desc.dimension = RenderTextureDimension::TEXTURE_1D;
        auto texture = worker_->device->createTexture(desc);
        list->barriers(RenderBarrierStage::COPY, RenderTextureBarrier{texture.get(), RenderTextureLayout::COPY_DEST});
        list->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get()),
                                RenderTextureCopyLocation::PlacedFootprint(buffer.get(), format, width, height, 1,
                                                                           pitch / texelBytes));
        list->barriers(RenderBarrierStage::GRAPHICS,
                       RenderTextureBarrier{texture.get(), RenderTextureLayout::SHADER_READ});
        staging_.push_back(std::move(buffer));
        return texture;
    };
    for (std::size_t i = 0; i < tiles.size(); i++) {
        DecodedTile& t = tiles[i];
        if (i < tileTextures_.size() && t.uploaded) continue;
        if (i >= tileTextures_.size()) {
            tileTextures_.emplace_back();
            tileTmemTextures_.emplace_back();
        }
        tileTextures_[i] = upload(t.texels.data(), t.width, t.height, RenderFormat::R8G8B8A8_UNORM, 4, false);
        tileTmemTextures_[i] =
            t.tmem.size() == 4096 ? upload(t.tmem.data(), 4096, 1, RenderFormat::R8_UINT, 1, true) : nullptr;
        t.uploaded = true;
    }
    // Raw TMEM images sit in the TMEM array at the slot of their tile.
    textureViews_.clear();
    tmemViews_.clear();
    for (std::size_t i = 0; i < tileTextures_.size(); i++) {
        textureViews_.push_back(tileTextures_[i].get());
        tmemViews_.push_back(tileTmemTextures_[i].get());
    }
}

void RenderToRAM::drawBatch(State& state, Workload& workload, std::uint32_t begin, std::uint32_t end, bool first) {
    RenderCommandList* list = worker_->commandList.get();
    struct Entry {
        std::uint32_t pairIndex;
        Framebuffer *fb, *depthFb;
        RenderTarget *color, *depth;
        RenderTargetKey depthKey;
        std::uint32_t top = 0, bottom = 0, depthTop = 0, depthBottom = 0;
    };
    std::vector<Entry> entries;
    // Every target of the batch reaches its size before any framebuffer object is
    // made: a later pair growing a shared target must not drop an earlier one's.
    for (std::uint32_t i = begin; i < end; i++) {
        FramebufferPair& pair = workload.framebufferPairs[i];
        if (pair.drawColorRect.isEmpty()) continue;
        Framebuffer* fb = framebuffers.find(pair.colorAddress);
        if (fb == nullptr || fb->width == 0) continue;
        Entry e{i, fb, nullptr, nullptr, nullptr, {0, 1, 2, RenderTarget::UsageDepth}};
        e.color = targets.get({fb->address, fb->width, fb->siz, RenderTarget::UsageColor});
        fb->gpuTransfer.resetReadbacks();
        if (e.color->resize(worker_, fb->width, fb->height)) {
            fb->loadedRows = 0;
            framebufferObjects.destroyAllWithRenderTarget(e.color);
        }
        // A pair that reads or writes depth draws into the depth image's target; the
        // others share a dummy that only serves the framebuffer object.
        if ((pair.depthRead || pair.depthWrite) && pair.depthAddress != pair.colorAddress) {
            e.depthFb = framebuffers.find(pair.depthAddress);
            if (e.depthFb != nullptr && e.depthFb->width == 0) e.depthFb = nullptr;
        }
        if (e.depthFb != nullptr) {
            e.depthKey = {e.depthFb->address, e.depthFb->width, 2, RenderTarget::UsageDepth};
            e.depth = targets.get(e.depthKey);
            e.depthFb->gpuTransfer.resetReadbacks();
        } else {
            e.depth = dummyTargets_.get(e.depthKey);
        }
        entries.push_back(e);
    }
    for (Entry& e : entries) {
        if (e.depth->resize(worker_, e.color->width, e.color->height)) {
            if (e.depthFb != nullptr) e.depthFb->loadedRows = 0;
            framebufferObjects.destroyAllWithRenderTarget(e.depth);
        }
    }

    pool.releaseAll();
    list->begin();
    if (first) {
        // The draw data, the transforms and the textures go up once per flush,
        // and the RSP vertex pass runs before the first pair's draws.
        for (BufferUploader* u : {&drawUploader, &transformUploader}) u->commandListBeforeBarriers(worker_);
        for (BufferUploader* u : {&drawUploader, &transformUploader}) u->commandListCopyResources(worker_);
        for (BufferUploader* u : {&drawUploader, &transformUploader}) u->commandListAfterBarriers(worker_);
        rspProcessor.recordCommandList(worker_, library_, gpu);
    }
    // Textures the batch's replay decoded, and the GPU tiles that name them.
    uploadTextures(list);
    auto loadRows = [&](Framebuffer& image, RenderTarget* target, bool cleared, std::uint32_t kind,
                        std::uint32_t format, std::uint32_t pairIndex) {
        if (cleared || image.loadedRows == 0) {
            if (kind == 1)
                target->clearColor(worker_);
            else
                target->clearDepth(worker_);
            image.loadedRows = 0;
        }
        if (image.loadedRows < image.height && !cleared) {
            // The rows the GPU does not hold yet come from RDRAM, so pixels the pair leaves alone keep their values.
            const std::uint32_t firstRow = image.loadedRows;
            const std::uint32_t offset = image.address + firstRow * image.imageRowBytes();
            const std::uint32_t bytes = (image.height - firstRow) * image.imageRowBytes();
            if (std::uint64_t(offset) + bytes <= state.rdramSize) {
                workload.ramData.append(pairIndex, offset, state.rdram + offset, bytes);
                const NativeTexture* native = image.readRAMRegion(worker_, workload.ramData, pool, kind, format,
                                                                  pairIndex, firstRow, image.height - firstRow, library_);
                if (native != nullptr)
                    target->copyFromTexture(worker_, *native, image.width, image.height - firstRow, firstRow, library_);
            }
            image.loadedRows = image.height;
        }
    };

    // The CPU's changes of the RAM check, from the workload's pool, as each pair
    // of the batch starts; tile operations serve only the workload thread here.
    PooledTextureProvider changes(workload.texturePool, library_->usesHDR);
    auto writeChanges = [&](std::uint32_t pairIndex) {
        pairChanges_.clear();
        for (const FramebufferOperation& operation : workload.framebufferPairs[pairIndex].startOperations)
            if (asWriteChanges(operation) != nullptr) pairChanges_.push_back(operation);
        if (pairChanges_.empty()) return;
        FramebufferOperationSources sources;
        sources.textures = &changes;
        sources.changes = &changes;
        const float scale[2] = {1.0f, 1.0f};
        framebuffers.performWriteOperations(worker_, sources, library_, pairChanges_, targets, scale);
    };
    for (std::uint32_t i = begin, k = 0; i < end; i++) {
        while (k < entries.size() && entries[k].pairIndex < i) k++;
        if (k == entries.size() || entries[k].pairIndex != i) writeChanges(i);
    }

    renderer.resetFramebuffers();
    const RasterUberPipelines* uber = entries.empty() ? nullptr : uberPipelines();
    for (const Entry& e : entries) {
        RenderFramebufferStorage& objects = framebufferObjects.get(
            {{e.fb->address, e.fb->width, e.fb->siz, RenderTarget::UsageColor}, e.depthKey, 0}, e.color, e.depth);
        FramebufferPairInputs in;
        in.worker = worker_;
        in.colorTarget = e.color;
        in.depthTarget = e.depth;
        in.framebuffer = objects.framebuffer.get();
        in.readOnlyFramebuffer = objects.readOnlyDepthFramebuffer.get();
        in.workload = &workload;
        in.pairIndex = e.pairIndex;
        in.nativeWidth = std::int32_t(e.fb->width);
        in.targetWidth = e.color->width;
        in.targetHeight = e.color->height;
        in.uber = uber;
        in.ubershadersOnly = true;
        renderer.addFramebuffer(in);
    }
    if (!entries.empty()) {
        if (cached_ != nullptr)
            renderer.uploadRendererBuffers(worker_, library_, uber, workload, gpu, cached_->textures(),
                                           &cached_->tmemTextures());
        else
            renderer.uploadRendererBuffers(worker_, library_, uber, workload, gpu, textureViews_, &tmemViews_);
    }
    for (std::size_t k = 0; k < entries.size(); k++) {
        Entry& e = entries[k];
        const FramebufferPair& pair = workload.framebufferPairs[e.pairIndex];
        // Each pair finds its images as the pairs before it in the batch left them.
        writeChanges(e.pairIndex);
        loadRows(*e.fb, e.color, pair.colorImageFlag == 1, 1, pair.colorFormat, e.pairIndex);
        if (e.depthFb != nullptr)
            loadRows(*e.depthFb, e.depth, pair.depthImageFlag == 1, 2, 5, e.pairIndex);
        else
            e.depth->clearDepth(worker_);
        renderer.recordFramebuffer(worker_, std::uint32_t(k));
        const std::uint64_t stamp = framebuffers.nextWriteStamp();
        e.fb->writeStamp = stamp;
        e.fb->modifiedRect.merge(pair.drawColorRect);
        e.fb->lastWriteKind = 1;
        e.top = std::uint32_t(std::max(0, pair.drawColorRect.top(false)));
        e.bottom = std::min<std::uint32_t>(std::uint32_t(std::max(0, pair.drawColorRect.bottom(true))), e.fb->height);
        const bool writesDepth = e.depthFb != nullptr && pair.depthWrite && !pair.drawDepthRect.isEmpty();
        if (writesDepth) {
            e.depthFb->writeStamp = stamp;
            e.depthFb->modifiedRect.merge(pair.drawDepthRect);
            e.depthFb->lastWriteKind = 2;
            e.depthTop = std::uint32_t(std::max(0, pair.drawDepthRect.top(false)));
            e.depthBottom = std::min<std::uint32_t>(std::uint32_t(std::max(0, pair.drawDepthRect.bottom(true))),
                                                    e.depthFb->height);
        }
        if (e.top < e.bottom)
            e.fb->queueReadback(worker_, e.color, e.top, e.bottom, pair.colorFormat, ramSynchronizations++, library_);
        if (e.depthTop < e.depthBottom)
            e.depthFb->queueReadback(worker_, e.depth, e.depthTop, e.depthBottom, 5, ramSynchronizations++, library_);
    }
    list->end();
    if (first) {
        drawUploader.waitForCopies();
        transformUploader.waitForCopies();
    }
    worker_->execute();
    worker_->wait();
    submissions++;
    auto writeBack = [&](Framebuffer& image, std::uint32_t from, std::uint32_t to) {
        std::vector<std::uint8_t> rows(imageByteCount(image.width, to, image.siz));
        const std::uint32_t offset = imageByteCount(image.width, from, image.siz);
        image.gpuTransfer.readback(from, to, image.width, image.siz, rows.data() + offset);
        copyReadbackToRAM(rows.data(), rows.size(), state.rdram, state.rdramSize, image.address, image.imageRowBytes(),
                          from, to);
    };
    for (const Entry& e : entries) {
        if (e.top < e.bottom) writeBack(*e.fb, e.top, e.bottom);
        if (e.depthTop < e.depthBottom) writeBack(*e.depthFb, e.depthTop, e.depthBottom);
    }
    if (!entries.empty()) renderer.advanceFrame();
}

namespace {

float shiftScale(std::uint8_t shift) {
    shift &= 15;
    if (shift == 0) return 1.0f;
    return shift <= 10 ? 1.0f / float(1u << shift) : float(1u << (16 - shift));
}

// The texels a tile samples along one axis, from the call's coordinate bounds.
// A clamped axis ends at its last texel's index, or with `count` at the clamp
// width (one more), which is what a texture of that size must hold.
std::int64_t sampledExtent(std::int32_t min, std::int32_t max, std::uint8_t shift, std::uint16_t ul,
                           std::uint16_t lr, std::uint8_t cm, std::uint8_t mask, bool count = false) {
    std::int64_t low = INT32_MIN, high = INT32_MAX;
    if (max >= min) {
        const float scale = shiftScale(shift);
        low = std::int64_t(float(min) * scale) - ul / 4;
        high = std::int64_t(std::ceil(float(max) * scale)) - ul / 4;
    }
    if ((cm & 2) != 0 || mask == 0) {
        low = std::max<std::int64_t>(low, 0);
        high = std::min<std::int64_t>(high, ((std::int64_t(lr) - ul + 3) >> 2) + (count ? 1 : 0));
    }
    if (mask == 0 || ((std::int64_t(1) << mask) >= high && low >= 0)) return high;
    return std::int64_t(1) << mask;
}

// Whether a tile of width x height texels passes the end of TMEM, in 64 bits: a
// sampled extent can be far larger than any tile.
bool exceedsTMEM(const DrawCallTile& t, std::int64_t width, std::int64_t height) {
    if (width < 1 || height < 1) return true;
    const bool rgba32 = t.tile.fmt == 0 && t.tile.siz == 3;
    const std::int64_t rowBytes = (width << std::min<std::uint32_t>(t.tile.siz, 2)) / 2;
    const std::int64_t limit = (t.tlutMode != 0 || rgba32) ? 2048 : 4096;
    return rowBytes + (height * 8 - 8) * std::int64_t(t.tile.line) > limit;
}

} // namespace

void RenderToRAM::checkTiles(Workload& workload) {
    for (DrawCallTile& t : workload.drawData.callTiles) {
        if (!t.valid || (!t.fromFramebuffer && !t.exceedsTMEM)) continue;
        const std::int64_t s = sampledExtent(t.minS, t.maxS, t.tile.shifts, t.tile.uls, t.tile.lrs, t.tile.cms,
                                             t.tile.masks);
        const std::int64_t u = sampledExtent(t.minT, t.maxT, t.tile.shiftt, t.tile.ult, t.tile.lrt, t.tile.cmt,
                                             t.tile.maskt);
        // A framebuffer tile whose copy covers what the call samples needs no more than
        // the copy; one whose copy does not is sampled from TMEM.
        if (t.fromFramebuffer) {
            if (t.copyWidth >= s && t.copyHeight >= u) {
                t.exceedsTMEM = 0;
            } else {
                t.fromFramebuffer = 0;
                t.reinterpret = 0;
                t.texture = 0;
            }
        }
        // A big mask or clamp makes a tile larger than TMEM that samples only a
        // part of it: sized to that part, it may fit after all.
        if (t.exceedsTMEM && (t.sampleWidth > 4096 || t.sampleHeight > 4096)) {
            const std::int64_t width = sampledExtent(t.minS, t.maxS, t.tile.shifts, t.tile.uls, t.tile.lrs,
                                                     t.tile.cms, t.tile.masks, true);
            const std::int64_t height = sampledExtent(t.minT, t.maxT, t.tile.shiftt, t.tile.ult, t.tile.lrt,
                                                      t.tile.cmt, t.tile.maskt, true);
            // Without coordinates (or past 16 bits) the extent is no size: it keeps exceeding.
            if (width >= 1 && height >= 1 && width <= 0xFFFF && height <= 0xFFFF) {
                t.sampleWidth = std::uint16_t(width);
                t.sampleHeight = std::uint16_t(height);
                t.exceedsTMEM = exceedsTMEM(t, width, height) ? 1 : 0;
            }
        }
    }
}

void RenderToRAM::snapshotPairImages(State& state, Workload& workload) {
    // What RDRAM holds of each pair's images as the workload begins its draws: the
    // workload thread loads the rows its targets lack from here. Only rows inside
    // RDRAM are taken.
    auto take = [&](std::uint32_t pairIndex, std::uint32_t address, std::uint32_t rowBytes, std::uint32_t rows) {
        if (rowBytes == 0 || address >= state.rdramSize) return;
        rows = std::min<std::uint32_t>(rows, (state.rdramSize - address) / rowBytes);
        if (rows == 0) return;
        workload.ramData.append(pairIndex, address, state.rdram + address, rows * rowBytes);
    };
    for (std::uint32_t i = 0; i < workload.framebufferPairCount; i++) {
        const FramebufferPair& pair = workload.framebufferPairs[i];
        if (pair.drawColorRect.isEmpty() || pair.colorWidth == 0) continue;
        const std::uint32_t rows = std::uint32_t(std::max(0, pair.drawColorRect.bottom(true)));
        const bool colorIsDepth = (pair.colorIsDepth & 1) != 0;
        if (!colorIsDepth)
            take(i, pair.colorAddress, (std::uint32_t(pair.colorWidth) << pair.colorSize) >> 1, rows);
        if (pair.depthRead || pair.depthWrite || colorIsDepth)
            take(i, colorIsDepth ? pair.colorAddress : pair.depthAddress, std::uint32_t(pair.colorWidth) * 2, rows);
    }
}

void RenderToRAM::prepareWorkload(State& state, Workload& workload) {
    snapshotPairImages(state, workload);
    checkTiles(workload);
    prepareDrawData(state, workload);
    if (!beginTextures(state)) return;
    // Tiles of framebuffers sample their copies, bound on the workload thread.
    for (std::uint32_t i = 0; i < workload.framebufferPairCount; i++) resolvePairTextures(state, workload, i, false);
}

void RenderToRAM::prepareDrawData(State& state, Workload& workload) {
    completeDrawCalls(state, workload, library_->usesHDR);
    if (shaderCache_ != nullptr) {
        // Fill-mode calls clear their rectangles: they need no raster shader.
        for (std::uint32_t i = 0; i < workload.drawCallCount && i < workload.drawData.shaderDescriptions.size(); i++) {
            const ShaderDescription& description = workload.drawData.shaderDescriptions[i];
            if (((description.omH >> 20) & 3) != 3) shaderCache_->submit(description);
        }
    }
    gpu.uploadDrawData(workload, drawUploader, false);
    gpu.resizeGPUBuffers(worker_->device, workload, false);
    gpu.uploadTransforms(workload, transformUploader);
}

void RenderToRAM::setTextureCache(TextureCache* cache) {
    textureCache_ = cache;
    cached_.reset();
}

bool RenderToRAM::beginTextures(State& state) {
    RDP* rdp = dynamic_cast<RDP*>(state.rdp);
    if (rdp == nullptr) return false;
    if (textureCache_ != nullptr) {
        if (cached_ == nullptr) cached_ = std::make_unique<CachedTileTextures>(*textureCache_, *rdp, state);
        cached_->beginFlush(textureFrame);
    } else if (decoder_ == nullptr) {
        // Not bound by the device's texture array: the renderer splits the draws
        // of a pair over as many texture sets as its textures need.
        decoder_ = std::make_unique<TileTextureDecoder>(*rdp, MaxTileTextures);
    }
    if (decoder_ != nullptr) decoder_->beginFlush();
    const Workload& workload = *state.workload;
    nextLoad_ = std::uint32_t(workload.drawBufferRanges[25].begin);
    nextTile_ = std::uint32_t(workload.drawBufferRanges[18].begin);
    return true;
}

void RenderToRAM::resolvePairTextures(State& state, Workload& workload, std::uint32_t pairIndex,
                                      bool framebufferTilesFromTMEM) {
    // The pair's recorded loads are replayed call by call into the RDP's TMEM and
    // every sampled tile decoded; then the pair's GPU tiles name the textures.
    RDP* rdp = dynamic_cast<RDP*>(state.rdp);
    if (rdp == nullptr) return;
    const std::uint32_t firstTile = nextTile_;
    if (cached_ != nullptr) {
        loadDrawCallTextures(state, *rdp, workload, workload.framebufferPairs[pairIndex], nextLoad_, nextTile_, *cached_,
                             framebufferTilesFromTMEM);
        cached_->resolveTiles(workload, firstTile, nextTile_, framebufferTilesFromTMEM);
        return;
    }
    if (decoder_ == nullptr) return;
    loadDrawCallTextures(state, *rdp, workload, workload.framebufferPairs[pairIndex], nextLoad_, nextTile_, *decoder_,
                         framebufferTilesFromTMEM);
    DrawData& d = workload.drawData;
    for (std::size_t t = firstTile; t < nextTile_ && t < d.callTiles.size(); t++) {
        const DrawCallTile& callTile = d.callTiles[t];
        GPUTile& g = d.gpuTiles[t];
        g = GPUTile{{1.0f, 1.0f}, {1.0f, 1.0f}, {0, 0}, {0xFFFFFFFFu, 0xFFFFFFFFu}, 0, {1.0f, 1.0f, 1.0f}, 0};
        if (!callTile.valid || (callTile.fromFramebuffer && !framebufferTilesFromTMEM)) continue;
        const std::int32_t index = decoder_->indexOf(callTile.texture);
        if (index < 0) continue;
        const DecodedTile& decoded = decoder_->tiles()[std::size_t(index)];
        g.textureIndex = std::uint32_t(index);
        g.textureDimensions[0] = float(decoded.width);
        g.textureDimensions[1] = float(decoded.height);
        // A raw TMEM image is decoded as sampled; other tiles larger than TMEM
        // sample their decoded texture.
        g.flags = !decoded.tmem.empty() ? GPUTileBits::RawTMEM : callTile.exceedsTMEM ? GPUTileBits::ExceedsTMEM : 0u;
    }
}

const std::vector<const RenderTexture*>& RenderToRAM::textures() {
    if (cached_ != nullptr) return cached_->textures();
    RenderWorkerExecution execution(worker_);
    uploadTextures(worker_->commandList.get());
    return textureViews_;
}

void RenderToRAM::flush(State& state) {
    if (state.workload == nullptr) return;
    state.submitDrawCall();
    state.endFramebufferPair(FlushReason::ProcessedAllDisplayLists);
    Workload& workload = *state.workload;
    const bool configured = state.emulatorConfig == nullptr || state.emulatorConfig->framebuffer.renderToRAM;
    const bool renderToRAM = state.renderToRAMOverride == 255 ? configured : state.renderToRAMOverride != 0;
    if (!renderToRAM) {
        prepareWorkload(state, workload);
    } else {
        checkTiles(workload);
        prepareDrawData(state, workload);
        const bool textures = beginTextures(state);
        workload.resetScreenBufferUse();
        rspProcessor.setup(workload, gpu, 0.0f, 1.0f);
        // Pairs are drawn in batches: a pair that needs what earlier pairs drew (or,
        // without copies on the GPU, every pair) starts a new batch once those are
        // written back, so that its loads replay from RDRAM holding their results
        // and it samples them from TMEM.
        const bool copyWithGPU = state.emulatorConfig == nullptr || state.emulatorConfig->framebuffer.copyWithGPU;
        bool first = true;
        std::uint32_t start = 0;
        for (std::uint32_t i = 0; i < workload.framebufferPairCount; i++) {
            const bool needsEarlier = !copyWithGPU || workload.framebufferPairs[i].framebufferWriteNeeded;
            if (needsEarlier && (i > 0 || copyWithGPU)) {
                // A flagged first pair draws an empty batch: the uploads still go first.
                drawBatch(state, workload, start, i, first);
                first = false;
                start = i;
            }
            if (textures) resolvePairTextures(state, workload, i, true);
        }
        drawBatch(state, workload, start, workload.framebufferPairCount, first);
        framebuffers.storeRAMHashes(state.rdram, state.rdramSize);
        state.ramCheckPending = 1;
    }
    // Keys hold the tiles' texture-memory hashes, known once the textures are loaded.
    fillDrawCallMaterials(workload, state.presets);
    framebuffers.resetTileCopies();
    framebuffers.resetTMEMRegionFlags();
    framebuffers.resetChangeTracking();
}

} // namespace Lumra
