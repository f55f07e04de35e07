#!/usr/bin/env python3
"""Writes synthetic microcode text and data segments as they lie in emulated RAM (32-bit
words in host order), and their leading stretches as separate files for xxhsum."""
import os
import random
import struct
import sys


def ram_layout(console_bytes):
    """Console byte k lies at k XOR 3 in RAM."""
    out = bytearray(len(console_bytes))
    for k, b in enumerate(console_bytes):
        out[k ^ 3] = b
    return bytes(out)


def data_segment(seed, name, extra):
    rng = random.Random(seed)
    console = bytearray(rng.getrandbits(8) | 0x20 for _ in range(0x1000))  # no byte of 10 or less by chance
    for k in range(len(console) - 2):
        if console[k:k + 3] == b"RSP":
            console[k] = ord("X")
    if name is not None:
        console[0x100:0x100 + len(name) + 1] = name + b"\n"
    for offset, fmt, value in extra:
        struct.pack_into(fmt, console, offset, value)
    return ram_layout(bytes(console))


def main(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    rng = random.Random(25)
    segments = {
        "text_a": ram_layout(bytes(rng.getrandbits(8) for _ in range(0x1900))),
        "text_b": ram_layout(bytes(rng.getrandbits(8) for _ in range(0x1900))),
        "data_f3dex2": data_segment(1, b"RSP SW Version: 2.08, F3DEX2", [(0x410, ">I", 0x1000), (0x414, ">H", 0x38F),
                                                                        (0x380, ">H", 0x420)]),
        "data_s2dex2": data_segment(2, b"RSP S2DEX2 fifo 2.08", [(0x31C, ">I", 0x1200), (0x320, ">H", 0x17)]),
        "data_short": data_segment(3, b"RSP", []),
        "data_noname": data_segment(4, None, []),
    }
    prefixes = {"text_a": [0x1000, 0x1400, 0x1800], "text_b": [0x1400], "data_f3dex2": [0x400, 0x800],
                "data_s2dex2": [0x800], "data_short": [0x800], "data_noname": [0x800]}
    for name, data in segments.items():
        with open(os.path.join(out_dir, name + ".bin"), "wb") as f:
            f.write(data)
        for size in prefixes[name]:
            with open(os.path.join(out_dir, "%s.%X.prefix" % (name, size)), "wb") as f:
                f.write(data[:size])


if __name__ == "__main__":
    main(sys.argv[1])
