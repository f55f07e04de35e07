// "controls.json": round trip, Python's view of the layout, the older layout,
// lenient elements and the fall-back for corrupt files.
#include "fixture.h"
#include "oracle.h"
#include "temp_folder.h"

#include <deadline.h>

#include <mavlen/safe_file.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

using namespace mavleninput;
using nlohmann::json;

// Each test runs on its own fixture object, and so on its own folder_ and its own controls.json.
class ControlsFile : public input_test::InputTest {
protected:
    std::filesystem::path file() const { return folder_ / "controls.json"; }
    void write(const std::string& text) { storage_test::write_text(file(), text); }
    // Reads in binary mode so that texts can be compared byte for byte. A file that cannot be
    // opened gives an empty string.
    static std::string read(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Compares every input of both single-player profiles with the default tables. The
    // controller's second slot is checked too: an input with just one default must have an empty
    // binding there, not a leftover one.
    void expect_sp_defaults() {
        for (int i = 0; i < game_input_count; ++i) {
            const auto& k = get_default_mapping(Keyboard, i);
            const auto& c = get_default_mapping(Controller, i);
            EXPECT_EQ(get_input_binding(get_sp_keyboard_profile(), i, 0), k[0]) << i;
            EXPECT_EQ(get_input_binding(get_sp_controller_profile(), i, 0), c[0]) << i;
            EXPECT_EQ(get_input_binding(get_sp_controller_profile(), i, 1), c.size() > 1 ? c[1] : InputField{}) << i;
        }
    }
    storage_test::TempFolder folder_;
};

// Gives a mappings object with a single input, so that all the others count as left out.
json mappings_with(const char* input, json slots) {
    json m = json::object();
    m[input] = std::move(slots);
    return m;
}

TEST_F(ControlsFile, MissingFileGivesDefaults) {
    // False means that nothing was read from a file, not that the library is unusable: the two
    // single-player profiles exist with their defaults.
    EXPECT_FALSE(load_input_profiles(file()));
    EXPECT_EQ(get_profile_count(), 2);
    EXPECT_EQ(get_controller_entry_count(), 0);
    expect_sp_defaults();
}

TEST_F(ControlsFile, RoundTripAndPythonSeesSortedKeysWithFourSpaces) {
    EXPECT_FALSE(load_input_profiles(file()));
    const int custom = add_input_profile("my_keys", "My keys", Keyboard, true);
    // Fills the second slot, so the round trip also covers a binding outside the first one.
    set_input_binding(custom, Z, 1, {1, 29});
    const int pad = add_input_profile("SERIAL_s1_VID_1_PID_2_VERSION_3_CRC16_4", "Controller", Controller, false);
    apply_default_bindings(pad, Controller);
    // The negative id checks that the sign survives the file.
    set_input_binding(pad, X_AXIS_NEG, 1, {4, -3});
    set_controller_profile(make_controller_identity("s1", 1, 2, 3, 4), pad);
    // This identity has no serial and points to a keyboard profile, so the entry must come back as
    // written whatever the device of its profile.
    set_controller_profile(make_controller_identity("", 0x57E, 0x2009, 0x8111, 0xABCD), custom);
    ASSERT_TRUE(save_input_profiles(file()));

    // Python reads it and writes it back in the same form: sorted keys, indent 4.
    const std::string script = "import json,sys; t=open(sys.argv[1]).read(); d=json.loads(t); "
                               "sys.stdout.write(json.dumps(d, indent=4, sort_keys=True, ensure_ascii=False)); "
                               "assert d['version']==3; assert list(d.keys())==['controllers','profiles','version']";
    // Python parses our file and prints it in the expected form, so equal texts prove both that
    // the JSON is valid and that order, indent and spacing match.
    const std::string python_form =
        input_test::run_command(std::string(input_test::python) + " -c \"" + script + "\" '" + file().string() + "'");
    // json.dumps ends without a newline, so the ones at the end of our file are removed before the
    // comparison.
    std::string ours = read(file());
    while (!ours.empty() && ours.back() == '\n') ours.pop_back();
    EXPECT_EQ(ours, python_form);

    // Snapshot, reset, read back.
    const int count = get_profile_count();
    // Copies of the values, since the reset below clears the library they come from.
    std::vector<std::tuple<std::string, std::string, int, bool>> profiles;
    std::vector<InputField> bindings;
    for (int p = 0; p < count; ++p) {
        profiles.emplace_back(get_profile_key(p), get_profile_name(p), get_profile_device(p), is_custom_profile(p));
        for (int i = 0; i < game_input_count; ++i)
            for (int s = 0; s < 2; ++s) bindings.push_back(get_input_binding(p, i, s));
    }
    // Without the reset the checks could pass on what is still in memory.
    input_test::reset_input_library();
    ASSERT_TRUE(load_input_profiles(file()));
    ASSERT_EQ(get_profile_count(), count);
    // Walks the flat list in the order it was filled: profile, then input, then slot.
    std::size_t b = 0;
    for (int p = 0; p < count; ++p) {
        EXPECT_EQ(std::make_tuple(get_profile_key(p), get_profile_name(p), int(get_profile_device(p)), is_custom_profile(p)),
                  profiles[std::size_t(p)]);
        for (int i = 0; i < game_input_count; ++i)
            for (int s = 0; s < 2; ++s) EXPECT_EQ(get_input_binding(p, i, s), bindings[b++]) << p << " " << i;
    }
    // The controller profile was added as not custom, so the custom flag has to come back
    // separately for each profile.
    EXPECT_EQ(get_custom_profiles(Keyboard), (std::vector<int>{custom}));
    ASSERT_EQ(get_controller_entry_count(), 2);
    // Entries and profiles keep their order in the file, so the indices from before the reset
    // still apply.
    EXPECT_EQ(get_controller_entry_profile(0), pad);
    EXPECT_EQ(get_controller_entry(1).identity.hash, make_controller_identity("", 0x57E, 0x2009, 0x8111, 0xABCD).hash);
    EXPECT_EQ(get_controller_entry(1).identity.crc16, 0xABCDu);
    EXPECT_EQ(get_controller_entry_profile(1), custom);
}

TEST_F(ControlsFile, OlderLayoutFillsTheSinglePlayerProfiles) {
    json root;
    // The older layout has the inputs directly under a device name, with no version and no
    // profiles array.
    root["keyboard"] = mappings_with("A", json::array({{{"input_type", 1}, {"input_id", 29}}}));
    write(root.dump());
    EXPECT_TRUE(load_input_profiles(file()));
    EXPECT_EQ(get_profile_count(), 2);
    EXPECT_EQ(get_input_binding(get_sp_keyboard_profile(), A, 0), (InputField{1, 29}));
    // Inputs the old file leaves out take their defaults; the missing
    // "controller" gives that profile all of them.
    EXPECT_EQ(get_input_binding(get_sp_keyboard_profile(), B, 0), (InputField{1, 225}));
    EXPECT_EQ(get_input_binding(get_sp_controller_profile(), C_UP, 1), (InputField{3, 8}));
    // Written back in the current layout.
    ASSERT_TRUE(save_input_profiles(file()));
    const json saved = json::parse(read(file()));
    EXPECT_EQ(saved["version"], 3);
    EXPECT_FALSE(saved.contains("keyboard"));
}

TEST_F(ControlsFile, LenientElements) {
    json root;
    root["version"] = 1;  // any value reads the current layout
    // Three bindings for an input that has two slots: the first two are kept and the third, id 6,
    // is dropped.
    json slots3 = json::array({{{"input_type", 1}, {"input_id", 4}}, {{"input_type", 1}, {"input_id", 5}},
                               {{"input_type", 1}, {"input_id", 6}}});
    json m = json::object();
    m["A"] = json::array({{{"input_type", 3}, {"input_id", 1}}});
    m["B"] = slots3;
    m["Z"] = nullptr;
    root["profiles"] = json::array({
        {{"key", "p1"}, {"name", "One"}, {"device", "Gamepad"}, {"custom", true}, {"mappings", m}},
        {{"key", "p2"}, {"name", "Two"}},                                   // no device: skipped
        {{"key", "p3"}, {"name", "Three"}, {"device", "Keyboard"}},         // no mappings: defaults
        {{"key", ""}, {"name", "Four"}, {"device", "Keyboard"}},            // no key: skipped
    });
    // The first entry names its profile by number and the second by an unknown key. The last two
    // share one identity but name different profiles, so the result shows which of them wins.
    root["controllers"] = json::array({
        {{"guid", {{"serial", ""}, {"vendor", 1}, {"product", 2}, {"version", 3}, {"crc16", 4}}}, {"profile", 5}},
        {{"guid", {{"serial", ""}, {"vendor", 1}, {"product", 2}, {"version", 3}, {"crc16", 4}}}, {"profile", "zz"}},
        {{"guid", {{"serial", "q"}, {"vendor", 9}, {"product", 9}, {"version", 9}, {"crc16", 9}}}, {"profile", "p1"}},
        {{"guid", {{"serial", "r"}, {"vendor", 9}, {"product", 9}, {"version", 9}, {"crc16", 9}}}, {"profile", "p3"}},
    });
    write(root.dump());
    EXPECT_TRUE(load_input_profiles(file()));
    // The two single-player profiles plus p1 and p3; the skipped elements take up no index.
    ASSERT_EQ(get_profile_count(), 4);
    const int p1 = find_input_profile("p1");
    const int p3 = find_input_profile("p3");
    EXPECT_EQ(find_input_profile("p2"), -1);
    // The file says "Gamepad", which is read as a controller.
    EXPECT_EQ(get_profile_device(p1), Controller);
    EXPECT_EQ(get_input_binding(p1, A, 0), (InputField{3, 1}));
    // An input that is listed with one binding gets an empty second slot; defaults are used only
    // where the whole input is null or absent.
    EXPECT_EQ(get_input_binding(p1, A, 1), InputField{});
    EXPECT_EQ(get_input_binding(p1, B, 0), (InputField{1, 4}));
    EXPECT_EQ(get_input_binding(p1, B, 1), (InputField{1, 5}));
    EXPECT_EQ(get_input_binding(p1, Z, 0), (InputField{4, 5}));    // null: the controller default
    EXPECT_EQ(get_input_binding(p1, C_UP, 1), (InputField{3, 8}));  // absent: the default
    EXPECT_EQ(get_input_binding(p3, A, 0), (InputField{1, 44}));
    // Numbers and unknown keys as profiles are dropped; one identity twice keeps the last.
    ASSERT_EQ(get_controller_entry_count(), 1);
    EXPECT_EQ(get_controller_entry_profile(0), p3);
}

TEST_F(ControlsFile, CorruptFileFallsBackToItsBackupThenToDefaults) {
    // A good file, saved twice so that the backup holds it too.
    load_input_profiles(file());
    // Differs from the default for A, which is {1, 44}, so a later check can tell the backup from
    // the defaults.
    set_input_binding(get_sp_keyboard_profile(), A, 0, {1, 30});
    ASSERT_TRUE(save_input_profiles(file()));
    ASSERT_TRUE(save_input_profiles(file()));
    ASSERT_TRUE(std::filesystem::exists(mavlen::backup_file_path(file())));

    struct Case {
        const char* name;
        std::string text;
    };
    const std::string wrong_binding =
        R"({"version":3,"profiles":[{"key":"keyboard_sp","name":"K","device":"Keyboard","mappings":{"A":[{"input_type":"one","input_id":4}]}}],"controllers":[]})";
    const std::string wrong_guid =
        R"({"version":3,"profiles":[],"controllers":[{"guid":{"serial":1},"profile":"keyboard_sp"}]})";
    // Each text has one fault that must reject the whole file, unlike the missing members and null
    // inputs tolerated above. Numbers are not bent to fit: 1.5 is not cut to 1, and 3000000000 is
    // above the 2147483647 that a signed 32-bit id can hold.
    const Case cases[] = {
        {"not JSON", "{\"version\": 3, \"profiles\": ["},
        {"binding of the wrong type", wrong_binding},
        {"guid of the wrong type", wrong_guid},
        {"no profiles array", R"({"version":3,"controllers":[]})"},
        {"profile that is not an object", R"({"version":3,"profiles":[7],"controllers":[]})"},
        {"fractional binding", R"({"version":3,"profiles":[{"key":"k","name":"K","device":"Keyboard","mappings":{"B":[{"input_type":1.5,"input_id":4}]}}],"controllers":[]})"},
        {"binding id out of range", R"({"version":3,"profiles":[{"key":"k","name":"K","device":"Keyboard","mappings":{"B":[{"input_type":1,"input_id":3000000000}]}}],"controllers":[]})"},
        {"negative type", R"({"version":3,"profiles":[{"key":"k","name":"K","device":"Keyboard","mappings":{"B":[{"input_type":-1,"input_id":3}]}}],"controllers":[]})"},
        {"huge vendor", R"({"version":3,"profiles":[],"controllers":[{"guid":{"serial":"","vendor":1e20,"product":1,"version":1,"crc16":1},"profile":"keyboard_sp"}]})"},
        {"old layout with a bad binding", R"({"keyboard":{"A":[{"input_type":"x","input_id":1}]}})"},
        {"name of the wrong type", R"({"version":3,"profiles":[{"key":"a","name":5,"device":"Keyboard"}],"controllers":[]})"},
    };
    // Kept as text because each round ends by overwriting the backup with broken JSON, and the
    // next round needs the good one again.
    const std::string backup = read(mavlen::backup_file_path(file()));
    for (const Case& c : cases) {
        // Clears what the round before loaded, so that the binding checked below can only come
        // from this load.
        input_test::reset_input_library();
        write(c.text);
        storage_test::write_text(mavlen::backup_file_path(file()), backup);
        // Reading the backup counts as success, so the caller sees true although the main file was
        // refused.
        EXPECT_TRUE(load_input_profiles(file())) << c.name;
        EXPECT_EQ(get_input_binding(get_sp_keyboard_profile(), A, 0), (InputField{1, 30})) << c.name;
        EXPECT_EQ(get_profile_count(), 2) << c.name;  // nothing of the bad file was applied

        // Without a usable backup: the defaults, never a player without bindings.
        input_test::reset_input_library();
        write(c.text);
        storage_test::write_text(mavlen::backup_file_path(file()), "[}");
        // With both files broken the result is the same as for a missing file: false, with the
        // defaults in place.
        EXPECT_FALSE(load_input_profiles(file())) << c.name;
        EXPECT_EQ(get_profile_count(), 2) << c.name;
        expect_sp_defaults();
    }
}

// A controls file that is no regular file, or larger than the 16 MiB any JSON
// file is read up to, is refused with its reason and the backup read instead:
// never a block on a FIFO, never a huge document parsed.
TEST_F(ControlsFile, OddFilesAreRefusedWithTheirReasonAndTheBackupRead) {
    load_input_profiles(file());
    set_input_binding(get_sp_keyboard_profile(), A, 0, {1, 30});
    ASSERT_TRUE(save_input_profiles(file()));
    const std::string good = read(file());
    // Valid JSON, padded past the limit: read whole, it would load.
    const std::string padded = good + std::string((16u << 20) + 1, ' ');
    // The first three kinds are refused for what they are, the last two for their size.
    enum class Kind { fifo, device, folder, sparse, padded };
    const struct Case {
        Kind kind;
        const char* name;
        const char* why;
    } cases[] = {
        {Kind::fifo, "a FIFO", "it is not a regular file"},
        {Kind::device, "a link to /dev/zero", "it is not a regular file"},
        {Kind::folder, "a folder", "it is a folder"},
        {Kind::sparse, "a sparse 2 TiB file", "it is too large"},
        {Kind::padded, "valid JSON of 16 MiB and more", "it is too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        input_test::reset_input_library();
        // The last round may have left a folder, a FIFO or a link here. remove_all handles them
        // all, and removes the link rather than the device it points to.
        std::filesystem::remove_all(file());
        storage_test::write_text(mavlen::backup_file_path(file()), good);
        switch (c.kind) {
        // Opening a FIFO for reading blocks until there is a writer, and this one has none, so the
        // type must be checked before a plain open.
        case Kind::fifo: ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); break;
        // A link to a device that supplies zeros without end, so reading up to the end of the file
        // would not finish.
        case Kind::device: std::filesystem::create_symlink("/dev/zero", file()); break;
        case Kind::folder: std::filesystem::create_directories(file()); break;
        case Kind::sparse:
            // Starts with valid JSON and is then stretched to 2^41 bytes. The added part is a hole
            // that takes up next to no disk space, but a reader that trusted the size would ask
            // for 2 TiB.
            write(good);
            std::filesystem::resize_file(file(), 1ull << 41);
            break;
        case Kind::padded: write(padded); break;
        }
        // Has to start before the load, which prints the warning.
        testing::internal::CaptureStderr();
        // A time limit of 20 seconds applies, since a load that did read the FIFO or the device
        // might not return.
        EXPECT_TRUE(test_support::within(std::chrono::seconds(20), [&] { return load_input_profiles(file()); }));
        // Compares all of the error output, so a second message would fail the test as much as a
        // wrong reason.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[WARN] Could not read the controls file " + file().string() + ": " + c.why + "\n");
        // The binding set before the save, not the default, so it was the backup that was read.
        EXPECT_EQ(get_input_binding(get_sp_keyboard_profile(), A, 0), (InputField{1, 30}));
    }
    std::filesystem::remove_all(file());
}

// A file that lists other profiles but not the single-player ones leaves
// those with their defaults, not without bindings; no "controllers" array
// still reads the profiles and reports false.
TEST_F(ControlsFile, UnlistedSinglePlayerProfilesTakeTheirDefaults) {
    // The empty mappings object is valid and gives every input of this profile its default, as the
    // last check shows for A.
    write(R"({"version":3,"profiles":[{"key":"k","name":"K","device":"Keyboard","mappings":{}}]})");
    EXPECT_FALSE(load_input_profiles(file()));
    // The listed profile is added to the two single-player ones and does not replace them.
    EXPECT_EQ(get_profile_count(), 3);
    expect_sp_defaults();
    EXPECT_EQ(get_input_binding(find_input_profile("k"), A, 0), (InputField{1, 44}));
}

// The result tells whether the member was there, not whether it was usable: an array or an object
// without it gives false, while a member that is the number 5 gives true and sets the defaults.
TEST_F(ControlsFile, LoadProfileMappingsNeedsAnObjectWithTheMember) {
    const int p = add_input_profile("x", "X", Keyboard, false);
    EXPECT_FALSE(load_profile_mappings(json::array(), p, Keyboard, "mappings"));
    EXPECT_FALSE(load_profile_mappings(json::object(), p, Keyboard, "mappings"));
    EXPECT_TRUE(load_profile_mappings(json{{"mappings", 5}}, p, Keyboard, "mappings"));
    EXPECT_EQ(get_input_binding(p, A, 0), (InputField{1, 44}));  // not an object: every input defaults
}

TEST_F(ControlsFile, KnownControllerKeepsTheProfileTheFileGave) {
    json root;
    root["version"] = 3;
    root["profiles"] = json::array({{{"key", "mine"}, {"name", "Mine"}, {"device", "Controller"}, {"custom", true}}});
    root["controllers"] = json::array(
        {{{"guid", {{"serial", "abc"}, {"vendor", 0x45E}, {"product", 0x28E}, {"version", 0x110}, {"crc16", 0}}},
          {"profile", "mine"}}});
    write(root.dump(4));
    ASSERT_TRUE(load_input_profiles(file()));
    // Only the serial differs from the entry in the file. The lookup must still find that entry by
    // its vendor, product, version and checksum, so another controller of the same model gets the
    // profile chosen for the first.
    const ControllerIdentity same_model = make_controller_identity("other", 0x45E, 0x28E, 0x110, 0);
    EXPECT_EQ(find_controller_entry(same_model), 0);
    EXPECT_EQ(get_controller_entry_profile(0), find_input_profile("mine"));
}

} // namespace
