/*
 * Computes in plain integer arithmetic the colours the RDP's combiner, blender, texture fetch and
 * fill stages give. A combine call decodes the mode words into selectors, resolves each selector
 * to an input colour and runs one fixed-point equation per channel, feeding a first cycle's result
 * into the second. The blender works the same way on the other-mode word. Texture sampling is a
 * separate chain: a level is selected, an axis address is wrapped, a texel is decoded from TMEM
 * and neighbours are filtered. The functions share no state, so a result depends on the arguments
 * alone.
 */
#include "rdp_model.h"

#include <algorithm>
#include <cmath>

namespace Lumra::RdpModel {

namespace {

int32_t channel(const Color& c, int index) {
    switch (index) {
    case 0: return c.r;
    case 1: return c.g;
    case 2: return c.b;
    default: return c.a;
    }
}

Color splat(int32_t v) {
    return {v, v, v, v};
}

// The selectable inputs, as colours (the alpha-only ones repeated).
Color rgbA(uint32_t s, const CombinerInputs& in, const Color& combined) {
    switch (s) {
    case 0: return combined;
    case 1: return in.texel0;
    case 2: return in.texel1;
    case 3: return in.prim;
    case 4: return in.shade;
    case 5: return in.env;
    case 6: return splat(256); // the RDP's one is 0x100
    case 7: return splat(in.noise);
    default: return splat(0);
    }
}

// Selectors 0 to 5 mean the same as in rgbA, so they are forwarded; 6 and 7 differ, and from 8 up
// the input is zero.
Color rgbB(uint32_t s, const CombinerInputs& in, const Color& combined) {
    switch (s) {
    case 6: return in.keyCenter;
    case 7: return splat(in.k4);
    default: return s < 6 ? rgbA(s, in, combined) : splat(0);
    }
}

// C has a 5-bit selector: 7 to 12 spread an input's alpha over the three colour channels, and 16
// to 31 fall through to zero.
Color rgbC(uint32_t s, const CombinerInputs& in, const Color& combined) {
    switch (s) {
    case 6: return in.keyScale;
    case 7: return splat(combined.a);
    case 8: return splat(in.texel0.a);
    case 9: return splat(in.texel1.a);
    case 10: return splat(in.prim.a);
    case 11: return splat(in.shade.a);
    case 12: return splat(in.env.a);
    case 13: return splat(in.lodFraction);
    case 14: return splat(in.primLodFraction);
    case 15: return splat(in.k5);
    default: return s < 6 ? rgbA(s, in, combined) : splat(0);
    }
}

Color rgbD(uint32_t s, const CombinerInputs& in, const Color& combined) {
    return s == 6 ? splat(256) : s < 6 ? rgbA(s, in, combined) : splat(0);
}

int32_t alphaABD(uint32_t s, const CombinerInputs& in, const Color& combined) {
    switch (s) {
    case 0: return combined.a;
    case 1: return in.texel0.a;
    case 2: return in.texel1.a;
    case 3: return in.prim.a;
    case 4: return in.shade.a;
    case 5: return in.env.a;
    case 6: return 256;
    default: return 0;
    }
}

// Differs from the other alpha inputs at 0, the LOD fraction instead of the combined alpha, and at
// 6, the primitive LOD fraction instead of one. C therefore has no selector for exactly 256.
int32_t alphaC(uint32_t s, const CombinerInputs& in, const Color& combined) {
    switch (s) {
    case 0: return in.lodFraction;
    case 6: return in.primLodFraction;
    case 7: return 0;
    default: return alphaABD(s, in, combined);
    }
}

// (A - B) * C + D with C as an 8-bit fraction, rounded, clamped.
int32_t equation(int32_t a, int32_t b, int32_t c, int32_t d) {
    // The 0x80 rounds to nearest. With A = 255, B = D = 0, a C of 255 gives (65025 + 128) >> 8 =
    // 254, while the constant 256 gives 255 unchanged. A - B may be negative, so the sum must stay
    // signed until the clamp.
    const int32_t v = ((a - b) * c + (d << 8) + 0x80) >> 8;
    return std::clamp(v, 0, 255);
}

} // namespace

CombinerCycle combinerCycle(uint32_t ccL, uint32_t ccH, uint32_t cycle) {
    CombinerCycle c{};
    // The fields of the two cycles are interleaved, not merely shifted: the second cycle's alpha A
    // and C come from the low word, whereas the first cycle takes both from the high word.
    if (cycle == 0) {
        c.rgbA = (ccH >> 20) & 0xF;
        c.rgbC = (ccH >> 15) & 0x1F;
        c.alphaA = (ccH >> 12) & 0x7;
        c.alphaC = (ccH >> 9) & 0x7;
        c.rgbB = (ccL >> 28) & 0xF;
        c.rgbD = (ccL >> 15) & 0x7;
        c.alphaB = (ccL >> 12) & 0x7;
        c.alphaD = (ccL >> 9) & 0x7;
    } else {
        c.rgbA = (ccH >> 5) & 0xF;
        c.rgbC = ccH & 0x1F;
        c.rgbB = (ccL >> 24) & 0xF;
        c.alphaA = (ccL >> 21) & 0x7;
        c.alphaC = (ccL >> 18) & 0x7;
        c.rgbD = (ccL >> 6) & 0x7;
        c.alphaB = (ccL >> 3) & 0x7;
        c.alphaD = ccL & 0x7;
    }
    return c;
}

Color combineCycle(const CombinerCycle& c, const CombinerInputs& in, const Color& combined) {
    const Color a = rgbA(c.rgbA, in, combined), b = rgbB(c.rgbB, in, combined);
    const Color cc = rgbC(c.rgbC, in, combined), d = rgbD(c.rgbD, in, combined);
    Color out;
    out.r = equation(channel(a, 0), channel(b, 0), channel(cc, 0), channel(d, 0));
    out.g = equation(channel(a, 1), channel(b, 1), channel(cc, 1), channel(d, 1));
    out.b = equation(channel(a, 2), channel(b, 2), channel(cc, 2), channel(d, 2));
    out.a = equation(alphaABD(c.alphaA, in, combined), alphaABD(c.alphaB, in, combined),
                     alphaC(c.alphaC, in, combined), alphaABD(c.alphaD, in, combined));
    return out;
}

Color combine(uint32_t ccL, uint32_t ccH, uint32_t cycleType, const CombinerInputs& in, const Color& fillColor) {
    switch (cycleType) {
    case 0:
        // One-cycle mode runs the second cycle's selectors.
        return combineCycle(combinerCycle(ccL, ccH, 1), in, {});
    case 1: {
        // This result is already clamped to 0..255 before the second cycle reads it, so overshoot
        // does not carry over.
        const Color first = combineCycle(combinerCycle(ccL, ccH, 0), in, {});
        return combineCycle(combinerCycle(ccL, ccH, 1), in, first);
    }
    case 2: return in.texel0;
    default: return fillColor;
    }
}

BlenderCycle blenderCycle(uint32_t omL, uint32_t cycle) {
    // Each 2-bit field of cycle 0 sits directly above its cycle 1 counterpart: P is at bit 30
    // against 28, B at bit 18 against 16.
    const uint32_t shift = cycle == 0 ? 2 : 0;
    return {(omL >> (28 + shift)) & 3, (omL >> (24 + shift)) & 3, (omL >> (20 + shift)) & 3, (omL >> (16 + shift)) & 3};
}

Color blendCycle(const BlenderCycle& c, const BlenderInputs& in, const Color& pixel) {
    auto colour = [&](uint32_t s) {
        switch (s) {
        case 0: return pixel;
        case 1: return in.memory;
        case 2: return in.blend;
        default: return in.fog;
        }
    };
    const int32_t a = c.a == 0 ? pixel.a : c.a == 1 ? in.fog.a : c.a == 2 ? in.shadeAlpha : 0;
    // Selector 0 takes the complement of the A factor just chosen, so a must be computed first.
    const int32_t b = c.b == 0 ? 255 - a : c.b == 1 ? in.memoryCoverage : c.b == 2 ? 255 : 0;
    const Color p = colour(c.p), m = colour(c.m);
    // The RDP's factors are 5-bit: A >> 3 and (B >> 3) + 1, over 32, truncated;
    // no division by A + B, and a sum above one saturates.
    const int32_t a5 = a >> 3, b5 = (b >> 3) + 1;
    auto mix = [&](int32_t pc, int32_t mc) { return std::clamp((pc * a5 + mc * b5) >> 5, 0, 255); };
    return {mix(p.r, m.r), mix(p.g, m.g), mix(p.b, m.b), pixel.a};
}

Color blend(uint32_t omL, uint32_t cycleType, const BlenderInputs& in, const Color& pixel) {
    constexpr uint32_t ForceBlend = 1u << 14;
    if (cycleType > 1) {
        return pixel;
    }
    // Without force-blend an interior pixel takes the last cycle's P input
    // unblended; the first of two cycles always blends.
    const bool force = (omL & ForceBlend) != 0;
    auto cycle = [&](uint32_t index, const Color& px) {
        const BlenderCycle c = blenderCycle(omL, index);
        if (force || (cycleType == 1 && index == 0)) return blendCycle(c, in, px);
        const Color p = c.p == 0 ? px : c.p == 1 ? in.memory : c.p == 2 ? in.blend : in.fog;
        return Color{p.r, p.g, p.b, px.a};
    };
    // One-cycle mode uses the cycle 0 selectors here, unlike the combiner, which uses those of its
    // second cycle.
    const Color first = cycle(0, pixel);
    return cycleType == 1 ? cycle(1, first) : first;
}

int32_t tileAddress(int32_t t, uint32_t cm, uint32_t maskWidth, int32_t clampMax) {
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires.
    if ((cm & 2) != 0) t = std::clamp(t, 0, std::max(clampMax, 0));
    if (maskWidth == 0) return t;
    const int32_t low = int32_t(maskWidth - 1);
    // The bit above the mask flips the mirrored address.
    if ((cm & 1) != 0 && (t & int32_t(maskWidth)) != 0) return ~t & low;
    return t & low;
}

namespace {

int32_t expand5(uint32_t c) {
    // Repeating the top bits in the low ones makes 31 map to 255 and 0 to 0; 16 becomes 132.
    return int32_t((c << 3) | (c >> 2));
}
Color rgba16(uint32_t w) {
    return {expand5((w >> 11) & 31), expand5((w >> 6) & 31), expand5((w >> 1) & 31), (w & 1) != 0 ? 255 : 0};
}
Color intensityAlpha(int32_t i, int32_t a) {
    return {i, i, i, a};
}

} // namespace

Color tmemTexel(const uint8_t* tmem, const TmemTile& tile, uint32_t tlutMode, int32_t s, int32_t t) {
    const uint32_t fmt = uint32_t(tile.fmt), siz = uint32_t(tile.siz) & 3;
    const bool rgba32 = fmt == 0 && siz == 3;
    const bool tlut = (tlutMode & 0x8000) != 0;
    // In these two modes the upper 2048 bytes hold the blue-alpha half or the palette, so texel
    // addresses must wrap within the lower half.
    const uint32_t mask = (rgba32 || tlut) ? 2047 : 4095;
    auto byteAt = [&](uint32_t o, uint32_t high) {
        uint32_t a = uint32_t(tile.address) + uint32_t(t) * uint32_t(tile.stride) + o;
        if ((t & 1) != 0) a ^= 4; // odd rows swap the halves of each 64-bit word
        return uint32_t(tmem[((a & mask) | high) & 4095]);
    };
    // Byte offset of texel s in its row: s / 2 for 4-bit texels, s for 8-bit, 2s for 16-bit.
    // 32-bit RGBA also uses 2s, because each half of TMEM stores two of its four bytes.
    const uint32_t b = (uint32_t(s) << (rgba32 ? 2 : siz)) >> 1;
    const uint32_t t0 = byteAt(b, 0);
    const uint32_t nibble = (t0 >> ((s & 1) != 0 ? 0 : 4)) & 15;
    const uint32_t palette = uint32_t(tile.palette) & 15;
    if (tlut) {
        // Only 4-bit texels use the palette number: palette 2 with nibble 3 reads 2048 + 256 + 24
        // = 2328. Wider texels index with their first byte alone.
        const uint32_t e = siz == 0 ? 2048 + (palette << 7) + (nibble << 3) : 2048 + (t0 << 3);
        const uint32_t c = (uint32_t(tmem[e & 4095]) << 8) | tmem[(e + 1) & 4095];
        return (tlutMode & 0x4000) != 0 ? intensityAlpha(int32_t(c >> 8), int32_t(c & 255)) : rgba16(c);
    }
    const int32_t t1 = int32_t(byteAt(b + 1, 0));
    const int32_t i0 = int32_t(t0);
    // Format and size pairs with no decoding below yield opaque black.
    const Color none{0, 0, 0, 255};
    switch (siz) {
    case 3: {
        const int32_t t2 = int32_t(rgba32 ? byteAt(b, 2048) : byteAt(b + 2, 0));
        const int32_t t3 = int32_t(rgba32 ? byteAt(b + 1, 2048) : byteAt(b + 3, 0));
        if (rgba32) return {i0, t1, t2, t3};
        if (fmt >= 2 && fmt <= 4) return (s & 1) != 0 ? Color{i0, t1, i0, t1} : Color{t2, t3, t2, t3};
        return none;
    }
    case 2:
        if (fmt == 0) return rgba16((t0 << 8) | uint32_t(t1));
        if (fmt == 3) return intensityAlpha(i0, t1);
        if (fmt == 2 || fmt == 4) return {i0, t1, i0, t1};
        return none;
    case 1:
        if (fmt == 3) return intensityAlpha(int32_t((t0 >> 4) * 17), int32_t((t0 & 15) * 17));
        if (fmt == 0 || fmt == 2 || fmt == 4) return splat(i0);
        return none;
    default:
        if (fmt == 3) {
            // 3-bit intensity widened to 8 bits, 1-bit alpha.
            const uint32_t i = nibble & 14;
            // i keeps the intensity in bits 1 to 3, and the shifts repeat it downwards: nibble 11
            // has intensity 5 of 7, so i = 10 and v = 160 | 20 | 2 = 182.
            const int32_t v = int32_t((i << 4) | (i << 1) | (i >> 2));
            return {v, v, v, (nibble & 1) != 0 ? 255 : 0};
        }
        // The palette number forms the high nibble of the index: palette 2 with nibble 3 gives 35.
        if (fmt == 2) return splat(int32_t((palette << 4) | nibble));
        if (fmt == 0 || fmt == 4) return splat(int32_t(nibble * 17));
        return none;
    }
}

Color threePoint(const Color& t00, const Color& t10, const Color& t01, const Color& t11, int32_t fs, int32_t ft,
                 bool midTexel) {
    auto each = [&](auto f) {
        return Color{f(t00.r, t10.r, t01.r, t11.r), f(t00.g, t10.g, t01.g, t11.g), f(t00.b, t10.b, t01.b, t11.b),
                     f(t00.a, t10.a, t01.a, t11.a)};
    };
    if (midTexel && fs == 16 && ft == 16) {
        return each([](int32_t a, int32_t b, int32_t c, int32_t d) { return (a + b + c + d + 2) >> 2; });
    }
    // The diagonal from t10 to t01 splits the square, and the texel on the far side is ignored.
    // With fractions 8 and 8, t00 = 0, t10 = 100 and t01 = 200 give (800 + 1600 + 16) >> 5 = 75.
    if (fs + ft < 32) {
        return each([&](int32_t a, int32_t b, int32_t c, int32_t) {
            return std::clamp(a + ((fs * (b - a) + ft * (c - a) + 16) >> 5), 0, 255);
        });
    }
    // The same plane measured back from t11, so the weights are 32 minus each fraction and t01
    // pairs with the horizontal one.
    return each([&](int32_t, int32_t b, int32_t c, int32_t d) {
        return std::clamp(d + (((32 - fs) * (c - d) + (32 - ft) * (b - d) + 16) >> 5), 0, 255);
    });
}

LodSelection selectLod(double lod, uint32_t levels, uint32_t omH, int32_t minLevel) {
    const bool sharpen = (omH & 0x20000) != 0, detail = (omH & 0x40000) != 0;
    const uint32_t maxLevel = levels > 0 ? levels - 1 : 0;
    // The RDP keeps the LOD in 10.5 fixed point, saturated at 15 bits.
    const int32_t lod5 = std::max(int32_t(std::clamp(std::floor(lod * 32.0), 0.0, 32767.0)), minLevel);
    const bool magnify = lod5 < 32;
    uint32_t level = 0;
    // Finds the floor of log2 of the whole part. A LOD of 5.0 is 160 in fixed point, giving level
    // 2, and the fraction below is (1280 >> 2) & 0xFF = 64, a quarter of the way from 4 to 8.
    for (int32_t v = (lod5 >> 5) & 0xFF; v > 1; v >>= 1) level++;
    // The 0x6000 bits mark a LOD of 256 or more, which the 8-bit mask above drops. With one level
    // or none, this is true for every LOD.
    const bool distant = (lod5 & 0x6000) != 0 || level >= maxLevel;
    LodSelection sel;
    int32_t fraction = ((lod5 << 3) >> level) & 0xFF;
    if (!sharpen && !detail) {
        if (distant) fraction = 0xFF;
        else if (magnify) fraction = 0;
    }
    // Sharpening extrapolates a magnified texture: the fraction turns negative.
    if (sharpen && magnify) fraction -= 256;
    sel.fraction = fraction;
    if (distant) level = maxLevel;
    if (!detail) {
        sel.tile0 = level;
        sel.tile1 = (distant || (!sharpen && magnify)) ? level : level + 1;
    } else {
        // The detail texture is the first tile; the levels start one later.
        sel.tile0 = magnify ? level : level + 1;
        // At level 2 the pair is tiles 3 and 4; when magnified it is the detail tile 0 with tile
        // 1. A distant texture that is not magnified gets its last level for both.
        sel.tile1 = (!distant && !magnify) ? level + 2 : level + 1;
    }
    return sel;
}

Color memoryColor16(uint32_t w) {
    return {int32_t(((w >> 11) & 31) << 3), int32_t(((w >> 6) & 31) << 3), int32_t(((w >> 1) & 31) << 3),
            (w & 1) != 0 ? 255 : 0};
}

Color fillColorAt(uint32_t w, uint32_t colorSize, uint32_t x) {
    if (colorSize == 3) return {int32_t(w >> 24), int32_t((w >> 16) & 255), int32_t((w >> 8) & 255), int32_t(w & 255)};
    // These channels are widened to the full 8 bits, so 31 becomes 255 here but 248 in
    // memoryColor16.
    return rgba16((x & 1) != 0 ? (w & 0xFFFF) : (w >> 16));
}

} // namespace Lumra::RdpModel
