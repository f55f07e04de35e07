// Local files that are not what they should be: folders, FIFOs, devices,
// files far larger than any save or ROM, names no file system takes. Each ends
// in a defined result and a message, never a block, an abort or unbounded memory.
#include "mavlen_config/config.h"
#include "mavlen/config_path.h"
#include "mavlen/game.h"
#include "mavlen_core/game_status.h"
#include "mavlen/rom.h"
#include "mavlen/safe_file.h"
#include "mavlen/save.h"
#include "save_writer_wait.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mavlen::SaveFileStatus;
using storage_test::read_bytes;
using storage_test::TempFolder;
using storage_test::write_bytes;

constexpr std::size_t eeprom_16k = 2048;

// Runs `body` on a thread of its own; fails instead of hanging when it blocks.
template <typename F> auto within(std::chrono::seconds limit, F body) {
    auto task = std::async(std::launch::async, body);
    if (task.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "blocked for more than " << limit.count() << " s";
        std::_Exit(2);  // the blocked thread cannot be joined
    }
    return task.get();
}

// A sparse file of `size` bytes: its length is what matters, not its blocks.
void make_sparse(const fs::path& path, std::uint64_t size) {
    write_bytes(path, {0x80, 0x37, 0x12, 0x40});
    fs::resize_file(path, size);
}

enum class Kind { folder, fifo, link_to_dev_zero, huge };

const struct { Kind kind; const char* name; } odd_files[] = {
    {Kind::folder, "a folder"},
    {Kind::fifo, "a FIFO"},
    {Kind::link_to_dev_zero, "a link to /dev/zero"},
    {Kind::huge, "a 3 GiB file"},
};

void make_odd(Kind kind, const fs::path& path) {
    switch (kind) {
    case Kind::folder: fs::create_directories(path); break;
    case Kind::fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
    case Kind::link_to_dev_zero: fs::create_symlink("/dev/zero", path); break;
    case Kind::huge: make_sparse(path, 3ull << 30); break;
    }
}

TEST(BoundedReads, OddFilesAreRefusedWithAReason) {
    TempFolder dir;
    for (const auto& c : odd_files) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / "odd";
        make_odd(c.kind, path);
        std::string why;
        const auto bytes = within(20s, [&] { return mavlen::read_regular_file(path, {1u << 20}, &why); });
        EXPECT_FALSE(bytes.has_value());
        EXPECT_FALSE(why.empty());
        // The ROM reader and the JSON reader take the same path.
        EXPECT_TRUE(within(20s, [&] { return mavlen::read_file(path); }).empty());
        nlohmann::json json;
        EXPECT_FALSE(within(20s, [&] { return mavlen::read_json_with_backup(path, json); }));
        fs::remove_all(path);
    }
    // A regular file within the bound is read whole; past it only when truncation is asked for.
    write_bytes(dir / "small", {1, 2, 3, 4, 5});
    EXPECT_EQ(mavlen::read_regular_file(dir / "small", {5}), (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_FALSE(mavlen::read_regular_file(dir / "small", {4}).has_value());
    std::uint64_t size = 0;
    EXPECT_EQ(mavlen::read_regular_file(dir / "small", {2, true}, nullptr, &size), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(size, 5u);
}

class SaveFaults : public ::testing::Test {
protected:
    void SetUp() override {
        mavlen::set_config_path(dir.path());
        mavlen::set_save_type(mavlen::SaveType::save_eeprom_16k);
    }
    void TearDown() override {
        mavlen::join_save_thread();
        mavlen::exit_flag.store(false);
    }
    SaveFileStatus start() { return mavlen::init_saving(nullptr, "dhvl.us.1.0"); }
    fs::path save_path() const { return dir / "saves" / "dhvl.us.1.0.bin"; }
    std::vector<std::uint8_t> save_data() const {
        std::vector<std::uint8_t> data(eeprom_16k);
        mavlen::save_read_bytes(data.data(), 0, data.size());
        return data;
    }
    TempFolder dir;
};

TEST_F(SaveFaults, OddSaveFilesGiveAnEmptySaveWithoutBlocking) {
    fs::create_directories(dir / "saves");
    for (const auto& c : odd_files) {
        SCOPED_TRACE(c.name);
        make_odd(c.kind, save_path());
        if (c.kind == Kind::huge) {
            // Its first bytes are taken, as of any file of the wrong size; the rest is never read.
            EXPECT_EQ(within(20s, [&] { return start(); }), SaveFileStatus::wrong_size);
            EXPECT_EQ(save_data()[0], 0x80);
        } else {
            EXPECT_EQ(within(20s, [&] { return start(); }), SaveFileStatus::missing);
            EXPECT_EQ(save_data(), std::vector<std::uint8_t>(eeprom_16k, 0));
        }
        mavlen::join_save_thread();
        fs::remove_all(save_path());
    }
}

TEST_F(SaveFaults, AShorterFileLeavesTheRestOfTheSaveDataUnchanged) {
    fs::create_directories(dir / "saves" / "mod");
    write_bytes(dir / "saves" / "mod" / "short.bin", std::vector<std::uint8_t>(100, 0x11));
    start();
    mavlen::save_fill_bytes(0, eeprom_16k, 0x77);
    EXPECT_EQ(mavlen::change_save_file("mod", "short"), SaveFileStatus::wrong_size);
    const std::vector<std::uint8_t> data = save_data();
    for (std::size_t i = 0; i < eeprom_16k; ++i) ASSERT_EQ(data[i], i < 100 ? 0x11 : 0x77) << i;
}

TEST_F(SaveFaults, UnusableNamesAreRefusedBeforeTheFileChanges) {
    start();
    const std::string too_long(300, 'a');
    const struct { std::string folder, name; } cases[] = {
        {"mod", too_long}, {too_long, "slot"}, {"mod", "tab\there"}, {"mod", "a:b"}, {"mod", "what?"},
        {"mod", " slot"},  {"mod", "new\nline"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mavlen::change_save_file(c.folder, c.name), SaveFileStatus::invalid_name) << c.name;
        EXPECT_EQ(mavlen::get_save_file_path(), save_path());
    }
    // Names mods really use still work.
    EXPECT_EQ(mavlen::change_save_file("some.mod-id_2", "Slot 1"), SaveFileStatus::missing);
    EXPECT_EQ(mavlen::get_save_file_path(), dir / "saves" / "some.mod-id_2" / "Slot 1.bin");
}

TEST_F(SaveFaults, AFolderThatCannotBeMadeKeepsTheOldFile) {
    start();
    write_bytes(dir / "saves" / "blocked", {1});  // a file where the mod's folder would go
    const std::uint8_t value = 0x5C;
    EXPECT_EQ(mavlen::change_save_file("blocked", "slot"), SaveFileStatus::unusable);
    EXPECT_EQ(mavlen::get_save_file_path(), save_path());
    mavlen::save_write_bytes(&value, 1, 1);
    mavlen::join_save_thread();
    EXPECT_EQ(read_bytes(save_path()).at(1), value);
}

TEST_F(SaveFaults, TheWriterFlushesAndStopsWhenTheRuntimeExits) {
    start();
    const std::uint8_t first = 0x31, second = 0x32;
    mavlen::save_write_bytes(&first, 5, 1);
    mavlen::exit_flag.store(true);
    ASSERT_TRUE(storage_test::wait_for_writer_end());
    // The change made before the exit reached the file, without a join.
    ASSERT_EQ(read_bytes(save_path()).at(5), first);
    const std::uint64_t writes = mavlen::save_file_write_count();
    const std::uint64_t passes = mavlen::save_writer_pass_count();
    // The writer has ended: later changes wait for nothing and are not written.
    mavlen::save_write_bytes(&second, 5, 1);
    EXPECT_EQ(mavlen::save_writer_pass_count(), passes);
    EXPECT_EQ(mavlen::save_file_write_count(), writes);
    EXPECT_EQ(read_bytes(save_path()).at(5), first);
}

TEST(SafeFiles, TheBackupIsReplacedByARenameNotRewrittenInPlace) {
    TempFolder dir;
    const fs::path file = dir / "state.json";
    ASSERT_TRUE(mavlen::write_file_with_backup(file, std::vector<std::uint8_t>{1}));
    ASSERT_TRUE(mavlen::write_file_with_backup(file, std::vector<std::uint8_t>{2}));
    // A second name for the current ".bak": an in-place rewrite would show through it.
    fs::create_hard_link(mavlen::backup_file_path(file), dir / "old-backup");
    ASSERT_TRUE(mavlen::write_file_with_backup(file, std::vector<std::uint8_t>{3}));
    EXPECT_EQ(read_bytes(file), std::vector<std::uint8_t>{3});
    EXPECT_EQ(read_bytes(mavlen::backup_file_path(file)), std::vector<std::uint8_t>{2});
    EXPECT_EQ(read_bytes(dir / "old-backup"), std::vector<std::uint8_t>{1});
    EXPECT_FALSE(fs::exists(mavlen::temp_file_path(mavlen::backup_file_path(file))));
}

TEST(GameIds, OnlyPlainNamesAreRegistered) {
    const char* refused[] = {"", "..", "../up", "a/b", "a\\b", "nul:x", "tab\tid", " lead", "q?"};
    for (const char* id : refused) {
        mavlen::GameEntry entry;
        entry.game_id = id;
        entry.display_name = "Refused";
        EXPECT_FALSE(mavlen::register_game(entry)) << id;
        EXPECT_EQ(mavlen::find_game(id), nullptr) << id;
    }
    mavlen::GameEntry good;
    good.game_id = "plain.us.1.0";
    good.display_name = "Plain";
    EXPECT_TRUE(mavlen::register_game(good));
    EXPECT_NE(mavlen::find_game("plain.us.1.0"), nullptr);
}

TEST(RomFaults, AFolderWhereTheStoredRomShouldBeIsReportedAndKept) {
    TempFolder dir;
    mavlen::set_config_path(dir.path());
    mavlen::GameEntry entry;
    entry.game_id = "folder.us.1.0";
    entry.display_name = "Folder";
    entry.rom_hash = 1;
    ASSERT_TRUE(mavlen::register_game(entry));
    fs::create_directories(mavlen::get_stored_rom_path("folder.us.1.0") / "keep");
    EXPECT_THROW(mavlen::check_all_stored_roms(), fs::filesystem_error);
    EXPECT_FALSE(mavlen::is_rom_valid("folder.us.1.0"));
    EXPECT_THROW(mavlen::load_stored_rom("folder.us.1.0"), fs::filesystem_error);
    EXPECT_TRUE(fs::exists(mavlen::get_stored_rom_path("folder.us.1.0") / "keep"));
    // A ROM offered that is far larger than any cartridge is refused without reading it.
    make_sparse(dir / "huge.z64", 3ull << 30);
    EXPECT_EQ(within(20s, [&] { return mavlen::select_rom(dir / "huge.z64", "folder.us.1.0"); }),
              mavlen::RomCheckResult::rom_unreadable);
}

TEST(ConfigFaults, AFifoOrDeviceAsTheConfigFileIsUnreadableNotABlock) {
    TempFolder dir;
    mavlen::set_config_path(dir.path());
    for (const auto& c : odd_files) {
        // A huge file is refused by the same bound the other readers test; its
        // backup copy would only cost this test the time to write it.
        if (c.kind == Kind::huge) continue;
        SCOPED_TRACE(c.name);
        make_odd(c.kind, dir / "general.json");
        mavlen::config::Config config("General", "general", false);
        config.add_bool_option("flag", "Flag", "", true);
        // Nothing readable: the defaults stand (load refuses only what its check refuses).
        EXPECT_TRUE(within(20s, [&] { return config.load(); }));
        EXPECT_EQ(config.get_option_value("flag"), mavlen::config::OptionValue(true));
        fs::remove_all(dir / "general.json");
    }
}

} // namespace
