#pragma once
// A CPU model of the RDP colour combiner and blender, from their documented
// equations, for tests to use as the oracle of the raster programs.
// Channels are 8-bit (0..255).
#include <cstdint>

namespace Lumra::RdpModel {

struct Color {
    int32_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Color&) const = default;
};

struct CombinerInputs {
    Color texel0, texel1, prim, shade, env;
    Color keyCenter, keyScale; // colour keying inputs (B and C of the RGB equation)
    int32_t lodFraction = 0, primLodFraction = 0, noise = 0, k4 = 0, k5 = 0;
};

// One cycle's eight selectors, unpacked from the set-combine words.
struct CombinerCycle {
    uint32_t rgbA, rgbB, rgbC, rgbD, alphaA, alphaB, alphaC, alphaD;
};
// cycle 0 or 1 of the words (ccH holds the high word's low 24 bits).
CombinerCycle combinerCycle(uint32_t ccL, uint32_t ccH, uint32_t cycle);

// (A - B) * C + D per channel for one cycle, with `combined` the previous
// cycle's output; the result is clamped to 0..255.
Color combineCycle(const CombinerCycle& c, const CombinerInputs& in, const Color& combined);

// The combiner's output for a cycle type (0 one-cycle, 1 two-cycle, 2 copy,
// 3 fill); in copy mode texel 0 passes, in fill mode the fill colour.
Color combine(uint32_t ccL, uint32_t ccH, uint32_t cycleType, const CombinerInputs& in, const Color& fillColor = {});

struct BlenderInputs {
    Color memory, blend, fog;
    int32_t shadeAlpha = 0;
    int32_t memoryCoverage = 255; // as an 8-bit weight
};

// One blender cycle's selectors from the other-mode low word.
struct BlenderCycle {
    uint32_t p, a, m, b;
};
BlenderCycle blenderCycle(uint32_t omL, uint32_t cycle);

// (P * (A >> 3) + M * ((B >> 3) + 1)) >> 5, saturated: the RDP's 5-bit
// factors; forced blending does not divide by A + B.
Color blendCycle(const BlenderCycle& c, const BlenderInputs& in, const Color& pixel);

// The blender's output: with force-blend in the other-mode word the equation
// of cycle 0 (and then cycle 1 in two-cycle mode); without it, cycle 0 of two
// still blends and the last cycle passes its P input (an interior pixel is not
// blended); copy and fill modes pass the pixel.
Color blend(uint32_t omL, uint32_t cycleType, const BlenderInputs& in, const Color& pixel);

// One axis of a texel address within a tile, as the RDP forms it: with the
// clamp bit (cm bit 1) clamped to 0..clampMax, then with a mask of width
// maskWidth (a power of two, 0 for none) wrapped, or mirrored with cm bit 0.
int32_t tileAddress(int32_t t, uint32_t cm, uint32_t maskWidth, int32_t clampMax);

// The texel at addressed tile texel (s, t) of a tile in the raw TMEM image
// (4096 bytes): rows of 64-bit words with the 32-bit halves swapped on odd
// rows, 32-bit RGBA split into a red-green and a blue-alpha half, and with
// the TLUT on (tlutMode: the other-mode high word's bits 14-15) a palette
// entry read from the upper half, one every 8 bytes.
struct TmemTile {
    int32_t fmt = 0, siz = 0, stride = 0, address = 0, palette = 0;
};
Color tmemTexel(const uint8_t* tmem, const TmemTile& tile, uint32_t tlutMode, int32_t s, int32_t t);

// The RDP's three-point filter with 5-bit fractions (0..31) between the texel
// t00 at (s, t), t10 at (s + 1, t), t01 at (s, t + 1) and t11; in mid-texel
// mode a sample at the centre of the four averages them.
Color threePoint(const Color& t00, const Color& t10, const Color& t01, const Color& t11, int32_t fracS,
                 int32_t fracT, bool midTexel = false);

// One axis of a tile's addressing, as tileAddress takes it.
struct TileAxis {
    uint32_t cm = 0, maskWidth = 0;
    int32_t clampMax = 0;
};
// A tile sampled at (s5, t5), tile texels in 1/32 (after the shift and the
// upper-left corner): `texel` gives the texel at an addressed position, the
// filter is the other-mode high word's (bits 12-13): point, else three-point.
template <typename TexelAt>
Color sampleTile(const TexelAt& texel, const TileAxis& s, const TileAxis& t, int32_t s5, int32_t t5, uint32_t omH) {
    const uint32_t filter = omH & 0x3000;
    const int32_t bs = s5 >> 5, bt = t5 >> 5;
    auto at = [&](int32_t ds, int32_t dt) {
        return texel(tileAddress(bs + ds, s.cm, s.maskWidth, s.clampMax),
                     tileAddress(bt + dt, t.cm, t.maskWidth, t.clampMax));
    };
    if (filter != 0x2000 && filter != 0x3000) return at(0, 0);
    return threePoint(at(0, 0), at(1, 0), at(0, 1), at(1, 1), s5 & 31, t5 & 31, filter == 0x3000);
}

// Level of detail: `lod` the texels a pixel step covers (the larger of the
// coordinates' steps), `levels` the call's tiles, omH for the detail and
// sharpen modes. tile0 and tile1 are the offsets of texel 0's and texel 1's
// tiles from the call's first; fraction is the combiner's LOD fraction
// (negative when sharpening a magnified texture).
struct LodSelection {
    uint32_t tile0 = 0, tile1 = 1;
    int32_t fraction = 0;
};
// minLevel: the primitive's minimum level in 1/32 texels (0..31).
LodSelection selectLod(double lod, uint32_t levels, uint32_t omH, int32_t minLevel = 0);

// A 16-bit image's pixel as the blender reads it from memory: each 5-bit
// channel c as c << 3 (not widened to 255), alpha 255 when the bit is set.
Color memoryColor16(uint32_t word);

// The colour fill mode writes at column x: the RDP's 32-bit fill word is one
// RGBA8888 pixel when the colour image's pixel size is 3, else two 5-5-5-1
// pixels with the high half on even columns.
Color fillColorAt(uint32_t fillWord, uint32_t colorSize, uint32_t x);

} // namespace Lumra::RdpModel
