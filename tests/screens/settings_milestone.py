#!/usr/bin/python3
"""The configuration modal in the program, on a private Xvfb server with
lavapipe, SDL's disk audio and a virtual controller (the program's host of
tests/program), in a fresh application folder.

    settings_milestone.py --host PATH --program-tests DIR --golden DIR [--make-goldens DIR]

"Settings" opens the modal on General; the tabs switch by keyboard (Right
and Return on the tab bar) and by the controller's shoulders, each matching
its golden image. On Controls, A is rebound by capture from a controller
button, then from a stick past half travel; on Sound, Main Volume is set to
50 with the mouse. A quit with the modal open and a second start show the
values again, and the files hold them (read by Python's json).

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


def run(a, folder, m):
    counts = []  # every comparison's count, for the failure message and SCREENS_COUNTS
    app = os.path.join(folder, "data", "DHVLMavlenized")

    def load(name):
        with open(os.path.join(app, name)) as f:
            return json.load(f)

    def start():
        os.makedirs(os.path.join(folder, "runtime"), mode=0o700, exist_ok=True)
        env = {k: v for k, v in os.environ.items() if not k.startswith("MAVLEN_FILE_DIALOG")}
        env.update(XDG_DATA_HOME=os.path.join(folder, "data"), XDG_RUNTIME_DIR=os.path.join(folder, "runtime"),
                   SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=os.path.join(folder, "audio.raw"))
        program = m.Program([a.host], env)
        program.wait_for("the window", lambda: m.window_id() is not None, 120)
        window = m.window_id()
        program.wait_for("the launcher", lambda: m.launcher_shown(window), 120)
        return program, window

    def save(img, path):
        subprocess.run(["convert", "-size", "%dx%d" % (img.shape[1], img.shape[0]), "-depth", "8", "rgb:-", path],
                       input=img.tobytes(), check=True)

    def difference(img, name):
        """Regions of the window's picture (header, below it) with more pixels
        beyond the fuzz from a golden image than they may have, with counts."""
        shot = os.path.join(folder, name + ".png")
        save(img, shot)
        if a.make_goldens:
            shutil.copy(shot, os.path.join(a.make_goldens, name + ".png"))
            return {}
        out = {}
        for region, allowed in TOLERANCE_OF.get(name, TOLERANCE).items():
            count = m.differing_pixels(os.path.join(a.golden, name + ".png"), shot, "6%", region)
            counts.append("%s %s: %d" % (name, region, count))
            if count > allowed:
                out[region] = count
        return out

    shown = {"last": None}  # the golden the window last matched

    def matches(program, window, name):
        if a.make_goldens:
            time.sleep(2 * m.STEP)
        img = m.capture(window)
        if img is not None and not difference(img, name):
            shown["last"] = name
            return True
        return False

    def expect_golden(program, window, name, what):
        # The picture settles over a few frames; its last state counts.
        deadline = time.monotonic() + 8 * m.STEP
        while time.monotonic() < deadline:
            if matches(program, window, name):
                return
            time.sleep(m.STEP)
        img = m.capture(window)
        keep = os.environ.get("SCREENS_FAILED_SHOTS")
        if keep and img is not None:
            save(img, os.path.join(keep, name + ".png"))
        m.fail("%s does not match its golden image %s.png (pixels differing by region: %s)\n%s" %
               (what, name, difference(img, name) if img is not None else "no picture", "\n".join(counts[-12:])),
               program)

    def pad_press(program, button):
        program.pad("button %d 1" % button)
        time.sleep(0.3)
        program.pad("button %d 0" % button)

    def on_tab_of(window, name):
        """The header (the tab bar) as in a golden: the page below may differ."""
        img = m.capture(window)
        if img is None:
            return False
        shot = os.path.join(folder, "header.png")
        save(img, shot)
        return m.differing_pixels(os.path.join(a.golden, name + ".png"), shot, "6%", HEADER) <= TOLERANCE[HEADER]

    def press_pad_until(program, window, button, name, what):
        # A press is repeated only while the tab it left is still shown: under
        # load a late press would otherwise be followed by one that moves past.
        before = shown["last"]
        for _ in range(4):
            pad_press(program, button)
            deadline = time.monotonic() + 2 * m.STEP
            while time.monotonic() < deadline:
                if matches(program, window, name):
                    return
                time.sleep(m.STEP / 3)
            if before is None or not on_tab_of(window, before):
                break
        expect_golden(program, window, name, what)

    def open_settings(program, window):
        m.key(window, "space")  # skips the intro
        time.sleep(m.STEP)
        m.focus_launcher_option(program, window, 2)
        m.press_until(program, window, ["Return"], lambda: not m.launcher_shown(window), "modal", tries=3)

    def click(window, x, y):
        # The UI counts the mouse as used after a long move: first far away.
        subprocess.run(["xdotool", "mousemove", "--window", window, "5", "5"], check=True)
        time.sleep(0.5)
        subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y)], check=True)
        time.sleep(m.STEP)
        subprocess.run(["xdotool", "click", "--window", window, "1"], check=True)

    def quit_by_window(program, window):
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

    def controller_a(controls):
        for profile in controls["profiles"]:
            if profile["device"] != "Keyboard":
                return [(f["input_type"], f["input_id"]) for f in profile["mappings"]["A"]]
        m.fail("controls.json has no controller profile: %r" % controls)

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
        # F11 switches the window mode at once (no Apply) and back; the page
        # shows it. The file is written at the next Apply only, and without a
        # window manager the X server keeps the window's size.
        m.key(window, "F11")
        time.sleep(m.STEP)
        # Back (the pad's button 3, the controller's X) hands the focus, and
        # its pulse, from the clicked choice to the tab.
        pad_press(program, 3)
        expect_golden(program, window, "graphics_fullscreen", "Graphics after F11")
        m.key(window, "F11")
        time.sleep(m.STEP)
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--program-tests", required=True)
    parser.add_argument("--golden", required=True)
    parser.add_argument("--make-goldens")
    a = parser.parse_args()
    sys.path.insert(0, a.program_tests)
    import milestone as m

    from program_process import run_in_fresh_folder
    return run_in_fresh_folder("screens-milestone-", lambda folder: run(a, folder, m))


if __name__ == "__main__":
    sys.exit(main())
