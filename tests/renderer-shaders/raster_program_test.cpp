// The raster program on lavapipe against the CPU model of the combiner and
// blender: documented one- and two-cycle combine modes, copy and fill modes,
// alpha compare and the blender's P, A, M and B inputs, each drawn as two
// real triangles with the ubershader and with the specialised shader, and
// the tiles' wrap, mirror and clamp addressing with point and bilinear sampling,
// through the program's own addressing and through the native samplers.
// Tolerances: the combiner runs in the same integer steps as the model, so
// its pixels are exact; the blender mixes in floating point and through the
// pipeline's blend unit, so its pixels are within one level of the model.
#include "raster_modes.h"
#include "tea_random.h"

#include <string>

using namespace tavel;
using namespace Lumra;
using namespace shaders_test;

namespace {

RasterScene documentedScene() {
    RasterScene scene;
    setColor(scene.rdp.primColor, {230, 120, 40, 200});
    setColor(scene.rdp.envColor, {20, 200, 90, 60});
    setColor(scene.rdp.fogColor, {90, 100, 250, 180});
    setColor(scene.rdp.blendColor, {10, 240, 130, 100});
    scene.rdp.primLOD[0] = 64.0f / 256.0f;
    for (int c = 0; c < 3; c++) {
        scene.rdp.keyCenter[c] = (40.0f + 60.0f * float(c)) / 255.0f;
        scene.rdp.keyScale[c] = (200.0f - 50.0f * float(c)) / 255.0f;
    }
    scene.rdp.convertK[4] = 33;
    scene.rdp.convertK[5] = 150;
    scene.shade = {180, 60, 220, 140};
    scene.memory = {70, 140, 210, 255};
    // Two 5-5-5-1 pixels: even columns take the high half.
    scene.fillWord = 0xF83F07C0u;
    for (uint32_t t = 0; t < 2; t++) {
        scene.texels[t].resize(RasterScene::W * RasterScene::H);
        for (uint32_t i = 0; i < scene.texels[t].size(); i++) {
            // Every channel takes many values, alpha among them 0 and 255.
            const uint32_t r = (i * 37 + t * 91) & 0xFF, g = (i * 11 + 30) & 0xFF, b = (255 - i * 5) & 0xFF;
            const uint32_t a = i % 17 == 0 ? 0 : i % 13 == 0 ? 255 : (i * 23 + t * 50) & 0xFF;
            scene.texels[t][i] = r | (g << 8) | (b << 16) | (a << 24);
        }
    }
    return scene;
}

struct ModeCase {
    const char* name;
    CombinerSelectors cycle0, cycle1;
    uint32_t omL, omH;
};

ShaderDescription describe(const ModeCase& m, uint32_t flags) {
    ShaderDescription d;
    combineWords(m.cycle0, m.cycle1, d.ccL, d.ccH);
    d.omL = m.omL;
    d.omH = m.omH;
    d.flags = flags;
    return d;
}

} // namespace

class RasterProgramTest : public RasterPairTest {
protected:
    // Draws the description with the ubershader and the specialised shader and
    // compares both with the model.
    void check(const RasterScene& scene, const ShaderDescription& d, int tolerance) {
        std::vector<uint8_t> fromUber, fromSpecialised;
        ASSERT_NO_FATAL_FAILURE(drawBoth(scene, d, fromUber, fromSpecialised));
        size_t rejected = 0;
        for (uint32_t y = 0; y < H; y++) {
            for (uint32_t x = 0; x < W; x++) {
                RdpModel::Color want;
                if (!expectedPixel(scene, d, x, y, want)) {
                    want = scene.memory; // not written
                    rejected++;
                }
                const size_t i = (size_t(y) * W + x) * 4;
                const int wanted[3] = {want.r, want.g, want.b};
                for (int c = 0; c < 3; c++) {
                    ASSERT_NEAR(fromUber[i + c], wanted[c], tolerance) << "ubershader, pixel " << x << "," << y
                                                                       << " channel " << c;
                    ASSERT_NEAR(fromSpecialised[i + c], wanted[c], tolerance)
                        << "specialised, pixel " << x << "," << y << " channel " << c;
                }
            }
        }
        if ((d.omL & om::AlphaCompare) != 0) {
            EXPECT_GT(rejected, 0u) << "alpha compare rejected nothing";
            EXPECT_LT(rejected, size_t(W) * H) << "alpha compare rejected everything";
        }
    }
};

TEST_F(RasterProgramTest, DocumentedCombineModes) {
    using namespace cc;
    const RasterScene scene = documentedScene();
    const CombinerSelectors primitive{ZeroA, ZeroB, ZeroC, Prim, AlphaZero, AlphaZero, AlphaZero, Prim};
    const CombinerSelectors shade{ZeroA, ZeroB, ZeroC, Shade, AlphaZero, AlphaZero, AlphaZero, Shade};
    const CombinerSelectors modulateIA{Texel0, ZeroB, Shade, ZeroD, Texel0, AlphaZero, Shade, AlphaZero};
    const CombinerSelectors decalRGBA{ZeroA, ZeroB, ZeroC, Texel0, AlphaZero, AlphaZero, AlphaZero, Texel0};
    const CombinerSelectors blendPE{Prim, Env, Texel0, Env, Texel0, AlphaZero, Shade, AlphaZero};
    const CombinerSelectors blendI{Env, Shade, Texel0, Shade, AlphaZero, AlphaZero, AlphaZero, Shade};
    const CombinerSelectors hilite{Prim, Shade, Texel0, Shade, Prim, Shade, Texel0, Shade};
    const CombinerSelectors chromaKey{Texel0, Center, Scale, ZeroD, AlphaZero, AlphaZero, AlphaZero, AlphaOne};
    const CombinerSelectors constants{One, K4, K5, ZeroD, Env, AlphaZero, PrimLodFraction, AlphaZero};
    const CombinerSelectors alphaFactors{Texel0, ZeroB, PrimAlpha, Env, Prim, Env, Texel0, Shade};
    const CombinerSelectors interference{Texel0, ZeroB, Texel1, ZeroD, Texel0, AlphaZero, Texel1, AlphaZero};
    const CombinerSelectors pass2{ZeroA, ZeroB, ZeroC, Combined, AlphaZero, AlphaZero, AlphaZero, Combined};
    const CombinerSelectors modulateIA2{Combined, ZeroB, Shade, ZeroD, Combined, AlphaZero, Shade, AlphaZero};
    const CombinerSelectors combinedAlpha{Prim, Combined, CombinedAlpha, Combined, Combined, AlphaZero, Prim,
                                          AlphaZero};
    // An opaque surface: pixel x 0 + pixel x 1 passes the combiner's colour.
    const uint32_t opaque = blenderWord(0, 3, 0, 2, 0, 3, 0, 2) | om::ForceBlend;
    const ModeCase cases[] = {
        {"primitive", primitive, primitive, opaque, om::OneCycle},
        {"shade", shade, shade, opaque, om::OneCycle},
        {"modulate IA", modulateIA, modulateIA, opaque, om::OneCycle},
        {"decal RGBA", decalRGBA, decalRGBA, opaque, om::OneCycle},
        {"blend PE", blendPE, blendPE, opaque, om::OneCycle},
        {"blend I", blendI, blendI, opaque, om::OneCycle},
        {"highlight", hilite, hilite, opaque, om::OneCycle},
        {"chroma key", chromaKey, chromaKey, opaque, om::OneCycle},
        {"K4, K5 and the primitive LOD fraction", constants, constants, opaque, om::OneCycle},
        {"alpha factors", alphaFactors, alphaFactors, opaque, om::OneCycle},
        // One-cycle mode runs the second cycle's selectors.
        {"one cycle reads cycle 1", primitive, shade, opaque, om::OneCycle},
        {"interference, 2-cycle", interference, pass2, opaque, om::TwoCycle},
        {"modulate IA twice, 2-cycle", modulateIA, modulateIA2, opaque, om::TwoCycle},
        {"combined alpha as a factor, 2-cycle", modulateIA, combinedAlpha, opaque, om::TwoCycle},
        {"copy", primitive, primitive, 0, om::Copy},
        {"fill", shade, shade, 0, om::Fill},
        {"alpha compare", modulateIA, modulateIA, opaque | om::AlphaCompare, om::OneCycle},
        {"alpha compare in copy mode", primitive, primitive, om::AlphaCompare, om::Copy},
    };
    for (const ModeCase& m : cases) {
        SCOPED_TRACE(m.name);
        check(scene, describe(m, ShaderDescriptionBits::FlagSmoothColorOnly), 0);
    }
}

TEST_F(RasterProgramTest, BlenderInputs) {
    using namespace cc;
    const RasterScene scene = documentedScene();
    const CombinerSelectors modulateIA{Texel0, ZeroB, Shade, ZeroD, Texel0, AlphaZero, Shade, AlphaZero};
    const uint32_t read = om::ImageRead | om::ForceBlend;
    // P and M: 0 pixel, 1 memory, 2 blend colour, 3 fog; A: 0 pixel alpha,
    // 1 fog alpha, 2 shade alpha, 3 zero; B: 0 one minus A, 1 memory
    // coverage, 2 one, 3 zero.
    const ModeCase cases[] = {
        {"translucent surface", modulateIA, modulateIA, blenderWord(0, 0, 1, 0, 0, 0, 1, 0) | read, om::OneCycle},
        {"fog by shade alpha", modulateIA, modulateIA, blenderWord(3, 2, 0, 0, 3, 2, 0, 0) | om::ForceBlend,
         om::OneCycle},
        {"fog by fog alpha", modulateIA, modulateIA, blenderWord(3, 1, 0, 0, 3, 1, 0, 0) | om::ForceBlend,
         om::OneCycle},
        {"blend colour over memory", modulateIA, modulateIA, blenderWord(2, 1, 1, 0, 2, 1, 1, 0) | read,
         om::OneCycle},
        {"memory only", modulateIA, modulateIA, blenderWord(2, 3, 1, 2, 2, 3, 1, 2) | read, om::OneCycle},
        {"memory coverage weight", modulateIA, modulateIA, blenderWord(3, 3, 1, 1, 3, 3, 1, 1) | read, om::OneCycle},
        {"no force blend: the pixel passes", modulateIA, modulateIA, blenderWord(0, 0, 1, 1, 0, 0, 1, 1),
         om::OneCycle},
        {"no force blend: P is memory", modulateIA, modulateIA, blenderWord(1, 0, 0, 1, 1, 0, 0, 1), om::OneCycle},
        {"fog, then translucent, 2-cycle", modulateIA, modulateIA,
         blenderWord(3, 2, 0, 0, 0, 0, 1, 0) | read, om::TwoCycle},
        {"translucent twice, 2-cycle", modulateIA, modulateIA, blenderWord(0, 0, 1, 0, 0, 0, 1, 0) | read,
         om::TwoCycle},
        {"pass, then blend colour by pixel alpha, 2-cycle", modulateIA, modulateIA,
         blenderWord(0, 3, 0, 2, 2, 0, 1, 0) | read, om::TwoCycle},
    };
    for (const ModeCase& m : cases) {
        SCOPED_TRACE(m.name);
        const ShaderDescription d = describe(m, ShaderDescriptionBits::FlagSmoothColorOnly);
        check(scene, d, (d.omL & om::ForceBlend) != 0 ? 1 : 0);
    }
}

TEST_F(RasterProgramTest, TileAddressingAndFiltering) {
    using namespace cc;
    RasterScene scene;
    // Each texel names its position: red 16 x column, green 16 x row.
    for (uint32_t t = 0; t < 2; t++) {
        scene.texels[t].resize(W * H);
        for (uint32_t y = 0; y < H; y++) {
            for (uint32_t x = 0; x < W; x++) scene.texels[t][y * W + x] = (x * 16) | ((y * 16) << 8) | (0xFFu << 24);
        }
    }
    const CombinerSelectors decal{ZeroA, ZeroB, ZeroC, Texel0, AlphaZero, AlphaZero, AlphaZero, Texel0};
    ShaderDescription d;
    combineWords(decal, decal, d.ccL, d.ccH);
    d.omL = blenderWord(0, 3, 0, 2, 0, 3, 0, 2) | om::ForceBlend;
    const RenderMultisampling single = Multisampling(1, false).multisampling;

    struct Case {
        const char* name;
        uint32_t cm, maskWidth;
        float shift, ul, lr; // ul and lr in quarter texels
        bool bilinear;
    };
    const Case cases[] = {
        {"wrap over a mask of 4", 0, 4, 1.0f, 8.0f, 60.0f, false},
        {"mirror over a mask of 4", 1, 4, 1.0f, 8.0f, 60.0f, false},
        {"clamp to the tile", 2, 0, 1.0f, 8.0f, 28.0f, false},
        {"clamp, then mirror over 8", 3, 8, 2.0f, 0.0f, 40.0f, false},
        {"no mask, no clamp", 0, 0, 1.0f, 0.0f, 60.0f, false},
        {"bilinear over a wrapped mask", 0, 4, 1.0f, 0.0f, 60.0f, true},
        {"bilinear, clamped", 2, 0, 1.0f, 4.0f, 24.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (RDPTileRecord& tile : scene.tiles) {
            tile = RDPTileRecord();
            tile.masks = tile.maskt = int32_t(c.maskWidth);
            tile.cms = tile.cmt = int32_t(c.cm);
            tile.shifts = tile.shiftt = c.shift;
            tile.uls = tile.ult = c.ul;
            tile.lrs = tile.lrt = c.lr;
        }
        d.omH = om::OneCycle | (c.bilinear ? 0x2000u : 0u);
        d.flags = ShaderDescriptionBits::FlagSmoothColorOnly;
        RasterShader specialised(device.get(), d, uber->pipelineLayout.get(), RenderShaderFormat::SPIRV, single,
                                 nullptr, &sources);
        const std::vector<uint8_t> fromUber = draw(scene, d, uberPipeline(d));
        const std::vector<uint8_t> fromSpecialised = draw(scene, d, specialised.pipeline());
        ASSERT_EQ(gfx_test::takeValidationMessages(), "");
        ASSERT_EQ(fromUber, fromSpecialised);
        // The texel coordinate of a pixel centre on both axes.
        auto address = [&](double st) {
            const int32_t t = int32_t(std::floor(st));
            return RdpModel::tileAddress(t, c.cm, c.maskWidth, int32_t(std::floor((c.lr - c.ul) / 4.0f)));
        };
        for (uint32_t y = 0; y < H; y++) {
            for (uint32_t x = 0; x < W; x++) {
                const double sx = (x + 0.5) * c.shift - c.ul / 4.0, sy = (y + 0.5) * c.shift - c.ul / 4.0;
                double wantR, wantG;
                if (!c.bilinear) {
                    wantR = address(sx) * 16.0;
                    wantG = address(sy) * 16.0;
                } else {
                    // The three-point filter over the addressed texels, 5-bit fractions.
                    const RdpModel::TileAxis axis{c.cm, c.maskWidth, int32_t(std::floor((c.lr - c.ul) / 4.0f))};
                    auto texel = [](int32_t s, int32_t t) { return RdpModel::Color{s * 16, t * 16, 0, 255}; };
                    const RdpModel::Color want = RdpModel::sampleTile(texel, axis, axis, int32_t(std::floor(sx * 32)),
                                                                      int32_t(std::floor(sy * 32)), 0x2000);
                    wantR = want.r;
                    wantG = want.g;
                }
                const size_t i = (size_t(y) * W + x) * 4;
                ASSERT_NEAR(fromUber[i + 0], wantR, c.bilinear ? 0.0 : 1.0) << "pixel " << x << "," << y;
                ASSERT_NEAR(fromUber[i + 1], wantG, c.bilinear ? 0.0 : 1.0) << "pixel " << x << "," << y;
            }
        }
    }
}

// A tile that covers its whole texture samples through one of the layout's
// samplers (point or bilinear by the filter, address modes by the tile); the
// texels must be those the model's tile addressing picks. The coordinates run
// from before the tile's start to past its end on both axes, with quarter and
// three-quarter fractions for the filter.
TEST_F(RasterProgramTest, NativeSamplerAddressingAndFiltering) {
    using namespace cc;
    RasterScene scene;
    for (uint32_t t = 0; t < 2; t++) {
        scene.texels[t].resize(W * H);
        for (uint32_t y = 0; y < H; y++) {
            for (uint32_t x = 0; x < W; x++) scene.texels[t][y * W + x] = (x * 16) | ((y * 16) << 8) | (0xFFu << 24);
        }
    }
    const CombinerSelectors decal{ZeroA, ZeroB, ZeroC, Texel0, AlphaZero, AlphaZero, AlphaZero, Texel0};
    ShaderDescription d;
    combineWords(decal, decal, d.ccL, d.ccH);
    d.omL = blenderWord(0, 3, 0, 2, 0, 3, 0, 2) | om::ForceBlend;
    const RenderMultisampling single = Multisampling(1, false).multisampling;

    // RDP address modes: 0 wrap, 1 mirror, 2 clamp; the sampler's index is
    // 1 + 3 x S mode + T mode with the same numbering.
    const char* const modeNames[] = {"wrap", "mirror", "clamp"};
    const float shift = 1.5f, ul = 6.0f, lr = ul + 4.0f * float(W - 1);
    for (const bool bilinear : {false, true}) {
        for (uint32_t s = 0; s < 3; s++) {
            for (uint32_t t = 0; t < 3; t++) {
                SCOPED_TRACE(std::string(bilinear ? "bilinear, " : "point, ") + "S " + modeNames[s] + ", T " +
                             modeNames[t]);
                const uint32_t sampler = 1 + 3 * s + t;
                for (RDPTileRecord& tile : scene.tiles) {
                    tile = RDPTileRecord();
                    tile.masks = tile.maskt = int32_t(W);
                    tile.cms = int32_t(s);
                    tile.cmt = int32_t(t);
                    tile.shifts = tile.shiftt = shift;
                    tile.uls = tile.ult = ul;
                    tile.lrs = tile.lrt = lr;
                    tile.nativeSampler = sampler;
                }
                d.omH = om::OneCycle | (bilinear ? 0x2000u : 0u);
                d.flags = ShaderDescriptionBits::FlagSmoothColorOnly | (sampler << 19) | (sampler << 23);
                RasterShader specialised(device.get(), d, uber->pipelineLayout.get(), RenderShaderFormat::SPIRV,
                                         single, nullptr, &sources);
                const std::vector<uint8_t> fromUber = draw(scene, d, uberPipeline(d));
                const std::vector<uint8_t> fromSpecialised = draw(scene, d, specialised.pipeline());
                ASSERT_EQ(gfx_test::takeValidationMessages(), "");
                auto address = [&](double st, uint32_t cm) {
                    return RdpModel::tileAddress(int32_t(std::floor(st)), cm, W, int32_t(W - 1));
                };
                auto want = [&](double st, uint32_t cm) {
                    if (!bilinear) return address(st, cm) * 16.0;
                    const double f = st - std::floor(st);
                    return (address(st, cm) * (1 - f) + address(st + 1, cm) * f) * 16.0;
                };
                for (const std::vector<uint8_t>* pixels : {&fromUber, &fromSpecialised}) {
                    SCOPED_TRACE(pixels == &fromUber ? "ubershader" : "specialised shader");
                    for (uint32_t y = 0; y < H; y++) {
                        for (uint32_t x = 0; x < W; x++) {
                            const double sx = (x + 0.5) * shift - ul / 4.0, sy = (y + 0.5) * shift - ul / 4.0;
                            const size_t i = (size_t(y) * W + x) * 4;
                            ASSERT_NEAR((*pixels)[i + 0], want(sx, s), 1.0) << "pixel " << x << "," << y;
                            ASSERT_NEAR((*pixels)[i + 1], want(sy, t), 1.0) << "pixel " << x << "," << y;
                        }
                    }
                }
            }
        }
    }
}

// Fill mode draws the fill word of the push constants: one RGBA8888 pixel for
// a 32-bit colour image, two 5-5-5-1 pixels (even columns the high half) for
// a 16-bit one; whatever the combiner says.
TEST_F(RasterProgramTest, FillModeDrawsTheFillWord) {
    using namespace cc;
    RasterScene scene = documentedScene();
    const CombinerSelectors shade{ZeroA, ZeroB, ZeroC, Shade, AlphaZero, AlphaZero, AlphaZero, Shade};
    const ModeCase fill{"fill", shade, shade, 0, om::Fill};
    const std::pair<uint32_t, uint32_t> words[] = {{0x11AA55FFu, 3}, {0x80017FFEu, 2}, {0x0001F800u, 0}};
    for (const auto& [word, size] : words) {
        SCOPED_TRACE(testing::Message() << "fill word 0x" << std::hex << word << ", size " << size);
        scene.fillWord = word;
        scene.fillSize = size;
        check(scene, describe(fill, ShaderDescriptionBits::FlagSmoothColorOnly), 0);
    }
}

// The three post-blend pipelines over a target of one colour: the first adds
// the positive half of a signed noise of ditherNoiseStrength levels, the
// second subtracts its negative half, the third subtracts a truncating
// dither of up to that many levels; the alpha stays.
TEST_F(RasterProgramTest, PostBlendPipelinesAddAndSubtractTheNoise) {
    RasterScene scene;
    scene.memory = {100, 150, 200, 77};
    scene.ditherNoiseStrength = 6.0f;
    const ShaderDescription d;
    for (const uint32_t frame : {0u, 7u}) {
        scene.frameCount = frame;
        std::vector<uint8_t> previous;
        for (uint32_t mode = 0; mode < RasterShaderUber::PostBlendCount; mode++) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", frame " << frame);
            ASSERT_NE(uber->postBlendPipelines[mode], nullptr);
            const std::vector<uint8_t> pixels = draw(scene, d, uber->postBlendPipelines[mode].get());
            ASSERT_EQ(gfx_test::takeValidationMessages(), "");
            size_t changed = 0;
            for (uint32_t y = 0; y < H; y++) {
                for (uint32_t x = 0; x < W; x++) {
                    const uint32_t r = teaRandom(x * 4099u + y, frame);
                    const double level = scene.ditherNoiseStrength / 255.0;
                    const double signedNoise = (double(r & 0xFFFFu) / 65535.0 - 0.5) * 2.0;
                    const double v = mode == 2   ? double(r & 7u) / 7.0 * level
                                     : mode == 0 ? std::max(signedNoise, 0.0) * level
                                                 : std::max(-signedNoise, 0.0) * level;
                    const double sign = mode == 0 ? 1.0 : -1.0;
                    const uint8_t* p = &pixels[(size_t(y) * W + x) * 4];
                    const int32_t memory[3] = {scene.memory.r, scene.memory.g, scene.memory.b};
                    for (int c = 0; c < 3; c++) {
                        const double want = (memory[c] / 255.0 + sign * v) * 255.0;
                        ASSERT_NEAR(p[c], want, 0.51) << "pixel " << x << "," << y << " channel " << c;
                        ASSERT_LE(std::abs(int32_t(p[c]) - memory[c]), 6);
                    }
                    ASSERT_EQ(p[3], scene.memory.a);
                    if (p[0] != scene.memory.r) changed++;
                }
            }
            EXPECT_GT(changed, size_t(W) * H / 8) << "the noise left the target as it was";
            EXPECT_NE(pixels, previous);
            previous = pixels;
        }
    }
}
