// The generational slot map behind the game API's and the UI's handles: key
// layout, reuse order, stale keys, clearing, iteration, exhaustion, and random
// runs against a reference model in C++ and an independent Python model.
#include "slot_map/slot_map.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using mavlen::SlotKey;
using mavlen::SlotMap;

namespace {

// The low 20 bits of a key are the slot index and the next 10 the generation: 0x00200001 is index
// 1, generation 2.
std::uint32_t index_of(SlotKey k) { return k & 0xFFFFF; }
std::uint32_t generation_of(SlotKey k) { return (k >> 20) & 0x3FF; }
// Generation 1 shifted into place. Or-ing it with an index gives the first key of that slot, so
// 100 | gen1 is 0x00100064.
constexpr uint32_t gen1 = 1u << 20;

TEST(SlotMap, KeysCarryIndexAndGenerationAndPagesGrow) {
    SlotMap<std::uint32_t> map;
    EXPECT_EQ(map.insert(10u), 0x00100000u);
    EXPECT_EQ(map.insert(11u), 0x00100001u);
    SlotKey last = 0;
    for (std::uint32_t i = 2; i < 4097; ++i) last = map.insert(i);
    // A page holds 4096 slots, so index 4096 (0x1000) is the first one on page 1, and generation 1
    // makes the key 0x00101000.
    EXPECT_EQ(last, 0x00101000u) << "the 4097th value opens page 1";
    EXPECT_EQ(map.size(), 4097u);
    // This is the largest index in use, not a count: 4097 values occupy the indices 0 to 4096.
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
    SlotKey fresh = map.insert(-1);
    EXPECT_EQ(index_of(fresh), 100u) << "one queued key is not reused";
    // With the slot erased above, 65 are now waiting. The next insert takes the oldest and leaves
    // 64, which is no longer more than 64, so the insert after it opens index 101.
    for (int i = 1; i <= 64; ++i) ASSERT_TRUE(map.erase(keys[i]));
    EXPECT_EQ(map.insert(-2), 0x00200000u) << "65 queued: the first erased slot comes back with generation 2";
    EXPECT_EQ(index_of(map.insert(-3)), 101u) << "64 queued again: a fresh slot";
    ASSERT_TRUE(map.erase(keys[65]));
    EXPECT_EQ(map.insert(-4), 0x00200001u) << "65 again: the next oldest";
    EXPECT_EQ(*map.find(0x00200000), -2);
    EXPECT_FALSE(map.contains(keys[0])) << "the old key of a reused slot stays stale";
}

TEST(SlotMap, MalformedKeysAreRefused) {
    SlotMap<int> map;
    EXPECT_EQ(map.find(0x00100000), nullptr) << "no pages yet";
    for (int i = 0; i < 3; ++i) map.insert(i);
    // Each key breaks a different check. In the last one bit 30 is set as well, but lookup ignores
    // that bit; the key is refused for index 5, since only the indices 0 to 2 are in use.
    const SlotKey refused[] = {
        0x00100003,  // index above highest
        0x00000001,  // generation 0
        0x00200001,  // generation differs
        0x00101000,  // page that does not exist
        0xFFFFFFFF,  // the all-ones value
        0x40100000 | 0x00000005,
    };
    for (SlotKey k : refused) {
        // Both calls must refuse, and the size check after the loop shows that no refused erase
        // touched a live value.
        EXPECT_EQ(map.find(k), nullptr) << std::hex << k;
        EXPECT_FALSE(map.erase(k)) << std::hex << k;
    }
    EXPECT_EQ(map.size(), 3u);
}

TEST(SlotMap, ClearForgetsEverythingUntilSlotsAreHandedOutAgain) {
    SlotMap<std::string> map;
    SlotKey a = map.insert("a");
    SlotKey b = map.insert("b");
    map.erase(b);
    map.clear();
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(map.highest(), 0u);
    EXPECT_FALSE(map.contains(a));
    // Clearing restarts both the indices and the generations, so the first insert yields the key
    // "a" had. Whoever clears a map must drop the old keys, as they can become valid again for
    // other values.
    EXPECT_EQ(map.insert("c"), a) << "an old key matching a new slot names the new value";
    EXPECT_EQ(*map.find(a), "c");
    EXPECT_FALSE(map.contains(0x00100001));
}

TEST(SlotMap, ValuesNeverMove) {
    SlotMap<std::uint64_t> map;
    SlotKey first = map.insert(std::uint64_t{7});
    const std::uint64_t* where = map.find(first);
    // Adds three pages' worth of values. Pointers from find() must survive that growth, so
    // existing pages may not be reallocated.
    for (int i = 0; i < 3 * 4096; ++i) map.insert(std::uint64_t(i));
    EXPECT_EQ(map.find(first), where);
    // The storage is expected to be aligned to 16 bytes, which is more than the 8 bytes of this
    // value type.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(where) % 16, 0u);
}

TEST(SlotMap, TakeFirstDrainsInIndexOrder) {
    SlotMap<int> map;
    std::vector<SlotKey> keys;
    for (int i = 0; i < 6; ++i) keys.push_back(map.insert(i));
    map.erase(keys[0]);
    map.erase(keys[3]);
    std::vector<int> taken;
    while (auto v = map.take_first()) taken.push_back(*v);
    // Indices 0 and 3 were erased, so the lowest live index is 1. Each call removes what it
    // returns, and an empty result ends the loop.
    EXPECT_EQ(taken, (std::vector<int>{1, 2, 4, 5}));
    EXPECT_EQ(map.size(), 0u);
    for (SlotKey k : keys) EXPECT_FALSE(map.contains(k));
}

TEST(SlotMap, GenerationWrapNeverHandsOutARefusedKey) {
    SlotMap<int> map;
    std::set<std::uint32_t> indices;
    std::vector<SlotKey> live;
    for (int i = 0; i < 66; ++i) live.push_back(map.insert(i));
    // Each round erases all and inserts again, so the same slots cycle through
    // every generation until they are retired.
    for (int round = 0; round < 1100; ++round) {
        // The first round queues 66 slots, reuses two and, with 64 left waiting, opens 64 fresh
        // ones. Later rounds add 66 to those 64 and reuse 66, so 130 slots take turns.
        for (SlotKey k : live) ASSERT_TRUE(map.erase(k));
        live.clear();
        for (int i = 0; i < 66; ++i) {
            SlotKey k = map.insert(i);
            // Lookup refuses generation 0, so a key carrying it would be lost to its owner as soon
            // as it was handed out.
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
    // 256 pages of 4096 slots are 1,048,576, exactly what a 20-bit index can address. One-byte
    // values keep the filled map small.
    for (std::uint32_t i = 0; i < 256u * 4096u; ++i) {
        SlotKey k = map.insert(std::uint8_t(i));
        if (i == 0) first = k;
        ASSERT_NE(k, mavlen::invalid_slot_key);
    }
    // With no index left, the insert reports the invalid key and does not wrap around onto a live
    // slot.
    EXPECT_EQ(map.insert(std::uint8_t(1)), mavlen::invalid_slot_key);
    ASSERT_TRUE(map.erase(first));
    SlotKey again = map.insert(std::uint8_t(9)) ;
    EXPECT_EQ(again, 0x00200000u) << "a full map takes a queued key even below the reuse threshold";
    EXPECT_EQ(*map.find(again), 9);
}

// Random operations against a map of live keys, the erased keys, and the reuse
// rule (oldest erased slot once more than 64 wait, else the next fresh index).
TEST(SlotMap, RandomOperationsMatchReferenceModel) {
    // The fixed seed makes a failing run repeatable.
    std::mt19937 rng(1234);
    SlotMap<std::uint32_t> map;
    std::map<SlotKey, std::uint32_t> live;
    std::set<SlotKey> dead;
    std::deque<std::uint32_t> queued;  // indices of erased slots
    std::uint32_t next_fresh = 0;
    std::map<SlotKey, const std::uint32_t*> where;
    for (int step = 0; step < 60000; ++step) {
        // About half the steps insert, three in ten erase, and the rest probe erased or live keys.
        // An empty map forces an insert, so the branches that pick a live key never take a
        // remainder by zero.
        int op = rng() % 10;
        if (op < 5 || live.empty()) {
            std::uint32_t v = rng();
            SlotKey k = map.insert(v);
            // The model looks at the queue before removing anything, matching the map's own
            // decision: 65 waiting means reuse, 64 means a fresh index.
            if (queued.size() > 64) {
                ASSERT_EQ(index_of(k), queued.front());
                queued.pop_front();
            } else {
                ASSERT_EQ(index_of(k), next_fresh++);
                ASSERT_EQ(generation_of(k), 1u);
            }
            ASSERT_FALSE(live.contains(k));
            // A reused slot must come back under a new generation, so no key seen before may
            // appear again in this run.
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
            ASSERT_FALSE(map.erase(*it));
        } else {
            auto it = std::next(live.begin(), static_cast<long>(rng() % live.size()));
            // The address noted at insert must still hold, whatever was inserted or erased since
            // then.
            ASSERT_EQ(map.find(it->first), where[it->first]);
            ASSERT_EQ(*map.find(it->first), it->second);
        }
        ASSERT_EQ(map.size(), live.size());
    }
    for (const auto& [k, v] : live) ASSERT_EQ(*map.find(k), v);
}



// Counts live instances so destruction and moves are checked too.
struct Tracked {
    // One counter is shared by every instance, so a test that compares it sets it to 0 first.
    static inline int live = 0;
    int value;
    explicit Tracked(int v) : value(v) { ++live; }
    // A move counts as a new instance, because the moved-from object is still destroyed later.
    // Declaring this constructor also removes the implicit copy, so the map has to move its
    // values.
    Tracked(Tracked&& o) noexcept : value(o.value) { ++live; }
    ~Tracked() { --live; }
};

// Logs every operation and result, then has the model replay the log.
class Logged {
public:
    Logged() {
        char tmpl[] = "/tmp/slotmap_log_XXXXXX";
        // mkstemp creates the file under a unique name. Its descriptor is closed at once because
        // the stream opens the file again by path.
        int fd = mkstemp(tmpl);
        close(fd);
        path_ = tmpl;
        out_.open(path_);
    }
    ~Logged() { std::remove(path_.c_str()); }

    uint32_t insert(int v) {
        uint32_t k = map.insert(v);
        out_ << "I " << k << "\n";
        // Keys stay in this list after being erased, so later random operations also hit stale
        // ones.
        keys.push_back(k);
        return k;
    }
    bool get(uint32_t k) {
        Tracked* t = map.find(k);
        out_ << "G " << k << " " << (t != nullptr) << "\n";
        return t != nullptr;
    }
    void erase(uint32_t k) {
        // The result of the erase is not logged. The model checks the effect through later "G" and
        // "P" lines, which carry the map's answer.
        map.erase(k);
        out_ << "E " << k << "\n";
    }
    bool pop(uint32_t k) {
        bool had = map.pop(k).has_value();
        out_ << "P " << k << " " << had << "\n";
        return had;
    }
    void reset() {
        // Only the map is cleared; the caller decides whether the remembered keys are dropped too.
        map.clear();
        out_ << "R\n";
    }
    std::string replay() {
        // Closing flushes the log before the model reads it. Nothing can be logged afterwards, so
        // this is the last call of a test.
        out_.close();
        // Error output is merged into the text, so a crash of the model shows up in the failed
        // comparison.
        std::string cmd = std::string(SLOT_MAP_MODEL) + " " + path_ + " 2>&1";
        std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
        std::string text;
        char buf[512];
        while (p && fgets(buf, sizeof buf, p.get()))
            text += buf;
        return text;
    }

    SlotMap<Tracked> map;
    std::vector<uint32_t> keys;

private:
    std::string path_;
    std::ofstream out_;
};

TEST(SlotMap, FirstKeysAndLookupIgnoresBit30) {
    SlotMap<int> map;
    uint32_t a = map.insert(10);
    uint32_t b = map.insert(11);
    EXPECT_EQ(a, 1048576u);
    EXPECT_EQ(b, 1048577u);
    // Bits 30 and 31 lie above index and generation and play no part in lookup, so a key with
    // either bit set finds the same value.
    ASSERT_NE(map.find(a | (1u << 30)), nullptr);
    EXPECT_EQ(map.find(a | (1u << 30)), map.find(a));
    EXPECT_EQ(*map.find(b | (1u << 31)), 11);
    EXPECT_EQ(map.find(0), nullptr);            // generation 0 never validates
    EXPECT_EQ(map.find(2 | gen1), nullptr);     // never handed out
    EXPECT_EQ(map.find(a + (1u << 20)), nullptr); // wrong generation
    map.clear();
    EXPECT_EQ(map.insert(1), 1048576u);
}

TEST(SlotMap, FreedSlotsReusedOldestFirstAfterMoreThan64) {
    SlotMap<int> map;
    std::vector<uint32_t> keys;
    for (int i = 0; i < 100; ++i)
        keys.push_back(map.insert(i));
    for (int i = 0; i < 64; ++i)
        map.erase(keys[i]);
    EXPECT_EQ(map.insert(0), 100u | gen1); // 64 queued: still a new slot
    map.erase(keys[64]);                     // the 65th
    uint32_t reused = map.insert(7);
    EXPECT_EQ(reused, 0u | (2u << 20));
    EXPECT_EQ(map.find(keys[0]), nullptr);
    EXPECT_EQ(*map.find(reused), 7);
    // 100 values and two later inserts, less 65 erased, leave 37.
    EXPECT_EQ(map.size(), 100u - 65u + 2u);
}

TEST(SlotMap, EraseTwiceAndPopErased) {
    Tracked::live = 0;
    {
        SlotMap<Tracked> map;
        uint32_t k = map.insert(5);
        uint32_t k2 = map.insert(6);
        map.erase(k);
        // The value is destroyed by the erase itself and not when its slot is reused.
        EXPECT_EQ(Tracked::live, 1);
        map.erase(k);
        EXPECT_EQ(map.size(), 1u);
        EXPECT_FALSE(map.pop(k).has_value());
        auto v = map.pop(k2);
        ASSERT_TRUE(v.has_value());
        // pop() moves the value out of the map, so it stays usable although its slot is already
        // free.
        EXPECT_EQ(v->value, 6);
        EXPECT_EQ(map.size(), 0u);
        // These two values are left in the map on purpose: its destructor, run at the end of the
        // inner block, has to destroy them before the last count.
        map.insert(9);
        map.insert(10);
    }
    EXPECT_EQ(Tracked::live, 0); // the map destroyed what it still held
}

TEST(SlotMap, ValuesKeepTheirAddressAcrossPages) {
    SlotMap<int> map;
    uint32_t first = map.insert(1);
    int* addr = map.find(first);
    for (int i = 0; i < 3 * 4096; ++i)
        map.insert(i);
    EXPECT_EQ(map.find(first), addr);
    uint32_t k = map.insert(42);
    // One value and 12,288 more came before, so the next index is 12,289.
    EXPECT_EQ(k & 0xFFFFF, 3u * 4096 + 1);
    EXPECT_EQ(*map.find(k), 42);
}

TEST(SlotMap, IterationAscendingSkipsFreed) {
    SlotMap<int> map;
    std::vector<uint32_t> keys;
    for (int i = 0; i < 10; ++i)
        keys.push_back(map.insert(i));
    map.erase(keys[3]);
    map.erase(keys[7]);
    std::vector<int> seen;
    std::vector<uint32_t> seen_keys;
    // The visitor receives the full key, generation included, so it can be passed straight back to
    // find(), as the loop below does.
    map.for_each([&](uint32_t key, int& v) { seen.push_back(v); seen_keys.push_back(key); });
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 4, 5, 6, 8, 9}));
    for (uint32_t key : seen_keys)
        EXPECT_NE(map.find(key), nullptr);
}

TEST(SlotMap, IndexSpaceExhaustedIsReported) {
    SlotMap<uint8_t> map;
    for (uint32_t i = 0; i < 256u * 4096u; ++i)
        map.insert(uint8_t(i));
    EXPECT_EQ(map.insert(uint8_t(0)), mavlen::invalid_slot_key);
    EXPECT_EQ(map.size(), 256u * 4096u);
    // The last index is 1,048,575, and its low eight bits are all set, so the stored byte is 255.
    EXPECT_EQ(*map.find((256u * 4096u - 1) | gen1), uint8_t(255));
}

TEST(SlotMap, RandomOperationsAgreeWithModel) {
    Tracked::live = 0;
    Logged log;
    std::mt19937 rng(1234);
    for (int step = 0; step < 40000; ++step) {
        // Out of 100: 40 inserts, 20 lookups, 25 erases, 14 pops and one reset. The reset stays
        // rare so that the map can fill up in between.
        unsigned op = rng() % 100;
        if (op < 40 || log.keys.empty()) {
            log.insert(step);
        } else {
            uint32_t k = log.keys[rng() % log.keys.size()];
            // One key in four carries bit 30, so the map and the model must agree that it makes no
            // difference.
            if (rng() % 4 == 0)
                k |= 1u << 30;
            if (op < 60)
                log.get(k);
            else if (op < 85)
                log.erase(k);
            else if (op < 99)
                log.pop(k);
            else {
                log.reset();
                log.keys.clear();
            }
        }
    }
    // As many instances alive as the map holds means that none was leaked or destroyed twice.
    EXPECT_EQ(int(log.map.size()), Tracked::live);
    EXPECT_EQ(log.replay(), "model agrees\n");
}

// A fixed set of 65 slots cycled until every generation is spent: every key
// handed out validates, and a slot past generation 1023 is never reissued.
TEST(SlotMap, GenerationLimitRetiresSlot) {
    Logged log;
    std::vector<uint32_t> live;
    // Of these 66 values 65 are erased, which is one more than the threshold. Each insert below
    // can then reuse the oldest slot, and the erase after it restores the 65.
    for (int i = 0; i < 66; ++i)
        live.push_back(log.insert(i));
    for (int i = 0; i < 65; ++i)
        log.erase(live[i]);
    live.erase(live.begin(), live.begin() + 65);
    bool all_valid = true;
    uint32_t max_generation = 0;
    // A slot has 1022 generations after its first, so 65 slots last 66,430 rounds. The 71,500
    // rounds here go past that limit.
    for (int round = 0; round < 1100 * 65; ++round) {
        uint32_t k = log.insert(round);
        // The lookup runs and is logged in every round, so the model judges each key as well; the
        // flag merely collects the results.
        all_valid &= log.get(k);
        max_generation = std::max(max_generation, (k >> 20) & 0x3FF);
        log.erase(k);
    }
    EXPECT_TRUE(all_valid);
    EXPECT_EQ(max_generation, 1023u);
    // Retired slots no longer feed the queue, so inserts moved on to new slots.
    uint32_t fresh = log.insert(0);
    EXPECT_GE(fresh & 0xFFFFF, 66u);
    EXPECT_EQ(log.replay(), "model agrees\n");
}

// An erased slot's descriptor carries the generation its next key will have;
// a key guessed with that generation names nothing until the slot is reused.
TEST(SlotMap, KeyOfTheNextGenerationIsRefusedUntilReuse) {
    SlotMap<std::string> map;
    const SlotKey a = map.insert("a");
    map.insert("b");
    ASSERT_TRUE(map.erase(a));
    // Slot 0 was erased at generation 1, so this is the key its next owner would get.
    const SlotKey guessed = index_of(a) | (2u << 20);
    EXPECT_EQ(map.find(guessed), nullptr);
    EXPECT_FALSE(map.erase(guessed));
    EXPECT_FALSE(map.pop(guessed).has_value());
    EXPECT_EQ(map.size(), 1u);
    std::vector<SlotKey> seen;
    map.for_each([&](SlotKey k, std::string&) { seen.push_back(k); });
    // Iteration skips the erased slot too, leaving just the second value at index 1 with
    // generation 1.
    EXPECT_EQ(seen, (std::vector<SlotKey>{(index_of(a) + 1) | gen1}));
}

} // namespace
