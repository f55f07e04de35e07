#!/usr/bin/python3
"""Presets on the synthetic game, in the program as a user starts it (the
debugger milestone's harness: a private Xvfb server, lavapipe, a fresh
application folder, the virtual controller, developer mode).

    presets_milestone.py --host PATH --synthgame ROM

First run, acting as a user with xdotool: the quad's call, picked in the
Debugger tab, gives "Create draw call mod"; the "Draw call library" popup
opens empty with "OK" disabled, a typed name enables it, and the new preset
holds the quad's key with every mask bit. A material preset with "Specular
exponent" set and "Light scale" 2 is linked to a light preset holding
point_01 from "New##light"; the light's sphere shows through the perspective
projection, and dragging its gizmo's x arrow moves it as a pinhole model of
that projection says. Chosen in the draw-call preset, the material reaches
the quad's call and no other (the workload's materials, against a model of
the flush's material step) and the light the workload's scene lights, moved
and scaled. The four libraries are saved through scripted dialogs and read
in Python's json as a model of each document says.

Second run: the four files load back. A truncated light library and one
with "enabled": 1 in a light each give a message naming the file, leave the
library as it was and the file byte for byte the same.
"""
import json
import os
import struct
import subprocess
import sys
import time

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import debugger_milestone as dm  # noqa: E402
from milestone import fail  # noqa: E402
from program_process import run_cases  # noqa: E402

# The library window on the right, beside the Game editor on the left; the
# picture's middle, where the light shows, stays clear between them.
LIBRARY = (1040, 0, 560, 900)
IMGUI_INI = dm.IMGUI_INI + """[Window][Draw call library]
Pos=%d,%d
Size=%d,%d
Collapsed=0
""" % LIBRARY

# Places in the window (ImGui's own font and style, the settings above).
CREATE_DRAW_CALL_MOD = (144, 267)  # the chosen call's node, the tree as the debugger run leaves it
MATERIALS_TAB, LIGHTS_TAB, SCENE_TAB = (340, 36), (404, 36), (457, 36)
# The naming popup, centred in the window.
POPUP = (686, 402, 228, 96)
POPUP_NAME, POPUP_OK = (799, 438), (707, 463)
# Below its name field, whose cursor blinks: the buttons and the message line.
POPUP_BUTTONS = (686, 452, 228, 46)
LIBRARY_FIRST_ROW = (1088, 36)
LIBRARY_SAVE, LIBRARY_LOAD = (1279, 340), (1180, 340)
MATERIAL_COMBO, MATERIAL_COMBO_FIRST = (1229, 524), (1070, 566)
# The Materials tab: its library buttons sit below the library window's box.
MATERIALS_NEW, MATERIALS_LOAD, MATERIALS_SAVE = (46, 366), (140, 366), (240, 366)
MATERIALS_FIRST_ROW = (120, 82)
SPECULAR_EXPONENT_BOX, SPECULAR_EXPONENT = (18, 598), (343, 598)
LIGHT_COMBO, LIGHT_COMBO_FIRST = (189, 821), (30, 862)
LIGHT_SCALE = (330, 845)
# The Lights and Scene tabs.
LIST_NEW, LIST_LOAD, LIST_SAVE = (46, 352), (140, 352), (240, 352)
LIGHTS_FIRST_HEADER = (150, 60)
NEW_LIGHT = (43, 83)

# The light: "New##light" puts it 150 in front of the view, which the game's
# identity view puts at (0, 0, -150); the projection's 2 on the diagonal and
# the picture's 160 game pixels per unit of NDC at 3.75 window pixels each
# give the world's x per window pixel at that depth.
LIGHT_START = (0.0, 0.0, -150.0)
LIGHT_PIXEL = (dm.PICTURE_X0 + 160 * dm.SCALE, 120 * dm.SCALE)
WORLD_PER_PIXEL = 150.0 / (2 * 160 * dm.SCALE)
ARROW_GRAB = (LIGHT_PIXEL[0] + 60, LIGHT_PIXEL[1])
DRAG_PIXELS = 40
SPHERE = (int(LIGHT_PIXEL[0]) - 100, int(LIGHT_PIXEL[1]) - 70, 200, 140)

SPECULAR_VALUE = 42.5
LIGHT_SCALE_VALUE = 2.0
# The quad: the first call of the perspective projection, #2 of the frame.
QUAD_CALL = (0, 2, 0)
NAMES = {"drawCalls": "quad", "materials": "shiny", "lights": "lamp", "scenes": "dusk"}


def press(window, x, y, button=1):
    """A click held across an ImGui frame: a quicker one can fall between two."""
    dm.move(window, x, y)
    time.sleep(0.4)
    subprocess.run(["xdotool", "mousedown", str(button)], check=True)
    time.sleep(0.25)
    subprocess.run(["xdotool", "mouseup", str(button)], check=True)
    time.sleep(0.5)


def press_until(program, folder, window, place, what, predicate, tries=4):
    """Presses until the window's text says so: the first press on a window
    that is not focused can go to the focus."""
    for _ in range(tries):
        press(window, *place)
        deadline = time.monotonic() + 4
        while time.monotonic() < deadline:
            if predicate(dm.text_log(folder)):
                return dm.text_log(folder)
            time.sleep(0.25)
    fail("no %s after %d presses\n--- the window's text\n%s" % (what, tries, dm.text_log(folder)[-3000:]), program)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "150", text], check=True)
    time.sleep(0.5)


def type_into_drag(window, place, text):
    """Ctrl and a click turn a drag field into a text field with its text
    selected."""
    subprocess.run(["xdotool", "keydown", "ctrl"], check=True)
    time.sleep(0.3)
    press(window, *place)
    subprocess.run(["xdotool", "keyup", "ctrl"], check=True)
    time.sleep(0.5)
    subprocess.run(["xdotool", "key", "ctrl+a"], check=True)
    time.sleep(0.3)
    type_text(text)
    dm.hold_key(window, "Return")
    time.sleep(0.5)


def name_new_preset(program, folder, window, name, listed):
    """The naming popup, open: a name and "OK"; `listed` is the row it gives."""
    press(window, *POPUP_NAME)
    type_text(name)
    press_until(program, folder, window, POPUP_OK, "%s in the list" % name, lambda t: listed in t)


def section(log, heading):
    """The library window's text, or the Game editor's before it."""
    parts = log.split("### Draw call library ###\n")
    return parts[1] if heading == "library" and len(parts) > 1 else parts[0]


def field(log, label):
    """The numbers of an ImGui field line `{ a } { b } label`."""
    for line in log.splitlines():
        line = line.strip()
        if line.endswith(" " + label) and line.startswith("{"):
            return [float(v) for v in line[:-len(label)].replace("{", "").replace("}", "").split()]
    return None


# The flush's material step, as a model: the renderer's values for every call,
# then, for a call a preset matches, the fields its material enables. Words of
# the 26-word record after the leading one: the 25 values (the last word, the
# enabled bits, is not a value).
RECORD = ["rspLightDiffuseMix", "ignoreNormalFactor", "uvDetailScale", "reflectionFactor", "reflectionFresnelFactor",
          "roughnessFactor", "refractionFactor", "shadowCatcherFactor", "specularColor0", "specularColor1",
          "specularColor2", "specularExponent", "solidAlphaMultiplier", "shadowAlphaMultiplier", "depthOrderBias",
          "depthDecalBias", "shadowRayBias", "selfLight0", "selfLight1", "selfLight2", "lightGroupMaskBits",
          "diffuseColorMix0", "diffuseColorMix1", "diffuseColorMix2", "diffuseColorMix3"]
UINT_FIELDS = {"lightGroupMaskBits"}


def default_material(other_mode_low):
    m = {name: 0.0 for name in RECORD}
    m.update(uvDetailScale=1.0, reflectionFresnelFactor=1.0, specularColor0=0.5, specularColor1=0.5,
             specularColor2=0.5, specularExponent=5.0, solidAlphaMultiplier=1.0, shadowAlphaMultiplier=1.0,
             shadowRayBias=1.0, lightGroupMaskBits=0xFFFFFFFF)
    if other_mode_low & 0xC00 == 0xC00:
        m.update(depthOrderBias=0.02, depthDecalBias=0.02)
    elif other_mode_low & 0x30 == 0:
        m.update(selfLight0=1.0, selfLight1=1.0, selfLight2=1.0, lightGroupMaskBits=0)
    return m


def record_words(m):
    return [m[n] if n in UINT_FIELDS else struct.unpack("<I", struct.pack("<f", m[n]))[0] for n in RECORD]


def as_float(word):
    return struct.unpack("<f", struct.pack("<I", word))[0]


def read_material_log(folder):
    """{(pair, projection, call): (other mode low, 27 words)} and the lights'
    20-word records."""
    calls, lights = {}, []
    try:
        with open(os.path.join(folder, "materials.txt")) as f:
            text = f.read()
    except FileNotFoundError:
        return calls, lights
    for line in text.splitlines():
        parts = line.split()
        if parts and parts[0] == "call" and len(parts) == 6 + 27:
            calls[tuple(int(v) for v in parts[1:4])] = (int(parts[5], 16), [int(v, 16) for v in parts[6:]])
        elif parts and parts[0] == "light" and len(parts) == 21:
            lights.append([int(v, 16) for v in parts[1:]])
    return calls, lights


def sphere_centre(img):
    """The centre of the light's filled sphere: the near-white pixels around
    where the light should show (the picture there holds none)."""
    x, y, w, h = SPHERE
    area = img[y:y + h, x:x + w].astype(int)
    ys, xs = numpy.nonzero(area.min(axis=2) > 200)
    if len(xs) < 20:
        return None
    return x + xs.mean() + 0.5, y + ys.mean() + 0.5


def light_pixel(position):
    """Where the game's projection puts a view-space point, in window pixels."""
    clip = numpy.array(list(position) + [1.0]) @ dm.PROJECTION
    return (dm.PICTURE_X0 + (160 + 160 * clip[0] / clip[3]) * dm.SCALE,
            (120 - 160 * clip[1] / clip[3]) * dm.SCALE)


def check_sphere(program, window, position):
    want = light_pixel(position)
    got = sphere_centre(dm.capture(window))
    if got is None or abs(got[0] - want[0]) > 2 or abs(got[1] - want[1]) > 2:
        fail("the light's sphere shows at %s, the projection puts %s at %s" % (got, position, want), program)


def check_materials(program, folder):
    """Waits for a workload whose quad carries the material, then holds every
    call to the model."""
    def carried():
        calls, _ = read_material_log(folder)
        got = calls.get(QUAD_CALL)
        return got is not None and as_float(got[1][1 + RECORD.index("specularExponent")]) == SPECULAR_VALUE

    program.wait_for("the quad's material in the workload", carried, 60)
    calls, lights = read_material_log(folder)
    if len(calls) < 2:
        fail("the workload holds %d draw calls" % len(calls), program)
    for place, (low, words) in sorted(calls.items()):
        model = default_material(low)
        if place == QUAD_CALL:
            model["specularExponent"] = SPECULAR_VALUE
        want, got = record_words(model), words[1:26]
        if got != want:
            wrong = [RECORD[i] for i in range(len(RECORD)) if got[i] != want[i]]
            fail("call %s carries %s off the model (%s)" % (place, wrong, [hex(w) for w in got]), program)
    return lights


# A light record's words: position, direction, diffuse colour (3 each), then
# attenuation radius, point radius, spot falloff and maximum cosines, specular
# colour (3), shadow offset, attenuation exponent, flicker intensity, group bits.
LIGHT_FIELDS = [("Position", 3), ("Direction", 3), ("Diffuse color", 3), ("Attenuation radius", 1),
                ("Point radius", 1), ("Spot falloff cosine", 1), ("Spot maximum cosine", 1), ("Specular color", 3),
                ("Shadow offset", 1), ("Attenuation exponent", 1), ("Flicker intensity", 1)]


def placed_light(editor_log, scale, translation=(0.0, 0.0, 0.0)):
    """The light the editor shows, placed as the flush places a preset's
    lights: position scaled and moved by the call's translation (the game's
    identity model matrix), attenuation radius scaled, colours untinted."""
    values = []
    for label, n in LIGHT_FIELDS:
        v = field(editor_log, label)
        if v is None or len(v) != n:
            return None
        if label == "Position":
            v = [p * scale + t for p, t in zip(v, translation)]
        elif label == "Attenuation radius":
            v = [v[0] * scale]
        values += v
    return values


def check_scene_light(program, folder, editor_log):
    want = placed_light(editor_log, LIGHT_SCALE_VALUE)
    if want is None:
        fail("the Lights tab shows no light's fields:\n%s" % editor_log[-2000:], program)

    def placed():
        _, lights = read_material_log(folder)
        if len(lights) != 1:
            return False
        placed.got = [as_float(w) for w in lights[0][:19]]
        # The editor shows three decimals; the scale doubles their rounding.
        return all(abs(g - w) <= 1.1e-3 * LIGHT_SCALE_VALUE for g, w in zip(placed.got, want))

    placed.got = None
    try:
        program.wait_for("the placed light in the workload", placed, 30)
    except AssertionError:
        fail("the workload's scene lights hold %s, the model places %s" % (placed.got, want), program)


# The documents as the libraries' model writes them: presets in name order,
# keys sorted, 4-space indent, a final newline, floats as their doubles.
def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def document(presets):
    return json.dumps({"presets": presets}, indent=4, sort_keys=True) + "\n"


def expected_documents(hash0, light_x):
    draw_call = {"enabled": True, "name": NAMES["drawCalls"], "materialPresetName": NAMES["materials"],
                 "key": {"combineL": dm.QUAD_COMBINE[0], "combineH": dm.QUAD_COMBINE[1],
                         "otherModeL": dm.QUAD_OTHER_MODE[0], "otherModeH": dm.QUAD_OTHER_MODE[1],
                         "geometryMode": 0x200004, "tmemHashes": [hash0] + [0] * 7},
                 "mask": {"attribute": 2 ** 64 - 1, "geometryMode": 2 ** 32 - 1, "otherModeH": 2 ** 32 - 1,
                          "otherModeL": 2 ** 32 - 1}}
    # A new material is all zero but for what the user set.
    description = {n: 0.0 for n in ("depthDecalBias", "depthOrderBias", "ignoreNormalFactor", "reflectionFactor",
                                    "reflectionFresnelFactor", "refractionFactor", "roughnessFactor",
                                    "rspLightDiffuseMix", "shadowAlphaMultiplier", "shadowCatcherFactor",
                                    "shadowRayBias", "solidAlphaMultiplier", "uvDetailScale")}
    description.update(diffuseColorMix=[0.0] * 4, selfLight=[0.0] * 3, specularColor=[0.0] * 3,
                       lightGroupMaskBits=0, enabledAttributes=0x100, specularExponent=SPECULAR_VALUE)
    material = {"description": description, "enabled": True, "interpolationEnabled": True,
                "lightEnvAlphaAttenuation": 0.0, "lightEnvColorTint": 0.0, "lightPrimAlphaAttenuation": 0.0,
                "lightPrimColorTint": 0.0, "lightPresetName": NAMES["lights"], "lightScale": LIGHT_SCALE_VALUE,
                "name": NAMES["materials"]}
    light = {"attenuationExponent": 1.0, "attenuationRadius": 500.0, "diffuseColor": [1.0] * 3,
             "direction": [0.0, -1.0, 0.0], "flickerIntensity": 0.0, "groupBits": 1, "pointRadius": 15.0,
             "position": [light_x, 0.0, -150.0], "shadowOffset": 5.0, "specularColor": [0.5] * 3,
             "spotFalloffCosine": 1.0, "spotMaxCosine": 1.0}
    lights = {"enabled": True, "name": NAMES["lights"],
              "lights": [{"description": light, "enabled": True, "name": "point_01"}]}
    # A new scene preset's values.
    scene = {"ambientBaseColor": [f32(0.03)] * 3, "ambientLightIntensity": f32(0.03),
             "ambientNoGIColor": [f32(0.03)] * 3, "enabled": True, "estimateAmbientLight": True,
             "eyeLightDiffuseColor": [f32(0.008)] * 3, "eyeLightSpecularColor": [f32(0.004)] * 3,
             "giBackgroundStrength": 0.5, "giDiffuseStrength": 1.5, "lumaUpdateTime": f32(1.1),
             "luminanceRange": 0.0, "minLuminance": f32(0.3), "name": NAMES["scenes"], "tonemapBlack": 0.0,
             "tonemapExposure": f32(0.35), "tonemapWhite": f32(1.05)}
    return {"drawCalls": document([draw_call]), "materials": document([material]), "lights": document([lights]),
            "scenes": document([scene])}


def library_files(folder):
    return {kind: os.path.join(folder, "%s.json" % kind) for kind in NAMES}


def check_documents(program, folder, editor_log):
    files = library_files(folder)
    for kind, path in files.items():
        program.wait_for("the saved %s library" % kind, lambda p=path: os.path.exists(p), 30)
    time.sleep(1)
    docs = {}
    for kind, path in files.items():
        with open(path) as f:
            docs[kind] = f.read()
        try:
            json.loads(docs[kind])
        except ValueError as e:
            fail("the saved %s library is no JSON: %s" % (kind, e), program)
    # The values the model cannot know: the texture's hash (the renderer's own
    # hash of the texels) and the dragged x, both shown in the window.
    hash0 = json.loads(docs["drawCalls"])["presets"][0]["key"]["tmemHashes"][0]
    if field(section(editor_log, "library"), "Hash") != [float(hash0)]:
        fail("the saved hash %d is not the one the library window shows" % hash0, program)
    light_x = json.loads(docs["lights"])["presets"][0]["lights"][0]["description"]["position"][0]
    shown_x = field(section(editor_log, "editor"), "Position")[0]
    if abs(light_x - shown_x) > 1e-3 or f32(light_x) != light_x:
        fail("the saved light x %r is not the float the Lights tab shows (%r)" % (light_x, shown_x), program)
    for kind, want in expected_documents(hash0, light_x).items():
        if docs[kind] != want:
            fail("the saved %s library differs from the model's document:\n%s\n--- the model\n%s" %
                 (kind, docs[kind], want), program)


def against_golden(window, folder, name, box, program):
    """The debugger run's comparison; MAKE_GOLDEN=1 writes a missing image once
    (to be looked at before it is kept)."""
    golden = os.path.join(dm.GOLDEN, name + ".png")
    if os.environ.get("MAKE_GOLDEN") and not os.path.exists(golden):
        x, y, w, h = box
        subprocess.run(["import", "-window", window, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", golden],
                       check=True)
        return
    dm.against_golden(window, folder, name, box, program)


def start(a, folder, dialog_lines):
    dm.IMGUI_INI = IMGUI_INI
    os.environ["MAVLEN_WORKLOAD_MATERIAL_LOG"] = os.path.join(folder, "materials.txt")
    program, window = dm.start_game(a, folder, dialog_lines)
    dm.wait_for_frame_like(program, window, dm.PAD_NEUTRAL, "the game's frames")
    dm.hold(program)
    dm.key(window, "F1")
    dm.wait_for_text(program, folder, "the Game editor", lambda t: "User Configuration (persistent)" in t)
    time.sleep(dm.STEP)
    return program, window


def first_run(a, folder):
    files = library_files(folder)
    program, window = start(a, folder, [files[k] for k in ("drawCalls", "scenes", "materials", "lights")])
    try:
        # The quad's call, as the debugger run picks it.
        dm.click(window, *dm.DEBUGGER_TAB)
        dm.wait_for_text(program, folder, "the Debugger tab", lambda t: "[ Pause (F4) ]" in t)
        dm.click(window, dm.QUAD_CENTRE[0], dm.QUAD_CENTRE[1], 3)
        time.sleep(2 * dm.STEP)
        dm.click(window, *dm.FIRST_POPUP_ENTRY)
        words = "Combine: %d %d" % dm.QUAD_COMBINE
        dm.wait_for_text(program, folder, "the quad's call in the tree", lambda t: "> " + words in t)
        time.sleep(dm.STEP)

        # "Create draw call mod": the library window and its popup, empty, "OK"
        # disabled; a name enables it.
        press_until(program, folder, window, CREATE_DRAW_CALL_MOD, "library window",
                    lambda t: "### Draw call library ###" in t)
        time.sleep(dm.STEP)
        against_golden(window, folder, "preset_popup_empty", POPUP, program)
        press(window, *POPUP_NAME)
        type_text(NAMES["drawCalls"])
        time.sleep(dm.STEP)
        against_golden(window, folder, "preset_popup_named", POPUP_BUTTONS, program)
        press_until(program, folder, window, POPUP_OK, "new draw-call preset",
                    lambda t: "[x] quad [ Rename ] [ Delete ]" in section(t, "library"))
        log = press_until(program, folder, window, LIBRARY_FIRST_ROW, "draw-call preset's fields",
                          lambda t: "Material preset" in section(t, "library"))
        library = section(log, "library")
        want_rows = ["[x] Texture hashes", "[x] Combine { %d } { %d }" % dm.QUAD_COMBINE,
                     "[x] Other mode { %d } { %d }" % dm.QUAD_OTHER_MODE, "[x] Geometry mode { %d }" % 0x200004]
        if [r for r in want_rows if r not in library.splitlines()]:
            fail("the new preset does not hold the quad's key with every bit:\n%s" % library, program)

        # A material preset with "Specular exponent".
        press_until(program, folder, window, MATERIALS_TAB, "Materials tab", lambda t: "[x] Draw call library" in t)
        press(window, *MATERIALS_NEW)
        name_new_preset(program, folder, window, NAMES["materials"], "[x] shiny [ Rename ] [ Delete ]")
        press_until(program, folder, window, MATERIALS_FIRST_ROW, "material's fields",
                    lambda t: "[ ] Specular exponent" in t)
        press_until(program, folder, window, SPECULAR_EXPONENT_BOX, "specular exponent's field",
                    lambda t: "[x] Specular exponent { " in t)
        type_into_drag(window, SPECULAR_EXPONENT, "%g" % SPECULAR_VALUE)
        dm.wait_for_text(program, folder, "the specular exponent",
                         lambda t: "[x] Specular exponent { %.3f }" % SPECULAR_VALUE in t)

        # A light preset with a new light, in front of the view.
        press_until(program, folder, window, LIGHTS_TAB, "Lights tab",
                    lambda t: "Lights\n[ New preset ]" in section(t, "editor"))
        press(window, *LIST_NEW)
        name_new_preset(program, folder, window, NAMES["lights"], "[x] ### lamp ###")
        press_until(program, folder, window, LIGHTS_FIRST_HEADER, "open light preset", lambda t: "[ New ]" in t)
        log = press_until(program, folder, window, NEW_LIGHT, "new light", lambda t: "{ point_01 } Name" in t)
        start_position = field(section(log, "editor"), "Position")
        if start_position is None or any(abs(g - w) > 1e-3 for g, w in zip(start_position, LIGHT_START)):
            fail("the new light lies at %s, not 150 in front of the view" % start_position, program)
        # Its sphere and gizmo where the projection puts the position.
        time.sleep(dm.STEP)
        check_sphere(program, window, start_position)
        against_golden(window, folder, "light_sphere", SPHERE, program)

        # Dragging the gizmo's x arrow moves it along x by the drag's length.
        dm.move(window, *[int(v) for v in ARROW_GRAB])
        time.sleep(0.5)
        subprocess.run(["xdotool", "mousemove_relative", "--", "1", "0"], check=True)
        time.sleep(0.5)
        subprocess.run(["xdotool", "mousedown", "1"], check=True)
        time.sleep(0.5)
        for _ in range(DRAG_PIXELS // 5):
            subprocess.run(["xdotool", "mousemove_relative", "--", "5", "0"], check=True)
            time.sleep(0.3)
        time.sleep(0.5)
        subprocess.run(["xdotool", "mouseup", "1"], check=True)
        want_x = DRAG_PIXELS * WORLD_PER_PIXEL

        def dragged(t):
            p = field(section(t, "editor"), "Position")
            dragged.got = p
            return p is not None and p[0] > 1.0

        dragged.got = None
        log = dm.wait_for_text(program, folder, "the dragged light", dragged, 30)
        got = dragged.got
        if abs(got[0] - want_x) > 2 * WORLD_PER_PIXEL or got[1:] != list(LIGHT_START[1:]):
            fail("the drag put the light at %s, the pinhole model at x %.3f" % (got, want_x), program)
        time.sleep(dm.STEP)
        check_sphere(program, window, got)
        against_golden(window, folder, "light_dragged", SPHERE, program)
        light_log = section(log, "editor")

        # The material names the light preset and doubles its lights.
        press_until(program, folder, window, MATERIALS_TAB, "Materials tab", lambda t: "[x] Draw call library" in t)
        press(window, *LIGHT_COMBO)
        press_until(program, folder, window, LIGHT_COMBO_FIRST, "light preset's name",
                    lambda t: "{ lamp } Light preset" in t)
        type_into_drag(window, LIGHT_SCALE, "%g" % LIGHT_SCALE_VALUE)
        dm.wait_for_text(program, folder, "the light scale", lambda t: "Light scale { 2.000 }" in t)

        # Chosen in the draw-call preset, from the next workload on.
        press(window, *MATERIAL_COMBO)
        press_until(program, folder, window, MATERIAL_COMBO_FIRST, "material preset's name",
                    lambda t: "{ shiny } Material preset" in section(t, "library"))
        check_materials(program, folder)
        check_scene_light(program, folder, light_log)

        # The four libraries through the scripted save dialog.
        press(window, *LIBRARY_SAVE)
        press_until(program, folder, window, SCENE_TAB, "Scene tab",
                    lambda t: "Scene\n[ New preset ]" in section(t, "editor") or "Scene[ New preset ]" in t)
        press(window, *LIST_NEW)
        name_new_preset(program, folder, window, NAMES["scenes"], "[x] dusk [ Rename ] [ Delete ]")
        press(window, *LIST_SAVE)
        press_until(program, folder, window, MATERIALS_TAB, "Materials tab", lambda t: "[x] Draw call library" in t)
        press(window, *MATERIALS_SAVE)
        press_until(program, folder, window, LIGHTS_TAB, "Lights tab", lambda t: "{ point_01 } Name" in t)
        press(window, *LIST_SAVE)
        check_documents(program, folder, log)
    finally:
        program.kill()


def broken_light_files(folder):
    """A truncated light library and one with a number for a light's flag."""
    with open(library_files(folder)["lights"]) as f:
        text = f.read()
    truncated = os.path.join(folder, "truncated.json")
    with open(truncated, "w") as f:
        f.write(text[:len(text) // 2])
    numbered = json.loads(text)
    numbered["presets"][0]["lights"][0]["enabled"] = 1
    flagged = os.path.join(folder, "flag.json")
    with open(flagged, "w") as f:
        json.dump(numbered, f)
    return truncated, flagged


def second_run(a, folder):
    files = library_files(folder)
    truncated, flagged = broken_light_files(folder)
    before = {p: open(p, "rb").read() for p in (truncated, flagged)}
    program, window = start(a, folder, [files["drawCalls"], files["materials"], files["lights"], files["scenes"],
                                        truncated, flagged])
    try:
        # The library window opens from the Materials tab's box.
        press_until(program, folder, window, MATERIALS_TAB, "Materials tab", lambda t: "Draw call library" in t)
        press_until(program, folder, window, (17, 60), "library window", lambda t: "### Draw call library ###" in t)
        press_until(program, folder, window, LIBRARY_LOAD, "loaded draw-call library",
                    lambda t: "[x] quad [ Rename ] [ Delete ]" in section(t, "library"))
        press_until(program, folder, window, MATERIALS_LOAD, "loaded material library",
                    lambda t: "[x] shiny [ Rename ] [ Delete ]" in section(t, "editor"))
        press_until(program, folder, window, LIGHTS_TAB, "Lights tab",
                    lambda t: "Lights\n[ New preset ]" in section(t, "editor"))
        press_until(program, folder, window, LIST_LOAD, "loaded light library", lambda t: "### lamp ###" in t)
        press_until(program, folder, window, SCENE_TAB, "Scene tab",
                    lambda t: "Scene\n[ New preset ]" in section(t, "editor") or "Scene[ New preset ]" in t)
        press_until(program, folder, window, LIST_LOAD, "loaded scene library",
                    lambda t: "[x] dusk [ Rename ] [ Delete ]" in t)
        # Loaded, the presets act again: the quad's material and the light.
        press_until(program, folder, window, LIBRARY_FIRST_ROW, "draw-call preset's fields",
                    lambda t: "{ shiny } Material preset" in section(t, "library"))
        lights = check_materials(program, folder)
        with open(files["lights"]) as f:
            saved = json.load(f)["presets"][0]["lights"][0]["description"]
        if len(lights) != 1 or [as_float(w) for w in lights[0][:3]] != [LIGHT_SCALE_VALUE * p for p in saved["position"]]:
            fail("after loading, the scene lights hold %s, not the saved light at twice %s" %
                 ([[as_float(w) for w in l[:3]] for l in lights], saved["position"]), program)

        # The broken files: a message naming the file, on standard error too,
        # and the library as it was.
        press_until(program, folder, window, LIGHTS_TAB, "Lights tab", lambda t: "### lamp ###" in t)
        log = press_until(program, folder, window, LIGHTS_FIRST_HEADER, "open light preset",
                          lambda t: "[x] point_01" in t)
        time.sleep(dm.STEP)
        # Without the message and the blank line its newline ends with.
        def lights_tab():
            return [l for l in section(dm.text_log(folder), "editor").splitlines()
                    if l.strip() and not l.startswith("Unable to")]

        shown = lights_tab()
        # The message names the file and the JSON reader's error.
        for path, error in ((truncated, "parse_error"), (flagged, "type_error")):
            message = "Unable to read file at %s: [json.exception.%s." % (path, error)
            log = press_until(program, folder, window, LIST_LOAD, "message for %s" % os.path.basename(path),
                              lambda t, m=message: m in t)
            time.sleep(dm.STEP)
            now = lights_tab()
            if now != shown:
                fail("loading %s changed the light library:\n%s\n--- before\n%s" %
                     (path, "\n".join(now), "\n".join(shown)), program)
            if message not in program.stderr():
                fail("loading %s wrote no message to standard error" % path, program)
            with open(path, "rb") as f:
                if f.read() != before[path]:
                    fail("loading %s changed the file" % path, program)
    finally:
        program.kill()


def test_presets(a, folder):
    first_run(a, folder)
    second_run(a, folder)


if __name__ == "__main__":
    sys.exit(run_cases(globals(), "presets-milestone-"))
