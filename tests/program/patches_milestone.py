#!/usr/bin/python3
"""The synthetic game's scene drawn through the port's patches, in the program
as a user starts it (milestone.py's harness: a private Xvfb server, lavapipe,
a fresh application folder, the virtual controller), with the graphics
settings of each case written before the start.

    patches_milestone.py --host PATH --synthgame ROM CASE

original: at the Original aspect ratio (4:3) the frames match a model of the
scene: background, pad rectangle and shaded triangle, the two flat HUD figures,
the three HUD images at scale 1 from their palette, and the fade band blended
over the background at the element's final alpha.
wide: at Expand (window 1600 x 900, 16:9) with the HUD placed by the window,
the right-anchored images and HUD figure keep their distance from the right
edge and the left one from the left; the plain image stays in the 4:3 area,
and so do all of them while the pause menu is open (START held); the fade band
covers every column. Then the same in a 21:9 window. The fade band's columns are
also compared with a golden image of the top rows.
cut: at 4:3 with a manual refresh rate of 60 for the game's 30, C-up held
plays the game's second cutscene, a pan with a cut every four frames; one row
of the window, read many times a second, shows the pan's bar only where the
model of the camera's poses puts it: at a frame's pose, halfway between two
frames of one shot, never a blend across a cut.
scroll: the same, C-down held shows the scroll object's first layer, a striped
texture under the HUD camera; the row's stripe edges give each present's
texture offset, which must follow the model of the scroll routine's positions
(and the halfway ones between) to the filter's 1/32 texel, where quarter-texel
tile positions would be up to a quarter off.
"""
import ctypes
import json
import math
import os
import shutil
import subprocess
import sys
import time

import numpy

from milestone import (PAD_NEUTRAL, STEP, capture, fail, focus_launcher_option, key, near, pad_colour,
                       press_until, scene_colour, start_program, store_rom, window_size)
from program_process import run_cases

GAME_W, GAME_H = 320, 240
BACKGROUND = (0x18, 0x20, 0x30)

# The scene's additions (synthgame/game/frame_loop.h), in game pixels, x0, y0, x1, y1 exclusive.
HUD_LEFT = ((4, 222, 32, 236), (0x20, 0xD0, 0xF0))
HUD_RIGHT = ((284, 222, 312, 236), (0xF0, 0xD0, 0x20))
# HUD images: placements and whether the port anchors them to the right edge.
IMAGES = [((270, 39), True), ((228, 25), True), ((24, 40), False)]
FADE_ROWS = (1, 7)
FADE_ALPHA = 128  # the element's 255 times the file's environment alpha of 128
PAUSE_BUTTON = 6  # the virtual pad's start (assets/mavlencontrollerdb.txt): the game's START, 0x1000


def image_colour(tx, ty):
    """The image's texel (tx, ty) through its first palette: 4-bit indices in
    8 x 8 quarters, 3 and 12 above, 7 and 14 below; palette entry i is
    0xF801 + 0x0842 i in RGBA16, whose five-bit channels the console widens by
    repeating their top bits."""
    index = ((3, 12), (7, 14))[ty // 8][tx // 8]
    v = (0xF801 + 0x0842 * index) & 0xFFFF
    return tuple((c << 3) | (c >> 2) for c in (v >> 11, (v >> 6) & 31, (v >> 1) & 31))


def fade_colour(under):
    """White at FADE_ALPHA over a colour, as the console's blender forms it
    (alpha and its complement at five bits: (p a + m (b + 1)) >> 5)."""
    a, b = FADE_ALPHA >> 3, ((255 - FADE_ALPHA) >> 3) + 1
    return tuple((255 * a + c * b) >> 5 for c in under)


def window_x(img, px, anchor):
    """Window column of the centre of game column px, for a picture that fills
    the window's height: the 4:3 area centred, or measured from an edge."""
    w, h = img.shape[1], img.shape[0]
    scale = h / GAME_H
    if anchor == "left":
        return int((px + 0.5) * scale)
    if anchor == "right":
        return int(w - (GAME_W - px - 0.5) * scale)
    return int((w - GAME_W * scale) / 2 + (px + 0.5) * scale)


def window_pixel(img, px, py, anchor="centre"):
    scale = img.shape[0] / GAME_H
    return tuple(int(c) for c in img[int((py + 0.5) * scale), window_x(img, px, anchor)])


def inside(rect, m=3):
    """Sample points of a rectangle, m game pixels from its edges (the output
    scaling's filter does not reach that far)."""
    x0, y0, x1, y1 = rect
    xs = sorted({x0 + m, (x0 + x1) // 2, x1 - 1 - m})
    ys = sorted({y0 + m, (y0 + y1) // 2, y1 - 1 - m})
    return [(x, y) for x in xs for y in ys]


# Texels of the images three from the edges of their quarters (the output's
# scaling reaches about a game pixel across an edge).
IMAGE_TEXELS = [(3, 3), (4, 4), (11, 4), (12, 3), (3, 12), (4, 11), (11, 11), (12, 12)]
# Flat tolerance 0, except: RGBA16 widening (the renderer shifts the five bits
# up where the console repeats their top bits below: up to 3 levels apart) and
# the blend (the renderer blends at 8-bit alpha where the console takes the top
# five bits: within two levels at this alpha).
IMAGE_TOLERANCE = 3
FADE_TOLERANCE = 2
SHADE_TOLERANCE = 6


def expectations(pause_open, wide):
    """(game x, game y, anchor, colour, tolerance, what) of every sample of the
    scene; anchors apply on a wide picture with the pause menu closed."""
    out = []
    # START turns the pad rectangle's blue to the buttons' high byte.
    pad = pad_colour(0x1000, 0, 0) if pause_open else PAD_NEUTRAL
    for px, py in [(10, 12), (20, 120), (104, 72), (216, 72), (160, 60), (160, 150), (120, 180), (200, 180),
                   (70, 190), (250, 190), (160, 100), (300, 212), (150, 229)]:
        colour = scene_colour(px, py, pad)
        flat = colour in (BACKGROUND, pad)
        out.append((px, py, "centre", colour, 0 if flat else SHADE_TOLERANCE, "the scene at (%d, %d)" % (px, py)))
    anchored = wide and not pause_open
    for (rect, colour), edge, name in ((HUD_LEFT, "left", "left"), (HUD_RIGHT, "right", "right")):
        for px, py in inside(rect):
            out.append((px, py, edge if anchored else "centre", colour, 0, "the %s HUD figure" % name))
    for (x, y), right in IMAGES:
        for tx, ty in IMAGE_TEXELS:
            out.append((x + tx, y + ty, "right" if right and anchored else "centre", image_colour(tx, ty),
                        IMAGE_TOLERANCE, "the image at (%d, %d), texel (%d, %d)" % (x, y, tx, ty)))
    for py in range(FADE_ROWS[0] + 2, FADE_ROWS[1] - 2):
        for px in (8, 100, 160, 230, 312):
            out.append((px, py, "centre", fade_colour(BACKGROUND), FADE_TOLERANCE, "the fade band"))
    return out


def first_difference(img, pause_open, wide):
    for px, py, anchor, want, tolerance, what in expectations(pause_open, wide):
        got = window_pixel(img, px, py, anchor)
        if not near(got, want, tolerance):
            return "%s: game pixel (%d, %d) %s is %s, the model says %s" % (what, px, py, anchor, got, want)
    return None


def wait_for_model(program, window, pause_open, wide, what, timeout=90):
    """Waits until a captured frame matches the model (the fade reaches its
    final alpha some 85 frames after the start)."""
    last = ["no frame"]

    def matches():
        img = capture(window)
        if img is None:
            return False
        last[0] = first_difference(img, pause_open, wide)
        matches.img = img
        return last[0] is None

    matches.img = None
    try:
        program.wait_for(what, matches, timeout)
    except AssertionError:
        if matches.img is not None:
            keep(matches.img, "failed")
        fail("%s: %s" % (what, last[0]), program)
    return matches.img


def fade_covers_every_column(img, what):
    """Every column of the band's middle rows holds the blend (widened
    vertices reach beyond both sides). The window's outermost column on each
    side is left out: the output's scaling darkens it, the background's too."""
    scale = img.shape[0] / GAME_H
    want = fade_colour(BACKGROUND)
    for py in range(FADE_ROWS[0] + 2, FADE_ROWS[1] - 2):
        row = img[int((py + 0.5) * scale)].astype(int)
        off = [x for x in range(1, img.shape[1] - 1) if not near(tuple(row[x]), want, FADE_TOLERANCE)]
        if off:
            fail("%s: %d columns of the fade band's game row %d are not the blend (the first at %d: %s)" %
                 (what, len(off), py, off[0], tuple(row[off[0]])))


def below_fade_is_background(img, what):
    """The rows just below the band show the background on every column: the
    band is the element, not a wash over the picture."""
    scale = img.shape[0] / GAME_H
    row = img[int((FADE_ROWS[1] + 1.5) * scale)].astype(int)
    off = [x for x in range(1, img.shape[1] - 1) if not near(tuple(row[x]), BACKGROUND, 0)]
    if off:
        fail("%s: %d columns below the fade band are not the background (the first at %d)" % (what, len(off), off[0]))


GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden")


def compare_band_golden(window, folder, name):
    """The top rows of the window (the band and the background below it)
    against a golden image, at 1% fuzz (the blend's level of rounding)."""
    shot = os.path.join(folder, name + ".png")
    subprocess.run(["import", "-window", window, "-crop", "x%d+0+0" % 40, "+repage", shot], check=True)
    if os.environ.get("KEEP_SHOT"):
        shutil.copy(shot, os.path.join(os.environ["KEEP_SHOT"], name + ".png"))
    golden = os.path.join(GOLDEN, name + ".png")
    r = subprocess.run(["compare", "-metric", "AE", "-fuzz", "1%", shot, golden, "null:"], capture_output=True,
                       text=True)
    try:
        differing = int(float(r.stderr.split()[0]))
    except (ValueError, IndexError):
        fail("compare failed on %s: %s" % (name, r.stderr))
    if differing != 0:
        fail("%s: %d pixels differ from the golden image" % (name, differing))


def write_graphics(folder, settings):
    app = os.path.join(folder, "data", "DHVLMavlenized")
    os.makedirs(app, exist_ok=True)
    with open(os.path.join(app, "graphics.json"), "w") as f:
        json.dump(settings, f)


def start_game(a, folder, settings):
    store_rom(a, folder)
    write_graphics(folder, settings)
    program, window = start_program(a.host, folder, [])
    key(window, "space")
    time.sleep(STEP)
    focus_launcher_option(program, window, 0)

    def left_launcher():
        img = capture(window)
        return img is not None and near(window_pixel(img, 10, 120), BACKGROUND, 0)

    press_until(program, window, ["Return"], left_launcher, "game start", tries=8)
    return program, window


def keep(img, name):
    if os.environ.get("KEEP_SHOT"):
        subprocess.run(["convert", "-size", "%dx%d" % (img.shape[1], img.shape[0]), "-depth", "8", "rgb:-",
                        os.path.join(os.environ["KEEP_SHOT"], name + ".png")], input=img.tobytes(), check=True)


def test_original(a, folder):
    program, window = start_game(a, folder, {"ar_option": "Original", "hr_option": "Expand"})
    try:
        img = wait_for_model(program, window, False, False, "the scene at 4:3")
        keep(img, "original")
        # Outside the 4:3 picture nothing is drawn, the band included.
        w = img.shape[1]
        x0 = int((w - GAME_W * img.shape[0] / GAME_H) / 2)
        pillars = img[:, : max(x0 - 2, 0)].astype(int)
        if pillars.size and pillars.max() > 8:
            fail("the pillarbox left of the 4:3 picture is not black (%d)" % pillars.max(), program)
    finally:
        program.kill()


def resize(window, w, h):
    """At the screen's corner first: a window reaching past the screen's edge
    cannot be captured whole."""
    subprocess.run(["xdotool", "windowmove", window, "0", "0"], check=True)
    subprocess.run(["xdotool", "windowsize", window, str(w), str(h)], check=True)


def test_wide(a, folder):
    program, window = start_game(a, folder, {"ar_option": "Expand", "hr_option": "Expand"})
    try:
        for size, name in (((1600, 900), "16:9"), ((1890, 810), "21:9")):
            if name != "16:9":
                resize(window, *size)
                program.wait_for("the %s window" % name,
                                 lambda: (lambda img: img is not None and img.shape[1] == size[0])(capture(window)),
                                 30)
            img = wait_for_model(program, window, False, True, "the scene at %s" % name)
            keep(img, "wide_" + name.replace(":", "x"))
            fade_covers_every_column(img, name)
            below_fade_is_background(img, name)
            compare_band_golden(window, folder, "fade_band_" + name.replace(":", "x"))
            # The pause menu open: the HUD keeps to the 4:3 area.
            program.pad("button %d 1" % PAUSE_BUTTON)
            img = wait_for_model(program, window, True, True, "the scene at %s with the pause menu open" % name, 60)
            keep(img, "wide_pause_" + name.replace(":", "x"))
            program.pad("button %d 0" % PAUSE_BUTTON)
            wait_for_model(program, window, False, True, "the scene at %s after the pause menu" % name, 60)
    finally:
        program.kill()


class RowGrabber:
    """One row of the window read straight from the X server (XGetImage), fast
    enough to catch each present of a 60 Hz output."""

    class XImage(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                    ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_uint8)), ("byte_order", ctypes.c_int),
                    ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                    ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                    ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]

    def __init__(self, window):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XGetImage.restype = ctypes.POINTER(self.XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XDestroyImage.argtypes = [ctypes.POINTER(self.XImage)]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x.XOpenDisplay(None)
        self.window = int(window, 16)

    def row(self, y, width):
        """Row y as a width x 3 array of R, G, B, or None."""
        image = self.x.XGetImage(self.display, self.window, 0, y, width, 1, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        try:
            im = image.contents
            if im.bits_per_pixel != 32:
                return None
            words = numpy.ctypeslib.as_array(im.data, shape=(im.width * 4,)).copy().reshape(im.width, 4)
        finally:
            self.x.XDestroyImage(image)
        return words[:, 2::-1] if im.byte_order == 0 else words[:, 1:]

    def close(self):
        self.x.XCloseDisplay(self.display)


# The second cutscene (synthgame/game/frame_loop.h), while C-up is held:
# two shots of four frames, eye x from -40 and from 40 in steps of 8, the bar
# at world x 0 to 8 and depth 100 under a perspective of 60 degrees at 4:3.
PAD_C_UP = 10  # the virtual pad's button that reaches the game as C-up (0x0008)
PAN_SHOTS = (-40, 40)
PAN_SHOT_FRAMES, PAN_STEP = 4, 8
PAN_BAR_ROW = 211  # game rows 205 to 217
PAN_BAR = (0xF0, 0x40, 0xC0)
PAN_SCALE = 160 / (100 * math.tan(math.radians(30)) * 4 / 3)  # game pixels per world unit at the bar's depth


def bar_edge(eye_x):
    """The bar's left edge, in game columns, seen from eye x."""
    return 160 + (0 - eye_x) * PAN_SCALE


def pan_model():
    """The eye positions each kind of present may show, from the camera's
    poses. The cut check flags the first frame of each shot (its camera moved
    by more than 50); the camera set-up gives that frame's projection group id
    0, which never matches, and the next frame's (0xDEADBEEF again) finds id 0
    before it, so neither is blended with the frame before. Between two frames
    of one shot after its first, the in-between present is halfway."""
    poses = [shot + PAN_STEP * k for shot in PAN_SHOTS for k in range(PAN_SHOT_FRAMES)]
    cut = [k == 0 for shot in PAN_SHOTS for k in range(PAN_SHOT_FRAMES)]
    halfway, blends = [], []
    for i, pose in enumerate(poses):
        before = poses[i - 1]
        if cut[i] or cut[i - 1]:
            blends.append((before + pose) / 2)
        else:
            halfway.append((before + pose) / 2)
    return poses, halfway, blends


def edge_in_row(row, scale, x0):
    """The bar's left edge in the row, in game columns (the column where its
    red first reaches halfway from the background's), or None."""
    red = row[:, 0].astype(float)
    t = (red - BACKGROUND[0]) / (PAN_BAR[0] - BACKGROUND[0])
    inside_ = numpy.nonzero(t >= 0.5)[0]
    if len(inside_) == 0:
        return None
    x = int(inside_[0])
    if x > 0:
        x = x - 1 + (0.5 - t[x - 1]) / (t[x] - t[x - 1])
    return (x + 0.5 - x0) / scale


def classify_pan(edges, poses, halfway, blends, tolerance=1.5):
    """How many of the measured edges lie at each of the model's places
    ("pose", "halfway" or "blend" and the eye x), at none ("off"), or show
    no bar ("no bar")."""
    places = ([("pose %g" % p, bar_edge(p)) for p in poses] + [("halfway %g" % p, bar_edge(p)) for p in halfway] +
              [("blend %g" % p, bar_edge(p)) for p in blends])
    counts = {}
    for e in edges:
        if e is None:
            name = "no bar"
        else:
            name, at = min(places, key=lambda place: abs(e - place[1]))
            if abs(e - at) > tolerance:
                name = "off (%.1f)" % e
        counts[name] = counts.get(name, 0) + 1
    return counts


def test_cut(a, folder):
    """At 60 for the game's 30, the pan's in-between presents are halfway
    and the presents at each cut show the new shot alone."""
    program, window = start_game(a, folder, {"ar_option": "Original", "hr_option": "Expand", "res_option": "Original",
                                             "rr_option": "Manual", "rr_manual_value": 60})
    grabber = RowGrabber(window)
    try:
        program.pad("button %d 1" % PAD_C_UP)
        poses, halfway, blends = pan_model()
        w, h = window_size(window)
        scale = h / GAME_H
        x0 = (w - GAME_W * scale) / 2
        y = int((PAN_BAR_ROW + 0.5) * scale)

        def panning():
            row = grabber.row(y, w)
            return row is not None and edge_in_row(row, scale, x0) is not None

        program.wait_for("the pan's bar", panning, 30)
        seen = []
        end = time.monotonic() + 8
        while time.monotonic() < end:
            row = grabber.row(y, w)
            if row is not None:
                seen.append(edge_in_row(row, scale, x0))
        program.pad("button %d 0" % PAD_C_UP)
        counts = classify_pan(seen, poses, halfway, blends)
        summary = ", ".join("%s: %d" % kv for kv in sorted(counts.items()))
        wrong = {k: n for k, n in counts.items() if not k.startswith(("pose", "halfway"))}
        if wrong:
            fail("of %d rows read, some show no frame of the model (%s)" % (len(seen), summary), program)
        # Every pose and every halfway present was seen, often: the reads
        # caught the presents at the cuts as well as those between.
        for name in ["pose %g" % p for p in poses] + ["halfway %g" % p for p in halfway]:
            if counts.get(name, 0) < len(seen) // 500:
                fail("the %s present was seen %d times in %d rows read (%s)" %
                     (name, counts.get(name, 0), len(seen), summary), program)
        # Without the button the bar goes and the scene is the model's again.
        wait_for_model(program, window, False, False, "the scene after the pan", 60)
    finally:
        grabber.close()
        program.kill()


# The scroll object's first layer (synthgame/game/frame_loop.h), while C-down
# is held: columns 64 to 256 of rows 204 to 218, 8 pixels a texel from s = 0 at
# the left edge, a texture white and black by turns every 2 texels, bilinear.
PAD_C_DOWN = 9  # the virtual pad's button that reaches the game as C-down (0x0004)
SCROLL_X0, SCROLL_X1, SCROLL_TEXEL, SCROLL_PERIOD = 64, 256, 8, 4
SCROLL_ROW = 211
SCROLL_SPEED = 0.3  # layer 1's s speed, texels a call
# The console's bilinear filter weighs texels by 5-bit fractions: 1/32 texel.
FILTER_STEP = 1 / 32
# A present's phase is measured to about 0.005 texel; presents within that
# are one.
PHASE_TOLERANCE = 0.012
# The model's offsets and the measured ones agree to the filter's rounding
# and a measurement.
SCROLL_TOLERANCE = FILTER_STEP + PHASE_TOLERANCE


def scroll_positions(count):
    """Layer 1's s position after each of `count` calls from 0, as the scroll
    routine keeps it: single precision, the speed added, then wrapped by 64
    at most once when above 64.0. The tile is placed at the position x 4
    truncated (quarter texels) and the dropped fraction is handed on, so the
    texture is offset by the position itself."""
    x, v = numpy.float32(0), numpy.float32(SCROLL_SPEED)
    out = []
    for _ in range(count):
        x = numpy.float32(x + v)
        if x > numpy.float32(64.0):
            x = numpy.float32(x - numpy.float32(64.0))
        out.append(float(x))
    return out


def scroll_offsets(positions):
    """The offset of each present at 60 for 30, by half calls: a call's own
    present at even indices, the in-between present (halfway from the call
    before) at odd ones."""
    out = []
    for a_, b in zip(positions, positions[1:]):
        out += [a_, (a_ + b) / 2]
    return out


def circular_difference(a, b, period=SCROLL_PERIOD):
    return (a - b + period / 2) % period - period / 2


def scroll_phase_in_row(row, scale, x0):
    """The texture's phase in the row (texels, modulo its period), from the
    game pixels (the window's columns at their centres): the s where the
    first rising edge from black to white (texel 0 of the texture) whose ramp
    lies inside the rectangle crosses half. None when the row shows no such
    edge, or not the layer's own black and white."""
    cols = [int(x0 + (px + 0.5) * scale) for px in range(SCROLL_X0, SCROLL_X1)]
    red = row[cols, 0].astype(float)
    if red.min() > 8 or red.max() < 247:
        return None
    v = red / 255.0 - 0.5
    for i in range(SCROLL_TEXEL, len(v) - 1 - SCROLL_TEXEL):
        if v[i] < 0 <= v[i + 1]:
            # A line through the ramp's inner pixels (it spans a texel), where
            # it crosses half; game pixel j's centre is at s = (j + 0.5) / 8.
            ramp = [j for j in range(i - 5, i + 6) if abs(v[j]) < 0.4]
            slope, at = numpy.polyfit(ramp, v[ramp], 1)
            s = (-at / slope + 0.5) / SCROLL_TEXEL
            return s % SCROLL_PERIOD
    return None


def scroll_presents(phases):
    """The runs of equal phases among the rows read: one per present."""
    presents = []
    for p in phases:
        if p is None:
            continue
        if presents and abs(circular_difference(p, presents[-1])) < PHASE_TOLERANCE:
            continue
        presents.append(p)
    return presents


def scroll_fit(presents, half_step):
    """Matches the presents with the model: the half calls between each two
    (a present may be given up when late, never shown twice), then the
    model's offsets from the best start. Returns (half calls per step, the
    spread of the residuals (the filter rounds to 1/32 texel), the step that
    broke the pattern or None)."""
    steps = []
    for a_, b in zip(presents, presents[1:]):
        d = circular_difference(b, a_)
        k = round(d / half_step)
        if k < 1 or abs(d - k * half_step) > SCROLL_TOLERANCE:
            return steps, None, (a_, b)
        steps.append(k)
    at = numpy.cumsum([0] + steps)
    offsets = scroll_offsets(scroll_positions(2 * 640 + 2 + int(at[-1]) // 2 + 2))
    best = None
    for start in range(2 * 640):
        r = [circular_difference(p, offsets[start + k]) for p, k in zip(presents, at)]
        r = numpy.array(r) - r[0]
        r = (r + SCROLL_PERIOD / 2) % SCROLL_PERIOD - SCROLL_PERIOD / 2
        spread = float(r.max() - r.min())
        if best is None or spread < best:
            best = spread
    return steps, best, None


def test_scroll(a, folder):
    """At 60 for the game's 30, the scrolled layer on screen moves by its
    exact fraction: the presents' offsets are the model's positions and the
    halfway ones between, to the filter's 1/32 texel; in quarter texels they
    could not be."""
    program, window = start_game(a, folder, {"ar_option": "Original", "hr_option": "Expand", "res_option": "Original",
                                             "rr_option": "Manual", "rr_manual_value": 60})
    grabber = RowGrabber(window)
    try:
        program.pad("button %d 1" % PAD_C_DOWN)
        w, h = window_size(window)
        scale = h / GAME_H
        x0 = (w - GAME_W * scale) / 2
        y = int((SCROLL_ROW + 0.5) * scale)

        def shown():
            row = grabber.row(y, w)
            return row is not None and scroll_phase_in_row(row, scale, x0) is not None

        program.wait_for("the scroll's layer", shown, 30)
        phases = []
        end = time.monotonic() + 6
        while time.monotonic() < end:
            row = grabber.row(y, w)
            if row is not None:
                phases.append(scroll_phase_in_row(row, scale, x0))
        program.pad("button %d 0" % PAD_C_DOWN)
        unread = sum(1 for p in phases if p is None)
        if unread > len(phases) // 100:
            fail("%d of %d rows read do not show the layer's edge" % (unread, len(phases)), program)
        presents = scroll_presents(phases)
        steps, spread, broken = scroll_fit(presents, SCROLL_SPEED / 2)
        if broken is not None:
            fail("the layer moved from phase %.4f to %.4f, not by a whole number of half steps of %g texel "
                 "(presents %s)" % (broken[0], broken[1], SCROLL_SPEED / 2,
                                    ", ".join("%.3f" % p for p in presents[:40])), program)
        if len(steps) < 40:
            fail("only %d presents seen in %d rows read" % (len(presents), len(phases)), program)
        if spread > SCROLL_TOLERANCE:
            fail("the presents' offsets are %.4f texel apart from the model's (more than the filter's rounding)"
                 % spread, program)
        halves = sum(1 for k in steps if k % 2 == 1)
        if halves < len(steps) // 10:
            fail("only %d of %d presents were in-between ones (steps %s)" % (halves, len(steps), steps[:60]),
                 program)
        # Without the button the layer goes and the scene is the model's again.
        wait_for_model(program, window, False, False, "the scene after the scroll", 60)
    finally:
        grabber.close()
        program.kill()


if __name__ == "__main__":
    sys.exit(run_cases(globals(), "program-patches-"))
