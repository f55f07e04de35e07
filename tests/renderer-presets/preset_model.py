#!/usr/bin/python3
"""Independent model of the preset library files, draw-call matching and the flush's
material step, written from the file format and the rules of the presets (not from
the C++). Writes the case tables the C++ test checks against:
  write_cases.json     libraries as fields, and the exact text of their file
  read_cases.json      file texts (written by Python's json) and the library expected
  match_cases.json     random keys and presets with the expected matches
  material_cases.json  draw calls, libraries and the materials and lights expected
"""
import json
import os
import random
import struct
import sys

import numpy as np

F = np.float32


def f32(x):
    """The double value of the 32-bit float nearest to x."""
    return struct.unpack('<f', struct.pack('<f', x))[0]


def bits(x):
    return struct.unpack('<I', struct.pack('<f', float(x)))[0]


def dump(doc):
    return json.dumps(doc, indent=4, sort_keys=True, ensure_ascii=False) + "\n"


# Fields of a material record in order, with their bit and the default on reading.
MATERIAL = [
    ("rspLightDiffuseMix", 1, 0x20000, 0.0),
    ("ignoreNormalFactor", 1, 0x1, 0.0),
    ("uvDetailScale", 1, 0x2, 0.0),
    ("reflectionFactor", 1, 0x4, 0.0),
    ("reflectionFresnelFactor", 1, 0x8, 0.0),
    ("roughnessFactor", 1, 0x10, 0.0),
    ("refractionFactor", 1, 0x20, 0.0),
    ("shadowCatcherFactor", 1, 0x40, 0.0),
    ("specularColor", 3, 0x80, [1.0, 1.0, 1.0]),
    ("specularExponent", 1, 0x100, 1.0),
    ("solidAlphaMultiplier", 1, 0x200, 1.0),
    ("shadowAlphaMultiplier", 1, 0x400, 1.0),
    ("depthOrderBias", 1, 0x800, 0.0),
    ("depthDecalBias", 1, 0x40000, 0.0),
    ("shadowRayBias", 1, 0x2000, 0.0),
    ("selfLight", 3, 0x4000, [0.0, 0.0, 0.0]),
    ("lightGroupMaskBits", 0, 0x8000, 0),
    ("diffuseColorMix", 4, 0x10000, [0.0, 0.0, 0.0, 0.0]),
    ("enabledAttributes", 0, None, 0),
]
MATERIAL_PRESET = [("lightPresetName", ""), ("lightPrimColorTint", 0.0), ("lightPrimAlphaAttenuation", 0.0),
                   ("lightEnvColorTint", 0.0), ("lightEnvAlphaAttenuation", 0.0), ("lightScale", 1.0),
                   ("interpolationEnabled", True)]
LIGHT = [
    ("position", 3, [0.0, 0.0, 0.0]),
    ("direction", 3, [0.0, -10.0, 0.0]),
    ("diffuseColor", 3, [1.0, 1.0, 1.0]),
    ("attenuationRadius", 1, 500.0),
    ("pointRadius", 1, 5.0),
    ("spotFalloffCosine", 1, 1.0),
    ("spotMaxCosine", 1, 1.0),
    ("specularColor", 3, [0.5, 0.5, 0.5]),
    ("shadowOffset", 1, 5.0),
    ("attenuationExponent", 1, 1.0),
    ("flickerIntensity", 1, 0.0),
    ("groupBits", 0, 1),
]
# Scene: (key, count, value when missing).
SCENE = [
    ("estimateAmbientLight", -1, True),
    ("ambientLightIntensity", 1, 0.03),
    ("ambientBaseColor", 3, [0.0] * 3),
    ("ambientNoGIColor", 3, [0.0] * 3),
    ("eyeLightDiffuseColor", 3, [0.0] * 3),
    ("eyeLightSpecularColor", 3, [0.0] * 3),
    ("giDiffuseStrength", 1, 0.0),
    ("giBackgroundStrength", 1, 0.0),
    ("tonemapExposure", 1, 0.0),
    ("tonemapWhite", 1, 0.0),
    ("tonemapBlack", 1, 0.0),
    ("minLuminance", 1, 0.0),
    ("luminanceRange", 1, 0.0),
    ("lumaUpdateTime", 1, 0.0),
]
SCENE_CONSTRUCTED = {
    "enabled": True, "estimateAmbientLight": True, "ambientLightIntensity": 0.03,
    "ambientBaseColor": [0.03] * 3, "ambientNoGIColor": [0.03] * 3, "eyeLightDiffuseColor": [0.008] * 3,
    "eyeLightSpecularColor": [0.004] * 3, "giDiffuseStrength": 1.5, "giBackgroundStrength": 0.5,
    "tonemapExposure": 0.35, "tonemapWhite": 1.05, "tonemapBlack": 0.0, "minLuminance": 0.3,
    "luminanceRange": 0.0, "lumaUpdateTime": 1.1,
}


def floats(v, count):
    if count == 0:
        return int(v)
    if count == -1:
        return bool(v)
    if count == 1:
        return f32(v)
    return [f32(x) for x in v[:count]]


def material_record(values):
    """A record as written: every key, floats as their float's double."""
    out = {}
    for key, count, _, default in MATERIAL:
        out[key] = floats(values.get(key, default), count)
    return out


def material_preset(p):
    out = {"enabled": p.get("enabled", False)}
    out["description"] = material_record(p.get("description", {}))
    for key, default in MATERIAL_PRESET:
        v = p.get(key, default)
        out[key] = f32(v) if isinstance(default, float) else v
    return out


def light_record(values):
    return {key: floats(values.get(key, default), count) for key, count, default in LIGHT}


def light_preset(p):
    lights = p.get("lights", {})
    return {"enabled": p.get("enabled", False),
            "lights": [{"name": n, "description": light_record(l["description"]), "enabled": l["enabled"]}
                       for n, l in sorted(lights.items(), key=lambda kv: kv[0].encode())]}


def draw_call_preset(p):
    key = p.get("key", {})
    mask = p.get("mask", {})
    hashes = (list(key.get("tmemHashes", [])) + [0] * 8)[:8]
    return {"enabled": p.get("enabled", False),
            "key": {"tmemHashes": hashes, **{k: key.get(k, 0) for k in
                                             ("combineL", "combineH", "otherModeL", "otherModeH", "geometryMode")}},
            "mask": {k: mask.get(k, 0) for k in ("otherModeL", "otherModeH", "geometryMode", "attribute")},
            "materialPresetName": p.get("materialPresetName", "")}


def scene_preset(p):
    out = {"enabled": p.get("enabled", False)}
    for key, count, default in SCENE:
        out[key] = floats(p.get(key, default), count)
    return out


MODELS = {"material": material_preset, "light": light_preset, "drawCall": draw_call_preset, "scene": scene_preset}


def library_document(kind, presets):
    """What a saved library holds: null when empty, else the presets in name order."""
    if not presets:
        return None
    names = sorted(presets, key=lambda n: n.encode())
    return {"presets": [dict(name=n, **MODELS[kind](presets[n])) for n in names]}


def write_cases():
    cases = []

    def case(name, kind, presets, constructed=False):
        # The test sets every field from the document (or, constructed, takes each
        # kind's constructor) and saves; the file must be this text.
        document = library_document(kind, presets)
        cases.append({"name": name, "kind": kind, "document": document, "constructed": constructed,
                      "text": dump(document)})

    case("empty material library", "material", {})
    case("materials b and a", "material", {
        "b": {"enabled": True, "description": {"specularExponent": 0.03, "enabledAttributes": 0x40000,
                                                "lightGroupMaskBits": 4294967295, "diffuseColorMix": [0.1, 0.2, 0.3, 0.4],
                                                "specularColor": [0.25, 0.5, 2.0], "depthDecalBias": 1e-5},
              "lightPresetName": "lamp", "lightScale": 0.1, "interpolationEnabled": False},
        "a": {"enabled": False, "description": {"uvDetailScale": -3.3, "selfLight": [1e10, 0.0, -0.0]},
              "lightPrimColorTint": 0.7, "lightEnvAlphaAttenuation": 123.456},
        "\u00e9clat": {"enabled": True, "description": {}},
    })
    case("empty light library", "light", {})
    case("lights with and without lights", "light", {
        "none": {"enabled": True, "lights": {}},
        "two": {"enabled": False, "lights": {
            "point_01": {"enabled": True, "description": {"position": [1.5, -2.25, 1e-3], "groupBits": 4294967295,
                                                          "attenuationRadius": 0.03}},
            "Point": {"enabled": False, "description": {"spotFalloffCosine": -0.5, "flickerIntensity": 0.9}},
        }},
    })
    case("draw calls", "drawCall", {
        "quad": {"enabled": True,
                 "key": {"tmemHashes": [0xFFFFFFFFFFFFFFFF, 0x8000000000000001, 0x123456789ABCDEF0, 0, 0, 0, 0, 7],
                         "combineL": 0xFFFFFFFF, "combineH": 1, "otherModeL": 0x00552078, "otherModeH": 0xEF182C30,
                         "geometryMode": 0x22205},
                 "mask": {"otherModeL": 0xFFFFFFFF, "otherModeH": 0, "geometryMode": 0x200,
                          "attribute": 0xF000000000000B80},
                 "materialPresetName": "shiny"},
        "other": {"enabled": False, "materialPresetName": ""},
    })
    case("empty scene library", "scene", {})
    case("scenes", "scene", {
        "default": dict(SCENE_CONSTRUCTED),
        "dark": dict(SCENE_CONSTRUCTED, enabled=False, estimateAmbientLight=False, tonemapExposure=3.4028234663852886e38,
                     ambientBaseColor=[0.1, 0.2, 0.3], minLuminance=-20.0),
    })
    constructed_material = {"enabled": True, "description": {k: (0 if c == 0 else [0.0] * c if c > 1 else 0.0)
                                                              for k, c, _, _ in MATERIAL}, "lightScale": 1.0}
    case("constructed presets of each kind", "material", {"m": constructed_material}, True)
    case("constructed light preset", "light", {"l": {"enabled": True}}, True)
    case("constructed draw-call preset", "drawCall", {"d": {"enabled": True}}, True)
    case("constructed scene preset", "scene", {"s": dict(SCENE_CONSTRUCTED)}, True)
    return cases


def read_cases():
    cases = []

    def case(name, kind, document, expected=None, error=None, text=None):
        cases.append({"name": name, "kind": kind,
                      "text": text if text is not None else json.dumps(document),
                      "expected": None if error else library_document(kind, expected),
                      "error": error})

    # Material presets.
    case("material {} reads the defaults", "material",
         {"presets": [{"name": "m", "enabled": True, "description": {}}]},
         {"m": {"enabled": True, "description": {}}})
    case("no description is skipped, no enabled is disabled", "material",
         {"presets": [{"name": "skipped", "enabled": True}, {"name": "kept", "description": {"roughnessFactor": 0.5}}]},
         {"kept": {"enabled": False, "description": {"roughnessFactor": 0.5}}})
    case("an empty name is skipped and the rest still loads", "material",
         {"presets": [{"name": "", "description": {}}, {"description": {}}, {"name": "z", "description": {}}]},
         {"z": {"description": {}}})
    case("duplicates: the later element stays", "material",
         {"presets": [{"name": "d", "description": {"specularExponent": 2}, "lightScale": 3},
                      {"name": "d", "description": {"specularExponent": 9}, "lightPresetName": "x"}]},
         {"d": {"description": {"specularExponent": 9}, "lightPresetName": "x"}})
    case("four numbers for a colour: the first three", "material",
         {"presets": [{"name": "c", "enabled": True, "description": {"specularColor": [0.1, 0.2, 0.3, 0.4],
                                                                     "enabledAttributes": 4096, "ignoreNormalFactor": True,
                                                                     "lightGroupMaskBits": 4294967295}}]},
         {"c": {"enabled": True, "description": {"specularColor": [0.1, 0.2, 0.3], "enabledAttributes": 4096,
                                                 "ignoreNormalFactor": 1.0, "lightGroupMaskBits": 4294967295}}})
    case("two numbers for a colour fail", "material",
         {"presets": [{"name": "c", "description": {"selfLight": [1, 2]}}]}, error="out_of_range.401")
    case("a string for a number fails", "material",
         {"presets": [{"name": "c", "description": {"uvDetailScale": "1"}}]}, error="type_error.302")
    case("a description that is not an object fails", "material",
         {"presets": [{"name": "c", "description": 5}]}, error="type_error.306")
    case("a preset enabled 1 fails", "material",
         {"presets": [{"name": "c", "enabled": 1, "description": {}}]}, error="type_error.302")
    case("a light scale that is a string fails", "material",
         {"presets": [{"name": "c", "description": {}, "lightScale": "2"}]}, error="type_error.302")
    case("a colour that is not an array fails", "material",
         {"presets": [{"name": "c", "description": {"specularColor": 1}}]}, error="type_error.304")
    # Light presets.
    case("light {} reads the defaults", "light",
         {"presets": [{"name": "p", "enabled": True, "lights": [{"name": "l", "description": {}, "enabled": True}]}]},
         {"p": {"enabled": True, "lights": {"l": {"description": {}, "enabled": True}}}})
    case("a preset without lights is skipped", "light",
         {"presets": [{"name": "gone", "enabled": True}, {"name": "kept", "lights": []}]},
         {"kept": {"lights": {}}})
    case("light names: empty skipped, duplicates keep the second", "light",
         {"presets": [{"name": "p", "lights": [
             {"name": "", "description": {"pointRadius": 1}, "enabled": True},
             {"name": "a", "description": {"pointRadius": 2}, "enabled": True},
             {"name": "a", "description": {"pointRadius": 3}, "enabled": False}]}]},
         {"p": {"lights": {"a": {"description": {"pointRadius": 3}, "enabled": False}}}})
    case("enabled 1 in a light fails", "light",
         {"presets": [{"name": "p", "lights": [{"name": "a", "description": {}, "enabled": 1}]}]},
         error="type_error.302")
    case("a light name that is not a string fails", "light",
         {"presets": [{"name": "p", "lights": [{"name": 3, "description": {}, "enabled": True}]}]},
         error="type_error.302")
    case("a short light colour fails", "light",
         {"presets": [{"name": "p", "lights": [{"name": "a", "description": {"diffuseColor": [1]}, "enabled": True}]}]},
         error="out_of_range.401")
    # Draw-call presets.
    case("draw call: missing key and mask are zero", "drawCall",
         {"presets": [{"name": "k", "enabled": True}]}, {"k": {"enabled": True}})
    case("draw call: the older textureHashes and combine", "drawCall",
         {"presets": [{"name": "old", "enabled": True,
                       "key": {"textureHashes": [1, 2], "tmemHashes": [5], "combine": 0x1122334455667788,
                               "combineL": 1, "otherModeH": 7},
                       "mask": {"attribute": 18446744073709551615}, "materialPresetName": "m"}]},
         {"old": {"enabled": True, "key": {"tmemHashes": [0xFFFFFFFFFFFFFFFF] * 8, "combineL": 0x55667788,
                                           "combineH": 0x11223344, "otherModeH": 7},
                  "mask": {"attribute": 18446744073709551615}, "materialPresetName": "m"}})
    case("draw call: the older filter", "drawCall",
         {"presets": [{"name": "f", "enabled": True, "filter": {"tmemHashes": list(range(1, 11)), "combineH": 9,
                                                                "enabledAttributes": -1},
                       "key": {"combineL": 5}, "mask": {"attribute": 1}},
                      {"name": "g", "filter": {"enabledAttributes": 0x100}}]},
         {"f": {"enabled": True, "key": {"tmemHashes": list(range(1, 9)), "combineH": 9},
                "mask": {"otherModeL": 0xFFFFFFFF, "otherModeH": 0xFFFFFFFF, "geometryMode": 0xFFFFFFFF,
                         "attribute": 0xFFFFFFFFFFFFFFFF}},
          "g": {"mask": {"otherModeL": 0xFFFFFFFF, "otherModeH": 0xFFFFFFFF, "geometryMode": 0xFFFFFFFF,
                         "attribute": 0x100}}})
    case("draw call: a hash that is not a number fails", "drawCall",
         {"presets": [{"name": "k", "key": {"tmemHashes": ["1"]}}]}, error="type_error.302")
    # Scene presets.
    case("scene with only enabled", "scene", {"presets": [{"name": "s", "enabled": True}]}, {"s": {"enabled": True}})
    case("scene numbers from booleans", "scene",
         {"presets": [{"name": "s", "tonemapWhite": True, "estimateAmbientLight": False, "ambientBaseColor": [1, 2, 3, 4]}]},
         {"s": {"tonemapWhite": 1.0, "estimateAmbientLight": False, "ambientBaseColor": [1.0, 2.0, 3.0]}})
    case("scene two-number colour fails", "scene",
         {"presets": [{"name": "s", "ambientNoGIColor": [0.5, 0.5]}]}, error="out_of_range.401")
    # The document itself.
    case("null reads as an empty library", "material", None, {})
    case("presets as an object: its member values", "material",
         {"presets": {"x": {"name": "one", "description": {}}, "y": {"name": "two", "description": {}}}},
         {"one": {"description": {}}, "two": {"description": {}}})
    case("presets null: an empty library", "scene", {"presets": None}, {})
    # An object is its member values, so one preset object is no preset: its values
    # are not objects; a value of another kind is one element, and no object either.
    case("one preset object in place of the array fails", "scene", {"presets": {"name": "solo", "enabled": True}},
         error="type_error.306")
    case("a string as the one element fails", "scene", {"presets": "solo"}, error="type_error.306")
    case("a top-level array fails", "light", [1, 2], error="type_error.304")
    case("an object without presets fails", "light", {"other": []}, error="out_of_range.403")
    case("a name that is not a string fails", "scene", {"presets": [{"name": 1}]}, error="type_error.302")
    case("truncated text fails", "material", None, error="parse_error.101",
         text=json.dumps({"presets": [{"name": "m", "description": {}}]})[:-7])
    case("comments are not accepted", "scene", None, error="parse_error.101",
         text='// scenes\n{"presets": []}')
    case("an empty file fails", "drawCall", None, error="parse_error.101", text="")
    return cases


# Draw attributes compared by matching.
COMBINE, TEXTURE, OTHER_MODE, GEOMETRY_MODE = 1 << 7, 1 << 8, 1 << 9, 1 << 11


def contained(a, b):
    """Every non-zero hash of a is among b's hashes before b's first zero."""
    prefix = []
    for h in b:
        if h == 0:
            break
        prefix.append(h)
    return all(h in prefix for h in a if h != 0)


def model_matches(preset, key):
    attr = preset["mask"]["attribute"]
    pk, m = preset["key"], preset["mask"]
    if attr & TEXTURE and not (contained(pk["tmemHashes"], key["tmemHashes"]) and
                               contained(key["tmemHashes"], pk["tmemHashes"])):
        return False
    if attr & COMBINE and pk["combineL"] != key["combineL"] and pk["combineH"] != key["combineH"]:
        return False
    if attr & OTHER_MODE and ((key["otherModeL"] ^ pk["otherModeL"]) & m["otherModeL"] or
                              (key["otherModeH"] ^ pk["otherModeH"]) & m["otherModeH"]):
        return False
    if attr & GEOMETRY_MODE and (key["geometryMode"] ^ pk["geometryMode"]) & m["geometryMode"]:
        return False
    return True


def match_cases(rng):
    pool_hashes = [0, 0, 0xA, 0xB, 0xC, 0xFFFFFFFFFFFFFFFF, 0x8000000000000000]
    pool_words = [0, 1, 0xFFFFFFFF, 0x80000000, 0x00552078, 0x00552079]

    def key():
        n = rng.randrange(0, 9)
        hashes = [rng.choice(pool_hashes) for _ in range(n)] + [0] * (8 - n)
        return {"tmemHashes": hashes, **{k: rng.choice(pool_words) for k in
                                         ("combineL", "combineH", "otherModeL", "otherModeH", "geometryMode")}}

    def mask():
        attribute = 0
        for b in (COMBINE, TEXTURE, OTHER_MODE, GEOMETRY_MODE):
            if rng.random() < 0.5:
                attribute |= b
        attribute |= rng.getrandbits(64) & ~(COMBINE | TEXTURE | OTHER_MODE | GEOMETRY_MODE) if rng.random() < 0.3 else 0
        return {"attribute": attribute, "otherModeL": rng.choice(pool_words + [0xF0F0F0F0]),
                "otherModeH": rng.choice(pool_words), "geometryMode": rng.choice(pool_words)}

    presets = []
    for i in range(60):
        k = key() if rng.random() < 0.7 else None
        presets.append({"name": "p%02d" % rng.randrange(100), "enabled": rng.random() < 0.8,
                        "key": k or {}, "mask": mask(), "materialPresetName": rng.choice(["m1", "m2", "m3", "missing"])})
    keys = [key() for _ in range(400)]
    # Keys that equal preset keys, so that exact matches occur too.
    keys += [dict(p["key"]) for p in presets if p["key"]]
    for p in presets:
        p["key"] = draw_call_preset(p)["key"]
    # The library keeps one preset per name, the last.
    library = {}
    for p in presets:
        library[p["name"]] = p
    materials = ["m1", "m2", "m3"]
    out_keys = []
    for k in keys:
        each = [model_matches(p, k) for p in presets]
        found = [library[n]["materialPresetName"] for n in sorted(library)
                 if library[n]["enabled"] and model_matches(library[n], k) and
                 library[n]["materialPresetName"] in materials]
        out_keys.append({"key": k, "matches": each, "materials": found})
    return {"presets": presets, "materials": materials, "keys": out_keys}


def default_material_words(other_mode_low):
    """The renderer's material of a draw call: a leading word, then the record."""
    record = {"uvDetailScale": 1.0, "reflectionFresnelFactor": 1.0, "specularColor": [0.5, 0.5, 0.5],
              "specularExponent": 5.0, "solidAlphaMultiplier": 1.0, "shadowAlphaMultiplier": 1.0,
              "shadowRayBias": 1.0, "lightGroupMaskBits": 0xFFFFFFFF}
    if other_mode_low & 0xC00 == 0xC00:
        record["depthOrderBias"] = record["depthDecalBias"] = 0.02
    elif other_mode_low & 0x30 == 0:
        record["selfLight"] = [1.0, 1.0, 1.0]
        record["lightGroupMaskBits"] = 0
    return record


def record_words(record):
    words = [0]
    for key, count, _, _ in MATERIAL:
        v = record.get(key, 0 if count == 0 else ([0.0] * count if count > 1 else 0.0))
        if count == 0:
            words.append(int(v) & 0xFFFFFFFF)
        elif count == 1:
            words.append(bits(F(v)))
        else:
            words += [bits(F(x)) for x in v]
    return words


def material_cases(rng):
    def r(lo, hi):
        return f32(rng.uniform(lo, hi))

    materials = {}
    for i in range(8):
        d = {}
        for key, count, bit, _ in MATERIAL[:-1]:
            d[key] = rng.getrandbits(32) if count == 0 else (r(-5, 5) if count == 1 else [r(-5, 5) for _ in range(count)])
        d["enabledAttributes"] = rng.getrandbits(19) | (0x1000 if i == 0 else 0)
        materials["mat%d" % i] = {
            "enabled": rng.random() < 0.5, "description": d,
            "lightPresetName": rng.choice(["", "lamps", "more", "absent"]),
            "lightPrimColorTint": rng.choice([0.0, -1.0, r(0, 1)]), "lightPrimAlphaAttenuation": rng.choice([0.0, r(0, 1)]),
            "lightEnvColorTint": rng.choice([0.0, r(0, 1)]), "lightEnvAlphaAttenuation": rng.choice([0.0, -0.5, r(0, 1)]),
            "lightScale": rng.choice([0.0, 1.0, r(0.1, 4)]), "interpolationEnabled": rng.random() < 0.5}

    def light():
        return {"position": [r(-100, 100) for _ in range(3)], "direction": [r(-1, 1) for _ in range(3)],
                "diffuseColor": [r(0, 2) for _ in range(3)], "attenuationRadius": r(1, 1000),
                "pointRadius": r(1, 20), "spotFalloffCosine": r(-1, 1), "spotMaxCosine": r(-1, 1),
                "specularColor": [r(0, 1) for _ in range(3)], "shadowOffset": r(0, 10),
                "attenuationExponent": r(0, 3), "flickerIntensity": r(0, 1), "groupBits": rng.getrandbits(32)}

    lights = {
        # The light preset's own flag is not consulted; the light's is.
        "lamps": {"enabled": False, "lights": {"point_01": {"enabled": True, "description": light()},
                                               "point_00": {"enabled": True, "description": light()},
                                               "off": {"enabled": False, "description": light()}}},
        "more": {"enabled": True, "lights": {"a": {"enabled": True, "description": light()}}},
    }
    combines = [0x11111111, 0x22222222, 0x33333333, 0x44444444]
    draw_calls = {}
    for i in range(10):
        draw_calls["dc%02d" % rng.randrange(100)] = {
            "enabled": rng.random() < 0.85, "key": {"combineL": rng.choice(combines), "combineH": 0xDEAD0000 + i},
            "mask": {"attribute": COMBINE}, "materialPresetName": rng.choice(list(materials) + ["absent"])}
    calls = []
    for i in range(24):
        low = rng.choice([0, 0x10, 0x20, 0x30, 0xC00, 0xC30, 0x400, 0x800])
        calls.append({"combineL": rng.choice(combines + [0x55555555]), "otherModeL": low,
                      "primColor": [r(0, 1) for _ in range(4)], "envColor": [r(0, 1) for _ in range(4)],
                      "translation": [r(-500, 500) for _ in range(3)], "enabledWord": rng.getrandbits(19)})
    expected_calls, scene_lights = [], []
    for c in calls:
        record = default_material_words(c["otherModeL"])
        record["enabledAttributes"] = c["enabledWord"]
        interpolation = 1
        for n in sorted(draw_calls):
            p = draw_calls[n]
            if not p["enabled"] or p["key"]["combineL"] != c["combineL"] or p["materialPresetName"] not in materials:
                continue
            m = materials[p["materialPresetName"]]
            d = m["description"]
            for key, count, bit, _ in MATERIAL[:-1]:
                if d["enabledAttributes"] & bit:
                    record[key] = d[key]
            interpolation = 1 if m["interpolationEnabled"] else 0
            lp = lights.get(m["lightPresetName"])
            if lp is None:
                continue
            for name in sorted(lp["lights"]):
                entry = lp["lights"][name]
                if not entry["enabled"]:
                    continue
                l = entry["description"]
                scale = F(m["lightScale"])
                pos = np.array(l["position"], F) * scale + np.array(c["translation"], F)
                radius = F(l["attenuationRadius"]) * scale
                diffuse = np.array(l["diffuseColor"], F)
                specular = np.array(l["specularColor"], F)
                prim, env = np.array(c["primColor"], F), np.array(c["envColor"], F)
                one = F(1)
                if m["lightPrimColorTint"] > 0:
                    f = (prim[:3] - one) * F(m["lightPrimColorTint"]) + one
                    diffuse, specular = diffuse * f, specular * f
                if m["lightPrimAlphaAttenuation"] > 0:
                    radius = radius * ((prim[3] - one) * F(m["lightPrimAlphaAttenuation"]) + one)
                if m["lightEnvColorTint"] > 0:
                    f = (env[:3] - one) * F(m["lightEnvColorTint"]) + one
                    diffuse, specular = diffuse * f, specular * f
                if m["lightEnvAlphaAttenuation"] > 0:
                    radius = radius * ((env[3] - one) * F(m["lightEnvAlphaAttenuation"]) + one)
                words = [bits(x) for x in pos] + [bits(F(x)) for x in l["direction"]] + [bits(x) for x in diffuse]
                words += [bits(radius), bits(F(l["pointRadius"])), bits(F(l["spotFalloffCosine"])),
                          bits(F(l["spotMaxCosine"]))] + [bits(x) for x in specular]
                words += [bits(F(l["shadowOffset"])), bits(F(l["attenuationExponent"])),
                          bits(F(l["flickerIntensity"])), l["groupBits"]]
                scene_lights.append(words)
        expected_calls.append({"words": record_words(record), "interpolationEnabled": interpolation})
    return {"materials": materials, "lights": lights, "drawCalls": draw_calls, "calls": calls,
            "expectedCalls": expected_calls, "sceneLights": scene_lights}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = random.Random(53)
    tables = {"write_cases.json": write_cases(), "read_cases.json": read_cases(),
              "match_cases.json": match_cases(rng), "material_cases.json": material_cases(rng)}
    for name, table in tables.items():
        with open(os.path.join(out, name), "w", encoding="utf-8") as f:
            json.dump(table, f, ensure_ascii=False)


if __name__ == "__main__":
    main()
