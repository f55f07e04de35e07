// The generational slot map: key layout, reuse order, stale keys, clearing,
// and a random run against a reference model.
#include "game/slot_map.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using mavlen::SlotKey;
using mavlen::SlotMap;

namespace {

// The low 20 bits of a key are the slot's index: 8 bits of page over 12 bits of position, so
// 0x00101000 is page 1, position 0.
std::uint32_t index_of(SlotKey k) { return k & 0xFFFFF; }
// Ten bits of generation sit above the index, so 0x00200001 is index 1 in generation 2. Bits 30
// and 31 are masked off here.
std::uint32_t generation_of(SlotKey k) { return (k >> 20) & 0x3FF; }

TEST(SlotMap, KeysCarryIndexAndGenerationAndPagesGrow) {
    SlotMap<std::uint32_t> map;
    // The first use of a slot carries generation 1, so index 0 gives 1 << 20 and not a key of 0.
    EXPECT_EQ(map.insert(10u), 0x00100000u);
    EXPECT_EQ(map.insert(11u), 0x00100001u);
    SlotKey last = 0;
    // Two values are already in, so 4095 more make 4097. The last lands at index 4096, which is
    // 0x1000, and holds its own index as value.
    for (std::uint32_t i = 2; i < 4097; ++i) last = map.insert(i);
    EXPECT_EQ(last, 0x00101000u) << "the 4097th value opens page 1";
    EXPECT_EQ(map.size(), 4097u);
    // highest() is the greatest index handed out, one less than the count while nothing has been
    // erased.
    EXPECT_EQ(map.highest(), 4096u);
    ASSERT_NE(map.find(0x00101000), nullptr);
    EXPECT_EQ(*map.find(0x00101000), 4096u);
    EXPECT_EQ(*map.find(0x00100000), 10u);
}

TEST(SlotMap, ErasedSlotsWaitUntilMoreThan64AreQueued) {
    SlotMap<int> map;
    std::vector<SlotKey> keys;
    for (int i = 0; i < 100; ++i) keys.push_back(map.insert(i));
    ASSERT_TRUE(map.erase(0x00100000));
    EXPECT_FALSE(map.contains(0x00100000));
    EXPECT_FALSE(map.erase(0x00100000)) << "a second erase finds nothing";
    // Indices 0 to 99 are taken and a single key waits, so the insert opens index 100 and leaves
    // the queue as it is.
    SlotKey fresh = map.insert(-1);
    EXPECT_EQ(index_of(fresh), 100u) << "one queued key is not reused";
    // These 64 join slot 0 in the queue and make 65, the smallest number that allows reuse.
    for (int i = 1; i <= 64; ++i) ASSERT_TRUE(map.erase(keys[i]));
    EXPECT_EQ(map.insert(-2), 0x00200000u) << "65 queued: the first erased slot comes back with generation 2";
    // The insert above took slot 0 out of the queue and left 64, so this one goes to the first
    // unused index after 100.
    EXPECT_EQ(index_of(map.insert(-3)), 101u) << "64 queued again: a fresh slot";
    ASSERT_TRUE(map.erase(keys[65]));
    // Slots leave the queue in the order they were erased, so index 1 follows index 0, and its
    // generation rises from 1 to 2.
    EXPECT_EQ(map.insert(-4), 0x00200001u) << "65 again: the next oldest";
    EXPECT_EQ(*map.find(0x00200000), -2);
    EXPECT_FALSE(map.contains(keys[0])) << "the old key of a reused slot stays stale";
}

TEST(SlotMap, MalformedKeysAreRefused) {
    SlotMap<int> map;
    EXPECT_EQ(map.find(0x00100000), nullptr) << "no pages yet";
    for (int i = 0; i < 3; ++i) map.insert(i);
    // Indices 0 to 2 are live in generation 1, and each entry departs from that in its own way.
    // The last is 0x40100005: bit 30 set, generation 1, and index 5, which is past the highest
    // index.
    const SlotKey refused[] = {
        0x00100003,  // index above highest
        0x00000001,  // generation 0
        0x00200001,  // generation differs
        0x00101000,  // page that does not exist
        0xFFFFFFFF,  // the all-ones value
        0x40100000 | 0x00000005,
    };
    for (SlotKey k : refused) {
        EXPECT_EQ(map.find(k), nullptr) << std::hex << k;
        EXPECT_FALSE(map.erase(k)) << std::hex << k;
    }
    // A refused erase must not lower the count either.
    EXPECT_EQ(map.size(), 3u);
}

TEST(SlotMap, ClearForgetsEverythingUntilSlotsAreHandedOutAgain) {
    SlotMap<std::string> map;
    SlotKey a = map.insert("a");
    SlotKey b = map.insert("b");
    // Leaves one erased slot waiting, so clear() meets a live value and a queued slot together.
    map.erase(b);
    map.clear();
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(map.highest(), 0u);
    EXPECT_FALSE(map.contains(a));
    // After clear() both index and generation start over, so the new key is 0x00100000 again. A
    // key kept across clear() is therefore not reliably stale.
    EXPECT_EQ(map.insert("c"), a) << "an old key matching a new slot names the new value";
    EXPECT_EQ(*map.find(a), "c");
    // This is the old key b. Index 1 has not been handed out since clear(), so it still finds
    // nothing.
    EXPECT_FALSE(map.contains(0x00100001));
}

TEST(SlotMap, ValuesNeverMove) {
    SlotMap<std::uint64_t> map;
    SlotKey first = map.insert(std::uint64_t{7});
    const std::uint64_t* where = map.find(first);
    // With the first value this makes 12289, so pages 1, 2 and 3 open while the pointer into page
    // 0 is held.
    for (int i = 0; i < 3 * 4096; ++i) map.insert(std::uint64_t(i));
    EXPECT_EQ(map.find(first), where);
    // The stored value must start on a 16-byte boundary, which is stricter than the 8 bytes a
    // 64-bit integer usually needs.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(where) % 16, 0u);
}

TEST(SlotMap, TakeFirstDrainsInIndexOrder) {
    SlotMap<int> map;
    std::vector<SlotKey> keys;
    for (int i = 0; i < 6; ++i) keys.push_back(map.insert(i));
    // Leaves one gap at the very start and one in the middle, so draining has to step over both.
    map.erase(keys[0]);
    map.erase(keys[3]);
    std::vector<int> taken;
    while (auto v = map.take_first()) taken.push_back(*v);
    EXPECT_EQ(taken, (std::vector<int>{1, 2, 4, 5}));
    EXPECT_EQ(map.size(), 0u);
    // Taking a value out must make its key stale just as erase() does.
    for (SlotKey k : keys) EXPECT_FALSE(map.contains(k));
}

TEST(SlotMap, GenerationWrapNeverHandsOutARefusedKey) {
    SlotMap<int> map;
    std::set<std::uint32_t> indices;
    std::vector<SlotKey> live;
    // Erasing all 66 lets the first round reuse two slots before the queue is down to 64, and the
    // other 64 inserts open fresh ones. That puts 130 slots in rotation, and the next round finds
    // 130 queued, enough for all 66 inserts to reuse.
    for (int i = 0; i < 66; ++i) live.push_back(map.insert(i));
    // Each round erases all and inserts again, so the same slots cycle through
    // every generation until they are retired.
    for (int round = 0; round < 1100; ++round) {
        for (SlotKey k : live) ASSERT_TRUE(map.erase(k));
        live.clear();
        for (int i = 0; i < 66; ++i) {
            SlotKey k = map.insert(i);
            // Lookups refuse generation 0, so a key issued with it could never be found or erased
            // again.
            ASSERT_NE(generation_of(k), 0u);
            ASSERT_TRUE(map.contains(k)) << std::hex << k;
            live.push_back(k);
            indices.insert(index_of(k));
        }
    }
    EXPECT_GT(indices.size(), 66u) << "retired slots were replaced by fresh ones";
    EXPECT_EQ(map.size(), 66u);
}

TEST(SlotMap, FullMapRefusesInsertWithoutBreakingLiveKeys) {
    SlotMap<std::uint8_t> map;
    SlotKey first = 0;
    // 256 pages of 4096 slots use up all 2^20 indices that the 20-bit field can express. Not one
    // of these inserts may return the refusal value.
    for (std::uint32_t i = 0; i < 256u * 4096u; ++i) {
        SlotKey k = map.insert(std::uint8_t(i));
        if (i == 0) first = k;
        ASSERT_NE(k, mavlen::invalid_slot_key);
    }
    // No fresh index is left and nothing is queued, so the insert has no slot to give and reports
    // it through its return value.
    EXPECT_EQ(map.insert(std::uint8_t(1)), mavlen::invalid_slot_key);
    ASSERT_TRUE(map.erase(first));
    SlotKey again = map.insert(std::uint8_t(9)) ;
    EXPECT_EQ(again, 0x00200000u) << "a full map takes a queued key even below the reuse threshold";
    EXPECT_EQ(*map.find(again), 9);
}

// Random operations against a map of live keys, the erased keys, and the reuse
// rule (oldest erased slot once more than 64 wait, else the next fresh index).
TEST(SlotMap, RandomOperationsMatchReferenceModel) {
    // The fixed seed repeats the same sequence of operations in every run, so a failure can be
    // reproduced.
    std::mt19937 rng(1234);
    SlotMap<std::uint32_t> map;
    std::map<SlotKey, std::uint32_t> live;
    std::set<SlotKey> dead;
    std::deque<std::uint32_t> queued;  // indices of erased slots
    std::uint32_t next_fresh = 0;
    // Address of each live value as it was at insertion, compared later to show that growth has
    // not moved it.
    std::map<SlotKey, const std::uint32_t*> where;
    for (int step = 0; step < 60000; ++step) {
        int op = rng() % 10;
        // Of ten draws, five insert, three erase, one tries a dead key and one reads a live key.
        // An empty model forces an insert, which also keeps the modulo by live.size() below from
        // dividing by zero.
        if (op < 5 || live.empty()) {
            std::uint32_t v = rng();
            SlotKey k = map.insert(v);
            // The map has already inserted, but the model's queue still shows the state before it,
            // which is what decides between reuse and a fresh index.
            if (queued.size() > 64) {
                ASSERT_EQ(index_of(k), queued.front());
                queued.pop_front();
            } else {
                ASSERT_EQ(index_of(k), next_fresh++);
                ASSERT_EQ(generation_of(k), 1u);
            }
            ASSERT_FALSE(live.contains(k));
            // A reused slot must come back under a new generation, so no erased key may be issued
            // a second time.
            ASSERT_FALSE(dead.contains(k));
            live[k] = v;
            where[k] = map.find(k);
        } else if (op < 8) {
            auto it = std::next(live.begin(), static_cast<long>(rng() % live.size()));
            SlotKey k = it->first;
            ASSERT_TRUE(map.erase(k));
            live.erase(it);
            where.erase(k);
            dead.insert(k);
            queued.push_back(index_of(k));
        } else if (op < 9 && !dead.empty()) {
            auto it = std::next(dead.begin(), static_cast<long>(rng() % dead.size()));
            ASSERT_FALSE(map.contains(*it));
            // A stale erase must not queue the slot again, or the indices expected of later
            // inserts would no longer match.
            ASSERT_FALSE(map.erase(*it));
        } else {
            // Reached by draw 9, and also by draw 8 as long as nothing has been erased.
            auto it = std::next(live.begin(), static_cast<long>(rng() % live.size()));
            ASSERT_EQ(map.find(it->first), where[it->first]);
            ASSERT_EQ(*map.find(it->first), it->second);
        }
        ASSERT_EQ(map.size(), live.size());
    }
    for (const auto& [k, v] : live) ASSERT_EQ(*map.find(k), v);
}

} // namespace
