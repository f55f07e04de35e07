"""A ".tpz" texture pack that replaces the synthetic game's HUD image.

The game (synthgame/game/scene.c) draws a 16 x 16 image of 4-bit indices in
four 8 x 8 quarters (3, 12 above, 7, 14 below) through its first palette,
entry i = 0xF801 + 0x0842 i in RGBA16, loaded by the port's HUD image patch
(patches/src/section2.c): the palettes with LoadTLUT at TMEM words 0x100 and
0x110 (each entry four times, a word an entry), the texels with LoadBlock as
16-bit texels at dxt 1.0 (a row a word, the halves of odd rows swapped), and
the render tile CI 4-bit, line 1, TMEM 0, palette 0, with an RGBA16 TLUT.
That TMEM goes to the hash's independent port (tmem_hash.py of the texture
tests), whose versioned hash names the pack's PNG in "lumra.json"."""
import json
import os
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

ORACLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "renderer-textures", "oracle", "tmem_hash.py")
HASH_VERSION = 5
SIZE = 16
# The pack's image at twice the game's size, one colour a quarter, none of
# them a colour of the game's own image.
SCALE = 2
PACK_QUARTERS = ((0x10, 0xB0, 0x40), (0xA0, 0x20, 0xC0)), ((0x30, 0x40, 0xF0), (0xE0, 0xE0, 0x30))


def pack_colour(tx, ty):
    """The pack's colour at the game's texel (tx, ty) of the image."""
    return PACK_QUARTERS[ty // 8][tx // 8]


def game_tmem():
    tmem = bytearray(4096)
    for y in range(SIZE):
        row = bytes([0x33] * 4 + [0xCC] * 4) if y < 8 else bytes([0x77] * 4 + [0xEE] * 4)
        for i in range(8):
            tmem[8 * y + (i ^ (4 if y & 1 else 0))] = row[i]
    for palette in range(2):
        for i in range(16):
            entry = (0xF801 + 0x0842 * i) & 0xFFFF
            at = 2048 + 128 * palette + 8 * i
            tmem[at:at + 8] = bytes([entry >> 8, entry & 255] * 4)
    return bytes(tmem)


def image_hash():
    with tempfile.NamedTemporaryFile(suffix=".bin") as case:
        # CI (2), 4-bit (0), line 1, TMEM 0, palette 0, 16 x 16, RGBA16 TLUT.
        case.write(game_tmem() + struct.pack("<BBHHBxIIII", 2, 0, 1, 0, 0, SIZE, SIZE, 0x8000, HASH_VERSION))
        case.flush()
        out = subprocess.check_output([sys.executable, ORACLE, case.name]).decode().split()
    return out[0]


def png(width, height, colour_of):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    rows = b"".join(b"\0" + b"".join(bytes(colour_of(x, y)) + b"\xff" for x in range(width)) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def write_pack(path):
    """Writes the pack; returns the hash it names."""
    h = image_hash()
    database = {
        "configuration": {"autoPath": "lumra", "configurationVersion": 3, "defaultOperation": "stall",
                          "defaultShift": "none", "hashVersion": HASH_VERSION},
        "textures": [{"path": "hud/image.png", "hashes": {"lumra": h}, "operation": "stall", "shift": "none"}],
    }
    side = SIZE * SCALE
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("lumra.json", json.dumps(database, indent=4))
        z.writestr("hud/image.png", png(side, side, lambda x, y: pack_colour(x // SCALE, y // SCALE)))
    return h
