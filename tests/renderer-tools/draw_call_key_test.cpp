// The draw-call key of "Create draw call mod": tile hashes by position (a tile copy
// and a tile without hash give 0), the call's words, and the containment test.
#include "lumra/presets/draw_call_preset.h"

#include "lumra/core/workload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>

using namespace Lumra;

namespace {

TEST(DrawCallKey, TilesByPositionAndTheCallsWords) {
    Workload w;
    DrawCall call;
    call.tileIndex = std::uint32_t(w.drawData.callTiles.size());
    call.tileCount = 3;
    const std::uint64_t h0 = 0x1111222233334444ull, h2 = 0x5555666677778888ull;
    DrawCallTile tile{};
    tile.texture = h0;
    w.drawData.callTiles.push_back(tile);
    // The second tile samples a framebuffer's copy: its hash does not count.
    tile.texture = 0x9999ull;
    tile.fromFramebuffer = 1;
    w.drawData.callTiles.push_back(tile);
    tile.texture = h2;
    tile.fromFramebuffer = 0;
    w.drawData.callTiles.push_back(tile);
    call.colorCombiner = 0xAAAABBBBCCCCDDDDull;
    call.otherMode = 0x0011223344556677ull;
    call.geometryMode = 0x00220405;
    const DrawCallKey key(call, w.drawData.callTiles);
    EXPECT_EQ(std::to_array(key.tmemHashes), (std::array<std::uint64_t, 8>{h0, 0, h2, 0, 0, 0, 0, 0}));
    EXPECT_EQ(key.combineL, 0xCCCCDDDDu);
    EXPECT_EQ(key.combineH, 0xAAAABBBBu);
    EXPECT_EQ(key.otherModeL, 0x44556677u);
    EXPECT_EQ(key.otherModeH, 0x00112233u);
    EXPECT_EQ(key.geometryMode, 0x00220405u);

    // A tile count past the list stops at its end; more than eight count as eight.
    call.tileCount = 40;
    EXPECT_EQ(std::to_array(DrawCallKey(call, w.drawData.callTiles).tmemHashes), std::to_array(key.tmemHashes));

    DrawCallKey other = key;
    EXPECT_TRUE(other == key);
    EXPECT_EQ(other.hash(), key.hash());
    other.geometryMode ^= 1;
    EXPECT_FALSE(other == key);
    EXPECT_NE(other.hash(), key.hash());
}

TEST(DrawCallKey, HashesContainedInLooksUpToTheOthersFirstZero) {
    auto keyOf = [](std::array<std::uint64_t, 8> hashes) {
        DrawCallKey k;
        std::copy(hashes.begin(), hashes.end(), std::begin(k.tmemHashes));
        return k;
    };
    struct Case {
        std::array<std::uint64_t, 8> mine, theirs;
        bool contained;
    };
    const Case cases[] = {
        {{1, 0, 2}, {2, 1}, true},        // zeros of mine are skipped wherever they stand
        {{1, 2}, {1, 0, 2}, false},       // theirs is searched only up to its first zero
        {{}, {}, true},
        {{3}, {1, 2}, false},
        {{2, 2, 1}, {1, 2, 5}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(keyOf(c.mine).hashesContainedIn(keyOf(c.theirs)), c.contained);
}

} // namespace
