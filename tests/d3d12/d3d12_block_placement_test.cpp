// Placement of pool resources inside heap blocks: random allocations and frees
// checked against a model of what every live allocation covers.
#include "d3d12/memory/d3d12_block_placement.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace tavel;

namespace {

struct Live {
    uint32_t block;
    uint64_t offset, size;
};

// No two live allocations of one block overlap, and each lies inside its block.
void expectDisjoint(const std::vector<Live>& live, uint64_t blockSize) {
    for (size_t i = 0; i < live.size(); i++) {
        ASSERT_LE(live[i].offset + live[i].size, blockSize);
        for (size_t j = i + 1; j < live.size(); j++) {
            if (live[i].block != live[j].block) {
                continue;
            }
            const bool apart =
                live[i].offset + live[i].size <= live[j].offset || live[j].offset + live[j].size <= live[i].offset;
            ASSERT_TRUE(apart) << i << " " << j;
        }
    }
}

void randomRun(bool linear, uint32_t seed) {
    constexpr uint64_t blockSize = 1 << 16;
    D3D12BlockPlacement placement(blockSize, 1, 4, linear);
    std::mt19937 rng(seed);
    std::vector<Live> live;
    std::vector<bool> heapExists(1, true); // what the pool's heaps would be
    for (int op = 0; op < 4000; op++) {
        if (live.empty() || rng() % 3 != 0) {
            const uint64_t size = 1 + rng() % 9000;
            const uint64_t alignment = uint64_t(1) << (rng() % 13);
            const auto p = placement.allocate(size, alignment);
            if (!p.placed) {
                // Refused only at the block limit.
                ASSERT_EQ(placement.liveBlockCount(), 4u);
                continue;
            }
            ASSERT_EQ(p.offset % alignment, 0u);
            if (p.newBlock) {
                if (heapExists.size() <= p.block) {
                    heapExists.resize(p.block + 1, false);
                }
                ASSERT_FALSE(heapExists[p.block]) << "a block made twice";
                heapExists[p.block] = true;
            }
            ASSERT_TRUE(p.block < heapExists.size() && heapExists[p.block]);
            live.push_back({p.block, p.offset, size});
        } else {
            const size_t i = rng() % live.size();
            const Live gone = live[i];
            live.erase(live.begin() + long(i));
            if (placement.free(gone.block, gone.offset, gone.size)) {
                for (const Live& l : live) {
                    ASSERT_NE(l.block, gone.block) << "a block released with allocations left";
                }
                heapExists[gone.block] = false;
            }
        }
        expectDisjoint(live, blockSize);
        ASSERT_LE(placement.liveBlockCount(), 4u);
        ASSERT_GE(placement.liveBlockCount(), 1u);
    }
    // Freeing everything leaves the minimum and at most one spare empty block.
    for (const Live& l : live) {
        placement.free(l.block, l.offset, l.size);
    }
    EXPECT_LE(placement.liveBlockCount(), 2u);
    for (uint32_t b = 0; b < placement.blockSlots(); b++) {
        if (placement.blockExists(b)) {
            EXPECT_EQ(placement.allocationCount(b), 0u);
        }
    }
}

TEST(D3D12BlockPlacement, RandomOperationsNeverOverlap) {
    for (uint32_t seed = 1; seed <= 4; seed++) {
        randomRun(false, seed);
        randomRun(true, seed);
    }
}

TEST(D3D12BlockPlacement, LinearPlacesInOrderAndReusesAnEmptiedBlock) {
    D3D12BlockPlacement placement(1024, 0, 2, true);
    auto a = placement.allocate(100, 1);
    EXPECT_TRUE(a.placed && a.newBlock);
    EXPECT_EQ(a.offset, 0u);
    auto b = placement.allocate(100, 256);
    EXPECT_EQ(b.block, a.block);
    EXPECT_EQ(b.offset, 256u);
    // Freeing the first does not make its space reusable while the block is in use.
    placement.free(a.block, a.offset, 100);
    auto c = placement.allocate(100, 1);
    EXPECT_EQ(c.offset, 356u);
    placement.free(b.block, b.offset, 100);
    placement.free(c.block, c.offset, 100);
    // The block is empty: it stays (the only one) and starts again at 0.
    EXPECT_EQ(placement.liveBlockCount(), 1u);
    auto d = placement.allocate(1000, 1);
    EXPECT_FALSE(d.newBlock);
    EXPECT_EQ(d.offset, 0u);
    // Full block: a second one, then the limit.
    EXPECT_TRUE(placement.allocate(100, 1).newBlock);
    EXPECT_FALSE(placement.allocate(1000, 1).placed);
}

TEST(D3D12BlockPlacement, FirstFitMergesFreedNeighbours) {
    D3D12BlockPlacement placement(1024, 1, 1, false);
    auto a = placement.allocate(256, 1), b = placement.allocate(256, 1), c = placement.allocate(256, 1);
    EXPECT_FALSE(a.newBlock); // the minimum block exists from the start
    EXPECT_EQ(c.offset, 512u);
    placement.free(a.block, a.offset, 256);
    placement.free(b.block, b.offset, 256);
    auto d = placement.allocate(512, 1);
    EXPECT_TRUE(d.placed);
    EXPECT_EQ(d.offset, 0u);
    EXPECT_FALSE(placement.allocate(512, 1).placed);
    EXPECT_TRUE(placement.allocate(256, 256).placed);
    // Larger than a block, zero-sized, or a bad alignment: never placed.
    EXPECT_FALSE(placement.allocate(2048, 1).placed);
    EXPECT_FALSE(placement.allocate(0, 1).placed);
    EXPECT_FALSE(placement.allocate(16, 3).placed);
}

} // namespace
