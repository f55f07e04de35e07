/*
 * Checks how a user's ROM dump is recognised, converted, stored and later loaded. Tests register a
 * game with a digest from the external xxhsum tool, write a dump to a temporary folder, pass it to
 * select_rom and compare the stored file with the native image. The game registry lasts for the
 * whole process and keeps the first entry for an id, so each test registers ids of its own. The
 * config path must be set before select_rom, because the stored copy goes there.
 */
#include "mavlen/config_path.h"
#include "mavlen/game.h"
#include "mavlen/pi.h"
#include "mavlen/rom.h"
#include "mavlen/safe_file.h"
#include "rom_image.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

namespace fs = std::filesystem;
using mavlen::RomCheckResult;
using storage_test::read_bytes;
using storage_test::TempFolder;
using storage_test::write_bytes;

// make_rom writes this at offset 0x20, where a registered game's internal name is compared with
// the dump.
constexpr const char* header_name = "DUSKHOLLOWS";

// Registers a game whose digest is the one xxhsum reports for `native`.
std::string register_test_game(const TempFolder& dir, const std::string& id, const std::vector<std::uint8_t>& native,
                               std::string internal_name = header_name) {
    const fs::path reference = dir / (id + ".reference");
    write_bytes(reference, native);
    mavlen::GameEntry entry;
    // An independent digest: if mavlen hashed wrongly, select_rom would reject the dump instead of
    // agreeing with itself. xxhsum_h3 gives 0 when the tool cannot be run, which the next check
    // reports.
    entry.rom_hash = storage_test::xxhsum_h3(reference);
    EXPECT_NE(entry.rom_hash, 0u) << "xxhsum is needed as the digest oracle";
    entry.internal_name = std::move(internal_name);
    entry.display_name = "Test " + id;
    entry.game_id = id;
    entry.save_type = mavlen::SaveType::save_eeprom_16k;
    EXPECT_TRUE(mavlen::register_game(entry));
    // The reference was needed for its digest alone; removing it leaves the folder to the dumps
    // and the stored copy.
    fs::remove(reference);
    return id;
}

class RomStorage : public ::testing::Test {
protected:
    // Gives each test an empty store, so no stored ROM carries over from an earlier one.
    void SetUp() override { mavlen::set_config_path(dir.path()); }
    TempFolder dir;
};

TEST_F(RomStorage, AllThreeByteOrdersStoreTheSameNativeImage) {
    const std::vector<std::uint8_t> native = storage_test::make_rom(256 * 1024, header_name, 1);
    const std::string id = register_test_game(dir, "orders.us.1.0", native);
    const struct { const char* name; std::vector<std::uint8_t> bytes; } dumps[] = {
        {"game.z64", native},
        {"game.v64", storage_test::to_v64(native)},
        {"game.n64", storage_test::to_n64(native)},
    };
    for (const auto& dump : dumps) {
        SCOPED_TRACE(dump.name);
        write_bytes(dir / dump.name, dump.bytes);
        // Removes the copy stored by the previous dump, so that each byte order has to produce the
        // file itself. In the first round there is nothing to remove, which is not an error.
        fs::remove(mavlen::get_stored_rom_path(id));
        ASSERT_EQ(mavlen::select_rom(dir / dump.name, id), RomCheckResult::rom_ok);
        const fs::path stored = dir / (id + ".z64");
        EXPECT_EQ(mavlen::get_stored_rom_path(id), stored);
        EXPECT_EQ(read_bytes(stored), native);
        // Hashes the stored file with the outside tool again, which ties the bytes on disk to the
        // registered digest.
        EXPECT_EQ(storage_test::xxhsum_h3(stored), mavlen::find_game(id)->rom_hash);
    }
}

TEST_F(RomStorage, OddSizedImagesArePaddedWithZerosBeforeTheDigest) {
    const std::vector<std::uint8_t> odd = storage_test::make_rom(4099, header_name, 2);
    std::vector<std::uint8_t> padded = odd;
    // 4099 bytes gain one zero to make 4100. The game is registered with the digest of the padded
    // image, so select_rom must pad before it hashes, and store the padded form.
    padded.resize(4100, 0);
    const std::string id = register_test_game(dir, "odd.us.1.0", padded);
    write_bytes(dir / "odd.z64", odd);
    ASSERT_EQ(mavlen::select_rom(dir / "odd.z64", id), RomCheckResult::rom_ok);
    EXPECT_EQ(read_bytes(mavlen::get_stored_rom_path(id)), padded);
}

TEST_F(RomStorage, BadInputGetsItsResultAndStoresNothing) {
    const std::vector<std::uint8_t> native = storage_test::make_rom(64 * 1024, header_name, 3);
    const std::string id = register_test_game(dir, "bad.us.1.0", native);
    const std::string nameless = register_test_game(dir, "nameless.us.1.0", native, "");

    std::vector<std::uint8_t> other_release = native;
    // One flipped bit beyond the header leaves the name intact and changes the digest. That makes
    // it another version of the same game rather than another game.
    other_release[0x1000] ^= 1;
    const std::vector<std::uint8_t> other_game = storage_test::make_rom(64 * 1024, "ANOTHERGAME", 4);
    std::vector<std::uint8_t> unknown_order = native;
    // With 0x12 in place of 0x80 the first word matches none of the three known byte orders.
    unknown_order[0] = 0x12;
    fs::create_directory(dir / "folder.z64");

    // The name is also the file name inside the folder. Cutting at 0x40 keeps the 11-letter name
    // at 0x20 and gives a wrong version, while cutting at 0x24 leaves just "DUSK", which no longer
    // matches and gives another game.
    const struct {
        const char* name;
        std::optional<std::vector<std::uint8_t>> bytes; // none: no file written
        std::string game;
        RomCheckResult expected;
    } cases[] = {
        {"missing file", std::nullopt, id, RomCheckResult::rom_unreadable},
        {"empty file", std::vector<std::uint8_t>{}, id, RomCheckResult::rom_unreadable},
        {"folder.z64", std::nullopt, id, RomCheckResult::rom_unreadable},
        {"three bytes", std::vector<std::uint8_t>{0x80, 0x37, 0x12}, id, RomCheckResult::rom_not_n64},
        {"unknown byte order", unknown_order, id, RomCheckResult::rom_not_n64},
        {"other release", other_release, id, RomCheckResult::rom_wrong_version},
        {"other release, byte-swapped", storage_test::to_v64(other_release), id, RomCheckResult::rom_wrong_version},
        {"other game", other_game, id, RomCheckResult::rom_other_game},
        {"other game, no header name to tell", other_game, nameless, RomCheckResult::rom_wrong_version},
        {"truncated after the header", std::vector<std::uint8_t>(native.begin(), native.begin() + 0x40), id,
         RomCheckResult::rom_wrong_version},
        {"truncated inside the name", std::vector<std::uint8_t>(native.begin(), native.begin() + 0x24), id,
         RomCheckResult::rom_other_game},
        {"unregistered game", native, "nobody.us.1.0", RomCheckResult::rom_game_unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        if (c.bytes) write_bytes(file, *c.bytes);
        EXPECT_EQ(mavlen::select_rom(file, c.game), c.expected);
        // Rejected input must leave nothing behind. It also keeps the cases independent, since
        // most of them share one id.
        EXPECT_FALSE(fs::exists(mavlen::get_stored_rom_path(c.game)));
    }
}

TEST_F(RomStorage, AFailedStoreIsReportedAndKeepsTheEarlierCopy) {
    const std::vector<std::uint8_t> native = storage_test::make_rom(64 * 1024, header_name, 5);
    const std::string id = register_test_game(dir, "store.us.1.0", native);
    write_bytes(dir / "game.z64", native);
    ASSERT_EQ(mavlen::select_rom(dir / "game.z64", id), RomCheckResult::rom_ok);

    // A folder in the way of the temporary file makes the write fail.
    fs::create_directories(mavlen::temp_file_path(mavlen::get_stored_rom_path(id)) / "x");
    // The folder "x" inside keeps the obstacle from being deleted like an empty folder. The copy
    // stored before must survive the failed attempt.
    EXPECT_EQ(mavlen::select_rom(dir / "game.z64", id), RomCheckResult::rom_not_stored);
    EXPECT_EQ(read_bytes(mavlen::get_stored_rom_path(id)), native);

    // With no folder to write to, the dump itself is still good, so the result names the store and
    // not the ROM.
    mavlen::set_config_path(dir / "no such folder");
    EXPECT_EQ(mavlen::select_rom(dir / "game.z64", id), RomCheckResult::rom_not_stored);
}

TEST_F(RomStorage, StartCheckKeepsGoodStoredRomsAndDeletesChangedOnes) {
    const std::vector<std::uint8_t> native = storage_test::make_rom(64 * 1024, header_name, 6);
    const std::string id = register_test_game(dir, "check.us.1.0", native);
    write_bytes(dir / "game.n64", storage_test::to_n64(native));
    ASSERT_EQ(mavlen::select_rom(dir / "game.n64", id), RomCheckResult::rom_ok);

    mavlen::check_all_stored_roms();
    EXPECT_TRUE(mavlen::is_rom_valid(id));

    ASSERT_TRUE(mavlen::load_stored_rom(id));
    // The span views memory held by mavlen; it is copied into a vector so that it can be compared.
    const std::span<std::uint8_t> rom = mavlen::get_rom();
    EXPECT_EQ(std::vector<std::uint8_t>(rom.begin(), rom.end()), native);

    std::vector<std::uint8_t> changed = native;
    // Byte 100 lies past the name, which ends at 0x2A, so the digest has to notice the change.
    changed[100] ^= 0xFF;
    write_bytes(mavlen::get_stored_rom_path(id), changed);
    // The second check must withdraw the validity found by the first and delete the file.
    mavlen::check_all_stored_roms();
    EXPECT_FALSE(mavlen::is_rom_valid(id));
    EXPECT_FALSE(fs::exists(mavlen::get_stored_rom_path(id)));
}

TEST_F(RomStorage, BootLoadRejectsChangedOrUnknownRoms) {
    const std::vector<std::uint8_t> native = storage_test::make_rom(4096, header_name, 7);
    const std::string id = register_test_game(dir, "boot.us.1.0", native);
    // An unregistered id is reported by the return value, without an exception.
    EXPECT_FALSE(mavlen::load_stored_rom("unknown.us.1.0"));
    EXPECT_FALSE(mavlen::load_stored_rom(id)); // nothing stored yet

    std::vector<std::uint8_t> changed = native;
    // Changing one bit of the last byte shows that the digest reaches the end of the file.
    changed.back() ^= 1;
    write_bytes(mavlen::get_stored_rom_path(id), changed);
    EXPECT_FALSE(mavlen::load_stored_rom(id));
    // A rejected file is deleted at load time too, not just by the start check.
    EXPECT_FALSE(fs::exists(mavlen::get_stored_rom_path(id)));
}

TEST(GameRegistry, FirstRegistrationOfAnIdWins) {
    mavlen::GameEntry first;
    first.game_id = "twice.us.1.0";
    first.display_name = "First";
    mavlen::GameEntry second = first;
    second.display_name = "Second";
    EXPECT_TRUE(mavlen::register_game(first));
    // A repeated id also returns true, but the new entry is dropped: the display name stays
    // "First".
    EXPECT_TRUE(mavlen::register_game(second));
    ASSERT_NE(mavlen::find_game("twice.us.1.0"), nullptr);
    EXPECT_EQ(mavlen::find_game("twice.us.1.0")->display_name, "First");
    EXPECT_EQ(mavlen::find_game("never.us.1.0"), nullptr);
}

TEST(GameRegistryDeathTest, EmptyDisplayNameEndsTheProgram) {
    mavlen::GameEntry entry;
    entry.game_id = "nameless.display";
    // The display name is left unset. The message is a regular expression, hence the escaped full
    // stop.
    EXPECT_EXIT(mavlen::register_game(entry), ::testing::ExitedWithCode(1), "Game display name was not set\\.");
}

TEST(RomByteOrder, DetectionAndRepair) {
    using mavlen::RomByteOrder;
    // Detection looks at the first four bytes. Extra bytes do not matter, fewer than four are
    // unknown, and a single wrong byte (0x41 for 0x40) is enough to fail.
    const struct { std::vector<std::uint8_t> bytes; RomByteOrder order; } cases[] = {
        {{0x80, 0x37, 0x12, 0x40, 0xAA}, RomByteOrder::native},
        {{0x40, 0x12, 0x37, 0x80}, RomByteOrder::word_swapped},
        {{0x37, 0x80, 0x40, 0x12}, RomByteOrder::halfword_swapped},
        {{0x80, 0x37, 0x12}, RomByteOrder::unknown},
        {{}, RomByteOrder::unknown},
        {{0x80, 0x37, 0x12, 0x41}, RomByteOrder::unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(mavlen::detect_rom_byte_order(c.bytes), c.order);

    std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The second argument is XORed into the index within a group of four: with 3, position 0 takes
    // byte 3 and position 1 takes byte 2. The ninth byte belongs to no full group and stays.
    mavlen::byteswap_rom(bytes, 3);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{4, 3, 2, 1, 8, 7, 6, 5, 9}));
    // Works on the result of the first swap: 4 3 2 1 becomes 3 4 1 2, because an XOR with 1
    // exchanges neighbours.
    mavlen::byteswap_rom(bytes, 1);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{3, 4, 1, 2, 7, 8, 5, 6, 9}));
}

TEST(RomFiles, ReadAndWriteWholeFiles) {
    TempFolder dir;
    // Holds a zero, a carriage return with line feed, and 0x1A, bytes that text-mode file access
    // can change or stop at.
    const std::vector<std::uint8_t> bytes = {0, 1, 0x0D, 0x0A, 0x1A, 0xFF};
    ASSERT_TRUE(mavlen::write_file(dir / "f.bin", bytes));
    EXPECT_EQ(mavlen::read_file(dir / "f.bin"), bytes);
    // A failed read gives an empty vector, so callers cannot tell a missing file from an empty
    // one; select_rom calls both unreadable.
    EXPECT_TRUE(mavlen::read_file(dir / "missing").empty());
    EXPECT_TRUE(mavlen::read_file(dir.path()).empty());
    EXPECT_FALSE(mavlen::write_file(dir / "missing" / "f.bin", bytes));
}

} // namespace
