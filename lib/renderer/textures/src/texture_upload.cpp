// The upload thread (queued TMEM loads become GPU textures, decoded on the GPU
// when asked, and replacements are attached) and the stream workers that load
// replacement files in the background.
#include "textures/texture_cache.h"

#include "descriptor_sets.h"
#include "shader_library.h"
#include "textures/tmem_hash.h"
#include "workers/render_worker.h"
#include "workers/thread.h"

#include <cstring>

namespace Lumra {

namespace {

// These numbers serve just the debug names given in recordUploadCopies. They are shared by all
// caches in the process, hence atomic.
std::atomic<uint64_t> tmemTextureCounter{0};
std::atomic<uint64_t> rgba32TextureCounter{0};

// Push constants of the decode shader, which reads them by position. The field order must match
// both the shader and the positional initialiser in recordUploadDecodes. `address` and `stride`
// are in bytes, not in the 64-bit words of LoadTile.
struct TextureDecodeCB {
    uint32_t resolution[2];
    uint32_t fmt, siz, address, stride, tlut, palette;
};

} // namespace

// All that one round of the upload thread carries from the queues to the table. `uploads[i]`,
// `newTextures[i]`, `uploadBuffers[i]` and `decodeDescriptorSets[i]` belong together, so `uploads`
// must not be reordered once recording has begun. `copyBarriers` go on the copy list, the other
// two barrier lists on the direct list, before and after the decodes.
struct TextureCache::Batch {
    std::vector<TmemUpload> uploads;
    std::vector<TaggedRequest> requests;
    std::vector<StreamResult> results;
    std::vector<std::pair<uint64_t, std::unique_ptr<Texture>>> newTextures;
    std::vector<NewReplacement> newReplacements;
    std::vector<tavel::RenderTextureBarrier> copyBarriers, computeBarriers, finalBarriers;
};

TextureCache::TextureCache(RenderWorker* directWorker, RenderWorker* copyWorker, uint32_t streamWorkerCount,
                           ShaderLibrary* shaderLibrary, uint32_t slotLimit)
    : textureTable(slotLimit) {
    this->directWorker = directWorker;
    this->copyWorker = copyWorker;
    this->shaderLibrary = shaderLibrary;
    loaderCommandList = copyWorker->commandQueue->createCommandList();
    loaderFence = copyWorker->device->createCommandFence();
    copyToComputeSemaphore = directWorker->device->createCommandSemaphore();
    // Set before the thread starts, because uploadThreadLoop tests it first and would otherwise
    // return at once.
    uploadThreadRunning = true;
    uploadThread = std::thread(&TextureCache::uploadThreadLoop, this);
    // Starts at the full count because each worker lowers it once before its first wait. With 2
    // workers it goes 2, 1, 0, and waitForStreamWorkers sees them as idle only when both have
    // really reached the wait. It must be set before the first worker is built.
    busyStreamWorkers = int32_t(streamWorkerCount);
    for (uint32_t i = 0; i < streamWorkerCount; i++) streamWorkers.push_back(std::make_unique<StreamWorker>(this));
}

TextureCache::~TextureCache() {
    // The stream workers go first: they push into `streamResults` and wake the upload thread, so
    // the members they use must outlive them. The upload thread is joined next, and the GPU
    // objects it records with are released after that.
    waitForStreamWorkers(true);
    streamWorkers.clear();
    if (uploadThread.joinable()) {
        uploadThreadRunning = false;
        uploadCondition.notify_all();
        uploadThread.join();
    }
    decodeDescriptorSets.clear();
    uploadBuffers.clear();
    replacementUploadBuffers.clear();
    copyToComputeSemaphore.reset();
    loaderFence.reset();
    loaderCommandList.reset();
}

void TextureCache::lookupReplacement(uint64_t hash, uint32_t width, uint32_t height, uint32_t tlut,
                                     const LoadTile& loadTile, const std::vector<uint8_t>& bytes, bool decodeTMEM,
                                     std::vector<TaggedRequest>& requests, uint64_t onlyHash) {
    std::scoped_lock lock(textureTableMutex);
    lookupReplacementLocked(hash, width, height, tlut, loadTile, bytes, decodeTMEM, requests, onlyHash);
}

// The caller holds textureTableMutex. Computes the texture's hash for each version the packs use,
// then searches the layers from last to first and appends at most one request, so a later layer
// hides the earlier ones. With 3 layers the order is 2, 1, 0.
void TextureCache::lookupReplacementLocked(uint64_t hash, uint32_t width, uint32_t height, uint32_t tlut,
                                           const LoadTile& loadTile, const std::vector<uint8_t>& bytes,
                                           bool decodeTMEM, std::vector<TaggedRequest>& requests, uint64_t onlyHash) {
    const ReplacementStore& store = textureTable.replacementStore;
    uint64_t hashes[6] = {};
    for (uint32_t version : store.hashVersionsInUse) {
        if (version >= 6) continue;
        // Versions 0 to 4 are hashed again from the TMEM bytes, which needs a full TMEM image.
        // Version 5, textures that are not decoded and shorter byte arrays use the hash passed in.
        if (decodeTMEM && version <= 4 && bytes.size() >= kTmemBytes) {
            hashes[version] = hashTMEMTexture(bytes.data(), loadTile, width, height, tlut, version);
        } else {
            hashes[version] = hash;
        }
    }
    for (size_t layer = store.hashLookups.size(); layer-- > 0;) {
        const uint32_t version = layer < store.layerHashVersions.size() ? store.layerHashVersions[layer] : 0;
        const uint64_t layerHash = version < 6 ? hashes[version] : 0;
        // A nonzero `onlyHash` restricts the search to layers whose own version of the hash equals
        // it; 0 searches them all.
        if (onlyHash != 0 && layerHash != onlyHash) continue;
        auto it = store.hashLookups[layer].find(layerHash);
        if (it == store.hashLookups[layer].end()) continue;
        TaggedRequest tagged{it->second, packGeneration.load()};
        // The layer may have matched on an older hash version. The request carries the texture's
        // own hash instead, since publishUploadBatch hands that one to the table to find the
        // texture.
        tagged.request.hash = hash;
        requests.push_back(std::move(tagged));
        return;
    }
}

// Stamps the request with the current generation, replacing whatever the caller had set. All
// waiters are woken because workers and waitForStreamWorkers share one condition: waking a single
// one could reach a thread that cannot take the request.
void TextureCache::queueStreamRequest(StreamRequest request) {
    {
        std::scoped_lock lock(streamMutex);
        request.generation = packGeneration.load();
        streamQueue.push_back(std::move(request));
    }
    streamCondition.notify_all();
}

// Returns when the queue is empty and no worker is busy. Clearing drops only the requests nobody
// has taken yet; a load under way still finishes and posts its result. Must not be called with
// streamMutex held.
void TextureCache::waitForStreamWorkers(bool clearQueue) {
    if (clearQueue) {
        std::scoped_lock lock(streamMutex);
        streamQueue.clear();
    }
    std::unique_lock lock(streamMutex);
    if (streamWorkers.empty()) return; // nobody would ever take the requests
    // Workers signal the condition when they go back to waiting.
    streamCondition.wait(lock, [this] { return streamQueue.empty() && busyStreamWorkers < 1; });
}

// Turns a request into a replacement in one of three ways: the file is already loaded and is used
// directly; a Stream request is queued for the workers, with a low mip shown meanwhile if there is
// one; anything else is read here. The last way records into the copy list, so this must run
// between its begin and end.
void TextureCache::resolveRequest(const TaggedRequest& tagged, Batch& batch) {
    const ReplacementRequest& request = tagged.request;
    {
        std::unique_lock lock(textureTableMutex);
        if (tagged.generation != packGeneration.load()) return; // made for a list that is gone
        ReplacementStore& store = textureTable.replacementStore;
        if (Texture* loaded = store.findLoadedTexture(request.layerIndex, request.relativePath)) {
            batch.newReplacements.push_back({request.hash, loaded, request.shift,
                                             request.operation != ReplacementOperation::Preload, tagged.generation});
            return;
        }
        if (request.operation == ReplacementOperation::Stream) {
            Texture* placeholder = nullptr;
            auto lowMip = store.lowMipTextures.find(request.relativePath);
            if (lowMip != store.lowMipTextures.end() && lowMip->second.texture != nullptr) {
                placeholder = lowMip->second.texture.get();
                // The low mip stays in the store and may stand in for many textures, so its
                // transition to SHADER_READ is recorded just once.
                if (!lowMip->second.barrierDone) {
                    batch.finalBarriers.push_back(
                        {placeholder->texture.get(), tavel::RenderTextureLayout::SHADER_READ});
                    lowMip->second.barrierDone = true;
                }
            }
            // `insert(...).second` is true only for a path new to this layer, so ten textures
            // sharing one file cause one load. streamMutex is taken inside textureTableMutex here;
            // taking them in the opposite order elsewhere could deadlock.
            if (request.layerIndex < store.streamedPaths.size() &&
                store.streamedPaths[request.layerIndex].insert(request.relativePath).second) {
                queueStreamRequest({request.layerIndex, request.relativePath, false});
            }
            // Every request is kept, including those whose path was already queued. Results are
            // consumed by this same thread in a later batch, so the entry is in place before
            // addStreamedTextures looks for it.
            if (request.layerIndex < store.waitingRequests.size()) {
                store.waitingRequests[request.layerIndex].emplace(request.relativePath, request);
            }
            if (placeholder != nullptr) {
                batch.newReplacements.push_back({request.hash, placeholder, request.shift, false, tagged.generation});
            }
            return;
        }
    }

    // Preload or Stall whose file is not loaded yet: loaded here, at once.
    std::vector<uint8_t> bytes;
    {
        // The table lock is released by now, so a slow read does not block users of the table. The
        // pack list may have changed in between, which is why the generation is compared again
        // under this lock before `systems` is used.
        std::shared_lock lock(fileSystemMutex);
        if (tagged.generation != packGeneration.load()) return;
        auto& systems = textureTable.replacementStore.fileSystems;
        if (request.layerIndex >= systems.size()) return;
        FileSystem* fileSystem = systems[request.layerIndex].get();
        const size_t size = fileSystem->getSize(request.relativePath);
        if (size == 0) return;
        bytes.resize(size);
        if (!fileSystem->load(request.relativePath, bytes.data(), size)) return;
    }
    // The staging buffer must outlive the GPU copy recorded from it. It stays in this list until
    // recordUploadDecodes has waited for the batch.
    replacementUploadBuffers.emplace_back();
    std::unique_ptr<Texture> texture = loadTextureFromBytes(copyWorker->device, copyWorker->commandList.get(), bytes,
                                                            replacementUploadBuffers.back());
    if (texture == nullptr) return;
    Texture* pointer = texture.get();
    const bool preload = request.operation == ReplacementOperation::Preload;
    {
        std::scoped_lock lock(textureTableMutex);
        // The list may have changed during the read. The open copy list already refers to the
        // texture, so it is handed to `evictedTextures` rather than destroyed here.
        if (tagged.generation != packGeneration.load()) {
            textureTable.evictedTextures.push_back(std::move(texture));
            return;
        }
        ReplacementStore& store = textureTable.replacementStore;
        const uint64_t memorySize = pointer->memorySize;
        store.addLoadedTexture(std::move(texture), request.layerIndex, request.relativePath, !preload);
        // Preloads add their size to both totals by hand. addStreamedTextures does the same for
        // streamed preloads, and the two places must stay in step.
        if (preload) {
            store.usedBytes += memorySize;
            store.cachedBytes += memorySize;
        }
    }
    batch.finalBarriers.push_back({pointer->texture.get(), tavel::RenderTextureLayout::SHADER_READ});
    batch.newReplacements.push_back({request.hash, pointer, request.shift, !preload, tagged.generation});
}

// Waits for work and takes all of it; false once the thread is to stop.
bool TextureCache::takeUploadBatch(Batch& batch, uint64_t& generation) {
    std::unique_lock lock(uploadMutex);
    uploadCondition.wait(lock, [this] {
        return !uploadThreadRunning || !uploadQueue.empty() || !requestQueue.empty() ||
               !streamResults.empty();
    });
    // Stopping wins over pending work: whatever is still queued is left untaken.
    if (!uploadThreadRunning) return false;
    // The batch is new and empty, so swapping empties the queues without copying and keeps the
    // lock short. `uploadsInProgress` rises under the same lock, so a check of both under
    // uploadMutex cannot find an upload in neither place.
    batch.uploads.swap(uploadQueue);
    uploadsInProgress += batch.uploads.size();
    batch.requests.swap(requestQueue);
    batch.results.swap(streamResults);
    // The generation the batch starts with. publishUploadBatch compares it with the one at the end
    // to see whether the lookups were made in an outdated list.
    generation = packGeneration.load();
    return true;
}

// Streamed replacements join the store; requests that waited for them are retried.
void TextureCache::addStreamedTextures(Batch& batch) {
    if (batch.results.empty()) return;
    std::scoped_lock lock(textureTableMutex);
    ReplacementStore& store = textureTable.replacementStore;
    for (StreamResult& result : batch.results) {
        // Loaded for a pack list that has since changed: the texture goes to `evictedTextures` and
        // its path is not entered in the store.
        if (result.generation != packGeneration.load() || result.layerIndex >= store.fileSystems.size()) {
            textureTable.evictedTextures.push_back(std::move(result.texture));
            continue;
        }
        Texture* pointer = result.texture.get();
        const uint64_t memorySize = pointer->memorySize;
        store.addLoadedTexture(std::move(result.texture), result.layerIndex, result.relativePath,
                               !result.preload);
        if (result.preload) {
            store.usedBytes += memorySize;
            store.cachedBytes += memorySize;
        }
        // The worker used a copy queue, so the transition for shader reading is left to the direct
        // list.
        batch.finalBarriers.push_back({pointer->texture.get(), tavel::RenderTextureLayout::SHADER_READ});
        if (result.layerIndex < store.waitingRequests.size()) {
            auto& waiting = store.waitingRequests[result.layerIndex];
            // Several textures may wait for one path. Each gets its request back in this batch,
            // where resolveRequest now finds the file loaded and takes its first branch.
            auto range = waiting.equal_range(result.relativePath);
            for (auto it = range.first; it != range.second; ++it) {
                batch.requests.push_back({it->second, result.generation});
            }
            waiting.erase(range.first, range.second);
        }
    }
}

// Upload buffers and decode descriptor sets for `count` uploads.
void TextureCache::reserveUploadResources(size_t count) {
    tavel::RenderDevice* copyDevice = copyWorker->device;
    tavel::RenderDevice* directDevice = directWorker->device;
    {
        std::scoped_lock lock(uploadPoolMutex);
        // Both pools only grow and are reused by the next batch, which is possible because each
        // batch waits for the GPU before it ends. A buffer holds kTmemBytes, the limit for one
        // upload's bytes.
        while (uploadBuffers.size() < count) {
            uploadBuffers.push_back(copyDevice->createBuffer(tavel::RenderBufferDesc::UploadBuffer(kTmemBytes)));
        }
    }
    while (decodeDescriptorSets.size() < count) {
        decodeDescriptorSets.push_back(std::make_unique<TextureDecodeDescriptorSet>(directDevice));
    }
}

// The copy list: a record and a TMEM texture per upload, the copies, the decode
// targets, replacement lookups and the requests; executed, signalling the decode.
void TextureCache::recordUploadCopies(Batch& batch) {
    tavel::RenderDevice* copyDevice = copyWorker->device;
    tavel::RenderDevice* directDevice = directWorker->device;
    const size_t count = batch.uploads.size();
    tavel::RenderCommandList* copyList = copyWorker->commandList.get();
    copyList->begin();
    for (size_t i = 0; i < count; i++) {
        const TmemUpload& upload = batch.uploads[i];
        auto record = std::make_unique<Texture>();
        record->creationFrame = upload.creationFrame;
        record->width = upload.width;
        record->height = upload.height;
        record->tlut = upload.tlut;
        record->loadTile = upload.loadTile;
        record->bytes = upload.bytes;
        record->decodeTMEM = upload.decodeTMEM;
        record->format = tavel::RenderFormat::R8_UINT;
        // A texture cannot be zero texels wide, so an empty upload gets one texel, and the copy
        // below is skipped for it.
        const std::uint32_t width = upload.bytes.empty() ? 1 : std::uint32_t(upload.bytes.size());
        record->tmem = copyDevice->createTexture(tavel::RenderTextureDesc::Texture1D(width, 1, tavel::RenderFormat::R8_UINT));
        record->tmem->setName("Texture Cache TMEM #" + std::to_string(tmemTextureCounter++));
        if (!upload.bytes.empty()) {
            void* mapped = uploadBuffers[i]->map();
            std::memcpy(mapped, upload.bytes.data(), upload.bytes.size());
            uploadBuffers[i]->unmap();
        }
        batch.copyBarriers.push_back({record->tmem.get(), tavel::RenderTextureLayout::COPY_DEST});
        batch.newTextures.emplace_back(upload.hash, std::move(record));
    }
    // One barrier call covers the whole batch, which is why the records are built in a first loop
    // and copied in a second.
    if (!batch.copyBarriers.empty()) {
        copyList->barriers(tavel::RenderBarrierStage::COPY, nullptr, 0, batch.copyBarriers.data(),
                           uint32_t(batch.copyBarriers.size()));
    }
    for (size_t i = 0; i < count; i++) {
        const TmemUpload& upload = batch.uploads[i];
        Texture* record = batch.newTextures[i].second.get();
        if (!upload.bytes.empty()) {
            const uint32_t width = uint32_t(upload.bytes.size());
            copyList->copyTextureRegion(
                tavel::RenderTextureCopyLocation::Subresource(record->tmem.get(), 0),
                tavel::RenderTextureCopyLocation::PlacedFootprint(uploadBuffers[i].get(),
                                                                  tavel::RenderFormat::R8_UINT, width, 1, 1,
                                                                  width));
        }
        // Recorded later on the direct list, after the semaphore wait, when the copy into this
        // texture has finished.
        batch.computeBarriers.push_back({record->tmem.get(), tavel::RenderTextureLayout::SHADER_READ});
        // The decode target is writable by compute and becomes the texture that is sampled.
        // Uploads without decoding keep just the R8_UINT TMEM texture, and their `texture` is left
        // unset here.
        if (upload.decodeTMEM) {
            record->format = tavel::RenderFormat::R8G8B8A8_UNORM;
            tavel::RenderTextureDesc desc = tavel::RenderTextureDesc::Texture2D(
                upload.width, upload.height, 1, tavel::RenderFormat::R8G8B8A8_UNORM,
                tavel::RenderTextureFlag::STORAGE | tavel::RenderTextureFlag::UNORDERED_ACCESS);
            record->texture = directDevice->createTexture(desc);
            record->texture->setName("Texture Cache RGBA32 #" + std::to_string(rgba32TextureCounter++));
            TextureDecodeDescriptorSet& set = *decodeDescriptorSets[i];
            set.descriptorSet->setTexture(set.TMEM, record->tmem.get(), tavel::RenderTextureLayout::SHADER_READ);
            set.descriptorSet->setTexture(set.RGBA32, record->texture.get(), tavel::RenderTextureLayout::GENERAL);
            batch.computeBarriers.push_back({record->texture.get(), tavel::RenderTextureLayout::GENERAL});
        }
        lookupReplacement(upload.hash, upload.width, upload.height, upload.tlut, upload.loadTile, upload.bytes,
                          upload.decodeTMEM, batch.requests, 0);
    }

    // Runs after all lookups have added their requests and before the list is closed, because
    // files loaded at once record their copies into it.
    for (size_t i = 0; i < batch.requests.size(); i++) resolveRequest(batch.requests[i], batch);

    copyList->end();
    tavel::RenderCommandSemaphore* semaphore = copyToComputeSemaphore.get();
    const tavel::RenderCommandList* copyLists[] = {copyList};
    // No fence is passed: the direct list waits on the semaphore, and waiting for that list covers
    // this one too. Each call must therefore be followed by recordUploadDecodes, even for a batch
    // without decodes, so that every signal is consumed.
    copyWorker->commandQueue->executeCommandLists(copyLists, 1, nullptr, 0, &semaphore, 1, nullptr);
}

// The direct list: the decodes and the final barriers, waited for; after the copies.
void TextureCache::recordUploadDecodes(Batch& batch) {
    const size_t count = batch.uploads.size();
    tavel::RenderCommandSemaphore* semaphore = copyToComputeSemaphore.get();
    tavel::RenderCommandList* directList = directWorker->commandList.get();
    directList->begin();
    const tavel::RenderBarrierStages stages = tavel::RenderBarrierStage::GRAPHICS | tavel::RenderBarrierStage::COMPUTE;
    if (!batch.computeBarriers.empty()) {
        directList->barriers(stages, nullptr, 0, batch.computeBarriers.data(),
                             uint32_t(batch.computeBarriers.size()));
    }
    for (size_t i = 0; i < count; i++) {
        const TmemUpload& upload = batch.uploads[i];
        if (!upload.decodeTMEM) continue;
        const ShaderRecord& decode = shaderLibrary->textureDecode;
        directList->setPipeline(decode.pipeline.get());
        directList->setComputePipelineLayout(decode.pipelineLayout.get());
        // TMEM addresses and row lengths count 64-bit words, the shader wants bytes: `tmem` 256
        // becomes 2048 and `line` 8 becomes 64.
        const TextureDecodeCB constants = {{upload.width, upload.height},
                                           upload.loadTile.fmt,
                                           upload.loadTile.siz,
                                           uint32_t(upload.loadTile.tmem) * 8,
                                           uint32_t(upload.loadTile.line) * 8,
                                           upload.tlut,
                                           upload.loadTile.palette};
        directList->setComputePushConstants(0, &constants);
        directList->setComputeDescriptorSet(decodeDescriptorSets[i]->descriptorSet.get(), 0);
        // One group covers 8 by 8 pixels, and rounding up includes partial groups: 33 by 16 pixels
        // take 5 by 2 groups.
        directList->dispatch((upload.width + 7) / 8, (upload.height + 7) / 8, 1);
        batch.finalBarriers.push_back(
            {batch.newTextures[i].second->texture.get(), tavel::RenderTextureLayout::SHADER_READ});
    }
    if (!batch.finalBarriers.empty()) {
        directList->barriers(stages, nullptr, 0, batch.finalBarriers.data(), uint32_t(batch.finalBarriers.size()));
    }
    directList->end();
    const tavel::RenderCommandList* directLists[] = {directList};
    directWorker->commandQueue->executeCommandLists(directLists, 1, &semaphore, 1, nullptr, 0,
                                                    directWorker->commandFence.get());
    // Blocks until copies and decodes are done. Only then may the staging buffers be freed, the
    // pools be reused and the textures be published.
    directWorker->wait();
    replacementUploadBuffers.clear();
}

// The batch's textures and replacements into the table; textures looked up in a
// pack list that changed meanwhile are looked up again.
void TextureCache::publishUploadBatch(Batch& batch, uint64_t batchGeneration) {
    std::scoped_lock lock(textureTableMutex);
    for (auto& [hash, record] : batch.newTextures) {
        const uint64_t creationFrame = record->creationFrame;
        // When the table does not accept the record it is still owned here, and it goes to
        // `evictedTextures` like the other discarded textures.
        if (!textureTable.add(hash, creationFrame, record)) {
            textureTable.evictedTextures.push_back(std::move(record));
        }
    }
    const uint64_t generation = packGeneration.load();
    // Comes after the additions, so that a replacement for a texture of this same batch finds it
    // in the table.
    for (const NewReplacement& replacement : batch.newReplacements) {
        // A clear during the batch may have destroyed the texture's layer.
        if (replacement.generation != generation) continue;
        textureTable.replace(replacement.hash, replacement.texture,
                             replacement.shift == ReplacementShift::Half, replacement.counted);
    }
    textureTable.replacementStore.evictUnreferenced(textureTable.evictedTextures);
    // Textures of this batch looked up in a list that changed since:
    // look them up again in the current one.
    if (generation != batchGeneration && !batch.newTextures.empty()) {
        std::vector<TaggedRequest> again;
        for (auto& [hash, record] : batch.newTextures) {
            // The records were moved into the table, so their data is read back through the hash.
            // One the table did not accept may have no slot and is skipped.
            auto it = textureTable.hashToSlot.find(hash);
            if (it == textureTable.hashToSlot.end()) continue;
            const Texture* texture = textureTable.textures[it->second].get();
            lookupReplacementLocked(hash, texture->width, texture->height, texture->tlut, texture->loadTile,
                                    texture->bytes, texture->decodeTMEM, again, 0);
        }
        if (!again.empty()) {
            // uploadMutex is taken inside textureTableMutex, an order other code must keep. No
            // notification is needed: this thread itself takes the requests and tests the queue
            // before it waits.
            std::scoped_lock uploadLock(uploadMutex);
            for (auto& request : again) requestQueue.push_back(std::move(request));
        }
    }
}

void TextureCache::uploadThreadLoop() {
    Thread::setCurrentThreadName("Lumra Texture");
    while (uploadThreadRunning) {
        Batch batch;
        uint64_t batchGeneration = 0;
        if (!takeUploadBatch(batch, batchGeneration)) break;
        // Must come before the test below, as it can add requests and final barriers to a batch
        // that had no uploads.
        addStreamedTextures(batch);
        const size_t count = batch.uploads.size();
        // Nothing for the GPU, for instance when all results were outdated. Skipping the recording
        // also skips the semaphore's signal and wait together.
        if (count == 0 && batch.requests.empty() && batch.finalBarriers.empty()) {
            finishUploads(0);
            continue;
        }
        reserveUploadResources(count);
        recordUploadCopies(batch);
        recordUploadDecodes(batch);
        publishUploadBatch(batch, batchGeneration);
        finishUploads(count);
    }
}

// Each worker has its own copy queue worker and staging buffer, so its loads share no command list
// with the upload thread. `running` is set before the thread starts, since the loop tests it
// first.
StreamWorker::StreamWorker(TextureCache* cache) : cache(cache) {
    worker = std::make_unique<RenderWorker>(cache->directWorker->device, "Lumra Stream Worker",
                                            tavel::RenderCommandListType::COPY);
    running = true;
    thread = std::thread(&StreamWorker::loop, this);
}

StreamWorker::~StreamWorker() {
    {
        // Under the mutex, so that a worker about to wait cannot miss the change.
        std::scoped_lock lock(cache->streamMutex);
        running = false;
    }
    cache->streamCondition.notify_all();
    // The loop uses the staging buffer and the render worker until it returns, so both are
    // released after the join.
    thread.join();
    uploadBuffer.reset();
    worker.reset();
}

void StreamWorker::loop() {
    Thread::setCurrentThreadName("Lumra Stream");
    Thread::setCurrentThreadPriority(Thread::Priority::BelowNormal);
    std::vector<uint8_t> bytes;
    while (running) {
        StreamRequest request;
        bool taken = false;
        {
            std::unique_lock lock(cache->streamMutex);
            // Each `continue` below leads back here, so every round that raised the count lowers
            // it again. It is raised under the same lock that takes the request, so
            // waitForStreamWorkers cannot see an empty queue and an idle worker while a load is
            // about to start.
            cache->busyStreamWorkers--;
            cache->streamCondition.notify_all(); // for waitForStreamWorkers
            cache->streamCondition.wait(lock, [this] { return !running || !cache->streamQueue.empty(); });
            cache->busyStreamWorkers++;
            if (!cache->streamQueue.empty()) {
                // Takes the newest request first. With A, B and C queued, C is loaded first.
                request = std::move(cache->streamQueue.back());
                cache->streamQueue.pop_back();
                taken = true;
            }
        }
        if (!taken || request.relativePath.empty()) continue;

        ElapsedTimer timer;
        bool loaded = false;
        {
            // A shared lock lets several workers read files at once while keeping the file systems
            // in place. A request from an older generation is not read, since its layer index may
            // now mean another pack.
            std::shared_lock lock(cache->fileSystemMutex);
            auto& systems = cache->textureTable.replacementStore.fileSystems;
            if (request.generation == cache->packGeneration.load() && request.layerIndex < systems.size()) {
                FileSystem* fileSystem = systems[request.layerIndex].get();
                const size_t size = fileSystem->getSize(request.relativePath);
                if (size != 0) {
                    bytes.resize(size);
                    loaded = fileSystem->load(request.relativePath, bytes.data(), size);
                }
            }
        }
        cache->addStreamLoadTime(uint64_t(timer.elapsedMicroseconds()));
        // A failed load posts no result. resolveRequest does not queue the file again as long as
        // its path stays in `streamedPaths`.
        if (!loaded) continue;

        worker->commandList->begin();
        std::unique_ptr<Texture> texture =
            TextureCache::loadTextureFromBytes(worker->device, worker->commandList.get(), bytes, uploadBuffer);
        worker->commandList->end();
        if (texture == nullptr) continue;
        worker->execute();
        // After the wait the copy is complete, so the upload thread may use the texture and the
        // next round may reuse `uploadBuffer`.
        worker->wait();
        {
            std::scoped_lock lock(cache->uploadMutex);
            cache->streamResults.push_back({std::move(texture), request.layerIndex, request.relativePath,
                                            request.preload, request.generation});
        }
        cache->uploadCondition.notify_all();
    }
    std::scoped_lock lock(cache->streamMutex);
    // Balances the last raise, or the initial count if the loop never ran, so that
    // waitForStreamWorkers does not count a finished thread as busy.
    cache->busyStreamWorkers--;
    cache->streamCondition.notify_all();
}

} // namespace Lumra
