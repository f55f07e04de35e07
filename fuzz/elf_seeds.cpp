// Writes the seed corpus of the ELF fuzz target into the folder given as the
// argument: small MIPS executables as the cross linker lays them out (ELF
// header, one loadable segment, .text with a call, a jump and a lui/addiu
// pair, .data, their relocations, symbols and names), and the variants the
// tool must refuse or warn about: no relocations, no symbols, an unlinked
// object, no program headers; and thousands of HI16 halves without a LO16.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Bytes {
    std::vector<std::uint8_t> b;
    void u8(std::uint32_t v) { b.push_back(std::uint8_t(v)); }
    void u16(std::uint32_t v) { u8(v >> 8), u8(v); }
    void u32(std::uint32_t v) { u16(v >> 16), u16(v); }
    void align(std::size_t a) { while (b.size() % a) u8(0); }
    void put32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (24 - 8 * i));
    }
};

struct Variant {
    const char* name;
    bool relocations = true, symbols = true, linked = true, program_headers = true;
    std::uint32_t unpaired_hi16 = 0;  // HI16 entries without a LO16 after the three relocations
};

std::vector<std::uint8_t> make_elf(const Variant& v) {
    constexpr std::uint32_t text_addr = 0x80000400, data_addr = 0x80000440;
    const std::vector<std::uint32_t> text = {
        0x27BDFFE8, 0xAFBF0014, 0x0C000108, 0x00000000,  // f: addiu sp; sw ra; jal g; nop
        0x3C028000, 0x24420440, 0x8C420000, 0x8FBF0014,  // lui v0,%hi(d); addiu v0,%lo(d); lw; lw ra
        0x03E00008, 0x27BD0018, 0x00000000, 0x00000000,  // jr ra; addiu sp
        0x24820001, 0x03E00008, 0x00000000, 0x00000000,  // g at 0x80000430: addiu v0,a0,1; jr ra
    };
    const std::string shstr = std::string("\0.text\0.data\0.rel.text\0.symtab\0.strtab\0.shstrtab\0", 50);
    const std::string str = std::string("\0f\0g\0d\0", 7);

    Bytes e;
    e.b.assign(52, 0);
    const std::size_t ph_at = e.b.size();
    if (v.program_headers) e.b.resize(e.b.size() + 32, 0);
    const std::size_t text_off = e.b.size();
    for (std::uint32_t w : text) e.u32(w);
    const std::size_t data_off = e.b.size();
    e.u32(0x12345678);
    e.u32(text_addr);  // a pointer to f
    const std::size_t rel_off = e.b.size();
    if (v.relocations) {
        e.u32(text_addr + 8), e.u32(2 << 8 | 4);    // R_MIPS_26 g
        e.u32(text_addr + 16), e.u32(3 << 8 | 5);   // R_MIPS_HI16 d
        e.u32(text_addr + 20), e.u32(3 << 8 | 6);   // R_MIPS_LO16 d
        for (std::uint32_t i = 0; i < v.unpaired_hi16; ++i) e.u32(text_addr + 16), e.u32(3 << 8 | 5);
    }
    const std::size_t rel_size = e.b.size() - rel_off;
    const std::size_t sym_off = e.b.size();
    if (v.symbols) {
        e.b.resize(e.b.size() + 16, 0);                                         // null
        e.u32(1), e.u32(text_addr), e.u32(0x30), e.u8(0x12), e.u8(0), e.u16(1);  // f: global func in .text
        e.u32(3), e.u32(text_addr + 0x30), e.u32(0x10), e.u8(0x02), e.u8(0), e.u16(1);  // g: local func
        e.u32(5), e.u32(data_addr), e.u32(8), e.u8(0x11), e.u8(0), e.u16(2);   // d: global object in .data
    }
    const std::size_t sym_size = e.b.size() - sym_off;
    const std::size_t str_off = e.b.size();
    e.b.insert(e.b.end(), str.begin(), str.end());
    const std::size_t shstr_off = e.b.size();
    e.b.insert(e.b.end(), shstr.begin(), shstr.end());
    e.align(4);
    const std::size_t sh_off = e.b.size();
    auto section = [&](std::uint32_t name, std::uint32_t type, std::uint32_t flags, std::uint32_t addr, std::size_t off,
                       std::size_t size, std::uint32_t link, std::uint32_t info, std::uint32_t entsize) {
        e.u32(name), e.u32(type), e.u32(flags), e.u32(addr), e.u32(std::uint32_t(off)), e.u32(std::uint32_t(size));
        e.u32(link), e.u32(info), e.u32(4), e.u32(entsize);
    };
    std::uint16_t count = 0;
    section(0, 0, 0, 0, 0, 0, 0, 0, 0), ++count;
    section(1, 1, 6, v.linked ? text_addr : 0, text_off, data_off - text_off, 0, 0, 0), ++count;  // 1 .text
    section(7, 1, 3, v.linked ? data_addr : 0, data_off, 8, 0, 0, 0), ++count;                     // 2 .data
    if (v.relocations) section(13, 9, 0, 0, rel_off, rel_size, v.symbols ? 4 : 0, 1, 8), ++count;   // 3 .rel.text
    const std::uint16_t symtab_index = count;
    if (v.symbols) section(23, 2, 0, 0, sym_off, sym_size, std::uint32_t(count + 1), 1, 16), ++count;
    section(31, 3, 0, 0, str_off, str.size(), 0, 0, 0), ++count;
    const std::uint16_t shstr_index = count;
    section(39, 3, 0, 0, shstr_off, shstr.size(), 0, 0, 0), ++count;
    (void)symtab_index;

    // The ELF header: 32-bit, big-endian, MIPS.
    const std::uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1, 2, 1};
    std::copy(ident, ident + 16, e.b.begin());
    Bytes h;
    h.u16(v.linked ? 2 : 1), h.u16(8), h.u32(1), h.u32(text_addr), h.u32(v.program_headers ? 52 : 0),
        h.u32(std::uint32_t(sh_off)), h.u32(0x1000), h.u16(52), h.u16(32), h.u16(v.program_headers ? 1 : 0),
        h.u16(40), h.u16(count), h.u16(shstr_index);
    std::copy(h.b.begin(), h.b.end(), e.b.begin() + 16);
    if (v.program_headers) {
        Bytes p;
        p.u32(1), p.u32(std::uint32_t(text_off)), p.u32(text_addr), p.u32(0x1000), p.u32(std::uint32_t(rel_off - text_off)),
            p.u32(std::uint32_t(rel_off - text_off)), p.u32(7), p.u32(16);
        std::copy(p.b.begin(), p.b.end(), e.b.begin() + std::ptrdiff_t(ph_at));
    }
    return e.b;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const Variant variants[] = {
        {"linked.elf"},
        {"no_relocations.elf", false},
        {"stripped.elf", false, false},
        {"object.o", true, true, false},
        {"no_program_headers.elf", true, true, true, false},
        {"unpaired_hi16.elf", true, true, true, true, 4000},
    };
    for (const Variant& v : variants) {
        const std::vector<std::uint8_t> bytes = make_elf(v);
        std::ofstream out(folder / v.name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) return 1;
    }
    return 0;
}
