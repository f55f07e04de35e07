// The workload records: reset defaults, framebuffer pairs and projections, the upload
// ranges and the output-buffer sizes.
#include "lumra/core/workload.h"

#include <gtest/gtest.h>

namespace {

// Builds a one-triangle draw call from the two mode words, the high one in the upper 32 bits. The
// cast has to come before the shift, because shifting a 32-bit value by 32 is undefined.
Lumra::DrawCall call(std::uint32_t otherModeLow, std::uint32_t otherModeHigh) {
    Lumra::DrawCall c;
    c.otherMode = static_cast<std::uint64_t>(otherModeHigh) << 32 | otherModeLow;
    c.triangleCount = 1;
    return c;
}

TEST(Workload, ResetDefaultsKeepIndexZeroValid) {
    Lumra::Workload w;
    // Leftovers of an earlier frame, planted so that begin() has something to clear.
    w.drawData.pos.assign(300, 1.0f);
    w.drawData.clipRatios.push_back({{3, 3, 3, 3}});
    w.drawCallCount = 5;
    w.ditherNoiseStrength = 4.0f;
    w.begin(77);
    EXPECT_EQ(w.beginNumber, 77u);
    EXPECT_EQ(w.drawCallCount, 0u);
    EXPECT_EQ(w.ditherNoiseStrength, 1.0f);
    EXPECT_EQ(w.framebufferPairCount, 0u);
    // The count says how many pairs are in use, while the vector already holds one. Index 0 can
    // thus be read before a pair has been opened.
    EXPECT_EQ(w.framebufferPairs.size(), 1u);
    EXPECT_EQ(w.currentFramebufferPairIndex(), 0u);
    const Lumra::DrawData& d = w.drawData;
    EXPECT_TRUE(d.pos.empty());
    EXPECT_GE(d.pos.capacity(), 300u);  // capacity is kept
    ASSERT_EQ(d.clipRatios.size(), 1u);
    EXPECT_EQ(d.clipRatios[0].v[0], 1);
    EXPECT_EQ(d.clipRatios[0].v[2], -1);
    ASSERT_EQ(d.viewports.size(), 1u);
    EXPECT_EQ(d.viewports[0].scale[1], 1.0f);
    EXPECT_EQ(d.viewports[0].translate[2], 0.0f);
    // One diagonal and one off-diagonal element are sampled to recognise the identity matrix in
    // each default entry.
    for (const auto* m : {&d.viewTransforms, &d.projTransforms, &d.viewProjTransforms, &d.worldTransforms}) {
        ASSERT_EQ(m->size(), 1u);
        EXPECT_EQ((*m)[0](2, 2), 1.0f);
        EXPECT_EQ((*m)[0](3, 2), 0.0f);
    }
    ASSERT_EQ(d.matrixGroups.size(), 1u);
    EXPECT_EQ(d.matrixGroups[0].id, 0xFFFFFFFFu);
    EXPECT_EQ(d.matrixGroups[0].POS, 2);
    EXPECT_EQ(d.matrixGroups[0].ORDER, 1);
    EXPECT_EQ(d.matrixGroups[0].VERT, 0);
    for (const auto* v : {&d.worldGroupIndices, &d.viewProjGroupIndices, &d.worldSegmentedAddresses,
                          &d.worldPhysicalAddresses, &d.worldVertexStarts}) {
        ASSERT_EQ(v->size(), 1u);
        EXPECT_EQ((*v)[0], 0u);
    }
    EXPECT_EQ(d.viewportOrigins, std::vector<std::uint16_t>{0});
    EXPECT_TRUE(d.triPos.empty());
    EXPECT_EQ(sizeof(Lumra::MatrixGroup), 20u);
}

TEST(Workload, FramebufferPairsReuseAnEmptyLastPair) {
    Lumra::Workload w;
    EXPECT_TRUE(w.addFramebufferPair(0x100000, 0, 2, 320, 0x200000));
    EXPECT_EQ(w.currentFramebufferPairIndex(), 0u);
    // Still empty: the next opening overwrites it.
    w.framebufferPairs[0].discardedAddresses.push_back(0x300000);  // does not count
    // The result tells whether a further pair was counted: false here, since the empty pair is
    // overwritten and the count stays at 1.
    EXPECT_FALSE(w.addFramebufferPair(0x180000, 0, 3, 640, 0x280000));
    EXPECT_EQ(w.framebufferPairCount, 1u);
    EXPECT_EQ(w.framebufferPairs[0].colorAddress, 0x180000u);
    EXPECT_TRUE(w.framebufferPairs[0].discardedAddresses.empty());
    Lumra::FramebufferPair& pair = w.currentFramebufferPair();
    pair.addProjection(0, 3);
    // A draw call makes the pair non-empty, so the next opening must leave it alone and move on to
    // index 1.
    pair.addDrawCall(call(0, 3u << 20));
    EXPECT_TRUE(w.addFramebufferPair(0x1C0000, 0, 2, 320, 0x280000));
    EXPECT_EQ(w.framebufferPairCount, 2u);
    EXPECT_EQ(w.currentFramebufferPairIndex(), 1u);
    w.framebufferPairs[1].startOperations.push_back({});
    EXPECT_TRUE(w.addFramebufferPair(0x1E0000, 0, 2, 320, 0x280000));  // operations make a pair non-empty
}

TEST(Workload, PairsCountDepthDitherAndFillRectangles) {
    Lumra::FramebufferPair pair;
    pair.reset();
    EXPECT_FALSE(pair.findLastProjection(0, 3));
    EXPECT_EQ(pair.addProjection(0, 3), 0u);
    EXPECT_TRUE(pair.findLastProjection(0, 3));
    EXPECT_FALSE(pair.findLastProjection(0, 4));
    // Bits 20 and 21 of the high word hold the cycle type, where 3 is fill, and bits 6 and 7 the
    // dither mode, which picks the ditherCounts entry.
    pair.addDrawCall(call(0, (3u << 20) | (2u << 6)));  // fill mode, dither 2
    EXPECT_TRUE(pair.onlyFillRectangles);
    EXPECT_FALSE(pair.depthRead);
    pair.addDrawCall(call(1u << 4, 0));  // one-cycle: ends the fill-only run for good
    EXPECT_FALSE(pair.onlyFillRectangles);
    EXPECT_TRUE(pair.depthRead);
    EXPECT_FALSE(pair.depthWrite);
    EXPECT_EQ(pair.addProjection(5, 1), 1u);
    // A fill again, yet onlyFillRectangles stays false: one other draw call settles it until the
    // next reset.
    pair.addDrawCall(call(1u << 5, 3u << 20));
    EXPECT_FALSE(pair.onlyFillRectangles);
    EXPECT_TRUE(pair.depthWrite);
    EXPECT_EQ(pair.drawCallCount, 3u);
    EXPECT_EQ(pair.ditherCounts[2], 1u);
    // The second and third draw calls leave the dither bits at 0, so both are counted here.
    EXPECT_EQ(pair.ditherCounts[0], 2u);
    // Draw calls go to the projection added last, so the third one counts for projection 1 and not
    // for this one.
    EXPECT_EQ(pair.projections[0].drawCallCount, 2u);
}

TEST(Workload, ProjectionScissorIgnoresNullScissors) {
    Lumra::Projection p;
    p.reset();
    Lumra::DrawCall c = call(0, 0);
    p.addDrawCall(c);  // default scissor is null
    EXPECT_TRUE(p.scissorRect.isNull());
    c.scissor = {0, 0, 100, 80};
    p.addDrawCall(c);
    c.scissor = {40, 20, 200, 60};
    p.addDrawCall(c);
    // The union of both rectangles: the smaller left and top (0, 0) and the larger right and
    // bottom (200, 80). Had the null default taken part, it could have distorted the result.
    EXPECT_EQ(p.scissorRect, Lumra::FixedRect(0, 0, 200, 80));
    p.reset();
    EXPECT_EQ(p.drawCallCount, 0u);
    // Since old entries remain, drawCallCount and not the size of drawCalls tells how many are
    // valid.
    EXPECT_GE(p.drawCalls.size(), 3u);  // entries are kept for reuse
}

TEST(Workload, RectangleBlendCheck) {
    // Bit 14 is force blend. The fields of the second cycle lie two bits below those of the first,
    // which is why 0x0C840000 >> 2 = 0x03210000 describes the same blend there.
    const struct {
        std::uint32_t low, high;
        bool result;
    } single[] = {
        {0x0C840000u | (1u << 14), 0, false},                // 1-cycle, force blend, A zero / blend colour / memory alpha
        {0x0C840000u, 0, true},                              // without force blend no cycle counts
        {0x03210000u | (1u << 14), 1u << 20, false},         // 2-cycle, second-cycle fields
        {0x03210000u | (1u << 14), 0, true},                 // 1-cycle ignores the second cycle
        {0x0C840000u | (1u << 14), 3u << 20, true},          // fill mode has no blender cycle
        {0x0C840000u | (1u << 14) | 0x03000000u, 0, false},  // other bits are masked off
    };
    for (const auto& c : single) {
        Lumra::FramebufferPair pair;
        pair.reset();
        pair.addProjection(0, 3);
        pair.addDrawCall(call(c.low, c.high));
        EXPECT_EQ(pair.rectangleBlendCheck(), c.result) << std::hex << c.low << " " << c.high;
    }
    Lumra::FramebufferPair empty;
    empty.reset();
    EXPECT_TRUE(empty.rectangleBlendCheck());
    Lumra::FramebufferPair two;
    two.reset();
    two.addProjection(0, 3);
    two.addDrawCall(call(0x0C840000u | (1u << 14), 0));
    two.addDrawCall(call(0x0C840000u | (1u << 14), 0));
    // The same draw call fails the check when it is alone but passes as one of two, so the check
    // concerns pairs with a single draw call.
    EXPECT_TRUE(two.rectangleBlendCheck());
    Lumra::FramebufferPair triangles;  // only Rectangle projections are looked at
    triangles.reset();
    triangles.addProjection(0, 4);
    triangles.addDrawCall(call(0x0C840000u | (1u << 14), 0));
    EXPECT_TRUE(triangles.rectangleBlendCheck());
}

TEST(Workload, UploadRangesAndOutputBuffers) {
    Lumra::Workload w;
    w.drawData.pos.assign(9, 0.0f);
    w.drawData.colNorm.assign(12, 0);
    w.drawData.worldIndices.assign(100, 0);
    w.updateDrawBufferCounters();
    EXPECT_EQ(w.drawBufferRanges[0].end, 9u);
    EXPECT_EQ(w.drawBufferRanges[4].end, 12u);
    // begin() was not called, so a newly built workload must already hold its defaults.
    EXPECT_EQ(w.drawBufferRanges[21].end, 1u);  // the default viewport
    auto uploads = w.buildUploadList(true);
    ASSERT_EQ(uploads.size(), 23u);
    EXPECT_TRUE(uploads[0].pending());
    EXPECT_EQ(uploads[4].formats, (std::vector<std::uint32_t>{51, 53}));
    // The argument of buildUploadList() adds just the 64 to these flags.
    EXPECT_EQ(uploads[11].flags, 6u | 64u);
    EXPECT_EQ(w.buildUploadList(false)[11].flags, 6u);
    EXPECT_EQ(uploads[13].stride, 128u);
    EXPECT_EQ(uploads[14].pair, 16u);
    // Marks the present contents as uploaded, after which no range is pending although the data is
    // still there.
    w.resetDrawBufferCounters();
    for (const auto& u : w.buildUploadList(true)) EXPECT_FALSE(u.pending());

    w.resizeGPUBuffers(false);
    // The 1,600 bytes come from the 100 world indices at 16 bytes each. After growing by half, the
    // size is rounded up to a multiple of 256.
    EXPECT_EQ(w.outputBuffers[0].capacity, 2560u);  // 1,600 * 3 / 2 = 2,400, raised to 2,560
    EXPECT_EQ(w.outputBuffers[1].capacity, 1280u);  // 800 -> 1,200 -> 1,280
    EXPECT_EQ(w.outputBuffers[6].capacity, 0u);
    EXPECT_EQ(w.outputBuffers[0].flags, 1u | 4u | 512u);
    // A marker value: it has to survive a resize that fits and is cleared by
    // resetScreenBufferUse() alone.
    w.outputBuffers[0].used = 640;
    w.resizeGPUBuffers(false);  // fits: nothing changes
    EXPECT_EQ(w.outputBuffers[0].used, 640u);
    w.resetScreenBufferUse();
    EXPECT_EQ(w.outputBuffers[0].used, 0u);
    // Growing by half gives 384, and the next multiple of 256 is 512.
    EXPECT_EQ(Lumra::grownBufferCapacity(256), 512u);
    EXPECT_STREQ(Lumra::flushReasonText(5), "All display lists were processed.");
    // A number without a text of its own gets the fallback sentence.
    EXPECT_STREQ(Lumra::flushReasonText(9), "No valid reason provided.");
}

TEST(Workload, UnitTexelSteps) {
    Lumra::DrawCall c;
    c.rectDsdx = 1024;
    // As a signed 16-bit value 0xFC00 is -1024. Steps have 10 fraction bits, so this is -1.0 and a
    // mirrored rectangle still counts as unit step, whereas 512 is 0.5 and does not.
    c.rectDtdy = static_cast<std::int16_t>(0xFC00);
    EXPECT_TRUE(Lumra::isUnitTexelStep(c));
    c.rectDtdy = 512;
    EXPECT_FALSE(Lumra::isUnitTexelStep(c));
}

} // namespace
