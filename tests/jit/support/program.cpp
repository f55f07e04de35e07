/*
 * Turns a linked MIPS ELF file into a context with a single section, and prints such a context as
 * C source. Loading copies the segments into one image, resolves relocations to offsets in it,
 * then cuts the functions out of it, so the image must be filled before the other two steps. The C
 * writer walks the functions in context order for declarations, bodies and table alike.
 */
#include "program.h"

#include "N64Mavlen/driver.h"

#include <fmt/format.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <stdexcept>

namespace jit_test {

namespace {

constexpr std::uint32_t STT_FUNC = 2;
constexpr std::uint32_t R_MIPS_NONE = 0;

// Assembles the word high byte first whatever the host's byte order. The caller must keep all four
// bytes inside the image.
std::uint32_t word_at(const std::vector<std::uint8_t>& image, std::uint32_t offset) {
    return std::uint32_t(image[offset]) << 24 | std::uint32_t(image[offset + 1]) << 16 |
           std::uint32_t(image[offset + 2]) << 8 | image[offset + 3];
}

} // namespace

std::size_t Program::index(const std::string& name) const {
    auto it = functions.find(name);
    if (it == functions.end()) throw std::runtime_error("no function " + name);
    return it->second;
}

std::uint32_t Program::address(const std::string& name) const {
    auto a = elf.symbol_address(name);
    if (!a) throw std::runtime_error("no symbol " + name);
    return *a;
}

Program load_program(const std::string& path, bool relocatable) {
    std::string error;
    auto elf = mips_harness::ElfFile::load(path, &error);
    if (!elf) throw std::runtime_error("cannot read " + path + ": " + error);
    Program p{std::move(*elf), {}, {}, 0, 0, 0, {}};
    const auto* text = p.elf.section(".text");
    if (text == nullptr) throw std::runtime_error("no .text in " + path);
    p.begin = text->address;
    p.data_begin = text->address + text->size;
    p.end = p.begin;
    for (const auto& seg : p.elf.load_segments()) p.end = std::max(p.end, seg.address + seg.memory_size);

    auto& c = p.context;
    N64Mavlen::TranslatedSection section;
    section.rom_addr = 0;
    section.ram_addr = p.begin;
    section.size = p.end - p.begin;
    section.name = ".text";
    section.relocatable = relocatable;
    c.image.assign(section.size, 0);
    for (const auto& seg : p.elf.load_segments()) {
        std::copy(seg.bytes.begin(), seg.bytes.end(), c.image.begin() + std::ptrdiff_t(seg.address - p.begin));
    }

    // Each relocation names the address its instruction (pair) or word builds.
    struct Raw {
        // Holds the fields needed to pair relocations, since a high or low half cannot be resolved
        // alone.
        std::uint32_t address, type, symbol;
    };
    std::vector<Raw> raws;
    for (const auto& r : p.elf.relocations()) {
        if (r.type == R_MIPS_NONE || r.offset < p.begin || r.offset >= p.end) continue;
        raws.push_back({r.offset, r.type, r.symbol});
    }
    // The pairing below searches forward and backward for the nearest partner, which works only in
    // address order.
    std::sort(raws.begin(), raws.end(), [](const Raw& a, const Raw& b) { return a.address < b.address; });
    auto imm = [&](std::uint32_t address) { return word_at(c.image, address - p.begin) & 0xFFFF; };
    for (std::size_t i = 0; i < raws.size(); ++i) {
        const Raw& r = raws[i];
        std::optional<std::uint32_t> target;
        const std::uint32_t word = word_at(c.image, r.address - p.begin);
        // The file is already linked, so the word itself holds the final address.
        if (r.type == N64Mavlen::R_MIPS_32) {
            target = word;
        } else if (r.type == N64Mavlen::R_MIPS_26) {
            // The upper four bits come from the delay slot's address. A `jal` word 0x0C000440 at
            // 0x80001000 gives 0x440 << 2 = 0x1100, hence 0x80001100.
            target = ((r.address + 4) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2);
        } else if (r.type == N64Mavlen::R_MIPS_HI16) {
            // Takes the next low half of the same symbol. The low half is signed, so it can pull
            // the sum below the high half: 0x8001 with 0x8F00 gives 0x80010000 - 0x7100 =
            // 0x80008F00.
            for (std::size_t j = i + 1; j < raws.size() && !target; ++j) {
                if (raws[j].type == N64Mavlen::R_MIPS_LO16 && raws[j].symbol == r.symbol)
                    target = (imm(r.address) << 16) + std::uint32_t(std::int32_t(std::int16_t(imm(raws[j].address))));
            }
        } else if (r.type == N64Mavlen::R_MIPS_LO16) {
            // Looks back for the nearest high half, so several low halves can share one.
            for (std::size_t j = i; j-- > 0 && !target;) {
                if (raws[j].type == N64Mavlen::R_MIPS_HI16 && raws[j].symbol == r.symbol)
                    target = (imm(raws[j].address) << 16) + std::uint32_t(std::int32_t(std::int16_t(imm(r.address))));
            }
        }
        // A target equal to `end` is kept, since code may name the address just past the image. A
        // relocation dropped here leaves its instruction with the linked value.
        if (!target || *target < p.begin || *target > p.end) continue;
        N64Mavlen::SectionReloc reloc;
        reloc.address = r.address;
        reloc.target_section_offset = *target - p.begin;
        reloc.target_section = 0;
        reloc.type = std::uint8_t(r.type);
        section.relocs.push_back(reloc);
    }
    c.sections.push_back(std::move(section));
    c.section_functions.emplace_back();

    for (const auto& sym : p.elf.symbols()) {
        // Data symbols, symbols without a size and those outside .text give no function.
        if (sym.type != STT_FUNC || sym.size == 0 || sym.value < text->address ||
            sym.value >= text->address + text->size) {
            continue;
        }
        N64Mavlen::TranslatedFunction f;
        f.vram = sym.value;
        f.rom = sym.value - p.begin;
        f.name = fmt::format("func_{:08X}_{:X}", f.vram, f.rom);
        // Words are stored swapped, as the image's bytes would read on a little-endian host:
        // 0x27BDFFE8 becomes 0xE8FFBD27.
        for (std::uint32_t at = 0; at < sym.size; at += 4) f.words.push_back(__builtin_bswap32(word_at(c.image, f.rom + at)));
        const std::size_t index = c.functions.size();
        p.functions[sym.name] = index;
        c.functions_by_vram[f.vram].push_back(index);
        c.section_functions[0].push_back(index);
        c.functions.push_back(std::move(f));
    }
    p.section_addresses = {std::int32_t(p.begin)};
    return p;
}

bool write_c_translation(const Program& program, const std::string& table, std::ostream& out) {
    // Programs built into one test share a namespace.
    N64Mavlen::TranslationContext c = program.context;
    // Renames a copy, so the caller's program keeps its names, while declarations, bodies and
    // table all see the prefixed ones.
    for (auto& f : c.functions) f.name = table + "_" + f.name;
    out << "#include \"mavlen.h\"\n\n";
    // Declaring everything first lets a body call a function that is defined after it.
    for (const auto& f : c.functions) out << "MAVLEN_FUNC void " << f.name << "(uint8_t* rdram, mavlen_context* ctx);\n";
    out << "\nstatic const uint32_t base_event_index = 0;\n\n";
    N64Mavlen::StaticFunctionLists statics(c.sections.size());
    for (std::size_t i = 0; i < c.functions.size(); ++i) {
        // A failure leaves partial text in `out`, so a caller should buffer the text and write it
        // out only on success.
        if (!N64Mavlen::translate_function(c, i, out, statics, false)) {
            std::cerr << "cannot translate " << c.functions[i].name << "\n";
            return false;
        }
        out << "\n";
    }
    out << "typedef struct { uint32_t vram; mavlen_func_t func; } " << table << "_entry;\n";
    out << "const " << table << "_entry " << table << "[] = {\n";
    for (const auto& f : c.functions) out << fmt::format("    {{0x{:08X}u, {}}},\n", f.vram, f.name);
    out << "};\nconst size_t " << table << "_count = " << c.functions.size() << ";\n";
    return true;
}

} // namespace jit_test
