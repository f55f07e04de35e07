#!/usr/bin/env python3
"""numpy model of the debugger's free camera under scripted middle-button drags.

Row-vector convention: a point p becomes p @ M, a translation sits in the fourth
row. A pan moves by (far - near) / 5 per display width or height, a turn by 5
radians per display width; pitch turns about the camera's X axis, yaw about the
world's Y axis. Writes each scenario's steps and the camera it should end with.
"""
import sys

import numpy as np

NEAR, FAR = 1.0, 1000.0


def translation(offset):
    t = np.identity(4)
    t[3, :3] = offset
    return t


def rot_x(a):
    c, s = np.cos(a), np.sin(a)
    return np.array([[1, 0, 0], [0, c, -s], [0, s, c]])


def rot_y(a):
    c, s = np.cos(a), np.sin(a)
    return np.array([[c, 0, s], [0, 1, 0], [-s, 0, c]])


class Camera:
    def __init__(self, view):
        self.view = view.copy()
        self.inv = np.linalg.inv(view) if view is not None and np.linalg.det(view) != 0 else np.zeros((4, 4))
        self.prev = (0, 0)

    def step(self, cursor, display, want, middle, alt, ctrl):
        if not want and middle and display[0] > 0 and display[1] > 0:
            speed = (FAR - NEAR) / 5.0
            dx = (cursor[0] - self.prev[0]) / display[0]
            dy = (cursor[1] - self.prev[1]) / display[1]
            if ctrl:
                self.move((0, 0, speed * (dx + dy)))
            elif alt:
                inv = self.inv.copy()
                inv[:3, :3] = rot_x(dy * 5.0) @ inv[:3, :3] @ rot_y(dx * 5.0)
                self.inv = inv
                self.view = np.linalg.inv(inv)
            else:
                self.move((speed * dx, -speed * dy, 0))
        self.prev = cursor

    def move(self, offset):
        self.view = self.view @ translation(offset)
        self.inv = np.linalg.inv(self.view)


def placed_view(rng):
    """A world-to-view matrix of a camera turned and moved somewhere."""
    a, b = rng.uniform(-1.5, 1.5, 2)
    basis = rot_x(a) @ rot_y(b)
    inv = np.identity(4)
    inv[:3, :3] = basis
    inv[3, :3] = rng.uniform(-500, 500, 3)
    return np.linalg.inv(inv)


def scenarios():
    W, H = 800, 600
    rng = np.random.default_rng(52)
    # step: (cursor, display, want, middle, alt, ctrl)
    pan = lambda x, y, **k: ((x, y), k.get("display", (W, H)), k.get("want", 0), k.get("middle", 1),
                             k.get("alt", 0), k.get("ctrl", 0))
    yield "quarter_width_pan", np.identity(4), [pan(0, 0, middle=0), pan(W // 4, 0)]
    yield "middle_up_records_position", np.identity(4), [pan(300, 200, middle=0), pan(340, 260)]
    yield "imgui_wants_mouse", placed_view(rng), [pan(100, 100, want=1), pan(400, 300, want=1), pan(420, 330)]
    yield "ctrl_and_alt_moves_along_z", placed_view(rng), [pan(10, 10, middle=0), pan(90, 50, alt=1, ctrl=1)]
    yield "alt_turns", placed_view(rng), [pan(400, 300, middle=0), pan(480, 250, alt=1), pan(700, 100, alt=1)]
    yield "pan_vertical", placed_view(rng), [pan(0, 600, middle=0), pan(50, 450)]
    yield "zero_display_width", placed_view(rng), [pan(0, 0, middle=0), pan(200, 100, display=(0, H)),
                                                   pan(250, 150, display=(0, H), alt=1)]
    yield "zero_display_height", placed_view(rng), [pan(0, 0, middle=0), pan(200, 100, display=(W, 0), ctrl=1)]
    yield "negative_display", placed_view(rng), [pan(0, 0, middle=0), pan(200, 100, display=(-1, -1))]
    steps = [pan(0, 0, middle=0)]
    for _ in range(40):
        kind = rng.integers(0, 5)
        steps.append(pan(int(rng.integers(-50, 850)), int(rng.integers(-50, 650)), middle=int(kind != 4),
                         alt=int(kind == 1 or kind == 3), ctrl=int(kind == 2 or kind == 3),
                         want=int(rng.integers(0, 8) == 0)))
    yield "mixed_drags", placed_view(rng), steps


def row(m):
    return " ".join(repr(float(v)) for v in m.reshape(-1))


def main():
    out = []
    for name, view, steps in scenarios():
        cam = Camera(view)
        out.append(f"scenario {name}")
        out.append("view " + row(view))
        for cursor, display, want, middle, alt, ctrl in steps:
            out.append(f"step {cursor[0]} {cursor[1]} {display[0]} {display[1]} {want} {middle} {alt} {ctrl}")
            cam.step(cursor, display, want, middle, alt, ctrl)
        out.append("expect_view " + row(cam.view))
        out.append("expect_inv " + row(cam.inv))
        out.append(f"expect_cursor {cam.prev[0]} {cam.prev[1]}")
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
