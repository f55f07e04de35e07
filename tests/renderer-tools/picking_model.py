#!/usr/bin/env python3
"""Draw-call picking and the debugger's tints, modelled in double precision.

Picking: a rectangle call is hit when the cursor in 10.2 fixed point lies inside its
edges (edges included), at depth 1 - n / total with n the call's position in the
workload; a triangle call at the interpolated depth of its first triangle whose
barycentric weights put the cursor inside (edges included) with 0 <= z <= 1. Hits are
listed by ascending depth, each call once.

Tints: RGBA8 from four floats (red in the top byte; v = c * 255 clamped becomes
trunc(v) + trunc(frac(v) * 1.9999999), so a half goes down), with the
random generator state = state * 1664525 + 1013904223 mod 2^32, value = (state & 0xFFFFFF) / 2^24.

Output, one record per line:
  call <pair> <proj> <call> rect <ulx> <uly> <lrx> <lry>
  call <pair> <proj> <call> faces|raw <tri count> then 9 floats per triangle (x y z)
  pick <x> <y> : <pair>/<proj>/<call> ...
  tint group <id> <minWorld> <rgba8>
  tint native <native> <count> <rgba8>
"""
import math
import random
import sys


def pack(r, g, b, a):
    def byte(c):
        v = min(max(c * 255.0, 0.0), 255.0)
        whole = math.trunc(v)
        return whole + math.trunc((v - whole) * 1.9999999)
    return (byte(r) << 24) | (byte(g) << 16) | (byte(b) << 8) | byte(a)


def next_random(state):
    state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
    return state, (state & 0xFFFFFF) / 16777216.0


def group_tint(group, min_world):
    if group == 0:
        return pack(0.25, 0.25, 0.25, 0.5)
    state = min_world if group == 0xFFFFFFFF else group
    state, r1 = next_random(state)
    state, r2 = next_random(state)
    if group == 0xFFFFFFFF:
        return pack(0.0, 0.25 * r2, 0.25 + 0.75 * r1, 0.5)
    return pack(0.25 + 0.75 * r2, 0.25 * r1, 0.0, 0.5)


def native_tint(native, count):
    if count == 0:
        return pack(0.25, 0.25, 0.25, 0.5)
    if native == count:
        return pack(0.25, 0.75, 0.25, 0.5)
    if native > 0:
        return pack(0.25, 0.25, 0.75, 0.5)
    return pack(0.75, 0.25, 0.25, 0.5)


def weights(p, v0, v1, v2):
    """(s, t) with p = v0 + s (v1 - v0) + t (v2 - v0); None for a degenerate triangle."""
    d = (v1[0] - v0[0]) * (v2[1] - v0[1]) - (v2[0] - v0[0]) * (v1[1] - v0[1])
    if d == 0:
        return None
    s = ((p[0] - v0[0]) * (v2[1] - v0[1]) - (v2[0] - v0[0]) * (p[1] - v0[1])) / d
    t = ((v1[0] - v0[0]) * (p[1] - v0[1]) - (p[0] - v0[0]) * (v1[1] - v0[1])) / d
    return s, t


class Ambiguous(Exception):
    pass


def pick(calls, total, x, y, margin):
    hits = []
    X4, Y4 = int(math.floor(x * 4 + 0.5)), int(math.floor(y * 4 + 0.5))
    for n, c in enumerate(calls):
        if c["kind"] == "rect":
            ulx, uly, lrx, lry = c["rect"]
            if ulx <= X4 <= lrx and uly <= Y4 <= lry:
                hits.append((1.0 - n / total, c["id"]))
            continue
        for tri in c["tris"]:
            w = weights((x, y), *tri)
            if w is None:
                continue
            s, t = w
            inside = [s, t, 1 - s - t]
            if min(abs(v) for v in inside) < margin:
                raise Ambiguous()
            if min(inside) < 0:
                continue
            z = tri[0][2] + (tri[1][2] - tri[0][2]) * s + (tri[2][2] - tri[0][2]) * t
            if abs(z) < margin or abs(z - 1) < margin:
                raise Ambiguous()
            if 0 <= z <= 1:
                hits.append((z, c["id"]))
                break
    hits.sort(key=lambda h: h[0])
    for a, b in zip(hits, hits[1:]):
        if abs(a[0] - b[0]) < margin:
            raise Ambiguous()
    out = []
    for _, cid in hits:
        if cid not in out:
            out.append(cid)
    return out


def fixed_cases():
    """The edge cases: two overlapping rectangles, a triangle with depth out of range,
    a cursor on an edge, and a call with two triangles under the cursor."""
    calls = [
        {"id": (0, 0, 0), "kind": "rect", "rect": (40, 40, 200, 200)},
        {"id": (0, 0, 1), "kind": "rect", "rect": (100, 100, 300, 300)},
        # Depths 1.5: never hit.
        {"id": (0, 1, 0), "kind": "faces", "tris": [((0, 0, 1.5), (100, 0, 1.5), (0, 100, 1.5))]},
        # Two triangles of one call over (20, 20): one entry, the first triangle's depth.
        {"id": (1, 0, 0), "kind": "faces",
         "tris": [((0, 0, 0.25), (80, 0, 0.25), (0, 80, 0.25)), ((0, 0, 0.125), (80, 0, 0.125), (0, 80, 0.125))]},
        # Its edge x + y = 64 passes through (32, 32).
        {"id": (1, 1, 0), "kind": "raw", "tris": [((0, 0, 0.5), (64, 0, 0.5), (0, 64, 0.5))]},
    ]
    points = [(30.0, 30.0), (20.0, 20.0), (32.0, 32.0), (10.0, 60.0), (90.0, 90.0), (5.0, 5.0)]
    return calls, points


def random_cases(rng):
    calls = []
    for pair in range(2):
        for proj, kind in enumerate(["rect", "faces", "raw"]):
            for call in range(rng.randint(1, 4)):
                cid = (pair, proj, call)
                if kind == "rect":
                    x0, y0 = rng.randint(0, 1000), rng.randint(0, 800)
                    calls.append({"id": cid, "kind": kind,
                                  "rect": (x0, y0, x0 + rng.randint(0, 400), y0 + rng.randint(0, 400))})
                else:
                    tris = []
                    for _ in range(rng.randint(1, 3)):
                        tris.append(tuple((rng.uniform(0, 320), rng.uniform(0, 240), rng.uniform(-0.3, 1.3))
                                          for _ in range(3)))
                    calls.append({"id": cid, "kind": kind, "tris": tris})
    return calls


def emit(out, calls, points, margin):
    total = len(calls)
    for c in calls:
        p, j, k = c["id"]
        if c["kind"] == "rect":
            out.append("call %d %d %d rect %d %d %d %d" % (p, j, k, *c["rect"]))
        else:
            coords = " ".join("%.9g" % v for tri in c["tris"] for vert in tri for v in vert)
            out.append("call %d %d %d %s %d %s" % (p, j, k, c["kind"], len(c["tris"]), coords))
    for x, y in points:
        try:
            hits = pick(calls, total, x, y, margin)
        except Ambiguous:
            continue
        out.append("pick %.9g %.9g :%s" % (x, y, "".join(" %d/%d/%d" % h for h in hits)))
    out.append("end")


def main():
    rng = random.Random(52)
    out = []
    calls, points = fixed_cases()
    emit(out, calls, points, 0.0)
    for _ in range(20):
        calls = random_cases(rng)
        # Calls of a random case are rounded to what a float holds before picking.
        points = [(rng.uniform(0, 320), rng.uniform(0, 240)) for _ in range(40)]
        emit(out, calls, points, 1e-3)
    rng2 = random.Random(7)
    for group in [0, 0xFFFFFFFF, 1, 2, 0x12345678] + [rng2.getrandbits(32) for _ in range(20)]:
        for min_world in [0, 3, 700]:
            out.append("tint group %d %d %d" % (group, min_world, group_tint(group, min_world)))
    for native, count in [(0, 0), (0, 3), (1, 3), (3, 3)]:
        out.append("tint native %d %d %d" % (native, count, native_tint(native, count)))
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
