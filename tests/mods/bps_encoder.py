"""Writes BPS patches for the patch tests: random source/target pairs encoded
with all four actions, and hand-made edge cases. Each case is <name>.src,
<name>.tgt (absent when the patch must fail) and <name>.bps; cases.txt lists
"name expected-result"."""
import os
import random
import sys
import zlib


def number(value):
    out = bytearray()
    while True:
        x = value & 0x7F
        value >>= 7
        if value == 0:
            out.append(0x80 | x)
            return bytes(out)
        out.append(x)
        value -= 1


def signed(delta):
    return number((abs(delta) << 1) | (1 if delta < 0 else 0))


def footer(source, target, body):
    head = body + zlib.crc32(source).to_bytes(4, "little") + zlib.crc32(target).to_bytes(4, "little")
    return head + zlib.crc32(head).to_bytes(4, "little")


def header(source_size, target_size, metadata=b""):
    return b"BPS1" + number(source_size) + number(target_size) + number(len(metadata)) + metadata


def find(haystack, needle, start, limit):
    """Longest match of needle[start:] starting in haystack[:limit] (naive)."""
    best_at, best_len = -1, 0
    for at in range(0, limit):
        n = 0
        while start + n < len(needle) and at + n < len(haystack) and haystack[at + n] == needle[start + n]:
            n += 1
        if n > best_len:
            best_at, best_len = at, n
    return best_at, best_len


def encode(source, target, rng):
    body = bytearray(header(len(source), len(target), b"meta" * rng.randint(0, 2)))
    source_rel = target_rel = 0
    out = 0
    pending = bytearray()

    def flush():
        nonlocal pending
        if pending:
            body.extend(number(((len(pending) - 1) << 2) | 1))
            body.extend(pending)
            pending = bytearray()

    while out < len(target):
        n = 0
        while out + n < len(target) and out + n < len(source) and source[out + n] == target[out + n]:
            n += 1
        if n >= 4:
            flush()
            body.extend(number(((n - 1) << 2) | 0))
            out += n
            continue
        at, n = find(source, target, out, len(source))
        if n >= 4:
            flush()
            body.extend(number(((n - 1) << 2) | 2))
            body.extend(signed(at - source_rel))
            source_rel = at + n
            out += n
            continue
        # Target copies may overlap the bytes they produce.
        best_at, best_len = -1, 0
        for at in range(0, out):
            k = 0
            while out + k < len(target) and target[at + k] == target[out + k]:
                k += 1
            if k > best_len:
                best_at, best_len = at, k
        if best_len >= 4:
            flush()
            body.extend(number(((best_len - 1) << 2) | 3))
            body.extend(signed(best_at - target_rel))
            target_rel = best_at + best_len
            out += best_len
            continue
        pending.append(target[out])
        out += 1
    flush()
    return footer(source, target, bytes(body))


def mutate(source, rng):
    target = bytearray(source[: rng.randint(0, len(source))])
    for _ in range(rng.randint(0, 6)):
        kind = rng.randint(0, 3)
        if kind == 0 and target:
            i = rng.randrange(len(target))
            target[i] ^= 0x5A
        elif kind == 1:
            target.extend(bytes([rng.randrange(256)]) * rng.randint(1, 40))  # runs for target copies
        elif kind == 2 and len(source) > 8:
            a = rng.randrange(len(source) - 4)
            target.extend(source[a : a + rng.randint(4, 30)])  # moved source for source copies
        else:
            target.extend(rng.randbytes(rng.randint(1, 20)))
    return bytes(target)


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    cases = []

    def write(name, source, patch, target, expected):
        with open(os.path.join(out_dir, name + ".src"), "wb") as f:
            f.write(source)
        with open(os.path.join(out_dir, name + ".bps"), "wb") as f:
            f.write(patch)
        if target is not None:
            with open(os.path.join(out_dir, name + ".tgt"), "wb") as f:
                f.write(target)
        cases.append(f"{name} {expected}")

    rng = random.Random(1234)
    for i in range(60):
        source = rng.randbytes(rng.randint(0, 300))
        target = mutate(source, rng) if rng.random() < 0.8 else rng.randbytes(rng.randint(1, 200))
        write(f"random_{i:02d}", source, encode(source, target, rng), target, "Success")

    source = bytes(range(64))
    target = source[:40] + b"XYZ" + source[10:30]
    good = encode(source, target, rng)
    write("other_rom_size", source + b"!", good, None, "SourceSizeMismatch")
    bad_crc = good[:-12] + bytes(12)
    write("wrong_footer_crc", source, bad_crc, target, "Success")
    write("byte_after_footer", source, good + b"\0", None, "InvalidPatch")
    write("missing_footer_byte", source, good[:-1], None, "InvalidPatch")
    # Output "ab"; a target copy from the last byte of length 8.
    body = header(0, 10) + number((1 << 2) | 1) + b"ab" + number((7 << 2) | 3) + signed(1)
    write("target_copy_repeats_last_byte", b"", footer(b"", b"abbbbbbbbb", body), b"abbbbbbbbb", "Success")
    body = header(0, 10) + number((1 << 2) | 1) + b"ab" + number((0 << 2) | 3) + signed(2)
    write("target_copy_at_output_end", b"", footer(b"", b"", body), None, "InvalidPatch")
    write("target_copy_before_start", b"", footer(b"", b"", header(0, 4) + number((0 << 2) | 1) + b"a"
                                                  + number((0 << 2) | 3) + signed(-1)), None, "InvalidPatch")
    meta_to_end = b"BPS1" + number(0) + number(0) + number(5) + b"abcde"
    write("metadata_to_end", b"", meta_to_end, None, "InvalidPatch")
    write("metadata_past_end", b"", b"BPS1" + number(0) + number(0) + number(1 << 40) + bytes(20), None,
          "InvalidPatch")
    write("empty_patch", b"", b"", None, "InvalidPatch")
    write("bad_magic", b"", b"BPS2" + good[4:], None, "InvalidPatch")
    write("number_runs_off", b"", b"BPS1\x00\x00", None, "InvalidPatch")
    write("number_too_long", b"", b"BPS1" + b"\x7f" * 12 + b"\x80" + bytes(16), None, "InvalidPatch")
    body = header(4, 8) + number((7 << 2) | 0)
    write("source_read_past_source", b"abcd", footer(b"abcd", b"", body), None, "InvalidPatch")
    body = header(4, 8) + number((1 << 2) | 2) + signed(3)
    write("source_copy_past_source", b"abcd", footer(b"abcd", b"", body), None, "InvalidPatch")
    body = header(4, 8) + number((0 << 2) | 2) + signed(-1)
    write("source_copy_before_start", b"abcd", footer(b"abcd", b"", body), None, "InvalidPatch")
    # A target read whose bytes reach into the footer: checked against the whole patch.
    body = header(0, 20) + number((11 << 2) | 1)
    patch = body + bytes(12)
    write("target_read_into_footer", b"", patch, None, "InvalidPatch")
    body = header(0, 20) + number((40 << 2) | 1) + b"x"
    write("target_read_past_patch", b"", footer(b"", b"", body), None, "InvalidPatch")
    # Untrusted sizes: more output than the header declares, a target beyond any cartridge.
    body = header(0, 3) + number((0 << 2) | 1) + b"a" + number((1000000 << 2) | 3) + signed(0)
    write("output_past_target_size", b"", footer(b"", b"", body), None, "InvalidPatch")
    body = header(0, 1 << 40) + number((0 << 2) | 1) + b"a" + number((1 << 50) | 3) + signed(0)
    write("huge_target_size", b"", footer(b"", b"", body), None, "InvalidPatch")

    with open(os.path.join(out_dir, "cases.txt"), "w") as f:
        f.write("\n".join(cases) + "\n")


main()
