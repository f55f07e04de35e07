"""Texture files for the upload tests.
  dx10 OUT FORMAT WIDTH HEIGHT MIPS SEED  a DX10 DDS of random data; each level's
      bytes also go to OUT.levelN (rows of whole blocks, tightly packed).
  lomc OUT SPEC...  a low-mip cache; SPEC is path:format:width:height:mips[:flags]
      with flags among m (bad magic), v (version 4), t (truncate the last level);
      each level's data (rows at 256-byte pitch) also goes to OUT.<entry>.<level>.
"""
import random
import struct
import sys

BLOCK_BYTES = {71: 8, 80: 8, 74: 16, 77: 16, 83: 16, 98: 16}  # BC formats: bytes per 4x4 block
TEXEL_BYTES = {28: 4, 87: 4, 61: 1, 49: 2, 10: 8, 2: 16}


def level_shape(fmt, width, height, level):
    w, h = max(1, width >> level), max(1, height >> level)
    if fmt in BLOCK_BYTES:
        return (w + 3) // 4 * BLOCK_BYTES[fmt], (h + 3) // 4
    return w * TEXEL_BYTES[fmt], h


def dx10(out, fmt, width, height, mips, seed):
    rng = random.Random(seed)
    header = bytearray(148)
    header[0:4] = b"DDS "
    struct.pack_into("<IIIIIII", header, 4, 124, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000, height, width, 0, 0, mips)
    struct.pack_into("<II", header, 76, 32, 0x4)
    header[84:88] = b"DX10"
    struct.pack_into("<IIIII", header, 128, fmt, 3, 0, 1, 0)
    data = bytearray()
    for level in range(mips):
        row_bytes, rows = level_shape(fmt, width, height, level)
        level_data = bytes(rng.getrandbits(8) for _ in range(row_bytes * rows))
        open("%s.level%d" % (out, level), "wb").write(level_data)
        data += level_data
    open(out, "wb").write(bytes(header) + bytes(data))


def lomc(out, specs):
    rng = random.Random(99)
    blob = bytearray()
    for index, spec in enumerate(specs):
        parts = spec.split(":")
        path, fmt, width, height, mips = parts[0], int(parts[1]), int(parts[2]), int(parts[3]), int(parts[4])
        flags = parts[5] if len(parts) > 5 else ""
        levels = []
        for level in range(mips):
            row_bytes, rows = level_shape(fmt, width, height, level)
            pitch = (row_bytes + 255) // 256 * 256
            data = bytearray(pitch * rows)
            for r in range(rows):
                data[r * pitch:r * pitch + row_bytes] = bytes(rng.getrandbits(8) for _ in range(row_bytes))
            levels.append((pitch, bytes(data)))
            open("%s.%d.%d" % (out, index, level), "wb").write(bytes(data))
        p = path.encode()
        blob += b"LOMX" if "m" in flags else b"LOMC"
        blob += struct.pack("<IIIIII", 4 if "v" in flags else 3, width, height, fmt, mips, len(p))
        blob += b"".join(struct.pack("<I", len(d)) for _, d in levels)
        blob += b"".join(struct.pack("<I", pitch) for pitch, _ in levels)
        blob += p
        for level, (_, data) in enumerate(levels):
            blob += b"\xEE" * ((-len(blob)) % 512)
            if "t" in flags and level == len(levels) - 1:
                data = data[:len(data) // 2]
            blob += data
    open(out, "wb").write(bytes(blob))


if sys.argv[1] == "dx10":
    dx10(sys.argv[2], *(int(a) for a in sys.argv[3:8]))
elif sys.argv[1] == "lomc":
    lomc(sys.argv[2], sys.argv[3:])
