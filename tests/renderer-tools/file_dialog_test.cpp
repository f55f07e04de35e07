// The tools' dialogs in the platform layer's scripted mode: the kind of dialog and
// its filters reach the dialog (its request log), answers and cancellations come
// back as paths, and isOpen holds exactly while a dialog waits for its answer.
#include "lumra/tools/file_dialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class ToolsFileDialog : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "tools_dialog_XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        unsetenv("MAVLEN_FILE_DIALOG_PATHS");
        setenv("MAVLEN_FILE_DIALOG_LOG", (dir / "requests.log").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("MAVLEN_FILE_DIALOG_SCRIPT");
        unsetenv("MAVLEN_FILE_DIALOG_LOG");
        fs::remove_all(dir);
    }
    void script(const std::string& name, const std::string& lines) {
        std::ofstream(dir / name) << lines;
        setenv("MAVLEN_FILE_DIALOG_SCRIPT", (dir / name).c_str(), 1);
    }
    std::string requests() {
        std::ifstream in(dir / "requests.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir;
};

TEST_F(ToolsFileDialog, EachKindTakesTheNextAnswerAndPassesItsFilters) {
    script("answers.txt", "/data/packs/my pack\n/data/presets/lights.json\n/data/tmem.bin\n!cancel\n!error\n");
    const std::vector<Lumra::FileFilter> json{{"JSON", "json"}};
    const std::vector<Lumra::FileFilter> images{{"Images", "png,dds"}, {"Archives", "zip"}};
    EXPECT_EQ(Lumra::FileDialog::getDirectoryPath(), fs::path("/data/packs/my pack"));
    EXPECT_EQ(Lumra::FileDialog::getOpenFilename(json), fs::path("/data/presets/lights.json"));
    EXPECT_EQ(Lumra::FileDialog::getSaveFilename(images), fs::path("/data/tmem.bin"));
    EXPECT_EQ(Lumra::FileDialog::getSaveFilename(json), fs::path());   // cancelled
    EXPECT_EQ(Lumra::FileDialog::getOpenFilename({}), fs::path());     // failed
    EXPECT_EQ(Lumra::FileDialog::getDirectoryPath(), fs::path());      // past the end: cancelled
    EXPECT_FALSE(Lumra::FileDialog::isOpen.load());
    EXPECT_EQ(requests(),
              "folder\n"
              "open\tJSON=json\n"
              "save\tImages=png,dds\tArchives=zip\n"
              "save\tJSON=json\n"
              "open\n"
              "folder\n");
}

TEST_F(ToolsFileDialog, IsOpenWhileTheDialogWaits) {
    // The dialog reads its script from a pipe, so it waits until the answer is written.
    const fs::path pipe = dir / "answer.fifo";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    setenv("MAVLEN_FILE_DIALOG_SCRIPT", pipe.c_str(), 1);
    bool sawOpen = false;
    std::thread user([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!Lumra::FileDialog::isOpen.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawOpen = Lumra::FileDialog::isOpen.load();
        std::ofstream(pipe) << "/data/chosen folder\n";
    });
    const fs::path chosen = Lumra::FileDialog::getDirectoryPath();
    user.join();
    EXPECT_TRUE(sawOpen);
    EXPECT_EQ(chosen, fs::path("/data/chosen folder"));
    EXPECT_FALSE(Lumra::FileDialog::isOpen.load());
}

} // namespace
