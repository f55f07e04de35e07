#!/usr/bin/python3
"""The debugger on the synthetic game, in the program as a user starts it
(tests/program/milestone.py's harness: a private Xvfb server, lavapipe, a
fresh application folder, the virtual controller), in developer mode, with
the inspector's window placed by an ImGui settings file.

    debugger_milestone.py --host PATH --synthgame ROM

The game holds its frame while the host's checkpoint native says so (the
host's "hold" command). Then, acting as a user with
xdotool: F1 opens the Game editor; F4 pauses (the captures stay equal); the
Debugger tab's tree lists the framebuffer pairs and their calls; a right click
on the textured quad lists its call first, hovering the entry tints the quad
magenta, a click opens it in the tree; its modes, read from the window's text
log, are what the RDP mode table (rdp_mode_table.py) gives for its words;
"Dump TMEM" (a scripted save dialog) writes bytes that a decoder of the RDP's
texture memory turns into the game's texture; "Free Camera Enabled" keeps
the quad where the game put it, and a middle drag moves it where a numpy
model of the pan puts it; "View Draw Call" draws only the first calls, where
the model of the scene has just those calls drawn; the Render tab shows the
workloads' GPU time. The
screens are compared with golden images.
"""
import json
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "program"))
sys.path.insert(0, HERE)

import numpy  # noqa: E402

from milestone import (GAME_BACKGROUND, PAD_NEUTRAL, PAD_RECT, SAMPLES, SHADE_TOLERANCE, STEP,  # noqa: E402
                       barycentric, capture, fail, focus_launcher_option, frame_matches, game_pixel, key, near,
                       press_until, scene_colour, start_program, store_rom, wait_for_frame_like)
from program_process import run_cases  # noqa: E402

GOLDEN = os.path.join(HERE, "golden")
GAME_W, GAME_H = 320, 240
# The window is 1600 x 900; the game's 4:3 picture fills its height, centred.
WINDOW_W, WINDOW_H = 1600, 900
SCALE = WINDOW_H / GAME_H
PICTURE_X0 = (WINDOW_W - GAME_W * SCALE) / 2
# The Game editor's place, from the settings file.
EDITOR = (0, 0, 560, 900)
IMGUI_INI = """[Window][Game editor]
Pos=0,0
Size=%d,%d
Collapsed=0
""" % (EDITOR[2], EDITOR[3])
# The host's checkpoint native: while it says so the game redraws its last frame.
HOLD_ON, HOLD_OFF = "hold 1", "hold 0"


def keep(img, name):
    if os.environ.get("KEEP_SHOT") and img is not None:
        subprocess.run(["convert", "-size", "%dx%d" % (img.shape[1], img.shape[0]), "-depth", "8", "rgb:-",
                        os.path.join(os.environ["KEEP_SHOT"], name + ".png")], input=img.tobytes(), check=True)


def frame_lines(program):
    return [l for l in program.stdout().splitlines() if l.startswith("synthgame: frame ")]


def start_game(a, folder, dialog_lines):
    store_rom(a, folder)
    data = os.path.join(folder, "data")
    os.makedirs(os.path.join(data, "DHVLMavlenized"), exist_ok=True)
    with open(os.path.join(data, "DHVLMavlenized", "graphics.json"), "w") as f:
        json.dump({"res_option": "Original", "ar_option": "Original", "developer_mode": True}, f)
    os.makedirs(os.path.join(data, "lumra"), exist_ok=True)
    with open(os.path.join(data, "lumra", "lumra-imgui.ini"), "w") as f:
        f.write(IMGUI_INI)
    os.environ["MAVLEN_INSPECTOR_TEXT_LOG"] = os.path.join(folder, "inspector.txt")
    program, window = start_program(a.host, folder, dialog_lines)
    key(window, "space")
    time.sleep(STEP)
    focus_launcher_option(program, window, 0)
    press_until(program, window, ["Return"], lambda: frame_matches(capture(window), PAD_NEUTRAL) is None,
                "game start", tries=8)
    return program, window


def hold(program):
    """Holds the game's frame until its frame lines stop."""
    program.pad(HOLD_ON)
    state = {"count": -1, "since": time.monotonic()}

    def still():
        n = len(frame_lines(program))
        if n != state["count"]:
            state["count"], state["since"] = n, time.monotonic()
        return time.monotonic() - state["since"] > 3.0

    program.wait_for("the game's hold", still, 60)


def hold_key(window, name, seconds=0.2):
    """Down for a moment: ImGui reads a key once a frame, and its frames are
    slow here, so a press and release between two of them is not seen; held
    past ImGui's repeat delay (0.275 s) it would count twice."""
    subprocess.run(["xdotool", "keydown", "--window", window, name], check=True)
    time.sleep(seconds)
    subprocess.run(["xdotool", "keyup", "--window", window, name], check=True)


def press_f4_until(program, window, folder, label, what):
    """F4 until the Debugger's button reads `label`."""
    for _ in range(5):
        hold_key(window, "F4")
        time.sleep(STEP)
        if "[ %s ]" % label in text_log(folder):
            return
    fail("no %s after five presses of F4" % what, program)


def move(window, x, y):
    subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y)], check=True)


def click(window, x, y, button=1):
    """A real pointer's click (XTest): SDL takes no sent events."""
    move(window, x, y)
    time.sleep(0.3)
    subprocess.run(["xdotool", "click", str(button)], check=True)


def text_log(folder):
    try:
        with open(os.path.join(folder, "inspector.txt")) as f:
            return f.read()
    except FileNotFoundError:
        return ""


# The quad (synthgame/game/frame_loop.h) and its draw call's words.
QUAD_X, QUAD_Y, QUAD_DEPTH = (49, 79), (-8, 22), 200
QUAD_TEXELS = 16
QUAD_TMEM_WORD = 128
QUAD_COMBINE = (0xFCFFFFFF, 0xFFFCF279)
QUAD_OTHER_MODE = (0x0F0A4000, 0x00080000)  # low, high
# Its projection: rows applied to row vectors (clip w = -z).
PROJECTION = numpy.array([[2, 0, 0, 0], [0, 2, 0, 0], [0, 0, -1010 / 990, -1], [0, 0, -20000 / 990, 0]])
BACKGROUND = (0x18, 0x20, 0x30)

# Places in the window (the Game editor as the settings file places it, ImGui's
# own font and style): the Debugger tab; after the quad's call is chosen, its
# tree nodes (the child scrolled to its end); the free camera's checkbox with
# the child scrolled to its top.
DEBUGGER_TAB, RENDER_TAB = (212, 36), (275, 36)
QUAD_CENTRE = (1182, 409)
FIRST_POPUP_ENTRY = (1300, 423)
# Bottom up: opening a node moves only what lies below it.
CALL_NODES = [(154, 549), (154, 533), (154, 515), (154, 498)]  # other mode high, low, combine, tile #0
DUMP_TMEM = (147, 865)
FREE_CAMERA = (17, 290)
VIEW_DRAW_CALL = (120, 104)
EMPTY_PLACE = (400, 199)  # right of "Frame stats"

# The frame's first draw calls, in the order of its display list
# (synthgame/game/frame.c): the background fill, the pad rectangle's fill, the
# shaded triangle; the quad and the scene's calls come after them.
FIRST_CALLS = ("background", "pad rectangle", "triangle")


def texel(s, t):
    return (2 * s) << 11 | (2 * t) << 6 | (2 * ((s ^ t) & 15)) << 1 | 1


def widen(c5):
    return (c5 << 3) | (c5 >> 2)


def rgba16_rgb(v):
    return widen(v >> 11), widen((v >> 6) & 31), widen((v >> 1) & 31)


def decode_tmem(data, tmem_word, line_words=4):
    """16 x 16 RGBA16 texels of a tile from the texture memory's 4096 bytes:
    from the tile's TMEM word (8 bytes each), big-endian texels, a row every
    `line_words`; odd rows hold their 32-bit words swapped in pairs, as a
    block load with its DXT leaves them."""
    rows = []
    for t in range(QUAD_TEXELS):
        at = 8 * (tmem_word + t * line_words)
        row = bytearray(data[at:at + 2 * QUAD_TEXELS])
        if t & 1:
            for k in range(0, len(row), 8):
                row[k:k + 8] = row[k + 4:k + 8] + row[k:k + 4]
        rows.append([rgba16_rgb(row[2 * s] << 8 | row[2 * s + 1]) for s in range(QUAD_TEXELS)])
    return numpy.array(rows, dtype=numpy.uint8)


def write_png(pixels, path):
    subprocess.run(["convert", "-size", "%dx%d" % (pixels.shape[1], pixels.shape[0]), "-depth", "8", "rgb:-", path],
                   input=pixels.tobytes(), check=True)


def differing_pixels(a, b, fuzz=None):
    command = ["compare", "-metric", "AE"] + (["-fuzz", fuzz] if fuzz else []) + [a, b, "null:"]
    r = subprocess.run(command, capture_output=True, text=True)
    try:
        return int(float(r.stderr.split()[0]))
    except (ValueError, IndexError):
        fail("compare failed on %s: %s" % (a, r.stderr))


def against_golden(window, folder, name, box, program):
    """The window's box (x, y, w, h) against its golden image at 2% fuzz (ImGui's
    text and the output's scaling round a level or two)."""
    shot = os.path.join(folder, name + ".png")
    x, y, w, h = box
    subprocess.run(["import", "-window", window, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", shot], check=True)
    if os.environ.get("KEEP_SHOT"):
        shutil.copy(shot, os.path.join(os.environ["KEEP_SHOT"], name + ".png"))
    golden = os.path.join(GOLDEN, name + ".png")
    differing = differing_pixels(shot, golden, "2%")
    if differing != 0:
        fail("%s: %d pixels differ from the golden image" % (name, differing), program)


def wait_for_text(program, folder, what, predicate, timeout=60):
    last = [""]

    def seen():
        last[0] = text_log(folder)
        return predicate(last[0])

    try:
        program.wait_for(what, seen, timeout)
    except AssertionError as e:
        raise AssertionError("%s\n--- the Game editor's text\n%s" % (e, last[0][-3000:]))
    return last[0]


def node_lines(log, label):
    """The stripped lines under a tree node, up to the next node ("> ")."""
    lines = log.splitlines()
    start = next((i for i, l in enumerate(lines) if l.strip() == "> " + label), None)
    if start is None:
        return None
    out = []
    for l in lines[start + 1:]:
        if l.startswith("> ") or l.startswith("###") or not l.startswith(" "):
            break
        out.append(l.strip())
    return out


def quad_box(img):
    """The quad's extent in the window, (x0, y0, x1, y1) inclusive, or None:
    the pixels off the background between the HUD images (above game row 56)
    and row 150, right of the triangle's edge."""
    y0, y1 = int(56 * SCALE), int(150 * SCALE)
    x0, x1 = int(PICTURE_X0 + 228 * SCALE), int(PICTURE_X0 + GAME_W * SCALE) - 2
    area = img[y0:y1, x0:x1].astype(int)
    off = numpy.abs(area - numpy.array(BACKGROUND)).max(axis=2) > 8
    gy = (numpy.arange(y0, y1) + 0.5) / SCALE
    gx = (numpy.arange(x0, x1) + 0.5 - PICTURE_X0) / SCALE
    edge = 160 + (gy - 24) * 120 / 176  # the triangle's right edge (milestone.py's TRIANGLE)
    off &= gx[None, :] > edge[:, None] + 2
    ys, xs = numpy.nonzero(off)
    if len(xs) == 0:
        return None
    return x0 + xs.min(), y0 + ys.min(), x0 + xs.max(), y0 + ys.max()


def quad_tint(before, after):
    """The mean colour of the quad's middle before and after, (before, after),
    over the texels away from its edges and from the popup."""
    x0, y0, x1, y1 = [int(v) for v in model_quad_box(numpy.zeros(3))]
    box = (slice(y0 + 12, y1 - 12), slice(x0 + 12, QUAD_CENTRE[0] - 4))
    return before[box].reshape(-1, 3).mean(axis=0), after[box].reshape(-1, 3).mean(axis=0)


def near_tint(pair, tolerance=6):
    """Half magenta over the picture: each channel halfway to 255, 0, 255."""
    before, after = pair
    want = (before + numpy.array([255, 0, 255])) / 2
    return bool(numpy.all(numpy.abs(after - want) <= tolerance))


def model_quad_box(view_offset):
    """Where the numpy model puts the quad's corners, in window pixels, with
    the view translated by view_offset: clip = v T P, the viewport's 160
    pixels per unit of NDC around (160, 120), the picture's scale."""
    T = numpy.identity(4)
    T[3, :3] = view_offset
    xs, ys = [], []
    for x in QUAD_X:
        for y in QUAD_Y:
            clip = numpy.array([x, y, -QUAD_DEPTH, 1.0]) @ T @ PROJECTION
            gx = 160 + 160 * clip[0] / clip[3]
            gy = 120 - 160 * clip[1] / clip[3]
            xs.append(PICTURE_X0 + gx * SCALE)
            ys.append(gy * SCALE)
    return min(xs), min(ys), max(xs), max(ys)


def pan_offset(dx_pixels, dy_pixels):
    """The free camera's pan for a middle drag: a fifth of the near-to-far
    distance per display width or height, y upwards, in view space."""
    p = PROJECTION
    near = (p[3, 2] + p[3, 3]) / (p[2, 2] + p[2, 3])
    far = (p[3, 2] - p[3, 3]) / (p[2, 2] - p[2, 3])
    speed = (far - near) / 5.0
    return numpy.array([speed * dx_pixels / WINDOW_W, -speed * dy_pixels / WINDOW_H, 0.0])


def near_box(got, want, tolerance):
    return got is not None and all(abs(g - w) <= tolerance for g, w in zip(got, want))


def first_calls_colour(px, py, last_call):
    """The scene model's colour at game pixel (px, py) with only the draw
    calls 0 to last_call drawn: each call over the ones before it."""
    if last_call >= 2:
        return scene_colour(px, py, PAD_NEUTRAL)
    x0, y0, x1, y1 = PAD_RECT
    if last_call == 1 and x0 <= px <= x1 and y0 <= py <= y1:
        return PAD_NEUTRAL
    return GAME_BACKGROUND


def first_calls_difference(img, last_call):
    """None when the picture shows only the first calls as the model has them
    (the samples right of the Game editor, and no quad), else the first
    difference."""
    if img is None:
        return "no capture"
    for px, py in SAMPLES:
        if PICTURE_X0 + px * SCALE < EDITOR[2] + 8:
            continue
        want = first_calls_colour(px, py, last_call)
        got = game_pixel(img, px, py)
        shaded = last_call >= 2 and min(barycentric(px + 0.5, py + 0.5)) > 0
        if not near(got, want, SHADE_TOLERANCE if shaded else 0):
            return "game pixel (%d, %d): %s, the model of calls 0 to %d says %s" % (px, py, got, last_call, want)
    box = quad_box(img)
    if box is not None:
        return "the quad (a later call) is drawn at %s" % (box,)
    return None


def set_slider(window, at, value):
    """A Ctrl+click makes an ImGui slider a text field with its text selected;
    the value typed and Return set it."""
    move(window, *at)
    time.sleep(0.3)
    subprocess.run(["xdotool", "keydown", "Control_L"], check=True)
    time.sleep(0.2)
    subprocess.run(["xdotool", "click", "1"], check=True)
    time.sleep(0.2)
    subprocess.run(["xdotool", "keyup", "Control_L"], check=True)
    time.sleep(STEP)
    subprocess.run(["xdotool", "key", "ctrl+a"], check=True)
    subprocess.run(["xdotool", "type", "--delay", "200", "--", str(value)], check=True)
    time.sleep(0.5)
    hold_key(window, "Return")


def slider_value(log, label):
    """The value an ImGui slider shows in the text log, or None."""
    for line in log.splitlines():
        if line.strip().endswith(label):
            try:
                return int(line.strip()[:-len(label)].strip("{}[] "))
            except ValueError:
                return None
    return None


def game_area(img):
    return img[:, EDITOR[2] + 8:]


def test_debugger(a, folder):
    dump = os.path.join(folder, "tmem.bin")
    program, window = start_game(a, folder, [dump])
    try:
        wait_for_frame_like(program, window, PAD_NEUTRAL, "the game's frames")
        hold(program)
        before = quad_box(capture(window))
        want = model_quad_box(numpy.zeros(3))
        if not near_box(before, want, 6):
            fail("the quad lies at %s, the model puts it at %s" % (before, want), program)

        # F1: the Game editor where the settings file puts it.
        key(window, "F1")
        wait_for_text(program, folder, "the Game editor", lambda t: "User Configuration (persistent)" in t)
        time.sleep(STEP)
        against_golden(window, folder, "editor", EDITOR, program)

        # The Debugger tab: its controls and the tree of the frame's pairs.
        click(window, *DEBUGGER_TAB)
        log = wait_for_text(program, folder, "the Debugger tab", lambda t: "[ Pause (F4) ]" in t)
        for line in ("### Framebuffers #0 ###", "Framebuffer Pairs: 1"):
            if line not in log:
                fail("the Debugger tab shows no %r" % line, program)

        # A right click on the quad lists its call first.
        click(window, QUAD_CENTRE[0], QUAD_CENTRE[1], 3)
        time.sleep(2 * STEP)
        against_golden(window, folder, "popup", (QUAD_CENTRE[0], QUAD_CENTRE[1], 340, 48), program)
        # Hovering the entry tints the quad magenta. The pointer moves by XTest
        # motion, which ImGui follows (it does not see warped pointers move).
        untinted = capture(window)
        subprocess.run(["xdotool", "mousemove_relative", "--", str(FIRST_POPUP_ENTRY[0] - QUAD_CENTRE[0]),
                        str(FIRST_POPUP_ENTRY[1] - QUAD_CENTRE[1])], check=True)

        def tinted():
            img = capture(window)
            if img is None or untinted is None:
                return False
            tinted.got = quad_tint(untinted, img)
            return tinted.got is not None and near_tint(tinted.got)

        tinted.got = None
        try:
            program.wait_for("the hovered call's tint", tinted, 30)
        except AssertionError:
            keep(capture(window), "hover")
            fail("hovering the entry gives the quad %s, not half magenta" % (tinted.got,), program)
        click(window, *FIRST_POPUP_ENTRY)
        words = "Combine: %d %d" % QUAD_COMBINE
        log = wait_for_text(program, folder, "the quad's call in the tree", lambda t: "> " + words in t)
        tree = log[log.index("### Perspective #"):]
        if not tree.startswith("### Perspective #2 ###") or "### Call #0 ###" not in tree.split("> " + words)[0]:
            fail("the chosen call is not the perspective projection's first:\n%s" % tree[:2000], program)

        # F4 pauses: the game runs on (its frame lines), the picture stays.
        press_f4_until(program, window, folder, "Resume (F4)", "pause")
        time.sleep(STEP)
        shown = capture(window)
        frames = len(frame_lines(program))
        program.pad(HOLD_OFF)
        program.wait_for("the game's frames past the hold", lambda: len(frame_lines(program)) > frames + 10, 60)
        later = capture(window)
        if shown is None or later is None or not numpy.array_equal(game_area(shown), game_area(later)):
            fail("the paused picture changed while the game ran", program)

        # The call's modes, as the RDP's bit fields give them.
        for x, y in CALL_NODES:
            click(window, x, y)
            time.sleep(STEP)
        from rdp_mode_table import combine_node, other_mode_high_node, other_mode_low_node
        expected = {
            words: combine_node(*QUAD_COMBINE),
            "Other mode low: %d" % QUAD_OTHER_MODE[0]: other_mode_low_node(*QUAD_OTHER_MODE),
            "Other mode high: %d" % QUAD_OTHER_MODE[1]: other_mode_high_node(QUAD_OTHER_MODE[1]),
        }
        log = wait_for_text(program, folder, "the opened mode nodes",
                            lambda t: all(node_lines(t, label) for label in expected))
        for label, lines in expected.items():
            got, want = node_lines(log, label), [text for _, text in lines]
            if got != want:
                fail("%s shows\n%s\nthe table gives\n%s" % (label, "\n".join(got), "\n".join(want)), program)
        time.sleep(STEP)
        against_golden(window, folder, "call", EDITOR, program)

        # Dump TMEM: the texture-memory bytes of the quad's tile hold its texture.
        click(window, *DUMP_TMEM)
        program.wait_for("the TMEM dump", lambda: os.path.exists(dump) and os.path.getsize(dump) >= 512, 60)
        time.sleep(1)
        with open(dump, "rb") as f:
            data = f.read()
        decoded, texture = os.path.join(folder, "decoded.png"), os.path.join(folder, "texture.png")
        if len(data) != 4096:
            fail("the TMEM dump holds %d bytes, not the texture memory's 4096" % len(data), program)
        write_png(decode_tmem(data, QUAD_TMEM_WORD), decoded)
        write_png(numpy.array([[rgba16_rgb(texel(s, t)) for s in range(QUAD_TEXELS)] for t in range(QUAD_TEXELS)],
                              dtype=numpy.uint8), texture)
        differing = differing_pixels(decoded, texture)
        if differing != 0:
            fail("the dumped TMEM (%d bytes) decodes to a texture with %d texels off the game's" %
                 (len(data), differing), program)

        # The free camera: enabled, it starts at the game's view (its matrices
        # from the projection's estimate put the quad where the game did).
        program.pad(HOLD_ON)
        press_f4_until(program, window, folder, "Pause (F4)", "resume")
        for _ in range(30):
            subprocess.run(["xdotool", "mousemove", "--window", window, "200", "400", "click", "4"], check=True)
        time.sleep(STEP)
        click(window, *FREE_CAMERA)
        wait_for_text(program, folder, "the free camera", lambda t: "[x] Free Camera Enabled" in t)
        time.sleep(STEP)
        enabled = capture(window)
        keep(enabled, "camera_enabled")
        enabled_box = quad_box(enabled)
        if not near_box(enabled_box, before, 2):
            fail("with the free camera enabled the quad lies at %s, not where the game put it (%s)" %
                 (enabled_box, before), program)
        # A middle drag 50 pixels up pans it as the numpy model of the pan says.
        # The pointer first reaches ImGui with a left click over the picture: the
        # drag counts from where ImGui last saw it. The drag is XTest motion, which
        # ImGui follows while the button is held (warped pointers it does not).
        start = (1180, 700)
        click(window, *start)
        time.sleep(STEP)
        subprocess.run(["xdotool", "mousedown", "2"], check=True)
        for _ in range(5):
            time.sleep(0.5)
            subprocess.run(["xdotool", "mousemove_relative", "--", "0", "-10"], check=True)
        time.sleep(1)
        subprocess.run(["xdotool", "mouseup", "2"], check=True)
        # The edges' shifts, against the model's: the output's scaling spreads an
        # edge by a few window pixels alike before and after.
        model_before, model_after = model_quad_box(numpy.zeros(3)), model_quad_box(pan_offset(0, -50))
        want = [a - b for a, b in zip(model_after, model_before)]

        def panned():
            box = quad_box(capture(window))
            panned.got = None if box is None else [a - b for a, b in zip(box, enabled_box)]
            return panned.got is not None and all(abs(g - w) <= 4 for g, w in zip(panned.got, want))

        panned.got = None
        try:
            program.wait_for("the panned quad", panned, 30)
        except AssertionError:
            keep(capture(window), "camera_panned")
            fail("the drag moved the quad's edges by %s, the model by %s" % (panned.got, want), program)

        # "View Draw Call": only the calls 0 to the value are drawn, as the
        # model of the scene has them; -1 draws them all again.
        for last_call in list(range(len(FIRST_CALLS))) + [-1]:
            set_slider(window, VIEW_DRAW_CALL, last_call)
            try:
                wait_for_text(program, folder, "View Draw Call at %d" % last_call,
                              lambda t: slider_value(t, "View Draw Call") == last_call, 30)
            except AssertionError as e:
                keep(capture(window), "view_draw_call")
                if os.environ.get("KEEP_SHOT"):
                    shutil.copy(os.path.join(folder, "inspector.txt"), os.environ["KEEP_SHOT"])
                raise e
            if last_call < 0:
                break
            seen = {"difference": None}

            def only_first_calls():
                seen["difference"] = first_calls_difference(capture(window), last_call)
                return seen["difference"] is None

            try:
                program.wait_for("the first %d calls" % (last_call + 1), only_first_calls, 30)
            except AssertionError:
                keep(capture(window), "view_draw_call_%d" % last_call)
                fail("View Draw Call %d (up to the %s): %s" % (last_call, FIRST_CALLS[last_call], seen["difference"]),
                     program)
            keep(capture(window), "view_draw_call_%d" % last_call)
        program.wait_for("every call drawn again", lambda: quad_box(capture(window)) is not None, 30)
        # A click on an empty place of the tab ends the slider's text field.
        click(window, *EMPTY_PLACE)
        time.sleep(STEP)

        # The Render tab: the workloads' GPU time, from the GPU's timestamps.
        click(window, *RENDER_TAB)
        log = wait_for_text(program, folder, "the Render tab", lambda t: "Average Renderer (GPU): " in t)
        gpu = float(log.split("Average Renderer (GPU): ")[1].split("ms")[0])
        if not 0 < gpu < 1000:
            fail("the Render tab shows a GPU time of %f ms" % gpu, program)
    finally:
        program.kill()


if __name__ == "__main__":
    sys.exit(run_cases(globals(), "debugger-milestone-"))
