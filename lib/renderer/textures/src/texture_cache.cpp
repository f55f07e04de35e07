/*
 * Keeps textures in a limited number of slots, finds them by hash and retires those that have gone
 * unused for long enough. TextureTable stores per-slot data in parallel arrays beside a list
 * ordered by recent use and takes no lock itself; TextureCache owns the table and reaches it under
 * textureTableMutex. Uploads go another way: they are queued, taken as a batch and then reported
 * finished, with uploadMutex guarding both the queue and the count in progress. An evicted texture
 * is parked in evictedTextures, and destroyed once the lock count falls back to zero, so that work
 * in flight can still use it.
 */
#include "textures/texture_cache.h"

#include "descriptor_sets.h"
#include "workers/render_worker.h"

#include <algorithm>

namespace Lumra {

TextureTable::TextureTable(uint32_t slotLimit) : slotLimit(slotLimit) {}

TextureTable::~TextureTable() {
    // Textures first, then the store that owns the replacements they point at.
    textures.clear();
    evictedTextures.clear();
}

// Looks for a slot in three steps: a freed one, a new one below slotLimit, then the one of the
// least recently used texture. The pointer is moved from only on success, so on false the caller
// still owns the texture; addTexture depends on that.
bool TextureTable::add(uint64_t hash, uint64_t creationFrame, std::unique_ptr<Texture>& texture) {
    uint32_t slot = 0;
    if (!freeSlots.empty()) {
        slot = freeSlots.back();
        freeSlots.pop_back();
    } else if (textures.size() < slotLimit) {
        // All per-slot arrays grow together here, so one slot number is a valid index into each of
        // them. A new per-slot array has to be extended here as well.
        slot = uint32_t(textures.size());
        textures.emplace_back();
        textureDimensions.push_back({0.0f, 0.0f, 0.0f});
        replacements.push_back(nullptr);
        replacementDimensions.push_back({0.0f, 0.0f, 0.0f});
        shiftHalf.push_back(false);
        counted.push_back(false);
        textureScales.push_back({1.0f, 1.0f});
        hashes.push_back(0);
        versions.push_back(0);
        creationFrames.push_back(0);
        // The end iterator marks a slot that has no entry in the use list; evictSlot and use test
        // for it before erasing.
        useListPositions.push_back(useList.end());
    } else {
        // Full: give up the least recently used texture unless it was used in
        // this frame, when every other one was too.
        if (useList.empty() || useList.back().lastUse >= creationFrame) return false;
        const uint32_t victim = useList.back().slot;
        // evictSlot zeroes the hash, so it is saved first. The next call of evict hands it to its
        // caller, as add has no way to report it.
        displacedHashes.push_back(hashes[victim]);
        evictSlot(victim);
        // evictSlot has just pushed the victim's slot, so the last free slot is that one.
        slot = freeSlots.back();
        freeSlots.pop_back();
    }

    // A texture of the same hash already in the table keeps its slot until it
    // is evicted; the map now points at the new one.
    hashToSlot[hash] = slot;
    // Taken before the move below, which leaves the unique pointer empty.
    Texture* pointer = texture.get();
    textures[slot] = std::move(texture);
    textureDimensions[slot] = {float(pointer->width), float(pointer->height), 1.0f};
    replacements[slot] = nullptr;
    replacementDimensions[slot] = {0.0f, 0.0f, 0.0f};
    shiftHalf[slot] = false;
    counted[slot] = false;
    textureScales[slot] = {1.0f, 1.0f};
    hashes[slot] = hash;
    // Counted up and not reset, so a reused slot gets a version different from the one it had with
    // its previous texture.
    versions[slot]++;
    creationFrames[slot] = creationFrame;
    tableVersion++;
    useList.push_front({slot, creationFrame});
    useListPositions[slot] = useList.begin();
    return true;
}

void TextureTable::replace(uint64_t hash, Texture* replacement, bool shiftHalfTexel, bool countedReplacement) {
    auto it = hashToSlot.find(hash);
    if (it == hashToSlot.end()) return;
    const uint32_t slot = it->second;
    // Setting the same pointer again must not take a second reference, because evictSlot releases
    // just one per slot. Only the half texel flag can change on this path.
    if (replacements[slot] == replacement) {
        shiftHalf[slot] = shiftHalfTexel;
        return;
    }
    if (replacements[slot] != nullptr && counted[slot]) replacementStore.release(replacements[slot]);
    replacements[slot] = replacement;
    shiftHalf[slot] = shiftHalfTexel;
    counted[slot] = countedReplacement;
    const Texture* texture = textures[slot].get();
    if (replacement != nullptr) {
        // Size of the replacement relative to the texture: 256x128 in place of 64x32 gives a scale
        // of 4 in both directions.
        textureScales[slot] = {float(replacement->width) / float(texture->width),
                               float(replacement->height) / float(texture->height)};
        replacementDimensions[slot] = {float(replacement->width), float(replacement->height),
                                       float(replacement->mipmaps)};
    } else {
        textureScales[slot] = {1.0f, 1.0f};
        replacementDimensions[slot] = {0.0f, 0.0f, 0.0f};
    }
    versions[slot]++;
    tableVersion++;
    if (replacement != nullptr && countedReplacement) replacementStore.reference(replacement);
}

bool TextureTable::use(uint64_t hash, uint64_t submissionFrame, uint32_t& textureIndex, float2& textureScale,
                       float3& dimensions, bool& textureReplaced, bool& hasMipmaps, bool& shiftHalfTexel) {
    // On a miss these defaults and index 0 are what the caller gets, while dimensions and
    // textureReplaced stay as they were. Index 0 is also a real slot, so the return value has to
    // be checked.
    textureScale = {1.0f, 1.0f};
    hasMipmaps = false;
    shiftHalfTexel = false;
    auto it = hashToSlot.find(hash);
    if (it == hashToSlot.end()) {
        textureIndex = 0;
        return false;
    }
    const uint32_t slot = it->second;
    textureIndex = slot;
    const Texture* replacement = replacements[slot];
    if (replacementsEnabled && replacement != nullptr) {
        textureReplaced = true;
        textureScale = {textureScales[slot][0], textureScales[slot][1]};
        dimensions = {replacementDimensions[slot][0], replacementDimensions[slot][1], replacementDimensions[slot][2]};
        hasMipmaps = replacement->mipmaps > 1;
        shiftHalfTexel = shiftHalf[slot];
    } else {
        textureReplaced = false;
        dimensions = {textureDimensions[slot][0], textureDimensions[slot][1], textureDimensions[slot][2]};
    }
    // Moving the entry to the front keeps the least recently used slot at the back, where add
    // picks its victim and evict starts its walk.
    if (useListPositions[slot] != useList.end()) useList.erase(useListPositions[slot]);
    useList.push_front({slot, submissionFrame});
    useListPositions[slot] = useList.begin();
    return true;
}

// Empties a slot and puts it on the free list. The texture itself moves to evictedTextures instead
// of being destroyed, and a counted replacement gives its reference back to the store.
void TextureTable::evictSlot(uint32_t slot) {
    evictedTextures.push_back(std::move(textures[slot]));
    textureScales[slot] = {1.0f, 1.0f};
    const uint64_t hash = hashes[slot];
    hashes[slot] = 0;
    creationFrames[slot] = 0;
    freeSlots.push_back(slot);
    if (useListPositions[slot] != useList.end()) useList.erase(useListPositions[slot]);
    useListPositions[slot] = useList.end();
    // A newer texture of the same hash may own the mapping by now.
    auto it = hashToSlot.find(hash);
    if (it != hashToSlot.end() && it->second == slot) hashToSlot.erase(it);
    if (replacements[slot] != nullptr && counted[slot]) replacementStore.release(replacements[slot]);
    replacements[slot] = nullptr;
    shiftHalf[slot] = false;
    counted[slot] = false;
}

bool TextureTable::evict(uint64_t currentFrame, std::vector<uint64_t>& evictedHashes) {
    evictedHashes.clear();
    // Starts the result with the hashes that add displaced since the last call and leaves
    // displacedHashes empty, so each is reported once.
    evictedHashes.swap(displacedHashes);
    auto it = useList.end();
    while (it != useList.begin()) {
        --it;
        const uint32_t slot = it->slot;
        const uint64_t lastUse = it->lastUse;
        // A texture that has been in use for longer is kept for longer: the allowed idle time is
        // its span from creation to last use, held between 8 and 128 frames. Created in frame 100
        // and last used in 130, it goes in frame 160; used only in frame 100, it goes in 108.
        uint64_t window = lastUse - creationFrames[slot];
        if (window < 9) window = 8;
        if (window >= 128) window = 128;
        if (currentFrame >= lastUse && currentFrame - lastUse >= window) {
            evictedHashes.push_back(hashes[slot]);
            // The entry goes with the slot; the walk resumes at the new last entry.
            evictSlot(slot);
            it = useList.end();
            continue;
        }
        // The list is ordered by use, so the entries ahead of one used in this frame are taken to
        // be just as recent.
        if (lastUse == currentFrame) break;
    }
    return !evictedHashes.empty();
}

// Drops the pointers without releasing references. clearReplacementDirectories empties the whole
// store right after this, so the counts no longer matter.
void TextureTable::clearReplacements() {
    for (uint32_t slot = 0; slot < replacements.size(); slot++) {
        if (replacements[slot] == nullptr) continue;
        replacements[slot] = nullptr;
        shiftHalf[slot] = false;
        counted[slot] = false;
        versions[slot]++;
    }
    tableVersion++;
}

Texture* TextureTable::get(uint32_t slot) const {
    return slot < textures.size() ? textures[slot].get() : nullptr;
}

TextureCache::TextureCache(uint32_t slotLimit) : textureTable(slotLimit) {}

uint64_t TextureCache::texturePoolLimitFor(uint64_t dedicatedVideoMemory) {
    // Divides before multiplying so that large sizes cannot overflow, then adds the part lost in
    // the remainder. For 11 this is 3 * 2 + 2 * 2 / 3 = 7, the same as 22 / 3.
    const uint64_t twoThirds = dedicatedVideoMemory / 3 * 2 + dedicatedVideoMemory % 3 * 2 / 3;
    return twoThirds <= 536870912ull ? 536870912ull : twoThirds;
}

void TextureCache::setTexturePoolLimit(uint64_t limitBytes) {
    std::scoped_lock lock(textureTableMutex);
    textureTable.replacementStore.limitBytes = limitBytes;
}

bool TextureCache::queueGPUUploadTMEM(uint64_t hash, uint64_t creationFrame, const uint8_t* bytes,
                                      size_t byteCount, uint32_t width, uint32_t height, uint32_t tlut,
                                      const LoadTile& loadTile, bool decodeTMEM) {
    if (byteCount > kTmemBytes) return false;
    TmemUpload upload;
    upload.hash = hash;
    upload.creationFrame = creationFrame;
    upload.width = width;
    upload.height = height;
    upload.tlut = tlut;
    upload.loadTile = loadTile;
    // The bytes are copied, so the caller may reuse its buffer at once. A null pointer still
    // queues an upload, with no bytes.
    if (bytes != nullptr && byteCount > 0) upload.bytes.assign(bytes, bytes + byteCount);
    upload.decodeTMEM = decodeTMEM;
    {
        std::scoped_lock lock(uploadMutex);
        uploadQueue.push_back(std::move(upload));
    }
    uploadCondition.notify_all();
    return true;
}

std::vector<TmemUpload> TextureCache::takeUploads() {
    std::scoped_lock lock(uploadMutex);
    std::vector<TmemUpload> taken;
    taken.swap(uploadQueue);
    // Counted under the same lock that empties the queue; otherwise waitForGPUUploads could see an
    // empty queue and no work while a batch is still being handled.
    uploadsInProgress += taken.size();
    return taken;
}

void TextureCache::finishUploads(size_t count) {
    {
        std::scoped_lock lock(uploadMutex);
        // Capped so that a count larger than what is in progress ends at zero instead of wrapping
        // around.
        uploadsInProgress -= std::min(count, uploadsInProgress);
    }
    uploadsDoneCondition.notify_all();
}

void TextureCache::waitForGPUUploads() {
    std::unique_lock lock(uploadMutex);
    uploadsDoneCondition.wait(lock, [this] { return uploadQueue.empty() && uploadsInProgress == 0; });
}

bool TextureCache::addTexture(uint64_t hash, uint64_t creationFrame, std::unique_ptr<Texture> texture) {
    std::scoped_lock lock(textureTableMutex);
    if (textureTable.add(hash, creationFrame, texture)) return true;
    // A rejected texture takes the same route as an evicted one, so its GPU objects are not
    // destroyed here under the table lock.
    textureTable.evictedTextures.push_back(std::move(texture));
    return false;
}

void TextureCache::replaceTexture(uint64_t hash, Texture* replacement, bool shiftHalf, bool counted) {
    std::scoped_lock lock(textureTableMutex);
    textureTable.replace(hash, replacement, shiftHalf, counted);
}

bool TextureCache::useTexture(uint64_t hash, uint64_t submissionFrame, uint32_t& textureIndex, float2& textureScale,
                              float3& textureDimensions, bool& textureReplaced, bool& hasMipmaps,
                              bool& shiftHalfTexel) {
    std::scoped_lock lock(textureTableMutex);
    return textureTable.use(hash, submissionFrame, textureIndex, textureScale, textureDimensions, textureReplaced,
                            hasMipmaps, shiftHalfTexel);
}

bool TextureCache::useTextureIndex(uint64_t hash, uint64_t submissionFrame, uint32_t& textureIndex) {
    float2 scale;
    float3 dimensions;
    bool replaced = false, hasMipmaps = false, shiftHalf = false;
    return useTexture(hash, submissionFrame, textureIndex, scale, dimensions, replaced, hasMipmaps, shiftHalf);
}

// The pointer is used after the mutex is released. A caller that has called incrementLock can rely
// on it, since an eviction in the meantime only parks the texture until the matching
// decrementLock.
Texture* TextureCache::getTexture(uint32_t slot) {
    std::scoped_lock lock(textureTableMutex);
    return textureTable.get(slot);
}

bool TextureCache::evictTextures(uint64_t currentFrame, std::vector<uint64_t>& evictedHashes) {
    std::scoped_lock lock(textureTableMutex);
    return textureTable.evict(currentFrame, evictedHashes);
}

void TextureCache::incrementLock() {
    std::scoped_lock lock(textureTableMutex);
    lockCount++;
}

void TextureCache::decrementLock() {
    TextureList destroyed;
    {
        std::scoped_lock lock(textureTableMutex);
        if (lockCount <= 0) return; // unmatched: nothing in flight to wait for
        lockCount--;
        // Only the last holder takes the parked textures. The swap is quick and leaves an empty
        // list for later evictions.
        if (lockCount == 0) destroyed.swap(textureTable.evictedTextures);
    }
    // GPU objects are destroyed outside the table lock.
    destroyed.clear();
}

size_t TextureCache::pendingDestructionCount() {
    std::scoped_lock lock(textureTableMutex);
    return textureTable.evictedTextures.size();
}

uint32_t TextureCache::slotCount() {
    std::scoped_lock lock(textureTableMutex);
    return textureTable.slotCount();
}

void TextureCache::setReplacementsEnabled(bool enabled) {
    std::scoped_lock lock(textureTableMutex);
    textureTable.replacementsEnabled = enabled;
}

void TextureCache::getTexturePoolStats(uint64_t& used, uint64_t& cached, uint64_t& limit) {
    std::scoped_lock lock(textureTableMutex);
    used = textureTable.replacementStore.usedBytes;
    cached = textureTable.replacementStore.cachedBytes;
    limit = textureTable.replacementStore.limitBytes;
}

uint64_t TextureCache::averageStreamTime() {
    std::scoped_lock lock(streamStatsMutex);
    // With no loads recorded the average is 0, which also avoids a division by zero.
    return streamLoadTimeTotal == 0 || streamLoadCount == 0 ? 0 : streamLoadTimeTotal / streamLoadCount;
}

void TextureCache::addStreamLoadTime(uint64_t microseconds) {
    std::scoped_lock lock(streamStatsMutex);
    streamLoadTimeTotal += microseconds;
    streamLoadCount++;
}

void TextureCache::resetStreamLoadTimes() {
    std::scoped_lock lock(streamStatsMutex);
    streamLoadTimeTotal = 0;
    streamLoadCount = 0;
}

void TextureCache::removeUnusedEntries() {
    std::scoped_lock lock(textureTableMutex);
    if (textureTable.replacementStore.editable) textureTable.replacementStore.removeUnusedEntriesFromDatabase();
}

} // namespace Lumra
