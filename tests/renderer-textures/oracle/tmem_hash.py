"""An independent port of the versioned TMEM texture hash, over python3-xxhash.
Reads cases (4096 TMEM bytes, then <BBHHBxIIII: fmt siz line tmem palette
width height tlut version) and prints one hash per line in hex. The hashed
bytes are gathered into one buffer and hashed at once."""
import struct
import sys
import xxhash

CASE = struct.Struct("<BBHHBxIIII")


def texture_hash(tmem, fmt, siz, line, address, palette, width, height, tlut, version):
    width &= 0xFFFF
    height &= 0xFFFF
    rgba32 = fmt == 0 and siz == 3
    window = 2048 if rgba32 or (tlut != 0 and version >= 3) else 4096
    mask = window - 1
    shift = 2 if rgba32 else (siz & 3)
    row_bytes = max(1, (width << shift) // 2)
    stride = line * 8
    start = (address * 8) & mask
    out = bytearray()
    usage = [0, 0, 0, 0]
    mark = version >= 5 and tlut != 0

    def piece(offset, base, length):
        if offset + length <= window:
            chunk = tmem[base + offset:base + offset + length]
        else:
            chunk = bytes(tmem[base | ((offset + i) & mask)] for i in range(length))
        out.extend(chunk)
        if mark:
            for b in chunk:
                if (siz & 3) == 0:
                    usage[0] |= (1 << (b & 15)) | (1 << (b >> 4))
                else:
                    usage[b // 64] |= 1 << (b % 64)

    def hash_range(offset, base, length, odd):
        if offset + length > window:
            first = window - offset
            piece(offset, base, first)
            length = min(length - first, offset)
            offset = 0
        if odd and version >= 4:
            whole = length - length % 8
            piece(offset, base, whole)
            offset += whole
            t = length % 8
            if t > 4:
                piece(offset, base, t - 4)
                piece(offset + 4, base, 4)
            elif t >= 1:
                piece(offset + 4, base, t)
        else:
            piece(offset, base, length)

    if version < 2 or stride <= row_bytes:
        length = (row_bytes + stride * (height - 1)) & 0xFFFFFFFF
        bases = [0, 2048] if rgba32 else [0]
        for base in bases:
            hash_range(start, base, length, False)
    else:
        for base in ([0, 2048] if rgba32 else [0]):
            for i in range(height):
                hash_range((start + i * stride) & mask, base, row_bytes, i % 2 == 1)

    if tlut != 0:
        p = 2048 + (palette & 15) * 128 if (siz & 3) == 0 else 2048
        if version < 5:
            size = 128 if (siz & 3) == 0 else 2048
            out.extend(tmem[p:p + size])
        elif (siz & 3) == 0 and usage[0] == 0xFFFF:
            out.extend(tmem[p:p + 128])
        else:
            for w in range(1 if (siz & 3) == 0 else 4):
                if usage[w] == (1 << 64) - 1:
                    out.extend(tmem[p + 512 * w:p + 512 * w + 512])
                    continue
                for b in range(64):
                    if usage[w] >> b & 1:
                        at = p + 512 * w + 8 * b
                        out.extend(tmem[at:at + 8])

    out.extend(struct.pack("<HHIHBB", width, height, tlut & 0xFFFFFFFF, line, siz, fmt))
    return xxhash.xxh3_64_intdigest(bytes(out), seed=0)


data = open(sys.argv[1], "rb").read()
step = 4096 + CASE.size
for at in range(0, len(data), step):
    tmem = data[at:at + 4096]
    fmt, siz, line, address, palette, width, height, tlut, version = CASE.unpack_from(data, at + 4096)
    print("%016x" % texture_hash(tmem, fmt, siz, line, address, palette, width, height, tlut, version))
