#include "gpu/render_to_ram.h"

#include "lumra/common/shared_records.h"
#include "shader_library.h"
#include "workers/render_worker.h"

#include <algorithm>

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

RenderToRAM::RenderToRAM(RenderWorker* worker, const ShaderLibrary* library)
    : targets(worker->device), framebufferObjects(worker->device), pool(worker->device, library->usesHDR),
      worker_(worker), library_(library) {
    framebuffers.setDevice(worker->device, library->usesHDR);
    targets.setUsesHDR(library->usesHDR);
}

RenderToRAM::~RenderToRAM() {
    framebufferObjects.reset();
    targets.destroyAll();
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
}

void RenderToRAM::checkFramebufferRAM(State& state) {
    // The CPU's writes reach the targets when the images are loaded again.
    std::vector<Framebuffer*> changed;
    framebuffers.detectRAMChanges(state.rdram, state.rdramSize, changed, true);
    for (Framebuffer* fb : changed) fb->loadedRows = 0;
}

void RenderToRAM::drawPair(State& state, Workload& workload, std::uint32_t pairIndex) {
    FramebufferPair& pair = workload.framebufferPairs[pairIndex];
    if (pair.drawColorRect.isEmpty()) return;
    Framebuffer* fb = framebuffers.find(pair.colorAddress);
    if (fb == nullptr || fb->width == 0) return;
    RenderTarget* color = targets.get({fb->address, fb->width, fb->siz, RenderTarget::UsageColor});
    fb->gpuTransfer.resetReadbacks();
    if (color->resize(worker_, fb->width, fb->height)) {
        fb->loadedRows = 0;
        framebufferObjects.destroyAllWithRenderTarget(color);
    }
    RenderFramebufferStorage& objects =
        framebufferObjects.get({{fb->address, fb->width, fb->siz, RenderTarget::UsageColor}, {}, 0}, color, nullptr);

    pool.releaseAll();
    RenderCommandList* list = worker_->commandList.get();
    list->begin();
    if (pair.colorImageFlag == 1 || fb->loadedRows == 0) {
        color->clearColor(worker_);
        fb->loadedRows = 0;
    }
    if (fb->loadedRows < fb->height && pair.colorImageFlag != 1) {
        // The rows the GPU does not hold yet come from RDRAM, so pixels the pair leaves alone keep their values.
        const std::uint32_t first = fb->loadedRows;
        const std::uint32_t offset = fb->address + first * fb->imageRowBytes();
        const std::uint32_t bytes = (fb->height - first) * fb->imageRowBytes();
        if (std::uint64_t(offset) + bytes <= state.rdramSize) {
            workload.ramData.append(pairIndex, offset,
                                    state.rdram + offset, bytes);
            const NativeTexture* image =
                fb->readRAMRegion(worker_, workload.ramData, pool, 1, pair.colorFormat,
                                  pairIndex, first, fb->height - first,
                                  library_);
            if (image != nullptr) color->copyFromTexture(worker_, *image, fb->width, fb->height - first, first, library_);
        }
        fb->loadedRows = fb->height;
    }
    FramebufferPairInputs in;
    in.worker = worker_;
    in.colorTarget = color;
    in.framebuffer = objects.framebuffer.get();
    in.workload = &workload;
    in.pairIndex = pairIndex;
    in.nativeWidth = std::int32_t(fb->width);
    in.targetWidth = color->width;
    in.targetHeight = color->height;
    renderer.resetFramebuffers();
    renderer.addFramebuffer(in);
    renderer.recordFramebuffer(worker_, 0);
    fb->writeStamp = framebuffers.nextWriteStamp();
    fb->modifiedRect.merge(pair.drawColorRect);
    fb->lastWriteKind = 1;
    const std::uint32_t top = std::uint32_t(std::max(0, pair.drawColorRect.top(false)));
    const std::uint32_t bottom = std::min<std::uint32_t>(std::uint32_t(std::max(0, pair.drawColorRect.bottom(true))),
                                                         fb->height);
    if (top < bottom) fb->queueReadback(worker_, color, top, bottom, pair.colorFormat, ramSynchronizations++, library_);
    list->end();
    worker_->execute();
    worker_->wait();
    if (top < bottom) {
        std::vector<std::uint8_t> rows(imageByteCount(fb->width, bottom, fb->siz));
        const std::uint32_t offset = imageByteCount(fb->width, top, fb->siz);
        fb->gpuTransfer.readback(top, bottom, fb->width, fb->siz, rows.data() + offset);
        copyReadbackToRAM(rows.data(), rows.size(), state.rdram, state.rdramSize, fb->address, fb->imageRowBytes(),
                          top, bottom);
    }
    renderer.advanceFrame();
}

void RenderToRAM::flush(State& state) {
    if (state.workload == nullptr) return;
    state.endFramebufferPair(FlushReason::ProcessedAllDisplayLists);
    Workload& workload = *state.workload;
    const bool configured = state.emulatorConfig == nullptr || state.emulatorConfig->framebuffer.renderToRAM;
    const bool renderToRAM = state.renderToRAMOverride == 255 ? configured : state.renderToRAMOverride != 0;
    if (renderToRAM) {
        // Each pair is drawn and written back before the next, so every pair finds
        // the earlier pairs' results in RDRAM.
        for (std::uint32_t i = 0; i < workload.framebufferPairCount; i++) drawPair(state, workload, i);
        framebuffers.storeRAMHashes(state.rdram, state.rdramSize);
        state.ramCheckPending = 1;
    }
    framebuffers.resetTileCopies();
    framebuffers.resetChangeTracking();
}

} // namespace Lumra
