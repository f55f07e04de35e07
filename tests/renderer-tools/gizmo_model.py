#!/usr/bin/python3
"""Cursor rays, sphere hits, handle picking and drags of the light editor's gizmo,
from the plain geometry of a pinhole camera (numpy).

Camera: a right-handed look-at view and an OpenGL-style perspective projection, both
as row-vector matrices (a point p maps to p @ M). A pixel of the viewport becomes the
ray from the eye through the matching point of the image plane at distance 1. The
world size of n pixels at a point at distance d is 2 d tan(fov / 2) n / height.

Translation gizmo: three handles from the position along +x, +y, +z, each 64 pixels
long (in world size at the position), picked when the ray passes within 6 pixels (at
the handle's nearest point); a centre ball of 9 pixels picked before them. Dragging a
handle keeps the grabbed point of the axis line under the cursor (closest points of
ray and line); dragging the centre moves the position in the plane facing the view.
"""
import json
import sys

import numpy as np

rng = np.random.default_rng(53)


def look_at(eye, target):
    back = eye - target
    back /= np.linalg.norm(back)
    right = np.cross([0.0, 1.0, 0.0], back)
    right /= np.linalg.norm(right)
    up = np.cross(back, right)
    camera = np.identity(4)
    camera[0, :3], camera[1, :3], camera[2, :3], camera[3, :3] = right, up, back, eye
    return np.linalg.inv(camera), right, up, -back


def perspective(fov, aspect, near, far):
    f = 1.0 / np.tan(fov / 2)
    p = np.zeros((4, 4))
    p[0, 0], p[1, 1] = f / aspect, f
    p[2, 2], p[2, 3] = (far + near) / (near - far), -1.0
    p[3, 2] = 2 * far * near / (near - far)
    return p


def world_size(camera, point, pixels):
    d = np.linalg.norm(point - camera["eye"])
    return 2 * d * np.tan(camera["fov"] / 2) * pixels / camera["size"][1]


def ray(camera, pixel):
    ox, oy = camera["origin"]
    w, h = camera["size"]
    x = 2 * (pixel[0] - ox) / w - 1
    y = 1 - 2 * (pixel[1] - oy) / h
    t = np.tan(camera["fov"] / 2)
    d = camera["right"] * x * t * (w / h) + camera["up"] * y * t + camera["forward"]
    return camera["eye"], d / np.linalg.norm(d)


def hits_ball(origin, direction, centre, radius):
    # The nearest point of the half-line to the centre, found by sampling along it.
    reach = np.linalg.norm(centre - origin) + radius
    s = np.linspace(0, reach, 20001)
    points = origin + s[:, None] * direction
    return np.min(np.linalg.norm(points - centre, axis=1)) - radius


def line_parameters(origin, direction, point, axis):
    a = np.stack([direction, -axis], axis=1)
    (s, t), *_ = np.linalg.lstsq(a, point - origin, rcond=None)
    return s, t


AXES = np.identity(3)


def handle_distances(camera, origin, direction, position):
    length = world_size(camera, position, 64)
    out = []
    for axis in AXES:
        ts = np.linspace(0, length, 4001)
        points = position + ts[:, None] * axis
        rel = points - origin
        along = np.maximum(rel @ direction, 0)
        dist = np.linalg.norm(rel - along[:, None] * direction, axis=1)
        k = int(np.argmin(dist))
        out.append((dist[k], world_size(camera, points[k], 6)))
    return out


def hot_handle(camera, pixel, position):
    """-1, 0 to 2, or 3; None when a case sits too near a decision to be sure."""
    origin, direction = ray(camera, pixel)
    centre = world_size(camera, position, 9)
    margin = hits_ball(origin, direction, position, centre)
    if abs(margin) < 0.1 * centre:
        return None
    if margin <= 0:
        return 3
    found = handle_distances(camera, origin, direction, position)
    inside = [(d / limit, i) for i, (d, limit) in enumerate(found)]
    for ratio, _ in inside:
        if 0.85 < ratio < 1.15:
            return None
    picked = sorted((found[i][0], i) for r, i in inside if r < 1)
    if len(picked) > 1 and picked[1][0] < 1.2 * picked[0][0]:
        return None
    return picked[0][1] if picked else -1


def project(camera, point):
    clip = np.append(point, 1.0) @ camera["view_projection"]
    ndc = clip[:2] / clip[3]
    ox, oy = camera["origin"]
    w, h = camera["size"]
    return np.array([ox + (ndc[0] * 0.5 + 0.5) * w, oy + (0.5 - ndc[1] * 0.5) * h])


def make_camera():
    eye = rng.uniform(-300, 300, 3)
    target = eye + rng.uniform(-1, 1, 3) * 50 + np.array([0, 0, -200.0])
    view, right, up, forward = look_at(eye, target)
    size = (float(rng.choice([640, 800, 1024])), float(rng.choice([480, 600, 768])))
    origin = (float(rng.integers(0, 80)), float(rng.integers(0, 60)))
    fov = float(rng.uniform(0.6, 1.4))
    proj = perspective(fov, size[0] / size[1], 2.0, 5000.0)
    return {"eye": eye, "right": right, "up": up, "forward": forward, "fov": fov, "size": size,
            "origin": origin, "view": view, "projection": proj, "view_projection": view @ proj}


def camera_json(c):
    return {"view": c["view"].flatten().tolist(), "projection": c["projection"].flatten().tolist(),
            "origin": list(c["origin"]), "size": list(c["size"]), "eye": c["eye"].tolist(),
            "forward": c["forward"].tolist()}


def main():
    cases = {"rays": [], "spheres": [], "picks": [], "drags": []}
    while len(cases["rays"]) < 40:
        c = make_camera()
        pixel = [float(rng.uniform(c["origin"][0], c["origin"][0] + c["size"][0])),
                 float(rng.uniform(c["origin"][1], c["origin"][1] + c["size"][1]))]
        o, d = ray(c, pixel)
        size_at = world_size(c, o + 100 * d, 10)
        cases["rays"].append({"camera": camera_json(c), "cursor": pixel, "origin": o.tolist(),
                              "direction": d.tolist(), "point": (o + 100 * d).tolist(), "tenPixels": size_at})
    while len(cases["spheres"]) < 200:
        o = rng.uniform(-50, 50, 3)
        d = rng.normal(size=3)
        d /= np.linalg.norm(d)
        centre = o + d * rng.uniform(-30, 80) + rng.uniform(-30, 30, 3)
        radius = float(rng.uniform(1, 40))
        margin = hits_ball(o, d, centre, radius)
        if abs(margin) < 0.02 * radius:
            continue
        cases["spheres"].append({"origin": o.tolist(), "direction": d.tolist(), "centre": centre.tolist(),
                                 "radius": radius, "hit": bool(margin <= 0)})
    while len(cases["picks"]) < 120:
        c = make_camera()
        position = c["eye"] + c["forward"] * rng.uniform(100, 600) + rng.uniform(-40, 40, 3)
        centre = project(c, position)
        # Near the handles most of the time, so that every kind of answer turns up.
        length = world_size(c, position, 64)
        along = position + AXES[rng.integers(0, 3)] * rng.uniform(-0.2, 1.3) * length
        pixel = project(c, along) + rng.normal(scale=6, size=2)
        if rng.uniform() < 0.2:
            pixel = centre + rng.normal(scale=8, size=2)
        hot = hot_handle(c, pixel, position)
        if hot is None:
            continue
        cases["picks"].append({"camera": camera_json(c), "position": position.tolist(), "cursor": pixel.tolist(),
                               "hot": hot})
    while len(cases["drags"]) < 60:
        c = make_camera()
        position = c["eye"] + c["forward"] * rng.uniform(150, 500) + rng.uniform(-30, 30, 3)
        handle = int(rng.integers(0, 4))
        length = world_size(c, position, 64)
        grab = position if handle == 3 else position + AXES[handle] * rng.uniform(0.4, 0.9) * length
        start = project(c, grab)
        if hot_handle(c, start, position) != handle:
            continue
        end = start + rng.uniform(-120, 120, 2)
        o0, d0 = ray(c, start)
        o1, d1 = ray(c, end)
        if handle == 3:
            n = c["forward"]
            h0 = o0 + d0 * ((position - o0) @ n) / (d0 @ n)
            h1 = o1 + d1 * ((position - o1) @ n) / (d1 @ n)
            moved = position + (h1 - h0)
        else:
            axis = AXES[handle]
            # A drag nearly along the view cannot be followed with confidence.
            if abs(np.dot(d1, axis)) > 0.97 or abs(np.dot(d0, axis)) > 0.97:
                continue
            s0, t0 = line_parameters(o0, d0, position, axis)
            s1, t1 = line_parameters(o1, d1, position, axis)
            if s1 <= 0 or abs(t1 - t0) > 20 * length:
                continue
            moved = position + axis * (t1 - t0)
        cases["drags"].append({"camera": camera_json(c), "position": position.tolist(), "handle": handle,
                               "start": start.tolist(), "end": end.tolist(), "moved": moved.tolist(),
                               "length": length})
    with open(sys.argv[1], "w") as f:
        json.dump(cases, f)


main()
