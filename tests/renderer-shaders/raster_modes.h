#pragma once
// Set-combine and other-mode words of documented RDP modes, built from their
// selectors, and the expected pixels of a raster scene from the CPU model.
#include "raster_test_support.h"

namespace shaders_test {

// Colour combiner selectors of one cycle: RGB a, b, c, d then alpha a, b, c, d.
struct CombinerSelectors {
    uint32_t a, b, c, d, aa, ab, ac, ad;
};
namespace cc {
constexpr uint32_t Combined = 0, Texel0 = 1, Texel1 = 2, Prim = 3, Shade = 4, Env = 5, One = 6, Noise = 7;
constexpr uint32_t Center = 6, K4 = 7, Scale = 6, CombinedAlpha = 7, Texel0Alpha = 8, Texel1Alpha = 9,
                   PrimAlpha = 10, ShadeAlpha = 11, EnvAlpha = 12, LodFraction = 13, PrimLodFraction = 14, K5 = 15;
constexpr uint32_t ZeroA = 15, ZeroB = 15, ZeroC = 31, ZeroD = 7, AlphaZero = 7, AlphaOne = 6;
} // namespace cc

// The two words of a set-combine command (ccH is its first word's low 24 bits).
inline void combineWords(const CombinerSelectors& c0, const CombinerSelectors& c1, uint32_t& ccL, uint32_t& ccH) {
    ccH = ((c0.a & 0xF) << 20) | ((c0.c & 0x1F) << 15) | ((c0.aa & 7) << 12) | ((c0.ac & 7) << 9) |
          ((c1.a & 0xF) << 5) | (c1.c & 0x1F);
    ccL = ((c0.b & 0xF) << 28) | ((c1.b & 0xF) << 24) | ((c1.aa & 7) << 21) | ((c1.ac & 7) << 18) |
          ((c0.d & 7) << 15) | ((c0.ab & 7) << 12) | ((c0.ad & 7) << 9) | ((c1.d & 7) << 6) | ((c1.ab & 7) << 3) |
          (c1.ad & 7);
}

// Blender selectors P, A, M, B of both cycles in the other-mode low word.
inline uint32_t blenderWord(uint32_t p0, uint32_t a0, uint32_t m0, uint32_t b0, uint32_t p1, uint32_t a1,
                            uint32_t m1, uint32_t b1) {
    return (p0 << 30) | (p1 << 28) | (a0 << 26) | (a1 << 24) | (m0 << 22) | (m1 << 20) | (b0 << 18) | (b1 << 16);
}

namespace om {
constexpr uint32_t AlphaCompare = 1u << 0;
constexpr uint32_t ImageRead = 1u << 6;
constexpr uint32_t CoverageDestFull = 2u << 8;
constexpr uint32_t ForceBlend = 1u << 14;
constexpr uint32_t OneCycle = 0u << 20, TwoCycle = 1u << 20, Copy = 2u << 20, Fill = 3u << 20;
constexpr uint32_t TexturePoint = 0u << 12;
} // namespace om

inline Lumra::RdpModel::Color texelColor(uint32_t word) {
    return {int32_t(word & 0xFF), int32_t((word >> 8) & 0xFF), int32_t((word >> 16) & 0xFF), int32_t(word >> 24)};
}

inline Lumra::RdpModel::Color colorOf(const float c[4]) {
    auto ch = [](float v) { return int32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return {ch(c[0]), ch(c[1]), ch(c[2]), ch(c[3])};
}

// The model's pixel at (x, y), or nothing when alpha compare rejects it.
inline bool expectedPixel(const RasterScene& scene, const Lumra::ShaderDescription& d, uint32_t x, uint32_t y,
                          Lumra::RdpModel::Color& out) {
    using namespace Lumra::RdpModel;
    const uint32_t cycleType = (d.omH >> 20) & 3;
    CombinerInputs in;
    // Nearest sampling at the pixel's centre: the texel under it.
    in.texel0 = texelColor(scene.texels[0][y * RasterScene::W + x]);
    in.texel1 = cycleType == 1 ? texelColor(scene.texels[1][y * RasterScene::W + x]) : in.texel0;
    in.prim = colorOf(scene.rdp.primColor);
    in.env = colorOf(scene.rdp.envColor);
    in.shade = scene.shade;
    const float center[4] = {scene.rdp.keyCenter[0], scene.rdp.keyCenter[1], scene.rdp.keyCenter[2], 0.0f};
    const float keyScale[4] = {scene.rdp.keyScale[0], scene.rdp.keyScale[1], scene.rdp.keyScale[2], 0.0f};
    in.keyCenter = colorOf(center);
    in.keyScale = colorOf(keyScale);
    in.primLodFraction = std::clamp(int32_t(std::lround(scene.rdp.primLOD[0] * 256.0f)), 0, 255);
    in.k4 = scene.rdp.convertK[4] & 0xFF;
    in.k5 = scene.rdp.convertK[5] & 0xFF;
    const Color combined = combine(d.ccL, d.ccH, cycleType, in, fillColorAt(scene.fillWord, scene.fillSize, x));
    if (cycleType != 3 && (d.omL & om::AlphaCompare) != 0) {
        const int32_t threshold = colorOf(scene.rdp.blendColor).a;
        if (cycleType == 2 ? combined.a == 0 : combined.a < threshold) return false;
    }
    // Coverage times alpha, or alpha as the coverage: none left, nothing written.
    int32_t coverage = 8;
    if ((d.omL & (1u << 12)) != 0) coverage = (coverage * combined.a + 128) >> 8;
    if ((d.omL & (1u << 13)) != 0) coverage = (combined.a + 16) >> 5;
    if (coverage == 0 && cycleType < 2) return false;
    BlenderInputs blender;
    blender.memory = scene.memory;
    blender.blend = colorOf(scene.rdp.blendColor);
    blender.fog = colorOf(scene.rdp.fogColor);
    blender.shadeAlpha = scene.shade.a;
    out = blend(d.omL, cycleType, blender, combined);
    return true;
}

} // namespace shaders_test
