// The RDP's loads over the real framebuffer records (no GPU): the TMEM ranges a
// load from a framebuffer fills, the tile copy of the rectangle it reads (one per
// region and workload), and what a tile sampling those words is told.
#include "gpu/framebuffer_load_tracker.h"
#include "gpu/framebuffer_operations.h"

#include "lumra/core/state.h"
#include "lumra/rdp/rdp.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Lumra;

TEST(ManagerLoadTracker, ATileLoadFromAFramebufferRecordsItsRangeAndOneCopyPerWorkload) {
    std::vector<std::uint8_t> rdram(4u << 20);
    State state(rdram.data(), std::uint32_t(rdram.size()), nullptr, nullptr);
    RDP rdp(&state);
    state.attach(nullptr, &rdp);
    FramebufferManager framebuffers;
    ManagerLoadTracker tracker(framebuffers);
    state.setFramebufferTracker(&tracker);
    Lumra::Framebuffer& fb = framebuffers.get(0x100000, 2, 320, 240);
    fb.writeStamp = framebuffers.nextWriteStamp();

    // 64 texels (16 words) by 16 rows from (4, 10) of the 320-pixel 16-bit image.
    rdp.setTextureImage(0, 2, 320, 0x100000);
    rdp.setTile(0, 0, 2, 16, 32, 0, 0, 0, 0, 0, 0, 0);
    rdp.loadTile(0, 16, 40, 16 + 4 * 63, 40 + 4 * 15);
    ASSERT_EQ(state.pendingOperations.size(), 1u);
    const CreateTileCopyOperation* op = asCreateTileCopy(state.pendingOperations[0]);
    ASSERT_NE(op, nullptr);
    // The record is packed: its fields are read by value.
    const std::uint32_t address = op->address;
    const FramebufferTileRegion region = op->region;
    const std::uint64_t copy = op->id;
    EXPECT_EQ(address, 0x100000u);
    EXPECT_EQ(region.left, 4u);
    EXPECT_EQ(region.top, 10u);
    EXPECT_EQ(region.right, 68u);
    EXPECT_EQ(region.bottom, 26u);

    // The tile that samples the loaded words is told of the copy, once the ranges settled.
    TMEMRegionAnswer answer = tracker.findTMEMRegion(32, 32 + 16 * 15 + 16, 64, 2, 0, false, 0);
    EXPECT_EQ(answer.flag, 1);
    EXPECT_EQ(answer.copyId, copy);
    EXPECT_EQ(answer.copyWidth, 64);
    EXPECT_EQ(answer.copyHeight, 16);
    EXPECT_EQ(answer.reinterpret, 0);
    ASSERT_FALSE(framebuffers.tmemRegions().empty());
    EXPECT_EQ(framebuffers.tmemRegions().back().tileCopyId, copy);

    // The same load again reuses the copy; the next workload makes another.
    rdp.loadTile(0, 16, 40, 16 + 4 * 63, 40 + 4 * 15);
    EXPECT_EQ(state.pendingOperations.size(), 1u);
    framebuffers.resetTileCopies();
    framebuffers.resetTMEMRegionFlags();
    rdp.loadTile(0, 16, 40, 16 + 4 * 63, 40 + 4 * 15);
    ASSERT_EQ(state.pendingOperations.size(), 2u);
    const CreateTileCopyOperation* next = asCreateTileCopy(state.pendingOperations[1]);
    ASSERT_NE(next, nullptr);
    const std::uint64_t nextCopy = next->id;
    EXPECT_NE(nextCopy, copy);
    answer = tracker.findTMEMRegion(32, 32 + 16 * 15 + 16, 64, 2, 0, false, 0);
    EXPECT_EQ(answer.copyId, nextCopy);

    // Words no load from a framebuffer filled tell nothing.
    answer = tracker.findTMEMRegion(400, 420, 64, 2, 0, false, 0);
    EXPECT_EQ(answer.flag, 0);
    EXPECT_EQ(answer.copyWidth, 0);
    state.setFramebufferTracker(nullptr);
}

} // namespace
