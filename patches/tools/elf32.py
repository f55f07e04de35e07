"""Just enough of a big-endian MIPS ELF32 for the patch build tools: sections
with their load addresses, symbols and REL relocations."""
import struct

SHT_PROGBITS, SHT_SYMTAB, SHT_NOBITS, SHT_REL = 1, 2, 8, 9
SHF_ALLOC, SHF_EXECINSTR = 2, 4
SHN_ABS = 0xFFF1


class Section:
    def __init__(self, index, name, kind, flags, addr, offset, size, link, info, data):
        self.index, self.name, self.kind, self.flags = index, name, kind, flags
        self.addr, self.offset, self.size, self.link, self.info, self.data = addr, offset, size, link, info, data
        self.load = addr


class Elf:
    def __init__(self, path):
        data = open(path, "rb").read()
        assert data[:4] == b"\x7fELF" and data[4] == 1 and data[5] == 2, path + ": not a big-endian ELF32"
        phoff, shoff = struct.unpack_from(">II", data, 0x1C)
        phentsize, phnum, shentsize, shnum, shstrndx = struct.unpack_from(">HHHHH", data, 0x2A)
        raw = [struct.unpack_from(">IIIIIIIIII", data, shoff + i * shentsize) for i in range(shnum)]
        names = raw[shstrndx]
        def string(table, at):
            start = table[4] + at
            return data[start:data.index(b"\0", start)].decode()
        self.sections = []
        for i, (nm, kind, flags, addr, off, size, link, info, _, _) in enumerate(raw):
            body = data[off:off + size] if kind != SHT_NOBITS else b""
            self.sections.append(Section(i, string(names, nm), kind, flags, addr, off, size, link, info, body))
        for i in range(phnum):
            p_type, p_offset, p_vaddr, p_paddr, p_filesz = struct.unpack_from(">IIIII", data, phoff + i * phentsize)
            if p_type != 1:
                continue
            for s in self.sections:
                if s.kind == SHT_PROGBITS and s.flags & SHF_ALLOC and p_offset <= s.offset < p_offset + p_filesz:
                    s.load = p_paddr + s.offset - p_offset
        self.symbols = []
        symtab = next(s for s in self.sections if s.kind == SHT_SYMTAB)
        strtab = raw[symtab.link]
        for at in range(0, symtab.size, 16):
            nm, value, size, info, _, shndx = struct.unpack_from(">IIIBBH", symtab.data, at)
            self.symbols.append((string(strtab, nm), value, size, info & 0xF, shndx))
        self.relocations = {}  # section index -> [(offset, type, symbol index)]
        for s in self.sections:
            if s.kind == SHT_REL:
                entries = [struct.unpack_from(">II", s.data, at) for at in range(0, s.size, 8)]
                self.relocations[s.info] = [(off, info & 0xFF, info >> 8) for off, info in entries]

    def section(self, name):
        return next(s for s in self.sections if s.name == name)

    def code_sections(self):
        """Allocated executable sections with contents, in load-address order."""
        out = [s for s in self.sections if s.kind == SHT_PROGBITS and s.flags & SHF_ALLOC and
               s.flags & SHF_EXECINSTR and s.size]
        return sorted(out, key=lambda s: s.load)

    def functions(self, section):
        """(name, address, size) of the function symbols of a section, by address."""
        return sorted({(n, v, z) for n, v, z, t, x in self.symbols if t == 2 and x == section.index and z >= 4},
                      key=lambda f: (f[1], f[0]))
