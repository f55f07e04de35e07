// The combiner and blender model on documented modes, with values worked out
// by hand from the equations.
#include "rdp_model.h"
#include "shader_cases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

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
    // The RDP's factors are 5-bit, A >> 3 and (B >> 3) + 1, and the sum is
    // truncated over 32.
    const Case cases[] = {
        // pixel * a + memory * (1 - a): a 128 is 16, 1 - a (127) is 15 + 1: (255*16) >> 5 = 127 both.
        {"translucent", mux(0, 0, 1, 0) | ForceBlend, 0, {127, 0, 127, 128}},
        {"no force blend: the pixel passes", mux(0, 0, 1, 0), 0, pixel},
        // An interior pixel takes P unblended, here the framebuffer's colour.
        {"no force blend: P from memory", mux(1, 0, 0, 0), 0, {0, 0, 255, 128}},
        // Forced blending does not divide by A + B: pixel * fog alpha + memory, saturated:
        // (255*10) >> 5 = 79, (255*32) >> 5 = 255.
        {"additive", mux(0, 1, 1, 2) | ForceBlend, 0, {79, 0, 255, 128}},
        // fog * shade alpha + pixel * (1 - shade alpha): 64 is 8, 191 is 23 + 1:
        // (50*8 + 255*24) >> 5 = 203, (60*8) >> 5 = 15, (70*8) >> 5 = 17.
        {"fog by shade alpha", mux(3, 2, 0, 0) | ForceBlend, 0, {203, 15, 17, 128}},
        // Two cycles without force blend: the first still blends (fog by shade
        // alpha), the second passes its P, the first's result.
        {"two cycles without force blend", (3u << 30) | (2u << 26), 1, {203, 15, 17, 128}},
        // blend colour * 0 + memory * one.
        {"memory only", mux(2, 3, 1, 2) | ForceBlend, 0, {0, 0, 255, 128}},
        // Both cycles: the second mixes the first result with memory again:
        // (127*16) >> 5 = 63, (127*16 + 255*16) >> 5 = 191.
        {"translucent twice", mux(0, 0, 1, 0) | ForceBlend, 1, {63, 0, 191, 128}},
        {"copy mode leaves the pixel", mux(0, 0, 1, 0) | ForceBlend, 2, pixel},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(blend(c.omL, c.cycleType, in, pixel), c.expected) << c.name;
    }
}

// TMEM images laid out by an independent encoder (gen_cases.py): every texel
// the model reads back is the encoder's pixel.
TEST(RdpModel, TmemTexelsAreTheIndependentEncodersPixels) {
    for (const cases::TmemCase& c : cases::tmemCases) {
        SCOPED_TRACE(c.name);
        const TmemTile tile{int32_t(c.fmt), int32_t(c.siz), int32_t(c.stride), int32_t(c.address), int32_t(c.palette)};
        for (uint32_t y = 0; y < c.height; y++) {
            for (uint32_t x = 0; x < c.width; x++) {
                const uint8_t* e = &c.expected[(y * c.width + x) * 4];
                const Color want{e[0], e[1], e[2], e[3]};
                ASSERT_EQ(tmemTexel(c.tmem, tile, c.tlut, int32_t(x), int32_t(y)), want) << "texel " << x << "," << y;
            }
        }
    }
}

TEST(RdpModel, TmemTlutNeedsItsEnableBit) {
    // An IA16 type without the enable bit reads the texel itself, not the palette.
    std::vector<uint8_t> tmem(4096, 0);
    tmem[0] = 0x5A;
    tmem[2048 + 0x5A * 8] = 0x12;
    tmem[2048 + 0x5A * 8 + 1] = 0x34;
    const TmemTile i8{4, 1, 8, 0, 0};
    EXPECT_EQ(tmemTexel(tmem.data(), i8, 0x4000, 0, 0), (Color{0x5A, 0x5A, 0x5A, 0x5A}));
    EXPECT_EQ(tmemTexel(tmem.data(), i8, 0xC000, 0, 0), (Color{0x12, 0x12, 0x12, 0x34}));
    // Addresses past TMEM wrap instead of reading outside it.
    const TmemTile far{4, 1, 8, 4088, 0};
    tmem[4088 + 9 - 4096] = 0x77;
    EXPECT_EQ(tmemTexel(tmem.data(), far, 0, 9, 0), (Color{0x77, 0x77, 0x77, 0x77}));
}

// The filter's documented triangles: from t00 below the diagonal, from t11
// on and above it, each a weighted sum rounded to the nearest level.
TEST(RdpModel, ThreePointFilterTriangles) {
    const Color t00{0, 100, 255, 10}, t10{64, 200, 0, 20}, t01{128, 0, 255, 30}, t11{255, 50, 0, 40};
    auto channel = [](const Color& c, int i) { return i == 0 ? c.r : i == 1 ? c.g : i == 2 ? c.b : c.a; };
    for (int32_t fs = 0; fs < 32; fs += 3) {
        for (int32_t ft = 0; ft < 32; ft += 5) {
            const Color got = threePoint(t00, t10, t01, t11, fs, ft);
            for (int i = 0; i < 4; i++) {
                double v;
                if (fs + ft < 32) {
                    v = channel(t00, i) + fs / 32.0 * (channel(t10, i) - channel(t00, i)) +
                        ft / 32.0 * (channel(t01, i) - channel(t00, i));
                } else {
                    v = channel(t11, i) + (32 - fs) / 32.0 * (channel(t01, i) - channel(t11, i)) +
                        (32 - ft) / 32.0 * (channel(t10, i) - channel(t11, i));
                }
                EXPECT_EQ(channel(got, i), int32_t(std::floor(v + 0.5))) << fs << "," << ft << " channel " << i;
            }
        }
    }
    EXPECT_EQ(threePoint(t00, t10, t01, t11, 0, 0), t00);
    // At the centre the filter takes the upper triangle, mid-texel mode the average.
    EXPECT_EQ(threePoint(t00, t10, t01, t11, 16, 16), (Color{96, 100, 128, 25}));
    EXPECT_EQ(threePoint(t00, t10, t01, t11, 16, 16, true), (Color{112, 88, 128, 25}));
    EXPECT_EQ(threePoint(t00, t10, t01, t11, 15, 16, true), threePoint(t00, t10, t01, t11, 15, 16));
}

// Levels and fractions worked out from the documented LOD computation: the
// level is log2 of the texels per pixel, the fraction what is left of the
// next power of two; beyond the last level the fraction saturates.
TEST(RdpModel, LodLevelsAndFractions) {
    constexpr uint32_t Sharpen = 0x20000, Detail = 0x40000;
    struct Case {
        double lod;
        uint32_t levels, omH, tile0, tile1;
        int32_t fraction;
    };
    const Case cases[] = {
        {0.5, 4, 0, 0, 0, 0},     {1.0, 4, 0, 0, 1, 0},     {1.5, 4, 0, 0, 1, 128},
        {2.0, 4, 0, 1, 2, 0},     {3.0, 4, 0, 1, 2, 128},   {6.0, 4, 0, 2, 3, 128},
        {7.75, 4, 0, 2, 3, 240},  {8.0, 4, 0, 3, 3, 255},   {100.0, 4, 0, 3, 3, 255},
        {0.5, 1, 0, 0, 0, 255},   {600.0, 8, 0, 7, 7, 255},
        // Sharpening a magnified texture extrapolates: the fraction is negative.
        {0.5, 4, Sharpen, 0, 1, -128}, {0.25, 4, Sharpen, 0, 1, -192}, {1.5, 4, Sharpen, 0, 1, 128},
        // Detail: the first tile is the detail texture.
        {0.5, 4, Detail, 0, 1, 128},   {1.5, 4, Detail, 1, 2, 128},   {3.0, 4, Detail, 2, 3, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "lod " << c.lod << ", " << c.levels << " levels, omH 0x" << std::hex << c.omH);
        const LodSelection s = selectLod(c.lod, c.levels, c.omH);
        EXPECT_EQ(s.tile0, c.tile0);
        EXPECT_EQ(s.tile1, c.tile1);
        EXPECT_EQ(s.fraction, c.fraction);
    }
    // The primitive's minimum level (in 1/32 texels) bounds the LOD from below.
    EXPECT_EQ(selectLod(0.25, 4, Sharpen, 24).fraction, -64);
    EXPECT_EQ(selectLod(0.75, 4, Sharpen, 8).fraction, -64);
    EXPECT_EQ(selectLod(0.5, 4, Detail, 31).fraction, 248);
}

TEST(RdpModel, FillColourBySize) {
    EXPECT_EQ(fillColorAt(0x11AA55FFu, 3, 0), (Color{0x11, 0xAA, 0x55, 0xFF}));
    EXPECT_EQ(fillColorAt(0x11AA55FFu, 3, 1), (Color{0x11, 0xAA, 0x55, 0xFF}));
    // 0xF83F: red 31, green 0, blue 31, alpha 1; 0x07C0: green 31 only.
    EXPECT_EQ(fillColorAt(0xF83F07C0u, 2, 0), (Color{255, 0, 255, 255}));
    EXPECT_EQ(fillColorAt(0xF83F07C0u, 2, 1), (Color{0, 255, 0, 0}));
    // The blender reads a 16-bit pixel's channels as c << 3: 0x294B (every
    // channel 5, alpha set) is 40, not the widened 41; 0x7F9E's 30 is 240.
    EXPECT_EQ(memoryColor16(0x294Bu), (Color{40, 40, 40, 255}));
    EXPECT_EQ(memoryColor16(0x7F9Eu), (Color{120, 240, 120, 0}));
}
