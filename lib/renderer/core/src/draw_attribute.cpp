/*
 * Maps draw attribute numbers to printable names, and decides from the RDP combine and other-mode
 * words whether a draw reads texel 0 or texel 1. The combine word is unpacked into the eight
 * inputs of one cycle, and those inputs are searched for the codes that name the wanted texel. The
 * cycle type held in the other mode picks which cycles are searched. All of it works on its
 * arguments alone, so there is no shared state and no required order of calls.
 */
#include "lumra/core/draw_attribute.h"

namespace Lumra {

const char* drawAttributeName(std::uint32_t attribute) {
    switch (attribute) {
    case DrawAttribute::Zero: return "Zero";
    case DrawAttribute::UID: return "UID";
    case DrawAttribute::Tris: return "Tris";
    case DrawAttribute::Scissor: return "Scissor";
    case DrawAttribute::Combine: return "Combine";
    case DrawAttribute::Texture: return "Texture";
    case DrawAttribute::OtherMode: return "OtherMode";
    case DrawAttribute::GeometryMode: return "GeometryMode";
    case DrawAttribute::PrimColor: return "PrimColor";
    case DrawAttribute::EnvColor: return "EnvColor";
    case DrawAttribute::FogColor: return "FogColor";
    case DrawAttribute::FillColor: return "FillColor";
    case DrawAttribute::BlendColor: return "BlendColor";
    case DrawAttribute::Lights: return "Lights";
    case DrawAttribute::Extended: return "Extended";
    default: return "Unknown";
    }
}

namespace {

std::uint32_t field(std::uint32_t word, int low, int high) { return (word >> low) & ((1u << (high - low + 1)) - 1); }

struct Cycle {
    std::uint32_t colorA, colorB, colorC, colorD, alphaA, alphaB, alphaC, alphaD;
};

Cycle cycle(std::uint32_t w0, std::uint32_t w1, int index) {
    if (index == 0)
        return {field(w0, 20, 23), field(w1, 28, 31), field(w0, 15, 19), field(w1, 15, 17),
                field(w0, 12, 14), field(w1, 12, 14), field(w0, 9, 11),  field(w1, 9, 11)};
    return {field(w0, 5, 8),   field(w1, 24, 27), field(w0, 0, 4), field(w1, 6, 8),
            field(w1, 21, 23), field(w1, 3, 5),   field(w1, 18, 20), field(w1, 0, 2)};
}

// Texel code k + 1 (and colour C code 8 + k) named by any input of the cycle.
bool names(const Cycle& c, std::uint32_t code, std::uint32_t alphaCode) {
    return c.colorA == code || c.colorB == code || c.colorD == code || c.colorC == code || c.colorC == alphaCode ||
           c.alphaA == code || c.alphaB == code || c.alphaC == code || c.alphaD == code;
}

} // namespace

bool usesTexel(std::uint64_t combine, std::uint64_t otherMode, int texel, bool exact) {
    const auto w0 = static_cast<std::uint32_t>(combine);
    const auto w1 = static_cast<std::uint32_t>(combine >> 32);
    const auto high = static_cast<std::uint32_t>(otherMode >> 32);
    const std::uint32_t cycleType = (high >> 20) & 3;
    if (cycleType == 2) return texel == 0;
    if (cycleType == 3) return false;
    // One-cycle mode uses the second cycle's fields. Unless exact is set, naming either texel
    // counts as using texel 0, so a combiner that names only texel 1 gives true for texel 0 and
    // false for texel 1.
    if (cycleType == 0 && !exact) {
        if (texel == 1) return false;
        const Cycle c = cycle(w0, w1, 1);
        return names(c, 1, 8) || names(c, 2, 9);
    }
    const auto k = static_cast<std::uint32_t>(texel);
    const Cycle first = cycle(w0, w1, cycleType == 1 ? 0 : 1);
    if (names(first, k + 1, 8 + k)) return true;
    if (cycleType == 1) {
        const Cycle second = cycle(w0, w1, 1);
        // The texels trade places in the second cycle: texel 0 is found there under code 2 and
        // colour C code 9, texel 1 under 1 and 8.
        return names(second, 2 - k, 9 - k);
    }
    return false;
}

} // namespace Lumra
