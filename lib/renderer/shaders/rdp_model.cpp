/*
 * Works out, in integers, what the colour combiner and then the blender make of one pixel,
 * straight from the raw mode words. combinerCycle and blenderCycle cut a word into selectors, the
 * selector functions turn each selector into a colour or a weight, and the per-channel arithmetic
 * joins them. Two-cycle mode chains the stages: combine hands the first cycle's output to the
 * second as `combined`, and blend hands it on as the pixel. No state is kept between calls, so a
 * result depends on the arguments alone.
 */
#include "rdp_model.h"

#include <algorithm>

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
    case 6: return splat(255);
    case 7: return splat(in.noise);
    default: return splat(0);
    }
}

// Selectors 0 to 5 mean the same as for A. 6 and 7 differ: the key centre and k4 stand where A has
// full and noise.
Color rgbB(uint32_t s, const CombinerInputs& in, const Color& combined) {
    switch (s) {
    case 6: return in.keyCenter;
    case 7: return splat(in.k4);
    default: return s < 6 ? rgbA(s, in, combined) : splat(0);
    }
}

// Selectors 7 to 12 spread one input's alpha over the channels, so a colour can be scaled by an
// alpha. The field is five bits wide, and 16 to 31 give zero.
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
    return s == 6 ? splat(255) : s < 6 ? rgbA(s, in, combined) : splat(0);
}

int32_t alphaABD(uint32_t s, const CombinerInputs& in, const Color& combined) {
    switch (s) {
    case 0: return combined.a;
    case 1: return in.texel0.a;
    case 2: return in.texel1.a;
    case 3: return in.prim.a;
    case 4: return in.shade.a;
    case 5: return in.env.a;
    case 6: return 255;
    default: return 0;
    }
}

// As a multiplier, selector 0 is the LOD fraction instead of the combined alpha, and 6 is the
// primitive LOD fraction instead of 255.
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
    // The shift divides by 256, not 255, so full times full falls just short: (255 - 0) * 255 +
    // 128 = 65153, and 65153 >> 8 = 254. The sum can be negative when B exceeds A, hence the clamp
    // at both ends.
    const int32_t v = ((a - b) * c + (d << 8) + 0x80) >> 8;
    return std::clamp(v, 0, 255);
}

} // namespace

CombinerCycle combinerCycle(uint32_t ccL, uint32_t ccH, uint32_t cycle) {
    CombinerCycle c{};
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
    // The alpha of these four colours is not used; output alpha has selectors of its own.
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
    // No cycle ran before this one, so `combined` is all zero and a selector of 0 reads zero.
    case 0:
        // One-cycle mode runs the second cycle's selectors.
        return combineCycle(combinerCycle(ccL, ccH, 1), in, {});
    case 1: {
        const Color first = combineCycle(combinerCycle(ccL, ccH, 0), in, {});
        return combineCycle(combinerCycle(ccL, ccH, 1), in, first);
    }
    case 2: return in.texel0;
    default: return fillColor;
    }
}

BlenderCycle blenderCycle(uint32_t omL, uint32_t cycle) {
    // Each cycle 0 field lies two bits above its cycle 1 partner: P is at bits 30 and 28, A at 26
    // and 24, M at 22 and 20, B at 18 and 16.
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
    // A must be settled before B, because B's selector 0 is the complement of whatever A became.
    const int32_t a = c.a == 0 ? pixel.a : c.a == 1 ? in.fog.a : c.a == 2 ? in.shadeAlpha : 0;
    const int32_t b = c.b == 0 ? 255 - a : c.b == 1 ? in.memoryCoverage : c.b == 2 ? 255 : 0;
    // Example: pixel 200 with a = 128 over memory 100 with b = 127 gives (25600 + 12700 + 127) /
    // 255 = 150.
    const Color p = colour(c.p), m = colour(c.m);
    // Forced blending weighs without dividing by A + B; a sum above one saturates.
    auto mix = [&](int32_t pc, int32_t mc) { return std::clamp((pc * a + mc * b + 127) / 255, 0, 255); };
    // Alpha passes through unchanged, so a second cycle that selects the pixel's alpha weighs with
    // the same value as the first.
    return {mix(p.r, m.r), mix(p.g, m.g), mix(p.b, m.b), pixel.a};
}

Color blend(uint32_t omL, uint32_t cycleType, const BlenderInputs& in, const Color& pixel) {
    constexpr uint32_t ForceBlend = 1u << 14;
    if (cycleType > 1) {
        return pixel;
    }
    // Without force-blend an interior pixel takes the cycle's P input unblended.
    const bool force = (omL & ForceBlend) != 0;
    auto cycle = [&](uint32_t index, const Color& px) {
        const BlenderCycle c = blenderCycle(omL, index);
        if (force) return blendCycle(c, in, px);
        const Color p = c.p == 0 ? px : c.p == 1 ? in.memory : c.p == 2 ? in.blend : in.fog;
        return Color{p.r, p.g, p.b, px.a};
    };
    // In two-cycle mode the second cycle sees the first one's colour wherever it selects the
    // pixel, while memory, blend and fog stay the same.
    const Color first = cycle(0, pixel);
    return cycleType == 1 ? cycle(1, first) : first;
}

} // namespace Lumra::RdpModel
