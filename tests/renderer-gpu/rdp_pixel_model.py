#!/usr/bin/env python3
"""A small integer model of the RDP's pixel pipeline for raw command streams, after the RDP's
public command and pipeline descriptions (not the renderer's code): fill-mode rectangles with the
two halves of the fill word, the scissor's edges per cycle type, triangle edge walking and
attribute stepping in the RDP's fixed point, the combiner and the blender with their 5-bit
factors. For each case it writes the command words, the image RDRAM held before and the image
the RDP leaves, with a mask of the bits the test compares, into a C++ header."""
import random
import sys

# Cycle types in the other-mode high word.
ONE_CYCLE, TWO_CYCLE, COPY, FILL = 0, 1, 2, 3


def cmd(op, w0, w1):
    return [((op & 0x3F) << 24) | (w0 & 0xFFFFFF), w1 & 0xFFFFFFFF]


def set_color_image(siz, width, address):
    return cmd(0x3F, (siz << 19) | (width - 1), address)


def set_scissor(xh, yh, xl, yl, field=False, odd=False):
    """Corners in 10.2 pixels; the field bits select odd or even lines."""
    return cmd(0x2D, (xh << 12) | yh, (int(field) << 25) | (int(odd) << 24) | (xl << 12) | yl)


def set_other_mode(high, low):
    return cmd(0x2F, high, low)


def set_fill_color(word):
    return cmd(0x37, 0, word)


def fill_rect(ulx, uly, lrx, lry):
    return cmd(0x36, (lrx << 12) | lry, (ulx << 12) | uly)


def sync_full():
    return cmd(0x29, 0, 0)


def set_prim_color(rgba):
    return cmd(0x3A, 0, rgba)


def set_fog_color(rgba):
    return cmd(0x38, 0, rgba)


def set_combine(w0, w1):
    return cmd(0x3C, w0, w1)


def set_texture_image(fmt, siz, width, address):
    return cmd(0x3D, (fmt << 21) | (siz << 19) | (width - 1), address)


def set_tile(tile, fmt, siz, line, tmem, cmt=0, maskt=0, shiftt=0, cms=0, masks=0, shifts=0, palette=0):
    return cmd(0x35, (fmt << 21) | (siz << 19) | (line << 9) | tmem,
               (tile << 24) | (palette << 20) | (cmt << 18) | (maskt << 14) | (shiftt << 10) | (cms << 8) |
               (masks << 4) | shifts)


def load_tile(tile, sl, tl, sh, th):
    return cmd(0x34, (sl << 12) | tl, (tile << 24) | (sh << 12) | th)


def set_tile_size(tile, sl, tl, sh, th):
    return cmd(0x32, (sl << 12) | tl, (tile << 24) | (sh << 12) | th)


def combine_words(rgb0, alpha0, rgb1, alpha1):
    """Set-combine words from (a, b, c, d) selector tuples of both cycles."""
    a0, b0, c0, d0 = rgb0
    aa0, ab0, ac0, ad0 = alpha0
    a1, b1, c1, d1 = rgb1
    aa1, ab1, ac1, ad1 = alpha1
    w0 = (a0 << 20) | (c0 << 15) | (aa0 << 12) | (ac0 << 9) | (a1 << 5) | c1
    w1 = ((b0 << 28) | (b1 << 24) | (aa1 << 21) | (ac1 << 18) | (d0 << 15) | (ab0 << 12) | (ad0 << 9) |
          (d1 << 6) | (ab1 << 3) | ad1)
    return w0, w1


def u32(v):
    return v & 0xFFFFFFFF


def halves(hi, lo):
    return ((hi & 0xFFFF) << 16) | (lo & 0xFFFF)


def texture_block(s, t, w, dsdx, dtdx, dwdx, dsde, dtde, dwde, dsdy, dtdy, dwdy):
    """The texture coefficients in s15.16 words: integer halves first, fractions 16 bytes on."""
    def i(v):
        return (v >> 16) & 0xFFFF

    def f(v):
        return v & 0xFFFF
    return [halves(i(s), i(t)), halves(i(w), 0), halves(i(dsdx), i(dtdx)), halves(i(dwdx), 0),
            halves(f(s), f(t)), halves(f(w), 0), halves(f(dsdx), f(dtdx)), halves(f(dwdx), 0),
            halves(i(dsde), i(dtde)), halves(i(dwde), 0), halves(i(dsdy), i(dtdy)), halves(i(dwdy), 0),
            halves(f(dsde), f(dtde)), halves(f(dwde), 0), halves(f(dsdy), f(dtdy)), halves(f(dwdy), 0)]


class Image:
    """Pixels as words of the image's size; bytes in memory order (big-endian pixels)."""

    def __init__(self, address, width, height, siz, seed):
        self.address, self.width, self.height, self.siz = address, width, height, siz
        self.bytes_per_pixel = 4 if siz == 3 else 2
        rng = random.Random(seed)
        self.pixels = [rng.getrandbits(8 * self.bytes_per_pixel) for _ in range(width * height)]
        self.before = list(self.pixels)
        # Bits of each pixel the test compares.
        self.masks = [(1 << (8 * self.bytes_per_pixel)) - 1] * (width * height)

    def to_bytes(self, words):
        out = []
        for w in words:
            for b in range(self.bytes_per_pixel):
                out.append((w >> (8 * (self.bytes_per_pixel - 1 - b))) & 0xFF)
        return out


class Scissor:
    def __init__(self, xh, yh, xl, yl, field=False, odd=False):
        self.xh, self.yh, self.xl, self.yl, self.field, self.odd = xh, yh, xl, yl, field, odd

    def columns(self, cycle_type):
        """Columns [first, last) the scissor lets through. In fill and copy mode the right
        edge column is drawn; in one- and two-cycle mode a pixel's left edge must lie left
        of the right edge."""
        first = (self.xh + 3) >> 2
        if cycle_type in (FILL, COPY):
            return first, (self.xl >> 2) + 1
        return first, (self.xl + 3) >> 2

    def rows(self):
        """Rows [first, last): the bottom edge is excluded in every mode."""
        return (self.yh + 3) >> 2, (self.yl + 3) >> 2

    def keeps_line(self, y):
        return not self.field or (y & 1) == int(self.odd)


class RDP:
    def __init__(self, image):
        self.image = image
        self.words = []
        self.cycle_type = ONE_CYCLE
        self.fill_word = 0
        self.scissor = Scissor(0, 0, image.width * 4, image.height * 4)
        self.emit(set_color_image(image.siz, image.width, image.address))
        self.emit(set_scissor(0, 0, image.width * 4, image.height * 4))

    def emit(self, words):
        self.words += words

    def set_scissor(self, xh, yh, xl, yl, field=False, odd=False):
        self.scissor = Scissor(xh, yh, xl, yl, field, odd)
        self.emit(set_scissor(xh, yh, xl, yl, field, odd))

    def set_other_mode(self, high, low):
        self.cycle_type = (high >> 20) & 3
        self.other_high, self.other_low = high, low
        self.emit(set_other_mode(high, low))

    def set_fill_color(self, word):
        self.fill_word = word
        self.emit(set_fill_color(word))

    def fill_rect(self, ulx, uly, lrx, lry):
        """Fill mode: whole pixels from the upper-left corner to the lower-right one, both
        included; a 16-bit image takes the fill word's high half on even columns, the low
        half on odd ones."""
        assert self.cycle_type == FILL
        self.emit(fill_rect(ulx, uly, lrx, lry))
        img = self.image
        x0, x1 = self.scissor.columns(FILL)
        y0, y1 = self.scissor.rows()
        for y in range(max(uly >> 2, y0, 0), min((lry >> 2) + 1, y1, img.height)):
            if not self.scissor.keeps_line(y):
                continue
            for x in range(max(ulx >> 2, x0, 0), min((lrx >> 2) + 1, x1, img.width)):
                if img.siz == 3:
                    value = self.fill_word
                else:
                    value = (self.fill_word >> 16) if x % 2 == 0 else self.fill_word & 0xFFFF
                img.pixels[y * img.width + x] = value

    def finish(self):
        self.emit(sync_full())

    def load_texture_rgba16(self, address, width, height, texels, masks, maskt):
        """An RGBA16 texture of width x height texels into TMEM 0 through a tile load,
        tile 0 wrapping at the masks."""
        self.texture = (texels, width, height, masks, maskt)
        line = width * 2 // 8
        self.emit(set_texture_image(0, 2, width, address))
        self.emit(set_tile(7, 0, 2, line, 0))
        self.emit(load_tile(7, 0, 0, (width - 1) * 4, (height - 1) * 4))
        self.emit(set_tile(0, 0, 2, line, 0, maskt=maskt, masks=masks))
        self.emit(set_tile_size(0, 0, 0, (width - 1) * 4, (height - 1) * 4))

    def texel0(self, s_word, t_word):
        """The point-sampled texel of tile 0 at S, T (s15.16 words of s10.5 texel
        coordinates): whole texels, wrapped by the tile's masks; RGBA16 expands each
        5-bit channel to 8 bits by repeating its high bits."""
        texels, width, height, masks, maskt = self.texture
        s = (s_word >> 16) >> 5
        t = (t_word >> 16) >> 5
        s &= (1 << masks) - 1
        t &= (1 << maskt) - 1
        w = texels[t * width + s]

        def x5(c):
            return (c << 3) | (c >> 2)
        return (x5((w >> 11) & 31), x5((w >> 6) & 31), x5((w >> 1) & 31), 255 if w & 1 else 0)

    def texel_three_point(self, s_word, t_word):
        """Bilinear mode: the three-point filter over the four texels around S, T with
        their 5-bit fractions, or None where the coordinate lies within a 64th of a
        texel's 32nd of a fraction step (the GPU interpolates in floats, so its side
        of the step is not the RDP's to decide)."""
        for w in (s_word, t_word):
            if (w & 0xFFFF) < 0x800 or (w & 0xFFFF) > 0xF800:
                return None
        texels, width, height, masks, maskt = self.texture
        s5, t5 = s_word >> 16, t_word >> 16

        def texel(s, t):
            w = texels[(t & ((1 << maskt) - 1)) * width + (s & ((1 << masks) - 1))]
            return [((w >> k) & 31) << 3 | ((w >> k) & 31) >> 2 for k in (11, 6, 1)]
        si, ti = s5 >> 5, t5 >> 5
        rgb = three_point(texel(si, ti), texel(si + 1, ti), texel(si, ti + 1), texel(si + 1, ti + 1), s5 & 31, t5 & 31)
        return rgb + [255]

    def textured_triangle(self, yh, ym, yl, xh, dxhdy, xm, dxmdy, xl, dxldy, tex, shade_of, sample=None,
                          perspective=False):
        """A left-major textured triangle without perspective (command 0x0A). Heights in
        s11.2, edges in s15.16 at the scanline of yh (xl at ym). The RDP walks four
        sub-scanlines per row; a pixel all of whose sub-scanline spans cover it is
        interior, and only interior pixels are compared (the GPU decides edge pixels by
        their centres). S and T step from the major edge: at row y and column x they are
        S + DsDe (y - y0) + DsDx (x - xh(y)). The pixel takes shade_of(texel)."""
        w0 = (0x0A << 24) | (1 << 23) | (yl & 0x3FFF)
        w1 = ((ym & 0x3FFF) << 16) | (yh & 0x3FFF)
        self.emit([w0, w1, u32(xl), u32(dxldy), u32(xh), u32(dxhdy), u32(xm), u32(dxmdy)])
        self.emit(texture_block(*tex))
        s0, t0, w0, dsdx, dtdx, dwdx, dsde, dtde, dwde = tex[:9]
        img = self.image
        y0 = yh >> 2
        x0, x1 = self.scissor.columns(self.cycle_type)
        for y in range(y0, (yl + 3) >> 2):
            spans = []
            for sub in range(4):
                ys = y * 4 + sub  # in quarter lines
                if ys < yh or ys >= yl:
                    continue
                left = xh + dxhdy * (ys - y0 * 4) // 4
                right = xm + dxmdy * (ys - y0 * 4) // 4 if ys < ym else xl + dxldy * (ys - ym) // 4
                spans.append((left, right))
            if not spans:
                continue
            # Interior: every sub-scanline covers the whole pixel; touched: any reaches into it.
            inner = (max((l + 0xFFFF) >> 16 for l, _ in spans), min(r >> 16 for _, r in spans))
            if len(spans) < 4:
                inner = (0, 0)
            outer = (min(l for l, _ in spans), max(r for _, r in spans))
            edge_left = xh + dxhdy * (y - y0)
            for x in range(max(0, x0), min(img.width, x1)):
                index = y * img.width + x
                if not inner[0] <= x < inner[1]:
                    # Edge pixels: what the RDP's coverage decides is not compared.
                    if (x + 1) << 16 > outer[0] and x << 16 < outer[1]:
                        img.masks[index] = 0
                    continue
                dx = (x << 16) - edge_left
                s = s0 + dsde * (y - y0) + (dsdx * dx >> 16)
                t = t0 + dtde * (y - y0) + (dtdx * dx >> 16)
                if perspective:
                    # S and T divided by W, whose full scale 0x8000 is one.
                    w = w0 + dwde * (y - y0) + (dwdx * dx >> 16)
                    s, t = (s << 31) // w, (t << 31) // w
                texel = (sample or self.texel0)(s, t)
                if texel is None:
                    img.masks[index] = 0
                    continue
                img.pixels[index] = shade_of(texel, img.pixels[index])


def fill_cases():
    cases = []

    # Unequal halves, rectangles starting on odd and even columns.
    img = Image(0x200000, 40, 12, 2, 1)
    rdp = RDP(img)
    rdp.set_other_mode(FILL << 20, 0)
    rdp.set_fill_color(0xF80107C1)
    rdp.fill_rect(3 * 4, 1 * 4, 30 * 4, 9 * 4)
    rdp.set_fill_color(0x003EFFC0)
    rdp.fill_rect(10 * 4, 4 * 4, 38 * 4, 11 * 4)
    rdp.finish()
    cases.append(("fill_16_unequal_halves", img, rdp))

    # A fill reaching past the scissor: the right edge column is drawn, the bottom row is not.
    img = Image(0x210000, 40, 12, 2, 2)
    rdp = RDP(img)
    rdp.set_other_mode(FILL << 20, 0)
    rdp.set_scissor(5 * 4, 2 * 4, 25 * 4, 9 * 4)
    rdp.set_fill_color(0x07C1F83F)
    rdp.fill_rect(0, 0, 39 * 4, 11 * 4)
    rdp.finish()
    cases.append(("fill_16_scissor_edges", img, rdp))

    # A scissor whose right edge is the image's width: fill mode would draw the column
    # past the image, which the image does not hold.
    img = Image(0x218000, 24, 8, 2, 4)
    rdp = RDP(img)
    rdp.set_other_mode(FILL << 20, 0)
    rdp.set_scissor(0, 0, 24 * 4, 8 * 4)
    rdp.set_fill_color(0x12345678)
    rdp.fill_rect(0, 0, 24 * 4, 7 * 4)
    rdp.finish()
    cases.append(("fill_16_to_the_image_edge", img, rdp))

    img = Image(0x220000, 32, 12, 3, 3)
    rdp = RDP(img)
    rdp.set_other_mode(FILL << 20, 0)
    rdp.set_scissor(4 * 4, 3 * 4, 20 * 4, 10 * 4)
    rdp.set_fill_color(0x11223344)
    rdp.fill_rect(0, 0, 31 * 4, 11 * 4)
    rdp.finish()
    cases.append(("fill_32_scissor_edges", img, rdp))
    return cases


# TEXEL0 through both cycles, colour and alpha: (0 - 0) x 0 + TEXEL0.
DECAL_COMBINE = combine_words((15, 15, 31, 1), (7, 7, 7, 1), (15, 15, 31, 1), (7, 7, 7, 1))
# Point sampling, no perspective, no dither.
POINT_NO_DITHER = (3 << 6) | (3 << 4)


def write_32(texel, before):
    """A 32-bit pixel from the colour; its alpha byte holds coverage, which is masked."""
    r, g, b, _ = texel
    return (r << 24) | (g << 16) | (b << 8) | (before & 0xFF)


def texture_cases():
    cases = []
    rng = random.Random(5)
    texels = [rng.getrandbits(16) for _ in range(32 * 32)]
    tex_bytes = []
    for w in texels:
        tex_bytes += [w >> 8, w & 0xFF]
    # Texel coordinates a quarter texel past each pixel's upper-left corner, so the
    # corner the RDP steps to and the centre the GPU samples take the same texel.
    for name, step in (("texture_triangle_one_texel_step", 1.0), ("texture_triangle_half_texel_step", 0.5)):
        img = Image(0x230000, 48, 32, 3, 6 + int(step * 2))
        rdp = RDP(img)
        rdp.memory = (0x280000, tex_bytes)
        rdp.set_other_mode((ONE_CYCLE << 20) | POINT_NO_DITHER, 0)
        rdp.emit(set_combine(*DECAL_COMBINE))
        rdp.load_texture_rgba16(0x280000, 32, 32, texels, 5, 5)
        # Major edge x = 6 from y = 3 to 29, the minor edges through (40, 15).
        yh, ym, yl = 3 * 4, 15 * 4, 29 * 4
        xh, dxhdy = 6 << 16, 0
        xm, dxmdy = 6 << 16, int(34 * 65536 / 12)
        xl, dxldy = 40 << 16, -int(34 * 65536 / 14)
        unit = int(32 * step) << 16  # s10.5 per pixel
        quarter = int(32 * step / 4) << 16
        tex = (quarter, quarter, 0x7FFF << 16, unit, 0, 0, 0, unit, 0, 0, unit, 0)
        rdp.textured_triangle(yh, ym, yl, xh, dxhdy, xm, dxmdy, xl, dxldy, tex, write_32)
        for i in range(len(img.masks)):
            img.masks[i] &= 0xFFFFFF00
        rdp.finish()
        cases.append((name, img, rdp))

    # Bilinear mode at a step of no whole 32nds, 0.4 texels per pixel across and 0.7
    # down, over a wrapping tile whose masks match its size.
    img = Image(0x2F0000, 48, 32, 3, 21)
    rdp = RDP(img)
    rdp.memory = (0x280000, tex_bytes)
    rdp.set_other_mode((ONE_CYCLE << 20) | POINT_NO_DITHER | 0x2000, 0)
    rdp.emit(set_combine(*DECAL_COMBINE))
    rdp.load_texture_rgba16(0x280000, 32, 32, texels, 5, 5)
    yh, ym, yl = 3 * 4, 15 * 4, 29 * 4
    tex = (int(3.3 * 65536), int(5.9 * 65536), 0x7FFF << 16, int(0.4 * 32 * 65536), 0, 0, 0, int(0.7 * 32 * 65536), 0,
           0, int(0.7 * 32 * 65536), 0)
    rdp.textured_triangle(yh, ym, yl, 6 << 16, 0, 6 << 16, int(34 * 65536 / 12), 40 << 16, -int(34 * 65536 / 14),
                          tex, write_32, rdp.texel_three_point)
    for i in range(len(img.masks)):
        img.masks[i] &= 0xFFFFFF00
    rdp.finish()
    cases.append(("three_point_triangle_fractional_step", img, rdp))
    return cases


def channels(word):
    return [(word >> 24) & 255, (word >> 16) & 255, (word >> 8) & 255, word & 255]


def blend_5bit(p, m, a, b_is_one_minus_a=True, b=255):
    """One blender cycle, P x A + M x B, with the RDP's 5-bit factors: A >> 3 and, for
    B, (B >> 3) + 1; B = 1 - A is (255 - A) >> 3, plus one."""
    a5 = a >> 3
    b5 = (((255 - a) if b_is_one_minus_a else b) >> 3) + 1
    return [(pc * a5 + mc * b5) >> 5 for pc, mc in zip(p, m)]


# PRIM through both cycles: (0 - 0) x 0 + PRIM; the second cycle of two passes COMBINED.
PRIM_COMBINE = combine_words((15, 15, 31, 3), (7, 7, 7, 3), (15, 15, 31, 3), (7, 7, 7, 3))
PRIM_THEN_COMBINED = combine_words((15, 15, 31, 3), (7, 7, 7, 3), (15, 15, 31, 0), (7, 7, 7, 0))


def blend_cases():
    cases = []
    rng = random.Random(11)

    # One cycle, force blend, P = pixel, A = pixel alpha, M = memory, B = 1 - A: a column
    # for each 5-bit alpha step (with the low bits varied), a prim colour for each band.
    img = Image(0x240000, 32, 8, 3, 12)
    rdp = RDP(img)
    rdp.set_other_mode((ONE_CYCLE << 20) | POINT_NO_DITHER, 0x00504000)
    rdp.emit(set_combine(*PRIM_COMBINE))
    for x in range(32):
        for band in range(4):
            alpha = x * 8 + (x * 5 + band) % 8
            prim = (rng.getrandbits(24) << 8) | alpha
            rdp.emit(set_prim_color(prim))
            # One- and two-cycle rectangles leave out their lower-right edge.
            rdp.emit(fill_rect(x * 4, band * 2 * 4, (x + 1) * 4, (band + 1) * 2 * 4))
            for y in (band * 2, band * 2 + 1):
                i = y * 32 + x
                out = blend_5bit(channels(prim)[:3], channels(img.pixels[i])[:3], alpha)
                img.pixels[i] = (out[0] << 24) | (out[1] << 16) | (out[2] << 8) | (img.pixels[i] & 0xFF)
                img.masks[i] = 0xFFFFFF00
    rdp.finish()
    # The framebuffer's share goes through the target's fixed-function blend, which on
    # lavapipe holds its factors in 8 bits where the RDP's are 5-bit: one level.
    rdp.tolerance = 1
    cases.append(("blend_one_cycle_5bit_alpha_steps", img, rdp))

    # Two cycles without force blend: cycle 0 blends the fog colour by the fog alpha into
    # the pixel (P = fog, A = fog alpha, M = pixel, B = 1 - A); cycle 1 passes it on
    # (P = pixel, A = 0, M = pixel, B = 1), as an interior pixel is not blended there.
    img = Image(0x250000, 32, 4, 3, 13)
    rdp = RDP(img)
    rdp.set_other_mode((TWO_CYCLE << 20) | POINT_NO_DITHER, 0xC7020000)
    rdp.emit(set_combine(*PRIM_THEN_COMBINED))
    for x in range(32):
        alpha = x * 8 + (x * 3) % 8
        fog = (rng.getrandbits(24) << 8) | alpha
        prim = (rng.getrandbits(24) << 8) | 0xFF
        rdp.emit(set_fog_color(fog))
        rdp.emit(set_prim_color(prim))
        rdp.emit(fill_rect(x * 4, 0, (x + 1) * 4, 4 * 4))
        out = blend_5bit(channels(fog)[:3], channels(prim)[:3], alpha)
        for y in range(4):
            i = y * 32 + x
            img.pixels[i] = (out[0] << 24) | (out[1] << 16) | (out[2] << 8) | (img.pixels[i] & 0xFF)
            img.masks[i] = 0xFFFFFF00
    rdp.finish()
    cases.append(("blend_two_cycle_fog_without_force_blend", img, rdp))
    return cases


def memory_color_16(word):
    """A 16-bit pixel as the blender reads memory: each 5-bit channel c as c << 3."""
    return [((word >> 11) & 31) << 3, ((word >> 6) & 31) << 3, ((word >> 1) & 31) << 3]


def blend_16_cases():
    """Force blend (P = pixel, A = pixel alpha, M = memory, B = 1 - A) into a 16-bit
    image: rows 0-3 over what RDRAM held, rows 4-7 over a fill with unequal halves. The
    blender reads memory as c << 3 (a widened c | c >> 2 adds up to 7 levels), and
    without dither the 8-bit sum's top five bits are written."""
    rng = random.Random(29)
    img = Image(0x2D0000, 32, 8, 2, 22)
    rdp = RDP(img)
    rdp.set_other_mode(FILL << 20, 0)
    rdp.set_fill_color(0xE73D9CE7)
    rdp.fill_rect(0, 4 * 4, 31 * 4, 7 * 4)
    rdp.set_other_mode((ONE_CYCLE << 20) | POINT_NO_DITHER, 0x00504000)
    rdp.emit(set_combine(*PRIM_COMBINE))
    for x in range(32):
        for band in range(2):
            alpha = x * 8 + (x * 3 + band * 5) % 8
            prim = (rng.getrandbits(24) << 8) | alpha
            rdp.emit(set_prim_color(prim))
            rdp.emit(fill_rect(x * 4, band * 4 * 4, (x + 1) * 4, (band + 1) * 4 * 4))
            a5, b5 = alpha >> 3, ((255 - alpha) >> 3) + 1
            for y in range(band * 4, band * 4 + 4):
                i = y * 32 + x
                memory = memory_color_16(img.pixels[i])
                out = blend_5bit(channels(prim)[:3], memory, alpha)
                img.pixels[i] = (out[0] >> 3 << 11) | (out[1] >> 3 << 6) | (out[2] >> 3 << 1) | (img.pixels[i] & 1)
                # The alpha bit holds coverage. The framebuffer's share goes through the
                # target's blend with 8-bit factors (a level either way), and the target
                # holds the channel widened, which the renderer scales back by one ratio
                # for every c (within 0.66 of a level): a sum within two levels of a 5-bit
                # step is not the RDP's to decide.
                img.masks[i] = 0xFFFE
                for pc, mc, bits in zip(channels(prim)[:3], memory, (0xF800, 0x07C0, 0x003E)):
                    total = pc * a5 + mc * b5
                    if (total - 64) >> 8 != (total + 64) >> 8:
                        img.masks[i] &= ~bits
    rdp.finish()
    return [("blend_16_bit_memory_colour", img, rdp)]


def combine_cases():
    """The combiner's one is 0x100: (ONE - 0) x PRIM_ALPHA + 0 gives the alpha itself,
    ((A - B) x C + D x 256 + 0x80) >> 8 for every alpha (255 would lose one at 128 and up)."""
    img = Image(0x260000, 64, 4, 3, 14)
    rdp = RDP(img)
    rdp.set_other_mode((ONE_CYCLE << 20) | POINT_NO_DITHER, 0)
    # Colour (ONE - 0) x PRIM_ALPHA + 0, alpha (ONE - 0) x PRIM + 0.
    rdp.emit(set_combine(*combine_words((6, 15, 10, 7), (6, 7, 3, 7), (6, 15, 10, 7), (6, 7, 3, 7))))
    for x in range(64):
        alpha = x * 4 + (x % 4)
        rdp.emit(set_prim_color(0x10203000 | alpha))
        rdp.emit(fill_rect(x * 4, 0, (x + 1) * 4, 4 * 4))
        v = min(((256 - 0) * alpha + (0 << 8) + 0x80) >> 8, 255)
        for y in range(4):
            i = y * 64 + x
            img.pixels[i] = (v << 24) | (v << 16) | (v << 8) | (img.pixels[i] & 0xFF)
            img.masks[i] = 0xFFFFFF00
    rdp.finish()
    return [("combiner_one_times_alpha", img, rdp)]


def two_cycle_combine_cases():
    """Two combiner cycles: cycle 0 mixes PRIM into ENV by PRIM_ALPHA, (PRIM - ENV) x
    PRIM_ALPHA + ENV; cycle 1 scales the result by ENV_ALPHA, (COMBINED - 0) x
    ENV_ALPHA + 0, each cycle ((A - B) x C + D x 256 + 0x80) >> 8. The blender's first
    cycle mixes the pixel with itself, which leaves it; the last passes it."""
    rng = random.Random(41)
    img = Image(0x264000, 64, 4, 3, 27)
    rdp = RDP(img)
    rdp.set_other_mode((TWO_CYCLE << 20) | POINT_NO_DITHER, 0)
    rdp.emit(set_combine(*combine_words((3, 5, 10, 5), (7, 7, 7, 6), (0, 15, 12, 7), (7, 7, 7, 0))))
    for x in range(64):
        prim = rng.getrandbits(32)
        env = rng.getrandbits(32)
        rdp.emit(set_prim_color(prim))
        rdp.emit(cmd(0x3B, 0, env))
        rdp.emit(fill_rect(x * 4, 0, (x + 1) * 4, 4 * 4))
        p, e = channels(prim), channels(env)
        first = [min(max(((pc - ec) * p[3] + (ec << 8) + 0x80) >> 8, 0), 255) for pc, ec in zip(p[:3], e[:3])]
        out = [min(max((c * e[3] + 0x80) >> 8, 0), 255) for c in first]
        for y in range(4):
            i = y * 64 + x
            img.pixels[i] = (out[0] << 24) | (out[1] << 16) | (out[2] << 8) | (img.pixels[i] & 0xFF)
            img.masks[i] = 0xFFFFFF00
    rdp.finish()
    return [("combiner_two_cycles", img, rdp)]


def coverage_cases():
    """A 32-bit image takes (coverage - 1) << 5 in its alpha byte: 0xE0 for the interior
    pixels of rectangles, with coverage destination clamp and full."""
    img = Image(0x270000, 32, 8, 3, 15)
    rdp = RDP(img)
    rdp.emit(set_combine(*PRIM_COMBINE))
    rdp.emit(set_prim_color(0x4080C0FF))
    for band, destination in enumerate((0, 2)):
        rdp.set_other_mode((ONE_CYCLE << 20) | POINT_NO_DITHER, destination << 8)
        rdp.emit(fill_rect(4 * 4, band * 4 * 4, 28 * 4, (band + 1) * 4 * 4))
        for y in range(band * 4, band * 4 + 4):
            for x in range(4, 28):
                img.pixels[y * 32 + x] = 0x4080C0E0
    rdp.finish()
    return [("coverage_32_bit_alpha_byte", img, rdp)]


def texture_rect(tile, ulx, uly, lrx, lry, s, t, dsdx, dtdy):
    return cmd(0x24, (lrx << 12) | lry, (tile << 24) | (ulx << 12) | uly) + [
        ((s & 0xFFFF) << 16) | (t & 0xFFFF), ((dsdx & 0xFFFF) << 16) | (dtdy & 0xFFFF)]


def three_point(t00, t10, t01, t11, fs, ft):
    """The RDP's bilinear mode: the lower triangle of the four texels interpolates from
    (s, t), the upper one from (s + 1, t + 1), with 5-bit fractions."""
    if fs + ft < 32:
        return [a + ((fs * (b - a) + ft * (c - a) + 16) >> 5) for a, b, c in zip(t00, t10, t01)]
    return [d + (((32 - fs) * (c - d) + (32 - ft) * (b - d) + 16) >> 5) for d, b, c in zip(t11, t10, t01)]


def filter_cases():
    """A one-cycle texture rectangle in bilinear mode over a wrapping tile whose mask is
    its size (the tiles a GPU sampler could address): 0.75 texels per pixel across and
    0.5 down from a quarter and an eighth of a texel, so the 5-bit fractions vary. The
    rectangle steps S = S0 + dsdx (x - ulx) per pixel from its corner; the lower-right
    edge is left out in one-cycle mode."""
    rng = random.Random(19)
    texels = [rng.getrandbits(16) | 1 for _ in range(32 * 32)]
    tex_bytes = []
    for w in texels:
        tex_bytes += [w >> 8, w & 0xFF]
    img = Image(0x2C0000, 40, 16, 3, 20)
    rdp = RDP(img)
    rdp.memory = (0x280000, tex_bytes)
    rdp.set_other_mode((ONE_CYCLE << 20) | POINT_NO_DITHER | 0x2000, 0)
    rdp.emit(set_combine(*DECAL_COMBINE))
    rdp.load_texture_rgba16(0x280000, 32, 32, texels, 5, 5)
    ulx, uly, lrx, lry = 4, 2, 36, 14
    s0, t0, dsdx, dtdy = 8, 4, 768, 512  # s10.5 and s5.10
    rdp.emit(texture_rect(0, ulx * 4, uly * 4, lrx * 4, lry * 4, s0, t0, dsdx, dtdy))

    def texel(s, t):
        w = texels[(t & 31) * 32 + (s & 31)]
        return [((w >> 11) & 31) << 3 | ((w >> 11) & 31) >> 2, ((w >> 6) & 31) << 3 | ((w >> 6) & 31) >> 2,
                ((w >> 1) & 31) << 3 | ((w >> 1) & 31) >> 2]
    for y in range(uly, lry):
        for x in range(ulx, lrx):
            s = s0 + ((dsdx * (x - ulx)) >> 5)
            t = t0 + ((dtdy * (y - uly)) >> 5)
            si, ti, fs, ft = s >> 5, t >> 5, s & 31, t & 31
            r, g, b = three_point(texel(si, ti), texel(si + 1, ti), texel(si, ti + 1), texel(si + 1, ti + 1), fs, ft)
            i = y * img.width + x
            img.pixels[i] = (r << 24) | (g << 16) | (b << 8) | (img.pixels[i] & 0xFF)
            img.masks[i] = 0xFFFFFF00
    rdp.finish()
    cases = [("three_point_texture_rectangle", img, rdp)]

    # Point sampling at the same steps (a scaled rectangle): the texel the whole part of
    # S, T names, S and T stepped from the corner as above.
    img = Image(0x2C4000, 40, 16, 3, 25)
    rdp = RDP(img)
    rdp.memory = (0x280000, tex_bytes)
    rdp.set_other_mode((ONE_CYCLE << 20) | POINT_NO_DITHER, 0)
    rdp.emit(set_combine(*DECAL_COMBINE))
    rdp.load_texture_rgba16(0x280000, 32, 32, texels, 5, 5)
    rdp.emit(texture_rect(0, ulx * 4, uly * 4, lrx * 4, lry * 4, s0, t0, dsdx, dtdy))
    for y in range(uly, lry):
        for x in range(ulx, lrx):
            s = s0 + ((dsdx * (x - ulx)) >> 5)
            t = t0 + ((dtdy * (y - uly)) >> 5)
            r, g, b = texel(s >> 5, t >> 5)
            i = y * img.width + x
            img.pixels[i] = (r << 24) | (g << 16) | (b << 8) | (img.pixels[i] & 0xFF)
            img.masks[i] = 0xFFFFFF00
    rdp.finish()
    cases.append(("scaled_texture_rectangle", img, rdp))
    return cases


def copy_cases():
    """Copy mode: a texture rectangle copies RGBA16 texels into a 16-bit image word for
    word, the alpha bit with them. Its lower-right corner is drawn, as in fill mode, and
    DsDx counts four texels per pixel step (4.0 copies one to one); a second rectangle
    starts at texel (3, 5) and runs past a scissor whose right edge column is drawn."""
    rng = random.Random(37)
    texels = [rng.getrandbits(16) for _ in range(32 * 32)]
    tex_bytes = []
    for w in texels:
        tex_bytes += [w >> 8, w & 0xFF]
    img = Image(0x2C8000, 48, 24, 2, 24)
    rdp = RDP(img)
    rdp.memory = (0x280000, tex_bytes)
    rdp.set_other_mode(COPY << 20, 0)
    rdp.load_texture_rgba16(0x280000, 32, 32, texels, 5, 5)

    def copy_rect(ulx, uly, lrx, lry, s0, t0):
        rdp.emit(texture_rect(0, ulx * 4, uly * 4, lrx * 4, lry * 4, s0 << 5, t0 << 5, 4 << 10, 1 << 10))
        x0, x1 = rdp.scissor.columns(COPY)
        y0, y1 = rdp.scissor.rows()
        for y in range(max(uly, y0), min(lry + 1, y1)):
            for x in range(max(ulx, x0), min(lrx + 1, x1)):
                s, t = (s0 + x - ulx) & 31, (t0 + y - uly) & 31
                img.pixels[y * img.width + x] = texels[t * 32 + s]
    copy_rect(2, 1, 17, 10, 0, 0)
    rdp.set_scissor(0, 0, 37 * 4, 20 * 4)
    copy_rect(20, 12, 45, 23, 3, 5)
    rdp.finish()
    return [("copy_mode_texture_rectangles", img, rdp)]


def intensity_texel(fmt, siz, data, width, s, t):
    """(intensity, alpha) of texel (s, t) of an I or IA texture of width texels, its
    bytes in memory order: I4 repeats its nibble, I8 is both; IA4 widens its three
    intensity bits by repeating them and takes its low bit as alpha; IA8 repeats each
    nibble; IA16 is an intensity byte and an alpha byte."""
    if siz == 0:
        byte = data[(t * width + s) >> 1]
        v = byte >> 4 if s % 2 == 0 else byte & 15
        if fmt == 4:
            return v * 17, v * 17
        i = v >> 1
        return (i << 5) | (i << 2) | (i >> 1), 255 if v & 1 else 0
    if siz == 1:
        v = data[t * width + s]
        return (v, v) if fmt == 4 else ((v >> 4) * 17, (v & 15) * 17)
    return data[2 * (t * width + s)], data[2 * (t * width + s) + 1]


def intensity_cases():
    """I4, I8, IA4, IA8 and IA16 texels through one-cycle texture rectangles, one texel
    per pixel from a quarter texel in: rows 0-7 show the intensity (TEXEL0), rows 8-15
    the alpha, (ONE - 0) x TEXEL0_ALPHA + 0. 4-bit textures load as 8-bit texels of half
    the width into the same TMEM lines."""
    cases = []
    alpha_combine = combine_words((6, 15, 8, 7), (7, 7, 7, 6), (6, 15, 8, 7), (7, 7, 7, 6))
    for n, (fmt, siz) in enumerate(((4, 0), (4, 1), (3, 0), (3, 1), (3, 2))):
        rng = random.Random(43 + n)
        width, height = 32, 8
        data = [rng.getrandbits(8) for _ in range(width * height * [1, 2, 4][siz] // 2)]
        img = Image(0x2D8000 + 0x2000 * n, 40, 16, 3, 28 + n)
        rdp = RDP(img)
        rdp.memory = (0x290000, data)
        rdp.set_other_mode((ONE_CYCLE << 20) | POINT_NO_DITHER, 0)
        load_siz, load_width = (1, width // 2) if siz == 0 else (siz, width)
        line = len(data) // height // 8
        rdp.emit(set_texture_image(fmt, load_siz, load_width, 0x290000))
        rdp.emit(set_tile(7, fmt, load_siz, line, 0))
        rdp.emit(load_tile(7, 0, 0, (load_width - 1) * 4, (height - 1) * 4))
        rdp.emit(set_tile(0, fmt, siz, line, 0, maskt=3, masks=5))
        rdp.emit(set_tile_size(0, 0, 0, (width - 1) * 4, (height - 1) * 4))
        for band, combine in enumerate((DECAL_COMBINE, alpha_combine)):
            rdp.emit(set_combine(*combine))
            ulx, uly = 4, band * 8
            rdp.emit(texture_rect(0, ulx * 4, uly * 4, (ulx + width) * 4, (uly + height) * 4, 8, 8, 1 << 10, 1 << 10))
            for y in range(height):
                for x in range(width):
                    v = intensity_texel(fmt, siz, data, width, x, y)[band]
                    i = (uly + y) * img.width + ulx + x
                    img.pixels[i] = (v << 24) | (v << 16) | (v << 8) | (img.pixels[i] & 0xFF)
                    img.masks[i] = 0xFFFFFF00
        rdp.finish()
        cases.append(("%s%d_texels" % ({4: "i", 3: "ia"}[fmt], [4, 8, 16][siz]), img, rdp))
    return cases


def load_tlut(tile, count):
    return cmd(0x30, 0, (tile << 24) | ((count - 1) << 14))


def colour_texel_cases():
    """RGBA32 and colour-indexed texels through one-cycle texture rectangles, one texel
    per pixel: RGBA32 as its bytes; CI8 and CI4 (palette 5) through an RGBA16 palette in
    the upper half of TMEM, each entry widened as RGBA16 texels are."""
    def x5(c):
        return (c << 3) | (c >> 2)
    cases = []
    for n, (fmt, siz) in enumerate(((0, 3), (2, 1), (2, 0))):
        rng = random.Random(53 + n)
        width, height = 32, 8
        data = [rng.getrandbits(8) for _ in range(width * height * [1, 2, 4, 8][siz] // 2)]
        palette = [rng.getrandbits(16) for _ in range(256)]
        memory = data + [0] * (0x400 - len(data))
        for w in palette:
            memory += [w >> 8, w & 0xFF]
        img = Image(0x2E4000 + 0x1000 * n, 40, 8, 3, 33 + n)
        rdp = RDP(img)
        rdp.memory = (0x2A0000, memory)
        tlut = fmt == 2
        rdp.set_other_mode((ONE_CYCLE << 20) | POINT_NO_DITHER | (0x8000 if tlut else 0), 0)
        rdp.emit(set_combine(*DECAL_COMBINE))
        if tlut:
            rdp.emit(set_texture_image(0, 2, 1, 0x2A0400))
            rdp.emit(set_tile(7, 0, 2, 0, 0x100))
            rdp.emit(load_tlut(7, 256))
        load_siz, load_width = (1, width // 2) if siz == 0 else (siz, width)
        line = (width * [1, 2, 4, 8][siz] // 2 // (2 if siz == 3 else 1)) // 8
        rdp.emit(set_texture_image(fmt, load_siz, load_width, 0x2A0000))
        rdp.emit(set_tile(7, fmt, load_siz, line, 0))
        rdp.emit(load_tile(7, 0, 0, (load_width - 1) * 4, (height - 1) * 4))
        rdp.emit(set_tile(0, fmt, siz, line, 0, maskt=3, masks=5, palette=5 if siz == 0 else 0))
        rdp.emit(set_tile_size(0, 0, 0, (width - 1) * 4, (height - 1) * 4))
        rdp.emit(texture_rect(0, 4 * 4, 0, (4 + width) * 4, height * 4, 8, 8, 1 << 10, 1 << 10))
        for y in range(height):
            for x in range(width):
                if siz == 3:
                    r, g, b = data[4 * (y * width + x):4 * (y * width + x) + 3]
                else:
                    index = data[y * width + x] if siz == 1 else (
                        (data[(y * width + x) >> 1] >> (4 if x % 2 == 0 else 0)) & 15) | (5 << 4)
                    w = palette[index]
                    r, g, b = x5((w >> 11) & 31), x5((w >> 6) & 31), x5((w >> 1) & 31)
                i = y * img.width + 4 + x
                img.pixels[i] = (r << 24) | (g << 16) | (b << 8) | (img.pixels[i] & 0xFF)
                img.masks[i] = 0xFFFFFF00
        rdp.finish()
        cases.append((["rgba32", "ci8", "ci4"][n] + "_texels", img, rdp))
    return cases


def set_convert(k0, k1, k2, k3, k4, k5):
    """The six 9-bit conversion coefficients: K0 to K3 for the texture stage, K4 and K5 for
    the combiner."""
    def k(v):
        return v & 0x1FF
    return cmd(0x2C, (k(k0) << 13) | (k(k1) << 4) | (k(k2) >> 5),
               ((k(k2) & 31) << 27) | (k(k3) << 18) | (k(k4) << 9) | k(k5))


def yuv_to_rgb(y, u, v, k):
    """The texture stage's conversion of a YUV texel: U and V lose their offset of 128, the
    coefficients are signed 9-bit values over 128, R = Y + K0 V, G = Y + K1 U + K2 V,
    B = Y + K3 U, each rounded and kept within 0..255."""
    def signed9(c):
        return ((c & 0x1FF) ^ 0x100) - 0x100
    k0, k1, k2, k3 = (signed9(c) for c in k[:4])
    u, v = u - 128, v - 128

    def c8(x):
        return min(max(x, 0), 255)
    return c8(y + ((k0 * v + 64) >> 7)), c8(y + ((k1 * u + k2 * v + 64) >> 7)), c8(y + ((k3 * u + 64) >> 7))


def yuv_cases():
    """YUV16 texels through a one-cycle texture rectangle, one texel per pixel: every pair of
    texels is a word U, Y0, V, Y1 in RDRAM, both texels sharing U and V. The texture stage
    converts with K0 to K3 (texture convert field 0, conversion in both cycles), then the
    combiner's (TEXEL0 - K4) x K5 + TEXEL0 takes the black level out and scales, as the
    YUV-to-RGB combine does. Two coefficient sets: the usual video ones and others with
    negative K0 and K3. The second rectangle starts on an odd texel."""
    cases = []
    sets = ((175, -43, -89, 222, 114, 42), (-60, 30, -120, -200, 40, 200))
    for n, k in enumerate(sets):
        rng = random.Random(71 + n)
        width, height = 32, 8
        data = [rng.getrandbits(8) for _ in range(width * height * 2)]
        img = Image(0x2E8000 + 0x1000 * n, 40, 8, 3, 81 + n)
        rdp = RDP(img)
        rdp.memory = (0x2A8000, data)
        rdp.set_other_mode((ONE_CYCLE << 20) | POINT_NO_DITHER, 0)
        # Colour (TEXEL0 - K4) x K5 + TEXEL0, alpha ONE.
        rdp.emit(set_combine(*combine_words((1, 7, 15, 1), (7, 7, 7, 6), (1, 7, 15, 1), (7, 7, 7, 6))))
        rdp.emit(set_convert(*k))
        line = width * 2 // 8
        rdp.emit(set_texture_image(1, 2, width, 0x2A8000))
        rdp.emit(set_tile(7, 1, 2, line, 0))
        rdp.emit(load_tile(7, 0, 0, (width - 1) * 4, (height - 1) * 4))
        rdp.emit(set_tile(0, 1, 2, line, 0, maskt=3, masks=5))
        rdp.emit(set_tile_size(0, 0, 0, (width - 1) * 4, (height - 1) * 4))
        first = n  # the texel the rectangle starts on
        rdp.emit(texture_rect(0, 4 * 4, 0, (4 + width) * 4, height * 4, 8 + (first << 5), 8, 1 << 10, 1 << 10))
        k4, k5 = k[4] & 0xFF, k[5] & 0xFF
        for y in range(height):
            for x in range(width):
                s = (x + first) % width
                pair = 4 * (y * width // 2 + (s >> 1))
                u, y0, v, y1 = data[pair:pair + 4]
                rgb = yuv_to_rgb(y1 if s & 1 else y0, u, v, k)
                r, g, b = (min(max(((c - k4) * k5 + (c << 8) + 0x80) >> 8, 0), 255) for c in rgb)
                i = y * img.width + 4 + x
                img.pixels[i] = (r << 24) | (g << 16) | (b << 8) | (img.pixels[i] & 0xFF)
                img.masks[i] = 0xFFFFFF00
        rdp.finish()
        cases.append(("yuv16_texels_%s_coefficients" % ["video", "negative"][n], img, rdp))
    return cases


def texel1_cases():
    """Two cycles with both texels: TEXEL0 from tile 0, a 32 x 8 RGBA16 texture at TMEM
    0, and TEXEL1 from tile 1, a 16 x 8 one at TMEM word 64 wrapping at 16 texels, at
    the same coordinates of a one-texel-per-pixel rectangle. Cycle 0 mixes them by the
    prim alpha, (TEXEL0 - TEXEL1) x PRIM_ALPHA + TEXEL1, cycle 1 passes COMBINED; each
    ((A - B) x C + D x 256 + 0x80) >> 8. Alpha is TEXEL1's, then COMBINED's."""
    def x5(c):
        return (c << 3) | (c >> 2)

    def rgb(w):
        return [x5((w >> 11) & 31), x5((w >> 6) & 31), x5((w >> 1) & 31)]
    cases = []
    for n, prim_alpha in enumerate((0x5B, 0xD4)):
        rng = random.Random(61 + n)
        first = [rng.getrandbits(16) for _ in range(32 * 8)]
        second = [rng.getrandbits(16) for _ in range(16 * 8)]
        memory = []
        for w in first + second:
            memory += [w >> 8, w & 0xFF]
        img = Image(0x2B8000 + 0x2000 * n, 40, 8, 3, 71 + n)
        rdp = RDP(img)
        rdp.memory = (0x2B0000, memory)
        rdp.set_other_mode((TWO_CYCLE << 20) | POINT_NO_DITHER, 0)
        rdp.emit(set_combine(*combine_words((1, 2, 10, 2), (7, 7, 7, 2), (15, 15, 31, 0), (7, 7, 7, 0))))
        rdp.emit(set_prim_color(0x20406000 | prim_alpha))
        for tile, (address, width, tmem, masks) in enumerate(((0x2B0000, 32, 0, 5), (0x2B0200, 16, 64, 4))):
            line = width * 2 // 8
            rdp.emit(set_texture_image(0, 2, width, address))
            rdp.emit(set_tile(7, 0, 2, line, tmem))
            rdp.emit(load_tile(7, 0, 0, (width - 1) * 4, 7 * 4))
            rdp.emit(set_tile(tile, 0, 2, line, tmem, maskt=3, masks=masks))
            rdp.emit(set_tile_size(tile, 0, 0, (width - 1) * 4, 7 * 4))
        rdp.emit(texture_rect(0, 4 * 4, 0, 36 * 4, 8 * 4, 0, 0, 1 << 10, 1 << 10))
        for y in range(8):
            for x in range(32):
                t0, t1 = rgb(first[y * 32 + x]), rgb(second[y * 16 + (x & 15)])
                out = [min(max(((a - b) * prim_alpha + (b << 8) + 0x80) >> 8, 0), 255) for a, b in zip(t0, t1)]
                i = y * img.width + 4 + x
                img.pixels[i] = (out[0] << 24) | (out[1] << 16) | (out[2] << 8) | (img.pixels[i] & 0xFF)
                img.masks[i] = 0xFFFFFF00
        rdp.finish()
        cases.append(("texel1_two_cycle_mix_%d" % n, img, rdp))
    return cases


def tilted_cases():
    """A textured triangle whose planes are tilted every way: its major edge slopes (x
    from 10 down to 4), and the texture is turned against the pixel grid, S and T each
    stepping across and down (0.8 and 0.6 texels per pixel across, -0.6 and 0.8 down).
    Along the major edge the coefficients step by DsDe = DsDy + DsDx x DxHDy, so the
    planes agree with their y derivatives. Point sampled from a wrapping 32 x 32 tile;
    pixels whose S or T lies within a 16th of a texel of a texel's edge are left out,
    as the GPU's float planes decide those."""
    rng = random.Random(67)
    texels = [rng.getrandbits(16) for _ in range(32 * 32)]
    tex_bytes = []
    for w in texels:
        tex_bytes += [w >> 8, w & 0xFF]
    img = Image(0x2BC000, 48, 32, 3, 73)
    rdp = RDP(img)
    rdp.memory = (0x280000, tex_bytes)
    rdp.set_other_mode((ONE_CYCLE << 20) | POINT_NO_DITHER, 0)
    rdp.emit(set_combine(*DECAL_COMBINE))
    rdp.load_texture_rgba16(0x280000, 32, 32, texels, 5, 5)
    yh, ym, yl = 3 * 4, 15 * 4, 29 * 4
    xh, dxhdy = 10 << 16, -int(6 * 65536 / 26)
    xm, dxmdy = 10 << 16, int(32 * 65536 / 12)
    xl, dxldy = 42 << 16, -int(38 * 65536 / 14)
    texel = 32 * 65536  # one texel in s10.5 as s15.16 words
    dsdx, dtdx = int(0.8 * texel), int(0.6 * texel)
    dsdy, dtdy = int(-0.6 * texel), int(0.8 * texel)
    dsde, dtde = dsdy + (dsdx * dxhdy >> 16), dtdy + (dtdx * dxhdy >> 16)
    s0, t0 = int(40.3 * texel), int(4.7 * texel)
    margin = texel // 16

    def sample(s_word, t_word):
        for w in (s_word, t_word):
            if (w % texel) < margin or (w % texel) > texel - margin:
                return None
        return rdp.texel0(s_word, t_word)
    tex = (s0, t0, 0x7FFF << 16, dsdx, dtdx, 0, dsde, dtde, 0, dsdy, dtdy, 0)
    rdp.textured_triangle(yh, ym, yl, xh, dxhdy, xm, dxmdy, xl, dxldy, tex, write_32, sample)
    for i in range(len(img.masks)):
        img.masks[i] &= 0xFFFFFF00
    rdp.finish()
    cases = [("tilted_texture_triangle", img, rdp)]

    # The same triangle in perspective: W falls from 0x7FFF at the major edge to about
    # 0x3000 at the right corner and a little down the rows, S and T being planes of
    # the coordinates times W. Pixels within an eighth of a texel of an edge are left
    # out: the RDP divides through a reciprocal of limited precision.
    img = Image(0x2BE000, 48, 32, 3, 79)
    rdp = RDP(img)
    rdp.memory = (0x280000, tex_bytes)
    rdp.set_other_mode((ONE_CYCLE << 20) | (1 << 19) | POINT_NO_DITHER, 0)
    rdp.emit(set_combine(*DECAL_COMBINE))
    rdp.load_texture_rgba16(0x280000, 32, 32, texels, 5, 5)
    w0 = 0x7FFF << 16
    dwdx, dwdy = -int((0x7FFF - 0x3000) * 65536 / 32), -(0x60 << 16)
    dwde = dwdy + (dwdx * dxhdy >> 16)
    margin = texel // 8

    def sample_perspective(s_word, t_word):
        for w in (s_word, t_word):
            if (w % texel) < margin or (w % texel) > texel - margin:
                return None
        return rdp.texel0(s_word, t_word)
    tex = (s0, t0, w0, dsdx, dtdx, dwdx, dsde, dtde, dwde, dsdy, dtdy, dwdy)
    rdp.textured_triangle(yh, ym, yl, xh, dxhdy, xm, dxmdy, xl, dxldy, tex, write_32, sample_perspective,
                          perspective=True)
    for i in range(len(img.masks)):
        img.masks[i] &= 0xFFFFFF00
    rdp.finish()
    cases.append(("tilted_perspective_texture_triangle", img, rdp))
    return cases


def shade_block(lanes):
    """Shade coefficients of four lanes (r, g, b, a), each (start, d/dx, d/de, d/dy) in
    s15.16: words 0-3 the starts' and d/dx integer halves, 4-7 their fractions, 8-11 the
    d/de and d/dy integer halves, 12-15 their fractions."""
    ints, fracs = [0] * 16, [0] * 16
    for lane, values in enumerate(lanes):
        for k, v in enumerate(values):
            ints[4 * k + lane] = (v >> 16) & 0xFFFF
            fracs[4 * k + lane] = v & 0xFFFF

    def pair(table, k):
        return halves(table[2 * k], table[2 * k + 1])
    return [pair(ints, 0), pair(ints, 1), pair(ints, 2), pair(ints, 3),
            pair(fracs, 0), pair(fracs, 1), pair(fracs, 2), pair(fracs, 3),
            pair(ints, 4), pair(ints, 5), pair(ints, 6), pair(ints, 7),
            pair(fracs, 4), pair(fracs, 5), pair(fracs, 6), pair(fracs, 7)]


def shade_cases():
    return shade_case(2) + shade_case(3)


def shade_case(siz):
    """A Gouraud-shaded triangle (command 0x0C) into a 16-bit or a 32-bit image: the RDP
    steps each channel in s15.16 from the major edge, r(x, y) = R + DrDe (y - y0) +
    DrDx (x - xh), keeps its integer part and, without dither, writes its top five bits
    in 16 bits, the whole level in 32."""
    img = Image(0x2E0000 if siz == 2 else 0x2E8000, 48, 32, siz, 18 if siz == 2 else 26)
    rdp = RDP(img)
    rdp.set_other_mode((ONE_CYCLE << 20) | POINT_NO_DITHER, 0)
    # SHADE through both cycles.
    rdp.emit(set_combine(*combine_words((15, 15, 31, 4), (7, 7, 7, 4), (15, 15, 31, 4), (7, 7, 7, 4))))
    yh, ym, yl = 3 * 4, 15 * 4, 29 * 4
    xh, dxhdy = 6 << 16, 0
    xm, dxmdy = 6 << 16, int(34 * 65536 / 12)
    xl, dxldy = 40 << 16, -int(34 * 65536 / 14)
    # (start, d/dx, d/de, d/dy) per channel, steps of no whole levels.
    lanes = [(int(20.3 * 65536), int(5.37 * 65536), int(3.11 * 65536), int(3.11 * 65536)),
             (int(230.9 * 65536), int(-4.61 * 65536), int(-2.29 * 65536), int(-2.29 * 65536)),
             (int(97.0 * 65536), int(1.73 * 65536), int(4.47 * 65536), int(4.47 * 65536)),
             (255 << 16, 0, 0, 0)]
    w0 = (0x0C << 24) | (1 << 23) | (yl & 0x3FFF)
    w1 = ((ym & 0x3FFF) << 16) | (yh & 0x3FFF)
    rdp.emit([w0, w1, u32(xl), u32(dxldy), u32(xh), u32(dxhdy), u32(xm), u32(dxmdy)])
    rdp.emit(shade_block(lanes))
    y0 = yh >> 2
    for y in range(y0, (yl + 3) >> 2):
        spans = []
        for sub in range(4):
            ys = y * 4 + sub
            if yh <= ys < yl:
                left = xh + dxhdy * (ys - y0 * 4) // 4
                right = xm + dxmdy * (ys - y0 * 4) // 4 if ys < ym else xl + dxldy * (ys - ym) // 4
                spans.append((left, right))
        if not spans:
            continue
        inner = (max((l + 0xFFFF) >> 16 for l, _ in spans), min(r >> 16 for _, r in spans))
        if len(spans) < 4:
            inner = (0, 0)
        outer = (min(l for l, _ in spans), max(r for _, r in spans))
        for x in range(img.width):
            i = y * img.width + x
            if not inner[0] <= x < inner[1]:
                if (x + 1) << 16 > outer[0] and x << 16 < outer[1]:
                    img.masks[i] = 0
                continue
            fives = []
            for start, dx, de, _ in lanes[:3]:
                v = start + de * (y - y0) + dx * ((x << 16) - xh) // 65536
                # The GPU interpolates in floats: within a 32nd of a level of a step it
                # keeps (5-bit or whole levels) its side is not the RDP's to decide; such
                # pixels are left out.
                step = (8 if siz == 2 else 1) << 16
                if abs(v - (v + step // 2) // step * step) < 2048:
                    img.masks[i] = 0
                fives.append(min(max(v >> 16, 0), 255))
            if img.masks[i] == 0:
                continue
            if siz == 2:
                img.pixels[i] = ((fives[0] >> 3) << 11) | ((fives[1] >> 3) << 6) | ((fives[2] >> 3) << 1) | (
                    img.pixels[i] & 1)
                img.masks[i] = 0xFFFE
            else:
                # The alpha byte holds coverage.
                img.pixels[i] = (fives[0] << 24) | (fives[1] << 16) | (fives[2] << 8) | (img.pixels[i] & 0xFF)
                img.masks[i] = 0xFFFFFF00
    rdp.finish()
    return [("shade_triangle_%d_bit" % (16 if siz == 2 else 32), img, rdp)]


def field_cases():
    """The field scissor draws only the odd or only the even lines, for fills and for
    one-cycle rectangles alike."""
    cases = []
    for odd in (False, True):
        img = Image(0x2A0000 + 0x8000 * int(odd), 32, 12, 2, 16 + int(odd))
        rdp = RDP(img)
        rdp.set_scissor(0, 0, 32 * 4, 12 * 4, field=True, odd=odd)
        rdp.set_other_mode(FILL << 20, 0)
        rdp.set_fill_color(0xF801F801)
        rdp.fill_rect(2 * 4, 1 * 4, 13 * 4, 10 * 4)
        rdp.set_other_mode((ONE_CYCLE << 20) | POINT_NO_DITHER, 0)
        rdp.emit(set_combine(*PRIM_COMBINE))
        rdp.emit(set_prim_color(0x08F8C8FF))
        rdp.emit(fill_rect(16 * 4, 2 * 4, 30 * 4, 11 * 4))
        for y in range(2, 11):
            if (y & 1) != int(odd):
                continue
            for x in range(16, 30):
                # 5-bit channels of 0x08F8C8; the alpha bit holds coverage.
                img.pixels[y * 32 + x] = (1 << 11) | (31 << 6) | (25 << 1) | (img.pixels[y * 32 + x] & 1)
                img.masks[y * 32 + x] = 0xFFFE
        rdp.finish()
        cases.append(("field_scissor_%s_lines" % ("odd" if odd else "even"), img, rdp))
    return cases


def set_depth_image(address):
    return cmd(0x3E, 0, address)


def set_prim_depth(z, dz):
    return cmd(0x2E, 0, (z << 16) | dz)


def triangle_coverage(yh, ym, yl, xh, dxhdy, xm, dxmdy, xl, dxldy, width):
    """The pixels a left-major triangle reaches, as (x, y, interior): walked in four
    sub-scanlines per row as the RDP walks them; interior pixels are covered by every
    sub-scanline's span, the others only reached by some."""
    y0 = yh >> 2
    for y in range(y0, (yl + 3) >> 2):
        spans = []
        for sub in range(4):
            ys = y * 4 + sub
            if yh <= ys < yl:
                left = xh + dxhdy * (ys - y0 * 4) // 4
                right = xm + dxmdy * (ys - y0 * 4) // 4 if ys < ym else xl + dxldy * (ys - ym) // 4
                spans.append((left, right))
        if not spans:
            continue
        inner = (max((l + 0xFFFF) >> 16 for l, _ in spans), min(r >> 16 for _, r in spans))
        if len(spans) < 4:
            inner = (0, 0)
        outer = (min(l for l, _ in spans), max(r for _, r in spans))
        for x in range(width):
            if inner[0] <= x < inner[1]:
                yield x, y, True
            elif (x + 1) << 16 > outer[0] and x << 16 < outer[1]:
                yield x, y, False


def triangle_samples(yh, ym, yl, xh, dxhdy, xm, dxmdy, xl, dxldy, width, near=0x400):
    """The RDP's coverage of each pixel a left-major triangle reaches, as (x, y, count,
    first, decided). It counts 8 samples a pixel: on each of its 4 sub-scanlines (at
    quarter lines from the pixel's top, where the RDP walks its edges) two of the 4
    quarter-pixel columns, 0 and 2 on even sub-scanlines, 1 and 3 on odd ones, in a
    checkerboard; a sample is covered where it lies at or right of the major edge and
    left of the minor one. first: the pixel's upper-left corner (its first sample)
    is covered, the point the renderer draws a triangle's pixels by. decided: no
    sample lies within `near` (in s15.16) of an edge, where float edges could fall
    either side."""
    y0 = yh >> 2
    for y in range(y0, (yl + 3) >> 2):
        spans = {}
        for sub in range(4):
            ys = y * 4 + sub
            if yh <= ys < yl:
                left = xh + dxhdy * (ys - y0 * 4) // 4
                right = xm + dxmdy * (ys - y0 * 4) // 4 if ys < ym else xl + dxldy * (ys - ym) // 4
                spans[sub] = (left, right)
        if not spans:
            continue
        for x in range(width):
            count, decided, first = 0, True, False
            points = [(sub, (x << 16) + q * 0x4000) for sub in range(4) for q in ((0, 2) if sub % 2 == 0 else (1, 3))]
            for n, (sub, xs) in enumerate(points + [(0, x << 16)]):
                if sub not in spans:
                    continue
                left, right = spans[sub]
                if abs(xs - left) < near or abs(xs - right) < near:
                    decided = False
                covered = left <= xs < right
                if n == len(points):
                    first = covered
                else:
                    count += int(covered)
            if count or first:
                yield x, y, count, first, decided


def edge_coverage_cases():
    """Triangles (command 0x08, no shade, texture or depth) in one cycle without
    blending, coverage clamp: every pixel with a covered sample is drawn and takes
    coverage - 1, in a 16-bit image's alpha bit its top bit (a pixel with 4 samples or
    fewer gets 0), in a 32-bit image's alpha byte << 5. Triangles of shallow and steep
    edges, made from three vertices (x in pixels, y in quarter lines). Not compared:
    pixels whose samples lie on an edge, and pixels the RDP reaches whose first sample
    the triangle leaves out (the renderer draws a pixel where its upper-left corner is
    covered)."""
    def fixed(v):
        return int(round(v * 65536))
    cases = []
    for siz, seed in ((2, 50), (3, 51)):
        img = Image(0x300000 + 0x8000 * (siz - 2), 64, 40, siz, seed)
        rdp = RDP(img)
        rdp.emit(set_combine(*PRIM_COMBINE))
        rdp.emit(set_prim_color(0x08F8C8FF))
        rdp.set_other_mode((ONE_CYCLE << 20) | POINT_NO_DITHER, 0)
        # (top, middle on the right, bottom): vertices as (x, y in quarter lines).
        triangles = [((6.3, 5), (28.7, 30), (3.1, 150)), ((40.2, 9), (61.4, 17), (33.6, 70)),
                     ((36.0, 82), (62.3, 121), (47.9, 157)), ((18.6, 118), (31.1, 121), (15.4, 125))]
        for (xt, yt), (xmid, ymid), (xb, yb) in triangles:
            y0 = yt >> 2
            dxhdy = fixed((xb - xt) / (yb - yt) * 4)
            dxmdy = fixed((xmid - xt) / (ymid - yt) * 4)
            dxldy = fixed((xb - xmid) / (yb - ymid) * 4)
            xh = fixed(xt) - dxhdy * (yt - 4 * y0) // 4
            xm = fixed(xt) - dxmdy * (yt - 4 * y0) // 4
            xl = fixed(xmid)
            w0 = (0x08 << 24) | (1 << 23) | (yb & 0x3FFF)
            w1 = ((ymid & 0x3FFF) << 16) | (yt & 0x3FFF)
            rdp.emit([w0, w1, u32(xl), u32(dxldy), u32(xh), u32(dxhdy), u32(xm), u32(dxmdy)])
            for x, y, count, first, decided in triangle_samples(yt, ymid, yb, xh, dxhdy, xm, dxmdy, xl, dxldy,
                                                                 img.width):
                i = y * img.width + x
                if not decided or (count and not first):
                    img.masks[i] = 0
                    continue
                if count == 0:
                    continue
                cvg = count - 1
                if siz == 3:
                    img.pixels[i] = 0x08F8C800 | (cvg << 5)
                else:
                    img.pixels[i] = (1 << 11) | (31 << 6) | (25 << 1) | (cvg >> 2)
        rdp.finish()
        cases.append(("edge_coverage_%d_bit" % (16 if siz == 2 else 32), img, rdp))
    return cases


def depth_delta_code(dz):
    """The RDP keeps a pixel's depth delta as a 4-bit code, the position of its top
    bit: a power of two."""
    return dz.bit_length() - 1 if dz > 0 else 0


def depth_delta_cases():
    """Triangles (command 0x09, depth only) with depth update into a 16-bit depth
    image. The RDP's per-pixel depth delta is |DzDx| + |DzDy| (whole depth units of
    its s15.16 steps), or the primitive's delta with the primitive depth source; the
    depth word keeps the top two bits of its 4-bit code in bits 0-1 (the other two
    are the hidden bits). Deltas lie off the codes' powers of two, where the GPU's
    float slopes could fall either side. The depth bits of drawn pixels are not
    compared (the GPU interpolates in floats); pixels left undrawn keep their words.
    A rectangle with the primitive depth source ends the case."""
    def fixed(v):
        return int(round(v * 65536))
    colour = Image(0x2F8000, 64, 48, 2, 40)
    depth = Image(0x2FC000, 64, 48, 2, 41)
    depth.pixels = [w & 0xFFFC for w in depth.pixels]
    depth.before = list(depth.pixels)
    rdp = RDP(colour)
    rdp.emit(set_depth_image(depth.address))
    rdp.emit(set_combine(*PRIM_COMBINE))
    rdp.emit(set_prim_color(0x4080C0FF))
    # (column, row, width, height, Z, DzDx, DzDy, primitive delta or None): deltas of
    # codes 3, 6, 10, 12 (bits 0 to 3) from the slopes, then from the primitive, then
    # sums of 16.3, 15.7, 256.4 and 255.6 (bits 1, 0, 2, 1).
    triangles = [(2, 1, 12, 12, 2000.0, 6.5, 3.7, None), (18, 1, 12, 12, 9000.0, -60.3, 30.9, None),
                 (34, 1, 12, 12, 12000.0, 1000.6, -500.2, None), (50, 1, 5, 13, 19000.0, -3600.5, 1000.3, None),
                 (2, 17, 12, 12, 0.0, 0.0, 0.0, 0x0007), (18, 17, 12, 12, 0.0, 0.0, 0.0, 0x0031),
                 (34, 17, 12, 12, 0.0, 0.0, 0.0, 0x0456), (50, 17, 12, 12, 0.0, 0.0, 0.0, 0x7123),
                 # Either side of 16 and 256: the sum's fraction is dropped.
                 (2, 33, 12, 12, 3000.0, 10.1, 6.2, None), (18, 33, 12, 12, 3000.0, -9.9, 5.8, None),
                 (34, 33, 12, 12, 4000.0, 150.2, 106.2, None), (50, 33, 12, 12, 9000.0, 149.8, -105.8, None)]
    for column, row, w, h, z, dzdx, dzdy, prim_delta in triangles:
        prim = prim_delta is not None
        rdp.set_other_mode(ONE_CYCLE << 20 | POINT_NO_DITHER, 0x20 | (0x04 if prim else 0))
        if prim:
            rdp.emit(set_prim_depth(0x1234, prim_delta))
        yh, yl = row * 4, (row + h) * 4
        ym = yh
        xh, dxhdy = column << 16, 0
        xl, dxldy = (column + w) << 16, -fixed(w / h)
        w0 = (0x09 << 24) | (1 << 23) | (yl & 0x3FFF)
        w1 = ((ym & 0x3FFF) << 16) | (yh & 0x3FFF)
        # The major edge is upright, so DzDe is DzDy.
        rdp.emit([w0, w1, u32(xl), u32(dxldy), u32(xh), u32(dxhdy), u32(xh), 0])
        rdp.emit([u32(fixed(z)), u32(fixed(dzdx)), u32(fixed(dzdy)), u32(fixed(dzdy))])
        dz = prim_delta if prim else (abs(fixed(dzdx)) + abs(fixed(dzdy))) >> 16
        bits = depth_delta_code(dz) >> 2
        for x, y, interior in triangle_coverage(yh, ym, yl, xh, dxhdy, xh, 0, xl, dxldy, depth.width):
            i = y * depth.width + x
            depth.pixels[i] = (depth.pixels[i] & 0xFFFC) | bits
            depth.masks[i] = 0x0003 if interior else 0
    # A one-cycle rectangle takes the primitive depth and delta: its lower-right
    # edge is left out.
    rdp.set_other_mode(ONE_CYCLE << 20 | POINT_NO_DITHER, 0x24)
    rdp.emit(set_prim_depth(0x2345, 0x0456))
    rdp.emit(fill_rect(2 * 4, 14 * 4, 60 * 4, 16 * 4))
    for y in range(14, 16):
        for x in range(2, 60):
            i = y * depth.width + x
            depth.pixels[i] = (depth.pixels[i] & 0xFFFC) | (depth_delta_code(0x0456) >> 2)
            depth.masks[i] = 0x0003
    rdp.finish()
    return [("depth_delta_bits", depth, rdp)]


def depth_word_z(word):
    """The 18-bit depth a compressed depth word holds: a 3-bit exponent (the leading
    ones of the depth) and an 11-bit mantissa."""
    e, m = word >> 13, (word >> 2) & 0x7FF
    return (m << max(6 - e, 0)) + 0x40000 - (0x40000 >> e)


def depth_compare_cases():
    """Depth compare and update: two overlapping triangles (command 0x09) over a depth
    image of random words. An interior pixel covers the pixel fully, so its coverage
    overflows and the RDP's opaque compare is plain: it passes where its 18-bit depth
    (the s15.16 depth's top 18 bits) is less than the stored one, or the stored one is
    the far plane. A pixel that passes takes the triangle's delta bits; one that fails
    keeps its word. Pixels whose depth lies within the compressed word's precision (64
    steps), plus the slopes' half pixel, of the stored depth are not compared: the
    GPU compares its own floats, in full precision. Nor are edge pixels and their
    neighbours along the row."""
    def fixed(v):
        return int(round(v * 65536))
    colour = Image(0x2F0000, 64, 32, 2, 44)
    depth = Image(0x2F4000, 64, 32, 2, 45)
    depth.pixels = [w & 0xFFFC for w in depth.pixels]
    depth.before = list(depth.pixels)
    stored = [depth_word_z(w) for w in depth.pixels]
    decided = [True] * len(stored)
    drawn = [False] * len(stored)
    rdp = RDP(colour)
    rdp.emit(set_depth_image(depth.address))
    rdp.emit(set_combine(*PRIM_COMBINE))
    rdp.emit(set_prim_color(0x4080C0FF))
    rdp.set_other_mode(ONE_CYCLE << 20 | POINT_NO_DITHER, 0x30)
    # A shallow triangle (delta 50, bits 1), then a steep one crossing it (550, bits 2).
    for column, row, w, h, z, dzdx, dzdy in ((4, 2, 40, 28, 12000.0, 30.4, 20.3), (10, 4, 50, 26, 4000.0, 400.1, 150.2)):
        yh, yl = row * 4, (row + h) * 4
        xh, xl, dxldy = column << 16, (column + w) << 16, -fixed(w / h)
        rdp.emit([(0x09 << 24) | (1 << 23) | (yl & 0x3FFF), ((yh & 0x3FFF) << 16) | (yh & 0x3FFF), u32(xl),
                  u32(dxldy), u32(xh), 0, u32(xh), 0])
        rdp.emit([u32(fixed(z)), u32(fixed(dzdx)), u32(fixed(dzdy)), u32(fixed(dzdy))])
        bits = depth_delta_code((abs(fixed(dzdx)) + abs(fixed(dzdy))) >> 16) >> 2
        margin = 64 + int(8 * (abs(dzdx) + abs(dzdy)))
        for x, y, interior in triangle_coverage(yh, yh, yl, xh, 0, xh, 0, xl, dxldy, depth.width):
            i = y * depth.width + x
            if not interior:
                # The GPU decides edges by pixel centres, where an edge on a pixel's
                # corner may take the next pixel too.
                for n in (i - 1, i, i + 1):
                    decided[n] = False
                continue
            z18 = (fixed(z) + fixed(dzdy) * (y - row) + fixed(dzdx) * (x - column)) >> 13
            if abs(z18 - stored[i]) < margin and stored[i] != 0x3FFFF:
                decided[i] = False
            if z18 < stored[i] or stored[i] == 0x3FFFF:
                stored[i] = z18
                drawn[i] = True
                depth.pixels[i] = (depth.pixels[i] & 0xFFFC) | bits
    for i in range(len(stored)):
        depth.masks[i] = 0 if not decided[i] else (0x0003 if drawn[i] else 0xFFFF)
    rdp.finish()
    return [("depth_compare_delta_bits", depth, rdp)]


def all_cases():
    return (fill_cases() + texture_cases() + blend_cases() + blend_16_cases() + combine_cases() +
            two_cycle_combine_cases() + coverage_cases() +
            field_cases() + filter_cases() + shade_cases() + copy_cases() + intensity_cases() +
            colour_texel_cases() + texel1_cases() + tilted_cases() + depth_delta_cases() +
            depth_compare_cases() + edge_coverage_cases() + yuv_cases())


def blend_vectors():
    """Single blender evaluations for the CPU model: (omL, cycle type, pixel, memory, fog,
    expected), the pixel's alpha being A. One cycle under force blend over every alpha;
    two cycles without force blend, the first blending fog by the fog alpha."""
    rng = random.Random(23)
    out = []
    for alpha in range(256):
        pixel = [rng.getrandbits(8) for _ in range(3)] + [alpha]
        memory = [rng.getrandbits(8) for _ in range(3)] + [255]
        out.append((0x00504000, ONE_CYCLE, pixel, memory, [0, 0, 0, 0],
                    blend_5bit(pixel[:3], memory[:3], alpha) + [alpha]))
    for alpha in range(0, 256, 3):
        pixel = [rng.getrandbits(8) for _ in range(3)] + [255]
        fog = [rng.getrandbits(8) for _ in range(3)] + [alpha]
        out.append((0xC7020000, TWO_CYCLE, pixel, [0, 0, 0, 255], fog,
                    blend_5bit(fog[:3], pixel[:3], alpha) + [255]))
    return out


def blend_16_vectors():
    """Force blends over a 16-bit memory word, for the CPU model: (omL, pixel, memory
    word, expected 8-bit colour), the memory read as c << 3, over every alpha."""
    rng = random.Random(31)
    out = []
    for alpha in range(256):
        pixel = [rng.getrandbits(8) for _ in range(3)] + [alpha]
        word = rng.getrandbits(16)
        out.append((0x00504000, pixel, word, blend_5bit(pixel[:3], memory_color_16(word), alpha)))
    return out


def combine_vectors():
    """Single combiner evaluations for the CPU model: (set-combine words, prim colour,
    expected): (ONE - 0) x PRIM_ALPHA + 0 in colour, (ONE - 0) x PRIM + 0 in alpha, one
    being 0x100, over every alpha."""
    w0, w1 = combine_words((6, 15, 10, 7), (6, 7, 3, 7), (6, 15, 10, 7), (6, 7, 3, 7))
    out = []
    for alpha in range(256):
        v = min((256 * alpha + 0x80) >> 8, 255)
        out.append((w0, w1, [0x10, 0x20, 0x30, alpha], [v, v, v, v]))
    return out


def hex_list(values, width):
    return ", ".join(("0x%0" + str(width) + "X") % v for v in values)


def main(path):
    lines = ["// Generated by rdp_pixel_model.py: raw RDP command streams and the images the RDP leaves.",
             "#pragma once", "#include <cstdint>", "#include <vector>", "",
             "struct RdpPixelCase {", "    const char* name;", "    std::uint32_t address, width, height, siz;",
             "    std::vector<std::uint32_t> words;", "    std::vector<std::uint8_t> before, want, mask;",
             "    std::uint32_t memoryAddress;", "    std::vector<std::uint8_t> memory;",
             "    int tolerance;  // levels per compared byte", "};", "",
             "inline const std::vector<RdpPixelCase>& rdpPixelCases() {",
             "    static const std::vector<RdpPixelCase> cases = {"]
    for name, img, rdp in all_cases():
        lines.append('        {"%s", 0x%X, %d, %d, %d,' % (name, img.address, img.width, img.height, img.siz))
        lines.append("         {%s}," % hex_list(rdp.words, 8))
        lines.append("         {%s}," % hex_list(img.to_bytes(img.before), 2))
        lines.append("         {%s}," % hex_list(img.to_bytes(img.pixels), 2))
        lines.append("         {%s}," % hex_list(img.to_bytes(img.masks), 2))
        address, memory = getattr(rdp, "memory", (0, []))
        lines.append("         0x%X, {%s}, %d}," % (address, hex_list(memory, 2), getattr(rdp, "tolerance", 0)))
    lines += ["    };", "    return cases;", "}", ""]
    lines += ["struct RdpBlendVector {", "    std::uint32_t omL, cycleType;",
              "    std::int32_t pixel[4], memory[4], fog[4], want[4];", "};", "",
              "inline const std::vector<RdpBlendVector>& rdpBlendVectors() {",
              "    static const std::vector<RdpBlendVector> vectors = {"]
    for om_l, cycle_type, pixel, memory, fog, want in blend_vectors():
        lines.append("        {0x%08X, %d, {%s}, {%s}, {%s}, {%s}}," % (
            om_l, cycle_type, ", ".join(map(str, pixel)), ", ".join(map(str, memory)), ", ".join(map(str, fog)),
            ", ".join(map(str, want))))
    lines += ["    };", "    return vectors;", "}", ""]
    lines += ["struct RdpBlend16Vector {", "    std::uint32_t omL;", "    std::int32_t pixel[4];",
              "    std::uint32_t memoryWord;", "    std::int32_t want[3];", "};", "",
              "inline const std::vector<RdpBlend16Vector>& rdpBlend16Vectors() {",
              "    static const std::vector<RdpBlend16Vector> vectors = {"]
    for om_l, pixel, word, want in blend_16_vectors():
        lines.append("        {0x%08X, {%s}, 0x%04X, {%s}}," % (om_l, ", ".join(map(str, pixel)), word,
                                                              ", ".join(map(str, want))))
    lines += ["    };", "    return vectors;", "}", ""]
    lines += ["struct RdpCombineVector {", "    std::uint32_t ccH, ccL;", "    std::int32_t prim[4], want[4];", "};",
              "", "inline const std::vector<RdpCombineVector>& rdpCombineVectors() {",
              "    static const std::vector<RdpCombineVector> vectors = {"]
    for w0, w1, prim, want in combine_vectors():
        lines.append("        {0x%06X, 0x%08X, {%s}, {%s}}," % (w0, w1, ", ".join(map(str, prim)), ", ".join(map(str, want))))
    lines += ["    };", "    return vectors;", "}", ""]
    with open(path, "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main(sys.argv[1])
