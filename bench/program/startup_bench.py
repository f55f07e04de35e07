#!/usr/bin/python3
"""Start-up times of the program, with and without the executable preload,
measured side by side in one run (alternating, so both see the same machine):

  exec -> first launcher present: from starting the process to the first
          launcher pixel (its background colour) in the window;
  Start -> first game frame: from the key press on "Start Game" to the
          game's background colour in the window, where its picture's corner
          is.

Without the preload is the program's own fallback: a lock limit of 0 and no
lock capability, so the preload fails and start-up goes on without it.

Run under an X server, e.g.
  xvfb-run -a -s "-screen 0 1920x1080x24" bench/program/startup_bench.py \
      --exe build/DHVLMavlenized --rom build/synthgame/synthgame.z64 [--runs 3]
"""
import argparse
import ctypes
import os
import shutil
import signal
import statistics
import subprocess
import tempfile
import threading
import time

TITLE = "Duskhollows 64: Mavlenized"
LAUNCHER_BACKGROUND = (0x1F, 0x63, 0xC2)
GAME_BACKGROUND = (0x18, 0x20, 0x30)

x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                          ctypes.c_ulong, ctypes.c_int]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XSetErrorHandler.argtypes = [ctypes.c_void_p]
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
x11.XSetErrorHandler(ctypes.cast(ERROR_HANDLER, ctypes.c_void_p))
display = x11.XOpenDisplay(None)


def window_id():
    r = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True)
    for line in r.stdout.splitlines():
        if '"%s"' % TITLE in line:
            return int(line.split()[0], 16)
    return None


def pixel(window, x, y):
    """One pixel of the window (24-bit visual: B, G, R bytes), or None."""
    image = x11.XGetImage(display, window, x, y, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
    if not image:
        return None
    data = ctypes.c_void_p.from_address(image + 16).value
    b, g, r = ctypes.string_at(data, 3)
    return r, g, b


def near(a, b, tolerance=12):
    return a is not None and all(abs(p - q) <= tolerance for p, q in zip(a, b))


def one_run(exe, rom, preload):
    folder = tempfile.mkdtemp(prefix="startup-bench-")
    app = os.path.join(folder, "data", "DHVLMavlenized")
    os.makedirs(app)
    shutil.copy(rom, os.path.join(app, "dhvl.us.1.0.z64"))
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(folder, "data"), XDG_RUNTIME_DIR=folder,
               SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=os.path.join(folder, "audio.raw"))
    argv = [exe] if preload else ["prlimit", "--memlock=0:0", "setpriv", "--inh-caps=-ipc_lock",
                                  "--ambient-caps=-ipc_lock", "--bounding-set=-ipc_lock", "--", exe]
    out = []
    # The pointer off the window, so the launcher keeps the keyboard's focus.
    subprocess.run(["xdotool", "mousemove", "0", "0"])
    t0 = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            start_new_session=True)

    def drain():
        for line in iter(proc.stdout.readline, b""):
            out.append(line)

    threading.Thread(target=drain, daemon=True).start()
    try:
        window = None
        while window is None:
            if time.monotonic() - t0 > 120:
                raise RuntimeError("no window")
            window = window_id()
            time.sleep(0.002)
        # Within a few levels: the scene shades the background a little.
        while not near(pixel(window, 800, 890), LAUNCHER_BACKGROUND):
            if time.monotonic() - t0 > 120 or proc.poll() is not None:
                raise RuntimeError("no launcher (status %s)" % proc.poll())
            time.sleep(0.002)
        launcher = time.monotonic() - t0
        # The launcher takes keys once its first frames are through; Space
        # skips the intro, and "Start Game" has the keyboard's focus.
        time.sleep(3.0)
        subprocess.run(["xdotool", "key", "--window", str(window), "space"])
        time.sleep(3.0)
        t1 = time.monotonic()
        subprocess.run(["xdotool", "key", "--window", str(window), "Return"])
        # The game's picture fills the window's height at 4:3: game pixel
        # (10, 10) is its background.
        h = 900
        x, y = int((1600 - h * 4 / 3) / 2 + 10.5 * h / 240), int(10.5 * h / 240)
        while not near(pixel(window, x, y), GAME_BACKGROUND, 3):
            if time.monotonic() - t1 > 120 or proc.poll() is not None:
                raise RuntimeError("no game frame")
            time.sleep(0.002)
        game = time.monotonic() - t1
        return launcher, game
    finally:
        # Killed at once: a quit request during the game opens the quit prompt,
        # and the next run must not find this window.
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--rom", required=True)
    parser.add_argument("--runs", type=int, default=3)
    a = parser.parse_args()
    results = {True: [], False: []}
    for i in range(a.runs):
        for preload in (True, False):
            try:
                results[preload].append(one_run(os.path.abspath(a.exe), a.rom, preload))
            except RuntimeError as e:
                print("run %d (%s): %s" % (i, "preload" if preload else "no preload", e))
    print("%-18s %28s %28s" % ("", "exec -> launcher present (s)", "Start -> first game frame (s)"))
    medians = {}
    for preload in (True, False):
        l = [r[0] for r in results[preload]]
        g = [r[1] for r in results[preload]]
        medians[preload] = (statistics.median(l), statistics.median(g))
        print("%-18s %14.3f [%s] %14.3f [%s]" % ("preload" if preload else "no preload", medians[preload][0],
                                               " ".join("%.2f" % v for v in l), medians[preload][1],
                                               " ".join("%.2f" % v for v in g)))
    print("ratio no preload / preload: launcher %.2f, first game frame %.2f"
          % (medians[False][0] / medians[True][0], medians[False][1] / medians[True][1]))


if __name__ == "__main__":
    main()
