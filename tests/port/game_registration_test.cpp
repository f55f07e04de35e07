// The game's registration record and tables against the synthetic game image:
// the digest against xxhsum, the section table against readelf, the
// decompressed image against the one the ROM builder wrote, and the runtime's
// own ROM check.
#include "port/game_registration.h"

#include "game/mavlen_extension_api.h"

#include "mavlen_core/overlays.h"
#include "mavlen/rom.h"
#include "mavlen_core/tlb.h"
#include "mavlenui/ui_callback_native.h"
#include "port/rom_decompression.h"
#include "synthgame_code.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <tuple>
#include <sstream>
#include <string>

namespace {

// Returns what the command writes to standard output, or an empty string if popen fails. The exit
// status is not passed on, and error output is included only when the command redirects it, as the
// identify call does. A missing tool therefore shows up as output that lacks the expected text.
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

std::vector<std::uint8_t> read(const char* path) { return mavlen::read_file(path); }

TEST(GameRegistration, RecordHoldsThePortsValues) {
    const mavlen::GameEntry& e = port::supported_games[0];
    EXPECT_EQ(e.internal_name, "DUSKHOLLOWS");
    EXPECT_EQ(e.display_name, "Duskhollows 64");
    EXPECT_EQ(e.game_id, "dhvl.us.1.0");
    EXPECT_EQ(e.mod_game_id, "dhvl");
    EXPECT_EQ(static_cast<int>(e.save_type), 2);
    EXPECT_TRUE(e.has_compressed_code);
    EXPECT_FALSE(e.rom_name_flag);
    // The address is kept sign-extended to 64 bits, as a MIPS register holds it: 0x80000400
    // becomes 0xFFFFFFFF80000400.
    EXPECT_EQ(e.entrypoint_address, 0xFFFFFFFF80000400ull);
    EXPECT_EQ(e.entrypoint, &func_80000400_1000);
    EXPECT_EQ(e.thread_create_callback, nullptr);
    EXPECT_EQ(e.on_init_callback, &port_on_init);
    // Has to stop the test when it fails, because the next check reads bytes 1 to 3. A PNG
    // signature is 8 bytes long and carries its letters behind a first byte of 0x89.
    ASSERT_GE(e.thumbnail_bytes.size(), 8u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.thumbnail_bytes.data()) + 1, 3), "PNG");
}

// The launcher's picture is a 512 x 512 RGBA PNG, as ImageMagick reads it.
TEST(GameRegistration, PictureIsA512SquareRgbaPng) {
    const mavlen::GameEntry& e = port::supported_games[0];
    // The process id keeps two test programs running at the same time from writing the same file.
    std::filesystem::path file = std::filesystem::temp_directory_path() / ("port_picture_" + std::to_string(getpid()) + ".png");
    ASSERT_TRUE(mavlen::write_file(file, {e.thumbnail_bytes.data(), e.thumbnail_bytes.size()}));
    const std::string out = run("identify -format '%w %h %[channels] %z' " + file.string() + " 2>&1");
    // The file can go before the checks, since out already holds everything they look at.
    std::filesystem::remove(file);
    EXPECT_EQ(out.substr(0, 8), "512 512 ") << out;
    EXPECT_NE(out.find("rgba"), std::string::npos) << out;
    EXPECT_NE(out.find(" 8"), std::string::npos) << out;
}

TEST(GameRegistration, DigestIsXxhsumOfTheRom) {
    // -H3 selects the 64-bit XXH3 and puts the digest behind "= ", which the search below relies
    // on.
    std::string out = run("xxhsum -H3 " SYNTHGAME_ROM);
    std::ostringstream expected;
    expected << std::hex << port::supported_games[0].rom_hash;
    std::string digest = expected.str();
    // std::hex leaves out leading zeros while xxhsum prints all 16 digits: a hash of 15 digits
    // gets one zero in front. A 64-bit value has at most 16 digits, so the count cannot wrap.
    digest.insert(0, 16 - digest.size(), '0');
    EXPECT_NE(out.find("= " + digest), std::string::npos) << out << " vs " << digest;
}

// The size is asserted first because the ranges after it are taken from the vector without a
// bounds check. The name has 11 characters, hence 0x20 to 0x2B.
TEST(GameRegistration, RomHasTheShapeTheRecordChecks) {
    std::vector<std::uint8_t> rom = read(SYNTHGAME_ROM);
    ASSERT_EQ(rom.size(), 12u * 1024 * 1024);
    EXPECT_EQ(std::string(rom.begin() + 0x20, rom.begin() + 0x2B), "DUSKHOLLOWS");
    EXPECT_EQ(std::string(rom.begin() + 0x3B, rom.begin() + 0x3F), "NKWE");
}

TEST(GameRegistration, DecompressionMakesTheImageTheBuilderExpects) {
    std::vector<std::uint8_t> rom = read(SYNTHGAME_ROM);
    std::vector<std::uint8_t> expected = read(SYNTHGAME_IMAGE);
    std::vector<std::uint8_t> image = port::supported_games[0].decompression_routine(rom);
    // The loop below runs over image but indexes expected as well, so unequal sizes must end the
    // test here.
    ASSERT_EQ(image.size(), expected.size());
    // image.size() stands for "no difference" and also keeps the loop going; the first mismatch
    // replaces it and ends the search. A failure then prints one offset instead of two whole
    // images.
    std::size_t first_difference = image.size();
    for (std::size_t i = 0; i < image.size() && first_difference == image.size(); ++i)
        if (image[i] != expected[i]) first_difference = i;
    EXPECT_EQ(first_difference, image.size()) << "images differ from offset 0x" << std::hex << first_difference;
}

// Every code section of the table, against the section headers and program
// headers of the ELF as readelf lists them: address, size and ROM offset (the
// load address of the section's place in its segment).
TEST(GameRegistration, SectionTableMatchesReadelf) {
    // -l lists the program headers and -S the section headers; -W keeps each entry on one line,
    // which the line-by-line parsing needs.
    std::string out = run("mips-linux-gnu-readelf -lSW " SYNTHGAME_ELF);
    struct Segment {
        std::uint32_t offset, paddr, size;
    };
    std::vector<Segment> segments;
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> sections;  // address, size, file offset
    std::istringstream lines(out);
    std::string line;
    // Base 16 accepts both notations of readelf: program headers write 0x in front of a number,
    // section headers do not.
    auto hex = [](const std::string& t) { return static_cast<std::uint32_t>(std::stoul(t, nullptr, 16)); };
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string first;
        f >> first;
        if (first == "LOAD") {
            std::string off, vaddr, paddr, filesz;
            f >> off >> vaddr >> paddr >> filesz;
            segments.push_back({hex(off), hex(paddr), hex(filesz)});
            continue;
        }
        // A marks a section that takes up memory, X code and W writable data. The spaces around
        // the letters make the whole flag column match.
        if (line.find(" AX ") == std::string::npos && line.find(" WAX ") == std::string::npos) continue;
        // The section number is padded, as in "[ 1]" and "[10]", and would split into two words or
        // one. Starting behind the bracket makes the name the first word in both cases.
        std::istringstream g(line.substr(line.find(']') + 1));
        std::string name, type, addr, off, size;
        g >> name >> type >> addr >> off >> size;
        sections.emplace_back(hex(addr), hex(size), hex(off));
    }
    // A multiset, because a set would merge equal rows and hide a row that the table lists twice.
    std::multiset<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> expected;  // address, size, ROM
    // A section's ROM offset is its segment's load address plus its distance from the segment's
    // start in the file. With a load address of 0x1000, a section 0x60 bytes in comes out at
    // 0x1060.
    for (const auto& [addr, size, off] : sections) {
        for (const Segment& seg : segments)
            if (off >= seg.offset && off < seg.offset + seg.size) expected.emplace(addr, size, seg.paddr + off - seg.offset);
    }
    // Equal counts also rule out a section that was matched by two segments and so entered twice.
    ASSERT_EQ(expected.size(), sections.size()) << "every code section lies in a segment";
    std::multiset<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> table;
    std::size_t overlays = 0;
    for (std::uint64_t i = 0; i < synthgame_code_num_code_sections; ++i) {
        const mavlen_SectionTableEntry& s = synthgame_code_section_table[i];
        table.emplace(s.ram_addr, s.size, s.rom_addr);
        // The comparison adds 1 for each section linked below 0x80000000, the addresses that go
        // through the TLB.
        overlays += s.ram_addr < 0x80000000u;
        if (i > 0) {
            EXPECT_LT(synthgame_code_section_table[i - 1].rom_addr, s.rom_addr) << "rows in ROM order";
        }
    }
    EXPECT_EQ(table, expected);
    EXPECT_EQ(synthgame_code_num_overlays, overlays) << "only the TLB overlay is relocatable";
    EXPECT_EQ(synthgame_code_section_table[0].rom_addr, 0x1000u);
    EXPECT_EQ(synthgame_code_section_table[1].rom_addr, 0x1060u);
    // The symbols tie the first two rows to their functions: 0x80000400 and 0x80000460 lie 0x60
    // apart, just as the ROM offsets 0x1000 and 0x1060 do.
    std::string symbols = run("mips-linux-gnu-nm " SYNTHGAME_ELF);
    EXPECT_NE(symbols.find("80000400 T sg_boot"), std::string::npos);
    EXPECT_NE(symbols.find("80000460 T sg_main"), std::string::npos);
}

TEST(GameRegistration, RuntimeAcceptsTheRomAndRefusesAnotherRelease) {
    // select_rom is asked by game id, so the records must be registered before it.
    for (const mavlen::GameEntry& e : port::supported_games) mavlen::register_game(e);
    EXPECT_EQ(mavlen::select_rom(SYNTHGAME_ROM, "dhvl.us.1.0"), mavlen::RomCheckResult::rom_ok);
    std::vector<std::uint8_t> rom = read(SYNTHGAME_ROM);
    // One flipped bit far behind the header leaves the size, the name and the release code as they
    // were. Only the digest differs, and the answer must be the wrong version, not some other
    // refusal.
    rom[0x200010] ^= 1;
    std::filesystem::path other = std::filesystem::temp_directory_path() / ("port1_other_release_" + std::to_string(getpid()) + ".z64");
    ASSERT_TRUE(mavlen::write_file(other, rom));
    EXPECT_EQ(mavlen::select_rom(other, "dhvl.us.1.0"), mavlen::RomCheckResult::rom_wrong_version);
    std::filesystem::remove(other);
}

// Every address of the fixed-address table that the port uses resolves, the
// unused ones do not, and a few land on the natives they name.
TEST(GameRegistration, PatchStepBindsTheNativesAtTheirAddresses) {
    port::register_game_patches();
    // The slots that must stay empty. The loop compares two booleans, so it fails for a used slot
    // without a native and equally for an unused slot that has one. From 0x8F000000 to 0x8F0000D4
    // in steps of 4 there are 54 slots, 6 of them listed here.
    const std::set<std::uint32_t> unused = {0x8F00001C, 0x8F000038, 0x8F00003C, 0x8F000040, 0x8F000078, 0x8F0000B0};
    for (std::uint32_t a = 0x8F000000; a <= 0x8F0000D4; a += 4)
        EXPECT_EQ(mavlen::overlays::get_manual_patch_symbol(a) != nullptr, !unused.contains(a)) << std::hex << a;
    // The loop only sees that something is bound. These checks compare the pointer itself and
    // would notice natives bound one slot off.
    EXPECT_EQ(mavlen::overlays::get_manual_patch_symbol(0x8F000050), &mavlen_create_object_data);
    EXPECT_EQ(mavlen::overlays::get_manual_patch_symbol(0x8F00005C), &mavlen_get_object_spawn_index);
    EXPECT_EQ(mavlen::overlays::get_manual_patch_symbol(0x8F000064), &func_80089DA0_8A9A0) << "the game's byte copy";
    EXPECT_EQ(mavlen::overlays::get_manual_patch_symbol(0x8F000074), &func_80089DCC_8A9CC) << "the game's string length";
    EXPECT_EQ(mavlen::overlays::get_manual_patch_symbol(0x8F0000CC), &osMapTLB_mavlen);
    EXPECT_EQ(mavlen::overlays::get_manual_patch_symbol(0x8F0000C8), &mavlen_run_ui_callbacks);
}

} // namespace
