#!/usr/bin/python3
"""The program as a user starts it, on a private Xvfb server with lavapipe and
SDL's disk audio, in a fresh application folder, with a virtual controller.

    milestone.py --host PATH --synthgame ROM CASE

Load ROM through a scripted file dialog (cancel, a wrong file, the synthetic
ROM), then Start Game boots the game with the real renderer, UI, input and
audio; the launcher's Exit, and the window's close request before the game
runs, end the program with status 0. The host attaches a virtual controller
(virtual_pad_host.cpp) for the steps that will drive the game with it.
"""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import numpy

from program_process import WINDOW_TITLE as TITLE, Process, find_window

LAUNCHER_BACKGROUND = (0x1F, 0x63, 0xC2)
GAME_BACKGROUND = (0x18, 0x20, 0x30)
# Time for the UI to take a key (its frames are slow on lavapipe in a sanitizer build).
STEP = 3.0


def fail(message, program=None):
    if program is not None:
        message += "\n--- stdout (tail)\n%s\n--- stderr (tail)\n%s" % (program.stdout()[-4000:],
                                                                     program.stderr()[-4000:])
    raise AssertionError(message)


class Program(Process):
    def __init__(self, argv, env):
        super().__init__(argv, env, stdin=subprocess.PIPE)

    def pad(self, command):
        self.proc.stdin.write((command + "\n").encode())
        self.proc.stdin.flush()

    def wait_for(self, what, predicate, timeout=60):
        deadline = time.monotonic() + timeout
        while True:
            if predicate():
                return
            if self.proc.poll() is not None:
                fail("the program ended (status %d) while waiting for %s" % (self.proc.returncode, what), self)
            if time.monotonic() > deadline:
                fail("timed out waiting for %s" % what, self)
            time.sleep(0.1)

    def kill(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()


window_id = find_window


def window_size(window):
    r = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True)
    w = h = 0
    for line in r.stdout.splitlines():
        line = line.strip()
        if line.startswith("Width:"):
            w = int(line.split()[1])
        if line.startswith("Height:"):
            h = int(line.split()[1])
    return w, h


def capture(window):
    """The window's pixels as an H x W x 3 array, or None."""
    w, h = window_size(window)
    try:
        r = subprocess.run(["import", "-window", window, "-depth", "8", "rgb:-"], capture_output=True, timeout=30)
    except subprocess.TimeoutExpired:
        return None
    if r.returncode != 0 or len(r.stdout) != w * h * 3:
        return None
    return numpy.frombuffer(r.stdout, dtype=numpy.uint8).reshape(h, w, 3)


def key(window, name):
    subprocess.run(["xdotool", "key", "--window", window, name], check=True)


def press_until(program, window, keys, done, what, tries=4):
    """Presses the keys until `done` holds: a key that reaches the UI before it
    takes keys (its frames are slow here) is simply pressed again."""
    for _ in range(tries):
        for k in keys:
            key(window, k)
            time.sleep(STEP)
        if done():
            return
    fail("no %s after %d tries" % (what, tries), program)


# The launcher's options in the 1600 x 900 window, top to bottom: Load ROM
# (Start Game once a ROM is stored), Controls, Settings, Mods, Exit; each
# label's box. The focused one is drawn in the theme's orange.
LAUNCHER_OPTION_BOXES = [(1044, y - 25, 1285, y + 25) for y in (376, 453, 530, 606, 683)]


def launcher_option_lit(window, index):
    img = capture(window)
    if img is None:
        return False
    x0, y0, x1, y1 = LAUNCHER_OPTION_BOXES[index]
    box = img[y0:y1, x0:x1].astype(int)
    orange = (box[:, :, 0] > 200) & (box[:, :, 1] > 140) & (box[:, :, 1] < 225) & (box[:, :, 2] < 160)
    return int(orange.sum()) > 300


def focus_launcher_option(program, window, index, step="Down"):
    """Moves the launcher's focus to an option, one press at a time, until it is
    lit. The number of presses is not fixed: a navigation key (the space that
    skips the intro too) focuses the first option when none is focused, but
    only once the intro has ended and the options take focus, which a slow
    start reaches before that key or not."""
    if launcher_option_lit(window, index):
        return
    press_until(program, window, [step], lambda: launcher_option_lit(window, index),
                "focused launcher option %d" % index, tries=8)


def boxes():
    """Error boxes: windows titled with the program's name other than its own."""
    r = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True)
    ids = [l.split()[0] for l in r.stdout.splitlines() if '"%s"' % TITLE in l]
    return ids[1:] if len(ids) > 1 else []


def close_request(window):
    """WM_DELETE_WINDOW, as a window manager sends it for the close button."""
    subprocess.run([sys.executable, "-c", CLOSE_SCRIPT, window], check=True)


CLOSE_SCRIPT = r"""
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("message", ClientMessage), ("pad", ctypes.c_long * 24)]
d = x.XOpenDisplay(None)
w = int(sys.argv[1], 16)
e = Event()
e.message.type = 33  # ClientMessage
e.message.window = w
e.message.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
e.message.format = 32
e.message.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
e.message.data[1] = 0
x.XSendEvent(d, w, 0, 0, ctypes.byref(e))
x.XFlush(d)
x.XCloseDisplay(d)
"""


def pixel(img, x, y):
    return tuple(int(c) for c in img[y, x])


def near(a, b, tolerance=3):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def launcher_shown(window):
    img = capture(window)
    # Within a few levels: the scene shades the background a little.
    return img is not None and near(pixel(img, img.shape[1] // 2, img.shape[0] - 4), LAUNCHER_BACKGROUND, 12)


class BoxDismisser:
    """Presses Return in every error box (a second window with the program's
    title), as a user dismissing it would; counts them."""

    def __init__(self, main_window):
        self.main, self.count, self.stop = main_window, 0, False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        seen = set()
        while not self.stop:
            r = subprocess.run(["xdotool", "search", "--name", "^%s$" % TITLE], capture_output=True, text=True)
            for w in r.stdout.split():
                if int(w) != int(self.main, 16) and w not in seen:
                    seen.add(w)
                    self.count += 1
                    subprocess.run(["xdotool", "windowfocus", "--sync", w, "key", "--window", w, "Return"],
                                   capture_output=True)
            time.sleep(0.2)

    def close(self):
        self.stop = True
        self.thread.join()


def start_program(host, folder, dialog_lines):
    env = {k: v for k, v in os.environ.items() if not k.startswith("MAVLEN_FILE_DIALOG")}
    env.update(XDG_DATA_HOME=os.path.join(folder, "data"), XDG_RUNTIME_DIR=os.path.join(folder, "runtime"),
               SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=os.path.join(folder, "audio.raw"),
               MAVLEN_FILE_DIALOG_SCRIPT=os.path.join(folder, "dialog.txt"))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    with open(env["MAVLEN_FILE_DIALOG_SCRIPT"], "w") as f:
        f.write("".join(line + "\n" for line in dialog_lines))
    program = Program([host], env)
    program.wait_for("the window", lambda: window_id() is not None, 120)
    window = window_id()
    program.wait_for("the launcher", lambda: launcher_shown(window), 120)
    return program, window


def stored_rom(folder):
    return os.path.join(folder, "data", "DHVLMavlenized", "dhvl.us.1.0.z64")


def test_load_rom_and_start(a, folder):
    notes = os.path.join(folder, "notes.txt")
    with open(notes, "w") as f:
        f.write("not a cartridge\n")
    program, window = start_program(a.host, folder, [notes, "!cancel", a.synthgame])
    try:
        key(window, "space")  # skips the intro
        time.sleep(STEP)
        # A wrong file: the message on standard output, and a box that is dismissed
        # should one be shown (the message is printed once the box is closed).
        # The first option, "Load ROM", focused.
        boxes = BoxDismisser(window)
        focus_launcher_option(program, window, 0)
        press_until(program, window, ["Return"],
                    lambda: "[ERROR] This is not a valid ROM file.\n" in program.stdout(), "error message")
        boxes.close()
        if os.path.exists(stored_rom(folder)):
            fail("a wrong file was stored", program)
        # Cancel: nothing stored, nothing more said.
        key(window, "Return")
        time.sleep(STEP)
        if os.path.exists(stored_rom(folder)) or program.stdout().count("[ERROR]") != 1:
            fail("a cancelled dialog changed something", program)
        # The synthetic ROM: stored as the game's ROM (a lost press above leaves
        # the cancel for this one, which then takes the ROM on its next try).
        press_until(program, window, ["Return"], lambda: os.path.exists(stored_rom(folder)), "stored ROM")
        with open(stored_rom(folder), "rb") as f, open(a.synthgame, "rb") as g:
            if f.read() != g.read():
                fail("the stored ROM differs from the selected one", program)
        # Start Game boots the game: its threads run and see four controllers
        # (single-player mode). The boot opens the save file just before.
        save = os.path.join(folder, "data", "DHVLMavlenized", "saves")
        press_until(program, window, ["Return"], lambda: os.path.isdir(save), "game start")
        time.sleep(2 * STEP)
        # The game's output is in the program's buffer until it ends (its exit
        # status is not checked here: see the README on the game's run).
        os.kill(program.proc.pid, signal.SIGTERM)
        try:
            program.proc.wait(60)
        except subprocess.TimeoutExpired:
            fail("the program did not end after the game started", program)
        time.sleep(0.5)
        if "synthgame: start, boot 1, pads 0F\n" not in program.stdout():
            fail("the game's threads did not start", program)
    finally:
        program.kill()


def test_exit_by_keyboard(a, folder):
    """The launcher's Exit, reached with the arrow keys, ends the program with
    status 0 and its configuration files written."""
    program, window = start_program(a.host, folder, [a.synthgame])
    try:
        key(window, "space")
        time.sleep(STEP)
        focus_launcher_option(program, window, 0)
        press_until(program, window, ["Return"], lambda: os.path.exists(stored_rom(folder)), "stored ROM")
        time.sleep(STEP)
        focus_launcher_option(program, window, 4, "Up")  # from the first option round to the last, Exit
        key(window, "Return")
        try:
            status = program.proc.wait(60)
        except subprocess.TimeoutExpired:
            fail("Exit did not end the program", program)
        if status != 0:
            fail("status %d after Exit" % status, program)
        if "synthgame:" in program.stdout():
            fail("Exit started the game", program)
        app = os.path.join(folder, "data", "DHVLMavlenized")
        for name in ("general.json", "graphics.json", "sound.json", "controls.json"):
            with open(os.path.join(app, name)) as f:
                if not isinstance(json.load(f), dict):
                    fail("%s holds no JSON object" % name, program)
    finally:
        program.kill()


def test_close_request_on_the_launcher(a, folder):
    """Before the game runs, the window's close request ends the program."""
    program, window = start_program(a.host, folder, [])
    try:
        close_request(window)
        try:
            status = program.proc.wait(60)
        except subprocess.TimeoutExpired:
            fail("the close request did not end the program", program)
        if status != 0:
            fail("status %d after the close request" % status, program)
    finally:
        program.kill()


TESTS = {name[5:]: f for name, f in globals().items() if name.startswith("test_")}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--synthgame", required=True)
    parser.add_argument("case", choices=sorted(TESTS))
    a = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="program-milestone-")
    try:
        TESTS[a.case](a, folder)
    except AssertionError as e:
        print("FAILED:", e)
        return 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
