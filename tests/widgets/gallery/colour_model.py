#!/usr/bin/env python3
"""Checks sampled pixels of the colour grid against blended theme colours.

Each cell line of CELLS is: name x y r g b a pr pg pb
  the pixel (x, y) of the window must show the colour (r, g, b) at alpha a
  (0-255) over the page colour (pr, pg, pb), blended as straight alpha:
  out = c * a / 255 + page * (1 - a / 255).

usage: colour_model.py PIXELS.rgb WIDTH HEIGHT CELLS TOLERANCE
Prints one line per cell that differs by more than TOLERANCE in a channel and
exits 1 when there is one.
"""
import sys

import numpy as np


def main(pixels_path, width, height, cells_path, tolerance):
    image = np.fromfile(pixels_path, dtype=np.uint8).reshape(int(height), int(width), 3).astype(np.float64)
    failures = 0
    checked = 0
    with open(cells_path) as cells:
        for line in cells:
            parts = line.split()
            if not parts:
                continue
            name = parts[0]
            x, y = int(parts[1]), int(parts[2])
            colour = np.array([float(v) for v in parts[3:6]])
            alpha = float(parts[6]) / 255.0
            page = np.array([float(v) for v in parts[7:10]])
            expected = colour * alpha + page * (1.0 - alpha)
            seen = image[y, x]
            checked += 1
            if np.max(np.abs(seen - expected)) > float(tolerance):
                failures += 1
                print(f"{name} at {x},{y}: saw {seen.astype(int).tolist()}, "
                      f"expected {np.round(expected).astype(int).tolist()}")
    print(f"{checked} cells checked, {failures} differ")
    return 1 if failures or checked == 0 else 0


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
