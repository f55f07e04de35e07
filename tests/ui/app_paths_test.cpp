// The application folder (portable marker or XDG data folder), asset paths
// beside the executable, and the open-file dialogs in their scripted mode.
#include "mavlenui/app_paths.h"
#include "mavlenui/theme.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace mavlenui;

namespace {

// Checks how the application folder follows from a marker in the working directory and from
// environment variables, where assets are looked up, and what the file dialogs report when the
// environment answers for them. Working directory and environment belong to the whole process, so
// the fixture moves each test into its own temporary folder, records the variables it may change
// and puts everything back afterwards. The dialog tests go through two small helpers that gather
// what the callback receives into an Answer.
class AppPathsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { programconfig::set_program_id("DHVLMavlenized"); }
    void SetUp() override {
        old_cwd = fs::current_path();
        std::string templ = (fs::temp_directory_path() / "ui2_paths_XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer itself, so dir may be taken from templ only
        // after this call.
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        fs::current_path(dir);
        save_env("XDG_DATA_HOME");
        save_env("HOME");
        save_env("MAVLEN_FILE_DIALOG_PATHS");
        save_env("MAVLEN_FILE_DIALOG_SCRIPT");
        // Values inherited from the caller's shell would otherwise answer the dialogs. They are
        // saved above, so unsetting them loses nothing.
        unsetenv("MAVLEN_FILE_DIALOG_PATHS");
        unsetenv("MAVLEN_FILE_DIALOG_SCRIPT");
    }
    void TearDown() override {
        // The working directory is restored before the folder is deleted, so the process is not
        // left in a directory that no longer exists.
        fs::current_path(old_cwd);
        fs::remove_all(dir);
        // An empty optional means the variable was unset, and it is unset again rather than set to
        // an empty string, which getenv would report differently.
        for (auto& [name, value] : saved)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }
    void save_env(const std::string& name) {
        // The text is copied into a string because a later setenv or unsetenv may invalidate the
        // pointer from getenv.
        const char* v = std::getenv(name.c_str());
        saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    fs::path old_cwd, dir;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(AppPathsTest, PortableMarkerMakesTheWorkingDirectoryTheAppFolder) {
    setenv("XDG_DATA_HOME", "/somewhere/data", 1);
    EXPECT_EQ(get_app_folder_path(), fs::path("/somewhere/data/DHVLMavlenized"));
    // The temporary stream is destroyed at the end of the statement, so the empty marker is on
    // disk before the next check. XDG_DATA_HOME is still set, which shows that the marker wins
    // over it.
    std::ofstream(dir / "portable.txt") << "";
    // The temporary folder may be reached through a symbolic link, so the expected path is the
    // resolved one.
    EXPECT_EQ(get_app_folder_path(), fs::canonical(dir));
    // The file has to go first, since a directory cannot be created under a name that a file
    // holds.
    fs::remove(dir / "portable.txt");
    fs::create_directory(dir / "portable.txt"); // a folder of that name counts too
    EXPECT_EQ(get_app_folder_path(), fs::canonical(dir));
}

TEST_F(AppPathsTest, DataFolderFollowsTheXdgRules) {
    struct Case {
        const char* xdg; // null: unset
        const char* home;
        const char* want;
    } cases[] = {
        {"/x/share", "/home/u", "/x/share/DHVLMavlenized"},
        {"relative/share", "/home/u", "/home/u/.local/share/DHVLMavlenized"}, // relative values are ignored
        {nullptr, "/home/v", "/home/v/.local/share/DHVLMavlenized"},
        {nullptr, "", ""}, // nothing known: empty, and the start-up creates nothing
    };
    for (const Case& k : cases) {
        // Both variables are set afresh for each case; without the unset, the third case would
        // still see the relative value of the second.
        k.xdg ? setenv("XDG_DATA_HOME", k.xdg, 1) : unsetenv("XDG_DATA_HOME");
        setenv("HOME", k.home, 1);
        EXPECT_EQ(get_app_folder_path(), fs::path(k.want)) << (k.xdg ? k.xdg : "(unset)") << " " << k.home;
    }
}

TEST_F(AppPathsTest, AssetsLieBesideTheExecutable) {
    // The fixture has moved the working directory elsewhere, so this also shows that the path does
    // not depend on it.
    EXPECT_EQ(get_program_path(), fs::path(TEST_BINARY_DIR));
    EXPECT_EQ(get_asset_path("mavlen.rcss"), fs::path(TEST_BINARY_DIR) / "assets" / "mavlen.rcss");
    EXPECT_EQ(get_asset_path("promptfont/promptfont.ttf"),
              fs::path(TEST_BINARY_DIR) / "assets" / "promptfont" / "promptfont.ttf");
}

// calls lets a test notice a callback that ran twice or not at all, which ok and paths alone would
// not show.
struct Answer {
    int calls = 0;
    bool ok = false;
    std::vector<fs::path> paths;
};

Answer ask_multiple() {
    Answer a;
    // The lambda holds a reference to the local answer, so the helper relies on the callback
    // running before the dialog function returns.
    open_file_dialog_multiple([&](bool ok, const std::list<fs::path>& paths) {
        ++a.calls;
        a.ok = ok;
        a.paths.assign(paths.begin(), paths.end());
    });
    return a;
}

Answer ask_one() {
    Answer a;
    open_file_dialog([&](bool ok, const fs::path& path) {
        ++a.calls;
        a.ok = ok;
        // A refused dialog passes an empty path. Leaving it out gives an empty list, so both
        // helpers can be compared in the same way.
        if (!path.empty())
            a.paths.push_back(path);
    });
    return a;
}

TEST_F(AppPathsTest, ScriptedDialogAnswers) {
    struct Case {
        const char* answer;
        bool ok;
        std::vector<fs::path> multiple, single;
    } cases[] = {
        {"!cancel", false, {}, {}},
        {"", false, {}, {}},
        {"!error", false, {}, {}},
        {"/a/one.zip\t/b/two words.zip\t/c/three.nrm", true,
         {"/a/one.zip", "/b/two words.zip", "/c/three.nrm"}, {"/a/one.zip"}},
        {"/rom.z64", true, {"/rom.z64"}, {"/rom.z64"}},
    };
    for (const Case& k : cases) {
        setenv("MAVLEN_FILE_DIALOG_PATHS", k.answer, 1);
        // One value answers both dialogs. Tabs separate paths and spaces belong to them, so the
        // fourth case yields three paths for the multiple dialog and the first of them for the
        // single one.
        Answer m = ask_multiple(), s = ask_one();
        EXPECT_EQ(m.calls, 1);
        EXPECT_EQ(s.calls, 1);
        EXPECT_EQ(m.ok, k.ok) << k.answer;
        EXPECT_EQ(s.ok, k.ok) << k.answer;
        EXPECT_EQ(m.paths, k.multiple) << k.answer;
        EXPECT_EQ(s.paths, k.single) << k.answer;
    }

    // A script file: one answer per dialog, then cancellations.
    std::ofstream(dir / "answers.txt") << "/first.z64\r\n!cancel\n/m/1\t/m/2\n";
    // MAVLEN_FILE_DIALOG_PATHS still holds /rom.z64 from the last case, so the answers below also
    // show that the script takes precedence, even once it has run out.
    setenv("MAVLEN_FILE_DIALOG_SCRIPT", (dir / "answers.txt").c_str(), 1);
    // Declarators are evaluated from left to right, so each call takes the next line, and both
    // kinds of dialog advance through the same script.
    Answer a1 = ask_one(), a2 = ask_multiple(), a3 = ask_multiple(), a4 = ask_one();
    EXPECT_TRUE(a1.ok);
    // The first line ends in \r\n, and the carriage return must not become part of the path.
    EXPECT_EQ(a1.paths, std::vector<fs::path>{"/first.z64"});
    EXPECT_FALSE(a2.ok);
    EXPECT_TRUE(a3.ok);
    // The outer parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(a3.paths, (std::vector<fs::path>{"/m/1", "/m/2"}));
    EXPECT_FALSE(a4.ok) << "past the end of the script";
    EXPECT_TRUE(a4.paths.empty());
}

} // namespace
