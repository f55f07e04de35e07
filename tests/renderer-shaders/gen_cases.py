#!/usr/bin/env python3
"""Writes the independent expectations of the shader tests as a C++ header:
XXH3-64 hashes of random shader descriptions (from python's xxhash), and TMEM
images encoded from known pixels the way the RDP's texture loads lay them out
(rows of 64-bit words, the two 32-bit halves of every word swapped on odd
rows, 32-bit texels split into a red-green and a blue-alpha half, palettes in
the upper half of TMEM, one entry every 8 bytes)."""
import random
import struct
import sys

import xxhash

out = []
rng = random.Random(21)

out.append("#pragma once\n#include <cstdint>\n\nnamespace cases {\n")
out.append("struct HashCase { uint32_t words[5]; uint64_t hash; };\n")
out.append("static const HashCase hashCases[] = {")
descriptions = [[0, 0, 0, 0, 0], [0xFFFFFFFF] * 5, [1, 2, 3, 4, 5]]
for _ in range(200):
    descriptions.append([rng.getrandbits(32) for _ in range(5)])
for words in descriptions:
    h = xxhash.xxh3_64_intdigest(struct.pack("<5I", *words), seed=0)
    out.append("  {{%s}, 0x%016xull}," % (", ".join("0x%08xu" % w for w in words), h))
out.append("};\n")


def put_row(tmem, address, stride, y, row_bytes):
    """Stores one texture row; odd rows swap the 32-bit halves of each 64-bit word."""
    base = address + y * stride
    for i, b in enumerate(row_bytes):
        offset = i
        if y & 1:
            offset ^= 4
        tmem[(base + offset) & 4095] = b


cases = []


def add_case(name, fmt, siz, width, height, line_words, texels_of_row, expected, tlut=0, palette=0,
             palette_entries=None, address=0, high_rows=None):
    tmem = bytearray(rng.getrandbits(8) for _ in range(4096))
    stride = line_words * 8
    for y in range(height):
        put_row(tmem, address, stride, y, texels_of_row(y))
        if high_rows:
            put_row(tmem, 2048 + address, stride, y, high_rows(y))
    if palette_entries:
        for index, entry in palette_entries.items():
            tmem[2048 + index * 8] = entry >> 8
            tmem[2048 + index * 8 + 1] = entry & 255
    cases.append((name, fmt, siz, width, height, stride, address, tlut, palette, bytes(tmem), expected))


def expand5(c):
    return (c << 3) | (c >> 2)


def rgba16_expected(w):
    return [expand5((w >> 11) & 31), expand5((w >> 6) & 31), expand5((w >> 1) & 31), 255 if w & 1 else 0]


# RGBA16, 8 x 4, one 64-bit word holds four texels.
W, H = 8, 4
pix = [[rng.getrandbits(16) for _ in range(W)] for _ in range(H)]
add_case("rgba16", 0, 2, W, H, 2, lambda y: b"".join(struct.pack(">H", p) for p in pix[y]),
         [c for row in pix for p in row for c in rgba16_expected(p)], address=64)

# IA8: 4-bit intensity, 4-bit alpha.
W, H = 16, 4
ia = [[(rng.getrandbits(4), rng.getrandbits(4)) for _ in range(W)] for _ in range(H)]
add_case("ia8", 3, 1, W, H, 2, lambda y: bytes((i << 4) | a for i, a in ia[y]),
         [c for row in ia for i, a in row for c in ((i << 4) | i, (i << 4) | i, (i << 4) | i, (a << 4) | a)])

# IA16: 8-bit intensity, 8-bit alpha.
W, H = 8, 4
ia16 = [[(rng.getrandbits(8), rng.getrandbits(8)) for _ in range(W)] for _ in range(H)]
add_case("ia16", 3, 2, W, H, 2, lambda y: b"".join(bytes((i, a)) for i, a in ia16[y]),
         [c for row in ia16 for i, a in row for c in (i, i, i, a)], address=256)

# I4: each nibble an intensity, even columns in the high nibble.
W, H = 16, 4
i4 = [[rng.getrandbits(4) for _ in range(W)] for _ in range(H)]
add_case("i4", 4, 0, W, H, 1, lambda y: bytes((i4[y][x] << 4) | i4[y][x + 1] for x in range(0, W, 2)),
         [c for row in i4 for v in row for c in ((v << 4) | v,) * 4])

# CI4 with an RGBA16 palette: palette 3, so index n reads entry 48 + n.
W, H = 16, 4
ci = [[rng.getrandbits(4) for _ in range(W)] for _ in range(H)]
entries = {48 + n: rng.getrandbits(16) for n in range(16)}
add_case("ci4_rgba16_palette3", 2, 0, W, H, 1,
         lambda y: bytes((ci[y][x] << 4) | ci[y][x + 1] for x in range(0, W, 2)),
         [c for row in ci for n in row for c in rgba16_expected(entries[48 + n])], tlut=0x8000, palette=3,
         palette_entries=entries)

# CI8 with an IA16 palette.
W, H = 8, 4
ci8 = [[rng.getrandbits(8) for _ in range(W)] for _ in range(H)]
entries8 = {n: rng.getrandbits(16) for n in range(256)}
add_case("ci8_ia16", 2, 1, W, H, 1, lambda y: bytes(ci8[y]),
         [c for row in ci8 for n in row for c in (entries8[n] >> 8,) * 3 + (entries8[n] & 255,)], tlut=0xC000,
         palette_entries=entries8)

# I8 with the IA16 type bit but not the enable bit: no palette, the texels themselves.
W, H = 8, 4
i8 = [[rng.getrandbits(8) for _ in range(W)] for _ in range(H)]
add_case("i8_tlut_type_without_enable", 4, 1, W, H, 1, lambda y: bytes(i8[y]),
         [c for row in i8 for v in row for c in (v,) * 4], tlut=0x4000,
         palette_entries={n: rng.getrandbits(16) for n in range(256)})

# RGBA32: red-green in the low half of TMEM, blue-alpha at the same offset in the high half.
W, H = 4, 4
rgba = [[tuple(rng.getrandbits(8) for _ in range(4)) for _ in range(W)] for _ in range(H)]
add_case("rgba32", 0, 3, W, H, 1, lambda y: b"".join(bytes(p[0:2]) for p in rgba[y]),
         [c for row in rgba for p in row for c in p], high_rows=lambda y: b"".join(bytes(p[2:4]) for p in rgba[y]))

out.append("struct TmemCase { const char* name; uint32_t fmt, siz, width, height, stride, address, tlut, palette;"
           " uint8_t tmem[4096]; uint8_t expected[256 * 4]; };\n")
out.append("static const TmemCase tmemCases[] = {")
for name, fmt, siz, width, height, stride, address, tlut, palette, tmem, expected in cases:
    assert len(expected) == width * height * 4 <= 1024
    out.append('  {"%s", %d, %d, %d, %d, %d, %d, 0x%x, %d,\n   {%s},\n   {%s}},' % (
        name, fmt, siz, width, height, stride, address, tlut, palette, ",".join(str(b) for b in tmem),
        ",".join(str(b) for b in expected)))
out.append("};\n} // namespace cases\n")

with open(sys.argv[1], "w") as f:
    f.write("\n".join(out))
