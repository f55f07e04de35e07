// Object extension data: the block layout, handles and spawn indices, the
// bounds on what mods pass, a random run against a model, and the fatal late
// registration in a child process.
#include "game/mavlen_extension_api.h"
#include "mavlen_core/rdram.h"
#include "port_support.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace port_test;
using mavlen::game::mavlen_reset_object_extensions;

namespace {

// A test registers extensions for a kind of object, creates objects and follows the returned
// handles to guest addresses and spawn indices. SetUp starts over with two kinds, so 0 and 1 are
// valid and 2 is the first number refused. The heap counts allocations, frees and bad frees, which
// lets the tests check who owns a block and that it is given back exactly once.
class ObjectExtensions : public ::testing::Test {
protected:
    void SetUp() override { mavlen_reset_object_extensions(2); }
    TestHeap heap;
    Call call;
    // Returns the new extension's id, or 0 when the registration is refused. Ids count from 1, and
    // typed and generic extensions draw from the same sequence.
    std::uint32_t reg(std::uint32_t k, std::uint32_t t, std::uint32_t s) {
        return call(mavlen_register_object_extension, k, t, s);
    }
    std::uint32_t reg_generic(std::uint32_t k, std::uint32_t s) {
        return call(mavlen_register_object_extension_generic, k, s);
    }
    std::uint32_t create(std::uint32_t k, std::uint32_t t) { return call(mavlen_create_object_data, k, t); }
    // Returns the guest address of extension e within the object's block. The answer is 0 when the
    // kind, type, handle or id does not fit, or when the object has no block.
    std::uint32_t data(std::uint32_t k, std::uint32_t t, std::uint32_t h, std::uint32_t e) {
        return call(mavlen_get_object_extension_data, k, t, h, e);
    }
    // The native returns its "no such object" as 0xFFFFFFFF in a register; the cast turns that
    // into the -1 the tests compare with.
    std::int32_t spawn(std::uint32_t k, std::uint32_t h) {
        return static_cast<std::int32_t>(call(mavlen_get_object_spawn_index, k, h));
    }
};

bool zeroed(std::uint32_t guest, std::uint32_t size) {
    for (std::uint32_t i = 0; i < size; ++i)
        if (mavlen::read_u8(ram(), guest + i) != 0) return false;
    return true;
}

// Each size is rounded up to 16 bytes: 20 takes 32, 8 takes 16 and the generic 4 takes 16,
// together 64. The generic part comes first although it was registered last, so id 3 sits at
// offset 0, id 1 at 16 and id 2 at 16 + 32 = 48.
TEST_F(ObjectExtensions, BlockHoldsGenericPartThenTypedPart) {
    EXPECT_EQ(reg(0, 3, 20), 1u);
    EXPECT_EQ(reg(0, 3, 8), 2u);
    EXPECT_EQ(reg_generic(0, 4), 3u);
    std::uint32_t h = create(0, 3);
    std::uint32_t a = data(0, 3, h, 3);
    ASSERT_NE(a, 0u);
    EXPECT_TRUE(heap.contains_block(a, 64));
    EXPECT_TRUE(zeroed(a, 64)) << "the heap hands out dirty blocks; create zeroes them";
    EXPECT_EQ(data(0, 3, h, 1), a + 16);
    EXPECT_EQ(data(0, 3, h, 2), a + 48);

    // Type 7 has no typed extension, so its block is just the 16 generic bytes.
    std::uint32_t other = create(0, 7);
    std::uint32_t b = data(0, 7, other, 3);
    EXPECT_TRUE(heap.contains_block(b, 16));
    EXPECT_EQ(data(0, 7, other, 1), 0u) << "an extension of type 3 asked with type 7";
    for (std::uint32_t e : {0u, 4u, 0xFFFFFFFFu}) EXPECT_EQ(data(0, 3, h, e), 0u) << e;
}

// With a total size of 0 the heap is not asked at all, yet the object still gets a handle and a
// spawn index.
TEST_F(ObjectExtensions, WithNothingRegisteredObjectsHaveNoBlock) {
    std::uint32_t h = create(1, 0);
    EXPECT_NE(h, 0u);
    EXPECT_EQ(heap.allocations, 0u);
    EXPECT_EQ(data(1, 0, h, 0), 0u);
    EXPECT_EQ(data(1, 0, h, 1), 0u);
    EXPECT_EQ(spawn(1, h), 0);
}

TEST_F(ObjectExtensions, SpawnIndicesHandlesAndClear) {
    reg_generic(1, 32);
    std::uint32_t h0 = create(1, 0), h1 = create(1, 0);
    EXPECT_EQ(spawn(1, h0), 0);
    EXPECT_EQ(spawn(1, h1), 1);
    EXPECT_EQ(spawn(0, h0), -1) << "kinds keep their own objects";
    call(mavlen_destroy_object_data, 1, h0);
    EXPECT_EQ(heap.frees, 1u);
    call(mavlen_destroy_object_data, 1, h0);
    EXPECT_EQ(heap.frees, 1u) << "a second destroy does nothing";
    EXPECT_EQ(spawn(1, h0), -1);
    EXPECT_EQ(data(1, 0, h0, 1), 0u);

    // h1 was never destroyed, so clear has to free its block, but not the block of h0 a second
    // time, which would count as a bad free.
    call(mavlen_clear_object_data, 1);
    EXPECT_EQ(heap.live(), 0u) << "clear gives the forgotten blocks back";
    EXPECT_EQ(heap.bad_frees, 0u);
    EXPECT_EQ(spawn(1, h1), -1);
    std::uint32_t h2 = create(1, 0);
    EXPECT_EQ(spawn(1, h2), 0) << "spawn counting restarts";
    // Spawn indices start again after a clear but handles do not. h2 has index 0 as h0 once had,
    // and still an old handle cannot reach it.
    EXPECT_NE(h2, h0);
    EXPECT_NE(h2, h1);
    EXPECT_EQ(spawn(1, h1), -1) << "a handle from before the clear does not name the new object";
    EXPECT_EQ(data(1, 0, h1, 1), 0u);
}

// The large numbers aim at 32-bit wraparound. 0xFFFFFFF8 rounded up to a multiple of 16 becomes 0,
// so a limit applied after rounding would accept it; type 0xFFFFFFFF plus 1 is 0 as well.
// 0x7FFFFFFF does not wrap and must be refused for its size alone.
TEST_F(ObjectExtensions, KindsTypesAndSizesFromModsAreBounded) {
    struct Case {
        std::uint32_t kind, type, size;
    } cases[] = {{2, 0, 16}, {0xFFFFFFFF, 0, 16}, {0, 0xFFFFFFFF, 16}, {0, mavlen::game::max_object_types, 4},
                 {0, 1, 0xFFFFFFFF}, {0, 1, 0x7FFFFFFF}};
    for (const Case& c : cases) EXPECT_EQ(reg(c.kind, c.type, c.size), 0u) << c.kind << " " << c.type << " " << c.size;
    EXPECT_EQ(reg_generic(5, 16), 0u);
    EXPECT_EQ(reg_generic(0, 0xFFFFFFF8), 0u);
    EXPECT_EQ(reg(0, 1, 16), 1u) << "refusals took no id";
    EXPECT_EQ(create(9, 0), 0u);
    EXPECT_EQ(spawn(9, 0x00100000), -1);
    call(mavlen_clear_object_data, 9);
    call(mavlen_destroy_object_data, 9, 0x00100000);
    EXPECT_EQ(heap.allocations, 0u);
}

// An object keeps the layout it was created with. The old block is 16 bytes with the typed part at
// offset 0; for objects created after the late registration the generic part takes offset 0 and
// the typed part moves to 16. Computing offsets from the current totals alone would send old
// objects past their block.
TEST_F(ObjectExtensions, GenericRegisteredLateNeverPointsPastOlderBlocks) {
    reg(0, 2, 16);
    std::uint32_t h = create(0, 2);
    std::uint32_t a = data(0, 2, h, 1);
    ASSERT_TRUE(heap.contains_block(a, 16));
    std::uint32_t late = reg_generic(0, 16);
    EXPECT_EQ(data(0, 2, h, late), 0u) << "the old block has no room for it";
    EXPECT_EQ(data(0, 2, h, 1), a) << "the typed part of the old block stays where it was";
    std::uint32_t h2 = create(0, 2);
    EXPECT_EQ(data(0, 2, h2, 1), data(0, 2, h2, late) + 16);
}

// 128 bytes cannot come out of a heap of 64. The object exists all the same, with its spawn index,
// and destroying it must not pass an address to the heap that was never handed out.
TEST_F(ObjectExtensions, HeapWithoutRoomRecordsNoBlock) {
    TestHeap small(64);
    reg_generic(0, 128);
    std::uint32_t h = create(0, 0);
    EXPECT_EQ(spawn(0, h), 0);
    EXPECT_EQ(data(0, 0, h, 1), 0u);
    call(mavlen_destroy_object_data, 0, h);
    EXPECT_EQ(small.bad_frees, 0u);
}

// The model keeps the live handles with their type and spawn index, and the byte totals from the
// registrations. After each step the heap must hold as many blocks as there are live objects with
// a size above 0.
TEST_F(ObjectExtensions, RandomOperationsMatchModel) {
    std::mt19937 rng(99);
    const std::uint32_t sizes[] = {1, 16, 17, 40};
    std::map<std::uint32_t, std::uint32_t> typed_ids;  // id -> type, in kind 0
    std::vector<std::uint32_t> generic_ids;
    std::uint32_t type_bytes[4] = {};
    std::uint32_t generic = 0;
    for (int i = 0; i < 12; ++i) {
        std::uint32_t s = sizes[rng() % 4];
        if (rng() % 3 == 0) {
            generic_ids.push_back(reg_generic(0, s));
            // The same rounding as in the native: 1 and 16 count as 16, 17 as 32 and 40 as 48.
            generic += (s + 15) & ~15u;
        } else {
            std::uint32_t t = rng() % 4;
            typed_ids[reg(0, t, s)] = t;
            type_bytes[t] += (s + 15) & ~15u;
        }
    }
    struct Object {
        std::uint32_t type, spawn;
    };
    std::map<std::uint32_t, Object> live;
    std::uint32_t spawned = 0;
    for (int step = 0; step < 3000; ++step) {
        // Of six numbers, 0 to 2 create, 3 destroys, 4 looks up and 5 clears. With no live object
        // a step always creates, so the picks below never take a remainder by 0.
        int op = rng() % 6;
        if (op < 3 || live.empty()) {
            std::uint32_t t = rng() % 5;  // type 4 has no typed part
            std::uint32_t h = create(0, t);
            ASSERT_FALSE(live.contains(h));
            // spawned also counts objects destroyed since, and goes back to 0 only with a clear.
            live[h] = {t, spawned++};
            std::uint32_t total = generic + (t < 4 ? type_bytes[t] : 0);
            // The first generic extension lies at offset 0, so its address is the start of the
            // block, as contains_block needs it.
            std::uint32_t a = generic_ids.empty() ? 0 : data(0, t, h, generic_ids.front());
            if (!generic_ids.empty()) {
                ASSERT_TRUE(heap.contains_block(a, total));
                ASSERT_TRUE(zeroed(a, total));
            }
        } else if (op < 4) {
            auto it = std::next(live.begin(), static_cast<long>(rng() % live.size()));
            call(mavlen_destroy_object_data, 0, it->first);
            ASSERT_EQ(spawn(0, it->first), -1);
            live.erase(it);
        } else if (op < 5) {
            auto it = std::next(live.begin(), static_cast<long>(rng() % live.size()));
            ASSERT_EQ(spawn(0, it->first), static_cast<std::int32_t>(it->second.spawn));
            // Every extension the object's type may use lies inside its block,
            // and the others are 0.
            for (const auto& [id, t] : typed_ids) {
                std::uint32_t a = data(0, it->second.type, it->first, id);
                if (t != it->second.type) ASSERT_EQ(a, 0u);
                else ASSERT_NE(a, 0u);
            }
        } else {
            call(mavlen_clear_object_data, 0);
            live.clear();
            spawned = 0;
            ASSERT_EQ(heap.live(), 0u);
        }
        std::size_t with_block = 0;
        for (const auto& [h, o] : live) with_block += (generic + (o.type < 4 ? type_bytes[o.type] : 0)) != 0;
        ASSERT_EQ(heap.live(), with_block);
    }
    EXPECT_EQ(heap.bad_frees, 0u);
}

// The object is of kind 1 and the refused registration of kind 0, so an object of one kind closes
// typed registration for the others too. The comma behind the function name in the pattern keeps a
// name that goes on with _generic from matching.
TEST_F(ObjectExtensions, TypedRegistrationAfterAnObjectExistsEndsTheProgram) {
    EXPECT_EXIT(
        {
            create(1, 0);
            reg_generic(0, 16);  // the generic kind stays allowed
            reg(0, 1, 16);
        },
        ::testing::ExitedWithCode(1),
        "Fatal error in mod - attempted to register object extension data after objects have been spawned\\.\n"
        "Exiting with exit status '1'\\. Function mavlen_register_object_extension, at file "
        "src/game/mavlen_extension_api:[0-9]+");
}

} // namespace
