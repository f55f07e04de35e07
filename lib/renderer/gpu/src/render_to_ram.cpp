#include "gpu/render_to_ram.h"

#include "lumra/common/shared_records.h"
#include "lumra/core/draw_attribute.h"
#include "lumra/rdp/rdp.h"
#include "raster_shader_uber.h"
#include "shader_library.h"
#include "workers/render_worker.h"

#include <algorithm>
#include <cstring>

namespace Lumra {

using namespace tavel;

NativeImagePool::~NativeImagePool() { images_.clear(); }

const NativeTexture* NativeImagePool::acquire(RenderWorker* worker, bool depth, std::uint32_t width,
                                              std::uint32_t rows, std::uint64_t& id) {
    const std::uint32_t w = (width + 31) / 32 * 32, h = (rows + 31) / 32 * 32;
    Image* chosen = nullptr;
    for (std::size_t i = 0; i < images_.size(); i++) {
        Image& image = *images_[i];
        if (!image.inUse && image.depthKind == depth && image.ref.width == w && image.ref.height == h) {
            chosen = &image;
            id = i;
            break;
        }
    }
    if (chosen == nullptr) {
        auto image = std::make_unique<Image>();
        const RenderTextureFlags storage = RenderTextureFlag::STORAGE;
        image->color = device_->createTexture(RenderTextureDesc::Texture2D(w, h, 1, renderTargetColorFormat(usesHDR_), storage));
        image->depth = device_->createTexture(RenderTextureDesc::Texture2D(w, h, 1, RenderFormat::R32_FLOAT, storage));
        image->changed = device_->createTexture(RenderTextureDesc::Texture2D(w, h, 1, RenderFormat::R8_UINT, storage));
        image->readSet = std::make_unique<TexturePoolMSDescriptorSet>(device_);
        image->readSet->descriptorSet->setTexture(image->readSet->gColor, image->color.get(), RenderTextureLayout::SHADER_READ);
        image->readSet->descriptorSet->setTexture(image->readSet->gDepth, image->depth.get(), RenderTextureLayout::SHADER_READ);
        image->readSet->descriptorSet->setTexture(image->readSet->gBoolean, image->changed.get(),
                                                  RenderTextureLayout::SHADER_READ);
        image->writeSet = std::make_unique<TexturePoolDescriptorSet>(device_);
        image->writeSet->descriptorSet->setTexture(image->writeSet->gOutputChangeColor, image->color.get(),
                                                   RenderTextureLayout::GENERAL);
        image->writeSet->descriptorSet->setTexture(image->writeSet->gOutputChangeDepth, image->depth.get(),
                                                   RenderTextureLayout::GENERAL);
        image->writeSet->descriptorSet->setTexture(image->writeSet->gOutputChangeBoolean, image->changed.get(),
                                                   RenderTextureLayout::GENERAL);
        image->depthKind = depth;
        image->ref = {depth ? image->depth.get() : image->color.get(), image->changed.get(),
                      image->readSet->descriptorSet.get(), image->writeSet->descriptorSet.get(), w, h};
        id = images_.size();
        images_.push_back(std::move(image));
        chosen = images_.back().get();
    }
    if (chosen->fresh) {
        // The decode writes all three images; the one of the other kind stays in the write set's layout.
        worker->commandList->barriers(
            RenderBarrierStage::COMPUTE,
            RenderTextureBarrier{depth ? chosen->color.get() : chosen->depth.get(), RenderTextureLayout::GENERAL});
        chosen->fresh = false;
    }
    chosen->inUse = true;
    return &chosen->ref;
}

const NativeTexture* NativeImagePool::find(std::uint64_t id) {
    return id < images_.size() ? &images_[id]->ref : nullptr;
}

void NativeImagePool::releaseAll() {
    for (auto& image : images_) image->inUse = false;
}

namespace {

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
    if (projection.type != 3 || (call.extendedFlags & 1) != 0 || !isUnitTexelStep(call)) f |= 1u << 27;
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
      worker_(worker), library_(library), uber_(uber), dummyTargets_(worker->device) {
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
        depth.drawnBytes = std::max(depth.drawnBytes, depth.imageRowBytes() * depth.height);
    }
}

void RenderToRAM::checkFramebufferRAM(State& state) {
    // The CPU's writes reach the targets when the images are loaded again.
    std::vector<Framebuffer*> changed;
    framebuffers.detectRAMChanges(state.rdram, state.rdramSize, changed, true);
    for (Framebuffer* fb : changed) fb->loadedRows = 0;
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

void RenderToRAM::drawPair(State& state, Workload& workload, std::uint32_t pairIndex, bool first) {
    FramebufferPair& pair = workload.framebufferPairs[pairIndex];
    RenderCommandList* list = worker_->commandList.get();
    if (pair.drawColorRect.isEmpty()) return;
    Framebuffer* fb = framebuffers.find(pair.colorAddress);
    if (fb == nullptr || fb->width == 0) return;
    RenderTarget* color = targets.get({fb->address, fb->width, fb->siz, RenderTarget::UsageColor});
    fb->gpuTransfer.resetReadbacks();
    if (color->resize(worker_, fb->width, fb->height)) {
        fb->loadedRows = 0;
        framebufferObjects.destroyAllWithRenderTarget(color);
    }
    // A pair that reads or writes depth draws into the depth image's target; the
    // others share a dummy that only serves the framebuffer object.
    Framebuffer* depthFb = nullptr;
    if ((pair.depthRead || pair.depthWrite) && pair.depthAddress != pair.colorAddress) {
        depthFb = framebuffers.find(pair.depthAddress);
        if (depthFb != nullptr && depthFb->width == 0) depthFb = nullptr;
    }
    RenderTargetKey depthKey{0, 1, 2, RenderTarget::UsageDepth};
    RenderTarget* depth = nullptr;
    if (depthFb != nullptr) {
        depthKey = {depthFb->address, depthFb->width, 2, RenderTarget::UsageDepth};
        depth = targets.get(depthKey);
        depthFb->gpuTransfer.resetReadbacks();
    } else {
        depth = dummyTargets_.get(depthKey);
    }
    if (depth->resize(worker_, color->width, color->height)) {
        if (depthFb != nullptr) depthFb->loadedRows = 0;
        framebufferObjects.destroyAllWithRenderTarget(depth);
    }
    RenderFramebufferStorage& objects = framebufferObjects.get(
        {{fb->address, fb->width, fb->siz, RenderTarget::UsageColor}, depthKey, 0}, color, depth);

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
    // Textures the pair's replay decoded, and the GPU tiles that name them.
    uploadTextures(list);
    auto loadRows = [&](Framebuffer& image, RenderTarget* target, bool cleared, std::uint32_t kind,
                        std::uint32_t format) {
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
    loadRows(*fb, color, pair.colorImageFlag == 1, 1, pair.colorFormat);
    if (depthFb != nullptr) loadRows(*depthFb, depth, pair.depthImageFlag == 1, 2, 5);
    else depth->clearDepth(worker_);

    FramebufferPairInputs in;
    in.worker = worker_;
    in.colorTarget = color;
    in.depthTarget = depth;
    in.framebuffer = objects.framebuffer.get();
    in.readOnlyFramebuffer = objects.readOnlyDepthFramebuffer.get();
    in.workload = &workload;
    in.pairIndex = pairIndex;
    in.nativeWidth = std::int32_t(fb->width);
    in.targetWidth = color->width;
    in.targetHeight = color->height;
    in.uber = uberPipelines();
    in.ubershadersOnly = true;
    renderer.resetFramebuffers();
    renderer.addFramebuffer(in);
    renderer.uploadRendererBuffers(worker_, library_, in.uber, workload, gpu, textureViews_, &tmemViews_);
    renderer.recordFramebuffer(worker_, 0);
    const std::uint64_t stamp = framebuffers.nextWriteStamp();
    fb->writeStamp = stamp;
    fb->modifiedRect.merge(pair.drawColorRect);
    fb->lastWriteKind = 1;
    const std::uint32_t top = std::uint32_t(std::max(0, pair.drawColorRect.top(false)));
    const std::uint32_t bottom = std::min<std::uint32_t>(std::uint32_t(std::max(0, pair.drawColorRect.bottom(true))),
                                                         fb->height);
    const bool writesDepth = depthFb != nullptr && pair.depthWrite && !pair.drawDepthRect.isEmpty();
    std::uint32_t depthTop = 0, depthBottom = 0;
    if (writesDepth) {
        depthFb->writeStamp = stamp;
        depthFb->modifiedRect.merge(pair.drawDepthRect);
        depthFb->lastWriteKind = 2;
        depthTop = std::uint32_t(std::max(0, pair.drawDepthRect.top(false)));
        depthBottom = std::min<std::uint32_t>(std::uint32_t(std::max(0, pair.drawDepthRect.bottom(true))),
                                              depthFb->height);
    }
    if (top < bottom) fb->queueReadback(worker_, color, top, bottom, pair.colorFormat, ramSynchronizations++, library_);
    if (depthTop < depthBottom)
        depthFb->queueReadback(worker_, depth, depthTop, depthBottom, 5, ramSynchronizations++, library_);
    list->end();
    if (first) {
        drawUploader.waitForCopies();
        transformUploader.waitForCopies();
    }
    worker_->execute();
    worker_->wait();
    auto writeBack = [&](Framebuffer& image, std::uint32_t from, std::uint32_t to) {
        std::vector<std::uint8_t> rows(imageByteCount(image.width, to, image.siz));
        const std::uint32_t offset = imageByteCount(image.width, from, image.siz);
        image.gpuTransfer.readback(from, to, image.width, image.siz, rows.data() + offset);
        copyReadbackToRAM(rows.data(), rows.size(), state.rdram, state.rdramSize, image.address, image.imageRowBytes(),
                          from, to);
    };
    if (top < bottom) writeBack(*fb, top, bottom);
    if (depthTop < depthBottom) writeBack(*depthFb, depthTop, depthBottom);
    renderer.advanceFrame();
}

void RenderToRAM::prepareWorkload(State& state, Workload& workload) {
    prepareDrawData(state, workload);
    if (!beginTextures(state)) return;
    for (std::uint32_t i = 0; i < workload.framebufferPairCount; i++) resolvePairTextures(state, workload, i, false);
}

void RenderToRAM::prepareDrawData(State& state, Workload& workload) {
    completeDrawCalls(state, workload, library_->usesHDR);
    gpu.uploadDrawData(workload, drawUploader, false);
    gpu.resizeGPUBuffers(worker_->device, workload, false);
    gpu.uploadTransforms(workload, transformUploader);
}

bool RenderToRAM::beginTextures(State& state) {
    RDP* rdp = dynamic_cast<RDP*>(state.rdp);
    if (rdp == nullptr) return false;
    if (decoder_ == nullptr) {
        // Not bound by the device's texture array: the renderer splits the draws
        // of a pair over as many texture sets as its textures need.
        decoder_ = std::make_unique<TileTextureDecoder>(*rdp, MaxTileTextures);
    }
    decoder_->beginFlush();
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
    if (rdp == nullptr || decoder_ == nullptr) return;
    const std::uint32_t firstTile = nextTile_;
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
        prepareDrawData(state, workload);
        const bool textures = beginTextures(state);
        workload.resetScreenBufferUse();
        rspProcessor.setup(workload, gpu, 0.0f, 1.0f);
        // Each pair is drawn and written back before the next one's loads are
        // replayed, so every pair finds the earlier pairs' results in RDRAM, and
        // samples them from TMEM.
        bool first = true;
        for (std::uint32_t i = 0; i < workload.framebufferPairCount; i++) {
            if (textures) resolvePairTextures(state, workload, i, true);
            const FramebufferPair& pair = workload.framebufferPairs[i];
            const Framebuffer* fb = framebuffers.find(pair.colorAddress);
            if (pair.drawColorRect.isEmpty() || fb == nullptr || fb->width == 0) continue;
            drawPair(state, workload, i, first);
            first = false;
        }
        if (first) {
            // Nothing was drawn: the uploads still finish before the buffers are reused.
            drawUploader.waitForCopies();
            transformUploader.waitForCopies();
        }
        framebuffers.storeRAMHashes(state.rdram, state.rdramSize);
        state.ramCheckPending = 1;
    }
    framebuffers.resetTileCopies();
    framebuffers.resetChangeTracking();
}

} // namespace Lumra
