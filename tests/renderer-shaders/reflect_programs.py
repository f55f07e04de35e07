#!/usr/bin/env python3
"""Reflects every compiled fixed program with spirv-cross and checks its
entry point, thread-group size, bound resources (set, binding) and the byte
offsets of its push constants against the programs' documented interfaces."""
import json
import subprocess
import sys

spirv_cross, folder = sys.argv[1], sys.argv[2]

FB_COMMON = [0, 8, 16, 20, 24, 28, 32]
RSP_PROCESS = [(0, b) for b in range(1, 22)]
RSP_WORLD = [(0, b) for b in range(1, 11)]
GBUFFER = [(0, 25)] + [(0, b) for b in list(range(46, 59)) + [60, 65, 66]]

# name: (entry, group size or None, resources, push-constant offsets)
PROGRAMS = {
    "fullScreenVS": ("VSMain", None, [], []),
    "bicubicScaling": ("CSMain", [8, 8, 1], [(0, 1), (0, 2), (0, 3)], [0, 8]),
    "boxFilter": ("CSMain", [8, 8, 1], [(0, 1), (0, 2)], [0, 8, 16]),
    "fbChangesClear": ("CSMain", [1, 1, 1], [(0, 0)], []),
    "fbChangesDecodeCompare": ("CSMain", [8, 8, 1], [(0, 1), (0, 2), (0, 3), (1, 0), (1, 1), (1, 2)], FB_COMMON),
    "fbChangesDecode": ("CSMain", [8, 8, 1], [(0, 1), (1, 0), (1, 1), (1, 2)], FB_COMMON),
    "fbReinterpret": ("CSMain", [8, 8, 1], [(0, 1), (0, 2), (0, 3)], [0, 8, 12, 16, 20, 24, 28, 32, 36, 40, 48]),
    "fbWriteColor": ("CSMain", [8, 8, 1], [(0, 1), (1, 0)], FB_COMMON),
    "fbWriteDepth": ("CSMain", [8, 8, 1], [(0, 1), (1, 0)], FB_COMMON),
    "fbWriteDepthMS": ("CSMain", [8, 8, 1], [(0, 1), (1, 0)], FB_COMMON),
    "textureFilter": ("CSMain", [8, 8, 1], [(0, 1), (0, 2), (0, 3)], [0, 8]),
    "histogramAverage": ("CSMain", [8, 8, 1], [(0, 1), (0, 2)], [0, 4, 8, 12, 16]),
    "histogramClear": ("CSMain", [8, 8, 1], [(0, 0)], []),
    "histogramSet": ("CSMain", [1, 1, 1], [(0, 1)], [0]),
    "idle": ("CSMain", [1, 1, 1], [], []),
    "luminanceHistogram": ("CSMain", [8, 8, 1], [(0, 1), (0, 2)], [0, 4, 8, 12]),
    "rspModify": ("CSMain", [64, 1, 1], [(0, 1), (0, 2)], [0]),
    "rspProcess": ("CSMain", [64, 1, 1], RSP_PROCESS, [0, 4, 8, 12]),
    "rspSmoothNormal": ("CSMain", [64, 1, 1], [(0, 1), (0, 2), (0, 3), (0, 4)], [0, 4]),
    "rspVertexTestZ": ("CSMain", [1, 1, 1], [(0, 1), (0, 2), (0, 3), (1, 2)], [0, 8, 12, 16, 20]),
    "rspVertexTestZMS": ("CSMain", [1, 1, 1], [(0, 1), (0, 2), (0, 3), (1, 2)], [0, 8, 12, 16, 20]),
    "rspWorld": ("CSMain", [64, 1, 1], RSP_WORLD, [0, 4, 8, 12]),
    "textureDecode": ("CSMain", [8, 8, 1], [(0, 1), (0, 2)], [0, 8, 12, 16, 20, 24, 28]),
    "compose": ("PSMain", None, [(0, b) for b in range(0, 8) if b != 1], []),
    "gBufferVisualization": ("PSMain", None, GBUFFER, []),
    "fbChangesDrawColor": ("PSMain", None, [(0, 1), (0, 3)], [0]),
    "fbChangesDrawDepth": ("PSMain", None, [(0, 2), (0, 3)], [0]),
    "postProcess": ("PSMain", None, [(0, 0), (0, 1), (0, 2), (0, 3), (0, 4)], []),
    "renderTargetCopyColorToDepth": ("PSMain", None, [(0, 1)], [0]),
    "renderTargetCopyDepthToColor": ("PSMain", None, [(0, 1)], []),
    "textureCopy": ("PSMain", None, [(0, 1)], [0, 8]),
    "videoInterface": ("PSMain", None, [(0, 1), (0, 2)], [0, 8, 16]),
    "videoInterfacePixel": ("PSMain", None, [(0, 1), (0, 2)], [0, 8, 16]),
}
for samples in (2, 4, 8):
    PROGRAMS["renderTargetCopyColorToDepthMS%d" % samples] = ("PSMain", None, [(0, 1)], [0])
    PROGRAMS["renderTargetCopyDepthToColorMS%d" % samples] = ("PSMain", None, [(0, 1)], [])
    PROGRAMS["textureResolve%d" % samples] = ("PSMain", None, [(0, 1)], [0, 8])

# The raster programs: push constants RasterParams, set 0 records and samplers,
# the texture array (set 1), the raw TMEM array (set 2) and the framebuffer set.
RASTER_PUSH = [0, 4, 8, 12, 16, 24]
RASTER_PIXEL = ([(0, b) for b in range(1, 6)] + [(0, b) for b in range(7, 25)] + [(1, 0), (2, 0), (3, 0), (3, 2)])
PROGRAMS["rasterUberVS"] = ("VSMain", None, [(0, 2), (0, 5), (0, 6), (3, 0)], RASTER_PUSH)
PROGRAMS["rasterVSSmooth"] = ("VSMain", None, [(0, 2), (0, 5), (3, 0)], RASTER_PUSH)
PROGRAMS["rasterVSFlat"] = ("VSMain", None, [(0, 2), (0, 5), (3, 0)], RASTER_PUSH)
for form in ("", "MS"):
    PROGRAMS["rasterUberPS" + form] = ("PSMain", None, RASTER_PIXEL + [(0, 6)], RASTER_PUSH)
    PROGRAMS["rasterPSSmooth" + form] = ("PSMain", None, RASTER_PIXEL, RASTER_PUSH)
    PROGRAMS["rasterPSFlat" + form] = ("PSMain", None, RASTER_PIXEL, RASTER_PUSH)
for mode in range(3):
    PROGRAMS["rasterPostBlend%d" % mode] = ("PSMain", None, [(0, 1)], RASTER_PUSH)

RESOURCE_KINDS = ["separate_images", "separate_samplers", "images", "ssbos", "ubos", "textures", "acceleration_structures"]

failures = []
for name, (entry, group, resources, offsets) in sorted(PROGRAMS.items()):
    text = subprocess.run([spirv_cross, "%s/%s.spv" % (folder, name), "--reflect"], check=True, capture_output=True,
                          text=True).stdout
    r = json.loads(text)
    points = r["entryPoints"]
    if len(points) != 1 or points[0]["name"] != entry:
        failures.append("%s: entry points %s" % (name, points))
    if group is not None and points[0].get("workgroup_size") != group:
        failures.append("%s: group size %s, want %s" % (name, points[0].get("workgroup_size"), group))
    found = sorted((res["set"], res["binding"]) for kind in RESOURCE_KINDS for res in r.get(kind, []))
    if found != sorted(resources):
        failures.append("%s: resources %s, want %s" % (name, found, sorted(resources)))
    blocks = r.get("push_constants", [])
    got_offsets = []
    if blocks:
        got_offsets = [m["offset"] for m in r["types"][blocks[0]["type"]]["members"]]
    if got_offsets != offsets:
        failures.append("%s: push-constant offsets %s, want %s" % (name, got_offsets, offsets))

for f in failures:
    print(f)
print("%d programs reflected, %d problems" % (len(PROGRAMS), len(failures)))
sys.exit(1 if failures else 0)
