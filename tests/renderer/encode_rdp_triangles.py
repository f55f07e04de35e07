#!/usr/bin/env python3
"""Encodes RDP triangle commands (edge, shade, texture and depth coefficients) for known
vertices, as the RDP defines them, and writes a C++ header with the command words and
the vertices they stand for. Written apart from the decoder under test."""
import math
import sys

FIX16 = 65536.0


def s32(value):
    v = int(round(value))
    if not -(1 << 31) <= v < (1 << 31):
        raise ValueError("coefficient out of range: %r" % value)
    return v & 0xFFFFFFFF


def s16(value):
    v = int(round(value))
    if not -(1 << 15) <= v < (1 << 15):
        raise ValueError("half out of range: %r" % value)
    return v & 0xFFFF


class Triangle:
    """Vertex A on the top line (yh), B on the bottom line (yl), C on the middle line
    (ym), the major edge running from A to B."""

    def __init__(self, a, b, c):
        self.v = [a, b, c]
        self.y0 = math.floor(a["y"])
        self.dxhdy = (b["x"] - a["x"]) / (b["y"] - a["y"])
        self.xh = a["x"] - self.dxhdy * (a["y"] - self.y0)

    def x_major(self, y):
        return self.xh + self.dxhdy * (y - self.y0)

    def coefficients(self, key):
        a, b, c = self.v
        de = (b[key] - a[key]) / (b["y"] - a["y"])
        start = a[key] - de * (a["y"] - self.y0)
        along = start + de * (c["y"] - self.y0)
        dx = (c[key] - along) / (c["x"] - self.x_major(c["y"]))
        return start, dx, de


def edge_words(command, tri, tile, levels):
    a, b, c = tri.v
    w = []
    w.append((command << 24) | (levels << 19) | (tile << 16) | s16(b["y"] * 4))
    w.append((s16(c["y"] * 4) << 16) | s16(a["y"] * 4))
    w.append(s32(c["x"] * FIX16))          # xl
    w.append(s32(0x1234 * 1.0))            # dxldy: not used by the decoder
    w.append(s32(tri.xh * FIX16))          # xh
    w.append(s32(tri.dxhdy * FIX16))       # dxhdy
    w.append(s32(-7 * FIX16))              # xm: not used
    w.append(s32(3 * FIX16))               # dxmdy: not used
    return w


def block_words(lanes):
    """lanes: up to four (start, dx, de) triples in 16.16; d/dy gets a filler value."""
    ints = [0] * 32
    for lane, (start, dx, de) in enumerate(lanes):
        dy = 0x00055555
        for value, int_half, frac_half in ((start, lane, 8 + lane), (dx, 4 + lane, 12 + lane),
                                           (de, 16 + lane, 24 + lane), (dy / FIX16, 20 + lane, 28 + lane)):
            fixed = s32(value * FIX16)
            ints[int_half] = fixed >> 16
            ints[frac_half] = fixed & 0xFFFF
    return [(ints[2 * k] << 16) | ints[2 * k + 1] for k in range(16)]


def encode(case):
    tri = Triangle(*case["vertices"])
    command = case["id"]
    words = edge_words(command, tri, case["tile"], case["levels"])
    if command & 4:
        words += block_words([tri.coefficients(k) for k in ("r", "g", "b", "a")])
    if command & 2:
        words += block_words([tri.coefficients(k) for k in ("s", "t", "w")])
    if command & 1:
        z = tri.coefficients("z")
        words += [s32(z[0] * 2.0 ** 31), s32(z[1] * 2.0 ** 31), s32(z[2] * 2.0 ** 31), s32(0.001 * 2.0 ** 31)]
    return words


def expected(case):
    pos, tc, col = [], [], []
    for v in case["vertices"]:
        w_component = 1.0
        s = t = 0.0
        if case["id"] & 2:
            if case["perspective"]:
                w_component = 65536000.0 / v["w"]
                s, t = v["s"] / v["w"] * 1024.0, v["t"] / v["w"] * 1024.0
            else:
                # Without perspective, S and T are texel coordinates in s10.5.
                s, t = v["s"] / 32.0, v["t"] / 32.0
        z = v["z"] if case["id"] & 1 else 0.0
        pos += [v["x"], v["y"], z, w_component]
        tc += [s, t]
        if case["id"] & 4:
            col += [v["r"] / 255.0, v["g"] / 255.0, v["b"] / 255.0, v["a"] / 255.0]
        else:
            col += [0.0, 0.0, 0.0, 0.0]
    return pos, tc, col


def vertex(x, y, r=0, g=0, b=0, a=0, s=0, t=0, w=1, z=0):
    return dict(x=x, y=y, r=r, g=g, b=b, a=a, s=s, t=t, w=w, z=z)


CASES = [
    dict(name="edge_only", id=0x08, tile=3, levels=2, perspective=False,
         vertices=[vertex(10.0, 5.25), vertex(30.5, 80.0), vertex(60.0, 40.5)]),
    dict(name="shaded", id=0x0C, tile=0, levels=0, perspective=False,
         vertices=[vertex(100.0, 10.0, 255, 0, 0, 255), vertex(20.0, 110.0, 0, 255, 0, 128),
                   vertex(180.0, 60.0, 0, 0, 255, 64)]),
    dict(name="textured_flat", id=0x0A, tile=1, levels=1, perspective=False,
         vertices=[vertex(16.0, 16.0, s=0, t=0), vertex(16.0, 48.0, s=512, t=512),
                   vertex(48.0, 32.0, s=512, t=256)]),
    dict(name="textured_perspective", id=0x0A, tile=5, levels=0, perspective=True,
         vertices=[vertex(50.0, 20.0, s=64, t=32, w=20000), vertex(40.0, 90.0, s=128, t=256, w=30000),
                   vertex(120.0, 70.0, s=300, t=100, w=25000)]),
    dict(name="depth_only", id=0x09, tile=0, levels=0, perspective=False,
         vertices=[vertex(5.0, 1.5, z=0.25), vertex(45.0, 99.75, z=0.5), vertex(90.0, 50.0, z=0.75)]),
    dict(name="shade_texture_depth", id=0x0F, tile=7, levels=7, perspective=True,
         vertices=[vertex(200.0, 2.0, 10, 20, 30, 40, 32, 64, 16384, 0.1),
                   vertex(150.0, 200.0, 200, 100, 50, 255, 1024, 512, 32767, 0.6),
                   vertex(300.0, 120.0, 90, 180, 30, 0, 256, 900, 20000, 0.4)]),
]


def floats(values):
    return ", ".join("%.9ef" % v for v in values)


def main(path):
    lines = ["// Generated by encode_rdp_triangles.py: RDP triangle commands and their vertices.",
             "#pragma once", "#include <cstdint>", "#include <vector>", "",
             "struct RdpTriangleCase {", "    const char* name;", "    std::uint8_t id;", "    bool perspective;",
             "    std::uint8_t tile, levels;", "    std::vector<std::uint32_t> words;",
             "    float positions[12];", "    float texcoords[6];", "    float colors[12];", "};", "",
             "inline const std::vector<RdpTriangleCase>& rdpTriangleCases() {",
             "    static const std::vector<RdpTriangleCase> cases = {"]
    for case in CASES:
        pos, tc, col = expected(case)
        words = ", ".join("0x%08Xu" % w for w in encode(case))
        lines.append('        {"%s", 0x%02X, %s, %d, %d, {%s}, {%s}, {%s}, {%s}},' % (
            case["name"], case["id"], "true" if case["perspective"] else "false", case["tile"], case["levels"],
            words, floats(pos), floats(tc), floats(col)))
    lines += ["    };", "    return cases;", "}", ""]
    with open(path, "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main(sys.argv[1])
