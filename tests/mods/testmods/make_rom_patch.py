"""Writes a BPS patch of the test game's ROM that overwrites the first bytes
of the data block the game reads by DMA: make_rom_patch.py ROM OFFSET TEXT OUT."""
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


def header(source_size, target_size):
    return b"BPS1" + number(source_size) + number(target_size) + number(0)


def footer(source, target, body):
    head = body + zlib.crc32(source).to_bytes(4, "little") + zlib.crc32(target).to_bytes(4, "little")
    return head + zlib.crc32(head).to_bytes(4, "little")


def main():
    rom_path, offset, text, out = sys.argv[1], int(sys.argv[2], 0), sys.argv[3].encode(), sys.argv[4]
    with open(rom_path, "rb") as f:
        source = f.read()
    target = source[:offset] + text + source[offset + len(text):]
    body = bytearray(header(len(source), len(target)))
    body += number(((offset - 1) << 2) | 0)                    # SourceRead up to the change
    body += number(((len(text) - 1) << 2) | 1) + text          # TargetRead of the new bytes
    rest = len(source) - offset - len(text)
    body += number(((rest - 1) << 2) | 0)                      # SourceRead of the rest
    with open(out, "wb") as f:
        f.write(footer(source, target, bytes(body)))


if __name__ == "__main__":
    main()
