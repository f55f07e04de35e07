// The draw state: the draw call under construction, its submission into the current
// framebuffer pair, draw-call groups, texel use by the combiner, and the interrupts.
#include "lumra/core/draw_attribute.h"
#include "lumra/core/interpreter.h"
#include "lumra/core/state.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

class DrawState : public ::testing::Test {
protected:
    // The state takes the address of the RAM buffer, so ram has to be declared before state. The
    // workload is declared after it and is therefore attached in the body. One pair with one
    // projection is opened because submitted calls are stored in the current projection.
    DrawState() : ram(1 << 16), state(ram.data(), static_cast<std::uint32_t>(ram.size()), &mi, &check) {
        state.setWorkload(&workload);
        // The counter is static, as the callback is a plain function without an object, so it
        // would otherwise keep its value from the previous test.
        checks = 0;
        workload.addFramebufferPair(0x1000, 0, 2, 320, 0x2000);
        workload.currentFramebufferPair().addProjection(0, 3);
    }
    static void check() { ++checks; }
    static int checks;
    std::vector<std::uint8_t> ram;
    std::uint32_t mi = 0;
    Lumra::State state;
    Lumra::Workload workload;
};
int DrawState::checks = 0;

TEST_F(DrawState, ResetDrawCallMarksEverythingChanged) {
    // Bits 0 to 27 are set, so the first attribute update copies the whole state instead of
    // relying on values from an earlier call.
    EXPECT_EQ(state.changedAttributes, 0x0FFFFFFFu);
    EXPECT_TRUE(state.drawCall.scissor.isNull());
    EXPECT_TRUE(state.drawCall.rect.isNull());
    EXPECT_EQ(state.drawCall.rectLeftOrigin, 0x800);
    EXPECT_EQ(state.drawCall.scissorRightOrigin, 0x800);
    EXPECT_EQ(state.drawCall.minWorldTransformIndex, 0xFFFF);
    EXPECT_EQ(state.ramCheckPending, 1u);
}

TEST_F(DrawState, SubmittingAppendsOnlyCallsWithTriangles) {
    // The call has no triangles yet, so nothing is appended.
    state.submitDrawCall();
    EXPECT_EQ(workload.drawCallCount, 0u);
    state.drawCall.triangleCount = 2;
    state.drawCall.loadCount = 3;
    state.drawCall.colorCombiner = 0x1234;
    state.changedAttributes = 1u << Lumra::DrawAttribute::Combine;
    // A marked attribute means that the call under construction cannot go on with the new state,
    // so it is submitted and the result is true. With no marks, as at the end of this test,
    // nothing is submitted and the result is false.
    EXPECT_TRUE(state.checkDrawCallChange());
    EXPECT_EQ(workload.drawCallCount, 1u);
    const Lumra::DrawCall& added = workload.framebufferPairs[0].projections[0].drawCalls[0];
    EXPECT_EQ(added.index, 0u);
    EXPECT_EQ(added.triangleCount, 2u);
    // The stored call keeps the mask that was current when it was submitted; Combine is bit 7.
    EXPECT_EQ(added.changedAttributes, 1u << 7);
    // The next call inherits the state but starts without triangles or loads.
    EXPECT_EQ(state.drawCall.triangleCount, 0u);
    EXPECT_EQ(state.drawCall.loadCount, 0u);
    EXPECT_EQ(state.drawCall.colorCombiner, 0x1234u);
    state.changedAttributes = 0;
    EXPECT_FALSE(state.checkDrawCallChange());
}

TEST_F(DrawState, GroupsSpanTheirCallsAndStayOpenAcrossEmptyOnes) {
    state.beginDrawCallGroup(0xABCD);
    state.submitDrawCall();  // no triangles: nothing, the group stays open and empty
    state.drawCall.triangleCount = 1;
    state.submitDrawCall();
    state.drawCall.triangleCount = 1;
    state.submitDrawCall();
    state.endDrawCallGroup();
    ASSERT_EQ(workload.drawCallGroups.size(), 1u);
    const Lumra::DrawCallGroup& g = workload.drawCallGroups[0];
    EXPECT_EQ(g.tag, 0xABCDu);
    // Three submissions were made, but the one without triangles does not count.
    EXPECT_EQ(g.callCount, 2);
    EXPECT_EQ(g.framebufferPairIndex, 0);
    EXPECT_EQ(g.projectionIndex, 0);
    // The three indices locate the first call of the group; together with the call count they give
    // its span.
    EXPECT_EQ(g.drawCallIndex, 0);
    state.beginDrawCallGroup(0x99);
    state.endDrawCallGroup();  // no calls: not recorded
    EXPECT_EQ(workload.drawCallGroups.size(), 1u);
    // Ending a group clears its tag even when the group had no calls and was not recorded.
    EXPECT_EQ(state.group.tag, 0u);
}

// A call with test 1 opens the counted stretch and one with test 2 closes it, and neither counts
// its own triangles. Only the submission of 5 triangles lies between them, giving 5 * 3 = 15
// indices; the 4 before and the 7 after are left out.
TEST_F(DrawState, VertexTestCountsIndicesWhileOpen) {
    auto submit = [&](std::uint8_t test, std::uint32_t triangles) {
        state.drawCall.vertexTest = test;
        state.drawCall.triangleCount = triangles;
        state.submitDrawCall();
    };
    submit(0, 4);
    submit(1, 2);
    submit(0, 5);
    submit(2, 1);
    submit(0, 7);
    EXPECT_EQ(workload.vertexTestIndexCount, 15u);
}

TEST_F(DrawState, ReturnStackAndRamPointers) {
    Lumra::DisplayList commands[2] = {};
    EXPECT_EQ(state.popReturnAddress(), nullptr);
    // Fills the stack to its limit with the first command's address. The push that is refused
    // below uses the second one, so the next pop shows that the refused address was not stored.
    for (std::size_t i = 0; i < Lumra::State::maxReturnDepth; ++i) ASSERT_TRUE(state.pushReturnAddress(&commands[0]));
    std::vector<std::string> messages;
    state.setMessageSink([&](const std::string& m) { messages.push_back(m); });
    EXPECT_FALSE(state.pushReturnAddress(&commands[1]));
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(state.popReturnAddress(), &commands[0]);
    EXPECT_EQ(state.rdramPointer(0, 8), ram.data());
    // The last 8 bytes are allowed: 65528 + 8 is exactly the RAM size of 65536. Four bytes
    // further, 65532 + 8 = 65540 is past the end and gives null.
    EXPECT_EQ(state.rdramPointer(static_cast<std::uint32_t>(ram.size()) - 8, 8), ram.data() + ram.size() - 8);
    EXPECT_EQ(state.rdramPointer(static_cast<std::uint32_t>(ram.size()) - 4, 8), nullptr);
    // In 32 bits 0xFFFFFFF8 + 8 wraps to 0, which a plain "end <= size" check would accept.
    EXPECT_EQ(state.rdramPointer(0xFFFFFFF8u, 8), nullptr);  // no wrap-around
}

TEST_F(DrawState, InterruptsAndExtendedValues) {
    state.signalSPInterrupt();
    EXPECT_EQ(mi, 0x01u);
    state.signalDPInterrupt();
    // The second interrupt adds its bit to the first, 0x01 | 0x20 = 0x21, and leaves the pending
    // one in place. Each signal also calls the check function once.
    EXPECT_EQ(mi, 0x21u);
    EXPECT_EQ(checks, 2);
    state.setTexcoordWrap(-40, 8);
    // The arguments are in quarter units: -40 / 4 = -10 and 8 / 4 = 2.
    EXPECT_FLOAT_EQ(state.texcoordWrap[0], -10.0f);
    EXPECT_FLOAT_EQ(state.texcoordWrap[1], 2.0f);
    state.setRenderToRAMOverride(0);
    state.setExtendedRDRAM(1);
    state.resetExtended();
    // The reset value is 255 and not 0, because 0 is itself an override that can be set.
    EXPECT_EQ(state.renderToRAMOverride, 255);
    EXPECT_EQ(state.extendedRDRAM, 0);
    EXPECT_FLOAT_EQ(state.texcoordWrap[0], 8092.0f);
}

// Combiner words: cycle 0 colour A in w0 bits 20-23, cycle 1 colour A in w0 bits 5-8.
std::uint64_t combine(std::uint32_t w0, std::uint32_t w1) { return static_cast<std::uint64_t>(w1) << 32 | w0; }
// The mode's high word sits in the upper half of the 64-bit value, so the cycle type at bit 20 of
// that word ends up at bit 52.
std::uint64_t cycleType(std::uint32_t type) { return static_cast<std::uint64_t>(type << 20) << 32; }

TEST(UsesTexel, ByCycleType) {
    // Colour codes 1 and 2 name texel 0 and texel 1. One-cycle mode looks only at the cycle 1
    // inputs and reports either texel as texel 0 unless exact is set. Two-cycle mode looks at both
    // cycles, with the texels swapped in cycle 1: there code 1 (1u << 5) makes texel 1 used and
    // texel 0 unused.
    const struct {
        const char* what;
        std::uint64_t combine, otherMode;
        int texel;
        bool exact, used;
    } cases[] = {
        {"copy mode uses texel 0", 0, cycleType(2), 0, false, true},
        {"copy mode never texel 1", 0, cycleType(2), 1, false, false},
        {"fill mode uses none", combine(1u << 20, 0), cycleType(3), 0, false, false},
        {"1-cycle: texel 1 in cycle 1 counts for texel 0", combine(2u << 5, 0), cycleType(0), 0, false, true},
        {"1-cycle: never texel 1 unless exact", combine(2u << 5, 0), cycleType(0), 1, false, false},
        {"1-cycle exact: texel 1 named in cycle 1", combine(2u << 5, 0), cycleType(0), 1, true, true},
        {"1-cycle: cycle 0 inputs do not count", combine(1u << 20, 0), cycleType(0), 0, false, false},
        {"1-cycle: texel 0 alpha through colour C", combine(8u, 0), cycleType(0), 0, false, true},
        {"2-cycle: texel 1 in cycle 0 colour B", combine(0, 2u << 28), cycleType(1), 1, false, true},
        {"2-cycle: texel 0 alpha D in cycle 0", combine(0, 1u << 9), cycleType(1), 0, false, true},
        {"2-cycle: swapped texels in cycle 1", combine(1u << 5, 0), cycleType(1), 1, false, true},
        {"2-cycle: cycle 1 texel 0 code is texel 1 for step 4", combine(1u << 5, 0), cycleType(1), 0, false, false},
        {"2-cycle: nothing named", combine(0x00F00000u & 0, 0), cycleType(1), 0, false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(Lumra::usesTexel(c.combine, c.otherMode, c.texel, c.exact), c.used) << c.what;
}

TEST(DrawAttributes, Names) {
    EXPECT_STREQ(Lumra::drawAttributeName(Lumra::DrawAttribute::Combine), "Combine");
    EXPECT_STREQ(Lumra::drawAttributeName(18), "Lights");
    // Numbers without an attribute, even ones inside the 28-bit mask such as 3 and 27, still give
    // a printable string.
    EXPECT_STREQ(Lumra::drawAttributeName(3), "Unknown");
    EXPECT_STREQ(Lumra::drawAttributeName(27), "Unknown");
}

} // namespace

namespace {

// Tiles of the draw call, rebuilt from the RDP's tile descriptors.
class DrawCallTiles : public DrawState {
protected:
    // Texturing is on with a single level from the start, so a test has to set only the tile and
    // combiner fields it is about.
    DrawCallTiles() {
        state.inputs.textureOn = 1;
        state.inputs.textureLevels = 1;
    }
    static Lumra::TileDescriptor tile16(std::uint16_t line, std::uint8_t masks, std::uint8_t maskt, std::uint8_t cms,
                                        std::uint8_t cmt, std::uint16_t lrs, std::uint16_t lrt) {
        Lumra::TileDescriptor t{};
        t.fmt = 0;
        t.siz = 2;
        t.line = line;
        t.masks = masks;
        t.maskt = maskt;
        t.cms = cms;
        t.cmt = cmt;
        t.lrs = lrs;
        t.lrt = lrt;
        return t;
    }
    // Combiner naming texel 0 in cycle 1 (the cycle a one-cycle draw uses).
    void useTexel0() { state.inputs.combine = combine(1u << 5, 0); }
    static constexpr std::uint32_t tileAttributes = (1u << Lumra::DrawAttribute::Combine) |
                                                    (1u << Lumra::DrawAttribute::OtherMode) |
                                                    (1u << Lumra::DrawAttribute::Texture);
    // Assigns the mask instead of adding to it, so marks left from the reset do not cause further
    // attributes to be copied.
    void update(std::uint32_t attributes = tileAttributes) {
        state.changedAttributes = attributes;
        state.updateDrawCallAttributes();
    }
    const Lumra::DrawCallTile& callTile(std::uint32_t i) const {
        // tileIndex is where this call's tiles start in arrays shared by the whole workload. The
        // reference should not be kept across another update, which may grow the array and move
        // its elements.
        return workload.drawData.callTiles[state.drawCall.tileIndex + i];
    }
    const Lumra::RDPTile& rdpTile(std::uint32_t i) const { return workload.drawData.rdpTiles[state.drawCall.tileIndex + i]; }
};

TEST_F(DrawCallTiles, TileCountFollowsTheCombinerAndLod) {
    state.inputs.tiles[0] = tile16(8, 5, 5, 0, 0, 124, 124);
    update();
    EXPECT_EQ(state.drawCall.tileCount, 0u);  // reads neither texel
    EXPECT_TRUE(workload.drawData.rdpTiles.empty());

    state.inputs.combine = combine(2u << 5, 0);  // only texel 1, one-cycle: still texel 0's tile
    update();
    EXPECT_EQ(state.drawCall.tileCount, 1u);

    // Bit 20 of the high word selects two-cycle mode and bit 16 turns LOD on, so the tile count
    // now follows textureLevels.
    state.inputs.otherMode = static_cast<std::uint64_t>((1u << 20) | (1u << 16)) << 32;  // 2-cycle with LOD
    state.inputs.textureLevels = 3;
    state.inputs.textureTile = 6;
    for (int i = 0; i < 8; ++i) state.inputs.tiles[i] = tile16(static_cast<std::uint16_t>(i + 1), 5, 5, 0, 0, 124, 124);
    // Only OtherMode is marked: a change of mode alone has to rebuild the tiles.
    update(1u << Lumra::DrawAttribute::OtherMode);
    ASSERT_EQ(state.drawCall.tileCount, 3u);
    EXPECT_EQ(callTile(0).tile.line, 7);  // tiles 6, 7, then 0
    EXPECT_EQ(callTile(1).tile.line, 8);
    EXPECT_EQ(callTile(2).tile.line, 1);
    EXPECT_EQ(state.changedAttributes, 0u);
}

TEST_F(DrawCallTiles, DescriptorsSizesAndTMEMLimits) {
    useTexel0();
    state.inputs.tiles[0] = tile16(8, 5, 5, 0, 0, 124, 124);  // 32 x 32 16-bit, line 8
    state.inputs.tiles[0].tmem = 0x100;
    state.inputs.tiles[0].shifts = 11;
    state.inputs.tiles[0].shiftt = 2;
    state.inputs.tileOffsets[0][0] = 0.5f;
    update();
    ASSERT_EQ(state.drawCall.tileCount, 1u);
    EXPECT_EQ(callTile(0).valid, 1);
    EXPECT_EQ(callTile(0).sampleWidth, 32);
    EXPECT_EQ(callTile(0).rowTexels, 8u << 2);
    EXPECT_EQ(callTile(0).exceedsTMEM, 0);  // 64 + 31 * 64 = 2048 of 4096
    EXPECT_EQ(callTile(0).minS, INT_MAX);
    EXPECT_EQ(rdpTile(0).stride, 64);
    // The tile's tmem counts 8-byte words, while the address is in bytes: 0x100 * 8 = 0x800.
    EXPECT_EQ(rdpTile(0).address, 0x800);
    // The mask is stored as a size rather than an exponent, 2^5 = 32.
    EXPECT_EQ(rdpTile(0).masks, 32);
    // Shifts from 11 up enlarge the coordinate: 11 gives 2^(16 - 11) = 32. Small ones reduce it,
    // so 2 gives 1 / 4.
    EXPECT_FLOAT_EQ(rdpTile(0).shifts, 32.0f);
    EXPECT_FLOAT_EQ(rdpTile(0).shiftt, 0.25f);
    EXPECT_FLOAT_EQ(rdpTile(0).uls, 0.5f);
    // The tile offset moves both corners, so 0 becomes 0.5 and 124 becomes 124.5, and the extent
    // stays the same.
    EXPECT_FLOAT_EQ(rdpTile(0).lrs, 124.5f);

    state.inputs.otherMode = static_cast<std::uint64_t>(0x8000u) << 32;  // a TLUT: the limit is 2048
    update();
    EXPECT_EQ(callTile(0).tlutMode, 0x8000u);
    // The tile still needs 2048 bytes, which is just within the limit. Its start address of 0x800
    // is not added, or this would exceed it.
    EXPECT_EQ(callTile(0).exceedsTMEM, 0);
    // With maskt 0 the height comes from the tile size, 128 / 4 + 1 = 33 rows. That needs 64 + 32
    // * 64 = 2112 bytes, more than 2048.
    state.inputs.tiles[0] = tile16(8, 5, 0, 0, 0, 124, 128);  // 33 rows (clamped to the tile size)
    update();
    EXPECT_EQ(callTile(0).sampleHeight, 33);
    EXPECT_EQ(callTile(0).exceedsTMEM, 1);
}

TEST_F(DrawCallTiles, LineZeroIsInvalidAndDisabledTextureSamplesOneTexel) {
    useTexel0();
    state.inputs.tiles[0] = tile16(0, 5, 5, 0, 0, 124, 124);
    update();
    EXPECT_EQ(callTile(0).valid, 0);
    EXPECT_EQ(rdpTile(0).stride, 0);
    EXPECT_EQ(rdpTile(0).nativeSampler, 0u);

    state.inputs.tiles[0] = tile16(8, 5, 5, 0, 1, 124, 124);
    state.inputs.tiles[0].uls = 8;
    state.inputs.tiles[0].ult = 12;
    state.inputs.textureOn = 0;
    update();
    // With texturing off, the lower right corner collapses onto the upper left one. Clamping is
    // added to both axes so that each coordinate lands on that texel; the mirror bit stays, hence
    // cmt 1 | 2 = 3.
    EXPECT_FLOAT_EQ(rdpTile(0).lrs, 8.0f);
    EXPECT_FLOAT_EQ(rdpTile(0).lrt, 12.0f);
    EXPECT_EQ(rdpTile(0).cms & 2, 2);
    EXPECT_EQ(rdpTile(0).cmt, 3);
}

TEST_F(DrawCallTiles, NativeSamplerWhenClampCoversTheMask) {
    useTexel0();
    // The sampler number is 1 + 3 * S + T, with wrap 0, mirror 1 and clamp 2 on each axis, and 0
    // for no native sampler. Clamp in S with wrap in T gives 7. A native clamp acts at the edge of
    // the texture, so it fits only if the tile covers the mask: lrs 120 is 31 texels against 32.
    const struct {
        std::uint8_t cms, cmt;
        std::uint16_t lrs;
        std::uint32_t sampler;
    } cases[] = {
        {2, 0, 124, 1 + 3 * 2 + 0},  // clamp over 32 texels with masks 5: clamp / wrap
        {2, 0, 120, 0},              // 31 texels: no native sampler
        {1, 1, 124, 1 + 3 * 1 + 1},  // mirror / mirror
        {3, 0, 124, 1 + 3 * 2 + 0},  // clamp wins over mirror
        {0, 0, 60, 1},               // wrap / wrap: no clamp to check
    };
    for (const auto& c : cases) {
        state.inputs.tiles[0] = tile16(8, 5, 5, c.cms, c.cmt, c.lrs, 124);
        update();
        // The unary plus promotes cms to int, as an 8-bit value would be printed as a character.
        EXPECT_EQ(rdpTile(0).nativeSampler, c.sampler) << +c.cms << " " << c.lrs;
    }
}

TEST_F(DrawCallTiles, CallsOwnTheLoadsRecordedSinceThePreviousCall) {
    useTexel0();
    state.inputs.tiles[0] = tile16(8, 5, 5, 0, 0, 124, 124);
    // Resizing stands in for recorded loads. The first call owns loads 0 and 1; after the growth
    // to five, the second starts at 2 and owns 5 - 2 = 3.
    workload.drawData.loadOperations.resize(2);
    update();
    EXPECT_EQ(state.drawCall.loadIndex, 0u);
    EXPECT_EQ(state.drawCall.loadCount, 2u);
    state.drawCall.triangleCount = 1;
    state.submitDrawCall();
    workload.drawData.loadOperations.resize(5);
    update();
    EXPECT_EQ(state.drawCall.loadIndex, 2u);
    EXPECT_EQ(state.drawCall.loadCount, 3u);
}

TEST_F(DrawCallTiles, AttributesAreCopiedOnlyWhenMarked) {
    state.inputs.fillColor = 0xFFFE;
    state.inputs.primColor[2] = 0.5f;
    state.inputs.lightCount = 2;
    state.inputs.scissor = {0, 0, 1280, 960};
    update(1u << Lumra::DrawAttribute::FillColor);
    EXPECT_EQ(state.drawCall.fillColor, 0xFFFEu);
    EXPECT_EQ(state.drawCall.tileCount, 0u);
    // The input was changed but PrimColor was not marked, so the call keeps its old value until
    // the next update.
    EXPECT_EQ(state.drawCall.rdpParams.primColor[2], 0.0f);
    EXPECT_TRUE(state.drawCall.scissor.isNull());
    update((1u << Lumra::DrawAttribute::PrimColor) | (1u << Lumra::DrawAttribute::Lights) |
           (1u << Lumra::DrawAttribute::Scissor));
    EXPECT_EQ(state.drawCall.rdpParams.primColor[2], 0.5f);
    EXPECT_EQ(state.lightsPresent, 1u);
    EXPECT_EQ(state.drawCall.scissor, Lumra::FixedRect(0, 0, 1280, 960));
}

} // namespace

namespace {

TEST_F(DrawState, EndingAPairRecordsItsReasonOperationsAndList) {
    state.pendingOperations.push_back({7, {}});
    state.pendingDiscards.push_back(0x400000);
    EXPECT_TRUE(state.hasFramebufferOperations());
    state.displayListAddress = 0x123450;
    state.displayListCount = 9;
    state.endFramebufferPair(Lumra::FlushReason::ColorImageChanged);
    const Lumra::FramebufferPair& pair = workload.framebufferPairs[0];
    EXPECT_EQ(pair.flushReason, 3u);
    ASSERT_EQ(pair.startOperations.size(), 1u);
    EXPECT_EQ(pair.startOperations[0].type, 7u);
    EXPECT_EQ(pair.discardedAddresses, std::vector<std::uint32_t>{0x400000});
    EXPECT_FALSE(state.hasFramebufferOperations());
    EXPECT_EQ(pair.displayListAddress, 0x123450u);
    EXPECT_EQ(pair.displayListCounter, 9u);
    EXPECT_TRUE(state.inputs.colorImageChanged);
    EXPECT_EQ(workload.endedFramebufferPairs, 1u);
    // Every pair has ended: nothing more happens.
    state.pendingDiscards.push_back(0x500000);
    // The number of ended pairs already equals the number of pairs, so this call must not
    // overwrite the reason. The new discard also stays pending instead of being lost.
    state.endFramebufferPair(Lumra::FlushReason::ProcessedAllDisplayLists);
    EXPECT_EQ(pair.flushReason, 3u);
    EXPECT_EQ(workload.endedFramebufferPairs, 1u);
    EXPECT_TRUE(state.hasFramebufferOperations());
}

TEST_F(DrawState, FillRectanglesIntoTheNextDepthImageMarkThePair) {
    // Pair 0 fills rectangles into 0x2000 (16-bit); pair 1 uses 0x2000 as its depth image.
    Lumra::FramebufferPair& first = workload.framebufferPairs[0];
    first.colorAddress = 0x2000;
    Lumra::DrawCall fill;
    fill.otherMode = static_cast<std::uint64_t>(3u << 20) << 32;
    fill.triangleCount = 2;
    first.addDrawCall(fill);
    state.endFramebufferPair(Lumra::FlushReason::ColorImageChanged);
    // Adding a pair may move the vector's elements, so the first reference is not used after this;
    // the check below goes through the index again.
    workload.addFramebufferPair(0x1000, 0, 2, 320, 0x2000);
    Lumra::FramebufferPair& second = workload.currentFramebufferPair();
    second.addProjection(1, 1);
    Lumra::DrawCall depth;
    depth.otherMode = 1u << 4;  // depth compare
    depth.triangleCount = 1;
    second.addDrawCall(depth);
    // Pair 0 is marked only through what pair 1 does: its colour address equals the later pair's
    // depth address, and a call there compares depth.
    state.endFramebufferPair(Lumra::FlushReason::ProcessedAllDisplayLists);
    EXPECT_EQ(workload.framebufferPairs[0].colorIsDepth, 1);
    EXPECT_EQ(workload.endedFramebufferPairs, 2u);
}

} // namespace

namespace {

TEST_F(DrawState, SubmittedCallsWithLightsFeedTheProjectionSummary) {
    // Writes the light in its guest memory layout: colour in bytes 0 to 2, the marker in byte 3
    // and the signed y direction in byte 9. A marker other than zero makes it positional.
    auto setLight = [&](int i, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t marker, std::int8_t y) {
        std::uint8_t* l = state.inputs.lights[i];
        l[0] = r, l[1] = g, l[2] = b, l[3] = marker;
        l[9] = static_cast<std::uint8_t>(y);
    };
    setLight(0, 255, 0, 0, 0, 127);
    setLight(1, 0, 0, 255, 1, 127);  // a positional light
    setLight(2, 51, 51, 51, 0, 0);   // the ambient light after the two
    // The count leaves out the ambient light, which is found at the index right after the counted
    // ones, here 2.
    state.inputs.lightCount = 2;
    state.changedAttributes = 1u << Lumra::DrawAttribute::Lights;
    state.updateDrawCallAttributes();
    ASSERT_EQ(state.lightsPresent, 1u);
    state.drawCall.triangleCount = 1;
    state.submitDrawCall();
    const Lumra::LightEstimate& summary = workload.framebufferPairs[0].projections[0].lightSummary.estimate;
    // Without a point-lighting microcode the positional light counts as a directional one.
    ASSERT_EQ(summary.entries().size(), 1u);
    // Both lights point the same way, so they merge into one entry with their weights added.
    EXPECT_FLOAT_EQ(summary.entries()[0].weight, 2.0f);
    EXPECT_EQ(summary.ambientCount(), 1);
    // The colour is scaled to the range 0 to 1: 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(summary.ambientSum().x, 0.2f);
}

} // namespace

namespace {

// The render targets' sample count as a shift: powers of two up to 8 only.
TEST(DrawStateSampleShift, PowersOfTwoUpToEight) {
    Lumra::State state(nullptr, 0, nullptr, nullptr);
    // The order matters, because a rejected count keeps the previous shift. After 4 has set it to
    // 2, the counts 3, 16 and 0 leave it at 2; then 8, 1 and 2 are accepted and give 3, 0 and 1.
    const std::pair<std::uint32_t, std::uint32_t> steps[] = {{4, 2}, {3, 2}, {16, 2}, {0, 2}, {8, 3}, {1, 0}, {2, 1}};
    for (const auto& [count, shift] : steps) {
        state.updateSampleShift(count);
        EXPECT_EQ(state.sampleShift, shift) << count;
    }
}

} // namespace
