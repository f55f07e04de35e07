#!/usr/bin/python3
"""Runs the program as a user would and checks how it starts and ends.

Each case is one ctest test: `program_runs.py --exe PATH CASE`. Cases that need
a display run under a private Xvfb server (the caller starts it); a "normal
start" means the window appears, the program keeps running, and a SIGTERM (which
SDL turns into a quit request) ends it with status 0 and the configuration
files written into a fresh application folder.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import time

from program_process import Process, find_window, run_in_fresh_folder

NO_AUDIO = ("No audio device could be found. Please make sure an audio device is available.\n"
            "Error opening audio device: ")


class Run(Process):
    """One start of the program with its output collected as it comes."""

    def wait(self, timeout):
        try:
            status = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
            raise AssertionError("the program did not end within %d s\n%s\n%s" % (timeout, self.stdout(),
                                                                                   self.stderr()))
        for t in self.threads:
            t.join()
        return status


def base_env(folder):
    env = {k: v for k, v in os.environ.items() if not k.startswith("MAVLEN_FILE_DIALOG")}
    env["XDG_DATA_HOME"] = os.path.join(folder, "data")
    env["XDG_RUNTIME_DIR"] = os.path.join(folder, "runtime")
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    env["SDL_AUDIODRIVER"] = "disk"
    env["SDL_DISKAUDIOFILE"] = os.path.join(folder, "audio.raw")
    return env


def fail(message, run=None):
    if run is not None:
        message += "\n--- stdout\n%s\n--- stderr\n%s" % (run.stdout(), run.stderr())
    raise AssertionError(message)


def normal_start(argv, env, folder, cwd=None):
    """Starts, waits for the window, ends it with SIGTERM; returns the run."""
    run = Run(argv, env, cwd)
    deadline = time.monotonic() + 120
    window = None
    while window is None:
        if run.proc.poll() is not None:
            fail("the program ended (status %d) before its window appeared" % run.proc.returncode, run)
        if time.monotonic() > deadline:
            os.killpg(run.proc.pid, signal.SIGKILL)
            fail("no window within 120 s", run)
        time.sleep(0.25)
        window = find_window()
    # A moment of running: the renderer and the UI come up behind the window.
    time.sleep(2)
    if run.proc.poll() is not None:
        fail("the program ended (status %d) right after opening its window" % run.proc.returncode, run)
    os.kill(run.proc.pid, signal.SIGTERM)
    status = run.wait(60)
    if status != 0:
        fail("status %d after the quit request" % status, run)
    if "SDL Video Driver: x11\n" not in run.stdout():
        fail("no video driver line", run)
    app = os.path.join(env["XDG_DATA_HOME"], "DHVLMavlenized")
    for name in ("general.json", "graphics.json", "sound.json", "mods", "mod_config"):
        if not os.path.exists(os.path.join(app, name)):
            fail("%s was not made in the application folder" % name, run)
    return run


def expect_failure(argv, env, want_status, want_in_stderr, cwd=None):
    run = Run(argv, env, cwd)
    status = run.wait(60)
    if status != want_status:
        fail("status %d, expected %d" % (status, want_status), run)
    for text in want_in_stderr:
        if text not in run.stderr():
            fail("standard error lacks %r" % text, run)
    for bad in ("terminate called", "uncaught", "AddressSanitizer", "runtime error"):
        if bad in run.stderr():
            fail("the program failed uncleanly (%s)" % bad, run)
    if "SDL Video Driver" in run.stdout():
        fail("the program went on to open its window", run)
    return run


def case_no_display(exe, folder):
    env = base_env(folder)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("SDL_VIDEODRIVER", None)
    run = expect_failure([exe], env, 1, ["Failed to initialize SDL2: "])
    if "Exiting with exit status '1'" not in run.stderr():
        fail("the fatal path did not end it", run)


def case_no_audio_driver(exe, folder):
    env = base_env(folder)
    env["SDL_AUDIODRIVER"] = "no-such-driver"
    expect_failure([exe], env, 1, [NO_AUDIO])


def case_no_controller_database(exe, folder):
    # The program beside an empty folder: the same file (a hard link, so its own
    # path is the new one) with the assets it needs, without the database.
    here = os.path.join(folder, "bin")
    os.makedirs(here)
    linked = os.path.join(here, os.path.basename(exe))
    try:
        os.link(exe, linked)
    except OSError:
        shutil.copy2(exe, linked)
    os.symlink(os.path.join(os.path.dirname(exe), "assets"), os.path.join(here, "assets"))
    run = normal_start([linked], base_env(folder), folder)
    lines = [l for l in run.stderr().splitlines() if "controller mappings" in l]
    if len(lines) != 1 or not lines[0].startswith("Failed to load controller mappings: "):
        fail("expected one line about the controller database, got %r" % lines, run)


def case_arguments(exe, folder):
    # Every other argument is ignored; the console option changes nothing here.
    for i, args in enumerate((["--help"], ["-x"], ["--show-console", "--show-console"],
                              ["stray", "--show-console", "--help"])):
        sub = os.path.join(folder, str(i))
        os.makedirs(sub)
        run = normal_start([exe] + args, base_env(sub), sub)
        if "controller mappings" in run.stderr():
            fail("the controller database beside the program was not read", run)


def case_lock_refused(exe, folder):
    argv = ["prlimit", "--memlock=0:0", "setpriv", "--inh-caps=-ipc_lock", "--ambient-caps=-ipc_lock",
            "--bounding-set=-ipc_lock", "--", exe]
    run = normal_start(argv, base_env(folder), folder)
    err = run.stderr()
    at = err.find("Failed to lock view of executable! (Error: ")
    if at < 0 or err[at + 43:at + 53] not in ("00000001)\n", "0000000c)\n"):
        fail("no lock message with the error number", run)
    if "Failed to preload executable!\n" not in err:
        fail("no preload message", run)


def case_folder_is_a_file(exe, folder):
    env = base_env(folder)
    os.makedirs(env["XDG_DATA_HOME"])
    target = os.path.join(env["XDG_DATA_HOME"], "DHVLMavlenized")
    with open(target, "w") as f:
        f.write("in the way\n")
    expect_failure([exe], env, 1, ["The program's folder " + target + " could not be created: "])
    with open(target) as f:
        if f.read() != "in the way\n":
            fail("the file in the way was changed")


def case_folder_without_permission(exe, folder):
    env = base_env(folder)
    os.makedirs(env["XDG_DATA_HOME"], mode=0o555)
    os.chmod(env["XDG_DATA_HOME"], 0o555)
    os.chmod(folder, 0o755)
    target = os.path.join(env["XDG_DATA_HOME"], "DHVLMavlenized")
    # Not as root, who may write anywhere.
    argv = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", exe]
    env["XDG_RUNTIME_DIR"] = os.path.join(folder, "nobody-runtime")
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o777)
    os.chmod(env["XDG_RUNTIME_DIR"], 0o777)
    env["SDL_DISKAUDIOFILE"] = "/dev/null"
    expect_failure(argv, env, 1, ["The program's folder " + target + " could not be created: ",
                                  "Permission denied"])


def case_no_home(exe, folder):
    env = base_env(folder)
    env.pop("XDG_DATA_HOME")
    env.pop("HOME", None)
    expect_failure([exe], env, 1, ["No folder for the program's files could be found"], cwd=folder)


CASES = {name[5:]: f for name, f in globals().items() if name.startswith("case_")}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("case", choices=sorted(CASES))
    a = parser.parse_args()
    return run_in_fresh_folder("program-runs-", lambda folder: CASES[a.case](os.path.abspath(a.exe), folder),
                               mode=0o755)


if __name__ == "__main__":
    sys.exit(main())
