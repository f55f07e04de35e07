"""Zip packs for the zip file-system tests.
  python OUT       deflate, stored and zip64 entries, a folder entry and a
                   backslash name, written by python's zipfile; prints nothing.
  zstd OUT A B     a hand-made archive whose entries are Zstandard frames
                   (method 93) of the files A and B, made with the zstd tool.
  badzstd OUT A    one zstd entry whose stated size is one byte larger than the frame.
  baddeflate OUT A deflate entries of A stated one byte longer ("long.bin") and
                   one byte shorter ("short.bin") than they inflate to, and a
                   stored copy with a wrong CRC-32 ("crc.bin").
  claims OUT       entries whose stated sizes are far past what their data
                   holds ("huge.deflate" 4 GiB - 2 from 129 bytes, "huge.zstd"
                   2 GiB from a real frame, "lumra.json" 4 GiB - 2 stored), and
                   "twice.txt" twice ("first", then "second").
"""
import zlib
import binascii
import struct
import subprocess
import sys
import zipfile

mode, out = sys.argv[1], sys.argv[2]


def raw_zip(entries):
    """entries: (name, method, crc, compressed bytes, uncompressed size)."""
    body = bytearray()
    central = bytearray()
    for name, method, crc, data, size in entries:
        offset = len(body)
        n = name.encode()
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0, crc, len(data), size, len(n), 0)
        body += n + data
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, method, 0, 0, crc, len(data), size,
                               len(n), 0, 0, 0, 0, 0, offset)
        central += n
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), len(body), 0)
    return bytes(body + central + end)


if mode == "python":
    with zipfile.ZipFile(out, "w") as z:
        z.writestr(zipfile.ZipInfo("pack/"), b"")
        z.writestr("pack/deflated.bin", bytes(range(256)) * 40, compress_type=zipfile.ZIP_DEFLATED)
        z.writestr("pack/stored.txt", b"stored bytes\n", compress_type=zipfile.ZIP_STORED)
        z.writestr("pack/sub/deep.png", b"\x89PNG not really" * 3, compress_type=zipfile.ZIP_DEFLATED)
        z.writestr("outside.txt", b"outside the subdirectory", compress_type=zipfile.ZIP_DEFLATED)
        z.writestr("pack\\back\\slash.dds", b"backslash name", compress_type=zipfile.ZIP_STORED)
        with z.open("pack/zip64.bin", "w", force_zip64=True) as f:
            f.write(b"zip64 " * 1000)
        z.writestr("pack/empty.dds", b"")
elif mode == "zstd":
    entries = []
    for path in sys.argv[3:]:
        data = open(path, "rb").read()
        frame = subprocess.run(["zstd", "-q", "-c", "-19", path], check=True, capture_output=True).stdout
        entries.append((path.rsplit("/", 1)[-1], 93, binascii.crc32(data), frame, len(data)))
    open(out, "wb").write(raw_zip(entries))
elif mode == "badzstd":
    path = sys.argv[3]
    data = open(path, "rb").read()
    frame = subprocess.run(["zstd", "-q", "-c", path], check=True, capture_output=True).stdout
    open(out, "wb").write(raw_zip([("short.bin", 93, binascii.crc32(data), frame, len(data) + 1)]))
elif mode == "baddeflate":
    data = open(sys.argv[3], "rb").read()
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    raw = packer.compress(data) + packer.flush()
    crc = binascii.crc32(data)
    open(out, "wb").write(raw_zip([("long.bin", 8, crc, raw, len(data) + 1), ("short.bin", 8, crc, raw, len(data) - 1),
                                   ("crc.bin", 0, crc ^ 1, data, len(data)), ("good.bin", 8, crc, raw, len(data))]))
elif mode == "claims":
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    raw = packer.compress(b"\0" * 100000) + packer.flush()
    raw = (raw + b"\0" * 129)[:129]
    frame = subprocess.run(["zstd", "-q", "-c", "-19"], input=b"\0" * 100000, check=True, capture_output=True).stdout
    entries = [("huge.deflate", 8, 0, raw, 0xFFFFFFFE), ("huge.zstd", 93, 0, frame, 1 << 31),
               ("lumra.json", 0, 0, b"{}", 0xFFFFFFFE)]
    for text in (b"first", b"second"):
        entries.append(("twice.txt", 0, binascii.crc32(text), text, len(text)))
    open(out, "wb").write(raw_zip(entries))
