// UI handle map: the documented key values and reuse order, and long random
// runs checked line by line against an independent Python model.
#include "mavlenui/slot_map.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using mavlenui::SlotMap;

namespace {

// Checks the keys a SlotMap hands out and how it reuses, moves and destroys what it holds. A key
// has the slot index in its low 20 bits and a generation in the ten bits above, and gen1 is the
// generation of a slot's first use. Fixed cases pin exact keys, while the long runs go through
// Logged, which writes each operation and its result to a temporary file. The program at
// SLOT_MAP_MODEL then replays that file and must agree.
constexpr uint32_t gen1 = 1u << 20;

// Counts live instances so destruction and moves are checked too.
struct Tracked {
    // Shared by all instances, so a test that compares it with an exact number sets it to 0 first.
    static inline int live = 0;
    int value;
    explicit Tracked(int v) : value(v) { ++live; }
    // The moved-from object is still destroyed later and counted down then, so a move has to count
    // up. Declaring it also rules out copies.
    Tracked(Tracked&& o) noexcept : value(o.value) { ++live; }
    ~Tracked() { --live; }
};

// Logs every operation and result, then has the model replay the log.
class Logged {
public:
    // mkstemp creates the file under a unique name. Its descriptor is closed at once because the
    // stream opens the file again by path.
    Logged() {
        char tmpl[] = "/tmp/slotmap_log_XXXXXX";
        int fd = mkstemp(tmpl);
        close(fd);
        path_ = tmpl;
        out_.open(path_);
    }
    ~Logged() { std::remove(path_.c_str()); }

    // Keys stay in the list after an erase or pop, so random runs also try stale ones.
    uint32_t insert(int v) {
        uint32_t k = map.emplace(v);
        out_ << "I " << k << "\n";
        keys.push_back(k);
        return k;
    }
    bool get(uint32_t k) {
        Tracked* t = map.get(k);
        out_ << "G " << k << " " << (t != nullptr) << "\n";
        return t != nullptr;
    }
    void erase(uint32_t k) {
        map.erase(k);
        out_ << "E " << k << "\n";
    }
    // The popped value is a temporary and is destroyed within this statement, so Tracked::live
    // falls straight away.
    bool pop(uint32_t k) {
        bool had = map.pop(k).has_value();
        out_ << "P " << k << " " << had << "\n";
        return had;
    }
    void reset() {
        map.reset();
        out_ << "R\n";
    }
    // Closing the stream first writes out buffered lines, so this must be the last step: later
    // operations would not be logged. Error output is joined in to show up in a failed comparison.
    // If the pipe can't be opened the text is empty, which also fails it.
    std::string replay() {
        out_.close();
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
    uint32_t a = map.emplace(10);
    uint32_t b = map.emplace(11);
    EXPECT_EQ(a, 1048576u);
    EXPECT_EQ(b, 1048577u);
    ASSERT_NE(map.get(a | (1u << 30)), nullptr);
    EXPECT_EQ(map.get(a | (1u << 30)), map.get(a));
    EXPECT_EQ(*map.get(b | (1u << 31)), 11);
    EXPECT_EQ(map.get(0), nullptr);            // generation 0 never validates
    EXPECT_EQ(map.get(2 | gen1), nullptr);     // never handed out
    EXPECT_EQ(map.get(a + (1u << 20)), nullptr); // wrong generation
    // A reset starts generations over, so the next key equals a again and an old key can match a
    // new value.
    map.reset();
    EXPECT_EQ(map.emplace(1), 1048576u);
}

TEST(SlotMap, FreedSlotsReusedOldestFirstAfterMoreThan64) {
    SlotMap<int> map;
    std::vector<uint32_t> keys;
    for (int i = 0; i < 100; ++i)
        keys.push_back(map.emplace(i));
    for (int i = 0; i < 64; ++i)
        map.erase(keys[i]);
    // Slots 0 to 99 are taken, so the new slot has index 100.
    EXPECT_EQ(map.emplace(0), 100u | gen1); // 64 queued: still a new slot
    map.erase(keys[64]);                     // the 65th
    // With 65 slots queued the oldest, slot 0, comes back with generation 2, which makes its old
    // key invalid.
    uint32_t reused = map.emplace(7);
    EXPECT_EQ(reused, 0u | (2u << 20));
    EXPECT_EQ(map.get(keys[0]), nullptr);
    EXPECT_EQ(*map.get(reused), 7);
    EXPECT_EQ(map.size(), 100u - 65u + 2u);
}

TEST(SlotMap, EraseTwiceAndPopErased) {
    Tracked::live = 0;
    {
        SlotMap<Tracked> map;
        uint32_t k = map.emplace(5);
        uint32_t k2 = map.emplace(6);
        map.erase(k);
        EXPECT_EQ(Tracked::live, 1);
        // Erasing a stale key changes nothing: the size stays at 1.
        map.erase(k);
        EXPECT_EQ(map.size(), 1u);
        EXPECT_FALSE(map.pop(k).has_value());
        auto v = map.pop(k2);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->value, 6);
        EXPECT_EQ(map.size(), 0u);
        // Left in the map on purpose. The block ends before the final count, so both the map and
        // the popped value are gone by then.
        map.emplace(9);
        map.emplace(10);
    }
    EXPECT_EQ(Tracked::live, 0); // the map destroyed what it still held
}

TEST(SlotMap, ValuesKeepTheirAddressAcrossPages) {
    SlotMap<int> map;
    uint32_t first = map.emplace(1);
    int* addr = map.get(first);
    // Fills further pages after the first value; its address must not change as the map grows.
    for (int i = 0; i < 3 * 4096; ++i)
        map.emplace(i);
    EXPECT_EQ(map.get(first), addr);
    uint32_t k = map.emplace(42);
    // Indices 0 to 12288 are in use by now, so this value gets 12289.
    EXPECT_EQ(k & 0xFFFFF, 3u * 4096 + 1);
    EXPECT_EQ(*map.get(k), 42);
}

TEST(SlotMap, IterationAscendingSkipsFreed) {
    SlotMap<int> map;
    std::vector<uint32_t> keys;
    for (int i = 0; i < 10; ++i)
        keys.push_back(map.emplace(i));
    map.erase(keys[3]);
    map.erase(keys[7]);
    std::vector<int> seen;
    std::vector<uint32_t> seen_keys;
    map.for_each([&](uint32_t key, int& v) { seen.push_back(v); seen_keys.push_back(key); });
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 4, 5, 6, 8, 9}));
    for (uint32_t key : seen_keys)
        EXPECT_NE(map.get(key), nullptr);
}

TEST(SlotMap, IndexSpaceExhaustedIsReported) {
    SlotMap<uint8_t> map;
    // 256 * 4096 is 1048576, every index that 20 bits can hold. One-byte values keep the memory
    // use down.
    for (uint32_t i = 0; i < 256u * 4096u; ++i)
        map.emplace(uint8_t(i));
    EXPECT_THROW(map.emplace(uint8_t(0)), std::length_error);
    EXPECT_EQ(map.size(), 256u * 4096u);
    // The last index is 1048575, whose low eight bits are 255. The failed insert must not have
    // disturbed it.
    EXPECT_EQ(*map.get((256u * 4096u - 1) | gen1), uint8_t(255));
}

TEST(SlotMap, RandomOperationsAgreeWithModel) {
    Tracked::live = 0;
    Logged log;
    // A fixed seed repeats the same run each time.
    std::mt19937 rng(1234);
    for (int step = 0; step < 40000; ++step) {
        unsigned op = rng() % 100;
        // Of 100 draws, 40 insert, 20 look up, 25 erase, 14 pop and 1 resets. An empty key list
        // forces an insert, as there is nothing to pick from.
        if (op < 40 || log.keys.empty()) {
            log.insert(step);
        } else {
            uint32_t k = log.keys[rng() % log.keys.size()];
            // About a quarter of the keys carry bit 30, which the map has to ignore.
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
                // Keys from before the reset could match new values, so the run starts again with
                // none.
                log.keys.clear();
            }
        }
    }
    EXPECT_EQ(int(log.map.size()), Tracked::live);
    EXPECT_EQ(log.replay(), "model agrees\n");
}

// A fixed set of 65 slots cycled until every generation is spent: every key
// handed out validates, and a slot past generation 1023 is never reissued.
TEST(SlotMap, GenerationLimitRetiresSlot) {
    Logged log;
    std::vector<uint32_t> live;
    // One more than the 65 that get erased, so slot 65 stays live throughout.
    for (int i = 0; i < 66; ++i)
        live.push_back(log.insert(i));
    for (int i = 0; i < 65; ++i)
        log.erase(live[i]);
    live.erase(live.begin(), live.begin() + 65);
    bool all_valid = true;
    uint32_t max_generation = 0;
    // With 65 slots queued, each insert takes the oldest and the erase puts it back. A slot has
    // 1022 reuses after its first generation, so 1100 rounds for each slot is enough to spend them
    // all.
    for (int round = 0; round < 1100 * 65; ++round) {
        uint32_t k = log.insert(round);
        // Gathers the results in one flag instead of making 71500 separate checks.
        all_valid &= log.get(k);
        max_generation = std::max(max_generation, (k >> 20) & 0x3FF);
        log.erase(k);
    }
    EXPECT_TRUE(all_valid);
    EXPECT_EQ(max_generation, 1023u);
    // Retired slots no longer feed the queue, so inserts moved on to new slots.
    uint32_t fresh = log.insert(0);
    // The first 66 inserts took indices 0 to 65, so 66 or above means a slot added later.
    EXPECT_GE(fresh & 0xFFFFF, 66u);
    EXPECT_EQ(log.replay(), "model agrees\n");
}

} // namespace
