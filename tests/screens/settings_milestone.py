#!/usr/bin/python3
"""The configuration modal in the program, on a private Xvfb server with
lavapipe, SDL's disk audio and a virtual controller (the program's host of
tests/program), in a fresh application folder.

    settings_milestone.py --host PATH --program-tests DIR --golden DIR [--make-goldens DIR]
                          [--synthgame ROM] [settings | in_game | fullscreen]

"Settings" opens the modal on General; the tabs switch by keyboard (Right
and Return on the tab bar) and by the controller's shoulders, each matching
its golden image. On Controls, A is rebound by capture from a controller
button, then from a stick past half travel; on Sound, Main Volume is set to
50 with the mouse. A quit with the modal open and a second start show the
values again, and the files hold them (read by Python's json).

in_game (with the synthetic game's ROM): the modal over the running game;
see run_in_game. fullscreen: F11 under a window manager; see run_fullscreen.

Golden images: made once with --make-goldens, looked at, checked against the
layout and the theme; never remade to let a run pass.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import time

import numpy

# The window is 1600 x 900. The controls in the modal that the mouse reaches: A's first binding, Main Volume's track at its middle, the
# "Original" choice of Aspect Ratio, the unapplied-changes prompt's Apply.
A_BINDING = (453, 365)
MAIN_VOLUME_MIDDLE = (323, 179)
ASPECT_RATIO_ORIGINAL = (121, 335)
PROMPT_APPLY = (605, 519)
# Pixels that may differ from a golden (beyond the fuzz): in the header the
# focused tab's colour pulses; below it (the page and the footer's prompts)
# only a few, where a changed binding glyph alone is about ninety.
HEADER = "1600x120+0+0"
BELOW_HEADER = "1600x780+0+120"
TOLERANCE = {HEADER: 3000, BELOW_HEADER: 40}
# The prompt's focused button pulses too; the prompt itself is tens of
# thousands of pixels.
TOLERANCE_OF = {"graphics_prompt": {HEADER: 3000, BELOW_HEADER: 3000}}


class Screens:
    """One application folder's runs of the program: its files, golden
    comparisons, the pad and the mouse."""

    def __init__(self, a, folder, m):
        self.a, self.folder, self.m = a, folder, m
        self.counts = []  # every comparison's count, for the failure message and SCREENS_COUNTS
        self.app = os.path.join(folder, "data", "DHVLMavlenized")
        self.last_shown = None

    def load(self, name):
        with open(os.path.join(self.app, name)) as f:
            return json.load(f)

    def start(self):
        m = self.m
        os.makedirs(os.path.join(self.folder, "runtime"), mode=0o700, exist_ok=True)
        env = {k: v for k, v in os.environ.items() if not k.startswith("MAVLEN_FILE_DIALOG")}
        env.update(XDG_DATA_HOME=os.path.join(self.folder, "data"),
                   XDG_RUNTIME_DIR=os.path.join(self.folder, "runtime"),
                   SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=os.path.join(self.folder, "audio.raw"))
        program = m.Program([self.a.host], env)
        program.wait_for("the window", lambda: m.window_id() is not None, 120)
        window = m.window_id()
        program.wait_for("the launcher", lambda: m.launcher_shown(window), 120)
        return program, window

    @staticmethod
    def save(img, path):
        subprocess.run(["convert", "-size", "%dx%d" % (img.shape[1], img.shape[0]), "-depth", "8", "rgb:-", path],
                       input=img.tobytes(), check=True)

    def difference(self, img, name):
        """Regions of the window's picture (header, below it) with more pixels
        beyond the fuzz from a golden image than they may have, with counts."""
        shot = os.path.join(self.folder, name + ".png")
        self.save(img, shot)
        if self.a.make_goldens:
            shutil.copy(shot, os.path.join(self.a.make_goldens, name + ".png"))
            return {}
        out = {}
        for region, allowed in TOLERANCE_OF.get(name, TOLERANCE).items():
            count = self.m.differing_pixels(os.path.join(self.a.golden, name + ".png"), shot, "6%", region)
            self.counts.append("%s %s: %d" % (name, region, count))
            if count > allowed:
                out[region] = count
        return out

    def matches(self, program, window, name):
        if self.a.make_goldens:
            time.sleep(2 * self.m.STEP)
        img = self.m.capture(window)
        if img is not None and not self.difference(img, name):
            self.last_shown = name  # the golden the window last matched
            return True
        return False

    def expect_golden(self, program, window, name, what):
        m = self.m
        # The picture settles over a few frames; its last state counts.
        deadline = time.monotonic() + 8 * m.STEP
        while time.monotonic() < deadline:
            if self.matches(program, window, name):
                return
            time.sleep(m.STEP)
        img = m.capture(window)
        keep = os.environ.get("SCREENS_FAILED_SHOTS")
        if keep and img is not None:
            self.save(img, os.path.join(keep, name + ".png"))
        m.fail("%s does not match its golden image %s.png (pixels differing by region: %s)\n%s" %
               (what, name, self.difference(img, name) if img is not None else "no picture",
                "\n".join(self.counts[-12:])), program)

    @staticmethod
    def pad_press(program, button):
        program.pad("button %d 1" % button)
        time.sleep(0.3)
        program.pad("button %d 0" % button)

    def on_tab_of(self, window, name):
        """The header (the tab bar) as in a golden: the page below may differ."""
        img = self.m.capture(window)
        if img is None:
            return False
        shot = os.path.join(self.folder, "header.png")
        self.save(img, shot)
        return (self.m.differing_pixels(os.path.join(self.a.golden, name + ".png"), shot, "6%", HEADER)
                <= TOLERANCE[HEADER])

    @staticmethod
    def press_while_unmoved(program, step, button, reached, where):
        """Presses a pad button until reached(). A press is repeated only while
        where() (what the window shows, None when unknown) is still what it was
        before the first: under load a late press would otherwise be followed
        by one that moves past. Whether it was reached."""
        before = where()
        for _ in range(4):
            Screens.pad_press(program, button)
            deadline = time.monotonic() + 2 * step
            while time.monotonic() < deadline:
                if reached():
                    return True
                time.sleep(step / 3)
            if before is None or where() != before:
                break
        return False

    def press_pad_until(self, program, window, button, name, what):
        before = self.last_shown
        where = lambda: before if before is not None and self.on_tab_of(window, before) else None
        if not self.press_while_unmoved(program, self.m.STEP, button,
                                        lambda: self.matches(program, window, name), where):
            self.expect_golden(program, window, name, what)

    def open_settings(self, program, window):
        m = self.m
        m.key(window, "space")  # skips the intro
        time.sleep(m.STEP)
        m.focus_launcher_option(program, window, 2)
        m.press_until(program, window, ["Return"], lambda: not m.launcher_shown(window), "modal", tries=3)

    def click(self, window, x, y):
        # The UI counts the mouse as used after a long move: first far away.
        subprocess.run(["xdotool", "mousemove", "--window", window, "5", "5"], check=True)
        time.sleep(0.5)
        subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y)], check=True)
        time.sleep(self.m.STEP)
        subprocess.run(["xdotool", "click", "--window", window, "1"], check=True)

    def quit_by_window(self, program, window):
        m = self.m
        m.close_request(window)
        try:
            status = program.proc.wait(60)
        except subprocess.TimeoutExpired:
            m.fail("the close request did not end the program", program)
        if status != 0:
            m.fail("status %d after the close request" % status, program)
        for bad in ("terminate called", "AddressSanitizer", "runtime error"):
            if bad in program.stderr() or bad in program.stdout():
                m.fail("the program failed uncleanly (%s)" % bad, program)

    def controller_a(self, controls):
        for profile in controls["profiles"]:
            if profile["device"] != "Keyboard":
                return [(f["input_type"], f["input_id"]) for f in profile["mappings"]["A"]]
        self.m.fail("controls.json has no controller profile: %r" % controls)


def run(a, folder, m):
    s = Screens(a, folder, m)
    counts, load, start, matches, expect_golden = s.counts, s.load, s.start, s.matches, s.expect_golden
    pad_press, press_pad_until, open_settings, click = s.pad_press, s.press_pad_until, s.open_settings, s.click
    quit_by_window, controller_a = s.quit_by_window, s.controller_a

    # First start: every tab against its golden image, by keyboard and shoulders.
    program, window = start()
    try:
        open_settings(program, window)
        expect_golden(program, window, "general", "General, as Settings opens it")
        m.press_until(program, window, ["Right", "Return"], lambda: matches(program, window, "graphics"),
                      "Graphics by keyboard", tries=3)
        # Graphics: Aspect Ratio "Original" stays pending; the next tab first
        # asks about the unapplied change, and Apply writes it.
        click(window, *ASPECT_RATIO_ORIGINAL)
        time.sleep(m.STEP)
        if load("graphics.json").get("ar_option") != "Expand":
            m.fail("a pending Aspect Ratio was written before Apply: %r" % load("graphics.json"))
        press_pad_until(program, window, 10, "graphics_prompt", "the unapplied-changes prompt")
        if load("graphics.json").get("ar_option") != "Expand":
            m.fail("the prompt wrote the pending Aspect Ratio: %r" % load("graphics.json"))
        # The prompt offers Discard first; Apply by the mouse. The tab stays.
        click(window, *PROMPT_APPLY)
        time.sleep(m.STEP)
        if load("graphics.json").get("ar_option") != "Original":
            m.fail("Apply did not write Aspect Ratio: %r" % load("graphics.json"))
        # Back (the pad's button 3, the controller's X) hands the focus, and
        # its pulse, from the clicked choice to the tab. (F11 is the full-screen
        # case's: without a window manager the renderer draws a full-screen
        # picture into a window the X server keeps at its size.)
        pad_press(program, 3)
        expect_golden(program, window, "graphics_applied", "Graphics after Apply")
        press_pad_until(program, window, 10, "controls", "Controls after the right shoulder")
        press_pad_until(program, window, 10, "sound", "Sound after the right shoulder")
        press_pad_until(program, window, 10, "mods", "Mods after the right shoulder")
        press_pad_until(program, window, 9, "sound", "Sound after the left shoulder")
        # Sound: Main Volume 50 by a click on the middle of its track. The
        # pictures are compared after a shoulder press, in the controller's
        # look (the pointer's hover would depend on timing).
        click(window, *MAIN_VOLUME_MIDDLE)
        time.sleep(m.STEP)
        press_pad_until(program, window, 9, "controls", "Controls after the left shoulder")
        press_pad_until(program, window, 10, "sound_half", "Sound with Main Volume at 50")
        # Controls: A from a controller button (X: the pad's button 3 in the
        # program's controller database), then from the left stick.
        press_pad_until(program, window, 9, "controls", "Controls after the left shoulder")
        click(window, *A_BINDING)
        time.sleep(m.STEP)
        pad_press(program, 3)
        time.sleep(m.STEP)
        press_pad_until(program, window, 10, "sound_half", "Sound, leaving Controls")
        if controller_a(load("controls.json"))[0] != (3, 2):
            m.fail("the button capture did not reach controls.json: %r" % controller_a(load("controls.json")))
        press_pad_until(program, window, 9, "controls_a_button", "Controls with A bound to the controller's X")
        click(window, *A_BINDING)
        time.sleep(m.STEP)
        # A quarter of the travel is no choice; past half travel (right) is.
        program.pad("axis 0 8000")
        time.sleep(m.STEP)
        program.pad("axis 0 24000")
        time.sleep(1)
        program.pad("axis 0 0")
        time.sleep(m.STEP)
        press_pad_until(program, window, 10, "sound_half", "Sound, leaving Controls again")
        press_pad_until(program, window, 9, "controls_a_stick", "Controls with A bound to the stick's right")
        # The window's close request with the modal open writes what applies at once.
        quit_by_window(program, window)
    finally:
        program.kill()

    sound = load("sound.json")
    if sound.get("main_volume") != 50:
        m.fail("sound.json does not hold Main Volume 50: %r" % sound)
    a_fields = controller_a(load("controls.json"))
    if a_fields[0] != (4, 1):
        m.fail("controls.json does not hold A on the stick's right: %r" % a_fields)
    graphics = load("graphics.json")
    if graphics.get("ar_option") != "Original" or graphics.get("wm_option") != "Windowed":
        m.fail("graphics.json lost Apply or the window mode: %r" % graphics)
    if not isinstance(graphics.get("res_option"), str) or not isinstance(graphics.get("ds_option"), (int, float)) \
            or isinstance(graphics.get("ds_option"), bool):
        m.fail("graphics.json: enum keys as text and a numeric ds_option expected: %r" % graphics)

    # Second start: the values are shown again.
    program, window = start()
    try:
        open_settings(program, window)
        expect_golden(program, window, "general", "General after the restart")
        press_pad_until(program, window, 9, "mods", "Mods after the left shoulder (wrapping)")
        press_pad_until(program, window, 9, "sound_half", "Sound after the restart")
        press_pad_until(program, window, 9, "controls_a_stick", "Controls after the restart")
        quit_by_window(program, window)
    finally:
        program.kill()
    if os.environ.get("SCREENS_COUNTS"):
        with open(os.environ["SCREENS_COUNTS"], "w") as f:
            f.write("\n".join(counts) + "\n")
    if load("sound.json").get("main_volume") != 50 or controller_a(load("controls.json"))[0] != (4, 1):
        m.fail("the second run lost the values: %r %r" % (load("sound.json"), controller_a(load("controls.json"))))


# The synthetic game's pad buttons (synthgame/game/frame_loop.h prints them).
GAME_A, GAME_B, GAME_DPAD_DOWN = 0x8000, 0x4000, 0x0400
# The virtual pad's buttons in the program's controller database: b1 is the
# controller's A, b3 its X (B's default binding), b6 Start (an Apply menu
# input), b12 the D-pad's down.
PAD_A, PAD_X, PAD_START, PAD_DPAD_DOWN = 1, 3, 6, 12


# The tabs' stretches of the header, left to right (General, Graphics,
# Controls, Sound, Mods): the selected tab is underlined across its width, in
# grey, or in the theme's orange while it has the focus, whatever the modal
# lies over.
TAB_SPANS = [(54, 211), (211, 386), (386, 554), (554, 690), (690, 813)]
TAB_UNDERLINE_ROWS = (113, 117)


def selected_tab(img):
    """The index of the one tab drawn as selected, or None."""
    band = img[TAB_UNDERLINE_ROWS[0]:TAB_UNDERLINE_ROWS[1]].astype(int)
    lit = (band[:, :, 0] > 120) & (band[:, :, 1] > 120)
    covered = [lit[:, x0:x1].any(axis=0).mean() for x0, x1 in TAB_SPANS]
    underlined = [i for i, c in enumerate(covered) if c > 0.9]
    return underlined[0] if len(underlined) == 1 and sorted(covered)[-2] < 0.2 else None


def press_pad_until_tab(m, program, window, button, index, what):
    """Presses a pad button (a shoulder) until the tab is the selected one."""
    def where():
        img = m.capture(window)
        return selected_tab(img) if img is not None else None
    if Screens.press_while_unmoved(program, m.STEP, button, lambda: where() == index, where):
        return
    img = m.capture(window)
    keep = os.environ.get("SCREENS_FAILED_SHOTS")
    if keep and img is not None:
        Screens.save(img, os.path.join(keep, "tab.png"))
    m.fail("no %s after the shoulder presses (the tab drawn as selected: %s)" %
           (what, selected_tab(img) if img is not None else "no picture"), program)


def picture_faults(m, img, expanded):
    """What lies out of place in the window's picture of the game: the game's
    4:3 picture fills the window's height, centred; beside it black bars
    (Original), or the game's background out to the window's edges, where its
    screen-wide fill reaches in Expand. The picture's first and last 28 game
    columns are the game's background between rows 60 and 220 (the triangle
    starts at column 40, the anchored images end before column 290), so its
    edges show where it lies. Four window pixels (a game pixel) at each edge are left to
    the scaling filter."""
    h, w = img.shape[0], img.shape[1]
    scale = h / m.GAME_H
    x0 = (w - m.GAME_W * scale) / 2
    x1 = x0 + m.GAME_W * scale
    inner, seam = int(28 * scale), 4
    # Game rows 60 to 220: the fade band above, the HUD figures below and the
    # plain HUD image at (24, 40) reach into the edge columns.
    top, bottom = int(60 * scale), int(220 * scale)
    background = numpy.array(m.GAME_BACKGROUND)
    beside = numpy.array(m.GAME_BACKGROUND if expanded else (0, 0, 0))
    left, right = int(x0), int(numpy.ceil(x1))
    areas = [("the left of the picture", img[:, : left - seam], beside),
             ("the right of the picture", img[:, right + seam:], beside),
             ("the picture's left edge", img[top:bottom, left + seam: left + inner], background),
             ("the picture's right edge", img[top:bottom, right - inner: right - seam], background)]
    faults = []
    for what, area, want in areas:
        off = numpy.abs(area.astype(int) - want).max(axis=2) > 3
        if area.size == 0 or off.any():
            faults.append("%s: %d of %d pixels differ from %s" % (what, int(off.sum()), off.size, tuple(want)))
    scene = m.frame_matches(img, m.PAD_NEUTRAL)
    if scene:
        faults.append(scene)
    return faults


def expect_picture(m, program, window, expanded, what):
    last = ["no picture"]

    shot = [None]

    def placed():
        img = shot[0] = m.capture(window)
        last[0] = picture_faults(m, img, expanded) if img is not None else ["no picture"]
        return not last[0]

    try:
        program.wait_for(what, placed, 30)
    except AssertionError:
        keep = os.environ.get("SCREENS_FAILED_SHOTS")
        if keep and shot[0] is not None:
            Screens.save(shot[0], os.path.join(keep, "picture.png"))
        m.fail("%s: %s" % (what, "; ".join(last[0])), program)


def pad_lines(program):
    """The game's pad lines so far: (frame, buttons, stick x, stick y)."""
    out = []
    for line in program.stdout_lines():
        if line.startswith("synthgame: frame "):
            f = line.split()
            out.append((int(f[2]), int(f[4], 16), int(f[5]), int(f[6])))
    return out


def expect_reads(m, program, window, press, release, shown, absent, what):
    """Holds the pad's inputs until the game's pad line shows the buttons
    `shown` (and a stick right for an axis press), then for a second more:
    no line that shows them may hold a button of `absent`; the frames' pad
    rectangle takes the line's colour. Then lets go until the game reads a
    neutral pad again."""
    seen = len(pad_lines(program))
    for command in press:
        program.pad(command)
    stick = any(c.startswith("axis") for c in press)

    def reads():
        lines = pad_lines(program)[seen:]
        return lines and lines[-1][1] & shown == shown and (not stick or lines[-1][2] > 0)

    program.wait_for("%s in the game's pad line" % what, reads, 30)
    _, buttons, x, y = pad_lines(program)[-1]
    m.wait_for_frame_like(program, window, m.pad_colour(buttons, x, y), "the frames with %s" % what)
    time.sleep(1)
    wrong = [l for l in pad_lines(program)[seen:] if l[1] & shown == shown and l[1] & absent]
    if wrong:
        m.fail("with %s the game read %04X as well: %r" % (what, absent, wrong[:3]), program)
    for command in release:
        program.pad(command)
    m.wait_for_frame_like(program, window, m.PAD_NEUTRAL, "the frames after %s is let go" % what)


def run_in_game(a, folder, m):
    """The modal over the running game: Aspect Ratio "Original" applied on
    Graphics pillarboxes the game's picture; A rebound on Controls, from the
    controller's X and then from the stick's right, is what the game reads
    once the modal is closed; a restart keeps both in effect."""
    s = Screens(a, folder, m)
    m.store_rom(a, folder)

    def start_game():
        # The pointer off the window, which would put the UI in mouse mode.
        subprocess.run(["xdotool", "mousemove", "0", "0"], check=True)
        program, window = s.start()
        m.key(window, "space")  # skips the intro
        time.sleep(m.STEP)
        m.focus_launcher_option(program, window, 0)
        m.press_until(program, window, ["Return"], lambda: m.game_shown(window), "the game", tries=8)
        m.wait_for_frame_like(program, window, m.PAD_NEUTRAL, "the game's frames")
        return program, window

    def back_to_game(program, window):
        subprocess.run(["xdotool", "mousemove", "0", "0"], check=True)
        m.press_until(program, window, ["Escape"], lambda: m.game_shown(window), "the game after the modal", tries=3)

    program, window = start_game()
    try:
        m.press_until(program, window, ["Escape"], lambda: not m.game_shown(window), "the modal over the game")
        program.wait_for("General over the game", lambda: selected_tab(m.capture(window)) == 0, 30)
        press_pad_until_tab(m, program, window, 10, 1, "Graphics over the game")
        s.click(window, *ASPECT_RATIO_ORIGINAL)
        time.sleep(m.STEP)
        # Apply by the controller's Start (a first press may only take the UI
        # out of mouse mode).
        for _ in range(4):
            s.pad_press(program, PAD_START)
            time.sleep(m.STEP)
            if s.load("graphics.json").get("ar_option") == "Original":
                break
        else:
            m.fail("Start did not apply Aspect Ratio: %r" % s.load("graphics.json"), program)
        press_pad_until_tab(m, program, window, 10, 2, "Controls over the game")
        s.click(window, *A_BINDING)
        time.sleep(m.STEP)
        s.pad_press(program, PAD_X)
        time.sleep(m.STEP)
        back_to_game(program, window)
        if s.controller_a(s.load("controls.json"))[0] != (3, 2):
            m.fail("closing the modal did not write A on X: %r" % s.controller_a(s.load("controls.json")), program)
        expect_picture(m, program, window, False, "the game's picture after Apply of Original")
        # X reads as A (and still as B, its own default); the controller's A
        # no longer does: beside the D-pad's down it reads the D-pad alone.
        expect_reads(m, program, window, ["button %d 1" % PAD_X], ["button %d 0" % PAD_X], GAME_A | GAME_B, 0,
                     "X held")
        expect_reads(m, program, window, ["button %d 1" % PAD_A, "button %d 1" % PAD_DPAD_DOWN],
                     ["button %d 0" % PAD_A, "button %d 0" % PAD_DPAD_DOWN], GAME_DPAD_DOWN, GAME_A,
                     "A and the D-pad's down held")
        # The modal again, on Controls: A from the stick's right.
        m.press_until(program, window, ["Escape"], lambda: not m.game_shown(window), "the modal over the game again")
        program.wait_for("Controls, as the modal was left", lambda: selected_tab(m.capture(window)) == 2, 30)
        s.click(window, *A_BINDING)
        time.sleep(m.STEP)
        program.pad("axis 0 24000")
        time.sleep(1)
        program.pad("axis 0 0")
        time.sleep(m.STEP)
        back_to_game(program, window)
        if s.controller_a(s.load("controls.json"))[0] != (4, 1):
            m.fail("closing the modal did not write A on the stick: %r" % s.controller_a(s.load("controls.json")),
                   program)
        expect_reads(m, program, window, ["axis 0 24000"], ["axis 0 0"], GAME_A, 0, "the stick's right")
        expect_reads(m, program, window, ["button %d 1" % PAD_X], ["button %d 0" % PAD_X], GAME_B, GAME_A,
                     "X held again")
        status = m.quit_by_controller(program, window, "first run")
        if status != 0:
            m.fail("status %d after Quit" % status, program)
    finally:
        program.kill()

    # The next start: both in effect from the files.
    program, window = start_game()
    try:
        expect_picture(m, program, window, False, "the game's picture after the restart")
        expect_reads(m, program, window, ["axis 0 24000"], ["axis 0 0"], GAME_A, 0, "the stick's right after the restart")
        expect_reads(m, program, window, ["button %d 1" % PAD_X], ["button %d 0" % PAD_X], GAME_B, GAME_A,
                     "X held after the restart")
        status = m.quit_by_controller(program, window, "second run")
        if status != 0:
            m.fail("status %d after Quit in the second run" % status, program)
    finally:
        program.kill()


def window_geometry(window):
    """The window's absolute position and size on the X server."""
    r = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True)
    values = {}
    for line in r.stdout.splitlines():
        key, _, value = line.strip().partition(":")
        if key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            values[key] = int(value)
    return tuple(values.get(k) for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))


def fullscreen_state(window):
    r = subprocess.run(["xprop", "-id", window, "_NET_WM_STATE"], capture_output=True, text=True)
    return "_NET_WM_STATE_FULLSCREEN" in r.stdout


def run_fullscreen(a, folder, m):
    """F11 under a window manager (evilwm, which follows the window-state
    requests of full screen): the window covers the whole screen, and the
    launcher is drawn over all of it; F11 again gives back the 1600 x 900
    window. Without a window manager the X server keeps the window's size."""
    s = Screens(a, folder, m)
    # "fixed": the X server's built-in font (it draws no text of its own here).
    wm = subprocess.Popen(["evilwm", "-fn", "fixed"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + 30
        while "window id #" not in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                                  capture_output=True, text=True).stdout:
            if wm.poll() is not None or time.monotonic() > deadline:
                m.fail("the window manager did not start: %s" % wm.stderr.read().decode(errors="replace"))
            time.sleep(0.2)
        screen = subprocess.run(["xdpyinfo"], capture_output=True, text=True).stdout
        if "dimensions:    1920x1080 pixels" not in screen:
            m.fail("the X server's screen is not 1920 x 1080")
        subprocess.run(["xdotool", "mousemove", "0", "0"], check=True)
        program, window = s.start()
        try:
            if window_geometry(window)[2:] != (1600, 900) or fullscreen_state(window):
                m.fail("the window starts as %r, full screen %s" % (window_geometry(window), fullscreen_state(window)),
                       program)
            # The window manager gives the keyboard to the window under the
            # pointer; keys then come as the X server's own.
            subprocess.run(["xdotool", "mousemove", "--window", window, "800", "450"], check=True)
            subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
            m.key(window, "space")  # skips the intro
            time.sleep(m.STEP)

            state = [None]

            def covers():
                img = m.capture(window)
                state[0] = (window_geometry(window), fullscreen_state(window), None if img is None else img.shape)
                return (state[0][:2] == ((0, 0, 1920, 1080), True) and img is not None
                        and img.shape[:2] == (1080, 1920) and m.launcher_shown(window))

            try:
                m.press_until(program, window, ["F11"], covers, "full-screen window covering the screen", tries=3)
            except AssertionError as e:
                m.fail("%s (geometry, full-screen state, picture: %r)" % (e, state[0]))
            # The launcher's backdrop reaches every corner of the screen.
            img = m.capture(window)
            corners = [m.pixel(img, x, y) for x, y in ((2, 2), (1917, 2), (2, 1077), (1917, 1077))]
            if any(max(c) < 40 for c in corners):
                m.fail("the full-screen picture leaves a corner unpainted: %r" % corners, program)

            def windowed():
                return window_geometry(window)[2:] == (1600, 900) and not fullscreen_state(window)

            m.press_until(program, window, ["F11"], windowed, "1600 x 900 window after F11 again", tries=3)
            program.wait_for("the launcher in the window again", lambda: m.launcher_shown(window), 30)
            s.quit_by_window(program, window)
        finally:
            program.kill()
    finally:
        wm.kill()
        wm.wait()
    # F11 changes the saved window mode without writing it; twice is where it began.
    if s.load("graphics.json").get("wm_option") != "Windowed":
        m.fail("graphics.json holds a window mode of %r" % s.load("graphics.json").get("wm_option"))


CASES = {"settings": run, "in_game": run_in_game, "fullscreen": run_fullscreen}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--program-tests", required=True)
    parser.add_argument("--golden", required=True)
    parser.add_argument("--make-goldens")
    parser.add_argument("--synthgame", help="the synthetic game's ROM (in_game)")
    parser.add_argument("case", nargs="?", default="settings", choices=sorted(CASES))
    a = parser.parse_args()
    sys.path.insert(0, a.program_tests)
    import milestone as m

    from program_process import run_in_fresh_folder
    return run_in_fresh_folder("screens-milestone-", lambda folder: CASES[a.case](a, folder, m))


if __name__ == "__main__":
    sys.exit(main())
