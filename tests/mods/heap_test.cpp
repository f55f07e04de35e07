// The mod heap's allocator against a reference model: a plain map of
// fragments in address order and bins as LIFO lists, with a walk of the
// in-heap bookkeeping after every step.
#include "mavlen.h"
#include "game/mod_heap.h"
#include "mavlen/heap.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace mavlen;

// Reads a 32-bit bookkeeping word at an offset from the heap's start, in the host's byte order.
// memcpy keeps the read valid for any alignment and type.
std::uint32_t rd(const std::uint8_t* p, std::uint32_t off) {
    std::uint32_t v;
    std::memcpy(&v, p + off, 4);
    return v;
}

struct Arena {
    // aligned_alloc wants a size that is a multiple of the alignment, so the request is rounded up
    // to 16, with 16 spare bytes added: 192 becomes 208, and 4097 becomes 4112 + 16 = 4128.
    explicit Arena(std::uint32_t bytes) : size(bytes), memory(static_cast<std::uint8_t*>(std::aligned_alloc(16, (bytes + 15) / 16 * 16 + 16))) {
        // Filling the memory with a non-zero pattern exposes an init that counts on finding
        // zeroes.
        std::memset(memory.get(), 0xCD, bytes);
    }
    std::uint32_t size;
    struct Free {
        // Memory from aligned_alloc has to go back through std::free; the default deleter would
        // use delete.
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint8_t, Free> memory;
    std::uint8_t* base() const { return memory.get(); }
};

// The size covers the whole fragment, including the 16-byte header in front of the caller's block.
struct Fragment {
    std::uint32_t size;
    bool used;
};

// Written from the allocator's description, not from its code.
struct Model {
    // allocated and peak count whole fragments, while peak_request keeps the raw number of bytes
    // asked for, refused requests included.
    std::uint32_t capacity = 0, allocated = 0, peak = 0, peak_request = 0;
    std::uint64_t oom = 0;
    // Keyed by offset from the heap's start, so the map's neighbours are also the neighbours in
    // memory, which is what release relies on when it merges.
    std::map<std::uint32_t, Fragment> fragments;
    std::deque<std::uint32_t> bins[32];

    // Bin b holds sizes from 32·2^b up to but not including 32·2^(b+1): 32 goes to bin 0, 64 to
    // bin 1, and 8032 to bin 7, because 4096 <= 8032 < 8192. The 64-bit constant keeps the shift
    // from wrapping for large sizes.
    static unsigned bin(std::uint32_t size) {
        unsigned b = 0;
        while ((32ull << (b + 1)) <= size) ++b;
        return b;
    }
    // The bin follows from the size, so a fragment's size must be final before insert, and must
    // not have changed yet when remove looks for it.
    void insert(std::uint32_t f) { bins[bin(fragments.at(f).size)].push_front(f); }
    void remove(std::uint32_t f) {
        auto& list = bins[bin(fragments.at(f).size)];
        list.erase(std::find(list.begin(), list.end(), f));
    }
    explicit Model(std::uint32_t size) {
        // The first 160 bytes (0xA0) hold the bookkeeping; the rest is capped and rounded down to
        // a multiple of 32. For 8192 bytes this gives 8032. A size below 160 would wrap around.
        capacity = std::min<std::uint32_t>(size - 160, 0x80000000u) / 32 * 32;
        fragments[0xA0] = {capacity, false};
        insert(0xA0);
    }
    std::uint32_t alloc(std::uint32_t amount) {
        // Recorded before any return, so that a zero request and a refused one are treated as the
        // heap treats them.
        peak_request = std::max(peak_request, amount);
        if (amount == 0) return 0;
        // Rounds amount plus header up to a power of two of at least 32: 48 + 16 gives 64, but 49
        // + 16 = 65 gives 128. The sum is 64-bit, so a request near 2^32 cannot wrap to a small
        // fragment.
        std::uint64_t want = 32;
        while (want < std::uint64_t(amount) + 16) want *= 2;
        if (amount > capacity - 16) return ++oom, 0;
        // want is a power of two and therefore the smallest size its bin can hold, so the first
        // fragment of any non-empty bin from here up is large enough and no list has to be
        // searched.
        for (unsigned b = bin(static_cast<std::uint32_t>(want)); b < 32; ++b) {
            if (bins[b].empty()) continue;
            const std::uint32_t f = bins[b].front();
            bins[b].pop_front();
            Fragment& frag = fragments.at(f);
            // Sizes are multiples of 32, so the rest is either nothing or at least 32. Only an
            // exact fit skips the split; otherwise the upper part becomes a new free fragment.
            if (frag.size - want >= 32) {
                fragments[f + static_cast<std::uint32_t>(want)] = {frag.size - static_cast<std::uint32_t>(want), false};
                frag.size = static_cast<std::uint32_t>(want);
                insert(f + static_cast<std::uint32_t>(want));
            }
            fragments.at(f).used = true;
            allocated += fragments.at(f).size;
            peak = std::max(peak, allocated);
            return f + 16;
        }
        // Reached when the amount is within the capacity but no single free fragment holds the
        // rounded size, as with 8016 bytes in an empty heap of 8032, which needs 8192.
        return ++oom, 0;
    }
    // Expects a live block from alloc. The upper neighbour is merged first, then the lower one,
    // whose offset becomes the start of the result. Each neighbour leaves its bin before its size
    // is changed or absorbed, and the merged fragment enters a bin only at the end.
    void release(std::uint32_t block) {
        std::uint32_t f = block - 16;
        auto it = fragments.find(f);
        it->second.used = false;
        allocated -= it->second.size;
        auto next = std::next(it);
        if (next != fragments.end() && !next->second.used) {
            remove(next->first);
            it->second.size += next->second.size;
            fragments.erase(next);
        }
        if (it != fragments.begin() && !std::prev(it)->second.used) {
            auto prev = std::prev(it);
            remove(prev->first);
            prev->second.size += it->second.size;
            fragments.erase(it);
            f = prev->first;
        }
        insert(f);
    }
};

// Reads the whole bookkeeping from the heap and compares it with the model.
void walk(const std::uint8_t* heap, const Model& model) {
    // An ASSERT leaves only this function, so the caller has to look at the failure state after
    // each walk.
    ASSERT_TRUE(heap_arena::check(heap));
    const HeapStats s = heap_arena::stats(heap);
    EXPECT_EQ(s.capacity, model.capacity);
    EXPECT_EQ(s.allocated, model.allocated);
    EXPECT_EQ(s.peak_allocated, model.peak);
    EXPECT_EQ(s.peak_request, model.peak_request);
    EXPECT_EQ(s.out_of_memory, model.oom);

    std::vector<std::pair<std::uint32_t, Fragment>> chain;
    std::uint32_t prev = 0, used_bytes = 0;
    bool prev_free = false;
    // A fragment's header holds the next offset at +0, the previous at +4, the size at +8 and the
    // used flag at +12. Offset 0 ends the chain, since no fragment can start inside the
    // bookkeeping.
    for (std::uint32_t f = 0xA0; f != 0; f = rd(heap, f)) {
        ASSERT_EQ(rd(heap, f + 4), prev) << "fragment " << f;
        const std::uint32_t size = rd(heap, f + 8);
        const bool used = heap[f + 12] != 0;
        ASSERT_GE(size, 32u);
        ASSERT_EQ(size % 32, 0u);
        // Used fragments are always powers of two. Free ones are whatever splitting and merging
        // left, so for them only the multiple of 32 holds.
        if (used) {
            EXPECT_TRUE(std::has_single_bit(size));
            used_bytes += size;
        } else {
            EXPECT_FALSE(prev_free) << "two free neighbours at " << f;
        }
        // Each fragment must begin exactly where the one before ends, and the last must end at the
        // capacity, so no byte is lost or counted twice.
        if (rd(heap, f) != 0) ASSERT_EQ(rd(heap, f), f + size);
        else ASSERT_EQ(f + size, 0xA0 + model.capacity);
        chain.push_back({f, {size, used}});
        prev_free = !used;
        prev = f;
        // Bounds the walk: a damaged link that forms a loop would otherwise never end.
        ASSERT_LE(chain.size(), model.fragments.size());
    }
    EXPECT_EQ(used_bytes, s.allocated);
    ASSERT_EQ(chain.size(), model.fragments.size());
    auto m = model.fragments.begin();
    for (const auto& [f, frag] : chain) {
        EXPECT_EQ(f, m->first);
        EXPECT_EQ(frag.size, m->second.size);
        EXPECT_EQ(frag.used, m->second.used);
        ++m;
    }
    // The 32 bin heads fill the first 128 bytes, which puts the mask of non-empty bins at 0x80.
    const std::uint32_t mask = rd(heap, 0x80);
    for (unsigned b = 0; b < 32; ++b) {
        std::vector<std::uint32_t> list;
        std::uint32_t back = 0;
        // The links of a bin's list lie at +0x10 and +0x14, inside what would be the caller's
        // block, so they mean something only while the fragment is free.
        for (std::uint32_t f = rd(heap, 4 * b); f != 0; f = rd(heap, f + 0x10)) {
            ASSERT_EQ(rd(heap, f + 0x14), back);
            EXPECT_EQ(heap[f + 12], 0);
            EXPECT_EQ(Model::bin(rd(heap, f + 8)), b);
            list.push_back(f);
            back = f;
            ASSERT_LE(list.size(), model.fragments.size());
        }
        // The order within a bin is compared too, because it decides which fragment the next
        // allocation takes and thus the offset it returns.
        EXPECT_EQ(std::vector<std::uint32_t>(model.bins[b].begin(), model.bins[b].end()), list) << "bin " << b;
        EXPECT_EQ((mask >> b) & 1u, list.empty() ? 0u : 1u);
    }
}

TEST(HeapArena, RandomSequencesMatchTheModel) {
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        // Sizes from 4096 to 69631 bytes, mostly not multiples of 32, so the rounding of the
        // capacity is exercised as well. The generator's sequence is fixed by the standard, so a
        // failing seed can be repeated.
        const std::uint32_t size = 4096 + (rng() % 65536);
        Arena arena(size);
        ASSERT_TRUE(heap_arena::init(arena.base(), size));
        Model model(size);
        std::vector<std::uint32_t> live;
        for (int step = 0; step < 600; ++step) {
            // A slight lean towards allocation fills the heap over the 600 steps, while frees
            // still open gaps to reuse and merge.
            if (live.empty() || rng() % 100 < 55) {
                // Mostly small, sometimes large or beyond the capacity.
                const std::uint32_t r = rng() % 100;
                const std::uint32_t amount = r < 70 ? rng() % 200 : r < 95 ? rng() % 8192 : rng() % (2 * size);
                const std::uint32_t got = heap_arena::alloc(arena.base(), amount);
                ASSERT_EQ(got, model.alloc(amount)) << "alloc " << amount << " at step " << step;
                if (got != 0) {
                    ASSERT_EQ(got % 16, 0u);
                    // Should a block overlap a neighbour's header or a free fragment's links, this
                    // write damages them and the next walk sees it.
                    std::memset(arena.base() + got, 0xEE, amount);  // the caller owns every byte asked for
                    live.push_back(got);
                }
            } else {
                const std::size_t i = rng() % live.size();
                heap_arena::free(arena.base(), live[i]);
                model.release(live[i]);
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
            }
            walk(arena.base(), model);
            // Stops at the first difference, because the heap and the model would no longer be
            // comparable in later steps.
            if (HasFatalFailure() || HasFailure()) return;
        }
        // With every block given back to both sides, merging must leave a single fragment,
        // whatever order the frees came in.
        for (std::uint32_t b : live) heap_arena::free(arena.base(), b), model.release(b);
        walk(arena.base(), model);
        EXPECT_EQ(model.fragments.size(), 1u);
    }
}

TEST(HeapArena, FragmentSizesOfSmallRequests) {
    struct Case {
        std::uint32_t amount, fragment;
    };
    // The amounts sit on both sides of each step: 16 + 16 = 32 still fits 32, 17 + 16 = 33 needs
    // 64, 49 + 16 = 65 needs 128, and 1000 + 16 = 1016 fits 1024.
    for (const Case c : {Case{1, 32}, Case{16, 32}, Case{17, 64}, Case{48, 64}, Case{49, 128}, Case{1000, 1024}}) {
        Arena arena(8192);
        ASSERT_TRUE(heap_arena::init(arena.base(), 8192));
        const std::uint32_t a = heap_arena::alloc(arena.base(), c.amount);
        ASSERT_EQ(a, 0xA0u + 16);
        EXPECT_EQ(heap_arena::stats(arena.base()).allocated, c.fragment) << c.amount;
        EXPECT_EQ(rd(arena.base(), 0xA0 + 8), c.fragment);
        // A second block begins right behind the first fragment, which shows that the rest was
        // split off: after a request of 17 bytes it is at 0xA0 + 64 + 16.
        EXPECT_EQ(heap_arena::alloc(arena.base(), 1), 0xA0u + c.fragment + 16);
    }
}

TEST(HeapArena, AdjacentFreesInEitherOrderMerge) {
    for (bool lower_first : {true, false}) {
        Arena arena(8192);
        ASSERT_TRUE(heap_arena::init(arena.base(), 8192));
        Model model(8192);
        // 40 + 16 bytes take 64 each, so the three fragments lie at 0xA0, 0xE0 and 0x120. The
        // third stays in use and keeps the first two from merging with the free rest.
        const std::uint32_t a = heap_arena::alloc(arena.base(), 40), b = heap_arena::alloc(arena.base(), 40);
        const std::uint32_t c = heap_arena::alloc(arena.base(), 40);
        model.alloc(40), model.alloc(40), model.alloc(40);
        heap_arena::free(arena.base(), lower_first ? a : b), model.release(lower_first ? a : b);
        heap_arena::free(arena.base(), lower_first ? b : a), model.release(lower_first ? b : a);
        walk(arena.base(), model);
        EXPECT_EQ(rd(arena.base(), 0xA0 + 8), 128u);  // one free fragment of both
        EXPECT_EQ(arena.base()[0xA0 + 12], 0);
        // Freeing the third block joins the free fragments on both its sides, so one fragment of
        // the whole capacity is left, with no successor.
        heap_arena::free(arena.base(), c), model.release(c);
        walk(arena.base(), model);
        EXPECT_EQ(rd(arena.base(), 0xA0 + 8), heap_arena::stats(arena.base()).capacity);
        EXPECT_EQ(rd(arena.base(), 0xA0), 0u);
    }
}

TEST(HeapArena, LimitsAndRefusals) {
    Arena arena(8192);
    EXPECT_FALSE(heap_arena::init(nullptr, 8192));
    EXPECT_FALSE(heap_arena::init(arena.base() + 8, 4096));
    // 192 is the smallest heap: 160 bytes of bookkeeping and one fragment of 32. One byte less is
    // refused.
    EXPECT_FALSE(heap_arena::init(arena.base(), 191));
    ASSERT_TRUE(heap_arena::init(arena.base(), 192));
    EXPECT_EQ(heap_arena::stats(arena.base()).capacity, 32u);
    EXPECT_EQ(heap_arena::alloc(arena.base(), 17), 0u);  // capacity − 16 + 1
    EXPECT_EQ(heap_arena::alloc(arena.base(), 16), 0xA0u + 16);
    EXPECT_TRUE(heap_arena::check(arena.base()));

    // Initialising the same memory again discards the blocks and counters of the small heap.
    ASSERT_TRUE(heap_arena::init(arena.base(), 8192));
    const std::uint32_t capacity = heap_arena::stats(arena.base()).capacity;
    EXPECT_EQ(capacity, 8032u);
    EXPECT_EQ(heap_arena::alloc(arena.base(), 0), 0u);
    EXPECT_EQ(heap_arena::stats(arena.base()).out_of_memory, 0u);
    EXPECT_EQ(heap_arena::alloc(arena.base(), capacity - 16 + 1), 0u);
    EXPECT_EQ(heap_arena::stats(arena.base()).out_of_memory, 1u);
    EXPECT_EQ(heap_arena::alloc(arena.base(), 0xFFFFFFFFu), 0u);  // no wrap in the size arithmetic
    EXPECT_EQ(heap_arena::stats(arena.base()).out_of_memory, 2u);
    // capacity − 16 fits the capacity but not a power-of-two fragment of 8192 bytes.
    EXPECT_EQ(heap_arena::alloc(arena.base(), capacity - 16), 0u);
    // 4096 − 16 plus the header is exactly 4096, which the free fragment of 8032 can supply.
    EXPECT_EQ(heap_arena::alloc(arena.base(), 4096 - 16), 0xA0u + 16);
    EXPECT_TRUE(heap_arena::check(arena.base()));
    heap_arena::free(arena.base(), 0);
    EXPECT_TRUE(heap_arena::check(arena.base()));
}

// The placed heap and the mods' exports, on a RAM the size of the real one.
TEST(ModHeap, PlacementAndExports) {
    const std::size_t ram = 0x20000000;
    // Reserves the 512 MiB as address space only; pages take memory when they are first touched.
    void* map = mmap(nullptr, ram, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto* rdram = static_cast<std::uint8_t*>(map);
    testing::internal::CaptureStdout();
    // The guest address 0x81000001 lies at RAM offset 0x01000001, which is rounded up to the next
    // multiple of 16; the heap then takes the rest of the RAM.
    init_heap(rdram, 0x81000001u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Initializing mavlen heap at offset 0x01000010 with size 0x1EFFFFF0\n");
    EXPECT_EQ(current_heap().host_offset, 0x01000010u);
    EXPECT_EQ(current_heap().size, 0x20000000u - 0x01000010u);

    mavlen_context ctx{};
    ctx.r4 = 24;
    mavlen_alloc_export(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 0xFFFFFFFF810000C0ull);  // guest address, sign-extended
    const gpr first = ctx.r2;
    ctx.r4 = 0;
    // A leftover value in the result register, so that the zero below must have been written by
    // the call.
    ctx.r2 = 7;
    mavlen_alloc_export(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 0u);
    EXPECT_EQ(heap_arena::stats(rdram + 0x01000010).out_of_memory, 0u);
    ctx.r4 = 0x20000000;
    mavlen_alloc_export(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 0u);
    EXPECT_EQ(heap_arena::stats(rdram + 0x01000010).out_of_memory, 1u);

    void* host = heap_alloc(rdram, 100);
    ASSERT_NE(host, nullptr);
    // The first block, 24 + 16 bytes, took a fragment of 64, so this one starts 64 bytes further
    // on, again behind its own header.
    EXPECT_EQ(static_cast<std::uint8_t*>(host) - rdram, 0x01000010 + 0xA0 + 64 + 16);
    heap_free(rdram, host);
    heap_free(rdram, nullptr);
    ctx.r4 = first;
    mavlen_free_export(rdram, &ctx);
    ctx.r4 = 0;
    mavlen_free_export(rdram, &ctx);
    ctx.r4 = 0xFFFFFFFF80000010ull;  // below the heap: ignored
    mavlen_free_export(rdram, &ctx);
    ctx.r4 = 0xFFFFFFFFF0000000ull;  // beyond the RAM: ignored
    mavlen_free_export(rdram, &ctx);
    const HeapStats s = heap_arena::stats(rdram + 0x01000010);
    EXPECT_EQ(s.allocated, 0u);
    // The two blocks were live together: 64 for the first and 128 for the second, from 100 + 16 =
    // 116 bytes.
    EXPECT_EQ(s.peak_allocated, 64u + 128u);
    EXPECT_TRUE(heap_arena::check(rdram + 0x01000010));
    // A retried boot starts again from scratch.
    testing::internal::CaptureStdout();
    init_heap(rdram, 0x81000001u);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(heap_arena::stats(rdram + 0x01000010).peak_allocated, 0u);

    // The game API's natives hand out blocks of the same heap.
    void* game_block = mavlen::game::heap_alloc(rdram, 40);
    ASSERT_NE(game_block, nullptr);
    // The same address as the first export call returned, as the fresh heap hands out its first
    // fragment again.
    EXPECT_EQ(mavlen::game::guest_address_of(rdram, game_block), 0x810000C0u);
    EXPECT_EQ(heap_arena::stats(rdram + 0x01000010).allocated, 64u);
    mavlen::game::heap_free(rdram, game_block);
    EXPECT_EQ(heap_arena::stats(rdram + 0x01000010).allocated, 0u);
    munmap(map, ram);
}

} // namespace
