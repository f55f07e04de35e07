// The game's configuration pages in a fresh folder: the files written with the
// defaults, read back with Python's json module, and the getters.
#include "port/config_pages.h"

#include "mavlen/config_path.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// One fresh folder and one creation of the pages per process.
const std::filesystem::path& folder() {
    // The initialiser runs at the first call only, and later calls return the same path. mkdtemp
    // creates just the top folder; "not" and "yet" are left for the page creation to make.
    static const std::filesystem::path path = [] {
        std::string templ = (std::filesystem::temp_directory_path() / "port1_config_XXXXXX").string();
        if (mkdtemp(templ.data()) == nullptr) std::abort();
        std::filesystem::path p = std::filesystem::path(templ) / "not" / "yet";
        mavlen::set_config_path(p);
        port::create_config_pages();
        return p;
    }();
    return path;
}

// The script is put between single quotes for the shell, so it must not contain one itself. The
// folder arrives as sys.argv[1]. Only standard output is collected, so a script that fails shows
// up as missing text in the comparison.
std::string python(const std::string& script) {
    std::string command = "/usr/bin/python3 -c '" + script + "' " + folder().string();
    std::string out;
    std::FILE* p = popen(command.c_str(), "r");
    std::array<char, 1024> buf;
    std::size_t n;
    while (p != nullptr && (n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    if (p != nullptr) pclose(p);
    return out;
}

TEST(ConfigPages, FreshFolderGetsFilesWithTheDefaults) {
    ASSERT_TRUE(std::filesystem::is_directory(folder())) << "missing parents are created";
    // Every value the port adds, as the files hold them.
    std::string out = python(
        "import json, sys, os\n"
        "d = sys.argv[1]\n"
        "for page, keys in ((\"general\", (\"note_saving_mode\", \"analog_cam_mode\", \"analog_camera_sensitivity\","
        " \"third_person_camera_invert_mode\", \"first_person_invert_mode\", \"flying_and_swimming_invert_mode\")),"
        " (\"graphics\", (\"cutscene_aspect_ratio_mode\",)), (\"sound\", (\"bgm_volume\",))):\n"
        "    doc = json.load(open(os.path.join(d, page + \".json\")))\n"
        "    flat = doc.get(\"options\", doc)\n"
        "    print(page, *[\"%s=%s\" % (k, flat[k]) for k in keys])\n");
    // Choices are saved by name and numbers as plain numbers. The script prints one line per page,
    // with the keys in the order it lists them.
    EXPECT_EQ(out,
              "general note_saving_mode=On analog_cam_mode=Off analog_camera_sensitivity=3 "
              "third_person_camera_invert_mode=InvertX first_person_invert_mode=InvertY "
              "flying_and_swimming_invert_mode=InvertY\n"
              "graphics cutscene_aspect_ratio_mode=Clamp16x9\n"
              "sound bgm_volume=100\n");
}

TEST(ConfigPages, GettersReadTheSavedValues) {
    // Called for its effect: it creates the pages when this test runs alone.
    folder();
    // The getters return the position of the choice, and On comes first: On is 0 and Off is 1.
    EXPECT_EQ(port::get_note_saving_mode(), 0u);
    EXPECT_EQ(port::get_analog_cam_mode(), 1u);
    EXPECT_EQ(port::get_analog_camera_sensitivity(), 3.0);
    EXPECT_EQ(port::get_third_person_camera_invert_mode(), 1u);
    EXPECT_EQ(port::get_first_person_invert_mode(), 2u);
    EXPECT_EQ(port::get_flying_and_swimming_invert_mode(), 2u);
    EXPECT_EQ(port::get_cutscene_aspect_ratio_mode(), 1u);
    EXPECT_EQ(port::get_bgm_volume(), 100);
    EXPECT_EQ(port::get_camera_invert_mode(), 0u) << "no page declares it: InvertNone, no exception";
    port::sound_config().set_option_value("bgm_volume", 99.9);
    // The fraction is cut off, not rounded: 99.9 gives 99.
    EXPECT_EQ(port::get_bgm_volume(), 99);
}

TEST(ConfigPages, SensitivityIsHiddenWhileTheAnalogCameraIsOff) {
    folder();
    mavlen::config::Config& general = port::general_config();
    const std::size_t row = general.get_schema().options_by_id.at("analog_camera_sensitivity");
    // Works out the hidden state from the current values, so the first check does not depend on an
    // earlier change.
    general.update_all_dependencies();
    EXPECT_TRUE(general.is_option_hidden(row));
    // 0 is On. The variant that also updates is used because the row's visibility depends on this
    // option.
    general.set_option_value_and_update("analog_cam_mode", std::uint32_t{0});
    EXPECT_FALSE(general.is_option_hidden(row));
    EXPECT_EQ(port::get_analog_camera_sensitivity(), 3.0);
    // Back to Off, which also leaves the shared page with its default.
    general.set_option_value_and_update("analog_cam_mode", std::uint32_t{1});
    EXPECT_TRUE(general.is_option_hidden(row));
}

} // namespace
