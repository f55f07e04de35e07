// The GTK file chooser for real, on a private X server: xdotool types a path
// into the dialog's location field, or presses Escape, as a user would.
#include "mavlenui/app_paths.h"

#include <platform/file_dialog.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Waits for the dialog window, focuses it and sends the keys.
std::thread drive(const std::string& title, const std::string& keys) {
    // timeout gives the window 60 seconds to appear, and head keeps the first match. With no
    // window W is empty and the script exits 1, which the thread below turns into a test failure.
    std::string script = "W=$(timeout 60 xdotool search --sync --name '" + title +
                         "' | head -1); [ -n \"$W\" ] || exit 1; xdotool windowfocus --sync $W; sleep 1; " + keys;
    return std::thread([script] {
        if (std::system(script.c_str()) != 0)
            ADD_FAILURE() << "xdotool: " << script;
    });
}

// Ctrl+L opens the chooser's location field. The single quotes keep the space in "rom image.z64"
// within one shell word, so the path itself must hold no single quote.
std::string type_path(const fs::path& p) {
    return "xdotool key ctrl+l; sleep 0.5; xdotool type --delay 20 '" + p.string() +
           "'; sleep 0.5; xdotool key Return";
}

class GtkFileDialog : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("MAVLEN_FILE_DIALOG_PATHS");
        unsetenv("MAVLEN_FILE_DIALOG_SCRIPT");
        // Both are set before GTK starts: the first keeps the accessibility bridge out, the second
        // keeps settings in memory instead of the user's store.
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under run_with_xvfb.sh";
        ASSERT_TRUE(platform::file_dialog_init());
        std::string templ = (fs::temp_directory_path() / "ui2_gtk_XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        std::ofstream(dir / "rom image.z64") << "x";
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(GtkFileDialog, TypedPathIsChosenAndEscapeCancels) {
    const fs::path file = dir / "rom image.z64";
    {
        // The thread starts first and waits for the window that the call below opens; it must be
        // joined before the block ends, or its destructor terminates the program.
        std::thread user = drive("Open File", type_path(file));
        int calls = 0;
        mavlenui::open_file_dialog([&](bool ok, const fs::path& p) {
            ++calls;
            EXPECT_TRUE(ok);
            EXPECT_EQ(p, file);
        });
        user.join();
        EXPECT_EQ(calls, 1);
    }
    {
        std::thread user = drive("Open File", "xdotool key Escape");
        int calls = 0;
        mavlenui::open_file_dialog([&](bool ok, const fs::path& p) {
            ++calls;
            EXPECT_FALSE(ok);
            EXPECT_TRUE(p.empty());
        });
        user.join();
        EXPECT_EQ(calls, 1);
    }
    {
        // xdotool matches titles as patterns, so "Open File" would find this window too.
        std::thread user = drive("Open Files", type_path(file));
        std::list<fs::path> got;
        bool result = false;
        mavlenui::open_file_dialog_multiple([&](bool ok, const std::list<fs::path>& paths) {
            result = ok;
            got = paths;
        });
        user.join();
        EXPECT_TRUE(result);
        EXPECT_EQ(got, std::list<fs::path>{file});
    }
}

} // namespace
