/*
 * Drives do_dma and its ROM helpers against a buffer that stands for guest RAM and checks the
 * bytes moved, the completions posted and the errors raised. The PiDma fixture gives each test a
 * fresh buffer and config folder and hooks record_completion in as the poster, which appends to a
 * global list. ROM tests load contents before the transfer; SRAM tests that move data set the save
 * type and then call init_saving first. Direction 0 copies from the device into RAM, 1 copies from
 * RAM to the device.
 */
#include "mavlen/config_path.h"
#include "mavlen/game.h"
#include "mavlen/pi.h"
#include "mavlen_core/rdram.h"
#include "mavlen/rom.h"
#include "mavlen/save.h"
#include "rom_image.h"
#include "temp_folder.h"

#include <cstring>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using storage_test::TempFolder;

constexpr std::uint32_t ram_base = 0x80000000u;
// Covers guest addresses 0x80000000 to 0x801FFFFF. Queue addresses such as 0x80300000 lie beyond
// it, but record_completion just stores them as numbers.
constexpr std::size_t ram_size = 2 * 1024 * 1024;
// The fill value of fresh RAM. A byte that still holds it was not written, and zeros found after a
// transfer were put there by it.
constexpr std::uint8_t untouched = 0xCC;

struct Completion {
    std::uint32_t queue, message;
    bool jam, retry;
    bool operator==(const Completion&) const = default;
};
// Global because record_completion is a free function without access to the fixture; SetUp empties
// it so that counts start at zero in each test.
std::vector<Completion> completions;
void record_completion(std::uint32_t queue, std::uint32_t message, bool jam, bool retry) {
    completions.push_back({queue, message, jam, retry});
}

class PiDma : public ::testing::Test {
protected:
    void SetUp() override {
        completions.clear();
        mavlen::set_dma_completion_poster(record_completion);
        mavlen::set_config_path(dir.path());
    }
    // The poster and the translator outlive the fixture, so a translator set by one test would
    // otherwise change the addresses of the next.
    void TearDown() override {
        mavlen::set_dma_completion_poster(nullptr);
        mavlen::set_rdram_address_translator(nullptr);
    }

    // The guest byte at `address`, as the big-endian console sees it.
    std::uint8_t guest_byte(std::uint32_t address) const { return rdram[(address - ram_base) ^ 3]; }
    // Reads four stored bytes in host order. Guest bytes 01 02 03 04 lie in the buffer as 04 03 02
    // 01, because of the index ^ 3, and a little-endian host reads them as 0x01020304. The address
    // must be a multiple of 4 for this to hold.
    std::uint32_t host_word(std::uint32_t address) const {
        std::uint32_t word;
        std::memcpy(&word, &rdram[address - ram_base], 4);
        return word;
    }

    TempFolder dir;
    std::vector<std::uint8_t> rdram = std::vector<std::uint8_t>(ram_size, untouched);
};

TEST_F(PiDma, RomReadDeliversTheStoredRomFilesBytes) {
    const std::vector<std::uint8_t> native = storage_test::make_rom(192 * 1024, "DUSKHOLLOWS", 11);
    storage_test::write_bytes(dir / "reference.z64", native);
    mavlen::GameEntry game;
    // The digest comes from the xxhsum tool, not from the code under test, and must be set before
    // the game is registered.
    game.rom_hash = storage_test::xxhsum_h3(dir / "reference.z64");
    game.internal_name = "DUSKHOLLOWS";
    game.display_name = "DMA test";
    game.game_id = "dma.us.1.0";
    mavlen::register_game(game);
    // The dump is byte-swapped on purpose: select_rom has to convert it, and the transfer is then
    // compared with the stored file, not with the dump.
    storage_test::write_bytes(dir / "dump.v64", storage_test::to_v64(native));
    ASSERT_EQ(mavlen::select_rom(dir / "dump.v64", game.game_id), mavlen::RomCheckResult::rom_ok);
    ASSERT_TRUE(mavlen::load_stored_rom(game.game_id));
    const std::vector<std::uint8_t> stored = storage_test::read_bytes(mavlen::get_stored_rom_path(game.game_id));

    // As osPiStartDma would ask for 64 KiB from cartridge offset 0x1000.
    do_dma(rdram.data(), 0x80300000, 0x80100000, 0x10001000, 0x10000, 0);
    for (std::uint32_t i = 0; i < 0x10000; ++i) {
        ASSERT_EQ(guest_byte(0x80100000 + i), stored[0x1000 + i]) << "offset " << i;
    }
    // A guest word read as a host integer holds the big-endian value.
    const std::uint32_t expected = std::uint32_t{stored[0x1000]} << 24 | std::uint32_t{stored[0x1001]} << 16 |
                                   std::uint32_t{stored[0x1002]} << 8 | stored[0x1003];
    EXPECT_EQ(host_word(0x80100000), expected);
    // One transfer posts one completion, to the queue passed as the second argument, with message
    // 0, jam off and retry on.
    EXPECT_EQ(completions, (std::vector<Completion>{{0x80300000, 0, false, true}}));
}

TEST_F(PiDma, ShortAndUnalignedReadsTouchOnlyTheirBytes) {
    std::vector<std::uint8_t> rom(0x2000);
    // Stepping by 7 gives neighbouring offsets different values, so a transfer that is off by one
    // byte cannot match.
    for (std::size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<std::uint8_t>(i * 7 + 1);
    mavlen::set_rom_contents(std::vector<std::uint8_t>(rom));

    // Three bytes to 0x80000000 fill host bytes 3, 2 and 1 of the first word.
    mavlen::do_rom_read(rdram.data(), 0x80000000, 0x10000000, 3);
    EXPECT_EQ(rdram[3], rom[0]);
    EXPECT_EQ(rdram[2], rom[1]);
    EXPECT_EQ(rdram[1], rom[2]);
    EXPECT_EQ(rdram[0], untouched);

    // Mixes odd and even starts on both sides. The first case puts rom[3] to rom[9] at 0x80001001
    // to 0x80001007, and the third reads across ROM offset 0x1000. The targets are a page apart,
    // so one case does not disturb the bytes around another.
    const struct { std::uint32_t ram, physical, count; } cases[] = {
        {0x80001001, 0x10000003, 7}, {0x80002002, 0x10000001, 1}, {0x80003003, 0x10000FFF, 9},
        {0x80004000, 0x10000002, 4}, {0x80005001, 0x10000000, 0x101},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ram);
        do_dma(rdram.data(), 0, c.ram, c.physical, c.count, 0);
        for (std::uint32_t i = 0; i < c.count; ++i) ASSERT_EQ(guest_byte(c.ram + i), rom[c.physical - 0x10000000 + i]);
        // The bytes just before and after the range must keep the fill value; a copy rounded out
        // to whole words would overwrite them.
        EXPECT_EQ(guest_byte(c.ram - 1), untouched);
        EXPECT_EQ(guest_byte(c.ram + c.count), untouched);
    }

    // The single-word read must give the same big-endian value as a transfer: rom[0x10] ends up in
    // the top byte of the host word.
    mavlen::do_rom_pio(rdram.data(), 0x80006000, 0x10000010);
    EXPECT_EQ(host_word(0x80006000), std::uint32_t{rom[0x10]} << 24 | std::uint32_t{rom[0x11]} << 16 |
                                         std::uint32_t{rom[0x12]} << 8 | rom[0x13]);
}

TEST_F(PiDma, ReadsPastTheEndOfTheRomGiveZeros) {
    mavlen::set_rom_contents(std::vector<std::uint8_t>(16, 0xAB));
    // Offset 12 of a 16-byte ROM leaves 4 real bytes; the other 4 of the 8 requested must be
    // written as zeros, not left at the fill value.
    do_dma(rdram.data(), 0, 0x80000000, 0x1000000C, 8, 0);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(guest_byte(0x80000000 + i), 0xAB);
    for (std::uint32_t i = 4; i < 8; ++i) EXPECT_EQ(guest_byte(0x80000000 + i), 0);
    // The offset here is 0xEFFFFFF0, so the whole range lies far past the ROM and still completes
    // with zeros.
    do_dma(rdram.data(), 0, 0x80000010, 0xFFFFFFF0, 4, 0);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(guest_byte(0x80000010 + i), 0);
}

TEST_F(PiDma, UnknownRegionsWarnAndSendNoCompletion) {
    ::testing::internal::CaptureStderr();
    do_dma(rdram.data(), 0x80300000, 0x80000000, 0x05000000, 4, 0);
    // 0x07FFFFFF is the last address below the SRAM region used at 0x08000000, so this also checks
    // that region's lower edge.
    do_dma(rdram.data(), 0x80300000, 0x80000000, 0x07FFFFFF, 4, 1);
    const std::string output = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("[WARN] PI DMA read from unknown region, phys address 0x05000000\n"), std::string::npos);
    EXPECT_NE(output.find("[WARN] PI DMA write to unknown region, phys address 0x07FFFFFF\n"), std::string::npos);
    EXPECT_TRUE(completions.empty());
    EXPECT_EQ(rdram[0], untouched);
}

TEST_F(PiDma, RomWritesAreRefused) {
    EXPECT_THROW(
        {
            try {
                do_dma(rdram.data(), 0x80300000, 0x80000000, 0x10000000, 4, 1);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "ROM DMA write unimplemented");
                // Rethrown so that EXPECT_THROW can check the type after the message has been
                // compared here.
                throw;
            }
        },
        std::runtime_error);
    EXPECT_TRUE(completions.empty());
}

TEST_F(PiDma, SramTransfersStayInsideTheSaveData) {
    mavlen::set_save_type(mavlen::SaveType::save_sram);
    mavlen::init_saving(rdram.data(), "sram.us.1.0");
    // Writes 0x40 to 0x4F as guest bytes, with the same index ^ 3 that guest_byte uses to read
    // them.
    for (std::uint32_t i = 0; i < 16; ++i) rdram[(0x80010000 + i - ram_base) ^ 3] = static_cast<std::uint8_t>(0x40 + i);

    do_dma(rdram.data(), 0x80300010, 0x80010000, 0x08000010, 16, 1);
    std::uint8_t saved[16];
    // Reading through the save interface shows that SRAM data is kept in guest byte order, not in
    // the swapped order of the RAM buffer.
    mavlen::save_read_bytes(saved, 0x10, 16);
    for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(saved[i], 0x40 + i);

    // The odd target address makes the way back differ in alignment from the way out.
    do_dma(rdram.data(), 0x80300020, 0x80020001, 0x08000010, 16, 0);
    for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(guest_byte(0x80020001 + i), 0x40 + i);

    // The last 4 bytes of the 32 KiB save data, and 4 beyond it.
    do_dma(rdram.data(), 0, 0x80010000, 0x08000000 + 32768 - 4, 8, 1);
    // The range covers save offsets 32764 to 32771. The first four return what the write stored;
    // the four past the end read as zeros.
    do_dma(rdram.data(), 0, 0x80030000, 0x08000000 + 32768 - 4, 8, 0);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(guest_byte(0x80030000 + i), 0x40 + i);
    for (std::uint32_t i = 4; i < 8; ++i) EXPECT_EQ(guest_byte(0x80030000 + i), 0);

    // The two transfers that run past the end still post a completion, so four calls give four
    // entries.
    EXPECT_EQ(completions.size(), 4u);
    EXPECT_EQ(completions[0], (Completion{0x80300010, 0, false, true}));
    EXPECT_EQ(completions[1], (Completion{0x80300020, 0, false, true}));
    // Waits for the save thread before the fixture destroys the RAM buffer and the folder handed
    // to the save code.
    mavlen::join_save_thread();
}

TEST_F(PiDma, AddressesOutsideTheDirectSegmentNeedTheTranslator) {
    mavlen::set_rom_contents(std::vector<std::uint8_t>{1, 2, 3, 4});
    // A mapping of virtual 0x00000000 onto physical 0x00040000.
    mavlen::set_rdram_address_translator([](std::uint64_t address) -> std::uint64_t {
        // The sum is done in 32 bits and then sign-extended: 0x00000100 becomes 0x80040100 and is
        // returned as 0xFFFFFFFF80040100.
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(
            static_cast<std::uint32_t>(address) + 0x80040000u)));
    });
    do_dma(rdram.data(), 0, 0x00000100, 0x10000000, 4, 0);
    EXPECT_EQ(host_word(0x80040100), 0x01020304u);
}

using PiDmaDeathTest = PiDma;

// Every transfer that cannot reach all of its guest range ends the program
// before a byte moves or a completion is posted, whatever the device.
TEST_F(PiDmaDeathTest, TransfersThatReachNoMemoryEndTheProgram) {
    mavlen::set_rom_contents(std::vector<std::uint8_t>{1, 2, 3, 4});
    mavlen::set_save_type(mavlen::SaveType::save_sram);
    mavlen::set_rdram_address_translator(nullptr);
    struct Case {
        std::uint32_t ram, physical, size, direction;
        // Matched as a regular expression against the child's error output.
        const char* message;
    };
    const Case cases[] = {
        {0x00000100, 0x10000000, 4, 0, "ROM read of 0x4 bytes at guest address 0x00000100"},
        {0x00000100, 0x08000000, 4, 0, "SRAM read of 0x4 bytes at guest address 0x00000100"},
        {0x00000100, 0x08000000, 4, 1, "SRAM write of 0x4 bytes at guest address 0x00000100"},
        // The last bytes of the RAM are in, the next one is not.
        {0x9FFFFFFE, 0x10000000, 4, 0, "ROM read of 0x4 bytes at guest address 0x9FFFFFFE"},
        {0xA0000000, 0x10000000, 4, 0, "ROM read of 0x4 bytes at guest address 0xA0000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The statement runs in a child process. If do_dma returned, the child would print its
        // completion count and exit with 0, which fails the expected code 1.
        EXPECT_EXIT(
            {
                do_dma(rdram.data(), 0x80300000, c.ram, c.physical, c.size, c.direction);
                std::fprintf(stderr, "completions %zu\n", completions.size());
                std::exit(0);
            },
            ::testing::ExitedWithCode(1), c.message);
    }
    EXPECT_TRUE(completions.empty());
}

// The whole 512 MiB RAM takes transfers, also above 0x90000000.
TEST_F(PiDma, TransfersReachTheWholeRam) {
    // The fixture's buffer holds 2 MiB, too little for these addresses, so the test reserves its
    // own RAM and must release it.
    std::uint8_t* ram = mavlen::reserve_rdram();
    ASSERT_NE(ram, nullptr);
    mavlen::set_rom_contents(std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
    mavlen::set_save_type(mavlen::SaveType::save_sram);
    mavlen::init_saving(ram, "whole.us.1.0");
    // 0x8FFFFFFC makes the 8 bytes straddle 0x90000000, and 0x9FFFFFF8 makes them end exactly at
    // the last byte of RAM.
    for (const std::uint32_t address : {0x80000000u, 0x8FFFFFFCu, 0x90000000u, 0x9FFFFFF8u}) {
        SCOPED_TRACE(address);
        completions.clear();
        do_dma(ram, 0x80300000, address, 0x10000000, 8, 0);
        ASSERT_EQ(completions.size(), 1u);
        for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(mavlen::read_u8(ram, address + i), i + 1);
        // Back out through the save memory and in again at the next word.
        do_dma(ram, 0x80300000, address, 0x08000000, 8, 1);
        // Clearing the bytes first means that a match afterwards must come from the save data, not
        // from the earlier ROM read.
        mavlen::write_u64(ram, address, 0);
        do_dma(ram, 0x80300000, address, 0x08000000, 8, 0);
        EXPECT_EQ(completions.size(), 3u);
        for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(mavlen::read_u8(ram, address + i), i + 1);
    }
    // The save code was given this memory, so its thread has to finish before the memory is
    // released.
    mavlen::join_save_thread();
    mavlen::release_rdram(ram);
}

using PiDmaDeathTest = PiDma;

TEST_F(PiDmaDeathTest, SramWithAnotherSaveTypeEndsTheProgram) {
    // Both directions are tried, since reading and writing SRAM each need the save type to be
    // right.
    mavlen::set_save_type(mavlen::SaveType::save_eeprom_16k);
    EXPECT_EXIT(do_dma(rdram.data(), 0, 0x80000000, 0x08000000, 4, 0), ::testing::ExitedWithCode(1),
                "Attempted to use SRAM saving with other save type");
    EXPECT_EXIT(do_dma(rdram.data(), 0, 0x80000000, 0x08000000, 4, 1), ::testing::ExitedWithCode(1),
                "Attempted to use SRAM saving with other save type");
}

} // namespace
