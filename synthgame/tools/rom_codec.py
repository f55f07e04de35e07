#!/usr/bin/python3
"""Encoder for the game's file compression, written apart from the program's
decoder: the synthetic ROM's compressed files and the decoder's test vectors
come from here.

Stream: a big-endian word E (where the tokens end, counted from the file's
start), then tokens up to E:
  00-7F t b   copy (t >> 2) + 2 bytes from ((t & 3) << 8 | b) back
  80-9F t ... the (t & 0x1F) bytes that follow
  A0-DF t v   (t & 0x1F) + 2 copies of v
  E0-FE t     (t & 0x1F) + 2 zero bytes
  FF    t n   n + 2 zero bytes
"""
import struct
import sys


def _run_length(data, i, value, limit):
    n = 0
    while i + n < len(data) and n < limit and data[i + n] == value:
        n += 1
    return n


def compress(data, byte_run_high=False):
    """byte_run_high picks the 0xC0 form of byte runs, which decodes alike."""
    out = bytearray()
    literals = bytearray()
    heads = {}  # 2-byte prefix -> recent positions

    def flush():
        nonlocal literals
        while literals:
            chunk = literals[:31]
            out.append(0x80 | len(chunk))
            out.extend(chunk)
            literals = literals[31:]

    def remember(upto, start):
        for j in range(start, upto):
            if j + 1 < len(data):
                heads.setdefault(bytes(data[j:j + 2]), []).append(j)

    i = 0
    while i < len(data):
        best = ("lit", 1)
        z = _run_length(data, i, 0, 257)
        if z >= 2:
            best = ("zero", z)
        r = _run_length(data, i, data[i], 33)
        if r >= 3 and r > best[1]:
            best = ("run", r)
        if i + 1 < len(data):
            for j in reversed(heads.get(bytes(data[i:i + 2]), [])[-24:]):
                d = i - j
                if d > 1023:
                    break
                n = 0
                # Overlapping copies repeat the last d bytes.
                while n < 33 and i + n < len(data) and data[j + n] == data[i + n]:
                    n += 1
                if n >= 2 and n > best[1]:
                    best = ("ref", n, d)
        kind = best[0]
        if kind == "lit":
            literals.append(data[i])
            remember(i + 1, i)
            i += 1
            continue
        flush()
        n = best[1]
        if kind == "zero":
            if n <= 32:
                out.append(0xE0 + n - 2)
            else:
                out += bytes([0xFF, n - 2])
        elif kind == "run":
            out += bytes([(0xC0 if byte_run_high else 0xA0) | (n - 2), data[i]])
        else:
            d = best[2]
            out += bytes([((n - 2) << 2) | (d >> 8), d & 0xFF])
        remember(i + n, i)
        i += n
    flush()
    return struct.pack(">I", 4 + len(out)) + bytes(out)


def decompress(stream):
    """Reference decoder for the encoder's own check (files start the image)."""
    end = struct.unpack(">I", stream[:4])[0]
    out = bytearray()
    p = 4
    while p < end:
        t = stream[p]
        if t < 0x80:
            n, d = (t >> 2) + 2, ((t & 3) << 8) | stream[p + 1]
            for _ in range(n):
                out.append(out[-d])
            p += 2
        elif t < 0xA0:
            n = t & 0x1F
            out += stream[p + 1:p + 1 + n]
            p += 1 + n
        elif t < 0xE0:
            out += bytes([stream[p + 1]]) * ((t & 0x1F) + 2)
            p += 2
        elif t < 0xFF:
            out += bytes((t & 0x1F) + 2)
            p += 1
        else:
            out += bytes(stream[p + 1] + 2)
            p += 2
    return bytes(out)


if __name__ == "__main__":
    raw = open(sys.argv[1], "rb").read()
    packed = compress(raw)
    assert decompress(packed) == raw
    open(sys.argv[2], "wb").write(packed)
