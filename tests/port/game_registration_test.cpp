// The game's registration record and tables against the synthetic game image:
// the digest against xxhsum, the section table against readelf, the
// decompressed image against the one the ROM builder wrote, and the runtime's
// own ROM check.
#include "port/game_registration.h"

#include "game/mavlen_extension_api.h"

#include "mavlen/overlays.h"
#include "mavlen/rom.h"
#include "port/rom_decompression.h"
#include "synthgame_code.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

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
    EXPECT_EQ(e.entrypoint_address, 0xFFFFFFFF80000400ull);
    EXPECT_EQ(e.entrypoint, &func_80000400_1000);
    EXPECT_EQ(e.thread_create_callback, nullptr);
    EXPECT_EQ(e.on_init_callback, &port_on_init);
    ASSERT_GE(e.thumbnail_bytes.size(), 8u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.thumbnail_bytes.data()) + 1, 3), "PNG");
}

TEST(GameRegistration, DigestIsXxhsumOfTheRom) {
    std::string out = run("xxhsum -H3 " SYNTHGAME_ROM);
    std::ostringstream expected;
    expected << std::hex << port::supported_games[0].rom_hash;
    std::string digest = expected.str();
    digest.insert(0, 16 - digest.size(), '0');
    EXPECT_NE(out.find("= " + digest), std::string::npos) << out << " vs " << digest;
}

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
    ASSERT_EQ(image.size(), expected.size());
    std::size_t first_difference = image.size();
    for (std::size_t i = 0; i < image.size() && first_difference == image.size(); ++i)
        if (image[i] != expected[i]) first_difference = i;
    EXPECT_EQ(first_difference, image.size()) << "images differ from offset 0x" << std::hex << first_difference;
}

// Every code section of the table, against the section headers and program
// headers of the ELF as readelf lists them.
TEST(GameRegistration, SectionTableMatchesReadelf) {
    std::string out = run("mips-linux-gnu-readelf -lSW " SYNTHGAME_ELF);
    std::map<std::uint32_t, std::uint32_t> sizes;  // address -> size of each code section
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find(" AX ") == std::string::npos && line.find(" WAX ") == std::string::npos) continue;
        std::istringstream f(line.substr(line.find(']') + 1));
        std::string name, type, addr, off, size;
        f >> name >> type >> addr >> off >> size;
        sizes[static_cast<std::uint32_t>(std::stoul(addr, nullptr, 16))] =
            static_cast<std::uint32_t>(std::stoul(size, nullptr, 16));
    }
    ASSERT_EQ(sizes.size(), synthgame_code_num_code_sections);
    const std::map<std::uint32_t, std::uint32_t> rom_offsets = {
        {0x80000400, 0x1000}, {0x80000460, 0x1060}, {0x80300000, 0x200000}, {0x00400000, 0x200440}};
    std::size_t overlays = 0;
    for (std::uint64_t i = 0; i < synthgame_code_num_code_sections; ++i) {
        const mavlen_SectionTableEntry& s = synthgame_code_section_table[i];
        ASSERT_TRUE(sizes.contains(s.ram_addr)) << std::hex << s.ram_addr;
        EXPECT_EQ(s.size, sizes[s.ram_addr]) << std::hex << s.ram_addr;
        EXPECT_EQ(s.rom_addr, rom_offsets.at(s.ram_addr)) << std::hex << s.ram_addr;
        overlays += s.ram_addr == 0x80300000 || s.ram_addr == 0x00400000;
    }
    EXPECT_EQ(synthgame_code_num_overlays, overlays);
    std::string symbols = run("mips-linux-gnu-nm " SYNTHGAME_ELF);
    EXPECT_NE(symbols.find("80000400 T sg_boot"), std::string::npos);
    EXPECT_NE(symbols.find("80000460 T sg_main"), std::string::npos);
}

TEST(GameRegistration, RuntimeAcceptsTheRomAndRefusesAnotherRelease) {
    for (const mavlen::GameEntry& e : port::supported_games) mavlen::register_game(e);
    EXPECT_EQ(mavlen::select_rom(SYNTHGAME_ROM, "dhvl.us.1.0"), mavlen::RomCheckResult::rom_ok);
    std::vector<std::uint8_t> rom = read(SYNTHGAME_ROM);
    rom[0x200010] ^= 1;
    std::filesystem::path other = std::filesystem::temp_directory_path() / ("port1_other_release_" + std::to_string(getpid()) + ".z64");
    ASSERT_TRUE(mavlen::write_file(other, rom));
    EXPECT_EQ(mavlen::select_rom(other, "dhvl.us.1.0"), mavlen::RomCheckResult::rom_wrong_version);
    std::filesystem::remove(other);
}

TEST(GameRegistration, PatchStepBindsTheExtensionNatives) {
    port::register_game_patches();
    EXPECT_EQ(mavlen::overlays::get_manual_patch_symbol(0x8F000050), &mavlen_create_object_data);
    EXPECT_EQ(mavlen::overlays::get_manual_patch_symbol(0x8F00005C), &mavlen_get_object_spawn_index);
}

} // namespace
