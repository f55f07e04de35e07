// The raster program's texturing on lavapipe: tiles decoded from the raw TMEM
// copy (every format and size, palettes through the TLUT) against the images
// of an independent TMEM encoder and against the CPU model's addressing and
// three-point filter, and the level of detail (levels, fraction, detail and
// sharpen) against the model's LOD selection, each drawn with the ubershader
// and with the specialised shader. Texturing runs in integers in both, so
// the pixels are exact.
#include "raster_modes.h"
#include "shader_cases.h"

#include <string>

using namespace tavel;
using namespace Lumra;
using namespace shaders_test;

namespace {

constexpr uint32_t RawTMEM = GPUTileBits::RawTMEM, Replaced = GPUTileBits::Replaced;
constexpr uint32_t FilterBilerp = 0x2000, FilterAverage = 0x3000;
constexpr uint32_t TextureLod = 1u << 16, Sharpen = 1u << 17, Detail = 1u << 18;

uint32_t opaqueBlender() { return blenderWord(0, 3, 0, 2, 0, 3, 0, 2) | om::ForceBlend; }

} // namespace

class RasterTexturingTest : public RasterPairTest {
protected:
    // The scene drawn with the ubershader and the specialised shader; both
    // must agree with `want` on every pixel's colour.
    template <typename Want> void check(const RasterScene& scene, const ShaderDescription& d, const Want& want) {
        std::vector<uint8_t> fromUber, fromSpecialised;
        ASSERT_NO_FATAL_FAILURE(drawBoth(scene, d, fromUber, fromSpecialised));
        for (const std::vector<uint8_t>* pixels : {&fromUber, &fromSpecialised}) {
            SCOPED_TRACE(pixels == &fromUber ? "ubershader" : "specialised shader");
            for (uint32_t y = 0; y < H; y++) {
                for (uint32_t x = 0; x < W; x++) {
                    const RdpModel::Color c = want(x, y);
                    const uint8_t* p = &(*pixels)[(size_t(y) * W + x) * 4];
                    ASSERT_EQ((RdpModel::Color{p[0], p[1], p[2], 0}), (RdpModel::Color{c.r, c.g, c.b, 0}))
                        << "pixel " << x << "," << y;
                }
            }
        }
    }

    static ShaderDescription describe(const CombinerSelectors& c0, const CombinerSelectors& c1, uint32_t omH) {
        ShaderDescription d;
        combineWords(c0, c1, d.ccL, d.ccH);
        d.omL = opaqueBlender();
        d.omH = omH;
        d.flags = ShaderDescriptionBits::FlagSmoothColorOnly;
        return d;
    }
};

// Each image of the encoder, point-sampled over a tile of its size that wraps
// over the target: the colours with texel 0 as the output, the alphas with
// texel 0's alpha as the combiner's factor.
TEST_F(RasterTexturingTest, RawTmemFormatsAndPalettesAreTheEncodersImages) {
    using namespace cc;
    const CombinerSelectors colour{ZeroA, ZeroB, ZeroC, Texel0, AlphaZero, AlphaZero, AlphaZero, Texel0};
    const CombinerSelectors alpha{One, ZeroB, Texel0Alpha, ZeroD, AlphaZero, AlphaZero, AlphaZero, AlphaOne};
    for (const cases::TmemCase& c : cases::tmemCases) {
        SCOPED_TRACE(c.name);
        RasterScene scene;
        scene.tmem.assign(c.tmem, c.tmem + 4096);
        scene.gpuTileFlags[0] = RawTMEM;
        RDPTileRecord& tile = scene.tiles[0];
        tile.fmt = int32_t(c.fmt);
        tile.siz = int32_t(c.siz);
        tile.stride = int32_t(c.stride);
        tile.address = int32_t(c.address);
        tile.palette = int32_t(c.palette);
        tile.masks = int32_t(c.width);
        tile.maskt = int32_t(c.height);
        tile.lrs = tile.lrt = 4.0f * float(W - 1);
        auto texel = [&](uint32_t x, uint32_t y) {
            const uint8_t* e = &c.expected[((y % c.height) * c.width + x % c.width) * 4];
            return RdpModel::Color{e[0], e[1], e[2], e[3]};
        };
        check(scene, describe(colour, colour, om::OneCycle | c.tlut), texel);
        check(scene, describe(alpha, alpha, om::OneCycle | c.tlut), [&](uint32_t x, uint32_t y) {
            // (ONE - 0) * texel 0 alpha + 0, the RDP's one being 0x100: the alpha itself.
            const int32_t a = (256 * texel(x, y).a + 128) >> 8;
            return RdpModel::Color{a, a, a, 0};
        });
    }
}

// Random TMEM bytes read through tiles of several formats, address modes and
// filters, at coordinates with every 5-bit fraction (a shift of 1.5 and a
// corner at 1.5 texels): the model's addressing, decoding and three-point
// filter. Both cycles sample, tile 1 with a palette.
TEST_F(RasterTexturingTest, RawTmemAddressingAndThreePointFilterFollowTheModel) {
    using namespace cc;
    RasterScene scene;
    uint32_t seed = 12345;
    scene.tmem.resize(4096);
    for (uint8_t& b : scene.tmem) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    scene.gpuTileFlags[0] = scene.gpuTileFlags[1] = RawTMEM;
    // Texel 0 plus a quarter of texel 1, alphas likewise.
    const CombinerSelectors mix{Texel1, ZeroB, K5, Texel0, Texel1, AlphaZero, PrimLodFraction, Texel0};
    const CombinerSelectors pass{ZeroA, ZeroB, ZeroC, Combined, AlphaZero, AlphaZero, AlphaZero, Combined};
    scene.rdp.convertK[5] = 64;
    scene.rdp.primLOD[0] = 64.0f / 256.0f;
    struct Case {
        const char* name;
        int32_t fmt, siz, palette;
        uint32_t cm, mask, filter, tlut;
    };
    const Case cases[] = {
        {"RGBA16, wrap over 8, three-point", 0, 2, 0, 0, 8, FilterBilerp, 0},
        {"RGBA32, mirror over 4, three-point", 0, 3, 0, 1, 4, FilterBilerp, 0},
        {"IA8, clamp, three-point", 3, 1, 0, 2, 0, FilterBilerp, 0},
        {"CI4 palette 5 in RGBA16, mirror over 8, point", 2, 0, 5, 1, 8, 0, 0x8000},
        {"CI8 in IA16, clamp then wrap over 8, mid-texel", 2, 1, 0, 2, 8, FilterAverage, 0xC000},
        {"IA4, wrap over 16, three-point", 3, 0, 0, 0, 16, FilterBilerp, 0},
        {"I8 with an IA16 palette, mirror over 16, three-point", 4, 1, 0, 1, 16, FilterBilerp, 0xC000},
    };
    const float shift = 1.5f, ul = 6.0f, lr = ul + 4.0f * 9.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t t = 0; t < 2; t++) {
            RDPTileRecord& tile = scene.tiles[t];
            tile = RDPTileRecord();
            tile.fmt = c.fmt;
            tile.siz = c.siz;
            tile.stride = 16 + 8 * int32_t(t);
            tile.address = 256 * int32_t(t) + 64;
            tile.palette = c.palette + int32_t(t);
            tile.masks = tile.maskt = int32_t(c.mask);
            tile.cms = tile.cmt = int32_t(c.cm);
            tile.shifts = tile.shiftt = shift;
            tile.uls = tile.ult = ul;
            tile.lrs = tile.lrt = lr;
        }
        const ShaderDescription d = describe(mix, pass, om::TwoCycle | c.filter | c.tlut);
        check(scene, d, [&](uint32_t x, uint32_t y) {
            RdpModel::CombinerInputs in;
            for (uint32_t t = 0; t < 2; t++) {
                const RDPTileRecord& tile = scene.tiles[t];
                const RdpModel::TmemTile tmemTile{tile.fmt, tile.siz, tile.stride, tile.address, tile.palette};
                const RdpModel::TileAxis axis{c.cm, c.mask, int32_t(std::floor((lr - ul) / 4.0f))};
                auto texel = [&](int32_t s, int32_t tt) {
                    return RdpModel::tmemTexel(scene.tmem.data(), tmemTile, c.tlut, s, tt);
                };
                const double s = (x + 0.5) * shift - ul / 4.0, tt = (y + 0.5) * shift - ul / 4.0;
                const RdpModel::Color sampled = RdpModel::sampleTile(texel, axis, axis, int32_t(std::floor(s * 32)),
                                                                     int32_t(std::floor(tt * 32)), c.filter);
                (t == 0 ? in.texel0 : in.texel1) = sampled;
            }
            in.k5 = 64;
            in.primLodFraction = 64;
            return RdpModel::combine(d.ccL, d.ccH, 1, in);
        });
    }
}

// A replaced texture (or a framebuffer copy) samples its decoded image even
// with the raw-TMEM bit set.
TEST_F(RasterTexturingTest, ReplacedTilesSampleTheirTexture) {
    using namespace cc;
    RasterScene scene;
    scene.tmem.assign(4096, 0x11);
    scene.texels[0].resize(W * H);
    for (uint32_t i = 0; i < W * H; i++) scene.texels[0][i] = (i * 7 & 0xFF) | ((i * 3 & 0xFF) << 8) | 0xFF000000u;
    scene.gpuTileFlags[0] = RawTMEM | Replaced;
    scene.tiles[0].fmt = 4;
    scene.tiles[0].siz = 1;
    scene.tiles[0].stride = 16;
    scene.tiles[0].lrs = scene.tiles[0].lrt = 4.0f * float(W - 1);
    const CombinerSelectors colour{ZeroA, ZeroB, ZeroC, Texel0, AlphaZero, AlphaZero, AlphaZero, Texel0};
    check(scene, describe(colour, colour, om::OneCycle),
          [&](uint32_t x, uint32_t y) { return texelColor(scene.texels[0][y * W + x]); });
}

// Four levels, each a texture of one colour, drawn at several texels per
// pixel: trilinear blending by the LOD fraction (clamped, sharpened, and
// with a detail texture as the first tile) picks the model's levels.
TEST_F(RasterTexturingTest, LodPicksTheModelsLevelsAndFraction) {
    using namespace cc;
    constexpr uint32_t Levels = 5;
    RasterScene scene;
    auto levelColour = [](uint32_t level) {
        return RdpModel::Color{int32_t(20 + 55 * level), int32_t(230 - 50 * level), int32_t(40 * level), 255};
    };
    auto fill = [&](std::vector<uint32_t>& texels, uint32_t level) {
        const RdpModel::Color c = levelColour(level);
        texels.assign(W * H, uint32_t(c.r) | (uint32_t(c.g) << 8) | (uint32_t(c.b) << 16) | 0xFF000000u);
    };
    fill(scene.texels[0], 0);
    fill(scene.texels[1], 1);
    scene.moreTiles.resize(Levels - 2);
    scene.moreTexels.resize(Levels - 2);
    for (uint32_t l = 2; l < Levels; l++) fill(scene.moreTexels[l - 2], l);
    const CombinerSelectors trilinear{Texel1, Texel0, LodFraction, Texel0, Texel1, Texel0, LodFraction, Texel0};
    const CombinerSelectors pass{ZeroA, ZeroB, ZeroC, Combined, AlphaZero, AlphaZero, AlphaZero, Combined};
    const std::pair<const char*, uint32_t> modes[] = {{"clamp", 0}, {"sharpen", Sharpen}, {"detail", Detail}};
    for (const auto& [modeName, mode] : modes) {
        for (const float scale : {0.25f, 0.5f, 1.0f, 1.5f, 3.0f, 5.0f, 7.0f, 20.0f}) {
            SCOPED_TRACE(std::string(modeName) + ", " + std::to_string(scale) + " texels per pixel");
            scene.uvScale = scale;
            const ShaderDescription d = describe(trilinear, pass, om::TwoCycle | TextureLod | mode);
            const RdpModel::LodSelection lod = RdpModel::selectLod(scale, Levels, d.omH);
            RdpModel::CombinerInputs in;
            in.texel0 = levelColour(std::min(lod.tile0, Levels - 1));
            in.texel1 = levelColour(std::min(lod.tile1, Levels - 1));
            in.lodFraction = lod.fraction;
            const RdpModel::Color want = RdpModel::combine(d.ccL, d.ccH, 1, in);
            check(scene, d, [&](uint32_t, uint32_t) { return want; });
        }
    }
    // The primitive's minimum level keeps a magnified texture's LOD from going lower.
    scene.rdp.primLOD[1] = 24.0f / 32.0f;
    scene.uvScale = 0.25f;
    const ShaderDescription d = describe(trilinear, pass, om::TwoCycle | TextureLod | Sharpen);
    const RdpModel::LodSelection lod = RdpModel::selectLod(0.25, Levels, d.omH, 24);
    ASSERT_EQ(lod.fraction, -64);
    RdpModel::CombinerInputs in;
    in.texel0 = levelColour(lod.tile0);
    in.texel1 = levelColour(lod.tile1);
    in.lodFraction = lod.fraction;
    const RdpModel::Color want = RdpModel::combine(d.ccL, d.ccH, 1, in);
    check(scene, d, [&](uint32_t, uint32_t) { return want; });
}

// Copy mode with alpha compare: RGBA16 texels straight from raw TMEM, without
// filtering even with the bilinear filter set, and texels whose alpha bit is
// clear are not written.
TEST_F(RasterTexturingTest, CopyModeWritesRawTmemTexelsWithAlpha) {
    using namespace cc;
    const cases::TmemCase* rgba16 = nullptr;
    for (const cases::TmemCase& c : cases::tmemCases) {
        if (std::string(c.name) == "rgba16") rgba16 = &c;
    }
    ASSERT_NE(rgba16, nullptr);
    RasterScene scene;
    scene.memory = {1, 2, 3, 255};
    scene.tmem.assign(rgba16->tmem, rgba16->tmem + 4096);
    scene.gpuTileFlags[0] = RawTMEM;
    RDPTileRecord& tile = scene.tiles[0];
    tile.fmt = 0;
    tile.siz = 2;
    tile.stride = int32_t(rgba16->stride);
    tile.address = int32_t(rgba16->address);
    tile.masks = int32_t(rgba16->width);
    tile.maskt = int32_t(rgba16->height);
    tile.lrs = tile.lrt = 4.0f * float(W - 1);
    // Pixel centres sit half-way between texels: a filter would blend them.
    const CombinerSelectors any{ZeroA, ZeroB, ZeroC, Shade, AlphaZero, AlphaZero, AlphaZero, Shade};
    ShaderDescription d = describe(any, any, om::Copy | FilterBilerp);
    d.omL = om::AlphaCompare;
    size_t kept = 0;
    check(scene, d, [&](uint32_t x, uint32_t y) {
        const uint8_t* e = &rgba16->expected[((y % rgba16->height) * rgba16->width + x % rgba16->width) * 4];
        if (e[3] == 0) return scene.memory;
        kept++;
        return RdpModel::Color{e[0], e[1], e[2], e[3]};
    });
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, size_t(2) * W * H);
}
