#!/usr/bin/python3
"""An independent model of the RDP's TMEM loads, written from the documented load
rules: for every load of random images it writes the command fields, the image, the
TMEM before and the TMEM the load must leave, for the C++ test to replay.

Rows and words are addressed absolutely here (row r of a load lands at
tmem * 8 + r * line bytes, its halves exchanged on odd rows), where the renderer steps
positions row by row."""
import os
import random
import struct
import sys

IMAGE_ADDRESS = 0x100000


def write_bytes(tmem, address, data, swap, rgba32):
    if not rgba32:
        for i, b in enumerate(data):
            tmem[((address + i) % 4096) ^ swap] = b
    else:
        # Red and green of two texels in the low half, blue and alpha in the high half.
        low = [data[0], data[1], data[4], data[5]]
        high = [data[2], data[3], data[6], data[7]]
        for i in range(4):
            p = ((address + i) % 2048) ^ swap
            tmem[p] = low[i]
            tmem[p | 0x800] = high[i]


def first_row(rows, row_stride, row_bytes, size):
    # Rows that later rows of the same load cover are never copied.
    if row_stride and row_stride >= row_bytes:
        fit = -(-size // row_stride)
        if fit < rows:
            return rows - fit
    return 0


def model(case, image):
    kind, fmt, tsiz, line, tmem_word, isiz, width, uls, ult, lrs, lrt = case
    tmem = bytearray(case_tmem)

    def ram(a):
        o = a - IMAGE_ADDRESS
        return image[o] if 0 <= o < len(image) else 0

    rgba32 = fmt == 0 and tsiz == 3
    size = 2048 if rgba32 else 4096
    stride = (width << isiz) >> 1
    if kind == 0:
        if lrs < uls:
            return tmem
        rows = (lrt >> 2) - (ult >> 2) + 1
        if rows <= 0:
            return tmem
        words = (((lrs >> 2) - (uls >> 2)) >> (4 - tsiz)) + 1
        start = IMAGE_ADDRESS + (((uls >> 2) << isiz) >> 1) + (ult >> 2) * stride
        step = 4 if rgba32 else 8
        for r in range(first_row(rows, line * 8, words * step, size), rows):
            base = (tmem_word * 8 + r * line * 8) % size
            for w in range(words):
                src = start + r * stride + 8 * w
                write_bytes(tmem, (base + step * w) % size, [ram(src + i) for i in range(8)], 4 * (r & 1), rgba32)
    elif kind == 1:
        if lrs < uls or lrs >= 2048:
            return tmem
        words = ((lrs - uls) >> (4 - tsiz)) + 1
        start = IMAGE_ADDRESS + ((uls << isiz) >> 1) + ult * stride
        step = 4 if rgba32 else 8
        for n in range(words):
            jumps = (n * lrt) // 2048
            pos = (tmem_word * 8 + n * step + jumps * line * 8) % size
            write_bytes(tmem, pos, [ram(start + 8 * n + i) for i in range(8)], 4 * (jumps & 1), rgba32)
    else:
        rows = (lrt >> 2) - (ult >> 2) + 1
        entries = (lrs >> 2) - (uls >> 2) + 1
        if rows <= 0 or entries <= 0:
            return tmem
        start = IMAGE_ADDRESS + (((uls >> 2) << isiz) >> 1) + (ult >> 2) * stride
        step = 4 if rgba32 else 8
        for r in range(first_row(rows, line * 32, entries * step, size), rows):
            base = (tmem_word * 8 + r * line * 32) % size
            for e in range(entries):
                hi, lo = ram(start + r * stride + 2 * e), ram(start + r * stride + 2 * e + 1)
                write_bytes(tmem, (base + step * e) % size, [hi, lo] * 4, 4 * (r & 1), rgba32)
    return tmem


def random_case(rng):
    kind = rng.choice([0, 0, 0, 1, 1, 2])
    isiz = rng.randrange(4)
    if kind == 2:
        isiz = 2
        tsiz, fmt = (0, 2) if rng.random() < 0.8 else (3, 0)
    else:
        tsiz = isiz if rng.random() < 0.85 else rng.randrange(4)
        fmt = 0 if tsiz == 3 and rng.random() < 0.6 else rng.choice([0, 2, 3, 4])
    width = rng.randint(1, 160)
    line = rng.choice([0, 1, 2, 4, 8, 16, rng.randint(0, 511)])
    tmem_word = rng.randrange(512)
    if kind == 0:
        x0 = rng.randrange(width)
        x1 = rng.randrange(x0, min(width, x0 + 128))
        y0 = rng.randrange(8)
        y1 = y0 + rng.choice([0, 1, 3, 15, rng.randint(0, 80)])
        uls, lrs = x0 * 4 + rng.randrange(4), x1 * 4 + rng.randrange(4)
        ult, lrt = y0 * 4 + rng.randrange(4), y1 * 4 + rng.randrange(4)
    elif kind == 1:
        uls = rng.randrange(64)
        lrs = uls + rng.randrange(min(2048 - uls, 1 + rng.choice([16, 256, 2047])))
        ult = rng.randrange(4)
        words = ((lrs - uls) >> (4 - tsiz)) + 1
        lrt = rng.choice([0, 2048 // max(1, min(words, 8)), rng.randrange(4096)])
    else:
        uls = rng.randrange(16) * 4
        lrs = uls + rng.randrange(256) * 4
        ult = rng.randrange(2) * 4
        lrt = ult + rng.choice([0, 0, 1, 2]) * 4
    return (kind, fmt, tsiz, line, tmem_word, isiz, width, uls, ult, lrs, lrt)


def main():
    rng = random.Random(26)
    out = bytearray()
    cases = 200
    out += struct.pack("<I", cases)
    global case_tmem
    for _ in range(cases):
        case = random_case(rng)
        stride = (case[6] << case[5]) >> 1
        image = bytes(rng.randrange(256) for _ in range(stride * 92 + 20000))
        case_tmem = bytes(rng.randrange(256) for _ in range(4096))
        expected = model(case, image)
        out += struct.pack("<11I", *case)
        out += struct.pack("<I", len(image)) + image + case_tmem + expected
    os.makedirs(os.path.dirname(os.path.abspath(sys.argv[1])), exist_ok=True)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
