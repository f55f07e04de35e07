# Reference quaternion operations with numpy: the Hamilton product as the
# left-multiplication matrix, rotation as the rotation matrix of a unit
# quaternion (applied forwards and transposed for the inverse).
import json
import sys

import numpy as np


def left_matrix(q):
    w, x, y, z = q
    return np.array([[w, -x, -y, -z], [x, w, -z, y], [y, z, w, -x], [z, -y, x, w]])


def rotation_matrix(q):
    w, x, y, z = q / np.linalg.norm(q)
    return np.array([
        [1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
        [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
        [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)],
    ])


cases = json.load(sys.stdin)
out = []
for c in cases:
    a = np.array(c["a"], dtype=np.float64)
    b = np.array(c["b"], dtype=np.float64)
    v = np.array(c["v"], dtype=np.float64)
    r = rotation_matrix(a)
    out.append({
        "product": list(left_matrix(a) @ b),
        "rotate": list(r @ v),
        "rotate_inverse": list(r.T @ v),
        "normalized": list(b / np.linalg.norm(b)),
    })
json.dump(out, sys.stdout)
