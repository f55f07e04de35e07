// The combiner and blender model on documented modes, with values worked out
// by hand from the equations.
#include "rdp_model.h"

#include <gtest/gtest.h>

using namespace Lumra::RdpModel;

namespace {

CombinerInputs inputs() {
    CombinerInputs in;
    in.texel0 = {200, 100, 50, 128};
    in.texel1 = {10, 20, 30, 40};
    in.prim = {255, 128, 64, 200};
    in.shade = {128, 255, 0, 255};
    in.env = {1, 2, 3, 4};
    return in;
}

// Set-combine words of documented modes, the same mode in both cycles.
constexpr uint32_t ShadeH = 0xFFFFFF, ShadeL = 0xFFFE793C;
constexpr uint32_t ModulateIAH = 0x121824, ModulateIAL = 0xFF33FFFF;
constexpr uint32_t PrimitiveH = 0xFFFFFF, PrimitiveL = 0xFFFDF6FB;

} // namespace

TEST(RdpModel, CombinerModesInOneAndTwoCycles) {
    const CombinerInputs in = inputs();
    struct Case {
        const char* name;
        uint32_t ccL, ccH, cycleType;
        Color expected;
    };
    const Case cases[] = {
        {"shade, 1-cycle", ShadeL, ShadeH, 0, in.shade},
        {"shade, 2-cycle", ShadeL, ShadeH, 1, in.shade},
        {"primitive", PrimitiveL, PrimitiveH, 0, in.prim},
        // texel0 * shade: (200*128+128)>>8 = 100, (100*255+128)>>8 = 100, 0, (128*255+128)>>8 = 128.
        {"modulate IA, 1-cycle", ModulateIAL, ModulateIAH, 0, {100, 100, 0, 128}},
        // The second cycle multiplies again by shade (the same mode in both).
        {"modulate IA, 2-cycle", ModulateIAL, ModulateIAH, 1, {100, 100, 0, 128}},
        {"copy", ShadeL, ShadeH, 2, in.texel0},
        {"fill", ShadeL, ShadeH, 3, Color{9, 8, 7, 6}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(combine(c.ccL, c.ccH, c.cycleType, in, Color{9, 8, 7, 6}), c.expected) << c.name;
    }
}

TEST(RdpModel, CombinerCyclesChainAndClamp) {
    const CombinerInputs in = inputs();
    // Cycle 1 of a two-cycle mode reads cycle 0's result as COMBINED: combined * prim.
    const CombinerCycle combinedTimesPrim{0, 8, 3, 7, 0, 7, 3, 7};
    const Color first{100, 100, 0, 128};
    // (100*255+128)>>8 = 100, (100*128+128)>>8 = 50, 0, (128*200+128)>>8 = 100.
    EXPECT_EQ(combineCycle(combinedTimesPrim, in, first), (Color{100, 50, 0, 100}));
    // (texel1 - texel0) * 1.0 + texel0 is texel1 (the key scale stands in for
    // 1.0, 256); one * 1.0 + one saturates at 255.
    const CombinerCycle lerp{2, 1, 6, 1, 2, 1, 1, 1};
    CombinerInputs keyed = in;
    keyed.keyScale = {256, 256, 256, 256};
    const Color l = combineCycle(lerp, keyed, {});
    EXPECT_EQ(l.r, 10);
    EXPECT_EQ(l.g, 20);
    EXPECT_EQ(l.b, 30);
    const CombinerCycle saturate{6, 8, 6, 6, 6, 7, 1, 6};
    EXPECT_EQ(combineCycle(saturate, keyed, {}), (Color{255, 255, 255, 255}));
    // A below B: (0 - texel0) * 1.0 + 0 and (0 - one) * texel0 alpha + 0 clamp to 0.
    const CombinerCycle negative{8, 1, 6, 7, 7, 6, 1, 7};
    EXPECT_EQ(combineCycle(negative, keyed, {}), (Color{0, 0, 0, 0}));
}

TEST(RdpModel, BlenderInputsAndForceBlend) {
    BlenderInputs in;
    in.memory = {0, 0, 255, 255};
    in.blend = {10, 20, 30, 40};
    in.fog = {50, 60, 70, 80};
    in.shadeAlpha = 64;
    const Color pixel{255, 0, 0, 128};
    constexpr uint32_t ForceBlend = 1u << 14;
    auto mux = [](uint32_t p, uint32_t a, uint32_t m, uint32_t b) {
        // The same selectors in both cycles.
        return (p << 30) | (p << 28) | (a << 26) | (a << 24) | (m << 22) | (m << 20) | (b << 18) | (b << 16);
    };
    struct Case {
        const char* name;
        uint32_t omL, cycleType;
        Color expected;
    };
    const Case cases[] = {
        // pixel * a + memory * (1 - a): (255*128 + 127)/255 = 128, (255*127 + 127)/255 = 127.
        {"translucent", mux(0, 0, 1, 0) | ForceBlend, 0, {128, 0, 127, 128}},
        {"no force blend: the pixel passes", mux(0, 0, 1, 0), 0, pixel},
        // An interior pixel takes P unblended, here the framebuffer's colour.
        {"no force blend: P from memory", mux(1, 0, 0, 0), 0, {0, 0, 255, 128}},
        // Forced blending does not divide by A + B: pixel * fog alpha + memory, saturated.
        {"additive", mux(0, 1, 1, 2) | ForceBlend, 0, {80, 0, 255, 128}},
        // fog * shade alpha + pixel * (1 - shade alpha): (50*64 + 255*191 + 127)/255 = 204, ...
        {"fog by shade alpha", mux(3, 2, 0, 0) | ForceBlend, 0, {204, 15, 18, 128}},
        // blend colour * 0 + memory * one.
        {"memory only", mux(2, 3, 1, 2) | ForceBlend, 0, {0, 0, 255, 128}},
        // Both cycles: the second mixes the first result with memory again.
        {"translucent twice", mux(0, 0, 1, 0) | ForceBlend, 1, {64, 0, 191, 128}},
        {"copy mode leaves the pixel", mux(0, 0, 1, 0) | ForceBlend, 2, pixel},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(blend(c.omL, c.cycleType, in, pixel), c.expected) << c.name;
    }
}
