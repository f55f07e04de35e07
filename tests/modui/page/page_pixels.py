#!/usr/bin/env python3
"""The pixels the test mod computes for its RGBA32 texture, from the mod's
description: 24 x 24, red 10 x, green 10 y, blue 5 (x + y), opaque; written
as raw RGBA bytes, row by row."""
import sys

W = H = 24


def main(path):
    with open(path, "wb") as f:
        f.write(bytes(c for y in range(H) for x in range(W)
                      for c in ((10 * x) & 255, (10 * y) & 255, (5 * (x + y)) & 255, 255)))


if __name__ == "__main__":
    main(sys.argv[1])
