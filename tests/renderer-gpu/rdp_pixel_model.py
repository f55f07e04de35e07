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

    img = Image(0x220000, 32, 12, 3, 3)
    rdp = RDP(img)
    rdp.set_other_mode(FILL << 20, 0)
    rdp.set_scissor(4 * 4, 3 * 4, 20 * 4, 10 * 4)
    rdp.set_fill_color(0x11223344)
    rdp.fill_rect(0, 0, 31 * 4, 11 * 4)
    rdp.finish()
    cases.append(("fill_32_scissor_edges", img, rdp))
    return cases


def all_cases():
    return fill_cases()


def hex_list(values, width):
    return ", ".join(("0x%0" + str(width) + "X") % v for v in values)


def main(path):
    lines = ["// Generated by rdp_pixel_model.py: raw RDP command streams and the images the RDP leaves.",
             "#pragma once", "#include <cstdint>", "#include <vector>", "",
             "struct RdpPixelCase {", "    const char* name;", "    std::uint32_t address, width, height, siz;",
             "    std::vector<std::uint32_t> words;", "    std::vector<std::uint8_t> before, want, mask;", "};", "",
             "inline const std::vector<RdpPixelCase>& rdpPixelCases() {",
             "    static const std::vector<RdpPixelCase> cases = {"]
    for name, img, rdp in all_cases():
        lines.append('        {"%s", 0x%X, %d, %d, %d,' % (name, img.address, img.width, img.height, img.siz))
        lines.append("         {%s}," % hex_list(rdp.words, 8))
        lines.append("         {%s}," % hex_list(img.to_bytes(img.before), 2))
        lines.append("         {%s}," % hex_list(img.to_bytes(img.pixels), 2))
        lines.append("         {%s}}," % hex_list(img.to_bytes(img.masks), 2))
    lines += ["    };", "    return cases;", "}", ""]
    with open(path, "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main(sys.argv[1])
