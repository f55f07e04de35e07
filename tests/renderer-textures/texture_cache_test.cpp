// The texture table and cache on the CPU side: slot reuse, the bounded slot
// array, use-based eviction windows, deferred destruction behind the GPU work
// lock, replacement reference counting and the pool limit.
#include "textures/texture_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Fills in only the fields that the table reads and creates no GPU resource. A memory size of 0
// keeps a texture from counting in the pool statistics.
std::unique_ptr<Lumra::Texture> makeTexture(uint32_t width, uint32_t height, uint32_t mipmaps = 1,
                                            uint64_t memorySize = 0) {
    auto texture = std::make_unique<Lumra::Texture>();
    texture->width = width;
    texture->height = height;
    texture->mipmaps = mipmaps;
    texture->memorySize = memorySize;
    return texture;
}

// Results of one lookup. The starting values are unlikely ones, so a test can tell an output that
// was written from one that was left alone.
struct UseResult {
    bool found = false;
    uint32_t slot = 77;
    Lumra::float2 scale{5.0f, 6.0f};
    Lumra::float3 dimensions{-1.0f, -2.0f, -3.0f};
    bool replaced = true;
    bool hasMipmaps = true;
    bool shiftHalf = true;
};

// A successful lookup is also an action: it records the frame as the last use, which decides about
// eviction. The tests call it for that effect as well as for the result.
UseResult use(Lumra::TextureCache& cache, uint64_t hash, uint64_t frame) {
    UseResult r;
    r.found = cache.useTexture(hash, frame, r.slot, r.scale, r.dimensions, r.replaced, r.hasMipmaps, r.shiftHalf);
    return r;
}

} // namespace

TEST(TexturesCache, UseOfUnknownHashReportsSlotZeroAndLeavesDimensionsAndReplaced) {
    Lumra::TextureCache cache(16);
    const UseResult r = use(cache, 0x1234, 1);
    EXPECT_FALSE(r.found);
    // Slot 0 is a real slot too, so a caller has to go by the return value and not by the slot.
    EXPECT_EQ(r.slot, 0u);
    EXPECT_EQ(r.scale.x, 1.0f);
    EXPECT_EQ(r.scale.y, 1.0f);
    EXPECT_FALSE(r.hasMipmaps);
    EXPECT_FALSE(r.shiftHalf);
    // True and the negative dimensions are the starting values of UseResult, which a failed lookup
    // does not touch.
    EXPECT_TRUE(r.replaced);
    EXPECT_EQ(r.dimensions.x, -1.0f);
    EXPECT_EQ(r.dimensions.z, -3.0f);
}

// The window is the time from creation to last use, held between 8 and 128 frames, and an entry
// goes once it has been idle that long. Created at 10 and last used at 19, it has a window of 9:
// it survives frame 27 and goes at 28. Used from 0 to 200, it has a window of 128 and goes at 328.
TEST(TexturesCache, EvictionWindowsGrowWithTimeInUse) {
    struct Case {
        uint64_t created;
        uint64_t lastUse; // used at every frame from creation to here
        uint64_t survivesAt;
        uint64_t evictedAt;
    };
    const Case cases[] = {
        {100, 100, 107, 108}, // seen once: 8 idle frames
        {0, 200, 327, 328},   // used over 128 frames or more: window 128
        {10, 18, 25, 26},     // window exactly 8
        {10, 19, 27, 28},     // window 9 stays 9
        {0, 127, 253, 254},   // window 127
        {0, 128, 255, 256},   // window 128
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "created " << c.created << " last use " << c.lastUse);
        Lumra::TextureCache cache(16);
        ASSERT_TRUE(cache.addTexture(0xAB, c.created, makeTexture(32, 16)));
        for (uint64_t frame = c.created; frame <= c.lastUse; frame++) ASSERT_TRUE(use(cache, 0xAB, frame).found);
        // Filled beforehand to show that the list is cleared even when nothing is evicted.
        std::vector<uint64_t> hashes{1, 2, 3};
        EXPECT_FALSE(cache.evictTextures(c.survivesAt, hashes));
        EXPECT_TRUE(hashes.empty());
        EXPECT_TRUE(use(cache, 0xAB, c.lastUse).found); // re-use at the same frame keeps the window
        EXPECT_TRUE(cache.evictTextures(c.evictedAt, hashes));
        EXPECT_EQ(hashes, std::vector<uint64_t>{0xAB});
        EXPECT_FALSE(use(cache, 0xAB, c.evictedAt).found);
        // The only texture had the first slot. The slot is empty at once, even while the texture
        // itself still waits for its destruction.
        EXPECT_EQ(cache.getTexture(0), nullptr);
    }
}

TEST(TexturesCache, EvictionStopsAtTheFirstEntryUsedInTheCurrentFrame) {
    Lumra::TextureCache cache(16);
    // 1 and 3 are stale; 2 is used in the current frame and sits between them.
    for (uint64_t hash : {1, 2, 3}) ASSERT_TRUE(cache.addTexture(hash, 0, makeTexture(8, 8)));
    ASSERT_TRUE(use(cache, 1, 0).found);
    ASSERT_TRUE(use(cache, 2, 50).found);
    ASSERT_TRUE(use(cache, 3, 0).found);
    // Order from the back: 1 (stale), 2 (current frame), 3 (stale, nearer the front).
    std::vector<uint64_t> hashes;
    // Texture 3 has been idle for 50 frames, far past its window of 8, and still stays: the walk
    // stops at 2 before reaching it.
    EXPECT_TRUE(cache.evictTextures(50, hashes));
    EXPECT_EQ(hashes, std::vector<uint64_t>{1});
    // Without a current-frame entry in the way the walk reaches the front.
    EXPECT_TRUE(cache.evictTextures(200, hashes));
    EXPECT_EQ(hashes.size(), 2u);
}

TEST(TexturesCache, FreedSlotsAreReusedLastFreedFirst) {
    Lumra::TextureCache cache(16);
    // In an empty cache the slots are given out in order, so hash 1 gets slot 0 and hash 5 gets
    // slot 4. The step from hash to slot further down relies on this.
    for (uint64_t hash = 1; hash <= 5; hash++) ASSERT_TRUE(cache.addTexture(hash, 0, makeTexture(4, 4)));
    // 3 and 5 stay in use; 1, 2 and 4 die in that order (back of the list first).
    for (uint64_t hash : {3, 5}) ASSERT_TRUE(use(cache, hash, 100).found);
    std::vector<uint64_t> hashes;
    ASSERT_TRUE(cache.evictTextures(100, hashes));
    ASSERT_EQ(hashes.size(), 3u);
    // Slots of 1, 2, 4 were pushed in eviction order; they come back reversed.
    std::vector<uint32_t> freed;
    for (uint64_t hash : hashes) freed.push_back(uint32_t(hash - 1));
    for (uint64_t hash = 10; hash < 13; hash++) ASSERT_TRUE(cache.addTexture(hash, 100, makeTexture(4, 4)));
    for (size_t i = 0; i < 3; i++) {
        UseResult r = use(cache, 10 + i, 100);
        ASSERT_TRUE(r.found);
        // The free slots work as a stack. If 1, 2 and 4 freed slots 0, 1 and 3 in that order, the
        // new textures 10, 11 and 12 get 3, 1 and 0.
        EXPECT_EQ(r.slot, freed[freed.size() - 1 - i]) << i;
    }
    // The array does not grow while there are free slots.
    EXPECT_EQ(cache.slotCount(), 5u);
}

// Locks are counted, and textures waiting for destruction are released when the count comes back
// to zero. This keeps a texture alive while GPU work that may use it is still open.
TEST(TexturesCache, EvictedTexturesDieOnlyWhenALockCycleEnds) {
    Lumra::TextureCache cache(16);
    ASSERT_TRUE(cache.addTexture(7, 0, makeTexture(4, 4)));
    std::vector<uint64_t> hashes;
    // Created at frame 0 and never used since, the texture has the shortest window and goes at
    // frame 8.
    ASSERT_TRUE(cache.evictTextures(8, hashes));
    // Evicted with no lock held: waits for the next cycle.
    EXPECT_EQ(cache.pendingDestructionCount(), 1u);
    // The count must not drop below zero here, or the two matched pairs that follow would no
    // longer end at zero and the release would come at the wrong moment.
    cache.decrementLock(); // unmatched: ignored
    EXPECT_EQ(cache.pendingDestructionCount(), 1u);
    cache.incrementLock();
    cache.incrementLock();
    cache.decrementLock();
    EXPECT_EQ(cache.pendingDestructionCount(), 1u); // still one cycle open
    cache.decrementLock();
    EXPECT_EQ(cache.pendingDestructionCount(), 0u);
}

TEST(TexturesCache, SlotCountNeverPassesTheLimit) {
    Lumra::TextureCache cache(3);
    for (uint64_t hash = 1; hash <= 3; hash++) ASSERT_TRUE(cache.addTexture(hash, 10, makeTexture(4, 4)));
    // Every texture was used in frame 10: a fourth one in frame 10 is refused.
    EXPECT_FALSE(cache.addTexture(4, 10, makeTexture(4, 4)));
    EXPECT_EQ(cache.slotCount(), 3u);
    EXPECT_FALSE(use(cache, 4, 10).found);
    EXPECT_EQ(cache.pendingDestructionCount(), 1u); // the refused one waits for destruction too
    // In a later frame the least recently used one gives its slot up.
    ASSERT_TRUE(use(cache, 1, 11).found);
    ASSERT_TRUE(use(cache, 3, 11).found);
    // Only 2 was last used before frame 11, so it is the one displaced. It had been idle for a
    // single frame: a full table does not wait for the eviction window.
    EXPECT_TRUE(cache.addTexture(4, 11, makeTexture(4, 4)));
    EXPECT_EQ(cache.slotCount(), 3u);
    EXPECT_FALSE(use(cache, 2, 11).found);
    const UseResult r = use(cache, 4, 11);
    EXPECT_TRUE(r.found);
    // Hash 2 was added second and so held slot 1, which passes to the new texture.
    EXPECT_EQ(r.slot, 1u);
    // The displaced hash is reported by the next eviction so that it is loaded again.
    std::vector<uint64_t> hashes;
    // No entry is old enough to be evicted at frame 11, yet the call returns true because of the
    // displaced hash. A caller that ignored the list would never load that texture again.
    EXPECT_TRUE(cache.evictTextures(11, hashes));
    EXPECT_EQ(hashes, std::vector<uint64_t>{2});
}

TEST(TexturesCache, ReplacementsScaleAndCountReferencesPerSlot) {
    Lumra::TextureCache cache(16);
    ASSERT_TRUE(cache.addTexture(1, 0, makeTexture(32, 16)));
    ASSERT_TRUE(cache.addTexture(2, 0, makeTexture(64, 64)));
    Lumra::Texture* replacement = cache.withTable([](Lumra::TextureTable& table) {
        auto texture = makeTexture(128, 48, 3, 1000);
        // The pointer is read before the unique_ptr is moved away. It stays usable because the
        // replacement store owns the texture from then on.
        Lumra::Texture* pointer = texture.get();
        table.replacementStore.addLoadedTexture(std::move(texture), 0, "a.dds", true);
        return pointer;
    });
    uint64_t used = 0, cached = 0, limit = 0;
    cache.getTexturePoolStats(used, cached, limit);
    // A loaded replacement counts as cached at once, but as used only when a slot refers to it.
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(cached, 1000u);

    cache.replaceTexture(1, replacement, true, true);
    cache.replaceTexture(2, replacement, false, true);
    cache.getTexturePoolStats(used, cached, limit);
    // Two slots share the replacement, and its 1000 bytes are counted once.
    EXPECT_EQ(used, 1000u);

    UseResult r = use(cache, 1, 0);
    EXPECT_TRUE(r.replaced);
    // The scale is the replacement's size over the original's: 128 / 32 is 4 and 48 / 16 is 3. The
    // third dimension is the number of mipmaps of the replacement.
    EXPECT_EQ(r.scale.x, 4.0f);
    EXPECT_EQ(r.scale.y, 3.0f);
    EXPECT_EQ(r.dimensions.x, 128.0f);
    EXPECT_EQ(r.dimensions.z, 3.0f);
    EXPECT_TRUE(r.hasMipmaps);
    EXPECT_TRUE(r.shiftHalf);

    // Changes what a lookup reports, not what the slots refer to: the replacement still counts as
    // used further down without being assigned again.
    cache.setReplacementsEnabled(false);
    r = use(cache, 1, 0);
    EXPECT_FALSE(r.replaced);
    EXPECT_EQ(r.dimensions.x, 32.0f);
    EXPECT_EQ(r.dimensions.y, 16.0f);
    EXPECT_EQ(r.scale.x, 1.0f);
    cache.setReplacementsEnabled(true);

    // Slot 1 loses it through eviction, slot 2 through another replacement.
    std::vector<uint64_t> hashes;
    // Keeps 2 in the current frame, while 1 has been idle for 20 frames and goes.
    ASSERT_TRUE(use(cache, 2, 20).found);
    ASSERT_TRUE(cache.evictTextures(20, hashes));
    EXPECT_EQ(hashes, std::vector<uint64_t>{1});
    cache.getTexturePoolStats(used, cached, limit);
    // Eviction gave up one of the two references, so the replacement is still in use.
    EXPECT_EQ(used, 1000u);
    // A null texture removes the replacement, and with it the last reference.
    cache.replaceTexture(2, nullptr, false, false);
    cache.getTexturePoolStats(used, cached, limit);
    EXPECT_EQ(used, 0u);
    cache.withTable([&](Lumra::TextureTable& table) {
        // Without references the replacement is put on a list and kept, not destroyed. ASSERT_EQ
        // leaves only the lambda when it fails, which is why the lambda must return nothing.
        ASSERT_EQ(table.replacementStore.unreferenced.size(), 1u);
        EXPECT_EQ(table.replacementStore.unreferenced.front(), replacement);
    });
}

TEST(TexturesCache, VersionsMarkWhatTheDescriptorReaderMustRewrite) {
    Lumra::TextureCache cache(16);
    ASSERT_TRUE(cache.addTexture(1, 0, makeTexture(8, 8)));
    // Owned by the test and not by the replacement store, so the table holds a plain pointer.
    // clearReplacements drops it before the texture goes out of scope.
    auto replacement = makeTexture(16, 16);
    cache.withTable([&](Lumra::TextureTable& table) {
        // Each slot has a version that rises when its texture changes, and the table version rises
        // along with it. A reader can compare the table version first and look at single slots
        // only when it has moved.
        EXPECT_EQ(table.versions[0], 1u);
        EXPECT_EQ(table.tableVersion, 1u);
        table.replace(1, replacement.get(), false, false);
        EXPECT_EQ(table.versions[0], 2u);
        table.replace(1, replacement.get(), true, false); // same texture: only the bit
        EXPECT_EQ(table.versions[0], 2u);
        EXPECT_TRUE(table.shiftHalf[0]);
        table.clearReplacements();
        EXPECT_EQ(table.versions[0], 3u);
        // One step each for adding, replacing and clearing; the call that changed only the bit did
        // not count.
        EXPECT_EQ(table.tableVersion, 3u);
        EXPECT_EQ(table.replacements[0], nullptr);
        std::vector<uint64_t> hashes;
        EXPECT_TRUE(table.evict(100, hashes));
        EXPECT_EQ(table.versions[0], 3u); // eviction leaves it
    });
}

TEST(TexturesCache, ReAddedHashKeepsItsNewSlotWhenTheOldOneIsEvicted) {
    Lumra::TextureCache cache(16);
    ASSERT_TRUE(cache.addTexture(9, 0, makeTexture(8, 8)));
    // The second copy does not overwrite the first: it gets slot 1 and the hash now leads there,
    // while the first copy stays in slot 0 until it is evicted.
    ASSERT_TRUE(cache.addTexture(9, 100, makeTexture(8, 8)));
    std::vector<uint64_t> hashes;
    // Evicting slot 0 must not remove the entry for hash 9, because that entry already points to
    // slot 1.
    ASSERT_TRUE(cache.evictTextures(100, hashes)); // the first copy's slot
    const UseResult r = use(cache, 9, 100);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.slot, 1u);
}

TEST(TexturesCache, PoolLimitAndStreamStatistics) {
    // The limit is two thirds of the memory but at least 512 MiB. Two thirds of 600 MiB are 400
    // MiB, so the lower bound applies.
    EXPECT_EQ(Lumra::TextureCache::texturePoolLimitFor(600ull << 20), 536870912u);
    EXPECT_EQ(Lumra::TextureCache::texturePoolLimitFor(3ull << 30), 2ull << 30);
    EXPECT_EQ(Lumra::TextureCache::texturePoolLimitFor(805306368), 536870912u); // two thirds exactly 512 MiB
    // The division comes first: 805306371 / 3 is 268435457, and twice that is 536870914.
    EXPECT_EQ(Lumra::TextureCache::texturePoolLimitFor(805306371), 536870914u);
    // Multiplying by two before dividing would overflow here.
    EXPECT_EQ(Lumra::TextureCache::texturePoolLimitFor(UINT64_MAX), UINT64_MAX / 3 * 2);
    Lumra::TextureCache cache(4);
    EXPECT_EQ(cache.averageStreamTime(), 0u);
    cache.addStreamLoadTime(10);
    cache.addStreamLoadTime(21);
    // 31 / 2 in whole numbers. With no times recorded the average is 0 and nothing is divided by
    // zero.
    EXPECT_EQ(cache.averageStreamTime(), 15u);
    cache.resetStreamLoadTimes();
    EXPECT_EQ(cache.averageStreamTime(), 0u);
}

TEST(TexturesCache, QueuedUploadsAreCopiedAndWaitedFor) {
    Lumra::TextureCache cache(4);
    // One byte longer than TMEM, so that passing the full size shows the refusal and kTmemBytes
    // the largest size accepted.
    std::vector<uint8_t> tmem(Lumra::kTmemBytes + 1, 0x5A);
    Lumra::LoadTile tile;
    tile.line = 4;
    EXPECT_FALSE(cache.queueGPUUploadTMEM(1, 0, tmem.data(), tmem.size(), 8, 8, 0, tile, true));
    EXPECT_TRUE(cache.queueGPUUploadTMEM(2, 3, tmem.data(), Lumra::kTmemBytes, 8, 4, 0x8000, tile, true));
    // A null pointer with size 0 is a valid upload: it carries a hash and a size but no bytes.
    EXPECT_TRUE(cache.queueGPUUploadTMEM(3, 3, nullptr, 0, 8, 4, 0, tile, false));
    tmem[0] = 0; // the queue holds its own copy

    // A consumer on another thread finishes them; the waiter returns only then.
    std::atomic<bool> finished{false};
    std::thread consumer([&] {
        size_t taken = 0;
        std::vector<Lumra::TmemUpload> uploads;
        // Two uploads are expected because the oversized one was never queued. A batch may be
        // empty or partial, so the loop counts what it has received.
        while (taken < 2) {
            auto batch = cache.takeUploads();
            taken += batch.size();
            for (auto& upload : batch) uploads.push_back(std::move(upload));
            std::this_thread::yield();
        }
        for (const auto& upload : uploads) {
            auto texture = makeTexture(upload.width, upload.height);
            cache.addTexture(upload.hash, upload.creationFrame, std::move(texture));
        }
        EXPECT_EQ(uploads[0].bytes.size(), Lumra::kTmemBytes);
        EXPECT_EQ(uploads[0].bytes[0], 0x5A);
        EXPECT_EQ(uploads[0].tlut, 0x8000u);
        EXPECT_EQ(uploads[0].loadTile.line, 4);
        EXPECT_TRUE(uploads[1].bytes.empty());
        EXPECT_FALSE(uploads[1].decodeTMEM);
        // Set before finishUploads on purpose: the waiter may return as soon as the last upload is
        // reported, and by then the flag and both textures must be in place.
        finished = true;
        cache.finishUploads(uploads.size());
    });
    cache.waitForGPUUploads();
    EXPECT_TRUE(finished.load());
    EXPECT_TRUE(use(cache, 2, 3).found);
    EXPECT_TRUE(use(cache, 3, 3).found);
    consumer.join();
}

// Three threads work on one cache: one adds textures, one looks them up inside lock cycles, and
// this one advances the frame and evicts. With 64 hashes for 24 slots, slots are fought over all
// the time.
TEST(TexturesCache, ConcurrentUseEvictAndLockCyclesKeepTheTableConsistent) {
    constexpr uint32_t kSlots = 24;
    Lumra::TextureCache cache(kSlots);
    std::atomic<uint64_t> frame{0};
    std::atomic<bool> stop{false};
    std::thread producer([&] {
        // The result is ignored because a refusal is normal here: it happens when every slot was
        // used in the current frame.
        for (uint64_t i = 0; i < 3000; i++) cache.addTexture(i % 64, frame.load(), makeTexture(4, 4));
        stop = true;
    });
    std::thread consumer([&] {
        uint64_t h = 0;
        while (!stop.load()) {
            // The lock is held across the lookup, as GPU work would hold it, so releases of
            // evicted textures also happen while the other threads are busy.
            cache.incrementLock();
            uint32_t slot = 0;
            if (cache.useTextureIndex(h++ % 64, frame.load(), slot)) {
                EXPECT_LT(slot, kSlots);
            }
            cache.decrementLock();
        }
    });
    std::vector<uint64_t> hashes;
    while (!stop.load()) {
        // Only this thread changes the frame, so it never goes backwards for the others.
        frame++;
        cache.evictTextures(frame.load(), hashes);
        EXPECT_LE(cache.slotCount(), kSlots);
    }
    producer.join();
    consumer.join();
    // A thousand frames is more than the longest window of 128, so every entry is evicted,
    // whatever its history. Both threads have ended, so nothing is added afterwards.
    cache.evictTextures(frame.load() + 1000, hashes);
    // One more cycle releases the textures that were evicted after the consumer's last one.
    cache.incrementLock();
    cache.decrementLock();
    EXPECT_EQ(cache.pendingDestructionCount(), 0u);
    cache.withTable([&](Lumra::TextureTable& table) {
        EXPECT_TRUE(table.hashToSlot.empty());
        EXPECT_TRUE(table.useList.empty());
        // With nothing in use, every slot that was ever created must be back on the free list. A
        // smaller number would mean a lost slot, a larger one a slot freed twice.
        EXPECT_EQ(table.freeSlots.size(), table.slotCount());
    });
}
