// The shader description's hash against python's xxhash, and the fixed-function
// state the host derives from a description, on the CPU.
#include "raster_pipeline.h"
#include "shader_description.h"
#include "shader_cases.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Lumra;
using tavel::RenderBlend;

// Each table row fills the aggregate by position, so the field order is part of what is hashed:
// moving a field in the struct would shift the words and the hashes would stop matching.
TEST(ShaderDescriptionTest, HashEqualsXxh3OfTheFiveLittleEndianWords) {
    for (const cases::HashCase& c : cases::hashCases) {
        const ShaderDescription d{c.words[0], c.words[1], c.words[2], c.words[3], c.words[4]};
        EXPECT_EQ(d.hash(), c.hash) << std::hex << c.words[0] << " " << c.words[4];
    }
}

// Bit 17 is the only difference between the two descriptions. Hash and equality both cover it, so
// the pair counts as two shaders, while the two switches compared here come out alike.
TEST(ShaderDescriptionTest, AFlagBitTheHostNeverReadsStillMakesAnotherShader) {
    ShaderDescription a{0x12345678, 0x9abcdef0, 0x0c080030, 0x00200000, 0};
    ShaderDescription b = a;
    b.flags = 1u << 17;
    EXPECT_NE(a.hash(), b.hash());
    EXPECT_FALSE(a == b);
    // Same switches though.
    RasterPipelineCreation ca, cb;
    setRasterSwitches(ca, a);
    setRasterSwitches(cb, b);
    EXPECT_EQ(ca.depthTest, cb.depthTest);
    EXPECT_EQ(ca.dualSourceBlend, cb.dualSourceBlend);
}

namespace {

// The cycle type sits at bit 20 of the fourth word. The cases below use 0 for one cycle, 1 for two
// cycles, 2 for copy and 3 for fill, so cycle(2) is 0x00200000.
constexpr uint32_t cycle(uint32_t type) { return type << 20; }
// Blender selectors P, A, M, B of cycle 0 and cycle 1.
constexpr uint32_t blender(uint32_t p0, uint32_t a0, uint32_t m0, uint32_t b0, uint32_t p1 = 0, uint32_t a1 = 0,
                           uint32_t m1 = 0, uint32_t b1 = 0) {
    // Each selector takes two bits, in the order P, A, M, B from bit 30 down, with cycle 0 above
    // its cycle 1 partner. Nothing masks the arguments, so a value above 3 would spill into a
    // neighbouring field. For example, blender(1, 3, 0, 3) gives 0x4C0C0000.
    return (p0 << 30) | (p1 << 28) | (a0 << 26) | (a1 << 24) | (m0 << 22) | (m1 << 20) | (b0 << 18) | (b1 << 16);
}
// These all lie below bit 16, where the blender selectors begin, so they can be ORed with
// blender() in the same word without touching it. DECAL sets both bits 10 and 11.
constexpr uint32_t Z_CMP = 1u << 4, Z_UPD = 1u << 5, CVG_DST_LOW = 1u << 8, DECAL = 3u << 10, FORCE_BL = 1u << 14;

} // namespace

TEST(RasterSwitchesTest, DescriptionsDecideTheSwitches) {
    struct Case {
        const char* what;
        ShaderDescription d;
        bool dualSourceBlend, cullFront, disableDepthClip, depthTest, depthWrite, addAlpha, usesHDR;
    };
    // In these rows selector 1 for P or M picks memory, and 3 for A or B is a zero weight. A
    // one-cycle blender(1, 3, 0, 3) expects blending without FORCE_BL but not with it, since A is
    // zero. In two cycles with FORCE_BL, blender(0, 3, 1, 3, 1, 3, 0, 0) expects blending through
    // M of cycle 0, and changing that M to 0 leaves nothing weighted. The copy row sets flag bits
    // 1 and 2, yet only the depth clip one takes effect.
    const Case cases[] = {
        {"copy mode ignores depth, culling and blending", {0, 0, Z_CMP | Z_UPD | CVG_DST_LOW | blender(1, 0, 0, 0), cycle(2), 0b110},
         false, false, true, false, false, true, false},
        {"decal depth mode: no test, still writes", {0, 0, Z_CMP | Z_UPD | DECAL, cycle(0), 0}, false, false, false, false, true, false, false},
        {"depth compare alone tests", {0, 0, Z_CMP, cycle(0), 0}, false, false, false, true, false, false, false},
        {"one cycle without force blend: P memory is enough even with A zero", {0, 0, blender(1, 3, 0, 3), cycle(0), 0},
         true, false, false, false, false, false, false},
        {"one cycle with force blend: P memory with A zero fails", {0, 0, FORCE_BL | blender(1, 3, 0, 3), cycle(0), 0},
         false, false, false, false, false, false, false},
        {"one cycle with force blend: M memory with B not zero passes", {0, 0, FORCE_BL | blender(0, 3, 1, 0), cycle(0), 0},
         true, false, false, false, false, false, false},
        {"fill mode never blends", {0, 0, blender(1, 0, 1, 0, 1, 0, 1, 0), cycle(3), 0}, false, false, false, false, false, false, false},
        {"two cycle: second cycle P memory", {0, 0, blender(0, 0, 0, 0, 1, 3, 0, 0), cycle(1), 0}, true, false, false, false, false, false, false},
        {"two cycle without force blend: the first cycle still blends, P memory with A zero is not read",
         {0, 0, blender(1, 3, 0, 3, 0, 3, 0, 0), cycle(1), 0}, false, false, false, false, false, false, false},
        {"two cycle without force blend: first cycle M memory", {0, 0, blender(3, 1, 1, 0, 0, 3, 0, 2), cycle(1), 0},
         true, false, false, false, false, false, false},
        {"two cycle with force blend: second cycle needs a weight, first cycle M memory",
         {0, 0, FORCE_BL | blender(0, 3, 1, 1, 1, 3, 0, 0), cycle(1), 0}, true, false, false, false, false, false, false},
        {"two cycle with force blend: M memory with B zero still weighs a 32nd",
         {0, 0, FORCE_BL | blender(0, 3, 1, 3, 1, 3, 0, 0), cycle(1), 0}, true, false, false, false, false, false, false},
        {"two cycle with force blend, nothing weighted", {0, 0, FORCE_BL | blender(0, 3, 0, 3, 1, 3, 0, 0), cycle(1), 0},
         false, false, false, false, false, false, false},
        {"flags: culling, depth clip and HDR", {0, 0, 0, cycle(0), (1u << 1) | (1u << 2) | (1u << 29)}, false, true, true, false, false, false, true},
    };
    for (const Case& c : cases) {
        // A new creation for each row keeps a switch raised by one row from showing up in the
        // next.
        RasterPipelineCreation creation;
        setRasterSwitches(creation, c.d);
        EXPECT_EQ(creation.dualSourceBlend, c.dualSourceBlend) << c.what;
        EXPECT_EQ(creation.cullFront, c.cullFront) << c.what;
        EXPECT_EQ(creation.disableDepthClip, c.disableDepthClip) << c.what;
        EXPECT_EQ(creation.depthTest, c.depthTest) << c.what;
        EXPECT_EQ(creation.depthWrite, c.depthWrite) << c.what;
        EXPECT_EQ(creation.addAlpha, c.addAlpha) << c.what;
        EXPECT_EQ(creation.usesHDR, c.usesHDR) << c.what;
    }
}

TEST(RasterSwitchesTest, PipelineDescriptionFollowsTheSwitches) {
    RasterPipelineCreation c;
    c.depthWrite = true;
    c.dualSourceBlend = true;
    c.addAlpha = true;
    c.cullFront = true;
    c.usesHDR = true;
    const tavel::RenderGraphicsPipelineDesc d = rasterPipelineDesc(c);
    EXPECT_TRUE(d.depthEnabled);
    // Depth has to stay enabled for writes to happen, because disabling the depth test also
    // disables writing. A comparison that passes everything therefore stands in for no test.
    EXPECT_EQ(d.depthFunction, tavel::RenderComparisonFunction::ALWAYS);
    EXPECT_TRUE(d.depthClipEnabled);
    EXPECT_EQ(d.cullMode, tavel::RenderCullMode::FRONT);
    EXPECT_EQ(d.frontFace, tavel::RenderFrontFace::CLOCKWISE);
    EXPECT_EQ(d.renderTargetFormat[0], tavel::RenderFormat::R16G16B16A16_UNORM);
    EXPECT_EQ(d.renderTargetFormat[1], tavel::RenderFormat::UNKNOWN);
    EXPECT_TRUE(d.renderTargetBlend[0].blendEnabled);
    // The colour is weighted by the alpha of the shader's second output. addAlpha gives both alpha
    // factors ONE, so that weight does not scale the alpha channel.
    EXPECT_EQ(d.renderTargetBlend[0].srcBlend, RenderBlend::SRC1_ALPHA);
    EXPECT_EQ(d.renderTargetBlend[0].dstBlend, RenderBlend::INV_SRC1_ALPHA);
    EXPECT_EQ(d.renderTargetBlend[0].srcBlendAlpha, RenderBlend::ONE);
    EXPECT_EQ(d.renderTargetBlend[0].dstBlendAlpha, RenderBlend::ONE);
    EXPECT_EQ(d.depthTargetFormat, tavel::RenderFormat::D32_FLOAT);
    EXPECT_EQ(d.stencilReadMask, 0xFFFFFFFFu);
    ASSERT_EQ(d.inputElementsCount, 3u);
    EXPECT_STREQ(d.inputElements[1].semanticName, "TEXCOORD");
    EXPECT_EQ(d.inputElements[1].format, tavel::RenderFormat::R32G32_FLOAT);
    EXPECT_EQ(d.inputSlots[1].stride, 8u);
    EXPECT_EQ(d.inputSlots[2].stride, 16u);

    // The opposite combination: testing without writing takes LESS, and the other switches at
    // their defaults give no blending, no culling and the 8-bit target.
    RasterPipelineCreation plain;
    plain.depthTest = true;
    const tavel::RenderGraphicsPipelineDesc p = rasterPipelineDesc(plain);
    EXPECT_EQ(p.depthFunction, tavel::RenderComparisonFunction::LESS);
    EXPECT_FALSE(p.depthWriteEnabled);
    EXPECT_FALSE(p.renderTargetBlend[0].blendEnabled);
    EXPECT_EQ(p.renderTargetFormat[0], tavel::RenderFormat::R8G8B8A8_UNORM);
    EXPECT_EQ(p.cullMode, tavel::RenderCullMode::NONE);
}

TEST(MultisamplingTest, SampleCountsAndPositions) {
    // Without programmable locations there is one sample, whatever was asked.
    for (uint32_t count : {1u, 2u, 4u, 8u}) {
        const Multisampling m(count, false);
        EXPECT_EQ(m.multisampling.sampleCount, 1u);
        EXPECT_FALSE(m.multisampling.sampleLocationsEnabled);
    }
    const Multisampling one(1, true);
    EXPECT_EQ(one.multisampling.sampleCount, 1u);
    EXPECT_FALSE(one.multisampling.sampleLocationsEnabled);

    const Multisampling four(4, true);
    EXPECT_EQ(four.multisampling.sampleCount, 4u);
    EXPECT_TRUE(four.multisampling.sampleLocationsEnabled);
    const int8_t expected4[4][2] = {{3, 1}, {7, 3}, {1, 5}, {5, 7}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(four.multisampling.sampleLocations[i].x, expected4[i][0]);
        EXPECT_EQ(four.multisampling.sampleLocations[i].y, expected4[i][1]);
    }
    // Entries past the sample count stay zero. No x in the four-sample pattern is zero, so a stray
    // copy of it would show.
    EXPECT_EQ(four.multisampling.sampleLocations[4].x, 0);

    const Multisampling eight(8, true);
    EXPECT_EQ(eight.multisampling.sampleLocations[7].x, 7);
    EXPECT_EQ(eight.multisampling.sampleLocations[7].y, 0);
    const Multisampling two(2, true);
    EXPECT_EQ(two.multisampling.sampleLocations[1].x, 6);

    // The count is not rounded to a power of two: 3 is passed on and locations are enabled, with
    // the first x at zero.
    const Multisampling odd(3, true);
    EXPECT_EQ(odd.multisampling.sampleCount, 3u);
    EXPECT_TRUE(odd.multisampling.sampleLocationsEnabled);
    EXPECT_EQ(odd.multisampling.sampleLocations[0].x, 0);
}
