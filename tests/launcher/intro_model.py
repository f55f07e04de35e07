#!/usr/bin/env python3
"""A model of the launcher intro written from its description (keyframe tables,
track advance with one loop wrap per frame after which the index catches up
again, the frame clock in whole milliseconds, the skip to 10 s, the
transition), run over sequences of frame times and input events and compared
frame by frame with the program's own step (launcher_trace).

Times are kept in single precision as the program keeps them, so both pick
the same keyframe pairs; values are compared with a small tolerance."""
import json
import math
import struct
import subprocess
import sys


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


SMOOTH, LINEAR, NO_LOOP = 1, 0, None

# element: (width, height, position, position easing, loop, scale, scale easing, rotation, rotation easing)
RELIC_POS = [(0, 0, 0), (3, 0, -5), (6, 0, 5), (9, 0, -5)]
RELIC_SCALE = [(0, 0, 0), (0, 0, 0), (0.75, 1, 1)]
RELIC_ROT = [(0, -45), (0, -45), (0.75, 0)]
SCENE = {
    "relic_color": (1054, 1044, RELIC_POS, SMOOTH, 1, RELIC_SCALE, SMOOTH, RELIC_ROT, SMOOTH),
    "relic_shine": (219, 1080, [(0, 700, 0), (2.6, 700, 0), (3.4, -700, 0)], SMOOTH, NO_LOOP,
                    [(0, 0, 0), (2.6, 0, 0), (2.6, 1, 1), (3.4, 1, 1), (3.4, 0, 0)], LINEAR, [], LINEAR),
    "relic_hole": (2180, 2160, RELIC_POS, SMOOTH, 1, RELIC_SCALE, SMOOTH, RELIC_ROT, SMOOTH),
    "first_character": (649, 622, [(0, -1200, 0), (1, -220, 0), (2, -220, -5), (5, -220, 5), (8, -220, -5)],
                        SMOOTH, 2, [(0, 0, 0), (0.1, 1, 1)], LINEAR, [(0, -20), (1, 0)], SMOOTH),
    "second_character": (626, 774, [(0, 1200, 0), (1, 220, 0), (3.5, 220, -5), (6.5, 220, 5), (9.5, 220, -5)],
                         SMOOTH, 2, [(0, 0, 0), (0.1, 1, 1)], LINEAR, [(0, 20), (1, 0)], SMOOTH),
    "cloud_a": (461, 154, [(0, 600, -445), (3, 600, -455), (6, 600, -445)], SMOOTH, 0,
                [(0, 0, 0), (2, 0, 0), (2.3, 1, 1)], LINEAR, [], LINEAR),
    "cloud_b": (461, 167, [(0, -720, 355), (5, -720, 365), (10, -720, 355)], SMOOTH, 0,
                [(0, 0, 0), (2.2, 0, 0), (2.5, 1, 1)], LINEAR, [], LINEAR),
    "cloud_c": (295, 167, [(0, -600, -295), (2, -600, -305), (4, -600, -295)], SMOOTH, 0,
                [(0, 0, 0), (2.4, 0, 0), (2.7, 1, 1)], LINEAR, [], LINEAR),
    "cloud_d": (461, 154, [(0, 670, 395), (4, 670, 405), (8, 670, 395)], SMOOTH, 0,
                [(0, 0, 0), (2.6, 0, 0), (2.9, 1, 1)], LINEAR, [], LINEAR),
    "logo": (773.375, 328.125, [(0, 0, -900), (1, 0, -900), (2, 0, -365)], SMOOTH, NO_LOOP, [], LINEAR, [], LINEAR),
}
# The program prints the elements in this order.
PRINT_ORDER = ["relic_color", "relic_shine", "relic_hole", "first_character", "second_character",
               "cloud_a", "cloud_b", "cloud_c", "cloud_d", "logo"]


def ease(t, easing):
    return ((6 * t - 15) * t + 10) * t ** 3 if easing == SMOOTH else t


def lerp(a, b, t, easing):
    return a + (b - a) * ease(t, easing)


class Track:
    def __init__(self, keys, easing, loop):
        self.keys = [(f32(k[0]),) + tuple(k[1:]) for k in keys]
        self.easing, self.loop = easing, loop
        self.index, self.time = 0, 0.0

    def advance(self, dt):
        """Values at the new time, or None for an empty track."""
        if not self.keys:
            return None
        keys, last = self.keys, len(self.keys) - 1
        self.time = f32(self.time + dt)

        def catch_up():
            while self.index < last and self.time >= keys[self.index + 1][0]:
                self.index += 1
        catch_up()
        if self.index == last and self.loop is not None:
            self.time = f32(f32(self.time - keys[last][0]) + keys[self.loop][0])
            self.index = self.loop
            catch_up()
        i = self.index
        if i < last:
            span = keys[i + 1][0] - keys[i][0]
            u = (self.time - keys[i][0]) / span  # the catch-up never leaves a zero-length pair here
            return tuple(lerp(a, b, u, self.easing) for a, b in zip(keys[i][1:], keys[i + 1][1:]))
        return keys[i][1:]


class Element:
    def __init__(self, spec):
        w, h, pos, pe, loop, scale, se, rot, re_ = spec
        self.w, self.h = w, h
        self.pos, self.scale, self.rot = Track(pos, pe, loop), Track(scale, se, None), Track(rot, re_, None)
        self.ranges = [pos, scale, rot]

    def step(self, dt, W, H):
        x, y = self.pos.advance(dt) or (0.0, 0.0)
        sx, sy = self.scale.advance(dt) or (1.0, 1.0)
        r = (self.rot.advance(dt) or (0.0,))[0]
        return [W / 2 + x - self.w / 2, H / 2 + y - self.h / 2, sx, sy, r]


def is_skip(event):
    kind = event[0]
    if kind == "key":
        scancode, mod = event[1], event[2]
        alt = mod & (0x0100 | 0x0200)
        return (scancode == 40 and not alt) or scancode in (41, 44)  # Return, Escape, Space
    return kind in ("mouse", "cbutton")


class Model:
    def __init__(self):
        self.elements = {name: Element(spec) for name, spec in SCENE.items()}
        self.started, self.previous, self.elapsed = False, 0, 0.0
        self.last_p, self.finished = None, False
        self.skip_seen, self.skip_request = False, False

    def offer(self, event):
        if not self.skip_seen and is_skip(event):
            self.skip_seen, self.skip_request = True, True

    def frame(self, now, W, H):
        dt = f32(f32((now - self.previous) // 1000000) / 1000) if self.started else 0.0
        self.started = True
        if self.skip_request:
            dt, self.skip_request = f32(max(0.0, f32(10 - self.elapsed))), False
        self.elapsed, self.previous = f32(self.elapsed + dt), now
        poses = {}
        for name in ["first_character", "second_character", "relic_color", "relic_shine", "relic_hole", "logo",
                     "cloud_a", "cloud_b", "cloud_c", "cloud_d"]:
            poses[name] = self.elements[name].step(dt, W, H)
        p = min(1.0, max(0.0, (self.elapsed - 1.25) / 0.75))
        apply = self.last_p is None or abs(p - self.last_p) > 0
        transition = [p, lerp(0, -288, p, SMOOTH), lerp(0, 96, p, SMOOTH), lerp(1, 0.666, p, SMOOTH),
                      lerp(0, 1, p, SMOOTH), lerp(96, 120, p, SMOOTH)] if apply else None
        if apply:
            self.last_p = p
        finish = not self.finished and self.elapsed >= 2
        self.finished = self.finished or finish
        return {"dt": dt, "elapsed": self.elapsed, "poses": [poses[n] for n in PRINT_ORDER], "apply": apply,
                "transition": transition, "finish": finish}


MS = 1000000
W, H = 1920 / 1.5, 1080 / 1.5  # a 1920 x 1080 window at a dp ratio of 1.5


def frames(times_ms):
    return [("frame", int(t * MS)) for t in times_ms]


def steady(start_ms, end_ms, step_ms):
    t, out = start_ms, []
    while t <= end_ms:
        out.append(t)
        t += step_ms
    return out


SCENARIOS = {
    # 60 frames a second, with the clock's own odd offset, for 12 s: intro, transition, loops.
    "none": frames(steady(7, 12007, 16.667)),
    # A click at 0.5 s: the next frame jumps to 10 s (every track by 9.5 s, one wrap).
    "skip at 0.5 s": frames(steady(0, 500, 16)) + [("mouse",)] + frames(steady(516, 2000, 16)),
    # Space at 0.5 s, then Escape and a controller button later: only the first counts.
    "second skip": frames(steady(0, 500, 16)) + [("key", 44, 0)] + frames([516, 532])
    + [("key", 41, 0), ("cbutton",)] + frames(steady(548, 1500, 16)),
    # Alt+Return (either Alt) and a key release are no skips; Return alone is.
    "Alt+Return": frames(steady(0, 300, 20)) + [("key", 40, 0x0100), ("key", 40, 0x0200), ("keyup", 44),
                                                 ("motion",)]
    + frames(steady(320, 1200, 20)) + [("key", 40, 0)] + frames([1220, 1240]),
    # Frames that land on the relic shine's equal-time keyframes (2.6 s and 3.4 s) and on 0.
    "equal-time keyframes": frames([0, 0, 2600, 2600, 3000, 3400, 3400, 3500]),
    # A stall far longer than every loop, a skip after it, then frames again.
    "stall past a loop": frames([0, 16, 32, 25032, 25048]) + [("key", 41, 0)] + frames([25064, 25080, 60080, 60096]),
}


def run_program(trace, scenario):
    lines = []
    for item in scenario:
        if item[0] == "frame":
            lines.append("frame %d %r %r" % (item[1], W, H))
        elif item[0] == "key":
            lines.append("key %d %d" % (item[1], item[2]))
        elif item[0] == "keyup":
            lines.append("keyup %d" % item[1])
        else:
            lines.append(item[0])
    out = subprocess.run([trace], input="\n".join(lines) + "\n", capture_output=True, text=True, check=True).stdout
    return [json.loads(l) for l in out.splitlines()]


def run_model(scenario):
    m, out = Model(), []
    for item in scenario:
        if item[0] == "frame":
            out.append(m.frame(item[1], W, H))
        else:
            m.offer(item)
    return out


def close(a, b, tol):
    return abs(a - b) <= tol * max(1.0, abs(b))


def compare(name, got, want):
    errors = []
    if len(got) != len(want):
        return ["%s: %d frames, the model has %d" % (name, len(got), len(want))]
    for n, (g, w) in enumerate(zip(got, want)):
        where = "%s, frame %d (elapsed %.3f)" % (name, n, w["elapsed"])
        for key in ("dt", "elapsed"):
            if not close(g[key], w[key], 1e-6):
                errors.append("%s: %s %r, model %r" % (where, key, g[key], w[key]))
        for e, (gp, wp) in enumerate(zip(g["poses"], w["poses"])):
            for k, (a, b) in enumerate(zip(gp, wp)):
                if not close(a, b, 2e-4):
                    errors.append("%s: %s value %d is %r, model %r" % (where, PRINT_ORDER[e], k, a, b))
        if g["apply"] != w["apply"] or g["finish"] != w["finish"]:
            errors.append("%s: apply/finish %r/%r, model %r/%r" % (where, g["apply"], g["finish"], w["apply"],
                                                                    w["finish"]))
        if w["apply"] and not all(close(a, b, 2e-4) for a, b in zip(g["transition"], w["transition"])):
            errors.append("%s: transition %r, model %r" % (where, g["transition"], w["transition"]))
    return errors


def within_keyframes(name, frames_out):
    """No frame may place an element outside the span of its own keyframes."""
    errors = []
    for n, f in enumerate(frames_out):
        for e, pose in enumerate(f["poses"]):
            spec = SCENE[PRINT_ORDER[e]]
            pos = spec[2]
            x, y = pose[0] - W / 2 + spec[0] / 2, pose[1] - H / 2 + spec[1] / 2
            xs, ys = [k[1] for k in pos], [k[2] for k in pos]
            # smootherstep stays inside its pair, so the span of the keyframes bounds every value
            if not (min(xs) - 1e-2 <= x <= max(xs) + 1e-2 and min(ys) - 1e-2 <= y <= max(ys) + 1e-2):
                errors.append("%s, frame %d: %s at (%.1f, %.1f) outside its keyframes" % (name, n, PRINT_ORDER[e],
                                                                                         x, y))
    return errors


def expectations(name, out):
    """What the description says in words, checked on the program's frames."""
    errors = []
    def expect(cond, text):
        if not cond:
            errors.append("%s: %s" % (name, text))
    first = out[0]
    expect(first["dt"] == 0 and first["apply"] and first["transition"][0] == 0 and first["transition"][3] == 1,
           "the first frame has dt 0 and applies progress 0 (container unscaled)")
    if name == "none":
        finish = [f["elapsed"] for f in out if f["finish"]]
        expect(len(finish) == 1 and 2 <= finish[0] < 2.02, "the intro ends once, at the first frame past 2 s")
        expect(all(f["transition"][4] == 0 for f in out if f["apply"] and f["elapsed"] <= 1.25),
               "options stay invisible until 1.25 s")
    if name == "skip at 0.5 s":
        jump = [f for f in out if f["dt"] > 1]
        expect(len(jump) == 1 and abs(jump[0]["dt"] - 9.5) < 0.02 and jump[0]["finish"],
               "one frame advances by 9.5 s and ends the intro")
    if name == "second skip":
        expect(sum(1 for f in out if f["dt"] > 1) == 1, "only the first skip jumps")
    if name == "Alt+Return":
        jumps = [f["elapsed"] for f in out if f["dt"] > 1]
        expect(len(jumps) == 1 and jumps[0] >= 10, "Alt+Return is no skip; Return alone is")
    if name == "equal-time keyframes":
        want = [0 if f32(f["elapsed"]) >= f32(3.4) else 1 if f32(f["elapsed"]) >= f32(2.6) else 0 for f in out]
        expect([f["poses"][1][2] for f in out] == want, "the shine's scale jumps to 1 at 2.6 s and to 0 at 3.4 s")
    return errors


def main():
    trace = sys.argv[1]
    errors = []
    for name, scenario in SCENARIOS.items():
        got, want = run_program(trace, scenario), run_model(scenario)
        errors += compare(name, got, want) + within_keyframes(name, got) + expectations(name, got)
        print("%-22s %3d frames" % (name, len(got)))
    for e in errors[:40]:
        print("FAIL", e)
    if errors:
        print("%d differences" % len(errors))
        return 1
    print("the program's intro matches the model")
    return 0


if __name__ == "__main__":
    sys.exit(main())
