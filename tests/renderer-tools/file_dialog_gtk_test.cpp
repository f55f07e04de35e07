// The tools' save dialog on GTK's chooser for real, on a private X
// server: xdotool types a path as a user would, or presses Escape.
#include "lumra/tools/file_dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Waits for the dialog window, focuses it, sends the keys and records whether the
// flag was up while the dialog showed.
std::thread drive(const std::string& title, const std::string& keys, bool& sawOpen) {
    std::string wait = "W=$(timeout 60 xdotool search --sync --name '" + title +
                       "' | head -1); [ -n \"$W\" ] || exit 1; xdotool windowfocus --sync $W; sleep 1";
    return std::thread([wait, keys, &sawOpen] {
        if (std::system(wait.c_str()) != 0) ADD_FAILURE() << "no dialog: " << wait;
        sawOpen = Lumra::FileDialog::isOpen.load();
        if (std::system(keys.c_str()) != 0) ADD_FAILURE() << "xdotool: " << keys;
    });
}

class ToolsGtkDialog : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("MAVLEN_FILE_DIALOG_PATHS");
        unsetenv("MAVLEN_FILE_DIALOG_SCRIPT");
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under run_with_xvfb.sh";
        ASSERT_TRUE(Lumra::FileDialog::initialize());
        std::string templ = (fs::temp_directory_path() / "tools_gtk_XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(ToolsGtkDialog, SaveChoiceAndCancel) {
    const std::vector<Lumra::FileFilter> json{{"JSON", "json"}};
    bool sawOpen = false;
    {
        const fs::path target = dir / "lights.json";
        std::thread user = drive("Save File", "xdotool type --delay 20 '" + target.string() +
                                                  "'; sleep 0.5; xdotool key Return", sawOpen);
        const fs::path chosen = Lumra::FileDialog::getSaveFilename(json);
        user.join();
        EXPECT_EQ(chosen, target);
        EXPECT_TRUE(sawOpen);
        EXPECT_FALSE(Lumra::FileDialog::isOpen.load());
        EXPECT_FALSE(fs::exists(target));  // the dialog only names the file
    }
    {
        sawOpen = false;
        std::thread user = drive("Save File", "xdotool key Escape", sawOpen);
        EXPECT_EQ(Lumra::FileDialog::getSaveFilename(json), fs::path());
        user.join();
        EXPECT_TRUE(sawOpen);
        EXPECT_FALSE(Lumra::FileDialog::isOpen.load());
    }
    Lumra::FileDialog::finish();
}

} // namespace
