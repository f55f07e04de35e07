/*
 * Turns the raw RDP combine, other mode and geometry mode words into readable text, and works out
 * how the blender setup can be emulated. Small extractors cut bit fields out of the words, tables
 * turn the fields into names, and the line builders collect the results as ModeLine entries with
 * an indent depth. The blender analysis stands apart from the text: it returns flags, which the
 * low other mode listing then prints. Nothing here keeps state between calls, so the functions can
 * be called in any order.
 */
#include "lumra/tools/rdp_modes.h"

#include <cstdarg>
#include <cstdio>

namespace Lumra {

namespace {

// Shifts the field down and masks it: bits(0x00300000, 20, 2) is 3. The count must stay below 32,
// because shifting a 32-bit one that far is undefined.
std::uint32_t bits(std::uint32_t word, int low, int count) { return (word >> low) & ((1u << count) - 1u); }

// Text past 255 characters is cut; vsnprintf still ends it with a zero, so the conversion to a
// string is bounded.
std::string format(const char* fmt, ...) {
    char buffer[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof(buffer), fmt, args);
    va_end(args);
    return buffer;
}

// Each multiplexer numbers its sources its own way; the names use one shared numbering.
std::uint32_t colorInputA(std::uint32_t field) {
    // Sources 0 to 5 have the same number in all four slots. Here 6 becomes 19 (C_ONE), 7 becomes
    // 16 (C_NOISE), and the rest of the 4-bit range reads as 20 (C_ZERO).
    if (field <= 5) return field;
    if (field == 6) return 19;
    if (field == 7) return 16;
    return 20;
}

// In this slot 6 keeps its number (C_KEY_CENTER) and 7 is C_K4, unlike the first slot, where they
// mean one and noise.
std::uint32_t colorInputB(std::uint32_t field) {
    if (field <= 6) return field;
    if (field == 7) return 17;
    return 20;
}

// The shared numbering has C_KEY_CENTER at 6, which this slot lacks, so 6 to 14 move up by one: 6
// becomes 7 (C_KEY_SCALE) and 14 becomes 15 (C_PRIM_LOD_FRAC).
std::uint32_t colorInputC(std::uint32_t field) {
    if (field <= 5) return field;
    if (field <= 14) return field + 1;
    if (field == 15) return 18;
    return 20;
}

// The field is three bits wide, so only 7 is left to fall through to zero.
std::uint32_t colorInputD(std::uint32_t field) {
    if (field <= 5) return field;
    return field == 6 ? 19 : 20;
}

// Operands of (a - b) * c + d. The extractors fill them by position, so the member order must not
// change.
struct CombinerFields {
    std::uint32_t a, b, c, d;
};

// The operands are scattered over both words and differ in width: a and b have 4 bits, c has 5 and
// d has 3. Any cycle other than 0 reads the second set.
CombinerFields colorFields(std::uint32_t l, std::uint32_t h, int cycle) {
    if (cycle == 0) return {bits(l, 20, 4), bits(h, 28, 4), bits(l, 15, 5), bits(h, 15, 3)};
    return {bits(l, 5, 4), bits(h, 24, 4), bits(l, 0, 5), bits(h, 6, 3)};
}

// All fields are three bits wide. The first cycle draws on both words, the second only on the high
// one.
CombinerFields alphaFields(std::uint32_t l, std::uint32_t h, int cycle) {
    if (cycle == 0) return {bits(l, 12, 3), bits(h, 12, 3), bits(l, 9, 3), bits(h, 9, 3)};
    return {bits(h, 21, 3), bits(h, 3, 3), bits(h, 18, 3), bits(h, 0, 3)};
}

// The raw field is printed beside each name, which keeps apart encodings that share one, such as
// 16 and 31 for C_ZERO in the third slot.
std::string formula(const char* a, std::uint32_t fa, const char* b, std::uint32_t fb, const char* c, std::uint32_t fc,
                    const char* d, std::uint32_t fd) {
    return format("(%s(%u) - %s(%u)) * %s(%u) + %s(%u)", a, fa, b, fb, c, fc, d, fd);
}

struct BlenderInputs {
    std::uint32_t p, a, m, b;
};

// The second cycle's fields sit two bits below the first's, interleaved with them, in the order p,
// a, m, b from the top down.
BlenderInputs blenderInputs(std::uint32_t l, int cycle) {
    if (cycle == 0) return {bits(l, 30, 2), bits(l, 26, 2), bits(l, 22, 2), bits(l, 18, 2)};
    return {bits(l, 28, 2), bits(l, 24, 2), bits(l, 20, 2), bits(l, 16, 2)};
}

// P and M share the colour table, while A and B have tables of their own: value 0 means CC_ALPHA
// for A but ONE_MINUS_A for B.
const char* const blenderColorNames[4] = {"CC_OR_BLENDER", "FRAMEBUFFER_COLOR", "BLEND_COLOR", "FOG_COLOR"};
const char* const blenderAlphaNames[4] = {"CC_ALPHA", "FOG_ALPHA", "SHADE_ALPHA", "ZERO"};
const char* const blenderOneMinusNames[4] = {"ONE_MINUS_A", "FRAMEBUFFER_ALPHA", "ONE", "ZERO"};

BlenderCycleFlags cycleFlags(const BlenderInputs& in) {
    BlenderCycleFlags flags;
    // Counts as passthrough when a colour is mixed with itself under weights A and 1 - A, or when
    // either weight is ZERO, so that just one input contributes.
    flags.passthrough = (in.p == in.m && in.b == 0) || in.b == 3 || in.a == 3;
    // With b at 0 the weights add up to one and the sum stays in range; other weights can exceed
    // it.
    flags.numeratorCanOverflow = !flags.passthrough && in.b != 0;
    flags.usesFramebufferColor = in.p == 1 || in.m == 1;
    return flags;
}

// Returns 0 when no known pattern fits.
int approximationOf(std::uint32_t l) {
    // Both cycles mix CC_OR_BLENDER with FRAMEBUFFER_COLOR by CC_ALPHA. Such a word would also
    // pass the looser test below, so this one has to come first.
    if ((l >> 16) == 0x0050) return 1;
    const BlenderInputs c0 = blenderInputs(l, 0), c1 = blenderInputs(l, 1);
    // The mask demands the framebuffer as M in both cycles and ONE_MINUS_A as B in the second; the
    // A inputs are left free.
    if ((l & 0x00F30000u) == 0x00500000u && c0.p != 1 && c1.p == 0 && c0.b == 0) return 2;
    return 0;
}

} // namespace

// Takes the shared numbering, not a raw field; the remapping functions above convert between them.
const char* colorCombinerInputName(std::uint32_t input) {
    static const char* const names[21] = {
        "C_COMBINED",      "C_TEXEL0",      "C_TEXEL1",       "C_PRIMITIVE",       "C_SHADE",
        "C_ENVIRONMENT",   "C_KEY_CENTER",  "C_KEY_SCALE",    "C_COMBINED_ALPHA",  "C_TEXEL0_ALPHA",
        "C_TEXEL1_ALPHA",  "C_PRIMITIVE_ALPHA", "C_SHADE_ALPHA", "C_ENV_ALPHA",    "C_LOD_FRACTION",
        "C_PRIM_LOD_FRAC", "C_NOISE",       "C_K4",           "C_K5",              "C_ONE",
        "C_ZERO"};
    return input < 21 ? names[input] : "C_UNKNOWN";
}

const char* alphaCombinerInputName(std::uint32_t field, bool multiplier) {
    static const char* const names[8] = {"A_COMBINED", "A_TEXEL0",      "A_TEXEL1", "A_PRIMITIVE",
                                         "A_SHADE",    "A_ENVIRONMENT", "A_ONE",    "A_ZERO"};
    // Keeps the index inside the eight names. The multiplier slot differs from the others only at
    // 0 and 6.
    field &= 7;
    if (multiplier && field == 0) return "A_LOD_FRACTION";
    if (multiplier && field == 6) return "A_PRIM_LOD_FRAC";
    return names[field];
}

std::string colorCombinerFormula(std::uint32_t combineL, std::uint32_t combineH, int cycle) {
    const CombinerFields f = colorFields(combineL, combineH, cycle);
    return formula(colorCombinerInputName(colorInputA(f.a)), f.a, colorCombinerInputName(colorInputB(f.b)), f.b,
                   colorCombinerInputName(colorInputC(f.c)), f.c, colorCombinerInputName(colorInputD(f.d)), f.d);
}

std::string alphaCombinerFormula(std::uint32_t combineL, std::uint32_t combineH, int cycle) {
    const CombinerFields f = alphaFields(combineL, combineH, cycle);
    return formula(alphaCombinerInputName(f.a, false), f.a, alphaCombinerInputName(f.b, false), f.b,
                   alphaCombinerInputName(f.c, true), f.c, alphaCombinerInputName(f.d, false), f.d);
}

BlenderAnalysis analyzeBlender(std::uint32_t otherModeL, std::uint32_t otherModeH) {
    BlenderAnalysis out;
    const std::uint32_t cycleType = bits(otherModeH, 20, 2);
    // Cycle types 2 and 3 are copy and fill, which do not use the blender.
    out.cyclesUsed = cycleType == 0 ? 1 : (cycleType == 1 ? 2 : 0);
    const bool forceBlend = bits(otherModeL, 14, 1) != 0;
    // Without force blend the last cycle is left out, so two-cycle mode computes one and one-cycle
    // mode none.
    out.cyclesComputed = forceBlend ? out.cyclesUsed : (out.cyclesUsed > 0 ? out.cyclesUsed - 1 : 0);
    if (out.cyclesComputed == 0) return out;

    for (int c = 0; c < out.cyclesComputed; ++c) out.cycle[c] = cycleFlags(blenderInputs(otherModeL, c));
    if (out.cyclesComputed == 1) {
        // A single cycle is hard to emulate only if it both reads the framebuffer and can
        // overflow.
        out.simpleEmulation = !(out.cycle[0].usesFramebufferColor && out.cycle[0].numeratorCanOverflow);
        return out;
    }
    // The first of two cycles is judged more strictly: reading the framebuffer is enough unless it
    // is a passthrough. For example, low word 0x00504000 with high word 0x00100000 computes two
    // cycles, the first reads the framebuffer as M, and the approximation becomes 1.
    const bool complex = (out.cycle[0].usesFramebufferColor && !out.cycle[0].passthrough) ||
                         (out.cycle[1].usesFramebufferColor && out.cycle[1].numeratorCanOverflow);
    out.simpleEmulation = !complex;
    if (complex) out.approximation = approximationOf(otherModeL);
    return out;
}

// Lists both cycles every time, as the combine words alone do not tell how many are in use.
std::vector<ModeLine> combineLines(std::uint32_t combineL, std::uint32_t combineH) {
    std::vector<ModeLine> lines;
    for (int cycle = 0; cycle < 2; ++cycle) {
        lines.push_back({0, format("Cycle #%u:", static_cast<unsigned>(cycle))});
        lines.push_back({1, "Color: " + colorCombinerFormula(combineL, combineH, cycle)});
        lines.push_back({1, "Alpha: " + alphaCombinerFormula(combineL, combineH, cycle)});
    }
    return lines;
}

// The high word is needed only for the blender analysis, which reads the cycle type from it.
std::vector<ModeLine> otherModeLowLines(std::uint32_t l, std::uint32_t h) {
    static const char* const alphaCompare[4] = {"G_AC_NONE", "G_AC_THRESHOLD", "UNKNOWN", "G_AC_DITHER"};
    static const char* const coverageDestination[4] = {"CVG_DST_CLAMP", "CVG_DST_WRAP", "CVG_DST_FULL",
                                                       "CVG_DST_SAVE"};
    static const char* const zMode[4] = {"ZMODE_OPA", "ZMODE_INTER", "ZMODE_XLU", "ZMODE_DEC"};
    std::vector<ModeLine> lines;
    auto add = [&](int depth, std::string text) { lines.push_back({depth, std::move(text)}); };
    add(0, format("Alpha compare: %s", alphaCompare[bits(l, 0, 2)]));
    add(0, format("Coverage destination: %s", coverageDestination[bits(l, 8, 2)]));
    add(0, format("Coverage multiply alpha: %d", bits(l, 12, 1)));
    add(0, format("Alpha coverage select: %d", bits(l, 13, 1)));
    add(0, format("Color on coverage: %d", bits(l, 7, 1)));
    add(0, format("Anti-aliasing enabled: %d", bits(l, 3, 1)));
    add(0, bits(l, 2, 1) ? "Z source: G_ZS_PRIM" : "Z source: G_ZS_PIXEL");
    add(0, format("Z compare: %d", bits(l, 4, 1)));
    add(0, format("Z update: %d", bits(l, 5, 1)));
    add(0, format("Z mode: %s", zMode[bits(l, 10, 2)]));
    add(0, format("Force blender: %d", bits(l, 14, 1)));

    const BlenderAnalysis blender = analyzeBlender(l, h);
    add(0, format("Blender cycles used: %d", blender.cyclesUsed));
    add(0, format("Blender cycles computed: %d", blender.cyclesComputed));
    add(0, format("Blender simple emulation: %d", blender.simpleEmulation ? 1 : 0));
    if (!blender.simpleEmulation) add(0, format("Blender approximation: %d", blender.approximation));

    for (int k = 0; k < 2; ++k) {
        const BlenderInputs in = blenderInputs(l, k);
        const char* p = blenderColorNames[in.p];
        const char* a = blenderAlphaNames[in.a];
        const char* m = blenderColorNames[in.m];
        const char* b = blenderOneMinusNames[in.b];
        add(0, format("Cycle #%d:", k));
        add(1, format("P: %s", p));
        add(1, format("M: %s", m));
        add(1, format("A: %s", a));
        add(1, format("B: %s", b));
        std::string color = format("Color = (%s * %s + %s * %s)", p, a, m, b);
        // Only the last computed cycle shows the division by the weights; with none computed,
        // neither line has it.
        if (blender.cyclesComputed == k + 1) color += format(" / (%s + %s)", a, b);
        add(1, std::move(color));
        if (!blender.simpleEmulation) {
            // A cycle that was not computed shows the default flags here.
            add(1, format("Passthrough: %d", blender.cycle[k].passthrough ? 1 : 0));
            add(1, format("Numerator can overflow: %d", blender.cycle[k].numeratorCanOverflow ? 1 : 0));
            add(1, format("Uses framebuffer color: %d", blender.cycle[k].usesFramebufferColor ? 1 : 0));
        }
    }
    return lines;
}

std::vector<ModeLine> otherModeHighLines(std::uint32_t h) {
    static const char* const cycleType[4] = {"G_CYC_1CYCLE", "G_CYC_2CYCLE", "G_CYC_COPY", "G_CYC_FILL"};
    static const char* const filter[4] = {"G_TF_POINT", "Unknown", "G_TF_BILERP", "G_TF_AVERAGE"};
    static const char* const detail[4] = {"G_TD_CLAMP", "G_TD_SHARPEN", "G_TD_DETAIL", "G_TD_SHARPEN | G_TD_DETAIL"};
    static const char* const lut[4] = {"G_TT_NONE", "Unknown", "G_TT_RGBA16", "G_TT_IA16"};
    static const char* const alphaDither[4] = {"G_AD_PATTERN", "G_AD_NOTPATTERN", "G_AD_NOISE", "G_AD_DISABLE"};
    static const char* const rgbDither[4] = {"G_CD_MAGICSQ", "G_CD_BAYER", "G_CD_NOISE", "G_CD_DISABLE"};
    std::vector<ModeLine> lines;
    auto add = [&](const char* label, const char* name) { lines.push_back({0, format("%s %s", label, name)}); };
    add("Cycle type:", cycleType[bits(h, 20, 2)]);
    add("Texture filtering:", filter[bits(h, 12, 2)]);
    add("Texture detail:", detail[bits(h, 17, 2)]);
    add("Texture LUT:", lut[bits(h, 14, 2)]);
    add("Alpha Dither:", alphaDither[bits(h, 4, 2)]);
    add("RGB Dither:", rgbDither[bits(h, 6, 2)]);
    add("Combiner key:", bits(h, 8, 1) ? "G_CK_KEY" : "G_CK_NONE");
    add("Texture LOD:", bits(h, 16, 1) ? "G_TL_LOD" : "G_TL_TILE");
    add("Texture perspective:", bits(h, 19, 1) ? "G_TP_PERSP" : "G_TP_NONE");
    return lines;
}

// The caller supplies the cull and smooth shading masks, while the other bits are fixed here. Cull
// flags are printed in place, not shifted down: mask 0x600 with only 0x400 set prints 1024.
std::vector<ModeLine> geometryModeLines(std::uint32_t g, std::uint32_t cullFlagMask, std::uint32_t smoothShadingMask) {
    return {
        {0, format("Lighting: %d", bits(g, 17, 1))},
        {0, format("Point lighting: %d", bits(g, 22, 1))},
        {0, format("Texture gen: %d", bits(g, 18, 1))},
        {0, format("Texture gen linear: %d", bits(g, 19, 1))},
        {0, format("Fog: %d", bits(g, 16, 1))},
        {0, format("Cull flags: %u", g & cullFlagMask)},
        {0, format("Shading: %u", bits(g, 2, 1))},
        {0, format("Shading smooth: %u", (g & smoothShadingMask) != 0 ? 1u : 0u)},
    };
}

} // namespace Lumra
