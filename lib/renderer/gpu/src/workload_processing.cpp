/*
 * Prepares, records, submits and waits for one workload's framebuffer pairs on a render worker.
 * The targets of the pairs are found and sized first, then prepared pairs are handed to the
 * renderer, and after that the command list is opened to take uploads, compute passes and draws in
 * pair order. Targets and framebuffer records live in WorkloadTargets and outlast a call, so a
 * later workload can build on rows already loaded and images already drawn. Sizing pairs comes
 * before fetching framebuffer objects, because a resized target has the objects built on it
 * destroyed.
 */
#include "gpu/workload_processing.h"

#include "gpu/framebuffer_operations.h"

#include "shader_library.h"
#include "workers/render_worker.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace Lumra {

using namespace tavel;
using Clock = std::chrono::steady_clock;

WorkloadTargets::WorkloadTargets(RenderDevice* device, bool usesHDR)
    : targets(device), framebufferObjects(device), pool(device, usesHDR) {
    framebuffers.setDevice(device, usesHDR);
    targets.setUsesHDR(usesHDR);
}

WorkloadTargets::~WorkloadTargets() {
    // The framebuffer objects refer to textures of the targets, so they go first.
    framebufferObjects.reset();
    targets.destroyAll();
}

WorkloadProcessing::WorkloadProcessing(RenderWorker* worker, const ShaderLibrary* library,
                                       const RasterUberPipelines* uber, WorkloadTargets& targets,
                                       SharedResources* shared)
    : rspProcessor(worker->device), worldVertexJob(worker->device), worker_(worker), library_(library), uber_(uber), t_(targets), shared_(shared) {
    // One query marks the start of the command list and one its end. Without a device there is no
    // pool, and each use below checks for that.
    if (worker->device != nullptr) queryPool_ = worker->device->createQueryPool(2);
}

// Finds the framebuffer records and targets of one pair and works out their scale and size,
// without resizing or recording anything. An empty colour rectangle, or a zero width or height,
// returns a pair with prepared left unset; the caller still runs that pair's framebuffer
// operations.
WorkloadProcessing::PreparedPair WorkloadProcessing::preparePair(const Workload& w, std::uint32_t index,
                                                                 const WorkloadFrameParameters& frame) {
    PreparedPair p;
    const FramebufferPair& pair = w.framebufferPairs[index];
    if (pair.drawColorRect.isEmpty()) return p;
    float scale[2] = {frame.resolutionScale[0], frame.resolutionScale[1]};
    std::uint32_t downsample = frame.downsampleMultiplier;
    const std::uint32_t width = pair.colorWidth;
    // The height reaches down to the bottom of the drawn rectangle, not to the end of the image.
    // The clamp keeps a negative bottom from wrapping to a huge unsigned value.
    const std::uint32_t height = std::uint32_t(std::max(0, pair.drawColorRect.bottom(true)));
    if (width == 0 || height == 0) return p;
    // Tall images (interlaced or doubled) are drawn at half the scale.
    const std::int32_t viewHeight = w.viViewRect[1];
    // One and a half times the view height, or 360 when that is unknown. A view of 240 gives 360,
    // so an image 480 high at scale 4 is drawn at scale 2, and a downsample of 4 becomes 2. A
    // vertical scale below 2 is left alone.
    const std::uint32_t threshold = viewHeight > 0 ? std::uint32_t(viewHeight) * 3 / 2 : 360;
    if (height >= threshold && scale[1] >= 2.0f) {
        scale[0] = std::max(1.0f, scale[0] / 2.0f);
        scale[1] = std::max(1.0f, scale[1] / 2.0f);
        downsample = std::max(1u, downsample / 2);
    }
    // Here the colour image is itself used as a depth buffer: the depth record is taken at the
    // colour address and the pair gets no colour target.
    const bool colorIsDepth = (pair.colorIsDepth & 1) != 0;
    if (pair.depthRead || pair.depthWrite || colorIsDepth) {
        p.depth = &t_.framebuffers.get(colorIsDepth ? pair.colorAddress : pair.depthAddress, 2, width, height);
        p.depth->usedAsDepth = true;
    }
    if (!colorIsDepth) {
        p.color = &t_.framebuffers.get(pair.colorAddress, pair.colorSize, width, height);
        p.colorKey = {pair.colorAddress, width, pair.colorSize, RenderTarget::UsageColor};
        p.colorTarget = t_.targets.get(p.colorKey);
    }
    RenderTarget::computeEvenScale(width, scale, p.scale);
    const ScaledSize size = RenderTarget::computeScaledSize(width, height, p.scale);
    p.width = size.width;
    p.height = size.height;
    p.misalignment = float(size.misalignX);
    if (p.depth != nullptr) {
        p.depthKey = {p.depth->address, width, 2, RenderTarget::UsageDepth};
        p.depthTarget = t_.targets.get(p.depthKey);
        p.depthTarget->resolutionScale[0] = p.scale[0];
        p.depthTarget->resolutionScale[1] = p.scale[1];
        // The size is raised to that of the targets found, so a pair covering a smaller area does
        // not ask for a shrink of a target that other pairs share.
        p.width = std::max(p.width, p.depthTarget->width);
        p.height = std::max(p.height, p.depthTarget->height);
    }
    if (p.colorTarget != nullptr) {
        p.width = std::max(p.width, p.colorTarget->width);
        p.height = std::max(p.height, p.colorTarget->height);
    }
    // The colour target carries the downsample and misalignment values when there is one; the
    // depth target takes that part for depth-only pairs.
    RenderTarget* owner = p.colorTarget != nullptr ? p.colorTarget : p.depthTarget;
    if (owner != nullptr) {
        owner->resolutionScale[0] = p.scale[0];
        owner->resolutionScale[1] = p.scale[1];
        owner->downsampleMultiplier = downsample;
        owner->misalignX = size.misalignX;
        // This is the rest of one scaled pixel: a vertical scale of 4 with a misalignment of 1
        // gives 3. Zero is kept apart, since the subtraction would otherwise give a full 4.
        owner->downsampleMisalignment =
            size.misalignX == 0 ? 0 : std::uint32_t(std::lround(p.scale[1])) - size.misalignX;
    }
    p.prepared = owner != nullptr;
    return p;
}

// Gives the targets of a pair their starting contents before its draws are recorded. Kind 1 is
// colour and kind 2 is depth, both here and in lastWriteKind. It records into the open command
// list and needs targets that already have their final size.
void WorkloadProcessing::bringImages(Workload& w, std::uint32_t index, PreparedPair& p) {
    FramebufferPair& pair = w.framebufferPairs[index];
    auto bring = [&](Framebuffer& fb, RenderTarget* target, bool flagged, std::uint32_t kind, std::uint32_t format) {
        bool copied = false;
        // A flagged image starts from a clear, with no load from RAM and no conversion from the
        // other kind.
        if (flagged) {
            fb.clearModifiedRect();
            if (kind == 1)
                target->clearColor(worker_);
            else
                target->clearDepth(worker_);
            fb.loadedRows = 0;
        } else if (fb.lastWriteDiffers(kind)) {
            // The image was last drawn as the other kind: convert that target's pixels.
            RenderTarget* other = t_.targets.get({fb.address, fb.width, fb.siz, fb.lastWriteKind});
            if (other != nullptr && other->texture != nullptr && !fb.modifiedRect.isEmpty()) {
                // The rectangle is read before it is cleared below, as it tells which pixels of
                // the other target are worth converting. Negative left and top edges are clamped,
                // since the copy takes unsigned positions.
                const FixedRect r = fb.modifiedRect.scaled(p.scale[0], p.scale[1]);
                target->copyFromTarget(worker_, other, std::uint32_t(std::max(0, r.left(false))),
                                       std::uint32_t(std::max(0, r.top(false))), std::uint32_t(r.width(false, true)),
                                       std::uint32_t(r.height(false, true)), library_);
                copied = true;
            }
            fb.clearModifiedRect();
        }
        // A clear after the conversion would wipe the pixels just copied, so it is limited to
        // images with nothing loaded and nothing converted.
        if (!flagged && !copied && fb.loadedRows == 0) {
            if (kind == 1)
                target->clearColor(worker_);
            else
                target->clearDepth(worker_);
        }
        // Only the missing rows come from RAM, which leaves what was drawn in the others. With 200
        // rows loaded and a height of 240, the read starts at row 200 and covers 40 rows. The
        // count is raised even when the read returns nothing, so it is not tried again for the
        // next pair.
        if (!flagged && fb.loadedRows < fb.height) {
            const NativeTexture* native = fb.readRAMRegion(worker_, w.ramData, t_.pool, kind, format, index,
                                                           fb.loadedRows, fb.height - fb.loadedRows, library_);
            if (native != nullptr)
                target->copyFromTexture(worker_, *native, fb.width, fb.height - fb.loadedRows, fb.loadedRows, library_);
            fb.loadedRows = fb.height;
        }
    };
    if (p.color != nullptr && p.colorTarget != nullptr)
        bring(*p.color, p.colorTarget, pair.colorImageFlag != 0, 1, pair.colorFormat);
    if (p.depth != nullptr && p.depthTarget != nullptr) bring(*p.depth, p.depthTarget, pair.depthImageFlag != 0, 2, 5);
}

// Points tiles that sample a framebuffer at the copy made of it, by appending that copy to this
// frame's texture list. It records barriers, so the command list has to be open, and it runs
// before uploadRendererBuffers, which takes the finished list.
void WorkloadProcessing::bindTileCopies(Workload& w, const WorkloadFrameParameters& frame) {
    textures_ = frame.textures;
    tmemTextures_ = frame.tmemTextures;
    copyBarriers_.clear();
    DrawData& d = w.drawData;
    for (std::size_t t = 0; t < d.callTiles.size() && t < d.gpuTiles.size(); t++) {
        const DrawCallTile& callTile = d.callTiles[t];
        if (!callTile.valid || !callTile.fromFramebuffer) continue;
        const TileCopy* copy = t_.framebuffers.findTileCopy(callTile.texture);
        // Without its copy the tile keeps the dummy it was given.
        if (copy == nullptr || copy->invalid || copy->texture == nullptr || copy->width == 0 || copy->height == 0)
            continue;
        GPUTile& g = d.gpuTiles[t];
        // The index is the size before the append: with 40 textures in the list the copy becomes
        // number 40. The second list is then padded with nulls so that it is at least as long.
        g.textureIndex = std::uint32_t(textures_.size());
        textures_.push_back(copy->texture.get());
        while (tmemTextures_.size() < textures_.size()) tmemTextures_.push_back(nullptr);
        // The copy holds the rectangle at the resolution scale of its image.
        const float nativeWidth = float(std::max<std::uint16_t>(callTile.copyWidth, 1));
        const float nativeHeight = float(std::max<std::uint16_t>(callTile.copyHeight, 1));
        g.textureDimensions[0] = float(copy->width);
        g.textureDimensions[1] = float(copy->height);
        g.textureDimensions[2] = 1.0f;
        // Coordinates are in native texels, so they are stretched to the copy: 64 native texels
        // held in a copy 256 wide give 4. The floor of 1 above avoids a division by zero.
        g.tcScale[0] = float(copy->width) / nativeWidth;
        g.tcScale[1] = float(copy->height) / nativeHeight;
        g.texelShift[0] = copy->texelShift[0];
        g.texelShift[1] = copy->texelShift[1];
        g.texelMask[0] = copy->texelMask[0];
        g.texelMask[1] = copy->texelMask[1];
        g.flags = GPUTileBits::Replaced;
        copyBarriers_.push_back({copy->texture.get(), RenderTextureLayout::SHADER_READ});
    }
    // Every draw of the workload binds the array: a copy made for a later pair is
    // in a readable layout from the start (its pair's operations write it first).
    if (!copyBarriers_.empty())
        worker_->commandList->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, copyBarriers_.data(),
                                       std::uint32_t(copyBarriers_.size()));
}

void WorkloadProcessing::updateMultisampling() {
    t_.framebufferObjects.reset();
    t_.dummyDepthTarget.reset();
    renderer.updateMultisampling();
}

// Blocks until the GPU has finished the workload, then returns the timings. The workload is
// changed on the way: its tiles, its output buffer use and its framebuffer records are all
// updated.
WorkloadFrameTiming WorkloadProcessing::processWorkload(Workload& w, WorkloadGPU& gpu,
                                                        const WorkloadFrameParameters& frame) {
    std::unique_lock<std::mutex> frameLock;
    // Held until the function returns, so through the GPU wait as well. Without shared resources
    // the lock stays empty.
    if (shared_ != nullptr) frameLock = std::unique_lock<std::mutex>(shared_->frameResourcesMutex);
    const auto cpuStart = Clock::now();
    WorkloadFrameTiming timing;
    const std::uint32_t samples = t_.targets.sampleCount();
    t_.framebuffers.resetChangeTracking();
    const bool overrideShown = samples < 2 && frame.target != nullptr && !frame.shownKey.isNull();
    // With one sample, the shown image is drawn straight into the output frame's target. The
    // override has to be in place before preparePair looks targets up, and it is removed at the
    // end so that the key leads to its usual target again.
    if (overrideShown) t_.targets.setOverride(frame.shownKey, frame.target);

    w.resetScreenBufferUse();
    rspProcessor.setup(w, gpu, frame.previousWeight, frame.currentWeight);
    if (frame.worldVertices) {
        // The job's setup takes its first vertex from the bytes in use, so the counters are reset
        // before it runs.
        w.resetWorldBufferUse();
        worldVertexJob.setup(w, gpu, frame.previousWeight, frame.currentWeight);
    }
    resized_.clear();
    // The limit is the index of the last pair to draw, so 0 keeps one pair and 2 keeps three; a
    // negative limit keeps them all. The draw call limit below counts the same way.
    const std::uint32_t P =
        frame.pairLimit >= 0 ? std::min<std::uint32_t>(w.framebufferPairCount, std::uint32_t(frame.pairLimit) + 1)
                             : w.framebufferPairCount;
    const std::uint32_t D = frame.drawCallLimit >= 0 ? std::uint32_t(frame.drawCallLimit) + 1 : w.drawCallCount;
    // Discarded images go before any pair is prepared: a prepared pair holds its
    // framebuffer records, and a discarded one is made again, to be loaded whole.
    for (std::uint32_t i = 0; i < P; i++) t_.framebuffers.removeFramebuffers(w.framebufferPairs[i].discardedAddresses);
    prepared_.assign(P, PreparedPair{});
    for (std::uint32_t i = 0; i < P; i++) {
        PreparedPair& p = prepared_[i] = preparePair(w, i, frame);
        if (p.prepared) {
            if (p.color != nullptr) p.color->gpuTransfer.resetReadbacks();
            if (p.depth != nullptr) p.depth->gpuTransfer.resetReadbacks();
            if (p.colorTarget != nullptr && p.colorTarget->resize(worker_, p.width, p.height)) {
                resized_.insert(p.colorTarget);
                // After a resize the record counts as unloaded, which makes bringImages fill the
                // target from row 0 again.
                p.color->loadedRows = 0;
            }
            // A pair without depth still gets a depth attachment. One target serves all such
            // pairs: it grows as needed and is made again when the sample count has changed.
            if (p.depth == nullptr) {
                if (t_.dummyDepthTarget != nullptr && t_.dummyDepthTarget->multisampling.sampleCount != samples)
                    t_.dummyDepthTarget.reset();
                if (t_.dummyDepthTarget == nullptr)
                    t_.dummyDepthTarget = std::make_unique<RenderTarget>(0, RenderTarget::UsageDepth,
                                                                         t_.targets.multisampling(), library_->usesHDR);
                if (t_.dummyDepthTarget->texture == nullptr) {
                    t_.dummyDepthTarget->setupDepth(worker_, p.width, p.height);
                    resized_.insert(t_.dummyDepthTarget.get());
                } else if (t_.dummyDepthTarget->resize(worker_, p.width, p.height)) {
                    resized_.insert(t_.dummyDepthTarget.get());
                }
                p.depthTarget = t_.dummyDepthTarget.get();
                p.depthKey = {0, 1, 2, RenderTarget::UsageDepth};
            } else if (p.depthTarget->resize(worker_, p.width, p.height)) {
                resized_.insert(p.depthTarget);
                p.depth->loadedRows = 0;
            }
        }
        const FramebufferPair& pair = w.framebufferPairs[i];
        // Both the start and end operations are handled now, since they may resize targets and
        // that has to be over before framebuffer objects are fetched. Pairs that were not prepared
        // take part too.
        t_.framebuffers.performTileOperations(worker_, pair.startOperations, prepared_[i].scale, t_.targets, resized_);
        t_.framebuffers.performTileOperations(worker_, pair.endOperations, prepared_[i].scale, t_.targets, resized_);
    }
    // A colour target may have grown for a later pair or a tile operation after its own pair was
    // sized, so the depth targets are matched to the colour targets once more.
    for (PreparedPair& p : prepared_) {
        if (!p.prepared || p.colorTarget == nullptr || p.depthTarget == nullptr) continue;
        if (p.depthTarget->resize(worker_, p.colorTarget->width, p.colorTarget->height)) resized_.insert(p.depthTarget);
    }
    for (RenderTarget* target : resized_) t_.framebufferObjects.destroyAllWithRenderTarget(target);
    t_.pool.releaseAll();
    t_.framebuffers.resetOperationCount();
    renderer.frameParams.viewUbershaders = frame.ubershadersVisible ? 1 : 0;
    renderer.frameParams.ditherNoiseStrength = w.ditherNoiseStrength;
    renderer.resetFramebuffers(t_.targets.multisampling());

    // Maps a pair to its place in the renderer, which knows nothing of skipped pairs. If the
    // middle one of three is skipped, the entries are 0, -1 and 1.
    std::vector<std::int32_t> entryOf(P, -1);
    std::uint32_t callsBefore = 0, entries = 0;
    for (std::uint32_t i = 0; i < P; i++) {
        const FramebufferPair& pair = w.framebufferPairs[i];
        PreparedPair& p = prepared_[i];
        if (p.prepared) {
            // Under the override the output frame's target shares its key with the usual target. A
            // nonzero extra keeps their framebuffer objects apart in the cache.
            const std::uint32_t extra =
                frame.target != nullptr && p.colorTarget == frame.target ? std::max(1u, frame.targetIndex) : 0;
            RenderFramebufferStorage& objects =
                t_.framebufferObjects.get({p.colorKey, p.depthKey, extra}, p.colorTarget, p.depthTarget);
            FramebufferPairInputs in;
            in.worker = worker_;
            in.colorTarget = p.colorTarget;
            in.depthTarget = p.depthTarget;
            in.framebuffer = objects.framebuffer.get();
            in.readOnlyFramebuffer = objects.readOnlyDepthFramebuffer.get();
            in.workload = &w;
            in.pairIndex = i;
            in.nativeWidth = std::int32_t(pair.colorWidth);
            RenderTarget* sized = p.colorTarget != nullptr ? p.colorTarget : p.depthTarget;
            in.targetWidth = sized->width;
            in.targetHeight = sized->height;
            in.shaderCache = frame.shaderCache;
            in.uber = uber_;
            in.scale[0] = p.scale[0];
            in.scale[1] = p.scale[1];
            in.nativeAspect = frame.nativeAspect;
            in.targetAspect = frame.targetAspect;
            in.originWeight = frame.originWeight;
            in.misalignment = p.misalignment;
            in.ubershadersOnly = frame.ubershadersOnly;
            in.ditherNoise = frame.ditherNoise;
            in.ditherNoiseOverlayC = frame.ditherNoiseOverlayC;
            // The calls left under the limit. With a limit of 10 calls and pairs of 6, 8 and 3,
            // the budgets are 6, 4 and 0. Calls of skipped pairs count too, so the limit means the
            // same draw whichever pairs are prepared.
            in.budget = D > callsBefore ? std::min(pair.drawCallCount, D - callsBefore) : 0;
            renderer.addFramebuffer(in);
            entryOf[i] = std::int32_t(entries++);
        }
        callsBefore += pair.drawCallCount;
    }
    timing.preparedPairs = entries;

    // Held from the start of recording until the GPU wait is over, so that no other holder of the
    // mutex gets in between.
    std::lock_guard<std::mutex> submission(submissionMutex);
    RenderCommandList* list = worker_->commandList.get();
    list->begin();
    if (queryPool_ != nullptr) {
        list->resetQueryPool(queryPool_.get(), 0, 2);
        list->writeTimestamp(queryPool_.get(), 0);
    }
    bindTileCopies(w, frame);
    renderer.uploadRendererBuffers(worker_, library_, uber_, w, gpu, textures_, &tmemTextures_);
    // One uploader after the other: a later list may overwrite a pair an earlier one
    // wrote (the interpolated transforms replace the flush's raw ones), and copies into
    // one buffer are ordered only by the barriers between them.
    for (BufferUploader* u : frame.uploaders) {
        u->commandListBeforeBarriers(worker_);
        u->commandListCopyResources(worker_);
        u->commandListAfterBarriers(worker_);
    }
    // The compute passes read what the copies above wrote and fill the buffers the draws use, so
    // they are recorded between the two.
    rspProcessor.recordCommandList(worker_, library_, gpu);
    if (frame.worldVertices) worldVertexJob.record(worker_, library_, gpu);
    FramebufferOperationSources sources;
    sources.textures = &t_.pool;
    PooledTextureProvider changes(w.texturePool, library_->usesHDR);
    sources.changes = &changes;
    sources.snapshot = &w.ramData;
    for (std::uint32_t i = 0; i < P; i++) {
        FramebufferPair& pair = w.framebufferPairs[i];
        PreparedPair& p = prepared_[i];
        sources.snapshotSequence = i;
        // Start operations see the images as earlier pairs left them; end operations, after the
        // draws, see this pair's result as well.
        t_.framebuffers.performWriteOperations(worker_, sources, library_, pair.startOperations, t_.targets, p.scale);
        if (p.prepared && entryOf[i] >= 0) {
            bringImages(w, i, p);
            renderer.recordFramebuffer(worker_, std::uint32_t(entryOf[i]));
            RenderTextureBarrier barriers[2];
            std::uint32_t count = 0;
            if (p.colorTarget != nullptr)
                barriers[count++] = {p.colorTarget->texture.get(), RenderTextureLayout::SHADER_READ};
            if (p.depthTarget != nullptr)
                barriers[count++] = {p.depthTarget->texture.get(), RenderTextureLayout::SHADER_READ};
            // Later pairs, tile copies and compute passes may sample what was just drawn, so the
            // targets are made readable before anything else is recorded.
            list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, nullptr, 0, barriers, count);
            // Multisampled, the shown pair is drawn into its own target and its
            // resolve lands in this output frame's target.
            if (samples >= 2 && frame.target != nullptr && p.colorTarget != nullptr &&
                std::int32_t(i) == frame.shownPairIndex) {
                frame.target->resize(worker_, p.colorTarget->width, p.colorTarget->height);
                frame.target->resolveFromTarget(worker_, p.colorTarget, library_);
                list->barriers(RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE,
                               RenderTextureBarrier{frame.target->texture.get(), RenderTextureLayout::SHADER_READ});
            }
            const std::uint64_t stamp = t_.framebuffers.nextWriteStamp();
            if (p.color != nullptr) {
                p.color->modifiedRect.merge(pair.drawColorRect.scaled(p.scale[0], p.scale[1]));
                p.color->lastWriteKind = 1;
                p.color->format = pair.colorFormat;
                p.color->writeStamp = stamp;
            }
            // Depth that was merely tested keeps its old kind and stamp. Marking it as written
            // would make a later colour use convert pixels this pair never changed.
            if (p.depth != nullptr && pair.depthWrite && !pair.drawDepthRect.isNull()) {
                p.depth->modifiedRect.merge(pair.drawDepthRect.scaled(p.scale[0], p.scale[1]));
                p.depth->lastWriteKind = 2;
                p.depth->format = 5;
                p.depth->writeStamp = stamp;
            }
        }
        t_.framebuffers.performWriteOperations(worker_, sources, library_, pair.endOperations, t_.targets, p.scale);
    }
    if (queryPool_ != nullptr) list->writeTimestamp(queryPool_.get(), 1);
    list->end();
    // The submitted list reads the data the uploaders are still copying, so their work has to be
    // done before it executes.
    for (BufferUploader* u : frame.uploaders) u->waitForCopies();
    const auto gpuStart = Clock::now();
    worker_->execute();
    worker_->wait();
    const auto gpuEnd = Clock::now();
    if (queryPool_ != nullptr) {
        queryPool_->queryResults();
        const std::uint64_t* r = queryPool_->getResults();
        // The subtraction is unsigned, so an end before the start would give a huge time; such a
        // result is passed over. A difference of 2500000 is reported as 2.5 milliseconds.
        if (r != nullptr && queryPool_->getCount() >= 2 && r[1] >= r[0])
            timing.gpuTimestampMilliseconds = double(r[1] - r[0]) / 1e6;
    }
    if (overrideShown) t_.targets.removeOverride(frame.shownKey);
    renderer.advanceFrame();
    timing.gpuMilliseconds = std::chrono::duration<double, std::milli>(gpuEnd - gpuStart).count();
    // The processor time starts once the frame lock is held and includes the wait for uploads. The
    // GPU time above is wall time around submission and wait, unlike the timestamp value.
    timing.cpuMilliseconds = std::chrono::duration<double, std::milli>(gpuStart - cpuStart).count();
    return timing;
}

} // namespace Lumra
