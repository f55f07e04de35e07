/*
 * Reads a whole ELF file into memory and turns its section headers, first symbol table and REL
 * lists into plain records. ElfImage::read checks the file's identity and header bounds first,
 * then walks the tables through a Reader. A Reader does not stop at a bad offset: it yields zero
 * and clears a flag, which read tests once before handing over the image. Section headers are read
 * first, since symbols and relocations are found through them.
 */
#include "elf_image.h"

#include <fstream>
#include <iterator>

namespace N64Mavlen::tool {

namespace {

struct Reader {
    const std::vector<std::uint8_t>& bytes;
    bool ok = true;

    std::uint32_t u32(std::size_t at) {
        if (at + 4 > bytes.size()) return fail();
        return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 |
               std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
    }
    std::uint16_t u16(std::size_t at) {
        if (at + 2 > bytes.size()) return std::uint16_t(fail());
        return std::uint16_t(bytes[at] << 8 | bytes[at + 1]);
    }
    std::uint8_t u8(std::size_t at) {
        if (at >= bytes.size()) return std::uint8_t(fail());
        return bytes[at];
    }
    // An index at or past the table's size fails, while a name without a terminating NUL just ends
    // with the table or the file.
    std::string string(std::size_t table, std::size_t table_size, std::uint32_t index) {
        std::string out;
        if (index >= table_size) {
            fail();
            return out;
        }
        for (std::size_t at = table + index; at < table + table_size && at < bytes.size() && bytes[at]; ++at)
            out += char(bytes[at]);
        return out;
    }
    // Returns zero so that a getter can return it directly. Nothing sets ok back to true, so one
    // test after many reads covers them all.
    std::uint32_t fail() {
        ok = false;
        return 0;
    }
};

} // namespace

// An offset with fewer than four bytes left gives 0, which a caller cannot tell from a stored
// zero.
std::uint32_t ElfImage::word_at(std::uint32_t offset) const {
    if (std::size_t(offset) + 4 > bytes_.size()) return 0;
    return std::uint32_t(bytes_[offset]) << 24 | std::uint32_t(bytes_[offset + 1]) << 16 |
           std::uint32_t(bytes_[offset + 2]) << 8 | bytes_[offset + 3];
}

std::optional<ElfImage> ElfImage::read(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return std::nullopt;
    }
    ElfImage elf;
    elf.bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const auto& b = elf.bytes_;
    // A 32-bit ELF header is 52 bytes long, so the fixed header offsets read below stay inside the
    // file.
    if (b.size() < 52 || b[0] != 0x7F || b[1] != 'E' || b[2] != 'L' || b[3] != 'F') {
        error = path + " is not an ELF file";
        return std::nullopt;
    }
    if (b[4] != 1 || b[5] != 2) {
        error = path + " is not a 32-bit big-endian ELF file";
        return std::nullopt;
    }
    Reader r{b};
    if (r.u16(18) != 8) {
        error = path + " is not a MIPS ELF file";
        return std::nullopt;
    }
    const std::uint32_t shoff = r.u32(32);
    const std::uint16_t shentsize = r.u16(46), shnum = r.u16(48), shstrndx = r.u16(50);
    // Summed in 64 bits: in 32 bits, an offset of 0xFFFFFFF0 plus one 40-byte header would wrap to
    // 0x18 and pass.
    if (shentsize < 40 || shstrndx >= shnum || std::uint64_t(shoff) + std::uint64_t(shnum) * shentsize > b.size()) {
        error = path + " has no readable section headers";
        return std::nullopt;
    }
    for (std::uint16_t i = 0; i < shnum; ++i) {
        const std::size_t h = shoff + std::size_t(i) * shentsize;
        ElfSection s;
        // The name table is itself a section, perhaps one not read yet, so the name's offset is
        // parked as decimal text, such as "27", until the loop ends.
        s.name = std::to_string(r.u32(h));  // resolved below
        s.type = r.u32(h + 4);
        s.flags = r.u32(h + 8);
        s.address = r.u32(h + 12);
        s.offset = r.u32(h + 16);
        s.size = r.u32(h + 20);
        s.link = r.u32(h + 24);
        s.info = r.u32(h + 28);
        // NOBITS sections occupy no file space, so their offset and size are not held to the
        // file's length.
        if (s.type != SHT_NOBITS && std::uint64_t(s.offset) + s.size > b.size()) {
            error = path + ": section contents outside the file";
            return std::nullopt;
        }
        elf.sections_.push_back(std::move(s));
    }
    const ElfSection& names = elf.sections_[shstrndx];
    for (ElfSection& s : elf.sections_) s.name = r.string(names.offset, names.size, std::uint32_t(std::stoul(s.name)));

    for (const ElfSection& s : elf.sections_) {
        if (s.type != SHT_SYMTAB) continue;
        if (s.link >= elf.sections_.size()) {
            error = path + ": symbol table without strings";
            return std::nullopt;
        }
        const ElfSection& strings = elf.sections_[s.link];
        // Relocations name symbols by position, so every entry is kept in table order, the null
        // symbol at 0 included.
        for (std::uint32_t at = s.offset; at + 16 <= s.offset + s.size; at += 16) {
            ElfSymbol sym;
            sym.name = r.string(strings.offset, strings.size, r.u32(at));
            sym.value = r.u32(at + 4);
            sym.size = r.u32(at + 8);
            // An info byte of 0x12 splits into bind 1 (global) and type 2 (function).
            const std::uint8_t info = r.u8(at + 12);
            sym.type = info & 0xF;
            sym.bind = info >> 4;
            sym.section = r.u16(at + 14);
            elf.symbols_.push_back(std::move(sym));
        }
        break;
    }
    for (const ElfSection& s : elf.sections_) {
        if (s.type != SHT_REL) continue;
        ElfRelocationList list;
        list.target_section = std::uint16_t(s.info);
        for (std::uint32_t at = s.offset; at + 8 <= s.offset + s.size; at += 8) {
            const std::uint32_t info = r.u32(at + 4);
            // The low byte is the type and the rest the symbol: 0x00000504 gives type 4, symbol 5.
            list.entries.push_back({r.u32(at), info & 0xFF, info >> 8});
        }
        elf.relocations_.push_back(std::move(list));
    }
    if (!r.ok) {
        error = path + ": truncated or inconsistent tables";
        return std::nullopt;
    }
    return elf;
}

} // namespace N64Mavlen::tool
