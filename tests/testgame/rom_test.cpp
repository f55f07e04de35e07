// The test game's ROM image and registration record: the header, the code at
// the boot region as the ELF has it, the data block, the digest (xxhsum is the
// oracle), and the runtime accepting and loading the image as it would at boot.
#include "layout.h"
#include "testgame/expect.h"
#include "testgame/game_entry.h"

#include "mavlen/config_path.h"
#include "mavlen/pi.h"
#include "mavlen/rom.h"
#include "mips_harness/elf_file.h"
#include "rom_image.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <elf.h>

namespace {

using storage_test::read_bytes;

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t offset) {
    return std::uint32_t(b[offset]) << 24 | std::uint32_t(b[offset + 1]) << 16 | std::uint32_t(b[offset + 2]) << 8 |
           b[offset + 3];
}

mips_harness::ElfFile load_elf() {
    std::string error;
    auto elf = mips_harness::ElfFile::load(TESTGAME_ELF, &error);
    if (!elf) throw std::runtime_error(error);
    return std::move(*elf);
}

// The load segments of the ELF's program header table: {offset, vaddr, paddr, file size, memory size}.
struct LoadSegment {
    std::uint32_t offset, vaddr, paddr, file_size, memory_size;
};
std::vector<LoadSegment> load_segments(const std::vector<std::uint8_t>& file) {
    std::vector<LoadSegment> out;
    const std::uint32_t table = be32(file, 0x1C);
    const std::uint32_t entry_size = std::uint32_t(file[0x2A]) << 8 | file[0x2B];
    const std::uint32_t count = std::uint32_t(file[0x2C]) << 8 | file[0x2D];
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t p = table + i * entry_size;
        if (be32(file, p) != PT_LOAD) continue;
        out.push_back({be32(file, p + 4), be32(file, p + 8), be32(file, p + 12), be32(file, p + 16), be32(file, p + 20)});
    }
    return out;
}

class TestGameRom : public ::testing::Test {
protected:
    std::vector<std::uint8_t> rom = read_bytes(TESTGAME_ROM);
    mips_harness::ElfFile elf = load_elf();
};

TEST_F(TestGameRom, HeaderCarriesByteOrderEntryNameAndCode) {
    ASSERT_EQ(rom.size(), TG_ROM_SIZE);
    EXPECT_EQ(rom.size() % 4, 0u);
    EXPECT_EQ(mavlen::detect_rom_byte_order(rom), mavlen::RomByteOrder::native);
    EXPECT_EQ(be32(rom, 0), 0x80371240u);
    EXPECT_EQ(be32(rom, 8), testgame::entry_address);
    EXPECT_EQ(std::string(rom.begin() + 0x20, rom.begin() + 0x34), "TESTGAME            ");
    EXPECT_EQ(std::string(rom.begin() + 0x3B, rom.begin() + 0x3F), "NTGE");
    EXPECT_EQ(std::string(rom.begin() + 0x20, rom.begin() + 0x20 + testgame::internal_name.size()),
              testgame::internal_name);
}

// Boot copies 1 MiB from ROM 0x1000 to the entry address: there the ROM holds
// every loaded section at its address, and zeros for the bss and the rest.
TEST_F(TestGameRom, BootRegionIsTheImageAtTheEntryAddress) {
    std::vector<std::uint8_t> image(TG_BOOT_COPY_SIZE, 0);
    bool has_text = false, has_bss = false;
    for (const auto& s : elf.sections()) {
        if (!(s.flags & SHF_ALLOC) || s.size == 0) continue;
        SCOPED_TRACE(s.name);
        ASSERT_GE(s.address, TG_ENTRY_ADDRESS);
        ASSERT_LE(s.address + s.size, TG_ENTRY_ADDRESS + TG_BOOT_COPY_SIZE);
        if (s.type == SHT_NOBITS) {
            has_bss = true;
            continue;
        }
        has_text |= s.name == ".text";
        std::memcpy(image.data() + (s.address - TG_ENTRY_ADDRESS), s.data.data(), s.size);
    }
    EXPECT_TRUE(has_text && has_bss);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), rom.begin() + TG_ROM_CODE_OFFSET));
    EXPECT_EQ(elf.symbol_address("tg_entry"), TG_ENTRY_ADDRESS);
    EXPECT_EQ(elf.entry(), TG_ENTRY_ADDRESS);
    // Nothing but the header lies before the boot region.
    EXPECT_TRUE(std::all_of(rom.begin() + 0x40, rom.begin() + TG_ROM_CODE_OFFSET, [](auto b) { return b == 0; }));
}

// The translation reads ROM offsets from the ELF: each section's load address.
TEST_F(TestGameRom, LoadAddressesAreRomOffsets) {
    const auto segments = load_segments(read_bytes(TESTGAME_ELF));
    ASSERT_FALSE(segments.empty());
    for (const auto& s : elf.sections()) {
        if (!(s.flags & SHF_ALLOC) || s.size == 0) continue;
        SCOPED_TRACE(s.name);
        const auto seg = std::find_if(segments.begin(), segments.end(), [&s](const LoadSegment& g) {
            return s.address >= g.vaddr && s.address + s.size <= g.vaddr + g.memory_size;
        });
        ASSERT_NE(seg, segments.end());
        EXPECT_EQ(seg->paddr + (s.address - seg->vaddr), TG_ROM_CODE_OFFSET + (s.address - TG_ENTRY_ADDRESS));
    }
}

TEST_F(TestGameRom, DataBlockFollowsTheBootRegion) {
    const auto blob = testgame::rom_blob();
    EXPECT_TRUE(std::equal(blob.begin(), blob.end(), rom.begin() + TG_ROM_BLOB_OFFSET));
    EXPECT_EQ(TG_ROM_BLOB_OFFSET + blob.size(), rom.size());
}

TEST_F(TestGameRom, DigestIsXxh3OfTheImage) {
    EXPECT_EQ(testgame::rom_digest(), storage_test::xxhsum_h3(TESTGAME_ROM));
    EXPECT_NE(testgame::rom_digest(), 0u);
}

void dummy_entry(std::uint8_t*, mavlen_context*) {}

TEST(TestGameEntry, RecordDescribesTheGame) {
    const mavlen::GameEntry entry = testgame::game_entry(dummy_entry);
    EXPECT_EQ(entry.rom_hash, testgame::rom_digest());
    EXPECT_EQ(entry.internal_name, "TESTGAME");
    EXPECT_EQ(entry.game_id, "testgame.us.1.0");
    EXPECT_FALSE(entry.display_name.empty());
    EXPECT_EQ(entry.save_type, mavlen::SaveType::save_sram);
    EXPECT_EQ(mavlen::get_save_size(entry.save_type), TG_SAVE_SIZE);
    EXPECT_EQ(entry.entrypoint_address, 0xFFFFFFFF80000400ull);
    EXPECT_EQ(entry.entrypoint, &dummy_entry);
    EXPECT_EQ(entry.on_init_callback, nullptr);
    EXPECT_EQ(entry.thread_create_callback, nullptr);
    EXPECT_FALSE(entry.has_compressed_code);
}

// The runtime takes the image as this game's, stores it and loads it as the
// cartridge; the boot copy then brings the image to the entry address.
TEST_F(TestGameRom, RuntimeAcceptsStoresAndLoadsTheImage) {
    storage_test::TempFolder dir;
    mavlen::set_config_path(dir.path());
    ASSERT_TRUE(mavlen::register_game(testgame::game_entry(dummy_entry)));
    ASSERT_EQ(mavlen::select_rom(TESTGAME_ROM, testgame::game_id), mavlen::RomCheckResult::rom_ok);
    EXPECT_EQ(read_bytes(mavlen::get_stored_rom_path(testgame::game_id)), rom);
    ASSERT_TRUE(mavlen::load_stored_rom(testgame::game_id));

    // Guest 0x80000000 at host offset 0; bytes at (address XOR 3).
    std::vector<std::uint8_t> rdram(2 * TG_BOOT_COPY_SIZE, 0);
    mavlen::do_rom_read(rdram.data(), TG_ENTRY_ADDRESS, mavlen::rom_physical_base + TG_ROM_CODE_OFFSET,
                        TG_BOOT_COPY_SIZE);
    const auto* text = elf.section(".text");
    ASSERT_NE(text, nullptr);
    for (std::uint32_t i = 0; i < text->size; ++i) {
        const std::uint32_t guest = text->address - 0x80000000u + i;
        ASSERT_EQ(rdram[guest ^ 3], text->data[i]) << "at " << std::hex << text->address + i;
    }
}

} // namespace
