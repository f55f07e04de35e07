"""The program under test as a child process whose output is collected as it
comes, and its window found on the X server; shared by the program's run
scripts."""
import argparse
import os
import shutil
import subprocess
import tempfile
import threading

WINDOW_TITLE = "Duskhollows 64: Mavlenized"


class Process:
    def __init__(self, argv, env, cwd=None, stdin=None):
        self.proc = subprocess.Popen(argv, env=env, cwd=cwd, stdin=stdin, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, start_new_session=True)
        self.out, self.err = [], []
        self.threads = [threading.Thread(target=self._drain, args=(stream, into), daemon=True)
                        for stream, into in ((self.proc.stdout, self.out), (self.proc.stderr, self.err))]
        for t in self.threads:
            t.start()

    @staticmethod
    def _drain(stream, into):
        for chunk in iter(lambda: stream.read1(4096), b""):
            into.append(chunk)

    def stdout(self):
        return b"".join(self.out).decode(errors="replace")

    def stdout_lines(self):
        """The whole lines of standard output so far: it is read while the
        program writes it, so a last line without its newline may be half
        written and is left out."""
        text = self.stdout()
        return text[:text.rfind("\n") + 1].splitlines()

    def stderr(self):
        return b"".join(self.err).decode(errors="replace")


def find_window():
    """The program's top-level window id (hexadecimal text), if it shows one.
    Each test has an X server of its own and runs one program at a time."""
    r = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True)
    for line in r.stdout.splitlines():
        if ('"%s"' % WINDOW_TITLE) in line:
            return line.split()[0]
    return None


def run_in_fresh_folder(prefix, body, mode=None):
    """Runs body(folder) in a new temporary folder, removed afterwards; prints
    "passed", or "FAILED: " with the assertion's message, and returns the
    script's exit status."""
    folder = tempfile.mkdtemp(prefix=prefix)
    if mode is not None:
        os.chmod(folder, mode)
    try:
        body(folder)
    except AssertionError as e:
        print("FAILED:", e)
        return 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("passed")
    return 0


def run_cases(scope, prefix):
    """The run scripts' command line: each test_<case> function in `scope` (a
    script's globals) is a case; the one named is run with the arguments
    (--host, --synthgame) in a fresh folder. Returns the exit status."""
    cases = {name[5:]: f for name, f in scope.items() if name.startswith("test_") and callable(f)}
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--synthgame", required=True)
    parser.add_argument("case", choices=sorted(cases))
    a = parser.parse_args()
    return run_in_fresh_folder(prefix, lambda folder: cases[a.case](a, folder))
