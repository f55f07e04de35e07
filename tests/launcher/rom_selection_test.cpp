// Load ROM with files of every kind: the open-file dialog answers from a
// script (MAVLEN_FILE_DIALOG_SCRIPT), the runtime checks and stores the file
// for the registered game, and a refusal prints the user's message. Without
// a display the error box cannot open, so only its printed line is seen.
#include "mavlenui/rom_selection.h"
#include "mavlenui/theme.h"
#include "port/game_registration.h"

#include <gtest/gtest.h>
#include <mavlen/config_path.h>
#include <mavlen/game.h>
#include <mavlen/rom.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty vector, not an error, so callers that need content
// must check the size.
std::vector<char> read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// The temporary stream closes at the end of the statement, so the bytes are on file before the
// next line runs.
void write_all(const fs::path& path, const std::vector<char>& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Each test prepares files under root, passes one to choose() as the user's pick, then compares
// the returned Outcome and the file at stored() with what it expects.
class RomSelection : public testing::Test {
protected:
    // Runs once, before the first test: the registration is shared by the whole suite, while
    // folders are made anew for each test.
    static void SetUpTestSuite() {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        mavlenui::programconfig::set_program_name("ROM selection test");
        mavlen::register_game(port::supported_games[0]);
    }
    void SetUp() override {
        // The process ID keeps test processes running at the same time out of each other's
        // folders; remove_all clears what an earlier process with the same ID may have left.
        root = fs::temp_directory_path() / ("rom_selection_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "config");
        mavlen::set_config_path(root / "config");
        game_id = port::supported_games[0].game_id;
    }
    void TearDown() override {
        unsetenv("MAVLEN_FILE_DIALOG_SCRIPT");
        fs::remove_all(root);
    }

    struct Outcome {
        // Counted rather than flagged, so a callback that runs twice fails a test just as one that
        // never runs.
        int calls = 0;
        bool accepted = false;
        std::string printed;
    };
    // Answers the next dialog with `answer` and runs the selection.
    Outcome choose(const std::string& answer, const std::string& id) {
        // Static, so numbering goes on across calls and tests, and no two dialogs in a process
        // share a script name.
        static int script_number = 0;
        const fs::path script = root / ("dialog" + std::to_string(++script_number) + ".txt");
        std::ofstream(script) << answer << "\n";
        setenv("MAVLEN_FILE_DIALOG_SCRIPT", script.c_str(), 1);
        Outcome out;
        testing::internal::CaptureStdout();
        // The callback writes to the local out by reference, so it has to run before choose()
        // returns; the tests' check for one call relies on this.
        mavlenui::select_rom_file(id, [&](bool ok) {
            ++out.calls;
            out.accepted = ok;
        });
        out.printed = testing::internal::GetCapturedStdout();
        return out;
    }
    fs::path stored() const { return mavlen::get_stored_rom_path(game_id); }

    fs::path root;
    std::string game_id;
};

const std::string wrong_version =
    "This ROM is the correct game, but the wrong version.\n"
    "This project requires the NTSC-U N64 version of the game.";

TEST_F(RomSelection, RefusedFilesGiveTheirMessageAndStoreNothing) {
    std::ofstream(root / "notes.txt") << "This is a text file, not a cartridge.\n";
    fs::create_directory(root / "a folder");
    // Opening a FIFO for reading waits for a writer, and none exists here, so code that opened it
    // would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    write_all(root / "empty.z64", {});
    std::vector<char> changed = read_all(SYNTHGAME_ROM);
    // Guards the write below: 0x1234 is inside an image larger than 0x2000 bytes, and an
    // unreadable ROM, which reads as empty, stops here.
    ASSERT_GT(changed.size(), 0x2000u);
    // XOR with 1 flips the lowest bit, so the byte differs whatever its value was.
    changed[0x1234] ^= 0x01; // past the header, whose name still matches
    write_all(root / "changed.z64", changed);

    struct Case {
        const char* what;
        std::string path;
        std::string message;
    } cases[] = {
        {"a text file", (root / "notes.txt").string(), "This is not a valid ROM file."},
        {"a folder", (root / "a folder").string(), "Failed to open ROM file."},
        {"a FIFO (never read, so never blocks)", (root / "pipe").string(), "Failed to open ROM file."},
        {"an empty file", (root / "empty.z64").string(), "Failed to open ROM file."},
        {"a missing file", (root / "missing.z64").string(), "Failed to open ROM file."},
        {"the test game's ROM", TESTGAME_ROM, "This ROM is not the correct game."},
        {"the game's ROM with one byte changed", (root / "changed.z64").string(), wrong_version},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome out = choose(c.path, game_id);
        EXPECT_EQ(out.calls, 1);
        EXPECT_FALSE(out.accepted);
        EXPECT_EQ(out.printed, "[ERROR] " + c.message + "\n");
        // Checked after each case, because a file stored by one would still be there for the next.
        EXPECT_FALSE(fs::exists(stored()));
    }
}

TEST_F(RomSelection, CancelAndDialogFailureSayNothing) {
    // The empty answer becomes a script holding just a line break, and is expected to act like a
    // cancel.
    for (const char* answer : {"!cancel", "", "!error"}) {
        SCOPED_TRACE(answer);
        const Outcome out = choose(answer, game_id);
        EXPECT_EQ(out.calls, 1);
        EXPECT_FALSE(out.accepted);
        EXPECT_EQ(out.printed, "");
        EXPECT_FALSE(fs::exists(stored()));
    }
}

// Every byte order is accepted and stored in the console's order: the stored
// file equals the original image byte for byte.
TEST_F(RomSelection, TheGameInEveryByteOrderIsStoredInTheConsolesOrder) {
    const std::vector<char> native = read_all(SYNTHGAME_ROM);
    std::vector<char> word = native, half = native;
    // For each four bytes A B C D, word gets D C B A (index 3 - k) and half gets B A D C (k ^ 1
    // swaps 0 with 1 and 2 with 3). One to three bytes left at the end would stay as copied.
    for (size_t i = 0; i + 4 <= native.size(); i += 4)
        for (size_t k = 0; k < 4; ++k) {
            word[i + k] = native[i + 3 - k];
            half[i + k] = native[i + (k ^ 1)];
        }
    write_all(root / "word.v64", word);
    write_all(root / "half.n64", half);
    for (const fs::path& file : {fs::path(SYNTHGAME_ROM), root / "word.v64", root / "half.n64"}) {
        SCOPED_TRACE(file.string());
        // Without this, the file stored in the previous round could satisfy the comparison below.
        // Removing a missing file is no error, so the first round passes too.
        fs::remove(stored());
        const Outcome out = choose(file.string(), game_id);
        EXPECT_EQ(out.calls, 1);
        EXPECT_TRUE(out.accepted);
        EXPECT_EQ(out.printed, "");
        EXPECT_EQ(read_all(stored()), native);
    }
}

// A good ROM that cannot be stored (a folder in its place) is not silent.
TEST_F(RomSelection, AnAcceptedRomThatCannotBeStoredIsReported) {
    fs::create_directory(stored());
    // A file inside makes the folder non-empty, so neither a rename over it nor a plain remove can
    // clear the way. The last check proves that the failed save left its content alone.
    std::ofstream(stored() / "keep.txt") << "user data";
    const Outcome out = choose(SYNTHGAME_ROM, game_id);
    EXPECT_EQ(out.calls, 1);
    EXPECT_FALSE(out.accepted);
    EXPECT_EQ(out.printed, "[ERROR] This ROM is correct, but it could not be saved as\n" + stored().string() + "\n");
    EXPECT_TRUE(fs::is_regular_file(stored() / "keep.txt"));
}

// The ROM itself is good, so the refusal can come only from the unknown ID.
TEST_F(RomSelection, AGameThatWasNeverRegistered) {
    const Outcome out = choose(SYNTHGAME_ROM, "no.such.game");
    EXPECT_FALSE(out.accepted);
    EXPECT_EQ(out.printed, "[ERROR] An unknown error has occurred.\n");
}

} // namespace
