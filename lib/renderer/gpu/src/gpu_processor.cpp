/*
 * Prepares a workload for drawing, draws it once per output frame, and later picks the texture a
 * present shows. prepareFrames has to run before processFrame for the same slot, because it sets
 * the current slot, the pair of game frames, the shown key and the match flags that processFrame
 * reads. Present operations take their textures from a pool guarded by operationsMutex, while
 * targets and framebuffers are shared under the frame and render target locks. When chooseShown
 * finds a target it returns with the frame lock still held, so that the target stays in place
 * while the present is recorded.
 */
#include "gpu/gpu_processor.h"

#include "frames/preparation_jobs.h"
#include "gpu/framebuffer_operations.h"

#include "shader_library.h"
#include "workers/render_worker.h"

#include <algorithm>
#include <mutex>

using namespace tavel;

namespace Lumra {

// Blocks until the ubershader pipelines exist, since takeUbershaders waits for them. That call
// comes before WorkloadProcessing is built, so the pipelines member is already filled when its
// address is handed over.
GPUProcessor::GPUProcessor(const External& ext)
    : ext(ext), targets(ext.device, ext.usesHDR), matchUploader(ext.device), queue(ext.workloadQueue),
      operationsFactory(ext.device), operationsPool(&operationsFactory), operationsTextures(operationsPool, ext.usesHDR) {
    targets.targets.setMultisampling(ext.multisampling);
    takeUbershaders(ext.multisampling);
    // Gets the address of pipelines and not a copy, which lets takeUbershaders refill the same
    // member later when the sample count changes.
    processing =
        std::make_unique<WorkloadProcessing>(ext.workloadWorker, ext.shaderLibrary, &pipelines, targets, ext.shared);
    // One uploader per job: processFrame indexes them by job number and may submit several for a
    // single frame.
    for (auto& u : jobUploaders) u = std::make_unique<BufferUploader>(ext.device);
}

// Returns false when there is no renderToRAM to compare against. Textures come from the pool that
// performPresentOperations and releasePresentOperations also use, hence the lock around the whole
// call.
bool GPUProcessor::shownChanges(Present& slot, const std::uint8_t* rdram, std::uint32_t rdramSize,
                                std::uint32_t origin, std::uint32_t width, std::uint32_t siz) {
    if (ext.renderToRAM == nullptr) return false;
    std::lock_guard lock(operationsMutex);
    return ext.renderToRAM->uploadShownChanges(rdram, rdramSize, origin, width, siz, operationsTextures,
                                               slot.operations);
}

// Runs the operations held by the slot against the framebuffers at a scale of 1 on both axes.
// Afterwards the slot still holds its operations, and releasePresentOperations has to return their
// pool entries.
void GPUProcessor::performPresentOperations(Present& slot, RenderWorker* worker) {
    // Stays empty when there is no shared state. Where both locks are taken, the frame lock comes
    // before operationsMutex, and another path that needs both must keep that order.
    std::unique_lock<std::mutex> frame;
    if (ext.shared != nullptr) frame = std::unique_lock<std::mutex>(ext.shared->frameResourcesMutex);
    std::lock_guard lock(operationsMutex);
    FramebufferOperationSources sources;
    sources.textures = &operationsTextures;
    std::unordered_set<RenderTarget*> resized;
    const float scale[2] = {1.0f, 1.0f};
    {
        // The inner scope ends the execution object before the loop below destroys framebuffer
        // objects that the recorded commands may refer to.
        RenderWorkerExecution execution(worker);
        targets.framebuffers.performOperations(worker, sources, ext.shaderLibrary, slot.operations, targets.targets,
                                               scale, resized);
    }
    // A resized target has a new texture. The framebuffer manager returns a filled entry without
    // checking it again, so entries built on the old texture must be removed here.
    for (RenderTarget* target : resized) targets.framebufferObjects.destroyAllWithRenderTarget(target);
}

// Gives back the pool entry of each write-changes operation by its id; other kinds of operation
// are just dropped. Clearing the list keeps a second call from releasing the same entry twice.
void GPUProcessor::releasePresentOperations(Present& slot) {
    std::lock_guard lock(operationsMutex);
    for (const FramebufferOperation& operation : slot.operations)
        if (const WriteChangesOperation* op = asWriteChanges(operation)) releaseRangeEntry(operationsPool, op->id);
    slot.operations.clear();
}

// Builds the game frame for the slot, collects the display candidates and, when a target rate is
// set, matches against the previous frame. The result tells whether a framebuffer marked as
// displayed was found among the slot's pairs.
bool GPUProcessor::prepareFrames(Workload& slot, std::uint32_t slotIndex, std::uint32_t targetRate) {
    current = slotIndex % WorkloadQueue::slotCount;
    // Serves as the base of the whole slot array: build and match receive it and find the workload
    // through the index in current.
    Workload* workloads = &queue->slot(0);
    // A repeated slot redraws the game frame it already built.
    const GameFrame& built = frames[currentFrame];
    // The two frames swap roles by 1 - currentFrame, so 0 becomes 1 and 1 becomes 0. A repeated
    // slot must not swap, or the frame it is rebuilding would become its own predecessor. An empty
    // index list means nothing was built yet, and then a repeated slot also stays where it is.
    const bool same = slot.repeated != 0 && (built.workloadIndices.empty() || built.workloadIndices[0] == current);
    if (!same) currentFrame = 1 - currentFrame;
    frames[currentFrame].build(workloads, &current, 1);

    shownKey = {};
    shownPairIndex = -1;
    SharedResources& shared = *ext.shared;
    {
        std::lock_guard lock(shared.renderTargetMutex);
        shared.clearDisplayCandidates();
        // Walks from the last pair to the first, so the latest drawing to an address decides
        // whether it is eligible. With three pairs the indices are 2, 1, 0; with none the body
        // never runs.
        for (std::uint32_t i = slot.framebufferPairCount; i-- > 0;) {
            const FramebufferPair& pair = slot.framebufferPairs[i];
            if (pair.drawColorRect.isEmpty() || shared.candidateSet.count(pair.colorAddress) != 0) continue;
            const bool eligible = pair.rectangleBlendCheck();
            if (eligible)
                shared.addDisplayCandidate(pair.colorAddress);
            else
                shared.candidateSet.insert(pair.colorAddress);
            // A rejected address is remembered in candidateSet only, so that an earlier pair on it
            // cannot bring it back. Once shownKey is set the loop still goes on, because the
            // remaining candidates have to be collected.
            if (!eligible || !shownKey.isNull()) continue;
            const Framebuffer* fb = targets.framebuffers.find(pair.colorAddress);
            // The displayed mark is the one chooseShown sets under the same renderTargetMutex, so
            // the choice made by an earlier present steers this workload.
            if (fb != nullptr && fb->displayed) {
                shownKey = {pair.colorAddress, pair.colorWidth, pair.colorSize, RenderTarget::UsageColor};
                shownPairIndex = std::int32_t(i);
            }
        }
    }

    // Reset for each slot, so that a slot which skips matching does not run the tile and look-at
    // jobs on results from an earlier one.
    matchUsedUploader = tilesMoved = lookAtsMatched = false;
    if (targetRate != 0 && slots[current].prepared) {
        // The velocities go up through the same staging memory as the flush's
        // uploads: those must be in it first.
        ext.renderToRAM->drawUploader.waitForCopies();
        ext.renderToRAM->transformUploader.waitForCopies();
        MatchResult result = frames[currentFrame].match(workloads, frames[1 - currentFrame]);
        tilesMoved = result.tilesMoved;
        lookAtsMatched = result.lookAtsMatched;
        if (!result.uploads.empty()) {
            matchUploader.submit(ext.renderToRAM->gpu.uploadsOf(result.uploads));
            matchUsedUploader = true;
        }
    }
    return !shownKey.isNull();
}

// Draws one output frame of the slot chosen by prepareFrames, and does nothing if that slot was
// not prepared. The frame's weights go both to the draw parameters and to the interpolation jobs,
// which must agree on the moment being drawn.
void GPUProcessor::processFrame(Workload& slot, const OutputParameters& output, const OutputFrame& frame) {
    const SlotData& data = slots[current];
    if (!data.prepared) return;
    WorkloadGPU& gpu = ext.renderToRAM->gpu;
    WorkloadFrameParameters p;
    p.resolutionScale[0] = output.resolutionScale[0];
    p.resolutionScale[1] = output.resolutionScale[1];
    p.downsampleMultiplier = output.downsampleMultiplier;
    p.nativeAspect = output.nativeAspect;
    p.targetAspect = output.targetAspect;
    p.currentWeight = frame.currentWeight;
    p.previousWeight = frame.previousWeight;
    p.pairLimit = slot.debugView[1];
    p.drawCallLimit = slot.debugView[3];
    p.shownKey = shownKey;
    p.shownPairIndex = shownPairIndex;
    // Target indices start at 1, and 0 stands for no interpolation target. With three targets
    // reserved, index 2 picks entry 1, while index 4 leaves p.target at its default.
    if (frame.targetIndex > 0 && frame.targetIndex <= interpolationTargets.size()) {
        p.target = interpolationTargets[frame.targetIndex - 1].get();
        p.targetIndex = frame.targetIndex;
    }
    p.ditherNoise = output.postBlendNoise;
    p.ditherNoiseOverlayC = output.postBlendNoiseNegative;
    p.ubershadersOnly = queue->ubershadersOnly;
    p.ubershadersVisible = queue->ubershadersVisible;
    // The flush's uploads and the velocities are recorded and waited for once,
    // with the first frame; the jobs' uploads of every frame come after them.
    if (frame.frameIndex == 0) {
        p.uploaders = {&ext.renderToRAM->drawUploader, &ext.renderToRAM->transformUploader};
        if (matchUsedUploader) p.uploaders.push_back(&matchUploader);
    }

    GameFrame& previous = frames[1 - currentFrame];
    JobContext context;
    context.slots = &queue->slot(0);
    context.current = &frames[currentFrame];
    // A null previous frame is how the jobs learn that the current frame has no match to
    // interpolate from.
    context.previous = frames[currentFrame].matched ? &previous : nullptr;
    context.curFrameWeight = frame.currentWeight;
    context.prevFrameWeight = frame.previousWeight;
    context.aspectRatioScale = output.aspectRatioScale;
    // Prepares the data first and then lists what to upload. An empty list returns early, so an
    // uploader joins p.uploaders only if something was submitted on it for this frame.
    auto run = [&](std::size_t job, void (*prepare)(const JobContext&),
                   std::vector<DrawDataUpload> (*uploads)(const JobContext&)) {
        prepare(context);
        const std::vector<DrawDataUpload> list = uploads(context);
        if (list.empty()) return;
        jobUploaders[job]->submit(gpu.uploadsOf(list));
        p.uploaders.push_back(jobUploaders[job].get());
    };
    // World transforms need both frames matched: the current one, shown by a non-null
    // context.previous, and the one before it. Tiles and look-ats need only the current match,
    // plus their own flag from prepareFrames.
    const bool previousMatched = context.previous != nullptr && previous.matched;
    if (viewJobNeeded(context)) run(0, prepareViewTransforms, viewTransformUploads);
    if (previousMatched) run(1, prepareWorldTransforms, worldTransformUploads);
    p.worldVertices = previousMatched;
    if (context.previous != nullptr && tilesMoved) run(2, prepareTiles, tileUploads);
    if (context.previous != nullptr && lookAtsMatched) run(3, prepareLookAts, lookAtUploads);

    p.textures = data.textures;
    p.tmemTextures = data.tmemTextures;
    p.shaderCache = ext.shaderCache;
    const WorkloadFrameTiming timing = processing->processWorkload(slot, gpu, p);
    // A negative value means there is no GPU time to log for this frame.
    if (timing.gpuTimestampMilliseconds >= 0) {
        std::lock_guard timers(queue->timerMutex);
        queue->rendererGpuTimer.log(timing.gpuTimestampMilliseconds);
    }
}

// Only grows the list, so a smaller count keeps the targets already there. Each target is held by
// a unique_ptr, which keeps its address stable while the vector reallocates. The targets have one
// sample and therefore get no separate resolved texture.
void GPUProcessor::reserveInterpolationTargets(std::uint32_t count) {
    while (interpolationTargets.size() < count)
        interpolationTargets.push_back(std::make_unique<RenderTarget>(
            shownKey.address, RenderTarget::UsageColor, Multisampling(1, false).multisampling, ext.usesHDR));
}

// Prefers the shader cache's set and drops the own one in that case; without it an own set is
// built for the given multisampling. Pipelines are read out only after waiting, because their
// creation may still be running.
void GPUProcessor::takeUbershaders(const RenderMultisampling& multisampling) {
    RasterShaderUber* set = ext.shaderCache != nullptr ? ext.shaderCache->getGPUShaderUber() : nullptr;
    if (set == nullptr) {
        uber = std::make_unique<RasterShaderUber>(ext.device, RenderShaderFormat::SPIRV, multisampling,
                                                  ext.shaderLibrary, 2);
        set = uber.get();
    } else {
        uber.reset();
    }
    set->waitForPipelineCreation();
    pipelines = uberPipelinesOf(*set);
}

// Takes the frame lock before the target lock, the same order as chooseShown.
void GPUProcessor::updateMultisampling(const RenderMultisampling& multisampling) {
    std::lock_guard frame(ext.shared->frameResourcesMutex);
    std::lock_guard lock(ext.shared->renderTargetMutex);
    takeUbershaders(multisampling);
    processing->updateMultisampling();
    // Framebuffer objects refer to the targets' textures, so they go first. Destroying all targets
    // makes the next lookup create them with the new sample count, which setMultisampling alone
    // does not give to existing ones.
    targets.framebufferObjects.reset();
    targets.targets.destroyAll();
    targets.targets.setMultisampling(multisampling);
    targets.framebuffers.destroyTileCopies();
}

void GPUProcessor::idleDispatch() {
    if (processing == nullptr || ext.workloadWorker == nullptr || ext.shaderLibrary == nullptr) return;
    if (ext.shaderLibrary->idle.pipeline == nullptr) return;
    // Only tries the lock: if a submission is under way the GPU is not idle, and waiting here
    // would hold up the caller. Holding it keeps others from recording on the worker's command
    // list meanwhile.
    std::unique_lock<std::mutex> lock(processing->submissionMutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    RenderWorker* worker = ext.workloadWorker;
    tavel::RenderCommandList* list = worker->commandList.get();
    list->begin();
    list->setPipeline(ext.shaderLibrary->idle.pipeline.get());
    list->setComputePipelineLayout(ext.shaderLibrary->idle.pipelineLayout.get());
    list->dispatch(1, 1, 1);
    list->end();
    worker->execute();
    worker->wait();
    idleSubmissions += 1;
}

// Drops framebuffer objects before the targets they refer to. It takes no lock of its own, and
// target pointers handed out earlier are invalid afterwards.
void GPUProcessor::resetTargets() {
    targets.framebufferObjects.reset();
    targets.targets.destroyAll();
    targets.framebuffers.destroyTileCopies();
    interpolationTargets.clear();
}

// The lock must come in unlocked, as locking it twice throws. It stays held if the first result is
// true and is released otherwise. The second result is the number of frames to show.
PresentTarget::Choice GPUProcessor::chooseShown(const Present& slot, const InterpolationRecord& record,
                                                std::unique_lock<std::mutex>& frameResources, PresentSource& source) {
    frameResources.lock();
    // Keeps the low 24 bits, so 0x80200000 is looked up as 0x200000.
    const std::uint32_t origin = slot.vi.originForField() & 0xFFFFFF;
    Framebuffer* fb = targets.framebuffers.find(origin);
    // The debugger's viewed framebuffer stands in for the one the VI shows.
    Framebuffer* viewed = slot.overrideValid ? targets.framebuffers.find(std::uint32_t(slot.overrideAddress) & 0xFFFFFF)
                                             : nullptr;
    if (viewed == nullptr) viewed = fb;
    if (fb != nullptr && viewed != nullptr) {
        const std::uint32_t width = fb->width;
        bool skipBuffering = false;
        {
            std::lock_guard lock(ext.shared->configMutex);
            skipBuffering = ext.shared->enhancementConfig.presentation.mode ==
                            EnhancementConfiguration::PresentationMode::SkipBuffering;
        }
        skipBuffering = skipBuffering && !slot.overrideValid;
        Framebuffer* chosen = viewed;
        bool displayed = false;
        {
            std::lock_guard lock(ext.shared->renderTargetMutex);
            Framebuffer* stopped = nullptr;
            // Clears the mark of each candidate passed on the way and stops at the first that
            // fits. Candidates behind the stop are not touched. When buffering is skipped, a
            // candidate that recent output already showed with the same geometry can win before
            // the viewed one is reached.
            for (std::uint32_t address : ext.shared->displayCandidates) {
                Framebuffer* candidate = targets.framebuffers.find(address);
                if (candidate == nullptr) continue;
                candidate->displayed = false;
                if (skipBuffering && shownBefore(*candidate, slot.vi)) {
                    stopped = candidate;
                    break;
                }
                if (candidate == viewed) {
                    stopped = candidate;
                    break;
                }
            }
            // A framebuffer no longer among the last workload's candidates keeps
            // the mark it had: the workloads may still be drawing it for the screen.
            if (stopped != nullptr) {
                chosen = stopped;
                chosen->displayed = true;
            }
            displayed = chosen->displayed;
        }
        // Pushed after the candidate loop, so shownBefore compares against earlier output and not
        // against the VI being presented now.
        if (!slot.repeated && slot.vi.differs(presentedVIs.current())) presentedVIs.push(slot.vi, width);
        RenderTarget* target =
            targets.targets.get({chosen->address, chosen->width, chosen->siz, RenderTarget::UsageColor}, true);
        if (target != nullptr && target->texture != nullptr && target->width != 0 && target->height != 0) {
            source.texture = target->getResolvedTexture();
            // A multisampled target is resolved on the present's list, under frameResources.
            if (target->resolvedTexture != nullptr) {
                const ShaderLibrary* library = ext.shaderLibrary;
                source.prepare = [target, library](RenderWorker* worker) { target->resolveTarget(worker, library); };
            }
            source.width = target->width;
            source.height = target->height;
            source.resolutionScale[0] = target->resolutionScale[0];
            source.resolutionScale[1] = target->resolutionScale[1];
            source.downsampleMultiplier = 1;
            // A framebuffer without the displayed mark gets a single frame. With the mark the
            // recorded total counts, raised to at least 1, so a total of 0 still shows one frame.
            return {true, displayed ? std::max(1u, record.total) : 1u};
        }
    } else if (!slot.repeated && slot.vi.differs(presentedVIs.current())) {
        const std::array<std::int32_t, 4> view = slot.vi.viewRectangle();
        // A negative first value becomes 0 here; cast directly it would wrap to a huge unsigned
        // number.
        presentedVIs.push(slot.vi, std::uint32_t(std::max(0, view[0])));
    }
    frameResources.unlock();
    return {false, 1};
}

// Address, width, pixel size and output geometry must all agree with one of three recorded
// entries. Entries whose extra is 0 are skipped, as they hold no width to compare.
bool GPUProcessor::shownBefore(const Framebuffer& candidate, const VI& vi) const {
    for (int i = 0; i < 3; ++i) {
        const VI& entry = presentedVIs.entry(i);
        if (entry.extra == 0) continue;
        if (candidate.address == (entry.originForField() & 0xFFFFFF) && candidate.width == entry.extra &&
            candidate.siz == entry.pixelSize() && vi.sameOutputGeometry(entry))
            return true;
    }
    return false;
}

// Takes the same 1-based index as processFrame. Zero, an index past the end, or a target without a
// texture gives a default source with no texture set.
PresentSource GPUProcessor::interpolatedSource(std::uint32_t k) {
    PresentSource s;
    std::lock_guard lock(ext.shared->interpolationMutex);
    if (k == 0 || k > interpolationTargets.size()) return s;
    const RenderTarget& target = *interpolationTargets[k - 1];
    if (target.texture == nullptr || target.width == 0 || target.height == 0) return s;
    s.texture = target.getResolvedTexture();
    s.width = target.width;
    s.height = target.height;
    s.resolutionScale[0] = target.resolutionScale[0];
    s.resolutionScale[1] = target.resolutionScale[1];
    return s;
}

} // namespace Lumra
