// The data containers for mods, called as natives: handles, each kind's
// results, block ownership, the mod errors in child processes, and random runs
// against std containers.
#include "game/mavlen_data_api.h"
#include "mavlen_core/overlays.h"
#include "mavlen_core/rdram.h"
#include "port_support.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

using namespace port_test;

namespace {

constexpr std::uint32_t word = 0x80400000;  // a guest word for stored results

// Each test gets its own heap, so the counts of allocations and frees start from zero. The
// containers belong to the process instead, which is why the tests destroy what they create.
class DataApi : public ::testing::Test {
protected:
    TestHeap heap;
    Call call;
};

TEST_F(DataApi, FirstHandleOfEachKindIsTheSame) {
    // Each test runs in a fresh process only under ctest; the numbers are
    // checked relative to what this process has made so far.
    std::uint32_t a = call(mavlenutil_create_u32_hashset);
    std::uint32_t b = call(mavlenutil_create_u32_slotmap);
    // The mask keeps bits 20 to 29, which must read 1. The low 20 bits may differ with the
    // containers made before: 0x00100003 would pass as well.
    EXPECT_EQ(a & 0x3FF00000, 0x00100000u);
    EXPECT_EQ(b & 0x3FF00000, 0x00100000u);
    call(mavlenutil_destroy_u32_hashset, a);
    call(mavlenutil_destroy_u32_slotmap, b);
}

TEST_F(DataApi, ValueHashmap) {
    std::uint32_t h = call(mavlenutil_create_u32_value_hashmap);
    EXPECT_EQ(call(mavlenutil_u32_value_hashmap_insert, h, 5, 7), 1u);
    // The result 0 means that the key was already there, not that the call was refused: the value
    // is replaced, and the read further down finds 9.
    EXPECT_EQ(call(mavlenutil_u32_value_hashmap_insert, h, 5, 9), 0u);
    // A marker in the result word, to tell a skipped store from a store of 0.
    mavlen::write_u32(ram(), word, 0x12345678);
    EXPECT_EQ(call(mavlenutil_u32_value_hashmap_get, h, 6, word), 0u);
    EXPECT_EQ(mavlen::read_u32(ram(), word), 0x12345678u) << "an absent key stores nothing";
    EXPECT_EQ(call(mavlenutil_u32_value_hashmap_get, h, 5, word), 1u);
    EXPECT_EQ(mavlen::read_u32(ram(), word), 9u);
    EXPECT_EQ(call(mavlenutil_u32_value_hashmap_contains, h, 5), 1u);
    EXPECT_EQ(call(mavlenutil_u32_value_hashmap_size, h), 1u);
    EXPECT_EQ(call(mavlenutil_u32_value_hashmap_erase, h, 5), 1u);
    EXPECT_EQ(call(mavlenutil_u32_value_hashmap_erase, h, 5), 0u);
    EXPECT_EQ(call(mavlenutil_u32_value_hashmap_size, h), 0u);
    call(mavlenutil_destroy_u32_value_hashmap, h);
}

TEST_F(DataApi, MemoryHashmapBlocksAreZeroedOwnedAndFreed) {
    std::uint32_t h = call(mavlenutil_create_u32_memory_hashmap, 24);
    // An absent key gives address 0 and creates no block; only the create call does that.
    EXPECT_EQ(call(mavlenutil_u32_memory_hashmap_get, h, 1), 0u);
    EXPECT_EQ(call(mavlenutil_u32_memory_hashmap_create, h, 1), 1u);
    std::uint32_t a = call(mavlenutil_u32_memory_hashmap_get, h, 1);
    // Checked with ASSERT, so the bytes are read only if the address is a block of this heap with
    // room for 24 bytes.
    ASSERT_TRUE(heap.contains_block(a, 24));
    for (std::uint32_t i = 0; i < 24; ++i) ASSERT_EQ(mavlen::read_u8(ram(), a + i), 0u);
    EXPECT_EQ(call(mavlenutil_u32_memory_hashmap_create, h, 1), 0u);
    EXPECT_EQ(heap.allocations, 1u) << "a present key allocates nothing";
    EXPECT_EQ(call(mavlenutil_u32_memory_hashmap_get, h, 1), a);
    call(mavlenutil_u32_memory_hashmap_create, h, 2);
    call(mavlenutil_u32_memory_hashmap_create, h, 3);
    EXPECT_EQ(call(mavlenutil_u32_memory_hashmap_size, h), 3u);
    EXPECT_EQ(call(mavlenutil_u32_memory_hashmap_erase, h, 2), 1u);
    // Erasing gives the block back at once and does not wait for the container to be destroyed.
    EXPECT_EQ(heap.frees, 1u);
    EXPECT_EQ(call(mavlenutil_u32_memory_hashmap_erase, h, 2), 0u);
    call(mavlenutil_destroy_u32_memory_hashmap, h);
    // Key 2 lost its block earlier, so destroying the map has to free the two blocks of keys 1 and
    // 3 and nothing else.
    EXPECT_EQ(heap.live(), 0u);
    EXPECT_EQ(heap.bad_frees, 0u);
}

TEST_F(DataApi, MemoryContainersWithoutABlockStoreNothing) {
    // A container with element size 0 can be created; it is the element that fails. The key must
    // not stay behind without a block, hence the contains check.
    std::uint32_t zero = call(mavlenutil_create_u32_memory_hashmap, 0);
    EXPECT_EQ(call(mavlenutil_u32_memory_hashmap_create, zero, 4), 0u);
    EXPECT_EQ(call(mavlenutil_u32_memory_hashmap_contains, zero, 4), 0u);
    // 0x10000000 is 256 MiB for each element. Here too the container is made, the element gets key
    // 0 and the size stays 0.
    std::uint32_t huge = call(mavlenutil_create_memory_slotmap, 0x10000000);
    EXPECT_EQ(call(mavlenutil_memory_slotmap_create, huge), 0u);
    EXPECT_EQ(call(mavlenutil_memory_slotmap_size, huge), 0u);
    call(mavlenutil_destroy_u32_memory_hashmap, zero);
    call(mavlenutil_destroy_memory_slotmap, huge);
    EXPECT_EQ(heap.allocations, 0u);
    // Destroying containers whose creations failed must not hand an address to the heap that it
    // never gave out.
    EXPECT_EQ(heap.bad_frees, 0u);
}

TEST_F(DataApi, HashsetAndU32Slotmap) {
    std::uint32_t s = call(mavlenutil_create_u32_hashset);
    EXPECT_EQ(call(mavlenutil_u32_hashset_insert, s, 3), 1u);
    EXPECT_EQ(call(mavlenutil_u32_hashset_insert, s, 3), 0u);
    EXPECT_EQ(call(mavlenutil_u32_hashset_contains, s, 3), 1u);
    EXPECT_EQ(call(mavlenutil_u32_hashset_erase, s, 3), 1u);
    EXPECT_EQ(call(mavlenutil_u32_hashset_erase, s, 3), 0u);
    EXPECT_EQ(call(mavlenutil_u32_hashset_size, s), 0u);
    call(mavlenutil_destroy_u32_hashset, s);

    std::uint32_t m = call(mavlenutil_create_u32_slotmap);
    std::uint32_t k = call(mavlenutil_u32_slotmap_create, m);
    EXPECT_EQ(k, 0x00100000u) << "element keys are counted per container";
    // All bits are set first, so the 0 read afterwards must have been written by the get call.
    mavlen::write_u32(ram(), word, 0xFFFFFFFF);
    EXPECT_EQ(call(mavlenutil_u32_slotmap_get, m, k, word), 1u);
    EXPECT_EQ(mavlen::read_u32(ram(), word), 0u) << "a new element holds 0";
    EXPECT_EQ(call(mavlenutil_u32_slotmap_set, m, k, 44), 1u);
    call(mavlenutil_u32_slotmap_get, m, k, word);
    EXPECT_EQ(mavlen::read_u32(ram(), word), 44u);
    EXPECT_EQ(call(mavlenutil_u32_slotmap_erase, m, k), 1u);
    // The erased element last held 44 and a new one holds 0, so 5 shows that the failed get wrote
    // nothing at all.
    mavlen::write_u32(ram(), word, 5);
    EXPECT_EQ(call(mavlenutil_u32_slotmap_get, m, k, word), 0u);
    EXPECT_EQ(mavlen::read_u32(ram(), word), 5u);
    // Setting through an erased key fails and does not bring the element back, as the contains
    // check below confirms.
    EXPECT_EQ(call(mavlenutil_u32_slotmap_set, m, k, 1), 0u);
    EXPECT_EQ(call(mavlenutil_u32_slotmap_erase, m, k), 0u);
    EXPECT_EQ(call(mavlenutil_u32_slotmap_contains, m, k), 0u);
    call(mavlenutil_destroy_u32_slotmap, m);
}

TEST_F(DataApi, MemorySlotmapFreesEveryBlockOnDestroy) {
    std::uint32_t m = call(mavlenutil_create_memory_slotmap, 40);
    std::uint32_t keys[3];
    for (std::uint32_t& k : keys) k = call(mavlenutil_memory_slotmap_create, m);
    EXPECT_EQ(call(mavlenutil_memory_slotmap_size, m), 3u);
    // Unlike the memory hashmap's get, which returns the block's address, this one stores the
    // address in the result word.
    call(mavlenutil_memory_slotmap_get, m, keys[1], word);
    std::uint32_t a = mavlen::read_u32(ram(), word);
    ASSERT_TRUE(heap.contains_block(a, 40));
    for (std::uint32_t i = 0; i < 40; ++i) ASSERT_EQ(mavlen::read_u8(ram(), a + i), 0u);
    EXPECT_EQ(call(mavlenutil_memory_slotmap_contains, m, keys[1]), 1u);
    call(mavlenutil_destroy_memory_slotmap, m);
    EXPECT_EQ(heap.frees, 3u);
    EXPECT_EQ(heap.live(), 0u);

    std::uint32_t n = call(mavlenutil_create_memory_slotmap, 8);
    std::uint32_t k = call(mavlenutil_memory_slotmap_create, n);
    EXPECT_EQ(call(mavlenutil_memory_slotmap_erase, n, k), 1u);
    EXPECT_EQ(call(mavlenutil_memory_slotmap_erase, n, k), 0u);
    // The count runs on from the first container: 3 frees there and 1 here. The second erase of
    // the same key added none.
    EXPECT_EQ(heap.frees, 4u);
    call(mavlenutil_destroy_memory_slotmap, n);
}

TEST_F(DataApi, BaseExportsNameEveryNative) {
    // The exports must be registered before the lookups, which go by name.
    mavlen::data_api::register_data_api_exports();
// The name is used both as text and as a function, so the lookup must return the very native it is
// named after. A native added to the list is checked without a change here.
#define CHECK_EXPORT(name) EXPECT_EQ(mavlen::overlays::get_base_export(#name), &name) << #name;
    MAVLEN_DATA_API_NATIVES(CHECK_EXPORT)
#undef CHECK_EXPORT
}

// Each native that takes a handle, called with one that was destroyed.
TEST_F(DataApi, InvalidHandlesEndTheProgramNamingTheNative) {
    // The macro makes the text and the pointer from one name, so the expected message cannot drift
    // from the native called.
    struct Case {
        const char* name;
        mavlen_func_t native;
    } cases[] = {
#define CASE(name) {#name, name},
        CASE(mavlenutil_destroy_u32_hashset) CASE(mavlenutil_u32_hashset_contains) CASE(mavlenutil_u32_hashset_insert)
        CASE(mavlenutil_u32_hashset_erase) CASE(mavlenutil_u32_hashset_size)
#undef CASE
    };
    std::uint32_t s = call(mavlenutil_create_u32_hashset);
    // Destroyed here in the parent process, so each child starts with the same stale handle.
    // Destroying it a second time is one of the cases.
    call(mavlenutil_destroy_u32_hashset, s);
    for (const Case& c : cases) {
        // EXPECT_EXIT runs the call in a child process and matches its error output, so the loop
        // goes on after the exit. The three arguments suit the native with the longest list in
        // this group; the line number in the message is left open.
        EXPECT_EXIT(call(c.native, s, 1, 2), ::testing::ExitedWithCode(1),
                    std::string("Fatal error in mod - ") + c.name +
                        " : handle is invalid\nExiting with exit status '1'\\. Function " + c.name +
                        ", at file src/game/mavlen_data_api:[0-9]+")
            << c.name;
    }
    // These cases cover the other kinds of container, with the number 0x3FFFFFFF in place of a
    // destroyed handle.
    struct Other {
        const char* name;
        mavlen_func_t native;
    } others[] = {
#define CASE(name) {#name, name},
        CASE(mavlenutil_u32_value_hashmap_get) CASE(mavlenutil_u32_memory_hashmap_create)
        CASE(mavlenutil_destroy_memory_slotmap) CASE(mavlenutil_u32_slotmap_create)
        CASE(mavlenutil_destroy_u32_value_hashmap)
#undef CASE
    };
    for (const Other& c : others)
        EXPECT_EXIT(call(c.native, 0x3FFFFFFF, 1, word), ::testing::ExitedWithCode(1),
                    std::string(c.name) + " : handle is invalid")
            << c.name;
}

TEST_F(DataApi, MemorySlotmapGetWithErasedKeyEndsTheProgram) {
    std::uint32_t m = call(mavlenutil_create_memory_slotmap, 8);
    std::uint32_t k = call(mavlenutil_memory_slotmap_create, m);
    call(mavlenutil_memory_slotmap_erase, m, k);
    // An erased key ends the program here, whereas the u32 slotmap's get just returns 0 for one.
    EXPECT_EXIT(call(mavlenutil_memory_slotmap_get, m, k, word), ::testing::ExitedWithCode(1),
                "Fatal error in mod - mavlenutil_memory_slotmap_get : slotmap key is invalid\n");
    call(mavlenutil_destroy_memory_slotmap, m);
}

TEST_F(DataApi, ResultAddressesOutsideEmulatedRamEndTheProgram) {
    std::uint32_t h = call(mavlenutil_create_u32_value_hashmap);
    // The key has to be present, because get stores nothing for an absent one.
    call(mavlenutil_u32_value_hashmap_insert, h, 1, 2);
    // RAM spans 0x80000000 to 0x9FFFFFFF. The first address lies below it and the last two above
    // it. 0x9FFFFFFE begins inside, but its four bytes would reach 0xA0000001, so the whole word
    // has to be checked and not just its start.
    for (std::uint32_t bad : {0x00000010u, 0x9FFFFFFEu, 0xA0000000u, 0xFFFFFFFCu}) {
        EXPECT_EXIT(call(mavlenutil_u32_value_hashmap_get, h, 1, bad), ::testing::ExitedWithCode(1),
                    "mavlenutil_u32_value_hashmap_get : address is invalid")
            << std::hex << bad;
    }
    // 0x9FFFFFFC plus 4 bytes ends exactly at 0xA0000000, so this word still fits.
    EXPECT_EQ(call(mavlenutil_u32_value_hashmap_get, h, 1, 0x9FFFFFFC), 1u) << "the last word of RAM is fine";
    call(mavlenutil_destroy_u32_value_hashmap, h);
}

TEST_F(DataApi, RandomOperationsMatchStdContainers) {
    // A fixed seed gives the same sequence in each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::uint32_t vm = call(mavlenutil_create_u32_value_hashmap);
    std::uint32_t hs = call(mavlenutil_create_u32_hashset);
    std::uint32_t mm = call(mavlenutil_create_u32_memory_hashmap, 12);
    std::map<std::uint32_t, std::uint32_t> values;
    std::set<std::uint32_t> set;
    std::map<std::uint32_t, std::uint32_t> blocks;
    for (int step = 0; step < 20000; ++step) {
        // With just 64 keys over 20000 steps, keys are often present already, erased and added
        // again.
        std::uint32_t key = rng() % 64;
        std::uint32_t v = rng();
        switch (rng() % 7) {
        case 0:
            // The model is asked before it is changed; after the assignment the key would be found
            // in any case.
            ASSERT_EQ(call(mavlenutil_u32_value_hashmap_insert, vm, key, v), values.contains(key) ? 0u : 1u);
            values[key] = v;
            break;
        case 1:
            // The std erase returns the number of elements removed, 0 or 1, which is also what the
            // native returns.
            ASSERT_EQ(call(mavlenutil_u32_value_hashmap_erase, vm, key), values.erase(key));
            break;
        case 2: {
            bool has = values.contains(key);
            ASSERT_EQ(call(mavlenutil_u32_value_hashmap_get, vm, key, word), has ? 1u : 0u);
            if (has) {
                ASSERT_EQ(mavlen::read_u32(ram(), word), values[key]);
            }
            break;
        }
        case 3:
            ASSERT_EQ(call(mavlenutil_u32_hashset_insert, hs, key), set.insert(key).second ? 1u : 0u);
            break;
        case 4:
            ASSERT_EQ(call(mavlenutil_u32_hashset_erase, hs, key), set.erase(key));
            break;
        case 5: {
            bool added = call(mavlenutil_u32_memory_hashmap_create, mm, key) == 1;
            // A block must be created exactly when the model lacks the key, so the model is
            // updated only after this check.
            ASSERT_EQ(added, !blocks.contains(key));
            std::uint32_t a = call(mavlenutil_u32_memory_hashmap_get, mm, key);
            if (added) blocks[key] = a;
            // For a key that was already there, this shows that its block has not moved since it
            // was created.
            ASSERT_EQ(a, blocks[key]);
            break;
        }
        default:
            ASSERT_EQ(call(mavlenutil_u32_memory_hashmap_erase, mm, key), blocks.erase(key));
            break;
        }
        ASSERT_EQ(call(mavlenutil_u32_value_hashmap_size, vm), values.size());
        ASSERT_EQ(call(mavlenutil_u32_hashset_size, hs), set.size());
        ASSERT_EQ(call(mavlenutil_u32_memory_hashmap_size, mm), blocks.size());
        // One live block per key after each step, so a leak or an early free is caught at the step
        // that causes it.
        ASSERT_EQ(heap.live(), blocks.size());
    }
    std::set<std::uint32_t> distinct;
    // A set drops equal addresses, so two keys with the same block would make it smaller than the
    // map.
    for (const auto& [k, a] : blocks) distinct.insert(a);
    EXPECT_EQ(distinct.size(), blocks.size()) << "no two live keys share a block";
    call(mavlenutil_destroy_u32_memory_hashmap, mm);
    call(mavlenutil_destroy_u32_value_hashmap, vm);
    call(mavlenutil_destroy_u32_hashset, hs);
    EXPECT_EQ(heap.live(), 0u);
    EXPECT_EQ(heap.bad_frees, 0u);
}

} // namespace
