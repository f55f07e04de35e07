#!/usr/bin/env python3
"""Expected debugger texts for RDP combiner and other-mode words.

The bit fields and multiplexer sources follow the public description of the RDP's
Set Combine Mode and Set Other Modes commands and of the graphics library's
G_MDSFT_* shifts; the blender analysis follows the renderer's emulation rules.
Writes one block per case: a "case" line with the seven words, then the lines of
each node as "<node>\t<depth>\t<text>".
"""
import random
import sys

# Set Combine Mode: first word (after the command byte) and second word.
COMBINE_W0 = {  # name: (shift, width)
    "sub_a_rgb0": (20, 4), "mul_rgb0": (15, 5), "sub_a_a0": (12, 3), "mul_a0": (9, 3),
    "sub_a_rgb1": (5, 4), "mul_rgb1": (0, 5),
}
COMBINE_W1 = {
    "sub_b_rgb0": (28, 4), "sub_b_rgb1": (24, 4), "sub_a_a1": (21, 3), "mul_a1": (18, 3),
    "add_rgb0": (15, 3), "sub_b_a0": (12, 3), "add_a0": (9, 3), "add_rgb1": (6, 3),
    "sub_b_a1": (3, 3), "add_a1": (0, 3),
}

COMMON = ["COMBINED", "TEXEL0", "TEXEL1", "PRIMITIVE", "SHADE", "ENVIRONMENT"]
# Sources of each colour multiplexer by select value.
RGB_SUB_A = COMMON + ["ONE", "NOISE"] + ["ZERO"] * 8
RGB_SUB_B = COMMON + ["KEY_CENTER", "K4"] + ["ZERO"] * 8
RGB_MUL = COMMON + ["KEY_SCALE", "COMBINED_ALPHA", "TEXEL0_ALPHA", "TEXEL1_ALPHA", "PRIMITIVE_ALPHA",
                    "SHADE_ALPHA", "ENV_ALPHA", "LOD_FRACTION", "PRIM_LOD_FRAC", "K5"] + ["ZERO"] * 16
RGB_ADD = COMMON + ["ONE", "ZERO"]
ALPHA_ABD = COMMON + ["ONE", "ZERO"]
ALPHA_MUL = ["LOD_FRACTION"] + COMMON[1:] + ["PRIM_LOD_FRAC", "ZERO"]
assert len(RGB_SUB_A) == 16 and len(RGB_SUB_B) == 16 and len(RGB_MUL) == 32 and len(RGB_ADD) == 8
assert len(ALPHA_MUL) == 8

# The debugger's colour names differ from the source names in two places.
COLOR_TEXT = {"ENVIRONMENT": "C_ENVIRONMENT", "ENV_ALPHA": "C_ENV_ALPHA"}


def color_text(source):
    return COLOR_TEXT.get(source, "C_" + source)


def alpha_text(source):
    return "A_" + source


def field(word, shift_width):
    shift, width = shift_width
    return (word >> shift) & ((1 << width) - 1)


def combine_fields(w0, w1):
    out = {k: field(w0, v) for k, v in COMBINE_W0.items()}
    out.update({k: field(w1, v) for k, v in COMBINE_W1.items()})
    return out


def combiner_text(parts):
    (a, fa), (b, fb), (c, fc), (d, fd) = parts
    return f"({a}({fa}) - {b}({fb})) * {c}({fc}) + {d}({fd})"


def combine_node(w0, w1):
    f = combine_fields(w0, w1)
    lines = []
    for cyc in (0, 1):
        rgb = [(color_text(RGB_SUB_A[f[f"sub_a_rgb{cyc}"]]), f[f"sub_a_rgb{cyc}"]),
               (color_text(RGB_SUB_B[f[f"sub_b_rgb{cyc}"]]), f[f"sub_b_rgb{cyc}"]),
               (color_text(RGB_MUL[f[f"mul_rgb{cyc}"]]), f[f"mul_rgb{cyc}"]),
               (color_text(RGB_ADD[f[f"add_rgb{cyc}"]]), f[f"add_rgb{cyc}"])]
        alpha = [(alpha_text(ALPHA_ABD[f[f"sub_a_a{cyc}"]]), f[f"sub_a_a{cyc}"]),
                 (alpha_text(ALPHA_ABD[f[f"sub_b_a{cyc}"]]), f[f"sub_b_a{cyc}"]),
                 (alpha_text(ALPHA_MUL[f[f"mul_a{cyc}"]]), f[f"mul_a{cyc}"]),
                 (alpha_text(ALPHA_ABD[f[f"add_a{cyc}"]]), f[f"add_a{cyc}"])]
        lines += [(0, f"Cycle #{cyc}:"), (1, "Color: " + combiner_text(rgb)), (1, "Alpha: " + combiner_text(alpha))]
    return lines


# Set Other Modes, low word (render mode and its neighbours).
G_MDSFT_ALPHACOMPARE, G_MDSFT_ZSRCSEL = 0, 2
AA_EN, Z_CMP, Z_UPD, IM_RD, CLR_ON_CVG = 0x8, 0x10, 0x20, 0x40, 0x80
CVG_DST_SHIFT, ZMODE_SHIFT = 8, 10
CVG_X_ALPHA, ALPHA_CVG_SEL, FORCE_BL = 0x1000, 0x2000, 0x4000
# Blender mux of cycle 1 (first) and cycle 2 (second): P, A, M, B at these shifts.
BLEND_SHIFTS = [(30, 26, 22, 18), (28, 24, 20, 16)]
BLEND_PM = ["CC_OR_BLENDER", "FRAMEBUFFER_COLOR", "BLEND_COLOR", "FOG_COLOR"]
BLEND_A = ["CC_ALPHA", "FOG_ALPHA", "SHADE_ALPHA", "ZERO"]
BLEND_B = ["ONE_MINUS_A", "FRAMEBUFFER_ALPHA", "ONE", "ZERO"]

# Set Other Modes, high word.
G_MDSFT_ALPHADITHER, G_MDSFT_RGBDITHER, G_MDSFT_COMBKEY = 4, 6, 8
G_MDSFT_TEXTFILT, G_MDSFT_TEXTLUT, G_MDSFT_TEXTLOD = 12, 14, 16
G_MDSFT_TEXTDETAIL, G_MDSFT_TEXTPERSP, G_MDSFT_CYCLETYPE = 17, 19, 20
G_CYC_1CYCLE, G_CYC_2CYCLE = 0, 1


def blend_inputs(lo, cyc):
    return tuple((lo >> s) & 3 for s in BLEND_SHIFTS[cyc])


def blender(lo, hi):
    cyc_type = (hi >> G_MDSFT_CYCLETYPE) & 3
    used = {G_CYC_1CYCLE: 1, G_CYC_2CYCLE: 2}.get(cyc_type, 0)
    computed = used if lo & FORCE_BL else max(used - 1, 0)
    flags = [(0, 0, 0), (0, 0, 0)]
    simple, approx = 1, 0
    if computed:
        for c in range(computed):
            p, a, m, b = blend_inputs(lo, c)
            through = int((p == m and b == 0) or b == 3 or a == 3)
            overflow = int(not through and b != 0)
            fb = int(p == 1 or m == 1)
            flags[c] = (through, overflow, fb)
        if computed == 1:
            simple = int(not (flags[0][2] and flags[0][1]))
        else:
            simple = int(not ((flags[0][2] and not flags[0][0]) or (flags[1][2] and flags[1][1])))
            if not simple:
                p0, a0, m0, b0 = blend_inputs(lo, 0)
                p1, a1, m1, b1 = blend_inputs(lo, 1)
                if m0 == 1 and m1 == 1 and (p0, a0, b0, p1, a1, b1) == (0,) * 6:
                    approx = 1
                elif m0 == 1 and m1 == 1 and b1 == 0 and p0 != 1 and p1 == 0 and b0 == 0:
                    approx = 2
    return used, computed, simple, approx, flags


def other_mode_low_node(lo, hi):
    ac = ["G_AC_NONE", "G_AC_THRESHOLD", "UNKNOWN", "G_AC_DITHER"][(lo >> G_MDSFT_ALPHACOMPARE) & 3]
    cvg = ["CVG_DST_CLAMP", "CVG_DST_WRAP", "CVG_DST_FULL", "CVG_DST_SAVE"][(lo >> CVG_DST_SHIFT) & 3]
    zm = ["ZMODE_OPA", "ZMODE_INTER", "ZMODE_XLU", "ZMODE_DEC"][(lo >> ZMODE_SHIFT) & 3]
    b = lambda mask: int(bool(lo & mask))
    lines = [(0, f"Alpha compare: {ac}"), (0, f"Coverage destination: {cvg}"),
             (0, f"Coverage multiply alpha: {b(CVG_X_ALPHA)}"), (0, f"Alpha coverage select: {b(ALPHA_CVG_SEL)}"),
             (0, f"Color on coverage: {b(CLR_ON_CVG)}"), (0, f"Anti-aliasing enabled: {b(AA_EN)}"),
             (0, "Z source: G_ZS_PRIM" if (lo >> G_MDSFT_ZSRCSEL) & 1 else "Z source: G_ZS_PIXEL"),
             (0, f"Z compare: {b(Z_CMP)}"), (0, f"Z update: {b(Z_UPD)}"), (0, f"Z mode: {zm}"),
             (0, f"Force blender: {b(FORCE_BL)}")]
    used, computed, simple, approx, flags = blender(lo, hi)
    lines += [(0, f"Blender cycles used: {used}"), (0, f"Blender cycles computed: {computed}"),
              (0, f"Blender simple emulation: {simple}")]
    if not simple:
        lines.append((0, f"Blender approximation: {approx}"))
    for k in (0, 1):
        p, a, m, bb = blend_inputs(lo, k)
        P, A, M, B = BLEND_PM[p], BLEND_A[a], BLEND_PM[m], BLEND_B[bb]
        color = f"Color = ({P} * {A} + {M} * {B})"
        if computed == k + 1:
            color += f" / ({A} + {B})"
        lines += [(0, f"Cycle #{k}:"), (1, f"P: {P}"), (1, f"M: {M}"), (1, f"A: {A}"), (1, f"B: {B}"), (1, color)]
        if not simple:
            lines += [(1, f"Passthrough: {flags[k][0]}"), (1, f"Numerator can overflow: {flags[k][1]}"),
                      (1, f"Uses framebuffer color: {flags[k][2]}")]
    return lines


def other_mode_high_node(hi):
    f = lambda shift: (hi >> shift) & 3
    return [(0, "Cycle type: " + ["G_CYC_1CYCLE", "G_CYC_2CYCLE", "G_CYC_COPY", "G_CYC_FILL"][f(G_MDSFT_CYCLETYPE)]),
            (0, "Texture filtering: " + ["G_TF_POINT", "Unknown", "G_TF_BILERP", "G_TF_AVERAGE"][f(G_MDSFT_TEXTFILT)]),
            (0, "Texture detail: " + ["G_TD_CLAMP", "G_TD_SHARPEN", "G_TD_DETAIL",
                                      "G_TD_SHARPEN | G_TD_DETAIL"][f(G_MDSFT_TEXTDETAIL)]),
            (0, "Texture LUT: " + ["G_TT_NONE", "Unknown", "G_TT_RGBA16", "G_TT_IA16"][f(G_MDSFT_TEXTLUT)]),
            (0, "Alpha Dither: " + ["G_AD_PATTERN", "G_AD_NOTPATTERN", "G_AD_NOISE",
                                    "G_AD_DISABLE"][f(G_MDSFT_ALPHADITHER)]),
            (0, "RGB Dither: " + ["G_CD_MAGICSQ", "G_CD_BAYER", "G_CD_NOISE", "G_CD_DISABLE"][f(G_MDSFT_RGBDITHER)]),
            (0, "Combiner key: " + ("G_CK_KEY" if hi >> G_MDSFT_COMBKEY & 1 else "G_CK_NONE")),
            (0, "Texture LOD: " + ("G_TL_LOD" if hi >> G_MDSFT_TEXTLOD & 1 else "G_TL_TILE")),
            (0, "Texture perspective: " + ("G_TP_PERSP" if hi >> G_MDSFT_TEXTPERSP & 1 else "G_TP_NONE"))]


G_SHADE, G_FOG, G_LIGHTING = 0x4, 0x10000, 0x20000
G_TEXTURE_GEN, G_TEXTURE_GEN_LINEAR, G_LIGHTING_POSITIONAL = 0x40000, 0x80000, 0x400000


def geometry_node(geo, cull, smooth):
    b = lambda mask: int(bool(geo & mask))
    return [(0, f"Lighting: {b(G_LIGHTING)}"), (0, f"Point lighting: {b(G_LIGHTING_POSITIONAL)}"),
            (0, f"Texture gen: {b(G_TEXTURE_GEN)}"), (0, f"Texture gen linear: {b(G_TEXTURE_GEN_LINEAR)}"),
            (0, f"Fog: {b(G_FOG)}"), (0, f"Cull flags: {geo & cull}"), (0, f"Shading: {b(G_SHADE)}"),
            (0, f"Shading smooth: {int(geo & smooth != 0)}")]


def cases():
    F3DEX2_CULL, F3DEX2_SMOOTH = 0x600, 0x200000
    cyc = lambda t: t << G_MDSFT_CYCLETYPE
    # (combineL, combineH, otherModeL, otherModeH, geometry, cull mask, smooth mask)
    fixed = [
        (0xFC000000 | (1 << 20) | (4 << 15), (15 << 28) | (7 << 15), 0, 0, 0, F3DEX2_CULL, F3DEX2_SMOOTH),
        (0xFC000000 | (31 << 15) | 16, 0, 0, 0, 0, 0, 0),                  # C fields of 31 and 16
        (0xFC000000 | (23 << 15) | 20, 0xFFFFFFFF, 0, 0, 0, 0, 0),
        (0, 0, 0x00504000, cyc(G_CYC_2CYCLE), 0, 0, 0),                    # approximation 1
        (0, 0, 0x00500000, cyc(G_CYC_2CYCLE), 0, 0, 0),                    # one cycle computed
        (0, 0, 0x00504000, cyc(G_CYC_1CYCLE), 0, 0, 0),
        (0, 0, 0x00504000, cyc(2), 0, 0, 0),                               # copy
        (0, 0, 0xFFFFFFFF, cyc(3), 0, 0, 0),                               # fill
        (0, 0, 0x80504000, cyc(G_CYC_2CYCLE), 0, 0, 0),                    # approximation 2: P0 is BLEND_COLOR
        (0, 0, 0x04504000, cyc(G_CYC_2CYCLE), 0, 0, 0),                    # approximation 2: A0 is FOG_ALPHA
        (0, 0, 0x00544000, cyc(G_CYC_2CYCLE), 0, 0, 0),                    # cycle 0's B breaks approximation 2
        (0, 0, 0x00514000, cyc(G_CYC_2CYCLE), 0, 0, 0),                    # cycle 1's B breaks approximation 2
        (0, 0, 0x40504000, cyc(G_CYC_2CYCLE), 0, 0, 0),                    # cycle 0's P is FRAMEBUFFER_COLOR
        (0, 0, 0x00464000 | 2, cyc(G_CYC_1CYCLE) | (1 << 12), 0, 0, 0),    # one cycle, overflow on the frame buffer
        (0, 0, 0x0C184000, cyc(G_CYC_2CYCLE), 0x00FF0004, F3DEX2_CULL, F3DEX2_SMOOTH),
        (0, 0, 0, 0x00FFFFF0, 0xFFFFFFFF, 0x3000, 0x200),
    ]
    rng = random.Random(0x52)
    words = lambda: tuple(rng.getrandbits(32) for _ in range(5))
    rand = [words() + (rng.choice([F3DEX2_CULL, 0x3000, rng.getrandbits(32)]),
                       rng.choice([F3DEX2_SMOOTH, 0x200, 0])) for _ in range(300)]
    # Blender-only cases: random render modes in each cycle type, force blend on and off.
    blend = [(0, 0, rng.getrandbits(32), cyc(rng.randrange(4)), 0, 0, 0) for _ in range(300)]
    return fixed + rand + blend


def main():
    out = []
    for c in cases():
        l, h, oml, omh, geo, cull, smooth = c
        out.append("case " + " ".join(str(v) for v in c))
        nodes = [("combine", combine_node(l, h)), ("low", other_mode_low_node(oml, omh)),
                 ("high", other_mode_high_node(omh)), ("geometry", geometry_node(geo, cull, smooth))]
        for name, lines in nodes:
            out += [f"{name}\t{depth}\t{text}" for depth, text in lines]
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
