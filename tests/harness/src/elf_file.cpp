/*
 * Reads a 32-bit big-endian ELF file into memory and answers lookups by name. load takes in the
 * whole file, checks the header, then fills the sections, symbols and relocations in that order,
 * because symbol names and both kinds of entries are cut out of section data already copied. The
 * other methods only read the finished tables, and load_segments turns the allocated sections into
 * blocks ready to be placed in memory.
 */
#include "mips_harness/elf_file.h"

#include <elf.h>

#include <fstream>
#include <iterator>

namespace mips_harness {
namespace {

// The caller has to know that at + 3 is inside the buffer. Bytes 00 00 01 02 give 0x102 on a host
// of either byte order.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) |
           std::uint32_t(b[at + 3]);
}
std::uint16_t be16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint16_t((b[at] << 8) | b[at + 1]);
}

// A caller that wants no message may pass null.
bool fail(std::string* error, const char* text) {
    if (error) *error = text;
    return false;
}

} // namespace

std::optional<ElfFile> ElfFile::load(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fail(error, "cannot open file");
        return std::nullopt;
    }
    std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size test comes first, so the identification bytes and the fixed header offsets read
    // below are inside the buffer.
    if (file.size() < sizeof(Elf32_Ehdr) || file[EI_MAG0] != ELFMAG0 || file[EI_MAG1] != ELFMAG1 ||
        file[EI_MAG2] != ELFMAG2 || file[EI_MAG3] != ELFMAG3 || file[EI_CLASS] != ELFCLASS32 ||
        file[EI_DATA] != ELFDATA2MSB) {
        fail(error, "not a 32-bit big-endian ELF file");
        return std::nullopt;
    }
    ElfFile elf;
    elf.entry_ = be32(file, 24);
    const std::uint32_t shoff = be32(file, 32);
    const std::uint16_t shentsize = be16(file, 46);
    const std::uint16_t shnum = be16(file, 48);
    const std::uint16_t shstrndx = be16(file, 50);
    // The sum is done in 64 bits so a large offset cannot wrap past the test. Requiring shstrndx <
    // shnum also refuses a file with no sections.
    if (shentsize < sizeof(Elf32_Shdr) || std::uint64_t(shoff) + std::uint64_t(shnum) * shentsize > file.size() ||
        shstrndx >= shnum) {
        fail(error, "bad section header table");
        return std::nullopt;
    }
    for (std::uint16_t i = 0; i < shnum; ++i) {
        const std::size_t h = shoff + std::size_t(i) * shentsize;
        ElfSection s;
        s.type = be32(file, h + 4);
        s.flags = be32(file, h + 8);
        s.address = be32(file, h + 12);
        s.offset = be32(file, h + 16);
        s.size = be32(file, h + 20);
        s.link = be32(file, h + 24);
        s.info = be32(file, h + 28);
        // Holds the name's string table offset as decimal text, since the table itself may be a
        // later section.
        s.name = std::to_string(be32(file, h));  // resolved below
        // A NOBITS section takes no room in the file: its size is kept and its data stays empty.
        if (s.type != SHT_NOBITS && s.size > 0) {
            if (std::uint64_t(s.offset) + s.size > file.size()) {
                fail(error, "section outside the file");
                return std::nullopt;
            }
            s.data.assign(file.begin() + s.offset, file.begin() + s.offset + s.size);
        }
        elf.sections_.push_back(std::move(s));
    }
    // An offset past the table gives an empty name, and a name without a terminator ends with the
    // table.
    auto string_at = [](const ElfSection& table, std::uint32_t at) {
        std::string out;
        for (std::size_t i = at; i < table.data.size() && table.data[i] != 0; ++i) out.push_back(char(table.data[i]));
        return out;
    };
    const ElfSection names = elf.sections_[shstrndx];
    for (auto& s : elf.sections_) s.name = string_at(names, std::uint32_t(std::stoul(s.name)));

    for (const auto& s : elf.sections_) {
        if (s.type != SHT_SYMTAB || s.link >= elf.sections_.size()) continue;
        const ElfSection& strings = elf.sections_[s.link];
        for (std::size_t at = 0; at + sizeof(Elf32_Sym) <= s.data.size(); at += sizeof(Elf32_Sym)) {
            ElfSymbol sym;
            sym.name = string_at(strings, be32(s.data, at));
            sym.value = be32(s.data, at + 4);
            sym.size = be32(s.data, at + 8);
            // One byte holds both: 0x12 gives type 2 and binding 1.
            sym.type = ELF32_ST_TYPE(s.data[at + 12]);
            sym.bind = ELF32_ST_BIND(s.data[at + 12]);
            sym.section = be16(s.data, at + 14);
            elf.symbols_.push_back(std::move(sym));
        }
        // Only the first usable symbol table is read, entry 0 included, so a relocation's symbol
        // number indexes symbols_ directly.
        break;
    }
    for (const auto& s : elf.sections_) {
        if (s.type != SHT_REL && s.type != SHT_RELA) continue;
        const std::size_t entry = s.type == SHT_REL ? sizeof(Elf32_Rel) : sizeof(Elf32_Rela);
        for (std::size_t at = 0; at + entry <= s.data.size(); at += entry) {
            ElfRelocation r;
            r.offset = be32(s.data, at);
            const std::uint32_t info = be32(s.data, at + 4);
            // The low byte is the type and the rest the symbol: 0x00000305 is type 5 against
            // symbol 3.
            r.type = ELF32_R_TYPE(info);
            r.symbol = ELF32_R_SYM(info);
            if (s.type == SHT_RELA) r.addend = std::int32_t(be32(s.data, at + 8));
            r.target_section = std::uint16_t(s.info);
            elf.relocations_.push_back(r);
        }
    }
    return elf;
}

// Returns the first match. The pointer leads into sections_, so it lasts no longer than this
// object.
const ElfSection* ElfFile::section(const std::string& name) const {
    for (const auto& s : sections_)
        if (s.name == name) return &s;
    return nullptr;
}

const ElfSymbol* ElfFile::symbol(const std::string& name) const {
    for (const auto& s : symbols_)
        if (s.name == name) return &s;
    return nullptr;
}

std::optional<std::uint32_t> ElfFile::symbol_address(const std::string& name) const {
    if (const ElfSymbol* s = symbol(name)) return s->value;
    return std::nullopt;
}

// Works from sections rather than program headers. For NOBITS the bytes are empty while the memory
// size is set, so the receiver has to supply the zeros.
std::vector<ElfFile::Segment> ElfFile::load_segments() const {
    std::vector<Segment> out;
    for (const auto& s : sections_) {
        if (!(s.flags & SHF_ALLOC) || s.size == 0) continue;
        Segment seg{s.address, s.type == SHT_NOBITS ? std::vector<std::uint8_t>{} : s.data, s.size};
        out.push_back(std::move(seg));
    }
    return out;
}

} // namespace mips_harness
