#!/usr/bin/python3
"""The program on a private Xvfb server with lavapipe: settings survive a quit.

    settings_run.py --exe PATH --program-tests DIR

A stored graphics file whose downsampling entry is a string still lets the
program start and keeps its other values; a quit by the window's close
request with the configuration modal open ("Settings") writes the pages that
apply at once, one without the modal writes nothing. Files are read back with
Python's json.
"""
import argparse
import json
import os
import subprocess
import sys
import time


def run(a, folder):
    sys.path.insert(0, a.program_tests)
    import milestone as m

    app = os.path.join(folder, "data", "DHVLMavlenized")
    os.makedirs(app)
    with open(os.path.join(app, "sound.json"), "w") as f:
        json.dump({"main_volume": 50}, f)
    with open(os.path.join(app, "graphics.json"), "w") as f:
        json.dump({"res_option": "Original", "ds_option": "2x", "ar_option": "Original"}, f)

    def load(name):
        with open(os.path.join(app, name)) as f:
            return json.load(f)

    def start():
        # The launcher's look is the launcher's business: a running window
        # and a few seconds for the UI to come up are enough here.
        os.makedirs(os.path.join(folder, "runtime"), mode=0o700, exist_ok=True)
        program = m.Program([a.exe], dict(os.environ, XDG_DATA_HOME=os.path.join(folder, "data"),
                                          XDG_RUNTIME_DIR=os.path.join(folder, "runtime"), SDL_AUDIODRIVER="disk",
                                          SDL_DISKAUDIOFILE=os.path.join(folder, "audio.raw")))
        program.wait_for("the window", lambda: m.window_id() is not None, 120)
        window = m.window_id()
        program.wait_for("a picture", lambda: m.capture(window) is not None and m.capture(window).max() > 0, 120)
        time.sleep(4 * m.STEP)
        return program, window

    def quit_by_window(program, window):
        m.close_request(window)
        try:
            status = program.proc.wait(60)
        except subprocess.TimeoutExpired:
            m.fail("the close request did not end the program", program)
        if status != 0:
            m.fail("status %d after the close request" % status, program)
        for bad in ("terminate called", "AddressSanitizer", "runtime error", "could not be prepared"):
            if bad in program.stderr() or bad in program.stdout():
                m.fail("the program failed uncleanly (%s)" % bad, program)

    # First start: the odd downsampling entry is no reason to stop.
    program, window = start()
    try:
        quit_by_window(program, window)
    finally:
        program.kill()
    if load("sound.json") != {"main_volume": 50}:
        m.fail("a quit from the launcher rewrote sound.json: %r" % load("sound.json"))
    graphics = load("graphics.json")
    if graphics.get("res_option") != "Original" or graphics.get("ar_option") != "Original":
        m.fail("the graphics file lost its values: %r" % graphics)

    # Second start: Settings, then the window's close request with the modal open.
    program, window = start()
    try:
        m.key(window, "space")  # skips the intro
        time.sleep(m.STEP)
        m.focus_launcher_option(program, window, 2)  # Settings
        launcher = m.capture(window).astype(int)
        m.key(window, "Return")
        # The modal dims and covers the launcher: most of the picture changes.
        program.wait_for("the modal", lambda: abs(m.capture(window).astype(int) - launcher).mean() > 8, 60)
        quit_by_window(program, window)
    finally:
        program.kill()
    sound = load("sound.json")
    if sound != {"main_volume": 50, "bgm_volume": 100}:
        m.fail("the quit with the modal open did not write sound.json as loaded: %r" % sound)
    for name in ("general.json", "controls.json"):
        if not isinstance(load(name), dict):
            m.fail("%s holds no JSON object" % name)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--program-tests", required=True)
    a = parser.parse_args()
    sys.path.insert(0, a.program_tests)
    from program_process import run_in_fresh_folder
    return run_in_fresh_folder("screens-settings-", lambda folder: run(a, folder))


if __name__ == "__main__":
    sys.exit(main())
