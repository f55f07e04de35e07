#pragma once
// The table of live textures, indexed by slot (the index into the renderer's
// bindless texture array), and the cache around it: slot reuse, use-based
// eviction, replacement reference counting and deferred destruction behind
// the GPU work lock.
#include "textures/core_records.h"
#include "textures/replacement_store.h"
#include "textures/texture.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavel {
class RenderCommandSemaphore;
}

namespace Lumra {

class ShaderLibrary;
class TextureDecodeDescriptorSet;
struct RenderWorker;
struct TextureCache;

// Requests and results carry the generation of the pack list they were made
// for; those of an older list are dropped instead of indexing its layers.
struct StreamRequest {
    uint32_t layerIndex = 0;
    std::string relativePath;
    bool preload = false;
    uint64_t generation = 0;
};

struct StreamResult {
    std::unique_ptr<Texture> texture;
    uint32_t layerIndex = 0;
    std::string relativePath;
    bool preload = false;
    uint64_t generation = 0;
};

struct TaggedRequest {
    ReplacementRequest request;
    uint64_t generation = 0;
};

// One background loader of replacement files, on a copy queue of its own.
struct StreamWorker {
    std::unique_ptr<RenderWorker> worker;
    TextureCache* cache = nullptr;
    std::thread thread;
    std::atomic<bool> running{false};
    std::unique_ptr<tavel::RenderBuffer> uploadBuffer;

    explicit StreamWorker(TextureCache* cache);
    ~StreamWorker();
    StreamWorker(const StreamWorker&) = delete;
    StreamWorker& operator=(const StreamWorker&) = delete;
    void loop();
};

struct TmemUpload {
    uint64_t hash = 0;
    uint64_t creationFrame = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t tlut = 0; // 0, 0x8000 RGBA16 palette, 0xC000 IA16 palette
    LoadTile loadTile;
    std::vector<uint8_t> bytes; // at most kTmemBytes
    bool decodeTMEM = false;
};

inline constexpr uint32_t kTmemBytes = 4096;

struct TextureTable {
    struct UseEntry {
        uint32_t slot = 0;
        uint64_t lastUse = 0;
    };
    using UseList = std::list<UseEntry>;

    // The bindless array the slots index has this many entries; the table
    // never grows past it.
    explicit TextureTable(uint32_t slotLimit);
    ~TextureTable();
    TextureTable(const TextureTable&) = delete;
    TextureTable& operator=(const TextureTable&) = delete;

    std::unordered_map<uint64_t, uint32_t> hashToSlot;
    std::vector<std::unique_ptr<Texture>> textures;
    std::vector<std::array<float, 3>> textureDimensions;
    std::vector<Texture*> replacements;
    std::vector<std::array<float, 3>> replacementDimensions;
    std::vector<bool> shiftHalf;
    std::vector<bool> counted;
    std::vector<std::array<float, 2>> textureScales;
    std::vector<uint64_t> hashes;
    std::vector<uint32_t> freeSlots; // a stack: the last freed slot is reused first
    std::vector<uint32_t> versions;
    std::vector<uint64_t> creationFrames;
    uint32_t tableVersion = 0;
    UseList useList; // most recently used first
    std::vector<UseList::iterator> useListPositions;
    TextureList evictedTextures;
    ReplacementStore replacementStore;
    bool replacementsEnabled = true;
    // Hashes of textures pushed out to make room for a new one; reported by
    // the next `evict` so that the producer queues them again when seen.
    std::vector<uint64_t> displacedHashes;
    uint32_t slotLimit = 0;

    // False when every slot is live and none can be given up (each was used
    // at or after `creationFrame`); the texture then stays with the caller.
    bool add(uint64_t hash, uint64_t creationFrame, std::unique_ptr<Texture>& texture);
    void replace(uint64_t hash, Texture* replacement, bool shiftHalf, bool counted);
    bool use(uint64_t hash, uint64_t submissionFrame, uint32_t& textureIndex, float2& textureScale,
             float3& textureDimensions, bool& textureReplaced, bool& hasMipmaps, bool& shiftHalfTexel);
    bool evict(uint64_t currentFrame, std::vector<uint64_t>& evictedHashes);
    void clearReplacements();
    Texture* get(uint32_t slot) const;
    uint32_t slotCount() const { return uint32_t(textures.size()); }

private:
    void evictSlot(uint32_t slot);
};

struct TextureCache {
    // Without workers: the table and queues only, no upload thread (the
    // caller takes and finishes uploads itself).
    explicit TextureCache(uint32_t slotLimit);
    // With the upload thread and `streamWorkerCount` stream workers.
    TextureCache(RenderWorker* directWorker, RenderWorker* copyWorker, uint32_t streamWorkerCount,
                 ShaderLibrary* shaderLibrary, uint32_t slotLimit);
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // DDS or PNG, told apart by their first bytes; null for anything else or
    // a file its decoder refuses.
    static std::unique_ptr<Texture> loadTextureFromBytes(tavel::RenderDevice* device,
                                                         tavel::RenderCommandList* commandList,
                                                         const std::vector<uint8_t>& bytes,
                                                         std::unique_ptr<tavel::RenderBuffer>& staging,
                                                         tavel::RenderPool* pool = nullptr,
                                                         std::mutex* poolMutex = nullptr);

    // max(two thirds of the dedicated video memory, 512 MiB).
    static uint64_t texturePoolLimitFor(uint64_t dedicatedVideoMemory);
    void setTexturePoolLimit(uint64_t limitBytes);

    // Producer side: queues a copy of at most kTmemBytes of TMEM; false (and
    // nothing queued) for a larger count.
    bool queueGPUUploadTMEM(uint64_t hash, uint64_t creationFrame, const uint8_t* bytes, size_t byteCount,
                            uint32_t width, uint32_t height, uint32_t tlut, const LoadTile& loadTile,
                            bool decodeTMEM);
    // Takes every queued upload, leaving them counted as pending until
    // `finishUploads`, so that `waitForGPUUploads` keeps waiting for them.
    std::vector<TmemUpload> takeUploads();
    void finishUploads(size_t count);
    void waitForGPUUploads();

    // Enters a finished texture in the table; false when the table is full
    // (the texture then waits for destruction like an evicted one).
    bool addTexture(uint64_t hash, uint64_t creationFrame, std::unique_ptr<Texture> texture);
    void replaceTexture(uint64_t hash, Texture* replacement, bool shiftHalf, bool counted);

    bool useTexture(uint64_t hash, uint64_t submissionFrame, uint32_t& textureIndex, float2& textureScale,
                    float3& textureDimensions, bool& textureReplaced, bool& hasMipmaps, bool& shiftHalfTexel);
    bool useTextureIndex(uint64_t hash, uint64_t submissionFrame, uint32_t& textureIndex);
    Texture* getTexture(uint32_t slot);
    bool evictTextures(uint64_t currentFrame, std::vector<uint64_t>& evictedHashes);
    void incrementLock();
    void decrementLock();
    // Textures evicted but not destroyed yet.
    size_t pendingDestructionCount();
    uint32_t slotCount();
    void setReplacementsEnabled(bool enabled);
    void getTexturePoolStats(uint64_t& used, uint64_t& cached, uint64_t& limit);
    uint64_t averageStreamTime();
    void addStreamLoadTime(uint64_t microseconds);
    void resetStreamLoadTimes();
    void removeUnusedEntries();

    // Appends one replacement request for the texture when a loaded layer
    // (the last loaded first) has an entry under its hash; `onlyHash` not 0
    // looks only at layers whose hash of the texture is that one.
    void lookupReplacement(uint64_t hash, uint32_t width, uint32_t height, uint32_t tlut, const LoadTile& loadTile,
                           const std::vector<uint8_t>& bytes, bool decodeTMEM, std::vector<TaggedRequest>& requests,
                           uint64_t onlyHash);
    // Queued for the current pack list.
    void queueStreamRequest(StreamRequest request);
    void waitForStreamWorkers(bool clearQueue);

    // Texture packs: a list loads as layers, the last one winning.
    bool loadReplacementDirectories(const std::vector<ReplacementDirectory>& directories);
    bool loadReplacementDirectory(const ReplacementDirectory& directory);
    void clearReplacementDirectories();
    bool hasReplacement(uint64_t hash);
    // Editable packs (one folder) only.
    bool addReplacement(uint64_t hash, const std::string& relativePath, ReplacementShift shift);
    bool saveReplacementDatabase();
    void setReplacementDefaultOperation(ReplacementOperation operation);
    void setReplacementDefaultShift(ReplacementShift shift);
    void setReplacementOperation(uint64_t hash, ReplacementOperation operation);
    void setReplacementShift(uint64_t hash, ReplacementShift shift);
    void resetStreamStatistics() { resetStreamLoadTimes(); }
    uint64_t packGenerationNow() const { return packGeneration.load(); }

    // Runs `function` on the table with its mutex held.
    template <typename Function>
    auto withTable(Function&& function) {
        std::scoped_lock lock(textureTableMutex);
        return function(textureTable);
    }

private:
    friend struct StreamWorker;
    struct NewReplacement {
        uint64_t hash = 0;
        Texture* texture = nullptr;
        ReplacementShift shift = ReplacementShift::None;
        bool counted = false;
        uint64_t generation = 0;
    };
    struct Batch;

    void uploadThreadLoop();
    // The upload thread's phases for one batch, in order.
    bool takeUploadBatch(Batch& batch, uint64_t& generation);
    void addStreamedTextures(Batch& batch);
    void reserveUploadResources(size_t count);
    void recordUploadCopies(Batch& batch);
    void recordUploadDecodes(Batch& batch);
    void publishUploadBatch(Batch& batch, uint64_t batchGeneration);
    void resolveRequest(const TaggedRequest& tagged, Batch& batch);
    // With the table mutex held.
    void refreshReplacements(bool clearRequests, uint64_t hash);
    void updateReplacement(uint64_t hash, const ReplacementTexture& texture);
    void lookupReplacementLocked(uint64_t hash, uint32_t width, uint32_t height, uint32_t tlut,
                                 const LoadTile& loadTile, const std::vector<uint8_t>& bytes, bool decodeTMEM,
                                 std::vector<TaggedRequest>& requests, uint64_t onlyHash);

    RenderWorker* directWorker = nullptr;
    RenderWorker* copyWorker = nullptr;
    ShaderLibrary* shaderLibrary = nullptr;
    std::vector<std::unique_ptr<tavel::RenderBuffer>> uploadBuffers;
    std::vector<std::unique_ptr<tavel::RenderBuffer>> replacementUploadBuffers;
    std::vector<std::unique_ptr<TextureDecodeDescriptorSet>> decodeDescriptorSets;
    std::unique_ptr<tavel::RenderCommandSemaphore> copyToComputeSemaphore;
    std::mutex uploadPoolMutex;
    std::vector<TaggedRequest> requestQueue;
    // Changed with the table mutex held; read by threads that do not hold it.
    std::atomic<uint64_t> packGeneration{0};
    // Keeps the store's file systems alive for readers outside the table
    // mutex (shared), while a pack change replaces them (exclusive, after
    // the table mutex). Readers never wait for the table mutex holding it.
    std::shared_mutex fileSystemMutex;
    std::unique_ptr<tavel::RenderCommandList> loaderCommandList;
    std::unique_ptr<tavel::RenderCommandFence> loaderFence;
    std::vector<StreamResult> streamResults;
    std::thread uploadThread;
    std::atomic<bool> uploadThreadRunning{false};
    std::deque<StreamRequest> streamQueue;
    std::mutex streamMutex;
    std::condition_variable streamCondition;
    int32_t busyStreamWorkers = 0;
    std::list<std::unique_ptr<StreamWorker>> streamWorkers;
    std::vector<TmemUpload> uploadQueue;
    size_t uploadsInProgress = 0;
    std::mutex uploadMutex;
    std::condition_variable uploadCondition;
    std::condition_variable uploadsDoneCondition;
    std::mutex streamStatsMutex;
    uint64_t streamLoadTimeTotal = 0;
    uint64_t streamLoadCount = 0;
    TextureTable textureTable;
    std::mutex textureTableMutex;
    int32_t lockCount = 0;
};

} // namespace Lumra
