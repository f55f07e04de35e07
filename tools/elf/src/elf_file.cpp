/*
 * Turns an ELF file into owned tables of headers, sections, symbols and relocations. Loading reads
 * the file whole and hands the bytes to the parser, which checks the identity fields first, then
 * decodes program headers, sections, names and load addresses, and last the symbols and
 * relocations. The order matters: names need the contents of a string section, and load addresses
 * need the segments. Table reads go through one bounds-checked reader whose failure flag sticks,
 * so the parser tests it once before it hands out a result. The lookups afterwards are linear
 * scans that return pointers into the object's own vectors.
 */
#include "mips_elf/elf_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mips_elf {

namespace {

// Big-endian fields of the file; a read past its end yields 0 and marks the
// file as bad.
struct Reader {
    const std::vector<std::uint8_t>& bytes;
    // Once cleared by fail() it stays cleared, so a caller can decode whole tables and test it
    // once at the end.
    bool ok = true;

    // The bytes are widened before the shift, since a byte of 0x80 or more shifted by 24 would not
    // fit a signed int. Bytes 80 00 04 00 give 0x80000400.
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
    // A name ends at its NUL, at the end of the table or at 65536 characters, whichever comes
    // first; neither of the last two counts as a failure. An index outside the table does, and so
    // does any index into a section without contents.
    std::string string(const ElfSection& table, std::uint32_t index) {
        std::string out;
        if (index >= table.data.size()) {
            fail();
            return out;
        }
        // Bounded, so that names without an end cannot make the tables quadratic.
        constexpr std::size_t max_name = 1 << 16;
        for (std::size_t at = index; at < table.data.size() && table.data[at] && out.size() < max_name; ++at)
            out += char(table.data[at]);
        return out;
    }
    std::uint32_t fail() {
        ok = false;
        return 0;
    }
};

// A null `error` is allowed and drops the text.
bool refuse(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// The segment that holds a section, as binutils decides it.
bool holds(const ElfProgramHeader& p, const ElfSection& s) {
    if (p.type != pt_load) return false;
    // Summed in 64 bits: a section at 0xFFFFF000 of size 0x1000 ends at 0x100000000, which would
    // wrap to 0 in 32 bits and seem to fit.
    const std::uint64_t begin = s.address, end = begin + s.size;
    if (begin < p.vaddr || end > std::uint64_t(p.vaddr) + p.memsz) return false;
    // NOBITS takes no bytes of the file, so the address range alone decides; other sections must
    // lie within the segment's file image too.
    return s.type == sht_nobits ||
           (s.offset >= p.offset && std::uint64_t(s.offset) + s.size <= std::uint64_t(p.offset) + p.filesz);
}

// Load addresses of the allocated sections. Contents keep their place in the
// segment's file image, so their load address follows from the file offset;
// NOBITS from the address. Linkers that leave every physical address zero
// give no load addresses at all.
void place_sections(std::vector<ElfSection>& sections, const std::vector<ElfProgramHeader>& headers) {
    bool any_paddr = false;
    // One nonzero physical address in any header is enough to trust them all, including those that
    // are 0.
    for (const ElfProgramHeader& p : headers) any_paddr |= p.paddr != 0;
    for (ElfSection& s : sections) {
        // The fallback for sections that are not allocated or that no segment holds.
        s.load_address = s.address;
        if (!any_paddr || !(s.flags & shf_alloc)) continue;
        for (const ElfProgramHeader& p : headers) {
            if (!holds(p, s)) continue;
            // With a segment at file offset 0x1000 and physical address 0x2000, contents at file
            // offset 0x1200 load at 0x2200.
            s.load_address = s.type == sht_nobits ? p.paddr + (s.address - p.vaddr) : p.paddr + (s.offset - p.offset);
            // The first segment in header order that holds the section wins.
            break;
        }
    }
}

// The whole file, when it is a regular one of a sane size. Opened without
// blocking, so a FIFO is refused instead of waited for.
bool read_regular_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) why = std::strerror(errno);
    else if (S_ISDIR(st.st_mode)) why = "it is a folder", ok = false;
    else if (!S_ISREG(st.st_mode)) why = "it is not a regular file", ok = false;
    else if (std::uint64_t(st.st_size) > max_elf_file_size) why = "it is larger than 1 GiB", ok = false;
    if (ok) {
        // The size comes from fstat, so the buffer is allocated once, after the limit was checked.
        bytes.resize(std::size_t(st.st_size));
        std::size_t done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            // A read interrupted by a signal has moved no bytes and is simply repeated.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) why = std::strerror(errno), ok = false;
            else if (n == 0) break;
            else done += std::size_t(n);
        }
        // The file may have shrunk since fstat: the read then ends early, and this drops the zero
        // bytes that were never filled.
        bytes.resize(done);
    }
    ::close(fd);
    return ok;
}

} // namespace

std::optional<ElfFile> ElfFile::load(const std::string& path, std::string* error) {
    std::vector<std::uint8_t> bytes;
    if (std::string why; !read_regular_file(path, bytes, why)) {
        refuse(error, "cannot read " + path + ": " + why);
        return std::nullopt;
    }
    return parse(std::move(bytes), path, error);
}

std::optional<ElfFile> ElfFile::parse(std::vector<std::uint8_t> bytes, const std::string& path, std::string* error) {
    ElfFile elf;
    elf.bytes_ = std::move(bytes);
    const auto& b = elf.bytes_;
    // 52 bytes is the size of the 32-bit ELF header, so the fixed header fields read below, the
    // last one at offset 50, are within the file.
    if (b.size() < 52 || b[0] != 0x7F || b[1] != 'E' || b[2] != 'L' || b[3] != 'F') {
        refuse(error, path + " is not an ELF file");
        return std::nullopt;
    }
    // Byte 4 is the class, 1 for 32-bit, and byte 5 the byte order, 2 for big-endian.
    if (b[4] != 1 || b[5] != 2) {
        refuse(error, path + " is not a 32-bit big-endian ELF file");
        return std::nullopt;
    }
    Reader r{b};
    // Machine number 8 is MIPS.
    if (r.u16(18) != 8) {
        refuse(error, path + " is not a MIPS ELF file");
        return std::nullopt;
    }
    elf.file_type_ = r.u16(16);
    elf.entry_ = r.u32(24);

    const std::uint32_t phoff = r.u32(28);
    const std::uint16_t phentsize = r.u16(42), phnum = r.u16(44);
    // A file without program headers passes, whatever its entry size says. The stride is the
    // file's own phentsize, which may exceed the 32 bytes needed but not fall below them.
    if (phnum != 0 && (phentsize < 32 || std::uint64_t(phoff) + std::uint64_t(phnum) * phentsize > b.size())) {
        refuse(error, path + " has no readable program headers");
        return std::nullopt;
    }
    for (std::uint16_t i = 0; i < phnum; ++i) {
        const std::size_t h = phoff + std::size_t(i) * phentsize;
        // The reads follow the member order of ElfProgramHeader; reordering that struct would
        // silently mix up the fields.
        elf.program_headers_.push_back(
            {r.u32(h), r.u32(h + 4), r.u32(h + 8), r.u32(h + 12), r.u32(h + 16), r.u32(h + 20), r.u32(h + 24)});
    }

    const std::uint32_t shoff = r.u32(32);
    const std::uint16_t shentsize = r.u16(46), shnum = r.u16(48), shstrndx = r.u16(50);
    // The test of shstrndx also refuses a file without sections, which keeps the index into
    // sections_ below valid.
    if (shentsize < 40 || shstrndx >= shnum || std::uint64_t(shoff) + std::uint64_t(shnum) * shentsize > b.size()) {
        refuse(error, path + " has no readable section headers");
        return std::nullopt;
    }
    // Contents of different sections never share bytes in a linked file, so they
    // add up to at most its size; more means overlapping headers, which would
    // make every copy and table below grow with the number of sections.
    std::uint64_t contents = 0;
    // Names wait until all sections are read, because the section with the strings may come after
    // those it names.
    std::vector<std::uint32_t> name_index;
    for (std::uint16_t i = 0; i < shnum; ++i) {
        const std::size_t h = shoff + std::size_t(i) * shentsize;
        ElfSection s;
        name_index.push_back(r.u32(h));
        s.type = r.u32(h + 4);
        s.flags = r.u32(h + 8);
        s.address = r.u32(h + 12);
        s.offset = r.u32(h + 16);
        s.size = r.u32(h + 20);
        s.link = r.u32(h + 24);
        s.info = r.u32(h + 28);
        // The size of a NOBITS section is memory only, so it is neither checked against the file
        // nor counted, and its data stays empty.
        if (s.type != sht_nobits && s.size > 0) {
            if (std::uint64_t(s.offset) + s.size > b.size()) {
                refuse(error, path + ": section contents outside the file");
                return std::nullopt;
            }
            contents += s.size;
            if (contents > b.size()) {
                refuse(error, path + ": section contents overlap (together larger than the file)");
                return std::nullopt;
            }
            s.data.assign(b.begin() + s.offset, b.begin() + s.offset + s.size);
        }
        elf.sections_.push_back(std::move(s));
    }
    // sections_ no longer grows from here on, so references into it stay valid.
    const ElfSection& names = elf.sections_[shstrndx];
    for (std::size_t i = 0; i < elf.sections_.size(); ++i) elf.sections_[i].name = r.string(names, name_index[i]);
    place_sections(elf.sections_, elf.program_headers_);

    for (const ElfSection& s : elf.sections_) {
        if (s.type != sht_symtab) continue;
        if (s.link >= elf.sections_.size()) {
            refuse(error, path + ": symbol table without strings");
            return std::nullopt;
        }
        const ElfSection& strings = elf.sections_[s.link];
        // Indices within the contents: an offset near 2^32 must not wrap around.
        for (std::size_t k = 0; k + 16 <= s.data.size(); k += 16) {
            const std::size_t at = std::size_t(s.offset) + k;
            ElfSymbol sym;
            const std::uint32_t name = r.u32(at);
            // Index 0 means no name and is not looked up, so unnamed symbols do not need a string
            // table with contents.
            sym.name = name == 0 ? std::string() : r.string(strings, name);
            sym.value = r.u32(at + 4);
            sym.size = r.u32(at + 8);
            const std::uint8_t info = r.u8(at + 12);
            // Type and binding share one byte: 0x12 is type 2 (function) with binding 1 (global).
            sym.type = info & 0xF;
            sym.bind = info >> 4;
            sym.section = r.u16(at + 14);
            elf.symbols_.push_back(std::move(sym));
        }
        // Only the first symbol table is read. Its null entry at index 0 is kept, so positions in
        // symbols_ equal the indices that relocations use.
        break;
    }
    for (const ElfSection& s : elf.sections_) {
        if (s.type != sht_rel && s.type != sht_rela) continue;
        // REL entries have two words, RELA entries a third one for the addend.
        const std::uint32_t entry = s.type == sht_rel ? 8 : 12;
        for (std::size_t k = 0; k + entry <= s.data.size(); k += entry) {
            const std::size_t at = std::size_t(s.offset) + k;
            ElfRelocation rel;
            rel.offset = r.u32(at);
            const std::uint32_t info = r.u32(at + 4);
            // The low byte is the type and the upper 24 bits the symbol: 0x00000504 is type 4 for
            // symbol 5.
            rel.type = info & 0xFF;
            rel.symbol = info >> 8;
            if (s.type == sht_rela) rel.addend = std::int32_t(r.u32(at + 8));
            rel.target_section = std::uint16_t(s.info);
            elf.relocations_.push_back(rel);
        }
    }
    // Catches every out-of-range read and name index since the reader was made; until here such
    // values were just 0 or empty.
    if (!r.ok) {
        refuse(error, path + ": truncated or inconsistent tables");
        return std::nullopt;
    }
    return elf;
}

// The first section of that name, or null. The pointer is into this object and must not outlive
// it.
const ElfSection* ElfFile::section(const std::string& name) const {
    for (const auto& s : sections_)
        if (s.name == name) return &s;
    return nullptr;
}

// The first match in table order, whatever its binding or type, when several symbols share a name.
const ElfSymbol* ElfFile::symbol(const std::string& name) const {
    for (const auto& s : symbols_)
        if (s.name == name) return &s;
    return nullptr;
}

// An empty result keeps a missing symbol apart from one whose value is 0.
std::optional<std::uint32_t> ElfFile::symbol_address(const std::string& name) const {
    if (const ElfSymbol* s = symbol(name)) return s->value;
    return std::nullopt;
}

std::vector<ElfFile::Segment> ElfFile::load_segments() const {
    std::vector<Segment> out;
    for (const auto& s : sections_) {
        // One entry per allocated section that is not empty, at its run address rather than its
        // load address. NOBITS gives no bytes, only a memory size, so the reader of the result has
        // to supply the zeros.
        if (!(s.flags & shf_alloc) || s.size == 0) continue;
        out.push_back({s.address, s.type == sht_nobits ? std::vector<std::uint8_t>{} : s.data, s.size});
    }
    return out;
}

} // namespace mips_elf
