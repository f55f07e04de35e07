// The Direct3D 12 back end's host-independent decisions: the descriptor run
// allocator against a bitmap model, sampler descriptions and set layouts.
#include "d3d12/d3d12_logic.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

using namespace tavel;

namespace {

using Blocks = std::vector<std::pair<uint32_t, uint32_t>>;

// Maximal runs of free places in a bitmap: what the allocator's blocks must be
// once every free has been merged with its neighbours.
Blocks freeRuns(const std::vector<bool>& used) {
    Blocks runs;
    // The loop has no step of its own because both branches move i on. A run ends only at a used
    // place or at the end, so two runs never touch: free, free, used, free gives {0, 2} and {3,
    // 1}.
    for (uint32_t i = 0; i < used.size();) {
        if (used[i]) {
            i++;
            continue;
        }
        uint32_t start = i;
        while (i < used.size() && !used[i]) {
            i++;
        }
        runs.emplace_back(start, i - start);
    }
    return runs;
}

TEST(D3D12DescriptorRunAllocator, BestFitPicksTheSmallestBlockThatFits) {
    D3D12DescriptorRunAllocator a(64);
    // The three runs take 0 to 9, 10 to 29 and 30 to 39, which leaves one free block of 24 at 40.
    EXPECT_EQ(a.allocate(10), 0);
    EXPECT_EQ(a.allocate(20), 10);
    EXPECT_EQ(a.allocate(10), 30);
    a.free(0, 10);
    // Free blocks of 10 (at 0) and 24 (at 40): the block of 10 fits best.
    EXPECT_EQ(a.allocate(10), 0);
    EXPECT_EQ(a.freeCount(), 24u);
    // A block that is used up exactly leaves the list; no entry of size 0 stays behind.
    EXPECT_EQ(a.freeBlocks(), (Blocks{{40, 24}}));
}

TEST(D3D12DescriptorRunAllocator, FreeingMergesNeighboursBackIntoOneBlock) {
    D3D12DescriptorRunAllocator a(100);
    ASSERT_EQ(a.allocate(5), 0);
    ASSERT_EQ(a.allocate(7), 5);
    ASSERT_EQ(a.allocate(3), 12);
    // The three frees cover the ways to merge. This one has used places on both sides and stands
    // alone, the next joins the block after it, and the last closes the gap between two blocks.
    a.free(5, 7);
    EXPECT_EQ(a.freeBlocks(), (Blocks{{5, 7}, {15, 85}}));
    a.free(0, 5);
    EXPECT_EQ(a.freeBlocks(), (Blocks{{0, 12}, {15, 85}}));
    a.free(12, 3);
    EXPECT_EQ(a.freeBlocks(), (Blocks{{0, 100}}));
    EXPECT_EQ(a.freeCount(), 100u);
}

TEST(D3D12DescriptorRunAllocator, AmongEqualBlocksTheEarliestFreedIsTaken) {
    D3D12DescriptorRunAllocator a(30);
    ASSERT_EQ(a.allocate(4), 0);
    // The single places at 4 and 9 stay allocated as walls: without them the two freed blocks of 4
    // would merge with what lies beside them. The five runs add up to 30, so nothing else is free.
    ASSERT_EQ(a.allocate(1), 4);
    ASSERT_EQ(a.allocate(4), 5);
    ASSERT_EQ(a.allocate(1), 9);
    ASSERT_EQ(a.allocate(20), 10);
    // The block at 5 is freed before the block at 0, so a choice by lowest offset would return 0
    // first and fail.
    a.free(5, 4);
    a.free(0, 4);
    EXPECT_EQ(a.allocate(4), 5);
    EXPECT_EQ(a.allocate(4), 0);
}

TEST(D3D12DescriptorRunAllocator, RequestsThatCannotBeMetFail) {
    D3D12DescriptorRunAllocator a(16);
    EXPECT_EQ(a.allocate(17), -1); // more than freeCount
    ASSERT_EQ(a.allocate(4), 0);
    ASSERT_EQ(a.allocate(4), 4);
    ASSERT_EQ(a.allocate(4), 8);
    a.free(0, 4);
    // Eight places are free but in two blocks of four: fragmentation, not count.
    EXPECT_EQ(a.freeCount(), 8u);
    EXPECT_EQ(a.allocate(8), -1);
    // A refused request changes nothing, neither the count nor the blocks.
    EXPECT_EQ(a.freeCount(), 8u);
    // The rest at 12 became free before the block at 0.
    EXPECT_EQ(a.allocate(4), 12);
    EXPECT_EQ(a.allocate(4), 0);
    // The four runs of 4 now cover all 16 places, so even a single place is refused.
    EXPECT_EQ(a.allocate(1), -1);
    D3D12DescriptorRunAllocator none(0);
    EXPECT_EQ(none.allocate(1), -1);
}

TEST(D3D12DescriptorRunAllocator, MatchesABitmapModelOnRandomOperations) {
    for (uint32_t seed = 1; seed <= 20; seed++) {
        // The standard fixes the sequence of mt19937, so a seed and operation named in a failure
        // can be run again with the same steps.
        std::mt19937 rng(seed);
        const uint32_t size = 1 + rng() % 300;
        D3D12DescriptorRunAllocator a(size);
        std::vector<bool> used(size, false);
        std::vector<std::pair<uint32_t, uint32_t>> live;
        for (int op = 0; op < 2000; op++) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " op " << op);
            if (live.empty() || rng() % 2 == 0) {
                // Requests go up to a quarter of the size, for example 1 to 75 places out of 300,
                // so that many runs are live at once. For sizes below 4 the quotient is 0, and the
                // max keeps the modulo from dividing by zero.
                const uint32_t count = 1 + rng() % std::max(1u, size / 4);
                const Blocks runs = freeRuns(used);
                // Stays at this value when no free run is long enough, which then stands for an
                // expected refusal.
                uint32_t bestSize = UINT32_MAX;
                for (const auto& [start, n] : runs) {
                    if (n >= count && n < bestSize) {
                        bestSize = n;
                    }
                }
                const int32_t got = a.allocate(count);
                if (bestSize == UINT32_MAX) {
                    ASSERT_EQ(got, -1);
                    continue;
                }
                // Must hold before got is used as an index: a refusal here would mark places
                // outside the bitmap.
                ASSERT_GE(got, 0);
                // The run starts a free block of the best-fitting size.
                bool startsBestBlock = false;
                for (const auto& [start, n] : runs) {
                    startsBestBlock |= start == uint32_t(got) && n == bestSize;
                }
                ASSERT_TRUE(startsBestBlock) << "got " << got << " for " << count;
                for (uint32_t i = 0; i < count; i++) {
                    used[got + i] = true;
                }
                live.emplace_back(got, count);
            } else {
                const size_t k = rng() % live.size();
                // Copied out of the vector, not bound by reference, because the erase below moves
                // later elements into this place.
                const auto [offset, count] = live[k];
                live.erase(live.begin() + k);
                a.free(offset, count);
                for (uint32_t i = 0; i < count; i++) {
                    used[offset + i] = false;
                }
            }
            const Blocks runs = freeRuns(used);
            // The comparison includes order: the model lists its runs by rising offset, so
            // freeBlocks must do so too, with all neighbours merged.
            ASSERT_EQ(a.freeBlocks(), runs);
            uint32_t freeCount = 0;
            for (const auto& r : runs) {
                freeCount += r.second;
            }
            ASSERT_EQ(a.freeCount(), freeCount);
        }
    }
}

TEST(D3D12Sampler, FilterAnisotropyAndComparison) {
    struct Case {
        RenderFilter minF, magF;
        RenderMipmapMode mip;
        bool aniso, compare;
        uint32_t filter, maxAniso, func;
    };
    // The filter is a set of bits: 0x01 linear mip, 0x04 linear magnification, 0x10 linear
    // minification, 0x40 anisotropic, 0x80 comparison. The first case is 0x80 + 0x40 + 0x15 =
    // 0xD5. Anisotropy forces all three linear, so the nearest case gives 0x55.
    const Case cases[] = {
        {RenderFilter::LINEAR, RenderFilter::LINEAR, RenderMipmapMode::LINEAR, true, true, 0xD5, 8, 5},
        {RenderFilter::NEAREST, RenderFilter::NEAREST, RenderMipmapMode::NEAREST, true, false, 0x55, 8, 1},
        {RenderFilter::LINEAR, RenderFilter::LINEAR, RenderMipmapMode::LINEAR, false, false, 0x15, 1, 1},
        {RenderFilter::NEAREST, RenderFilter::NEAREST, RenderMipmapMode::NEAREST, false, false, 0x00, 1, 1},
        {RenderFilter::LINEAR, RenderFilter::NEAREST, RenderMipmapMode::NEAREST, false, true, 0x90, 1, 5},
        {RenderFilter::NEAREST, RenderFilter::LINEAR, RenderMipmapMode::LINEAR, false, false, 0x05, 1, 1},
    };
    for (const Case& c : cases) {
        RenderSamplerDesc desc;
        desc.minFilter = c.minF;
        desc.magFilter = c.magF;
        desc.mipmapMode = c.mip;
        desc.anisotropyEnabled = c.aniso;
        desc.comparisonEnabled = c.compare;
        // Both values are set in each case, yet they count only when their switch is on: otherwise
        // the expected anisotropy is 1 and the comparison is 1, which is never.
        desc.maxAnisotropy = 8;
        desc.comparisonFunc = RenderComparisonFunction::GREATER;
        const D3D12SamplerValues v = d3d12SamplerValues(desc);
        EXPECT_EQ(v.filter, c.filter);
        EXPECT_EQ(v.maxAnisotropy, c.maxAniso);
        EXPECT_EQ(v.comparisonFunc, c.func);
    }
}

TEST(D3D12Sampler, BorderColoursAddressModesAndLevels) {
    RenderSamplerDesc desc;
    desc.addressU = RenderTextureAddressMode::CLAMP;
    desc.addressV = RenderTextureAddressMode::MIRROR_ONCE;
    desc.addressW = RenderTextureAddressMode::BORDER;
    desc.mipLODBias = -0.5f;
    desc.minLOD = 1.0f;
    desc.maxLOD = 4.0f;
    const std::pair<RenderBorderColor, std::vector<float>> colours[] = {
        {RenderBorderColor::OPAQUE_WHITE, {1, 1, 1, 1}},
        {RenderBorderColor::OPAQUE_BLACK, {0, 0, 0, 1}},
        {RenderBorderColor::TRANSPARENT_BLACK, {0, 0, 0, 0}},
    };
    // Only the border colour changes from one pass to the next, so the address modes and levels
    // must come out the same each time. The expected modes are Direct3D's numbers: 3 clamp, 4
    // border, 5 mirror once.
    for (const auto& [colour, rgba] : colours) {
        desc.borderColor = colour;
        const D3D12SamplerValues v = d3d12SamplerValues(desc);
        EXPECT_EQ(std::vector<float>(v.borderColor, v.borderColor + 4), rgba);
        EXPECT_EQ(v.addressU, 3u);
        EXPECT_EQ(v.addressV, 5u);
        EXPECT_EQ(v.addressW, 4u);
        EXPECT_EQ(v.mipLODBias, -0.5f);
        EXPECT_EQ(v.minLOD, 1.0f);
        EXPECT_EQ(v.maxLOD, 4.0f);
    }
}

TEST(D3D12DescriptorSetLayout, FixedRangesCountViewsAndSamplersApart) {
    // What marks a range as immutable is that its pointer to this array is not null; the entries
    // themselves are null here.
    const RenderSampler* immutable[2] = {nullptr, nullptr};
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::CONSTANT_BUFFER, 2, 0, nullptr},
        {RenderDescriptorRangeType::SAMPLER, 3, 2, nullptr},
        {RenderDescriptorRangeType::SAMPLER, 2, 5, immutable}, // immutable: view places, no sampler places
        {RenderDescriptorRangeType::TEXTURE, 1, 7, nullptr},
    };
    RenderDescriptorSetDesc desc;
    desc.descriptorRanges = ranges;
    desc.descriptorRangesCount = 4;
    const D3D12DescriptorSetLayout layout = d3d12DescriptorSetLayout(desc);
    EXPECT_EQ(layout.viewCount, 5u);
    EXPECT_EQ(layout.samplerCount, 3u);
    // One entry for each binding, counted separately for views and samplers. Bindings 0 and 1 are
    // views 0 and 1, bindings 2 to 4 are samplers 0 to 2, the immutable ones at 5 and 6 take views
    // 2 and 3, and the texture takes view 4.
    EXPECT_EQ(layout.descriptorHeapIndices, (std::vector<uint32_t>{0, 1, 0, 1, 2, 2, 3, 4}));
    EXPECT_EQ(layout.descriptorTypeMaxIndex, 7u);
    const auto sampler = layout.place(3);
    EXPECT_EQ(sampler.type, RenderDescriptorRangeType::SAMPLER);
    EXPECT_TRUE(sampler.inSamplerRun);
    // Binding 3 is the second of the three samplers that start at binding 2, hence index 1.
    EXPECT_EQ(sampler.indexInRun, 1u);
    EXPECT_FALSE(layout.place(5).inSamplerRun);
    EXPECT_EQ(layout.place(7).type, RenderDescriptorRangeType::TEXTURE);
}

TEST(D3D12DescriptorSetLayout, BoundlessLastRangeContinuesLinearly) {
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0, nullptr},
        {RenderDescriptorRangeType::SAMPLER, 1, 1, nullptr},
        {RenderDescriptorRangeType::TEXTURE, 1, 2, nullptr},
    };
    RenderDescriptorSetDesc desc;
    desc.descriptorRanges = ranges;
    desc.descriptorRangesCount = 3;
    desc.lastRangeIsBoundless = true;
    desc.boundlessRangeSize = 100;
    const D3D12DescriptorSetLayout layout = d3d12DescriptorSetLayout(desc);
    // One constant buffer and 100 textures. The boundless size replaces the count of 1 given in
    // the last range.
    EXPECT_EQ(layout.viewCount, 101u);
    EXPECT_EQ(layout.samplerCount, 1u);
    EXPECT_EQ(layout.descriptorTypeMaxIndex, 2u);
    const auto first = layout.place(2);
    // Binding 101 lies past descriptorTypeMaxIndex, so its place is counted on from the last
    // range: 1 + 99 = 100, with that range's type.
    const auto last = layout.place(2 + 99);
    EXPECT_EQ(first.indexInRun, 1u);
    EXPECT_EQ(last.indexInRun, 100u); // the last of 101 view places
    EXPECT_EQ(last.type, RenderDescriptorRangeType::TEXTURE);
    EXPECT_FALSE(last.inSamplerRun);
}

TEST(D3D12DescriptorSetLayout, ConstantBufferViewsRoundTo256) {
    // Sizes round up to the next multiple of 256, so 257 needs 512. Exact multiples stay as they
    // are, and 0 stays 0.
    const std::pair<uint64_t, uint64_t> cases[] = {{0, 0}, {1, 256}, {255, 256}, {256, 256}, {257, 512}, {4096, 4096}};
    for (const auto& [size, view] : cases) {
        EXPECT_EQ(d3d12ConstantBufferViewSize(size), view) << size;
    }
}

TEST(D3D12Adapter, ChoiceByMemoryAndPreferredName) {
    // The fields are name, memory and whether a device could be made. D has the most memory but no
    // device, so it must lose in each case below.
    const std::vector<D3D12AdapterCandidate> adapters = {
        {"A", 4096, true}, {"B", 4096, true}, {"C", 1024, true}, {"D", 8192, false}, {"E", 2048, true}};
    struct Case {
        const char* preferred;
        int32_t chosen;
    };
    const Case cases[] = {
        {"", 0},        // equal memory: the first enumerated wins
        {"C", 2},       // preferred name wins with less memory
        {"nothing", 0}, // no match: the most memory
        {"D", 0},       // a preferred adapter that made no device is not taken
        {"E", 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(d3d12ChooseAdapter(adapters, c.preferred), c.chosen) << c.preferred;
    }
    // The preferred name ends the search: a later adapter with more memory is not taken.
    EXPECT_EQ(d3d12ChooseAdapter({{"A", 1, true}, {"B", 2, true}, {"C", 9, true}}, "B"), 1);
    // With no usable adapter, or none at all, the result is -1, which a caller must check before
    // using it as an index.
    EXPECT_EQ(d3d12ChooseAdapter({{"A", 1, false}}, ""), -1);
    EXPECT_EQ(d3d12ChooseAdapter({}, ""), -1);
}

TEST(D3D12Adapter, ListingFlagsAndHDRThreshold) {
    EXPECT_TRUE(d3d12AdapterIsListed(0));
    EXPECT_FALSE(d3d12AdapterIsListed(D3D12AdapterFlagRemote));
    EXPECT_FALSE(d3d12AdapterIsListed(D3D12AdapterFlagSoftware));
    // Only the remote and software flags hide an adapter; another bit leaves it in the list.
    EXPECT_TRUE(d3d12AdapterIsListed(4));
    // The threshold itself does not count: exactly 512 MiB is refused and one byte more is enough.
    EXPECT_FALSE(d3d12PrefersHDR(512ull << 20));
    EXPECT_TRUE(d3d12PrefersHDR((512ull << 20) + 1));
}

TEST(D3D12SwapChain, FlagsAndPresentParameters) {
    EXPECT_EQ(d3d12SwapChainFlags(false), 0x40u);
    // 0x40 asks for the waitable object and is present either way; 0x800 is added to allow
    // tearing.
    EXPECT_EQ(d3d12SwapChainFlags(true), 0x840u);
    struct Case {
        bool vsync, presentWait, tearing;
        uint32_t interval, flags;
    };
    const Case cases[] = {
        {true, true, true, 0, 0}, // the normal case: paced by the waitable object, no tearing
        {true, true, false, 0, 0},      {true, false, true, 1, 0},   // vertical sync without present wait
        {false, false, true, 0, 0x200},                              // tearing when allowed
        {false, true, true, 0, 0x200},  {false, false, false, 0, 0}, // tearing not supported
    };
    for (const Case& c : cases) {
        // Tearing reaches the function through the swap chain flags. DXGI accepts the present flag
        // 0x200 only with an interval of 0, so it goes with vertical sync off and never with the
        // interval of 1.
        const D3D12PresentParameters p = d3d12PresentParameters(c.vsync, c.presentWait, d3d12SwapChainFlags(c.tearing));
        EXPECT_EQ(p.syncInterval, c.interval) << c.vsync << c.presentWait << c.tearing;
        EXPECT_EQ(p.flags, c.flags) << c.vsync << c.presentWait << c.tearing;
    }
}

TEST(D3D12Queue, TimestampsInNanoseconds) {
    EXPECT_EQ(d3d12TimestampNanoseconds(10000000, 10000000), 1000000000u);
    // 1000000000 / 3 is 333333333.3, and the fraction is dropped.
    EXPECT_EQ(d3d12TimestampNanoseconds(1, 3), 333333333u); // truncated
    EXPECT_EQ(d3d12TimestampNanoseconds(0, 1), 0u);
    EXPECT_EQ(d3d12TimestampNanoseconds(7, 1), 7000000000u); // frequency 1 when it could not be read
}

TEST(D3D12Queue, SemaphoreWaitsReadValuesBeforeTheSubmissionsSignals) {
    std::vector<uint64_t> semaphores = {1, 1}; // fences start at 1
    // Waits on a never-signalled semaphore pass at once: they wait for 1.
    D3D12SubmissionValues v = d3d12SubmissionValues(semaphores, {0}, {1});
    EXPECT_EQ(v.waitValues, (std::vector<uint64_t>{1}));
    EXPECT_EQ(v.signalValues, (std::vector<uint64_t>{2}));
    // Waiting for and signalling one semaphore in one submission.
    v = d3d12SubmissionValues(semaphores, {1}, {1});
    EXPECT_EQ(v.waitValues, (std::vector<uint64_t>{2}));
    EXPECT_EQ(v.signalValues, (std::vector<uint64_t>{3}));
    v = d3d12SubmissionValues(semaphores, {0, 1}, {0, 1});
    EXPECT_EQ(v.waitValues, (std::vector<uint64_t>{1, 3}));
    EXPECT_EQ(v.signalValues, (std::vector<uint64_t>{2, 4}));
    // The vector passed in is updated and carries the values from one submission to the next, so
    // submissions must be computed in the order they are made.
    EXPECT_EQ(semaphores, (std::vector<uint64_t>{2, 4}));
}

} // namespace
