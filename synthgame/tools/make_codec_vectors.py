#!/usr/bin/python3
"""Random files and their compressed streams, for the decoder's round trips:
long runs, overlapping copies at every distance, and plain noise."""
import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rom_codec  # noqa: E402


def sample(rng, size):
    data = bytearray()
    while len(data) < size:
        kind = rng.randrange(6)
        if kind == 0:
            data += bytes(rng.randrange(2, 600))  # zero runs past 257
        elif kind == 1:
            data += bytes([rng.randrange(1, 256)]) * rng.randrange(2, 80)
        elif kind == 2 and data:
            d = rng.randrange(1, min(1023, len(data)) + 1)
            for _ in range(rng.randrange(2, 90)):
                data.append(data[-d])
        elif kind == 3:
            data += bytes(rng.randrange(256) for _ in range(rng.randrange(1, 70)))
        elif kind == 4:
            pattern = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 5)))
            data += pattern * rng.randrange(2, 40)
        else:
            data += bytes([rng.choice((0, 1, 0xFF))]) * rng.randrange(1, 4)
    return bytes(data[:size])


def main():
    out = sys.argv[1]
    rng = random.Random(20261219)
    # Record: u32 raw size, u32 stream size, raw bytes, stream bytes.
    with open(out, "wb") as f:
        files = [b"", b"\x00", b"\x00" * 257, b"\x07" * 33, bytes(range(256)) * 3]
        files += [sample(rng, rng.randrange(1, 9000)) for _ in range(120)]
        for i, raw in enumerate(files):
            packed = rom_codec.compress(raw, byte_run_high=bool(i & 1))
            assert rom_codec.decompress(packed) == raw
            f.write(struct.pack("<II", len(raw), len(packed)) + raw + packed)


if __name__ == "__main__":
    main()
