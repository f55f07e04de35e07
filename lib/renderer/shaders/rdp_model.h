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

// P * A + M * B with A and B as 8-bit fractions, saturated: forced blending
// does not divide by A + B.
Color blendCycle(const BlenderCycle& c, const BlenderInputs& in, const Color& pixel);

// The blender's output: with force-blend in the other-mode word the equation
// of cycle 0 (and then cycle 1 in two-cycle mode), else each cycle's P input
// (an interior pixel is not blended); copy and fill modes pass the pixel.
Color blend(uint32_t omL, uint32_t cycleType, const BlenderInputs& in, const Color& pixel);

} // namespace Lumra::RdpModel
