#!/usr/bin/python3
"""Models of the port's drawing patches, written from what each must emit: for
hand-set game records they give the display-list words, patch variables and log
lines a call must leave. The cases go to a text file that the C++ test replays
through the translated patches:

    case NAME            starts a case (the test clears the records first)
    w32|w16|w8 A V       sets guest memory before the calls
    call F N A0 A1 ...   calls patch function F N times (arguments 5 and 6 on the stack)
    x32|x16|x8 A V       the value the calls must leave
    out HEX              the standard output the calls must print (hex of the text)
    end

Floats are written as their bit patterns; float arithmetic is rounded to single
precision after every operation, as the console's FPU does."""
import math
import struct
import sys

DLH = 0x800B49E0
GC = 0x80363AB8
FIGURES = 0x8034EAB8
OBJECTS = 0x80342060
MATRIX_ARRAY_WORD = GC + 0x24030
MATRIX_ARRAY = 0x80640000
CUT_FLAG, ANCHOR = 0x8080AA90, 0x8080AA94
PAIRS, MATRICES = 0x8080AAA0, 0x8080BAA0
LAST_POSITION, LAST_ANGLES, LAST_VALID, CUT_COUNT = 0x8081BAA0, 0x8081BAAC, 0x8081BAB4, 0x8081BAB8
ACTIVE_CAMERA, CUTSCENE = 0x8009B438, GC + 0x26440
LIST = 0x80600000  # where the test's display lists start
HUD_HOLDER = 0x8009B440
FILE_TABLE = 0x80387DB8

cases = []


def f32(x):
    return struct.unpack(">f", struct.pack(">f", x))[0]


def bits(x):
    return struct.unpack(">I", struct.pack(">f", x))[0]


def figure(i):
    return FIGURES + 168 * i


def obj(i):
    return OBJECTS + 116 * i


class Case:
    def __init__(self, name):
        self.name, self.sets, self.calls, self.expects, self.out = name, [], [], [], ""
        cases.append(self)
        self.w(32, MATRIX_ARRAY_WORD, MATRIX_ARRAY)

    def w(self, width, address, value):
        self.sets.append((width, address, value & ((1 << width) - 1)))

    def call(self, function, *args, times=1):
        self.calls.append((function, times, [a & 0xFFFFFFFF for a in args]))

    def x(self, width, address, value):
        self.expects.append((width, address, value & ((1 << width) - 1)))

    def words(self, address, words):
        for i, v in enumerate(words):
            self.x(32, address + 4 * i, v)

    def text(self):
        lines = ["case " + self.name]
        lines += ["w%d 0x%08X 0x%X" % s for s in self.sets]
        lines += ["call %s %d %s" % (f, n, " ".join("0x%X" % a for a in args)) for f, n, args in self.calls]
        lines += ["x%d 0x%08X 0x%X" % e for e in self.expects]
        lines += ["out " + self.out.encode().hex()]
        lines.append("end")
        return "\n".join(lines)


# ---- Frame start and render-state reset ----

def fog_word(near, far):
    d = far - near if far != near else 1  # equal distances: one unit apart
    factor = int(128000 / d) if d > 0 else -int(128000 / -d)
    offset = 128000 - 256 * near
    offset = int(offset / d)  # truncation toward zero
    return ((factor << 16) | (offset & 0xFFFF)) & 0xFFFFFFFF


def reset_words(near, far):
    return [0xE7000000, 0, 0xE3000C00, 0x00080000, 0xE3001201, 0x00002000, 0xE2001E01, 0, 0xDB080000, fog_word(near, far)]


def frame_cases():
    for near, far, word in ((900, 1000, 0x0500FC00), (500, 1000, 0x01000000)):
        assert fog_word(near, far) == word
    for near, far in ((900, 1000), (500, 1000), (700, 700)):
        c = Case("render reset through the caller's head, fog %d/%d" % (near, far))
        c.w(16, GC + 0x24028, near)
        c.w(16, GC + 0x2402A, far)
        c.w(32, DLH, 0x80610000)
        c.w(32, 0x80608000, LIST)
        c.call("func_80153908_D6AF8", 0x80608000)
        c.words(LIST, reset_words(near, far))
        c.x(32, 0x80608000, LIST + 40)
        c.x(32, DLH, 0x80610000)
        c = Case("look-at, base list, fog and reset, fog %d/%d" % (near, far))
        c.w(16, GC + 0x24028, near)
        c.w(16, GC + 0x2402A, far)
        c.w(32, DLH, LIST)
        c.call("func_80005590_6190")
        c.words(LIST, [0xDC08000A, 0x800A78E0, 0xDC08030A, 0x800A78F0, 0xDE000000, 0x800932E0, 0xDB080000,
                       fog_word(near, far), 0xF8000000, 0xFF] + reset_words(near, far))
        c.x(32, DLH, LIST + 10 * 8)
    for index in (0, 1):
        for flags in ((0, 0), (1, 1)):
            c = Case("frame start, list %d, clear flags %d %d" % (index, flags[0], flags[1]))
            c.w(16, GC + 0x24008, index)
            c.w(16, GC + 0x24014, flags[0])
            c.w(16, GC + 0x24016, flags[1])
            buffer = GC + 0x12000 * index
            c.w(32, buffer, 0x11111111)
            c.w(32, buffer + 4, 0x22222222)
            c.call("func_80000694_1294")
            c.words(buffer, [0x11111111, 0x22222222, 0xE0517A76, 0x10000064, 0x64000009, 30, 0xDB060000, 0,
                             0xDE000000, 0x800A4800])
            at = buffer + 0x28
            # The game's routines after it: the depth clear (six commands) when +0x24016 is set, the colour
            # image and scissor, the screen fill (four) when +0x24014 is set.
            if flags[1]:
                c.x(32, at, 0xFE000000)
                at += 6 * 8
            c.x(32, at, 0xFF18013F)
            c.x(32, at + 8, 0xED000000)
            at += 16
            if flags[0]:
                c.x(32, at, 0xEF300000)
                at += 4 * 8
            c.x(32, DLH, at)


# ---- Camera set-up and figure drawing ----

VIEWPORT_RECORD = 0x80620000
CAMERA_TAIL = 0x80620100


def camera_cases():
    tail = [0xE7000000, 0, 0xD9000000, 0x4, 0xD7000002, 0xFFFFFFFF, 0xE3001001, 0, 0xDF000000, 1]
    for cut in (0, 1):
        for ortho in (0, 1):
            for pair in ((0, 0), (0x80630000, 0), (0, 0x80630040), (0x80630000, 0x80630040)):
                i = 5
                c = Case("camera set-up, cut %d, orthographic %d, pair %08X %08X" % (cut, ortho, pair[0], pair[1]))
                f = figure(i)
                c.w(32, CUT_FLAG, cut)
                c.w(8, f, ortho | 0x40)
                c.w(16, f + 0x24, 0x1234)
                c.w(32, f + 0x30, VIEWPORT_RECORD)
                c.w(32, f + 0x3C, CAMERA_TAIL)
                for k, v in enumerate(tail):
                    c.w(32, CAMERA_TAIL + 4 * k, v)
                c.w(32, PAIRS + 8 * i, pair[0])
                c.w(32, PAIRS + 8 * i + 4, pair[1])
                c.w(32, DLH, LIST)
                c.call("func_80005684_6284", f)
                words = [0xDC080008, VIEWPORT_RECORD]
                if not ortho:
                    words += [0xDB0E0000, 0x1234]
                words += [0x6400000C, 0, 0, 0] if cut else [0x6400000C, 0xDEADBEEF, 0x02008AAA, 0]
                if pair[0] and pair[1]:
                    words += [0xDA380007, pair[1], 0xDA380005, pair[0]]
                else:
                    words += [0xDA380007, MATRIX_ARRAY + 64 * i]
                if cut:
                    words[words.index(0x6400000C) + 2] = 2
                words += tail
                c.words(LIST, words)
                c.x(32, DLH, LIST + 4 * len(words))
    # A camera record outside figure_array never reads the pair table.
    c = Case("camera set-up of a record outside the figure array")
    f = 0x80650000
    c.w(8, f, 1)
    c.w(32, f + 0x30, VIEWPORT_RECORD)
    c.w(32, f + 0x3C, CAMERA_TAIL)
    c.w(32, DLH, LIST)
    c.call("func_80005684_6284", f)
    i = ((f - FIGURES) // 168) & 0xFFFFFFFF
    c.words(LIST + 24, [0xDA380007, (MATRIX_ARRAY + 64 * i) & 0xFFFFFFFF])

    # Figure drawing. HUD object 0x129 at object 3 whose root figure is figure 0; HUD figures are children.
    # group: 0 = a first-group word, 1 = a second-group word, 2 = under the anchored holder, 3 = not HUD.
    hud_words = {0: 0x34, 1: 0x2C}
    for group in (0, 1, 2, 3):
        for pause in (0, 1):
            for owner_id in (0x129, 0x175, 0x0042, 0):
                for lists in ((0, 0), (1, 1)):
                    c = Case("figure draw, HUD group %d, pause %d, owner %X, first lists %d" %
                             (group, pause, owner_id, lists[0]))
                    d, second, root, i, j = figure(10), figure(11), figure(9), 10, 11
                    c.w(32, d + 0x10, root)
                    c.w(32, d + 0x34, 0x06000300)
                    if lists[0]:
                        c.w(32, d + 0x38, 0x06000100)
                        c.w(32, d + 0x04, second)
                        c.w(32, d + 0x30, 0x06000200)
                    # Owner 0x129: the HUD object owns the figure itself.
                    hud = obj(3)
                    c.w(16, hud, 0x129)
                    c.w(32, hud + 0x24, root if owner_id == 0x129 else figure(40))
                    if owner_id not in (0, 0x129):
                        c.w(16, obj(2), owner_id)
                        c.w(32, obj(2) + 0x24, root)
                    if group in hud_words:
                        c.w(32, hud + hud_words[group], d)
                    if group == 2:
                        c.w(32, HUD_HOLDER, 0x80620200)
                        c.w(32, 0x80620200 + 0x0C, root)
                    if pause:
                        c.w(16, obj(7), 0x2134)
                    c.w(8, ANCHOR, 0x77)
                    c.w(32, DLH, LIST)
                    c.call("func_80006194_6D94", d)
                    tag = (owner_id << 16) if owner_id else 0
                    words = []
                    if lists[0]:
                        words += [0xDA380003, MATRIX_ARRAY + 64 * j, 0x6400000C, tag | j if tag else 0,
                                  0x02008AAD, 0, 0xDE000000, 0x06000100, 0x6400000D, 1]
                    words += [0xDA380003, MATRIX_ARRAY + 64 * i]
                    if lists[0]:
                        words += [0x6400000C, tag | i if tag else 0, 0x02008AAD, 0, 0xDE000000, 0x06000200,
                                  0x6400000D, 1]
                    anchored = group <= 2 and not pause
                    if anchored:
                        words += [0x64000015, 0, 0x64000017, 0]
                        if group == 1:
                            words += [0x64000005, 0x01001000, 0xFB000000, 0x000003C0, 0x64000007, 0x400,
                                      0xFB000000, 0]
                        else:
                            words += [0x64000005, 0, 0, 0x050003C0, 0x64000007, 0, 0, 0]
                        words += [0xDC080008, 0x80092F58]
                    flags = 0x02008AAD
                    if owner_id not in (0, 0xFFFF):
                        flags |= 1 << 13
                    if owner_id == 0x175:
                        flags |= 1 << 22
                    words += [0x6400000C, tag | i if tag else 0, flags, 0, 0xDE000000, 0x06000300, 0x6400000D, 1]
                    if anchored:
                        words += [0x64000018, 0, 0x64000016, 0]
                    c.words(LIST, words)
                    c.x(32, DLH, LIST + 4 * len(words))
                    c.x(8, ANCHOR, 1 if anchored else 0)


# ---- HUD image drawing ----

IMAGE, PLACE, BUFFERS, BUFFER = 0x80621000, 0x80621100, 0x80621200, 0x80660000


def field(p):
    q = (p * 4) & 0xFFFF
    q = q - 0x10000 if q & 0x8000 else q
    return 0 if q < 0 else q & 0xFFC


def start(p, step):
    q = (p * 4) & 0xFFFF
    q = q - 0x10000 if q & 0x8000 else q
    return (-((step * q) >> 7)) & 0xFFFFFFFF if q < 0 else 0


def tdiv(a, b):
    return int(a / b)


def hud_image_words(b, texels, palettes, w, strips, flags, x, y, anchored):
    words = [0xDE000000, 0x8080AA40, 0xE3000C00, 0, 0xE3001A01, 0x30, 0xFCFFD5FF, 0xFFFCF238, 0xFB000000, 2,
             0xE3001001, 0x8000, 0xE3001201, 0, 0xF5400000 | ((w & 0x1FF0) << 5), 0x01180200,
             0xF2000000, 0x01000040 | ((w & 0x3FF) << 14), 0xFD100000, b + palettes, 0xE8000000, 0,
             0xF5000100, 0x07000000, 0xE6000000, 0, 0xF0000000, 0x0703C000, 0xE7000000, 0,
             0xFD100000, b + palettes + 0x20, 0xE8000000, 0, 0xF5000110, 0x07000000, 0xE6000000, 0,
             0xF0000000, 0x0703C000, 0xE7000000, 0]
    if anchored:
        words += [0x64000017, 0, 0x64000005, 0x01001000, 0xFB000000, 0x3C0, 0x64000006, 0x00400400, 0xFB000000,
                  0xFB000000]
    else:
        words += [0x64000000, 0] * 5
    row = (w + 1) // 2
    y0 = y
    for i, (v, h) in enumerate(strips[:10]):
        he, ve = 2 * tdiv(h, 2), 2 * tdiv(v, 2)
        hs, vs = tdiv(he, 2), tdiv(ve, 2)
        x0, x1, y1 = x, x + w, y0 + 16
        if h >= 2:
            x0, x1 = x - tdiv(w * he, 2), x + w + tdiv(w * he, 2)
        elif h <= -2:
            d = tdiv(w - tdiv(w, abs(he)), 2)
            x0, x1 = x + d, x + w - d
        if v >= 2:
            y1 = y0 + 16 * ve
        elif v <= -2:
            y1 = y0 + tdiv(16, abs(ve))
        if flags & 8:
            x0, x1 = x, x + w
            if v >= 2:
                y0, y1 = y0 - 8 * (ve - 1), y1 - 8 * (ve - 1)
            elif v <= -2:
                m = tdiv(16 - tdiv(16, abs(ve)), 2)
                y0, y1 = y0 + m, y1 + m
        dsdx, dtdy = 1 << (10 - hs), 1 << (10 - vs)
        wb = w >> 4
        load = (4 * w - 1 if w < 512 else 2047) << 12 | (1 if w < 16 else (2047 + wb) // wb)
        words += [0xE7000000, 0, 0xFD500000, b + texels + 16 * i * row, 0xF5500000, 0x07090280, 0xE6000000, 0,
                  0xF3000000, 0x07000000 | load, 0xE7000000, 0,
                  0xF5400000 | ((((w & ~1) + 14) >> 4) << 9), 0x00090280,
                  0xF2000000, ((4 * (w - 1)) & 0xFFF) << 12 | 0x3C,
                  0xE4000000 | field(x1) << 12 | field(y1), field(x0) << 12 | field(y0),
                  0xE1000000, (start(x0, dsdx) << 16 | (start(y0, dtdy) & 0xFFFF)) & 0xFFFFFFFF,
                  0xF1000000, dsdx << 16 | dtdy]
        y0 = y1
    words += [0xE2001E01, 0, 0xE3000C00, 0x00080000]
    words += [0x64000006, 0x00800800, 0, 0, 0x64000018, 0] if anchored else [0x64000000, 0] * 3
    words += [0xDF000000, 0]
    return words


def hud_cases():
    plain = [(1, 1)]
    variants = [
        ("no strips", 16, [], 0, 50, 60),
        ("twelve strips, ten drawn", 16, [(1, 1)] * 12, 0, 50, 60),
        ("horizontal scale 2", 16, [(1, 2)], 0, 100, 60),
        ("horizontal scale -2", 16, [(1, -2)], 0, 100, 60),
        ("vertical scales 2 and -2", 24, [(2, 1), (-2, 1), (1, 1)], 0, 100, 60),
        ("centred, vertical 2", 16, [(2, 1), (1, 1)], 8, 100, 100),
        ("centred, vertical -4", 16, [(-4, 3)], 8, 100, 100),
        ("left of the screen", 16, plain, 0, -8, 20),
        ("above the screen", 40, [(2, 2)], 0, 5, -3),
        ("wide image", 600, plain, 0, 0, 0),
        ("narrow image", 10, plain, 0, 7, 7),
        ("anchored at 270, 39", 32, [(1, 1), (2, -2)], 0, 270, 39),
        ("anchored at 228, 25", 24, plain, 0, 228, 25),
        ("270, 25 is not anchored", 24, plain, 0, 270, 25),
    ]
    for name, w, strips, flags, x, y in variants:
        for pause in (0, 1):
            c = Case("HUD image, %s, pause %d" % (name, pause))
            c.w(16, GC + 0x24008, 1)
            c.w(32, BUFFERS + 8, BUFFER)
            c.w(8, IMAGE + 3, flags)
            c.w(16, IMAGE + 0x2C, w)
            c.w(8, IMAGE + 0x30, len(strips))
            for i, (v, h) in enumerate(strips):
                c.w(8, IMAGE + 0x3C + 2 * i, v)
                c.w(8, IMAGE + 0x3D + 2 * i, h)
            c.w(16, PLACE + 0x12, x)
            c.w(16, PLACE + 0x14, y)
            if pause:
                c.w(16, obj(20), 0x0134)
            c.call("func_8012E8A0_B1A90", BUFFERS, 0x400, 0x200, 0xDEAD, IMAGE, PLACE)
            anchored = not pause and (x, y) in ((270, 39), (228, 25))
            words = hud_image_words(BUFFER, 0x400, 0x200, w, strips, flags, x, y, anchored)
            c.words(BUFFER, words)
            c.x(32, BUFFER + 4 * len(words), 0)  # nothing past the end
    # The edge cases as stated: a strip at h = 2, W = 16 spans x - 16 to x + 32 at dsdx 0.5; at -2, x + 4
    # to x + 12 at 2.0; centred v = 2 at y0 100 spans 92 to 124; x0 = -8 starts at S = 8.0.
    w = hud_image_words(0, 0, 0, 16, [(1, 2)], 0, 100, 60, False)
    assert w[52 + 16] & 0xFFF000 == (132 * 4) << 12 and w[52 + 17] >> 12 == 84 * 4 and w[52 + 21] >> 16 == 0x200
    w = hud_image_words(0, 0, 0, 16, [(1, -2)], 0, 100, 60, False)
    assert w[52 + 16] & 0xFFF000 == (112 * 4) << 12 and w[52 + 17] >> 12 == 104 * 4 and w[52 + 21] >> 16 == 0x800
    w = hud_image_words(0, 0, 0, 16, [(2, 1), (1, 1)], 8, 100, 100, False)
    assert w[52 + 16] & 0xFFF == 124 * 4 and w[52 + 17] & 0xFFF == 92 * 4 and w[52 + 22 + 17] & 0xFFF == 124 * 4
    w = hud_image_words(0, 0, 0, 16, plain, 0, -8, 20, False)
    assert w[52 + 17] >> 12 == 0 and w[52 + 19] >> 16 == 0x100


# ---- Full-width fade ----

FADE_STATE = 0x80622000
FADE_FILE = 0x80670000


def fade_cases():
    parent = figure(1)
    xs = [0xFF60, 0x00A0, 0x009F, 0xFF5F, 0x8000, 0x7FFF, 0x0000]

    def file_vertices(c, offsets):
        values = {}
        for n, off in enumerate(offsets):
            v = xs[n % len(xs)]
            c.w(16, FADE_FILE + off, v)
            c.w(16, FADE_FILE + off + 2, 0x00A0)  # y of 160: never moved
            values[off] = v
        return values

    def widened(v):
        return {0xFF60: 0x8000, 0x00A0: 0x7FFF}.get(v, v)

    first_ranges = [0xBE00 + 16 * k for k in range(61)]
    second_ranges = [0x15340 + 16 * k for k in range(102)]
    outside = [0xBE00 - 16, 0xBE00 + 16 * 61, 0x15340 - 16, 0x15340 + 16 * 102]
    for loaded in (1, 0):
        c = Case("fade creation, file %s" % ("loaded" if loaded else "not loaded"))
        c.w(32, 0x8009B450, parent)
        c.w(32, figure(0) + 0x08, 1)  # figure 0 is taken: the element's figure is figure 2
        c.w(32, figure(1) + 0x08, 1)
        c.w(32, FILE_TABLE + 4 * 93, FADE_FILE if loaded else 0)
        values = file_vertices(c, first_ranges + second_ranges + outside)
        # State list: entry 0 {counter 5, state 0}, entry 1 {counter 9, state 1}; the index starts at 0.
        c.w(8, FADE_STATE + 0x08, 5)
        c.w(8, FADE_STATE + 0x0A, 9)
        c.w(8, FADE_STATE + 0x0B, 1)
        c.call("func_801CFDA0_6B5090", FADE_STATE)
        f = figure(2)
        c.x(32, FADE_STATE + 0x24, f)
        c.x(32, f + 0x34, 0x06015CA0)  # the fade-in handler ran after it
        c.x(32, f + 0x3C, 93)
        c.x(32, f + 0x5C, 0x3F80A3D7)
        c.x(32, f + 0x58, 0x3F7EB852)
        c.x(32, GC + 0x24010, 0xFF)
        c.x(32, f + 0x14, 0xFFFFFF03)
        c.x(16, f + 0x02, 0x0800)
        c.x(32, f + 0x10, parent)
        c.x(16, FADE_STATE + 0x0E, 1)
        c.x(8, FADE_STATE + 0x08, 5)
        c.x(8, FADE_STATE + 0x0A, 10)
        c.x(32, FADE_STATE + 0x10, 1)  # the drawing step after the fade-in
        for off, v in values.items():
            in_range = off in first_ranges or off in second_ranges
            c.x(16, FADE_FILE + off, widened(v) if loaded and in_range else v)
            c.x(16, FADE_FILE + off + 2, 0x00A0)
    for calls in (1, 2, 84, 85, 86):
        c = Case("fade in, %d calls" % calls)
        f = figure(4)
        c.w(32, FADE_STATE + 0x24, f)
        c.w(32, f + 0x3C, 93)
        c.w(32, f + 0x14, 0xFFFFFF00)
        c.w(32, FILE_TABLE + 4 * 93, FADE_FILE)
        values = file_vertices(c, second_ranges + first_ranges[:3])
        c.call("func_801CFFDC_6B52CC", FADE_STATE, times=calls)
        alpha, advances = 0, 0
        for _ in range(calls):
            if alpha < 252:
                alpha += 3
            else:
                alpha, advances = 255, advances + 1
        c.x(32, f + 0x14, 0xFFFFFF00 | alpha)
        c.x(16, FADE_STATE + 0x0E, advances)
        c.x(32, FADE_STATE + 0x10, calls)
        c.x(32, f + 0x34, 0x06015CA0)
        c.x(32, f + 0x58, 0x3F7EB852)
        for off, v in values.items():
            c.x(16, FADE_FILE + off, widened(v) if off in second_ranges else v)


# ---- Camera update: split matrices and cut detection ----

PARAMS = 0x80623000


def camera_figure(c, i, eye, target, has_target=True, ortho=False):
    f = figure(i)
    c.w(16, f, 0x0300 if ortho else 0x0200)
    c.w(16, f + 0x02, 0x0020 if has_target else 0)
    c.w(32, f + 0x34, PARAMS)
    for k, v in enumerate(eye):
        c.w(32, f + 0x40 + 4 * k, bits(v))
    for k, v in enumerate(target):
        c.w(32, f + 0x58 + 4 * k, bits(v))
    params = [-160.0, 160.0, -120.0, 120.0, 1.0, 1000.0, 1.0] if ortho else [60.0, 4.0 / 3.0, 10.0, 1000.0, 1.0]
    for k, v in enumerate(params):
        c.w(32, PARAMS + 4 * k, bits(v))
    return f


def f64_words(c, address, value):
    v = struct.unpack(">II", struct.pack(">d", value))
    c.w(32, address, v[0])
    c.w(32, address + 4, v[1])


def update_cases():
    # The cut check, on a camera whose pose is exact: eye at the origin looking down -z (pitch 0, yaw 0).
    fifty_up = struct.unpack(">f", struct.pack(">I", bits(50.0) + 1))[0]
    checks = [
        # name, last valid, last position, last angles (pitch, yaw, roll), flag before, cut expected, how
        ("first check records only", 0, (7.0, 8.0, 9.0), (5, 6, 7), 0, None, None),
        ("moved exactly 50", 1, (-30.0, -40.0, 0.0), (0, 0, 0), 1, False, None),
        ("moved the next float past 50", 1, (-fifty_up, 0.0, 0.0), (0, 0, 0), 0, True, "pos"),
        ("turned exactly 350", 1, (0.0, 0.0, 0.0), (-210, -280, 0), 1, False, None),
        ("turned 350.6", 1, (0.0, 0.0, 0.0), (-211, -280, 0), 0, True, "angle"),
        ("yaw across the wrap", 1, (0.0, 0.0, 0.0), (0, 0xFFE0, 0), 1, False, None),
        ("moved 60", 1, (60.0, 0.0, 0.0), (0x7000, 0, 0), 0, True, "pos"),
    ]
    for name, valid, last, angles, flag, cut, kind in checks:
        for count in (0, 1):
            c = Case("cut check, %s, count %d" % (name, count))
            f64_words(c, 0x800A2790, 0.0)
            f = camera_figure(c, 6, (0.0, 0.0, 0.0), (0.0, 0.0, -10.0))
            c.w(32, ACTIVE_CAMERA, f)
            c.w(32, CUTSCENE, 12)
            c.w(32, CUT_FLAG, flag)
            c.w(32, CUT_COUNT, count)
            c.w(8, LAST_VALID, valid)
            for k, v in enumerate(last):
                c.w(32, LAST_POSITION + 4 * k, bits(v))
            for k, v in enumerate(angles):
                c.w(16, LAST_ANGLES + 2 * k, v)
            c.call("func_8000CC50_D850", f)
            c.x(16, f + 0x52, 0)
            c.x(16, f + 0x54, 0)
            c.x(16, f + 0x56, 0)
            c.x(8, LAST_VALID, 1)
            for k in range(3):
                c.x(32, LAST_POSITION + 4 * k, 0)
                c.x(16, LAST_ANGLES + 2 * k, 0)
            if cut is None:
                c.x(32, CUT_FLAG, flag)
                c.x(32, CUT_COUNT, count)
                continue
            c.x(32, CUT_FLAG, 1 if cut else 0)
            c.x(32, CUT_COUNT, count + (1 if cut else 0))
            if kind == "pos":
                d = f32(math.sqrt(f32(f32(f32(last[0] * last[0]) + f32(last[1] * last[1])) + f32(last[2] * last[2]))))
                assert not d <= 50.0
                c.out = "[func_801299A4] %d Camera cut detected for cutscene ID %d pos %.6f\n" % (count, 12, d)
            elif kind == "angle":
                diffs = [((0 - a + 0x8000) & 0xFFFF) - 0x8000 for a in angles]
                a = f32(math.sqrt(sum(float(x * x) for x in diffs)))
                assert not a <= 350.0
                c.out = "[func_801299A4] %d Camera cut detected for cutscene ID %d angle %.6f\n" % (count, 12, a)
    # Outside the camera in use, or outside cutscenes.
    for name, active, cutscene, flag_after in (("another camera", 0, 12, 1), ("outside cutscenes", 1, 0, 0)):
        c = Case("cut check, %s" % name)
        f = camera_figure(c, 6, (0.0, 0.0, 0.0), (0.0, 0.0, -10.0))
        c.w(32, ACTIVE_CAMERA, f if active else figure(7))
        c.w(32, CUTSCENE, cutscene)
        c.w(32, CUT_FLAG, 1)
        c.w(32, CUT_COUNT, 4)
        c.w(8, LAST_VALID, 1)
        c.w(32, LAST_POSITION, bits(500.0))
        c.w(16, LAST_ANGLES, 0x1000)
        c.call("func_8000CC50_D850", f)
        c.x(32, CUT_FLAG, flag_after)
        c.x(32, CUT_COUNT, 4)
        c.x(32, LAST_POSITION, bits(500.0))
        c.x(16, LAST_ANGLES, 0x1000)
    # Split matrices: a camera with target records its pair; one without target, or a record outside the
    # figure array, leaves the table alone. Eye and target of equal x: the target's x moves by the constant.
    for name, has_target, i, x in (("with target", True, 8, 0.0), ("with target, eye and target apart", True, 9, 3.0),
                                   ("without target", False, 8, 0.0)):
        c = Case("camera update, %s" % name)
        f64_words(c, 0x800A2790, 0.25)
        f64_words(c, 0x800A2798, 0.5)
        f = camera_figure(c, i, (0.0, 5.0, 0.0), (x, 5.0, -20.0), has_target)
        c.w(32, PAIRS + 8 * i, 0x11)
        c.w(32, PAIRS + 8 * i + 4, 0x22)
        c.call("func_8000CC50_D850", f)
        if has_target:
            c.x(32, PAIRS + 8 * i, MATRICES + 128 * i)
            c.x(32, PAIRS + 8 * i + 4, MATRICES + 128 * i + 0x40)
            c.x(32, f + 0x58, bits(f32(x + 0.25)) if x == 0.0 else bits(x))
        else:
            c.x(32, PAIRS + 8 * i, 0x11)
            c.x(32, PAIRS + 8 * i + 4, 0x22)
            c.x(32, f + 0x58, bits(x))
        c.x(32, CUT_FLAG, 0)
    c = Case("camera update, a record outside the figure array")
    f = 0x80650000
    c.w(16, f, 0x0200)
    c.w(16, f + 0x02, 0x0020)
    c.w(32, f + 0x34, PARAMS)
    c.w(32, f + 0x60, bits(-20.0))
    for k, v in enumerate([60.0, 4.0 / 3.0, 10.0, 1000.0, 1.0]):
        c.w(32, PARAMS + 4 * k, bits(v))
    c.call("func_8000CC50_D850", f)
    for k in range(512 * 2):
        c.x(32, PAIRS + 4 * k, 0)


# ---- Texture scroll ----

SCROLL_OBJECT, SCROLL_STATE, SCROLL_FIGURE = 0x80624000, 0x80624100, figure(20)


def fraction(p):
    q = f32(p * 4.0)
    return f32(q - float(int(q)))


def wrap(p, v):
    if v < 0 and p < 0:
        return f32(p + 64.0)
    if v >= 0 and p > 64.0:
        return f32(p - 64.0)
    return p


def scroll_cases():
    variants = [
        # positions x1, x2, y1, y2 before; speeds x1, x2, y1, y2
        ("64.0 stays, 64.5 wraps", (64.0, 64.25, 10.3, 0.0), (0.0, 0.25, 0.0, 0.0)),
        ("-0.25 with speeds of both signs", (0.0, 0.0, 0.0, 0.0), (-0.25, 0.0, 0.0, 0.0)),
        ("-0.25 with speeds of both signs, positive", (-0.25, 0.0, 0.0, 0.0), (0.0, 0.0, 0.0, 0.0)),
        ("-0.3 and 10.3", (0.0, 10.0, -0.3, 0.0), (0.0, 0.3, 0.0, 0.0)),
        ("all whole", (1.0, 2.0, 3.0, 4.0), (1.0, 1.0, 1.0, 1.0)),
        ("quarter steps", (0.0, 0.0, 0.0, 0.0), (0.0625, 0.1, 0.0375, 0.5)),
    ]
    for phase in (0xFFEF, 0x3FF0, 0xBFF0, 0xFFF0):
        for name, positions, speeds in variants:
            c = Case("scroll, %s, phase %04X" % (name, phase))
            for k, v in enumerate(positions):
                c.w(32, SCROLL_STATE + 0x18 + 4 * k, bits(v))
            for k, v in enumerate(speeds):
                c.w(32, SCROLL_OBJECT + 0x44 + 4 * k, bits(v))
            c.w(32, SCROLL_OBJECT + 0x54, phase)
            c.w(32, SCROLL_OBJECT + 0x24, SCROLL_FIGURE)
            c.w(32, SCROLL_OBJECT + 0x34, SCROLL_STATE)
            c.w(8, GC + 0x26414, 0x12)
            c.w(8, GC + 0x26415, 0x34)
            c.w(8, GC + 0x26416, 0x56)
            c.w(16, GC + 0x24008, 1)
            c.w(32, DLH, LIST)
            c.call("func_8015B178_DE368", SCROLL_OBJECT)
            x1 = wrap(f32(positions[0] + speeds[0]), speeds[0])
            x2 = wrap(f32(positions[1] + speeds[1]), speeds[1])
            y1 = wrap(f32(positions[2] + speeds[2]), speeds[2])
            y2 = wrap(f32(positions[3] + speeds[3]), speeds[3])
            for k, v in enumerate((x1, x2, y1, y2)):
                c.x(32, SCROLL_STATE + 0x18 + 4 * k, bits(v))
            new_phase = (phase + 16) & 0xFFFF
            c.x(32, SCROLL_OBJECT + 0x54, new_phase)
            # The alpha: 128 + sine / 512, truncated; the sine is the game's routine's (checked by the test).
            alpha = {0xFFFF: 128, 0x4000: 191, 0xC000: 65, 0x0000: 128}[new_phase]
            c.x(16, SCROLL_STATE + 0x2C, alpha)
            c.x(8, SCROLL_STATE + 0x28, 0x12)
            c.x(8, SCROLL_STATE + 0x29, 0x34)
            c.x(8, SCROLL_STATE + 0x2A, 0x56)
            fr = [fraction(x1), fraction(y1), fraction(x2), fraction(y2)]
            layers = (SCROLL_STATE + 0x40 + 0x80) & 0x1FFFFFFF
            words = [0xDE010000, (LIST + 88) & 0x1FFFFFFF,
                     0x64000034, 0, bits(fr[0]), bits(fr[1]), 0x64000034, 1, bits(fr[2]), bits(fr[3]),
                     0xDE000000, layers,
                     0x64000034, 0, 0, 0, 0x64000034, 1, 0, 0, 0xDF000000, 0]
            c.words(LIST, words)
            c.x(32, DLH, LIST + 88)
            c.x(32, SCROLL_FIGURE + 0x30, (LIST + 8) & 0x1FFFFFFF)
            c.out = "[func_8015B178_DE368] x1_frac %f y1_frac %f x2_frac %f y2_frac %f\n" % tuple(fr)
    assert fraction(10.3) > 0.19 and fraction(-0.3) < -0.19 and fraction(-0.25) == 0.0
    assert wrap(64.0, 0.0) == 64.0 and wrap(64.5, 0.0) == 0.5 and wrap(-0.25, -1.0) == 63.75


def main():
    frame_cases()
    camera_cases()
    hud_cases()
    fade_cases()
    update_cases()
    scroll_cases()
    with open(sys.argv[1], "w") as out:
        out.write("\n".join(c.text() for c in cases) + "\n")


if __name__ == "__main__":
    main()
