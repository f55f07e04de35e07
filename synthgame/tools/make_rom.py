#!/usr/bin/python3
"""Builds the synthetic game's ROM from its ELF: header, boot and main code,
the file table at 0x95C3C, and the files (the ELF's overlays, compressed with
rom_codec, and one plain file). Also writes the decompressed image the
program must make of it, and the header of everything the program keeps
about the ROM (digest, checksum pairs, picture).

usage: make_rom.py ELF ROM EXPECTED_IMAGE HEADER
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rom_codec  # noqa: E402
import xxhash  # noqa: E402

ROM_SIZE = 0xC00000
TABLE = 0x95C3C
FILES_START = 0x700000
TABLE_END = TABLE + 0x300
INTERNAL_NAME = b"DUSKHOLLOWS"
GAME_CODE = b"NKWE"
M32 = 0xFFFFFFFF


def load_segments(path):
    """(vaddr, load address, bytes) of every loaded section of a big-endian ELF32
    with contents; the load address comes from the segment holding it."""
    data = open(path, "rb").read()
    assert data[:4] == b"\x7fELF" and data[4] == 1 and data[5] == 2, "a big-endian ELF32"
    phoff, shoff = struct.unpack_from(">II", data, 0x1C)[0], struct.unpack_from(">I", data, 0x20)[0]
    phentsize, phnum, shentsize, shnum = struct.unpack_from(">HHHH", data, 0x2A)
    segments = []
    for i in range(phnum):
        p_type, p_offset, p_vaddr, p_paddr, p_filesz = struct.unpack_from(">IIIII", data, phoff + i * phentsize)
        if p_type == 1:
            segments.append((p_offset, p_paddr, p_filesz))
    out = []
    for i in range(shnum):
        _, sh_type, sh_flags, sh_addr, sh_offset, sh_size = struct.unpack_from(">IIIIII", data, shoff + i * shentsize)
        if sh_type != 1 or not (sh_flags & 2) or sh_size == 0:
            continue
        for p_offset, p_paddr, p_filesz in segments:
            if p_offset <= sh_offset < p_offset + p_filesz:
                out.append((sh_addr, p_paddr + sh_offset - p_offset, data[sh_offset:sh_offset + sh_size]))
    return out


def symbol(path, name):
    """(address, size) of a symbol of a big-endian ELF32."""
    data = open(path, "rb").read()
    shoff = struct.unpack_from(">I", data, 0x20)[0]
    shentsize, shnum = struct.unpack_from(">HH", data, 0x2E)
    sections = [struct.unpack_from(">IIIIIIIIII", data, shoff + i * shentsize) for i in range(shnum)]
    for sh in sections:
        if sh[1] != 2:  # SHT_SYMTAB
            continue
        strtab = sections[sh[6]]
        for at in range(sh[4], sh[4] + sh[5], 16):
            st_name, st_value, st_size = struct.unpack_from(">III", data, at)
            end = data.index(b"\0", strtab[4] + st_name)
            if data[strtab[4] + st_name:end].decode() == name:
                return st_value, st_size
    raise SystemExit("make_rom.py: no symbol " + name)


def ram_bytes(segments, address, size):
    """The bytes at a linked address as the emulated RAM holds them: each
    32-bit word in the host's (little-endian) order."""
    for vaddr, _, body in segments:
        if vaddr <= address and address + size <= vaddr + len(body):
            raw = body[address - vaddr:address - vaddr + size]
            assert size % 4 == 0 and address % 8 == 0, "microcode segments are whole, aligned words"
            return b"".join(raw[i:i + 4][::-1] for i in range(0, size, 4))
    raise SystemExit("make_rom.py: 0x%08X is in no loaded section" % address)


def checksum_6103(image):
    """The boot chip's checksum pair over the 1 MiB of code from 0x1000."""
    t1 = t2 = t3 = t4 = t5 = t6 = 0xA3886759
    words = struct.unpack_from(">262144I", image, 0x1000)
    for d in words:
        if (t6 + d) & M32 < t6:
            t4 = (t4 + 1) & M32
        t6 = (t6 + d) & M32
        t3 ^= d
        shift = d & 0x1F
        r = ((d << shift) | (d >> (32 - shift))) & M32 if shift else d
        t5 = (t5 + r) & M32
        t2 = t2 ^ r if t2 > d else t2 ^ t6 ^ d
        t1 = (t1 + (t5 ^ d)) & M32
    return ((t6 ^ t4) + t3) & M32, ((t5 ^ t2) + t1) & M32


def png(width, height):
    """A small RGBA picture: a dusk gradient with a hollow circle."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            dx, dy = x - width // 2, y - height // 2
            ring = abs(dx * dx + dy * dy - (width // 3) ** 2) < width * 2
            rows += bytes((250, 220, 120, 255)) if ring else bytes((40 + y * 200 // height, 20 + y * 100 // height, 90 + x * 160 // width, 255))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & M32)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


FADE_FILE_ID = 93
FADE_BAND = (1, 7)  # its rows in the game's 320 x 240 pixels (frame_loop.h)
FADE_ENV_ALPHA = 128


def vertex(x, y):
    """A console vertex record: x, y, z, flag, s, t, then the colour."""
    return struct.pack(">hhhHhhBBBB", x, y, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF)


def fade_file():
    """Game file 93: the fade element's two models, a band over the screen's
    width from x = -160 to 160 (the HUD camera's space: y = 120 - row), in five
    columns of vertices. Each vertex range the fade handlers widen starts with
    the band's ten vertices; the rest of each range holds vertices whose x is
    near the edges but not on them. The models' lists (at +0xC650 and
    +0x15CA0) draw the band in the figure's colour (its alpha times the
    environment's) blended over the picture."""
    body = bytearray(0x15D00)
    top, bottom = 120 - FADE_BAND[0], 120 - FADE_BAND[1]
    band = b"".join(vertex(x, y) for x in (-160, -80, 0, 80, 160) for y in (top, bottom))
    near_edges = (159, -161, 161, -159, 0)
    for start, count, model in ((0xBE00, 61, 0xC650), (0x15340, 102, 0x15CA0)):
        body[start:start + len(band)] = band
        for k in range(10, count):
            body[start + 16 * k:start + 16 * k + 16] = vertex(near_edges[k % len(near_edges)], 0)
        commands = [
            (0xE7000000, 0),
            (0xEF000000, 0x00504040),  # one cycle; colour in x alpha + memory x (1 - alpha)
            (0xFCFFBBFF, 0xFF75FEFF),  # colour: primitive; alpha: primitive x environment
            (0xFB000000, 0xFFFFFF00 | FADE_ENV_ALPHA),
            (0xD9000000, 0),  # no shading, culling or lighting
            (0x01000000 | 10 << 12 | 10 << 1, 0x06000000 | start),
        ]
        for c in range(4):
            a, b, d, e = 2 * c, 2 * c + 2, 2 * c + 3, 2 * c + 1
            commands.append((0x06000000 | a * 2 << 16 | b * 2 << 8 | d * 2, a * 2 << 16 | d * 2 << 8 | e * 2))
        commands.append((0xDF000000, 0))
        body[model:model + 8 * len(commands)] = b"".join(struct.pack(">II", *c) for c in commands)
    return bytes(body)


def pow2_at_least(n):
    v = (max(n, 0x20) - 1) & M32
    for s in (1, 2, 4, 8, 16):
        v |= v >> s
    return v + 1


def main():
    elf, rom_path, image_path, header_path = sys.argv[1:5]
    rom = bytearray(ROM_SIZE)
    rom[0:16] = struct.pack(">IIII", 0x80371240, 0x0000000F, 0x80000400, 0x0000144C)
    rom[0x20:0x34] = INTERNAL_NAME.ljust(20, b" ")
    rom[0x3B:0x3F] = GAME_CODE
    # Stand-in boot chip code: a pattern the on-init copy can be recognised by.
    for i in range(0x40, 0x1000):
        rom[i] = (i * 7 + 3) & 0xFF

    files = []  # (decompressed offset, bytes, compressed)
    for vaddr, paddr, body in load_segments(elf):
        if paddr < FILES_START:
            # Main code and data before the table; fixed-address overlays,
            # stored as they run, after it.
            assert paddr >= 0x1000 and (paddr + len(body) <= TABLE or paddr >= TABLE_END), \
                "a section overlaps the file table"
            assert paddr + len(body) <= FILES_START, "a fixed overlay runs into the files"
            rom[paddr:paddr + len(body)] = body
        else:
            files.append((paddr, body, True))
    files.sort()
    # Game file n spans table words 2n-2 to 2n-1: an empty file after each
    # compressed one keeps every compressed file at an even word.
    spaced = []
    for offset, body, packed in files:
        spaced.append((offset, body, packed))
        spaced.append(((offset + len(body) + 15) & ~15, b"", False))
    files = spaced[:-1]
    end = files[-1][0] + len(files[-1][1])
    plain = b"synthetic game: a plain file of the table\n" * 3
    files.append(((end + 15) & ~15, plain, False))
    # Empty files up to game file 93 (table word 184), the fade element's models.
    end = (files[-1][0] + len(files[-1][1]) + 15) & ~15
    while len(files) < 2 * FADE_FILE_ID - 2:
        files.append((end, b"", False))
    files.append((end, fade_file(), False))

    # The stored ROM: files back to back from FILES_START, the table's words
    # flagging the compressed ones.
    at = FILES_START
    words = []
    for offset, body, packed in files:
        stored = rom_codec.compress(body) if packed else body
        words.append(at | (0x80000000 if packed else 0))
        rom[at:at + len(stored)] = stored
        at += len(stored)
    words += [at, 0]
    assert TABLE + 4 * len(words) <= TABLE_END, "the file table outgrows its room"
    for i, w in enumerate(words):
        struct.pack_into(">I", rom, TABLE + 4 * i, w)
    rom[0x10:0x18] = struct.pack(">II", *checksum_6103(rom))

    # What the program must make of it.
    image = bytearray(0x4000000)
    image[:ROM_SIZE] = rom
    pos = FILES_START
    for i, (offset, body, packed) in enumerate(files):
        assert offset == pos, "the ELF's load addresses follow the decompressed layout"
        image[pos:pos + len(body)] = body
        struct.pack_into(">I", image, TABLE + 4 * i, pos)
        pos += (len(body) + 15) & ~15
        struct.pack_into(">I", image, TABLE + 4 * (i + 1), pos)
    image = image[:pow2_at_least(pos)]
    checksums = checksum_6103(image)
    image[0x10:0x18] = struct.pack(">II", *checksums)

    open(rom_path, "wb").write(rom)
    open(image_path, "wb").write(image)
    picture = png(512, 512)  # the launcher's game picture
    # The graphics microcode segments the game's tasks name: the renderer
    # takes them as F3DEX2's by these rows (size and hash of the bytes in RAM).
    segments = load_segments(elf)
    microcode_rows = []
    for name in ("sg_gfx_ucode_text", "sg_gfx_ucode_data"):
        address, size = symbol(elf, name)
        microcode_rows.append((size, xxhash.xxh3_64_intdigest(ram_bytes(segments, address, size))))
    digest = xxhash.xxh3_64_intdigest(bytes(rom))
    with open(header_path, "w") as h:
        h.write("#pragma once\n// Generated by synthgame/tools/make_rom.py from the synthetic game image.\n")
        h.write("#include <cstdint>\n\nnamespace game_rom_facts {\n\n")
        h.write("inline constexpr std::uint64_t rom_digest = 0x%016XULL;\n" % digest)
        h.write("inline constexpr std::uint32_t rom_checksum_1 = 0x%08XU;\n" % struct.unpack_from(">I", rom, 0x10))
        h.write("inline constexpr std::uint32_t rom_checksum_2 = 0x%08XU;\n" % struct.unpack_from(">I", rom, 0x14))
        h.write("inline constexpr std::uint32_t decompressed_checksum_1 = 0x%08XU;\n" % checksums[0])
        h.write("inline constexpr std::uint32_t decompressed_checksum_2 = 0x%08XU;\n" % checksums[1])
        h.write("inline constexpr std::uint32_t decompressed_size = 0x%08XU;\n" % len(image))
        h.write("inline constexpr std::uint32_t file_count = %d;\n" % len(files))
        h.write("\n// A row of the renderer's microcode tables: the first size bytes of a\n"
                "// segment in RAM hash to hash for the named microcode.\n")
        h.write("struct MicrocodeRow {\n    std::uint32_t size;\n    std::uint64_t hash;\n    const char* microcode;\n};\n")
        for what, (size, hash_) in zip(("text", "data"), microcode_rows):
            h.write('inline constexpr MicrocodeRow graphics_microcode_%s = {0x%X, 0x%016XULL, "F3DEX2.fifo 2.08"};\n'
                    % (what, size, hash_))
        h.write("\n")
        h.write("inline constexpr unsigned char picture_png[%d] = {" % len(picture))
        for i, b in enumerate(picture):
            h.write(("\n    " if i % 16 == 0 else " ") + "0x%02X," % b)
        h.write("\n};\n\n} // namespace game_rom_facts\n")


if __name__ == "__main__":
    main()
