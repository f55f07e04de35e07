"""The world-vertex step over numpy, from the vertex program's description:
  world_vertex_model.py IN OUT
IN: n, m (u32), prevFrameWeight, curFrameWeight (f32); pos, vel (3n f32); normals
(4n i8); world indices (n u16); world, inverse-transposed and previous world
matrices (m x 16 f32, element (i, j) at 4i + j, applied to row vectors).
OUT: world positions, normals and velocities (n x 4 f32 each)."""
import struct
import sys

import numpy as np

data = open(sys.argv[1], "rb").read()
n, m = struct.unpack_from("<II", data, 0)
prev_w, cur_w = struct.unpack_from("<ff", data, 8)
at = 16


def take(dtype, count):
    global at
    a = np.frombuffer(data, dtype=dtype, count=count, offset=at)
    at += a.nbytes
    return a


pos = take("<f4", 3 * n).reshape(n, 3).astype(np.float64)
vel = take("<f4", 3 * n).reshape(n, 3).astype(np.float64)
norm = take("<i1", 4 * n).reshape(n, 4).astype(np.float64)
index = take("<u2", n)
world = take("<f4", 16 * m).reshape(m, 4, 4).astype(np.float64)
inv_t = take("<f4", 16 * m).reshape(m, 4, 4).astype(np.float64)
prev = take("<f4", 16 * m).reshape(m, 4, 4).astype(np.float64)

out_pos = np.zeros((n, 4))
out_norm = np.zeros((n, 4))
out_vel = np.zeros((n, 4))
for i in range(n):
    k = index[i]
    current = np.append(pos[i] - vel[i] * (1.0 - cur_w), 1.0) @ world[k]
    out_pos[i] = current
    nv = norm[i, :3]
    if not nv.any():
        out_norm[i] = (0.0, 0.0, 0.0, 1.0)
    else:
        w = (np.append(nv, 0.0) @ inv_t[k])[:3]
        out_norm[i, :3] = w / np.linalg.norm(w)
        out_norm[i, 3] = 1.0
    out_vel[i] = current - np.append(pos[i] - vel[i] * (1.0 - prev_w), 1.0) @ prev[k]

with open(sys.argv[2], "wb") as f:
    for a in (out_pos, out_norm, out_vel):
        f.write(a.astype("<f4").tobytes())
