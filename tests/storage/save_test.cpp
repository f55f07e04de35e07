/*
 * Drives the save file through the public save calls and compares the save data in memory with the
 * bytes on disk. A test points the config path at its own folder, starts the writer thread with
 * start(), changes bytes in memory, and then waits for writer passes, joins the thread or changes
 * the file before reading the result back. Write counts are compared as differences from a value
 * read before the access being measured. The writer has to be joined before start() may be called
 * again, and before the fixture deletes the folder.
 */
#include "mavlen/config_path.h"
#include "mavlen/safe_file.h"
#include "mavlen/save.h"
#include "save_writer_wait.h"
#include "temp_folder.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mavlen::SaveFileStatus;
using storage_test::read_bytes;
using storage_test::TempFolder;
using storage_test::wait_for_writer_passes;
using storage_test::write_bytes;

// 16 Kbit is 16384 bits, so 2048 bytes; this matches type 2 in the size table below.
constexpr std::size_t eeprom_16k = 2048;

class SaveFile : public ::testing::Test {
protected:
    // The folder and the save type are in place before start(), which passes neither of them.
    void SetUp() override {
        mavlen::set_config_path(dir.path());
        mavlen::set_save_type(mavlen::SaveType::save_eeprom_16k);
    }
    // Also runs after tests that did not start the writer or have already joined it, so a join
    // with no writer running has to be harmless.
    void TearDown() override { mavlen::join_save_thread(); }

    // Calling this while the writer still runs ends the program with exit code 1, as the death
    // test at the end shows.
    SaveFileStatus start() { return mavlen::init_saving(nullptr, "dhvl.us.1.0"); }
    fs::path save_path() const { return dir / "saves" / "dhvl.us.1.0.bin"; }
    // Reads the data held in memory, not the file; read_bytes(save_path()) gives the other side.
    std::vector<std::uint8_t> save_data() const {
        std::vector<std::uint8_t> data(eeprom_16k);
        mavlen::save_read_bytes(data.data(), 0, data.size());
        return data;
    }

    TempFolder dir;
};

TEST_F(SaveFile, SizesFollowTheSaveType) {
    using mavlen::SaveType;
    // The types are plain integers so that -1 and 6, just outside the range, can be tried too:
    // they give size 0 and allow nothing. Type 5 allows all three kinds and takes the largest
    // size, 0x20000 bytes.
    const struct { int type; std::size_t size; bool sram, eeprom, flash; } cases[] = {
        {0, 0, false, false, false},      {1, 512, false, true, false},     {2, 2048, false, true, false},
        {3, 32768, true, false, false},   {4, 0x20000, false, false, true}, {5, 0x20000, true, true, true},
        {-1, 0, false, false, false},     {6, 0, false, false, false},
    };
    for (const auto& c : cases) {
        const auto type = static_cast<SaveType>(c.type);
        EXPECT_EQ(mavlen::get_save_size(type), c.size) << c.type;
        EXPECT_EQ(mavlen::sram_allowed(type), c.sram) << c.type;
        EXPECT_EQ(mavlen::eeprom_allowed(type), c.eeprom) << c.type;
        EXPECT_EQ(mavlen::flashram_allowed(type), c.flash) << c.type;
    }
}

TEST_F(SaveFile, NoFileMeansZerosAndNothingWrittenUntilTheFirstAccess) {
    // Read before start(), so a write made by starting would be counted as well.
    const std::uint64_t writes = mavlen::save_file_write_count();
    EXPECT_EQ(start(), SaveFileStatus::missing);
    EXPECT_EQ(mavlen::get_save_file_path(), save_path());
    EXPECT_EQ(mavlen::get_save_folder(), dir / "saves");
    EXPECT_TRUE(fs::is_directory(dir / "saves"));
    EXPECT_EQ(save_data(), std::vector<std::uint8_t>(eeprom_16k, 0));
    // Gives the writer two passes in which it could have written; the read in save_data() must not
    // have counted as a change.
    ASSERT_TRUE(wait_for_writer_passes(mavlen::save_writer_pass_count()));
    EXPECT_EQ(mavlen::save_file_write_count(), writes);
    EXPECT_FALSE(fs::exists(save_path()));
}

TEST_F(SaveFile, OneAccessThenQuietIsOneFileWrite) {
    start();
    const std::uint64_t writes = mavlen::save_file_write_count();
    const std::uint8_t bytes[] = {1, 2, 3};
    const std::uint64_t passes = mavlen::save_writer_pass_count();
    mavlen::save_write_bytes(bytes, 100, 3);
    ASSERT_TRUE(wait_for_writer_passes(passes));
    EXPECT_EQ(mavlen::save_file_write_count(), writes + 1);
    const std::vector<std::uint8_t> file = read_bytes(save_path());
    // Three bytes changed, yet the file holds the whole 2048-byte save.
    ASSERT_EQ(file.size(), eeprom_16k);
    EXPECT_EQ(file[100], 1);
    EXPECT_EQ(file[102], 3);
}

// 200 accesses without a 10 ms pause: one write after the 129th, one more 10 ms
// after the last. Only the gaps between accesses matter: a burst whose longest
// gap the scheduler stretched to the pause proves nothing and is tried again;
// a machine that never gives one fails the test rather than skipping it.
TEST_F(SaveFile, ABurstIsWrittenAfterThe129thAccessAndAfterItEnds) {
    start();
    // Declared outside the loop so the failure message can report the last attempt's gap.
    std::chrono::steady_clock::duration longest{};
    for (int attempt = 0; attempt < 20; ++attempt) {
        // The last attempt's writes are done first.
        ASSERT_TRUE(wait_for_writer_passes(mavlen::save_writer_pass_count()));
        const std::uint64_t writes = mavlen::save_file_write_count();
        longest = {};
        auto last = std::chrono::steady_clock::now();
        for (int i = 0; i < 200; ++i) {
            // Access i sets byte i, so the 129th access is byte 128 and the burst ends at byte
            // 199.
            mavlen::save_fill_bytes(static_cast<std::size_t>(i), 1, 0x5A);
            const auto now = std::chrono::steady_clock::now();
            longest = std::max(longest, now - last);
            last = now;
        }
        ASSERT_TRUE(wait_for_writer_passes(mavlen::save_writer_pass_count()));
        // 7 ms leaves a margin of 3 ms below the writer's pause. A slower burst may have been
        // split into more writes, so its count is not judged.
        if (longest >= 7ms) continue;
        EXPECT_EQ(mavlen::save_file_write_count(), writes + 2);
        EXPECT_EQ(read_bytes(save_path())[199], 0x5A);
        return;
    }
    FAIL() << "no burst without a pause in 20 tries; the longest gap of the last was "
           << std::chrono::duration<double, std::milli>(longest).count() << " ms";
}

TEST_F(SaveFile, QuittingRightAfterAnAccessStillWritesIt) {
    // Right after start, and with the writer idle in the middle of a pass.
    for (auto idle : {0ms, 35ms}) {
        SCOPED_TRACE(idle.count());
        start();
        std::this_thread::sleep_for(idle);
        // The rounds write 0x70 and 0x93 (0x70 + 35), so the second cannot pass on the byte the
        // first left in the file.
        const std::uint8_t value = static_cast<std::uint8_t>(0x70 + idle.count());
        mavlen::save_write_bytes(&value, 2047, 1);
        // No wait for a pass here: the join itself has to get the pending change to disk. It also
        // lets the next round call start() again.
        mavlen::join_save_thread();
        EXPECT_EQ(read_bytes(save_path()).at(2047), value);
    }
}

TEST_F(SaveFile, ChangingTheFileWritesPendingChangesToTheOldOneFirst) {
    // 0x11 differs from both zero and 0x99, so the last comparison shows that the new file
    // replaced the whole save data, changed byte included.
    std::vector<std::uint8_t> other(eeprom_16k, 0x11);
    fs::create_directories(dir / "saves" / "some_mod");
    write_bytes(dir / "saves" / "some_mod" / "slot.bin", other);
    start();
    const std::uint8_t value = 0x99;
    mavlen::save_write_bytes(&value, 0, 1);
    EXPECT_EQ(mavlen::change_save_file("some_mod", "slot"), SaveFileStatus::loaded);
    EXPECT_EQ(read_bytes(save_path()).at(0), 0x99);
    EXPECT_EQ(mavlen::get_save_file_path(), dir / "saves" / "some_mod" / "slot.bin");
    EXPECT_EQ(save_data(), other);
}

TEST_F(SaveFile, ModChosenNamesMustStayInsideTheSavesFolder) {
    start();
    // Parent steps, separators of both kinds, an empty name and a lone dot are refused, and the
    // current file stays the one in use.
    for (auto [folder, name] : std::initializer_list<std::pair<const char*, const char*>>{
             {"mod", "../escape"}, {"..", "slot"}, {"mod", ""}, {"a/b", "slot"}, {"mod", "."}, {"mod", "x\\y"}}) {
        EXPECT_EQ(mavlen::change_save_file(folder, name), SaveFileStatus::invalid_name) << folder << " " << name;
        EXPECT_EQ(mavlen::get_save_file_path(), save_path());
    }
}

TEST_F(SaveFile, WrongSizedFilesAreReportedAndReadAsFarAsTheyFit) {
    // Made by hand because the files are written before start() has had a chance to create the
    // folder.
    fs::create_directories(dir / "saves");
    const struct { std::size_t size; } cases[] = {{100}, {eeprom_16k + 512}, {0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        write_bytes(save_path(), std::vector<std::uint8_t>(c.size, 0xEE));
        EXPECT_EQ(start(), SaveFileStatus::wrong_size);
        const std::vector<std::uint8_t> data = save_data();
        // With 100 bytes, 0 to 99 are 0xEE and the rest zero; with 2560, all 2048 are 0xEE and the
        // surplus is dropped; with 0, all are zero.
        for (std::size_t i = 0; i < eeprom_16k; ++i) ASSERT_EQ(data[i], i < c.size ? 0xEE : 0) << i;
        mavlen::join_save_thread();
    }
}

TEST_F(SaveFile, AnUnreadableFileFallsBackToTheBackup) {
    fs::create_directories(dir / "saves");
    // Only the backup exists at this point, and the result is loaded, not missing.
    write_bytes(mavlen::backup_file_path(save_path()), std::vector<std::uint8_t>(eeprom_16k, 0x42));
    EXPECT_EQ(start(), SaveFileStatus::loaded);
    EXPECT_EQ(save_data(), std::vector<std::uint8_t>(eeprom_16k, 0x42));
    mavlen::join_save_thread();

    fs::create_directory(save_path()); // a folder in its place cannot be read
    EXPECT_EQ(start(), SaveFileStatus::loaded);
    EXPECT_EQ(save_data(), std::vector<std::uint8_t>(eeprom_16k, 0x42));
}

TEST_F(SaveFile, AFailedWriteIsShownAndKeepsTheFile) {
    start();
    const std::uint8_t value = 1;
    mavlen::save_write_bytes(&value, 0, 1);
    mavlen::join_save_thread();
    const std::vector<std::uint8_t> before = read_bytes(save_path());

    // A folder that is not empty takes the temporary file's place, so that file can neither be
    // opened for writing nor cleared by a plain remove.
    fs::create_directories(mavlen::temp_file_path(save_path()) / "blocker");
    mavlen::save_fill_bytes(0, eeprom_16k, 0xFF);
    ::testing::internal::CaptureStderr();
    // Called on this thread with the writer already joined, so the message lands in the capture
    // and no other write interferes.
    EXPECT_FALSE(mavlen::write_save_file());
    const std::string output = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("Failed to write to the save file. Check your file permissions"), std::string::npos);
    EXPECT_EQ(read_bytes(save_path()), before);
}

TEST_F(SaveFile, AccessesAreClippedToTheSaveData) {
    start();
    const std::uint8_t bytes[] = {1, 2, 3, 4};
    // Starts at 2046, so only the first two of the four bytes fit.
    mavlen::save_write_bytes(bytes, eeprom_16k - 2, 4);
    mavlen::save_fill_bytes(eeprom_16k + 10, 4, 9);
    std::uint8_t out[6];
    // The 0xCC filling tells bytes the read set to zero from bytes it left alone: the four past
    // the end must come back as 0.
    std::memset(out, 0xCC, sizeof out);
    mavlen::save_read_bytes(out, eeprom_16k - 2, 6);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    for (int i = 2; i < 6; ++i) EXPECT_EQ(out[i], 0);
}

using SaveFileDeathTest = SaveFile;

TEST_F(SaveFileDeathTest, StartingTheWriterTwiceEndsTheProgram) {
    // The writer thread is running when the death test starts its child. In this style the child
    // runs the test again from its beginning instead of going on from a fork of a process with
    // several threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    start();
    EXPECT_EXIT(start(), ::testing::ExitedWithCode(1), "The save thread was started twice");
}

} // namespace
