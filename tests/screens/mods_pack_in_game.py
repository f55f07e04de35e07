#!/usr/bin/python3
"""A texture pack's switch in the mods tab reaches the running game's
renderer, in the program on a private Xvfb server with lavapipe and the
virtual controller, in a fresh application folder with the synthetic game's
ROM stored.

    mods_pack_in_game.py --host PATH --program-tests DIR --synthgame ROM

A ".tpz" pack whose "lumra.json" names a PNG under the hash of the game's HUD
image (hud_pack.py: the game's TMEM through the hash's independent port) is
dropped on the mods tab and installed. Start Game: the plain HUD image shows
the pack's colours. Over the running game the modal's mods tab switches the
pack off (the entry at half opacity): once the modal is closed the image shows
the game's own palette colours again; switched on, the pack's colours are back;
off once more, the next start shows the game's colours, and the pack switched
on over that game shows its colours. Each picture is checked at the image's texels against the PNG's colours or the
game's palette; the rest of the scene against the model of the game's frame.
The enabled set of "mods.json" follows the switch.
"""
import argparse
import json
import os
import subprocess
import sys
import time

import hud_pack

PACK_ID = "hud_pack"
# The image the port does not anchor (synthgame/game/frame_loop.h).
IMAGE_X, IMAGE_Y = 24, 40
# Texels three from the edges of the image's quarters: the output's scaling
# reaches about a game pixel across an edge.
TEXELS = [(3, 3), (4, 4), (11, 4), (12, 3), (3, 12), (4, 11), (11, 11), (12, 12)]
# The game's RGBA16 palette widened by the renderer (up to 3 levels from the
# console's widening). The image is blended over the background at its
# texels' full alpha, which the console's blender takes at five bits: 31/32 of
# the texel, 1/32 of the background; the renderer rounds that in floating
# point, a level from the console's truncation.
GAME_TOLERANCE = 3
PACK_TOLERANCE = 2
BACKGROUND = (0x18, 0x20, 0x30)


def pack_on_screen(tx, ty):
    """The pack's colour at the game's texel, as the console blends it over
    the background: (p a + m (b + 1)) >> 5 with a = 255 >> 3, b = 0."""
    return tuple((31 * c + under) >> 5 for c, under in zip(hud_pack.pack_colour(tx, ty), BACKGROUND))


# The modal's Mods tab in the header of the 1600 x 900 window.
MODS_TAB = (751, 80)


def walk(tree):
    yield tree
    for child in tree.get("children", []):
        yield from walk(child)


def first(tree, type_name):
    return next((e for e in walk(tree) if e["type"] == type_name), None)


def centre(element):
    left, top, width, height = element["box"]
    return int(left + width / 2), int(top + height / 2)


def run(a, folder, m, pm, sm):
    app = os.path.join(folder, "data", "DHVLMavlenized")
    pack = os.path.join(folder, "downloads", PACK_ID + ".tpz")
    os.makedirs(os.path.dirname(pack))
    hud_pack.write_pack(pack)
    dump_path = os.path.join(folder, "tree.json")
    m.store_rom(a, folder)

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
            raise AssertionError("%s\n--- last menu: %r" % (e, last[0]["menu"] if last[0] else None))
        return last[0]

    def click(window, x, y):
        # The UI counts the mouse as used after a long move: first far away.
        subprocess.run(["xdotool", "mousemove", "--window", window, "5", "5"], check=True)
        time.sleep(0.5)
        subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y)], check=True)
        time.sleep(m.STEP)
        subprocess.run(["xdotool", "click", "--window", window, "1"], check=True)
        time.sleep(m.STEP)

    def image_fault(img, colour_of, tolerance):
        for tx, ty in TEXELS:
            got = pm.window_pixel(img, IMAGE_X + tx, IMAGE_Y + ty)
            want = colour_of(tx, ty)
            if not m.near(got, want, tolerance):
                return "texel (%d, %d) of the HUD image is %s, not %s" % (tx, ty, got, want)
        return m.frame_matches(img, m.PAD_NEUTRAL)

    def expect_image(program, window, colour_of, tolerance, what):
        last = ["no picture"]
        shot = [None]

        def shows():
            img = shot[0] = m.capture(window)
            last[0] = image_fault(img, colour_of, tolerance) if img is not None else "no picture"
            return last[0] is None

        try:
            program.wait_for(what, shows, 60)
        except AssertionError:
            keep = os.environ.get("SCREENS_FAILED_SHOTS")
            if keep and shot[0] is not None:
                sm.Screens.save(shot[0], os.path.join(keep, "pack_in_game.png"))
            m.fail("%s: %s" % (what, last[0]), program)

    def pack_toggle(program, window, checked, what):
        """Over the game: the modal on its mods tab, the pack's switch clicked
        from the other state to `checked`, the modal closed."""
        subprocess.run(["xdotool", "mousemove", "0", "0"], check=True)
        m.press_and_wait(program, window, "Escape", lambda: not m.game_shown(window), "the modal over the game")
        if sm.selected_tab(m.capture(window)) != 4:
            click(window, *MODS_TAB)
            program.wait_for("the mods tab over the game", lambda: sm.selected_tab(m.capture(window)) == 4, 30)
        t = wait_tree(program, "the pack listed over the game",
                      lambda t: len(t["menu"].get("entries", [])) == 1 and t["menu"]["selected"] == 0)
        toggle = first(t["menu"]["panel"], "Toggle")
        if toggle["checked"] == checked or not toggle["enabled"]:
            m.fail("before %s the pack's switch is %s, %s" % (what, "on" if toggle["checked"] else "off",
                                                            "enabled" if toggle["enabled"] else "disabled"), program)
        click(window, *centre(toggle))
        opacity = 1.0 if checked else 0.5
        wait_tree(program, "the pack's switch %s" % ("on" if checked else "off"),
                  lambda t: first(t["menu"]["panel"], "Toggle")["checked"] == checked and
                  first(t["menu"]["entries"][0], "ModEntryView").get("opacity", 1.0) == opacity)
        subprocess.run(["xdotool", "mousemove", "0", "0"], check=True)
        m.press_and_wait(program, window, "Escape", lambda: m.game_shown(window), "the game after the modal")

    def quit(program, window, what):
        status = m.quit_by_controller(program, window, what)
        if status != 0:
            m.fail("status %d after Quit in %s" % (status, what), program)
        for bad in ("terminate called", "AddressSanitizer", "runtime error"):
            if bad in program.stderr() or bad in program.stdout():
                m.fail("%s failed uncleanly (%s)" % (what, bad), program)

    def enabled_mods():
        with open(os.path.join(app, "mods.json")) as f:
            return json.load(f).get("enabled_mods")

    program, window = m.start_program(a.host, folder, [])
    try:
        # The pack dropped on the mods tab of the launcher's modal.
        m.key(window, "space")  # skips the intro
        time.sleep(m.STEP)
        m.focus_launcher_option(program, window, 3)
        m.press_until(program, window, ["Return"], lambda: not m.launcher_shown(window), "the mods tab", tries=3)
        wait_tree(program, "the empty mods tab", lambda t: t["menu"].get("empty_view", {}).get("visible"))
        program.pad("drop %s" % pack)
        t = wait_tree(program, "the pack listed", lambda t: len(t["menu"].get("entries", [])) == 1)
        if not first(t["menu"]["panel"], "Toggle")["checked"]:
            m.fail("the installed pack is not enabled", program)
        subprocess.run(["xdotool", "mousemove", "0", "0"], check=True)
        m.press_until(program, window, ["Escape"], lambda: m.launcher_shown(window), "the launcher again", tries=3)

        # Start Game: the pack's image in place of the game's.
        m.focus_launcher_option(program, window, 0)
        m.press_until(program, window, ["Return"], lambda: m.game_shown(window), "the game", tries=8)
        expect_image(program, window, pack_on_screen, PACK_TOLERANCE, "the pack's image at the start")

        pack_toggle(program, window, False, "switching it off")
        expect_image(program, window, pm.image_colour, GAME_TOLERANCE, "the game's image with the pack off")
        program.wait_for("the pack out of the enabled set", lambda: PACK_ID not in enabled_mods(), 30)

        pack_toggle(program, window, True, "switching it on")
        expect_image(program, window, pack_on_screen, PACK_TOLERANCE, "the pack's image with the pack on")
        program.wait_for("the pack in the enabled set", lambda: PACK_ID in enabled_mods(), 30)

        pack_toggle(program, window, False, "switching it off again")
        expect_image(program, window, pm.image_colour, GAME_TOLERANCE, "the game's image with the pack off again")
        program.wait_for("the pack out of the enabled set again", lambda: PACK_ID not in enabled_mods(), 30)
        quit(program, window, "the first run")
    finally:
        program.kill()

    # The next start leaves the pack off; switched on over the game, a pack
    # the game started without reaches the renderer too.
    program, window = m.start_program(a.host, folder, [])
    try:
        m.key(window, "space")
        time.sleep(m.STEP)
        m.focus_launcher_option(program, window, 0)
        m.press_until(program, window, ["Return"], lambda: m.game_shown(window), "the game again", tries=8)
        expect_image(program, window, pm.image_colour, GAME_TOLERANCE, "the game's image at the next start")
        pack_toggle(program, window, True, "switching it on in the next run")
        expect_image(program, window, pack_on_screen, PACK_TOLERANCE, "the pack's image switched on in the next run")
        program.wait_for("the pack in the enabled set in the next run", lambda: PACK_ID in enabled_mods(), 30)
        quit(program, window, "the next run")
    finally:
        program.kill()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--program-tests", required=True)
    parser.add_argument("--synthgame", required=True)
    a = parser.parse_args()
    sys.path.insert(0, a.program_tests)
    import milestone as m
    import patches_milestone as pm
    import settings_milestone as sm

    from program_process import run_in_fresh_folder
    return run_in_fresh_folder("mods-pack-in-game-", lambda folder: run(a, folder, m, pm, sm))


if __name__ == "__main__":
    sys.exit(main())
