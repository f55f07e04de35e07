#!/usr/bin/python3
"""The program as a user starts it, on a private Xvfb server with lavapipe and
SDL's disk audio, in a fresh application folder, with a virtual controller.

    milestone.py --host PATH --synthgame ROM CASE

play: Load ROM through a scripted file dialog (a wrong file, cancel, the
synthetic ROM), then Start Game boots the game with the real renderer, UI,
input and audio: its frames match a model of its scene, the controller's
presses reach it, the disk audio holds its tone, the close request opens the
quit prompt and Quit by controller ends with status 0; the next run starts the
game at once and it boots from its save. Also the launcher's Exit, and the
window's close request before the game runs, end the program with status 0.
The host attaches the virtual controller (virtual_pad_host.cpp).
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

import numpy

from program_process import WINDOW_TITLE as TITLE, Process, find_window, run_cases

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
        """A command for the virtual pad; none reaches a program that has ended
        (a press that quits it ends it before its release is sent)."""
        try:
            self.proc.stdin.write((command + "\n").encode())
            self.proc.stdin.flush()
        except BrokenPipeError:
            if self.proc.poll() is None:
                raise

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


def press_and_wait(program, window, k, done, what, tries=3, seconds=5):
    """Presses a key that toggles (Escape opens and closes the modal) and waits
    for `done` before pressing it again: pressed at once again, a press the UI
    took but whose picture was still on its way would undo itself."""
    for _ in range(tries):
        key(window, k)
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if done():
                return
            time.sleep(0.2)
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
    # The game at the console's resolution unless a case says otherwise: at
    # the window's, lavapipe under the sanitizers draws too few frames a
    # second for the game's tone to reach the disk audio unbroken.
    graphics = os.path.join(folder, "data", "DHVLMavlenized", "graphics.json")
    if not os.path.exists(graphics):
        os.makedirs(os.path.dirname(graphics), exist_ok=True)
        with open(graphics, "w") as f:
            json.dump({"res_option": "Original"}, f)
    with open(env["MAVLEN_FILE_DIALOG_SCRIPT"], "w") as f:
        f.write("".join(line + "\n" for line in dialog_lines))
    # The pointer away from where the window opens: a window appearing under it
    # would put the UI in mouse mode, which leaves the first option unfocused.
    subprocess.run(["xdotool", "mousemove", "0", "0"], check=True)
    program = Program([host], env)
    program.wait_for("the window", lambda: window_id() is not None, 120)
    window = window_id()
    program.wait_for("the launcher", lambda: launcher_shown(window), 120)
    return program, window


def stored_rom(folder):
    return os.path.join(folder, "data", "DHVLMavlenized", "dhvl.us.1.0.z64")


# The scene the synthetic game draws each frame (synthgame/game/frame_loop.h),
# in its 320 x 240 pixels: the background, the pad rectangle in the pad's
# colour, and a Gouraud-shaded triangle over both.
GAME_W, GAME_H = 320, 240
TRIANGLE = [((40, 200), (0xF0, 0x40, 0x20)), ((160, 24), (0x20, 0xF0, 0x40)), ((280, 200), (0x40, 0x20, 0xF0))]
PAD_RECT = (96, 64, 224, 176)  # inclusive


def pad_colour(buttons, x, y):
    return ((x + 128) & 0xFF, (y + 128) & 0xFF, (buttons >> 8) & 0xFF)


def barycentric(px, py):
    (x0, y0), (x1, y1), (x2, y2) = (v[0] for v in TRIANGLE)
    d = (y1 - y2) * (x0 - x2) + (x2 - x1) * (y0 - y2)
    a = ((y1 - y2) * (px - x2) + (x2 - x1) * (py - y2)) / d
    b = ((y2 - y0) * (px - x2) + (x0 - x2) * (py - y2)) / d
    return a, b, 1 - a - b


def scene_colour(px, py, pad):
    """The model's colour at the centre of game pixel (px, py)."""
    w = barycentric(px + 0.5, py + 0.5)
    if min(w) > 0:
        return tuple(round(sum(wi * v[1][c] for wi, v in zip(w, TRIANGLE))) for c in range(3))
    x0, y0, x1, y1 = PAD_RECT
    if x0 <= px <= x1 and y0 <= py <= y1:
        return pad
    return (0x18, 0x20, 0x30)


def game_pixel(img, px, py):
    """The window pixel at the centre of game pixel (px, py): the game's
    picture fills the window's height at 4:3, centred."""
    h, w = img.shape[0], img.shape[1]
    scale = h / GAME_H
    x0 = (w - GAME_W * scale) / 2
    return pixel(img, int(x0 + (px + 0.5) * scale), int((py + 0.5) * scale))


# Sample points a few pixels from every edge, so the scaling's filter does not
# reach across an edge: background, pad rectangle beside the triangle, and the
# triangle's interior over the background and over the rectangle.
SAMPLES = [(10, 10), (300, 220), (20, 120), (104, 72), (216, 72), (104, 100), (160, 60), (160, 150), (120, 180),
           (200, 180), (70, 190), (250, 190), (160, 100)]
# The RDP steps the shade in its own fixed point: a few levels from the exact
# interpolation (flat areas are exact).
SHADE_TOLERANCE = 6


def frame_matches(img, pad):
    """None when every sample matches the model, else the first difference."""
    for px, py in SAMPLES:
        want = scene_colour(px, py, pad)
        got = game_pixel(img, px, py)
        flat = min(barycentric(px + 0.5, py + 0.5)) <= 0
        if not near(got, want, 0 if flat else SHADE_TOLERANCE):
            return "game pixel (%d, %d): %s, the model says %s" % (px, py, got, want)
    return None


def last_pad_line(program):
    lines = [l for l in program.stdout_lines() if l.startswith("synthgame: frame ")]
    if not lines:
        return None
    f = lines[-1].split()
    return int(f[2]), int(f[4], 16), int(f[5]), int(f[6])


def wait_for_frame_like(program, window, pad, what, timeout=60):
    """Waits until a captured frame matches the model with the pad's colour."""
    last = ["no frame"]

    def matches():
        img = capture(window)
        if img is None:
            return False
        last[0] = frame_matches(img, pad)
        return last[0] is None

    try:
        program.wait_for(what, matches, timeout)
    except AssertionError:
        fail("%s: %s" % (what, last[0]), program)


# The virtual pad's buttons as the program's controller database maps them
# (assets/mavlencontrollerdb.txt): b1 is the controller's A, b12 and b13 its
# D-pad down and left.
PAD_A, PAD_DPAD_DOWN, PAD_DPAD_LEFT = 1, 12, 13


def pad_press(program, button):
    program.pad("button %d 1" % button)
    time.sleep(0.3)
    program.pad("button %d 0" % button)


def tone_of(path, rate=48000):
    """The strongest frequency of the disk audio's sounding stretches (32-bit
    float stereo at the output rate) and their amplitude: the median over the
    stretches of at least 40 ms. Silence is written while nothing is queued,
    and under load the game sounds in short bursts between such gaps."""
    samples = numpy.fromfile(path, dtype="<f4")
    left = samples[0::2]
    # Sound by 10 ms blocks (the tone itself passes through zero).
    block = rate // 100
    blocks = len(left) // block
    loud = numpy.max(numpy.abs(left[: blocks * block].reshape(blocks, block)), axis=1) > 0.01
    stretches, start = [], None
    for i, v in enumerate(list(loud) + [False]):
        if v and start is None:
            start = i
        elif not v and start is not None:
            # The first and last blocks may be partly silent.
            if i - start >= 6:
                stretches.append(left[(start + 1) * block:(i - 1) * block])
            start = None
    if not stretches:
        return None, 0.0
    frequencies, amplitudes = [], []
    for piece in stretches:
        piece = piece[:rate]
        # Zero-padded to a second: 1 Hz bins whatever the stretch's length.
        spectrum = numpy.abs(numpy.fft.rfft(piece * numpy.hanning(len(piece)), rate))
        frequencies.append(int(numpy.argmax(spectrum[1:])) + 1)
        amplitudes.append(float(numpy.max(numpy.abs(piece))))
    return float(numpy.median(frequencies)), float(numpy.median(amplitudes))


def wait_for_tone(program, path, amplitude, what):
    """Until the disk audio holds a stretch of the game's tone long enough to
    measure: under load the queue runs dry now and then, and a short run of
    the game may not have sounded long enough yet."""
    def sounding():
        if not os.path.exists(path):
            return False
        frequency, level = tone_of(path)
        return frequency is not None and abs(level - amplitude) <= 0.02
    program.wait_for("the game's tone (%s)" % what, sounding, 60)


def game_shown(window):
    img = capture(window)
    return img is not None and frame_matches(img, PAD_NEUTRAL) is None


def prompt_shown(window):
    img = capture(window)
    return img is not None and frame_matches(img, PAD_NEUTRAL) is not None


def quit_by_controller(program, window, what):
    """The window's close request opens the quit prompt over the game (its
    focus on Cancel, the mouse in use); on the controller, Left moves to Quit
    (the first press may only take the UI out of mouse mode) and A picks it."""
    for _ in range(3):
        if not prompt_shown(window):
            close_request(window)
            program.wait_for("the quit prompt (%s)" % what, lambda: prompt_shown(window), 60)
        for button in (PAD_DPAD_LEFT, PAD_DPAD_LEFT, PAD_A):
            pad_press(program, button)
            time.sleep(STEP / 2)
        try:
            return program.proc.wait(STEP * 2)
        except subprocess.TimeoutExpired:
            pass
    fail("Quit on the quit prompt did not end the program (%s)" % what, program)


PAD_NEUTRAL = pad_colour(0, 0, 0)


def test_play(a, folder):
    """Load ROM, then the game as a user plays it: its frames, the pad, the
    sound, the quit prompt; the next run starts it at once from its save."""
    notes = os.path.join(folder, "notes.txt")
    with open(notes, "w") as f:
        f.write("not a cartridge\n")
    program, window = start_program(a.host, folder, [notes, "!cancel", a.synthgame])
    app = os.path.join(folder, "data", "DHVLMavlenized")
    try:
        key(window, "space")  # skips the intro; "Load ROM" has the keyboard's focus
        time.sleep(STEP)
        shot = os.path.join(folder, "launcher.png")
        subprocess.run(["import", "-window", window, shot], check=True)
        failure = compare_golden_boxes(shot, "launcher", LAUNCHER_STILL)
        if failure:
            fail(failure, program)
        # A wrong file: the message on standard output, and a box that is dismissed
        # should one be shown (the message is printed before the box).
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
        key(window, "Return")
        program.wait_for("the stored ROM", lambda: os.path.exists(stored_rom(folder)), 30)
        with open(stored_rom(folder), "rb") as f, open(a.synthgame, "rb") as g:
            if f.read() != g.read():
                fail("the stored ROM differs from the selected one", program)
        # "Start Game" takes the first place and the focus.
        time.sleep(STEP)
        focus_launcher_option(program, window, 0)
        press_until(program, window, ["Return"], lambda: game_shown(window), "game start", tries=8)
        wait_for_frame_like(program, window, PAD_NEUTRAL, "the game's frames")

        # The controller reaches the game: A is the pad's 0x8000, the stick moves red.
        program.pad("button %d 1" % PAD_A)
        program.pad("axis 0 32767")
        program.wait_for("A and the stick in a pad line",
                         lambda: (last_pad_line(program) or (0, 0, 0, 0))[1] & 0x8000 != 0 and
                         last_pad_line(program)[2] > 0, 30)
        _, buttons, x, y = last_pad_line(program)
        wait_for_frame_like(program, window, pad_colour(buttons, x, y), "the frames with A held")
        program.pad("button %d 0" % PAD_A)
        program.pad("axis 0 0")
        wait_for_frame_like(program, window, PAD_NEUTRAL, "the frames after A is let go")

        status = quit_by_controller(program, window, "first run")
        if status != 0:
            fail("status %d after Quit" % status, program)
        # The game's output is buffered until it ends.
        if "synthgame: start, boot 1, pads 0F\n" not in program.stdout():
            fail("the game's threads did not start as a first boot", program)
        if "synthgame: save written, boot 1\n" not in program.stdout():
            fail("the game did not write its save", program)
        # The tone: 500 Hz at the game's amplitude (8192 of 65536 at full volume).
        frequency, amplitude = tone_of(os.path.join(folder, "audio.raw"))
        # 20 Hz: under load the queue runs dry now and then, and the breaks
        # smear the peak by a few bins; a wrong rate would move it by a third.
        if frequency is None or abs(frequency - 500) > 20 or abs(amplitude - 0.125) > 0.02:
            fail("the disk audio holds no 500 Hz tone (%s Hz, amplitude %.3f)" % (frequency, amplitude), program)
        for name in ("general.json", "graphics.json", "sound.json", "controls.json"):
            with open(os.path.join(app, name)) as f:
                if not isinstance(json.load(f), dict):
                    fail("%s holds no JSON object" % name, program)
        if "synthgame: frame 0 pad 0000 0 0\n" not in program.stdout():
            fail("no pad line for the first frame", program)
        saves = os.listdir(os.path.join(app, "saves"))
        if not any(os.path.getsize(os.path.join(app, "saves", n)) > 0 for n in saves):
            fail("no save file was written (%s)" % saves, program)
    finally:
        program.kill()

    # The next run, with Main Volume at 50 in its sound settings: "Start Game"
    # at once, and the game boots from its save.
    with open(os.path.join(app, "sound.json")) as f:
        sound = json.load(f)
    sound["main_volume"] = 50
    with open(os.path.join(app, "sound.json"), "w") as f:
        json.dump(sound, f)
    program, window = start_program(a.host, folder, [])
    try:
        key(window, "space")
        time.sleep(STEP)
        focus_launcher_option(program, window, 0)
        press_until(program, window, ["Return"], lambda: game_shown(window), "game start in the second run",
                    tries=8)
        # Escape opens the configuration modal over the game, and closes it.
        press_until(program, window, ["Escape"], lambda: not game_shown(window), "the modal over the game")
        press_until(program, window, ["Escape"], lambda: game_shown(window), "the game after the modal")
        wait_for_tone(program, os.path.join(folder, "audio.raw"), 0.0625, "second run")
        status = quit_by_controller(program, window, "second run")
        if status != 0:
            fail("status %d after Quit in the second run" % status, program)
        frequency, amplitude = tone_of(os.path.join(folder, "audio.raw"))
        if frequency is None or abs(frequency - 500) > 20 or abs(amplitude - 0.0625) > 0.01:
            fail("at Main Volume 50 the tone is %s Hz at amplitude %.3f, not half of 0.125" % (frequency, amplitude),
                 program)
        # The game's output is buffered until it ends.
        if "synthgame: start, boot 2, pads 0F\n" not in program.stdout():
            fail("the second run did not boot from the save", program)
    finally:
        program.kill()


def add_game_mode_mod(folder, mod_id, name):
    """A mod of one manifest that declares a game mode of its own."""
    mod = os.path.join(folder, "data", "DHVLMavlenized", "mods", mod_id)
    os.makedirs(mod)
    with open(os.path.join(mod, "mod.json"), "w") as f:
        json.dump({"game_id": "dhvl", "id": mod_id, "display_name": name, "version": "1.0.0",
                   "authors": ["Tester"], "minimum_mavlen_version": "0.5.0", "custom_gamemode": True}, f)


def store_rom(a, folder):
    os.makedirs(os.path.dirname(stored_rom(folder)), exist_ok=True)
    shutil.copy(a.synthgame, stored_rom(folder))


def test_game_mode(a, folder):
    """With a mod that offers a game mode, Start Game (pressed with the
    controller) opens the game-mode page;
    Back returns to the launcher with Start focused; the mod's entry starts
    the game in its mode, which the mod state file keeps."""
    store_rom(a, folder)
    add_game_mode_mod(folder, "arena_mode", "Arena Mode")
    program, window = start_program(a.host, folder, [])
    try:
        # The controller on the launcher: A skips the intro, then presses the
        # focused "Start Game".
        pad_press(program, PAD_A)
        time.sleep(STEP)
        for _ in range(8):  # the D-pad focuses "Start Game" should nothing have the focus
            if launcher_option_lit(window, 0):
                break
            pad_press(program, PAD_DPAD_DOWN)
            time.sleep(STEP)
        for _ in range(4):
            pad_press(program, PAD_A)
            time.sleep(STEP)
            if not launcher_shown(window):
                break
        else:
            fail("A on the launcher did not open the game-mode page", program)
        time.sleep(STEP)
        shot = os.path.join(folder, "game_mode.png")
        subprocess.run(["import", "-window", window, shot], check=True)
        if os.environ.get("KEEP_SHOT"):
            shutil.copy(shot, os.environ["KEEP_SHOT"])
        failure = compare_golden(shot, "game_mode", GAME_MODE_FOCUSED_TITLE)
        if failure:
            fail(failure, program)
        # The game's own mode has the focus: its title pulses between the
        # theme's Secondary and SecondaryL (src/main/theme.cpp), not white.
        colour = brightest(shot, GAME_MODE_FOCUSED_TITLE)
        if not on_pulse(colour):
            fail("the first game mode's title is %s, not a focus pulse colour" % (colour,), program)
        # Back: the launcher again, its Start option focused (Return reopens the page).
        key(window, "Escape")
        program.wait_for("the launcher after Back", lambda: launcher_shown(window), 30)
        time.sleep(STEP)
        key(window, "Return")
        program.wait_for("the game-mode page again", lambda: not launcher_shown(window), 30)
        time.sleep(STEP)
        # The page focuses the game's own mode first; the mod's is next.
        key(window, "Down")
        time.sleep(STEP)
        press_until(program, window, ["Return"], lambda: game_shown(window), "the game in the mod's mode", tries=8)
        status = quit_by_controller(program, window, "game mode")
        if status != 0:
            fail("status %d after Quit" % status, program)
        with open(os.path.join(folder, "data", "DHVLMavlenized", "mods.json")) as f:
            state = json.load(f)
        if state.get("latest_game_mode") != "arena_mode":
            fail("mods.json keeps %r as the latest game mode" % state.get("latest_game_mode"), program)
    finally:
        program.kill()


GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden")


# The focused entry's title pulses between two colours: it is masked out of the
# golden comparison and checked on its own.
GAME_MODE_FOCUSED_TITLE = (340, 360, 720, 430)


def differing_pixels(first, second, fuzz, region=None):
    """ImageMagick's count of pixels differing beyond the fuzz between two
    images (within the region, "WxH+X+Y", when one is given)."""
    extract = ["-extract", region] if region else []
    r = subprocess.run(["compare", "-metric", "AE", "-fuzz", fuzz] + extract + [first, second, "null:"],
                       capture_output=True, text=True)
    try:
        return int(float(r.stderr.split()[0]))
    except (ValueError, IndexError):
        fail("compare failed on %s: %s" % (second, r.stderr))


def compare_golden(shot, name, mask):
    """None when the screenshot equals the golden image outside the mask, at
    5% fuzz: the launcher's clouds keep moving behind the page's dimmed
    backdrop, where they change no pixel by more than that."""
    golden = os.path.join(GOLDEN, name + ".png")
    masked = []
    for path in (shot, golden):
        out = shot + ".masked%d.png" % len(masked)
        subprocess.run(["convert", path, "-fill", "black", "-draw", "rectangle %d,%d %d,%d" % mask, out], check=True)
        masked.append(out)
    differing = differing_pixels(masked[0], masked[1], "5%")
    return None if differing == 0 else "%s: %d pixels differ from the golden image" % (name, differing)


# What stays still on the launcher once its intro is over: the title, the
# unfocused options and the version (the clouds, the medallion's rings and
# figures loop, and the focused option pulses).
LAUNCHER_STILL = [(500, 40, 1100, 170), (1000, 420, 1300, 720), (0, 860, 120, 900)]


def compare_golden_boxes(shot, name, boxes):
    """None when each box of the screenshot equals the golden image's at 2%
    fuzz (the software rasteriser's text edges)."""
    golden = os.path.join(GOLDEN, name + ".png")
    for x0, y0, x1, y1 in boxes:
        differing = differing_pixels(shot, golden, "2%", "%dx%d+%d+%d" % (x1 - x0, y1 - y0, x0, y0))
        if differing != 0:
            return "%s: %d pixels of the box at (%d, %d) differ from the golden image" % (name, differing, x0, y0)
    return None


PULSE_FROM, PULSE_TO = (0xF7, 0x9E, 0x08), (0xFF, 0xD7, 0x94)


def on_pulse(colour, tolerance=6):
    """Whether the colour lies between the pulse's two ends (the same blend in
    every channel)."""
    t = (colour[1] - PULSE_FROM[1]) / (PULSE_TO[1] - PULSE_FROM[1])
    if not -0.05 <= t <= 1.05:
        return False
    return all(abs(c - (f + t * (e - f))) <= tolerance for c, f, e in zip(colour, PULSE_FROM, PULSE_TO))


def brightest(shot, box):
    """The box's brightest pixel by red and green: a fully covered pixel of
    the title's text (the backdrop behind it is dark blue)."""
    x0, y0, x1, y1 = box
    r = subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (x1 - x0, y1 - y0, x0, y0), "+repage", "-depth",
                        "8", "rgb:-"], capture_output=True, check=True)
    pixels = numpy.frombuffer(r.stdout, dtype=numpy.uint8).reshape(-1, 3).astype(int)
    return tuple(int(c) for c in pixels[int(numpy.argmax(pixels[:, 0] + pixels[:, 1]))])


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


if __name__ == "__main__":
    sys.exit(run_cases(globals(), "program-milestone-"))
