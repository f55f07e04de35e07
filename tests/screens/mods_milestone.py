#!/usr/bin/python3
"""The mods tab in the program, on a private Xvfb server with lavapipe and a
virtual controller (the program's host of tests/program), in a fresh
application folder.

    mods_milestone.py --host PATH --program-tests DIR --golden DIR [--make-goldens DIR]

"Mods" on the launcher opens the tab with no mods. A drop of a mod (with a
thumbnail, two authors and one option) and of a ".tpz" pack lists both with
the first selected; "Install Mods" through the scripted file dialog adds a
zip holding an ".offline.nmd" and its library; a drop of a newer version of
the first mod asks "Overwrite Mods?" and the panel shows the new version after
Overwrite. The pack is switched off (half opacity), the first entry dragged
past the last with the mouse, and the first mod's option changed on its
"Configure" page, which the controller's Back leaves. A second run shows the
same order, enabled set and option; Python's json reads "mods.json" and the
mod's configuration file. Texts, order and boxes come from the element tree
that the host dumps; pictures are compared with golden images.

Golden images: made once with --make-goldens, looked at, checked against the
layout and the theme; never remade to let a run pass.
"""
import argparse
import hashlib
import html
import json
import os
import shutil
import struct
import subprocess
import sys
import time
import zipfile
import zlib

GAME_ID = "dhvl"
# Pixels that may differ from a golden beyond the fuzz: the focused element's
# colour pulses (a tab in the header, a few hundred pixels of a control below
# it); a switch's knob or a dimmed entry is more than that.
HEADER = "1600x120+0+0"
BELOW_HEADER = "1600x780+0+120"
TOLERANCE = {HEADER: 3000, BELOW_HEADER: 600}
# After the drag the dropped entry's title shows the focus colour, or the
# selected colour until the focus is back on it: about 800 pixels of its
# glyphs. A dimmed entry or another order is tens of thousands.
# The overwrite prompt opens over the selected entry, whose title likewise shows
# the focus or the selected colour by when the prompt took the focus (730
# pixels seen once in CI). The prompt itself keeps the strict count.
PROMPT = "600x224+500+338"
TOLERANCE_OF = {"mods_arranged": {HEADER: 3000, BELOW_HEADER: 1500},
                "mods_overwrite": {HEADER: 3000, BELOW_HEADER: 1500, PROMPT: 600}}
# The pad's button that the program's controller database maps to the menu's Back.
PAD_BACK = 3


def png(width, height, colour_of):
    """A small RGB PNG: colour_of(x, y) gives each pixel."""
    rows = b"".join(b"\0" + b"".join(bytes(colour_of(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def manifest(mod_id, name, version, authors, **extra):
    m = {"game_id": GAME_ID, "id": mod_id, "display_name": name, "version": version, "authors": authors,
         "minimum_mavlen_version": "0.5.0"}
    m.update(extra)
    return json.dumps(m)


def write_zip(path, files):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files.items():
            z.writestr(name, data)


def alpha_files(version, description):
    thumb = png(32, 32, lambda x, y: (0xE0, 0x60, 0x20) if (x // 8 + y // 8) % 2 else (0x20, 0x80, 0xE0))
    return {"mod.json": manifest("alpha_mod", "Alpha Mod", version, ["Ann", "Bo"],
                                 short_description="Brighter lanterns", description=description,
                                 config_schema={"options": [{"id": "lantern_glow", "name": "Lantern Glow",
                                                             "description": "Lanterns glow in the dark.",
                                                             "type": "Bool", "default": True}]}),
            "thumb.png": thumb}


def make_sources(folder):
    """The files the user hands over, outside the application folder."""
    src = os.path.join(folder, "downloads")
    os.makedirs(os.path.join(src, "newer"))
    paths = {"alpha": os.path.join(src, "alpha_mod.nmd"), "pack": os.path.join(src, "beta_pack.tpz"),
             "gamma": os.path.join(src, "gamma.zip"), "alpha_new": os.path.join(src, "newer", "alpha_mod.nmd")}
    write_zip(paths["alpha"], alpha_files("1.0.0", "Makes the lanterns of the hollows brighter."))
    write_zip(paths["alpha_new"], alpha_files("1.1.0", "Makes the lanterns brighter, now in the caves too."))
    write_zip(paths["pack"], {"lumra.json": "{}"})
    offline = os.path.join(src, "gamma_mod.offline.nmd")
    write_zip(offline, {"mod.json": manifest("gamma_mod", "Gamma Offline", "2.0.0", ["Cy"],
                                             short_description="Translated ahead of time")})
    with open(offline, "rb") as f:
        offline_bytes = f.read()
    write_zip(paths["gamma"], {"gamma_mod.offline.nmd": offline_bytes, "gamma_mod.so": b"\x7fELF library bytes"})
    os.remove(offline)
    return paths


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def zip_entry(path, name):
    with zipfile.ZipFile(path) as z:
        return z.read(name)


# The element tree the host dumps: each element's "type", "box" [left, top,
# width, height] in window pixels, "visible", "opacity" (set locally),
# "states", a label's "text", a toggle's "checked", and its "children".
def walk(tree):
    yield tree
    for child in tree.get("children", []):
        yield from walk(child)


def texts(tree):
    # A label's inner markup: its text with "<", ">" and "&" escaped.
    return [html.unescape(e["text"]) for e in walk(tree) if "text" in e and e.get("visible", True)]


def first(tree, type_name):
    for e in walk(tree):
        if e["type"] == type_name:
            return e
    return None


def centre(element):
    left, top, width, height = element["box"]
    return int(left + width / 2), int(top + height / 2)


def entry_name(entry):
    return texts(entry)[0]


def entry_opacity(entry):
    return first(entry, "ModEntryView").get("opacity", 1.0)


def run(a, folder, m):
    counts = []
    app = os.path.join(folder, "data", "DHVLMavlenized")
    mods = os.path.join(app, "mods")
    sources = make_sources(folder)
    dialog_log = os.path.join(folder, "dialog.log")
    dump_path = os.path.join(folder, "tree.json")

    def start(dialog_lines):
        env = {k: v for k, v in os.environ.items() if not k.startswith("MAVLEN_FILE_DIALOG")}
        env.update(XDG_DATA_HOME=os.path.join(folder, "data"), XDG_RUNTIME_DIR=os.path.join(folder, "runtime"),
                   SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=os.path.join(folder, "audio.raw"),
                   MAVLEN_FILE_DIALOG_SCRIPT=os.path.join(folder, "dialog.txt"), MAVLEN_FILE_DIALOG_LOG=dialog_log)
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        with open(env["MAVLEN_FILE_DIALOG_SCRIPT"], "w") as f:
            f.write("".join(line + "\n" for line in dialog_lines))
        # The pointer off the window's controls: a window appearing under it
        # would put the UI in mouse mode.
        subprocess.run(["xdotool", "mousemove", "0", "0"], check=True)
        program = m.Program([a.host], env)
        program.wait_for("the window", lambda: m.window_id() is not None, 120)
        window = m.window_id()
        program.wait_for("the launcher", lambda: m.launcher_shown(window), 120)
        return program, window

    def tree(program):
        if os.path.exists(dump_path):
            os.remove(dump_path)
        program.pad("dump " + dump_path)
        program.wait_for("the element tree", lambda: os.path.exists(dump_path), 30)
        with open(dump_path) as f:
            return json.load(f)

    def wait_tree(program, what, predicate, timeout=60):
        last = [None]

        def check():
            last[0] = tree(program)
            return predicate(last[0])

        try:
            program.wait_for(what, check, timeout)
        except AssertionError as e:
            raise AssertionError("%s\n--- last tree texts: %r, focused: %r" % (
                e, texts(last[0]["menu"]) if last[0] else None,
                [(x["type"], texts(x)) for x in walk(last[0]["menu"]) if x.get("has_focus")] if last[0] else None))
        return last[0]

    def names(t):
        return [entry_name(e) for e in t["menu"].get("entries", [])]

    def save(img, path):
        subprocess.run(["convert", "-size", "%dx%d" % (img.shape[1], img.shape[0]), "-depth", "8", "rgb:-", path],
                       input=img.tobytes(), check=True)

    def difference(img, name):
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

    def expect_golden(program, window, name, what):
        # The pointer off the controls, so no hover look; the picture settles
        # over a few frames and its last state counts.
        subprocess.run(["xdotool", "mousemove", "0", "0"], check=True)
        time.sleep(m.STEP)
        deadline = time.monotonic() + 8 * m.STEP
        while True:
            img = m.capture(window)
            if img is not None and not difference(img, name):
                return
            if time.monotonic() > deadline:
                break
            # Not a whole number of the focus pulse's periods: the next picture
            # is taken at another point of the pulse.
            time.sleep(1.1)
        keep = os.environ.get("SCREENS_FAILED_SHOTS")
        if keep and img is not None:
            save(img, os.path.join(keep, name + ".png"))
        m.fail("%s does not match its golden image %s.png (%s)\n%s" %
               (what, name, difference(img, name) if img is not None else "no picture", "\n".join(counts[-6:])),
               program)

    def click(window, x, y):
        # The UI counts the mouse as used after a long move: first far away.
        subprocess.run(["xdotool", "mousemove", "--window", window, "5", "5"], check=True)
        time.sleep(0.5)
        subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y)], check=True)
        time.sleep(m.STEP)
        subprocess.run(["xdotool", "click", "--window", window, "1"], check=True)
        time.sleep(m.STEP)

    def drag(window, start, end, steps=8):
        subprocess.run(["xdotool", "mousemove", "--window", window, "5", "5"], check=True)
        time.sleep(0.5)
        subprocess.run(["xdotool", "mousemove", "--window", window, str(start[0]), str(start[1])], check=True)
        time.sleep(m.STEP)
        subprocess.run(["xdotool", "mousedown", "--window", window, "1"], check=True)
        time.sleep(1)
        for i in range(1, steps + 1):
            x = start[0] + (end[0] - start[0]) * i // steps
            y = start[1] + (end[1] - start[1]) * i // steps
            subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y)], check=True)
            time.sleep(0.5)
        time.sleep(m.STEP)
        subprocess.run(["xdotool", "mouseup", "--window", window, "1"], check=True)
        time.sleep(m.STEP)

    def pad_press(program, button):
        program.pad("button %d 1" % button)
        time.sleep(0.3)
        program.pad("button %d 0" % button)
        time.sleep(m.STEP)

    def open_mods(program, window):
        m.key(window, "space")  # skips the intro
        time.sleep(m.STEP)
        m.focus_launcher_option(program, window, 3)
        m.press_until(program, window, ["Return"], lambda: not m.launcher_shown(window), "the mods tab", tries=3)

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

    def load(*parts):
        with open(os.path.join(app, *parts)) as f:
            return json.load(f)

    def mods_folder():
        return sorted(os.listdir(mods)) if os.path.isdir(mods) else []

    def panel_texts(t):
        return texts(t["menu"]["panel"])

    # First run.
    program, window = start([sources["gamma"]])
    try:
        open_mods(program, window)
        t = wait_tree(program, "the mod menu", lambda t: t["menu"].get("empty_view", {}).get("visible"))
        if "You have no mods. Go get some!" not in texts(t["menu"]["empty_view"]) or names(t):
            m.fail("the empty mods tab shows %r" % texts(t["menu"]), program)
        expect_golden(program, window, "mods_empty", "The mods tab without mods")

        # 1. A drop of the mod and the pack: both listed, the first selected.
        program.pad("drop %s\t%s" % (sources["alpha"], sources["pack"]))
        t = wait_tree(program, "two entries after the drop", lambda t: len(names(t)) == 2)
        if names(t) != ["Alpha Mod", "beta_pack"] or t["menu"]["selected"] != 0:
            m.fail("after the drop: entries %r, selected %r" % (names(t), t["menu"]["selected"]), program)
        panel = panel_texts(t)
        for want in ("Alpha Mod", "1.0.0", "Authors: Ann, Bo", "Makes the lanterns of the hollows brighter."):
            if want not in panel:
                m.fail("the panel lacks %r: %r" % (want, panel), program)
        if mods_folder() != ["alpha_mod.nmd", "beta_pack.tpz"]:
            m.fail("the mods folder holds %r after the drop" % mods_folder(), program)
        expect_golden(program, window, "mods_dropped", "The mods tab after the drop")

        # 2. "Install Mods": the scripted dialog answers with the zip.
        click(window, *centre(t["menu"]["install"]))
        t = wait_tree(program, "three entries after Install Mods", lambda t: len(names(t)) == 3)
        if names(t) != ["Alpha Mod", "beta_pack", "Gamma Offline"]:
            m.fail("after Install Mods: %r" % names(t), program)
        with open(dialog_log) as f:
            if f.readline().rstrip("\n").split("\t")[0] != "open-multiple":
                m.fail("Install Mods asked for no multiple choice of files", program)
        want = ["alpha_mod.nmd", "beta_pack.tpz", "gamma_mod.offline.nmd", "gamma_mod.so"]
        if mods_folder() != want:
            m.fail("the mods folder holds %r after Install Mods" % mods_folder(), program)
        if open(os.path.join(mods, "gamma_mod.so"), "rb").read() != zip_entry(sources["gamma"], "gamma_mod.so"):
            m.fail("the library was not installed whole", program)

        # 3. The newer version of the first mod asks first; Overwrite puts it in.
        before = {n: sha256(os.path.join(mods, n)) for n in mods_folder()}
        program.pad("drop %s" % sources["alpha_new"])
        t = wait_tree(program, "the overwrite prompt", lambda t: t["prompt_open"] and "Overwrite Mods?" in texts(t["prompt"]))
        prompt = texts(t["prompt"])
        if "Overwrite Mods?" not in prompt or "Alpha Mod (1.0.0 -> 1.1.0)" not in prompt:
            m.fail("the prompt says %r" % prompt, program)
        if {n: sha256(os.path.join(mods, n)) for n in mods_folder() if not n.endswith(".new")} != before:
            m.fail("the mods folder changed before Overwrite", program)
        expect_golden(program, window, "mods_overwrite", "The overwrite prompt")
        overwrite = [b for b in walk(t["prompt"]) if b["type"] == "Button" and "Overwrite" in texts(b)]
        if not overwrite:
            m.fail("no Overwrite button in %r" % prompt, program)
        click(window, *centre(overwrite[0]))
        t = wait_tree(program, "the new version in the panel",
                      lambda t: not t["prompt_open"] and "1.1.0" in panel_texts(t))
        if names(t) != ["Alpha Mod", "beta_pack", "Gamma Offline"] or t["menu"]["selected"] != 0:
            m.fail("after Overwrite: %r, selected %r" % (names(t), t["menu"]["selected"]), program)
        if mods_folder() != want or sha256(os.path.join(mods, "alpha_mod.nmd")) != sha256(sources["alpha_new"]):
            m.fail("Overwrite left %r, the new mod %s in place" %
                   (mods_folder(), "not" if sha256(os.path.join(mods, "alpha_mod.nmd")) !=
                    sha256(sources["alpha_new"]) else ""), program)
        if "Makes the lanterns brighter, now in the caves too." not in panel_texts(t):
            m.fail("the panel shows the old description: %r" % panel_texts(t), program)

        # 4. The pack off: selected by a click on its entry, its switch clicked.
        click(window, *centre(t["menu"]["entries"][1]))
        t = wait_tree(program, "the pack selected", lambda t: t["menu"]["selected"] == 1)
        toggle = first(t["menu"]["panel"], "Toggle")
        if not toggle["checked"]:
            m.fail("the pack is not shown enabled", program)
        click(window, *centre(toggle))
        t = wait_tree(program, "the pack at half opacity",
                      lambda t: [entry_opacity(e) for e in t["menu"]["entries"]] == [1.0, 0.5, 1.0])
        # The first entry dragged past the last.
        entries = t["menu"]["entries"]
        last = entries[-1]
        below_last = (centre(last)[0], int(last["box"][1] + last["box"][3] + 40))
        drag(window, centre(entries[0]), below_last)
        t = wait_tree(program, "the new order", lambda t: names(t) == ["beta_pack", "Gamma Offline", "Alpha Mod"])
        if t["menu"]["selected"] != 2 or "Alpha Mod" not in panel_texts(t):
            m.fail("the dropped mod is not selected: %r %r" % (t["menu"]["selected"], panel_texts(t)), program)
        if [entry_opacity(e) for e in t["menu"]["entries"]] != [0.5, 1.0, 1.0]:
            m.fail("the looks did not follow the order: %r" % [entry_opacity(e) for e in t["menu"]["entries"]])
        expect_golden(program, window, "mods_arranged", "The mods tab after the switch and the drag")

        # "Configure": the option's switch clicked; Back from it moves to
        # "Back", Back on "Back" closes the page.
        configure = [b for b in walk(t["menu"]["panel"]) if b["type"] == "Button" and "Configure" in texts(b)][0]
        if not configure["enabled"]:
            m.fail("Configure is disabled for a mod with an option", program)
        click(window, *centre(configure))
        t = wait_tree(program, "the configuration page", lambda t: t.get("config_open"))
        page = texts(t["config"])
        if "Alpha Mod" not in page or "Lantern Glow" not in page:
            m.fail("the configuration page shows %r" % page, program)
        option = first(t["config"], "Toggle")
        if option is None or not option["checked"]:
            m.fail("the option is not shown at its default", program)
        click(window, *centre(option))
        t = wait_tree(program, "the option switched off", lambda t: not first(t["config"], "Toggle")["checked"])
        expect_golden(program, window, "mod_config", "The mod's configuration page")
        pad_press(program, PAD_BACK)
        t = tree(program)
        if not t["config_open"] or t["config"]["focused_type"] != "Button":
            m.fail("Back away from the Back button closed the page or did not focus it (%r)" %
                   t["config"]["focused_type"], program)
        pad_press(program, PAD_BACK)
        t = wait_tree(program, "the page closed", lambda t: not t["config_open"])
        configure = [b for b in walk(t["menu"]["panel"]) if b["type"] == "Button" and "Configure" in texts(b)][0]
        if "focus" not in configure["states"]:
            m.fail("the focus did not return to Configure", program)
        program.wait_for("the option in the mod's configuration file",
                         lambda: os.path.exists(os.path.join(app, "mod_config", "alpha_mod.json")) and
                         load("mod_config", "alpha_mod.json").get("storage", {}).get("lantern_glow") is False, 30)
        quit_by_window(program, window)
    finally:
        program.kill()

    # 5. What the files keep.
    state = load("mods.json")
    if state.get("mod_order") != ["beta_pack", "gamma_mod", "alpha_mod"]:
        m.fail("mods.json keeps the order %r" % state.get("mod_order"))
    if sorted(state.get("enabled_mods", [])) != ["alpha_mod", "gamma_mod"]:
        m.fail("mods.json keeps the enabled set %r" % state.get("enabled_mods"))
    config = load("mod_config", "alpha_mod.json")
    if config.get("mod_id") != "alpha_mod" or config.get("storage", {}).get("lantern_glow") is not False:
        m.fail("the mod's configuration file holds %r" % config)
    leftovers = [n for n in mods_folder() if n.endswith(".new") or n.endswith(".old")]
    if leftovers:
        m.fail("staged or backup files left: %r" % leftovers)

    # Second run: the same order, looks and option.
    program, window = start([])
    try:
        open_mods(program, window)
        t = wait_tree(program, "the mod menu again", lambda t: len(names(t)) == 3)
        if names(t) != ["beta_pack", "Gamma Offline", "Alpha Mod"]:
            m.fail("the second run lists %r" % names(t), program)
        if [entry_opacity(e) for e in t["menu"]["entries"]] != [0.5, 1.0, 1.0]:
            m.fail("the second run's looks: %r" % [entry_opacity(e) for e in t["menu"]["entries"]], program)
        expect_golden(program, window, "mods_second_run", "The mods tab in the second run")
        click(window, *centre(t["menu"]["entries"][2]))
        t = wait_tree(program, "Alpha Mod selected", lambda t: t["menu"]["selected"] == 2)
        configure = [b for b in walk(t["menu"]["panel"]) if b["type"] == "Button" and "Configure" in texts(b)][0]
        click(window, *centre(configure))
        t = wait_tree(program, "the configuration page again", lambda t: t.get("config_open"))
        if first(t["config"], "Toggle")["checked"]:
            m.fail("the second run shows the option at its default", program)
        quit_by_window(program, window)
    finally:
        program.kill()
    if os.environ.get("SCREENS_COUNTS"):
        with open(os.environ["SCREENS_COUNTS"], "w") as f:
            f.write("\n".join(counts) + "\n")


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
    return run_in_fresh_folder("mods-milestone-", lambda folder: run(a, folder, m))


if __name__ == "__main__":
    sys.exit(main())
