// The patch image and its tables against the patch ELF as binutils read it:
// the image against objcopy's, functions against nm -S, call relocations
// against readelf -r, and the exports against nm.
#include "mavlen/rom.h"
#include "patch_tables.h"
#include "synthgame_code.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <unistd.h>

namespace {

// The image covers 0x80801000 up to, but not including, 0x8080AA90.
constexpr std::uint32_t image_start = 0x80801000, image_size = 0x9A90;

// Returns what the command writes to standard output, or an empty string when popen fails.
// Appending by byte count keeps zero bytes.
std::string run(const std::string& command) {
    std::string out;
    std::FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    pclose(p);
    return out;
}

// Keeps the low 32 bits, so a sign-extended 16-digit address gives its 32-bit form. Text that does
// not start with a hex number makes stoull throw.
std::uint32_t hex(const std::string& t) { return static_cast<std::uint32_t>(std::stoull(t, nullptr, 16)); }

// Function symbols of the ELF: address -> (size, name). A code section's
// tables and literals lie at its end, so the symbol type, not the section,
// tells a function.
std::map<std::uint32_t, std::pair<std::uint32_t, std::string>> functions() {
    std::map<std::uint32_t, std::pair<std::uint32_t, std::string>> out;
    std::istringstream lines(run("mips-linux-gnu-readelf -sW " PATCH_ELF));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string num, addr, size, type, bind, vis, ndx, name;
        // Headings and blank lines fail the extraction or show another type, so they drop out
        // here.
        if (!(f >> num >> addr >> size >> type >> bind >> vis >> ndx >> name) || type != "FUNC") continue;
        // Base 0 accepts a size in decimal or with a 0x prefix, since readelf prints large sizes
        // in hex. The address is the key, so of two names for one address the later row stays.
        out[hex(addr.substr(addr.size() - 8))] = {static_cast<std::uint32_t>(std::stoul(size, nullptr, 0)), name};
    }
    return out;
}

TEST(PatchTables, ImageIsTheElfsBytesWithGameCallTargetsCleared) {
    // The process id keeps test processes running at the same time from sharing the file.
    const std::string bin = (std::filesystem::temp_directory_path() / ("patch_image_" + std::to_string(getpid()))).string();
    run("mips-linux-gnu-objcopy -O binary " PATCH_ELF " " + bin);
    std::vector<std::uint8_t> elf_image = mavlen::read_file(bin);
    std::filesystem::remove(bin);
    // This must stop the test on a mismatch, because the loop below indexes elf_image up to
    // image_size.
    ASSERT_EQ(elf_image.size(), image_size) << "objcopy's image spans exactly the patch image";
    // Image offsets of the calls into game code. Calls to absolute targets, marked 0xFFFE, keep
    // their target in the image and are left out.
    std::set<std::uint32_t> cleared;
    for (const mavlen_SectionTableEntry& s : patch_section_table)
        for (std::uint64_t r = 0; r < s.num_relocs; ++r)
            if (s.relocs[r].target_section != 0xFFFE) cleared.insert(s.ram_addr + s.relocs[r].offset - image_start);
    for (std::uint32_t i = 0; i < image_size; i += 4) {
        const std::uint32_t w = std::uint32_t(elf_image[i]) << 24 | elf_image[i + 1] << 16 | elf_image[i + 2] << 8 | elf_image[i + 3];
        const std::uint32_t v = std::uint32_t(patch_image[i]) << 24 | patch_image[i + 1] << 16 | patch_image[i + 2] << 8 | patch_image[i + 3];
        // A MIPS jump has its opcode in the top 6 bits and its target in the low 26. At a cleared
        // offset 0x0C000123 must appear as 0x0C000000; all other words must match in full.
        EXPECT_EQ(v, cleared.contains(i) ? (w & 0xFC000000u) : w) << "image offset 0x" << std::hex << i;
    }
}

TEST(PatchTables, SectionsAndFunctionsMatchNm) {
    const auto funcs = functions();
    const std::uint32_t starts[3] = {0x80801000, 0x80802420, 0x80804AD8};
    std::uint64_t listed = 0;
    for (int n = 0; n < 3; ++n) {
        const mavlen_SectionTableEntry& s = patch_section_table[n];
        EXPECT_EQ(s.ram_addr, starts[n]);
        // For example, the second section has ROM offset 0x80802420 - 0x80801000 = 0x1420.
        EXPECT_EQ(s.rom_addr, starts[n] - image_start) << "ROM offsets are image offsets";
        // The index counts from 1, so patch_section_table[1] is section 2.
        EXPECT_EQ(s.index, static_cast<std::uint64_t>(n + 1));
        for (std::uint64_t f = 0; f < s.num_funcs; ++f) {
            const auto it = funcs.find(s.ram_addr + s.funcs[f].offset);
            ASSERT_NE(it, funcs.end()) << std::hex << s.ram_addr + s.funcs[f].offset;
            EXPECT_EQ(s.funcs[f].rom_size, it->second.first) << it->second.second;
            EXPECT_LE(s.funcs[f].offset + s.funcs[f].rom_size, s.size);
        }
        listed += s.num_funcs;
    }
    // The loop shows that each listed function exists in the ELF; the equal totals add the other
    // direction, that none is left out.
    EXPECT_EQ(listed, funcs.size()) << "every function of the ELF is in a section's table";
    EXPECT_EQ(patch_section_table[1].num_funcs, 13u) << "every replacement";
}

TEST(PatchTables, CallRelocationsMatchReadelf) {
    // Relocations of type R_MIPS_26 whose target lies outside the image.
    std::set<std::pair<std::uint32_t, std::uint32_t>> expected;  // call address, target
    std::istringstream lines(run("mips-linux-gnu-readelf -rW " PATCH_ELF));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string offset, info, type, value;
        if (!(f >> offset >> info >> type >> value) || type != "R_MIPS_26") continue;
        const std::uint32_t target = hex(value.size() > 8 ? value.substr(value.size() - 8) : value);
        // Calls within the image need no entry in the table, so they are not expected there.
        if (target >= image_start && target < image_start + image_size) continue;
        expected.emplace(hex(offset), target);
    }
    std::set<std::pair<std::uint32_t, std::uint32_t>> table;
    for (const mavlen_SectionTableEntry& s : patch_section_table) {
        for (std::uint64_t r = 0; r < s.num_relocs; ++r) {
            const mavlen_RelocEntry& e = s.relocs[r];
            // 4 is the ELF number of R_MIPS_26.
            EXPECT_EQ(e.type, 4u);
            std::uint32_t target = e.target_section_offset;
            // A target is stored as a game section row plus an offset, so the section's address is
            // added to compare it with readelf's. With 0xFFFE the offset field already is the full
            // address.
            if (e.target_section != 0xFFFE) {
                ASSERT_LT(e.target_section, synthgame_code_num_code_sections);
                target += synthgame_code_section_table[e.target_section].ram_addr;
            } else {
                EXPECT_EQ(target >> 24, 0x8Fu) << "absolute targets are the fixed natives";
            }
            table.emplace(s.ram_addr + e.offset, target);
        }
    }
    // If readelf gave no output, expected would be empty and an empty table would match it.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(table, expected);
}

TEST(PatchTables, ExportsMatchNm) {
    const auto funcs = functions();
    std::set<std::string> names;
    std::size_t n = 0;
    // The list ends at an entry with a null name, so it carries no count of its own.
    for (const mavlen_PatchExport* e = patch_exports; e->name != nullptr; ++e, ++n) {
        const auto it = funcs.find(static_cast<std::uint32_t>(e->address));
        ASSERT_NE(it, funcs.end()) << e->name;
        EXPECT_EQ(it->second.second, e->name);
        EXPECT_GE(e->address, 0x80804AD8u) << "exports live in section 3";
        names.insert(e->name);
    }
    EXPECT_EQ(n, 13u);
    EXPECT_TRUE(names.contains("mavlen_printf") && names.contains("get_object_from_ID"));
}

} // namespace
