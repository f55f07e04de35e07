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
    DrawState() : ram(1 << 16), state(ram.data(), static_cast<std::uint32_t>(ram.size()), &mi, &check) {
        state.setWorkload(&workload);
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
    EXPECT_EQ(state.changedAttributes, 0x0FFFFFFFu);
    EXPECT_TRUE(state.drawCall.scissor.isNull());
    EXPECT_TRUE(state.drawCall.rect.isNull());
    EXPECT_EQ(state.drawCall.rectLeftOrigin, 0x800);
    EXPECT_EQ(state.drawCall.scissorRightOrigin, 0x800);
    EXPECT_EQ(state.drawCall.minWorldTransformIndex, 0xFFFF);
    EXPECT_EQ(state.ramCheckPending, 1u);
}

TEST_F(DrawState, SubmittingAppendsOnlyCallsWithTriangles) {
    state.submitDrawCall();
    EXPECT_EQ(workload.drawCallCount, 0u);
    state.drawCall.triangleCount = 2;
    state.drawCall.loadCount = 3;
    state.drawCall.colorCombiner = 0x1234;
    state.changedAttributes = 1u << Lumra::DrawAttribute::Combine;
    EXPECT_TRUE(state.checkDrawCallChange());
    EXPECT_EQ(workload.drawCallCount, 1u);
    const Lumra::DrawCall& added = workload.framebufferPairs[0].projections[0].drawCalls[0];
    EXPECT_EQ(added.index, 0u);
    EXPECT_EQ(added.triangleCount, 2u);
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
    EXPECT_EQ(g.callCount, 2);
    EXPECT_EQ(g.framebufferPairIndex, 0);
    EXPECT_EQ(g.projectionIndex, 0);
    EXPECT_EQ(g.drawCallIndex, 0);
    state.beginDrawCallGroup(0x99);
    state.endDrawCallGroup();  // no calls: not recorded
    EXPECT_EQ(workload.drawCallGroups.size(), 1u);
    EXPECT_EQ(state.group.tag, 0u);
}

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
    for (std::size_t i = 0; i < Lumra::State::maxReturnDepth; ++i) ASSERT_TRUE(state.pushReturnAddress(&commands[0]));
    std::vector<std::string> messages;
    state.setMessageSink([&](const std::string& m) { messages.push_back(m); });
    EXPECT_FALSE(state.pushReturnAddress(&commands[1]));
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(state.popReturnAddress(), &commands[0]);
    EXPECT_EQ(state.rdramPointer(0, 8), ram.data());
    EXPECT_EQ(state.rdramPointer(static_cast<std::uint32_t>(ram.size()) - 8, 8), ram.data() + ram.size() - 8);
    EXPECT_EQ(state.rdramPointer(static_cast<std::uint32_t>(ram.size()) - 4, 8), nullptr);
    EXPECT_EQ(state.rdramPointer(0xFFFFFFF8u, 8), nullptr);  // no wrap-around
}

TEST_F(DrawState, InterruptsAndExtendedValues) {
    state.signalSPInterrupt();
    EXPECT_EQ(mi, 0x01u);
    state.signalDPInterrupt();
    EXPECT_EQ(mi, 0x21u);
    EXPECT_EQ(checks, 2);
    state.setTexcoordWrap(-40, 8);
    EXPECT_FLOAT_EQ(state.texcoordWrap[0], -10.0f);
    EXPECT_FLOAT_EQ(state.texcoordWrap[1], 2.0f);
    state.setRenderToRAMOverride(0);
    state.setExtendedRDRAM(1);
    state.resetExtended();
    EXPECT_EQ(state.renderToRAMOverride, 255);
    EXPECT_EQ(state.extendedRDRAM, 0);
    EXPECT_FLOAT_EQ(state.texcoordWrap[0], 8092.0f);
}

// Combiner words: cycle 0 colour A in w0 bits 20-23, cycle 1 colour A in w0 bits 5-8.
std::uint64_t combine(std::uint32_t w0, std::uint32_t w1) { return static_cast<std::uint64_t>(w1) << 32 | w0; }
std::uint64_t cycleType(std::uint32_t type) { return static_cast<std::uint64_t>(type << 20) << 32; }

TEST(UsesTexel, ByCycleType) {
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
    EXPECT_STREQ(Lumra::drawAttributeName(3), "Unknown");
    EXPECT_STREQ(Lumra::drawAttributeName(27), "Unknown");
}

} // namespace
