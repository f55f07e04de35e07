"""A texture pack for the test game's quad.
  quad_pack.py TEXTURE OUT SIZE
TEXTURE holds the quad's 32 x 32 RGBA16 texels as the game loads them (big-endian
bytes). The quad is loaded with one load tile at TMEM 0, 8 words a row, so TMEM
holds row y at 64 * y with the two 32-bit halves of every 64-bit word swapped on
odd rows. Its versioned hash (tmem_hash.py of the texture tests) names a SIZE x
SIZE PNG in OUT/lumra.json; the hash is printed in hex."""
import json
import os
import struct
import subprocess
import sys
import zlib

ORACLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "renderer-textures", "oracle", "tmem_hash.py")

QUAD = 32
HASH_VERSION = 5


def replacement_texel(x, y):
    """The pack's texel (x, y): RGBA8, opaque; the test's model uses the same."""
    return ((x * 4 + 1) & 255, (y * 4 + 2) & 255, (x * 7 + y * 13) * 3 & 255, 255)


def png(width, height, texel):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    rows = bytearray()
    for y in range(height):
        rows.append(0)  # no filter
        for x in range(width):
            rows.extend(texel(x, y))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows))) + chunk(b"IEND", b"")


def main():
    texture, out, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
    texels = open(texture, "rb").read()
    assert len(texels) == QUAD * QUAD * 2
    row_bytes = QUAD * 2
    tmem = bytearray(4096)
    for y in range(QUAD):
        for i in range(row_bytes):
            tmem[y * row_bytes + (i ^ (4 if y & 1 else 0))] = texels[y * row_bytes + i]
    # RGBA (format 0), 16-bit, 8 words a row, TMEM word 0, no palette.
    os.makedirs(out, exist_ok=True)
    case = os.path.join(out, "case.bin")
    with open(case, "wb") as f:
        f.write(bytes(tmem) + struct.pack("<BBHHBxIIII", 0, 2, row_bytes // 8, 0, 0, QUAD, QUAD, 0, HASH_VERSION))
    h = int(subprocess.check_output([sys.executable, ORACLE, case]).decode().split()[0], 16)
    os.remove(case)
    with open(os.path.join(out, "quad.png"), "wb") as f:
        f.write(png(size, size, replacement_texel))
    database = {
        "configuration": {"autoPath": "lumra", "configurationVersion": 3, "defaultOperation": "stall",
                          "defaultShift": "none", "hashVersion": HASH_VERSION},
        "textures": [{"path": "quad.png", "hashes": {"lumra": "%016x" % h}, "operation": "stall", "shift": "none"}],
    }
    with open(os.path.join(out, "lumra.json"), "w") as f:
        json.dump(database, f, indent=4)
    print("%016x" % h)


if __name__ == "__main__":
    main()
