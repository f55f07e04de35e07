// Library files of the four preset kinds against Python's json: what a library writes
// is the text Python makes of the same document, and what Python writes (older forms,
// missing keys, duplicates, wrong types) reads as the model says or fails whole.
#include "preset_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using namespace Lumra;
using namespace presets_test;
using nlohmann::json;

// One kind's library behind one interface: built from a model document, saved,
// loaded (into a library holding the preset "sentinel") and turned into a document.
struct KindLibrary {
    // With constructed set, only the names are taken from the document and each preset is a
    // default one, which tests the defaults of the types themselves.
    std::function<void(const json& document, bool constructed)> build;
    // Both return whether they succeeded and put the reason for a failure in the string.
    std::function<bool(const std::filesystem::path&, std::string*)> save, load;
    std::function<json()> document;
    std::function<std::size_t()> size;
    std::function<bool(const std::string&)> holds;
};

// Binds one preset map and its functions into a KindLibrary. The map is captured by reference and
// the functions by value, so the map must outlive the result, while the functions passed in need
// not.
template <typename Preset>
KindLibrary kindLibrary(PresetMap<Preset>& library, std::function<Preset(const json&)> of,
                        std::function<bool(const PresetMap<Preset>&, const std::filesystem::path&, std::string*)> save,
                        std::function<bool(PresetMap<Preset>&, const std::filesystem::path&, std::string*)> load,
                        std::function<void(const PresetMap<Preset>&, json&)> toJson) {
    KindLibrary k;
    k.build = [&library, of](const json& document, bool constructed) {
        library.clear();
        // A null document stands for an empty library, which is still saved and loaded like the
        // others.
        if (document.is_null()) return;
        for (const json& e : document["presets"])
            library[e["name"].get<std::string>()] = constructed ? Preset() : of(e);
    };
    k.save = [&library, save](const std::filesystem::path& p, std::string* m) { return save(library, p, m); };
    k.load = [&library, load](const std::filesystem::path& p, std::string* m) { return load(library, p, m); };
    k.document = [&library, toJson] {
        json j;
        toJson(library, j);
        return j;
    };
    k.size = [&library] { return library.size(); };
    k.holds = [&library](const std::string& name) { return library.count(name) != 0; };
    return k;
}

// Owns one library of each kind. What of() returns points into this object, so it must stay alive
// and in place while a KindLibrary is in use.
struct Libraries {
    PresetMaterialLibrary materials;
    PresetLightsLibrary lights;
    PresetDrawCallLibrary drawCalls;
    PresetSceneLibrary scenes;

    // Picks the library by the table's kind string. The three names are tested in turn, and any
    // other string ends at the draw call library.
    KindLibrary of(const std::string& kind) {
        if (kind == "material")
            return kindLibrary<PresetMaterial>(materials, materialPresetOf, saveMaterialLibrary, loadMaterialLibrary,
                                               materialLibraryToJson);
        if (kind == "light")
            return kindLibrary<PresetLights>(lights, lightPresetOf, saveLightsLibrary, loadLightsLibrary,
                                             lightsLibraryToJson);
        if (kind == "scene")
            return kindLibrary<PresetScene>(scenes, scenePresetOf, saveSceneLibrary, loadSceneLibrary,
                                            sceneLibraryToJson);
        // The draw call library is an object around its preset map, with save, load and toJson as
        // members. The lambdas therefore ignore the map they are handed and call the object,
        // captured by pointer.
        PresetDrawCallLibrary* library = &drawCalls;
        // build, size and holds still work directly on the presets map, so clearing it through
        // build does not go through the library object.
        return kindLibrary<PresetDrawCall>(
            drawCalls.presets, drawCallPresetOf,
            [library](const PresetMap<PresetDrawCall>&, const std::filesystem::path& p, std::string* m) {
                return library->save(p, m);
            },
            [library](PresetMap<PresetDrawCall>&, const std::filesystem::path& p, std::string* m) {
                return library->load(p, m);
            },
            [library](const PresetMap<PresetDrawCall>&, json& j) { library->toJson(j); });
    }
};

// Builds each model document as a library, saves it and compares the file with Python's text.
TEST(PresetFiles, WrittenLibrariesAreThePythonText) {
    const json cases = modelTable("write_cases.json");
    // A table that lost its cases would make the loop pass without checking anything; the lower
    // bound prevents that.
    ASSERT_GE(cases.size(), 10u);
    for (const json& c : cases) {
        SCOPED_TRACE(c["name"].get<std::string>());
        TempFolder folder;
        Libraries libraries;
        KindLibrary library = libraries.of(c["kind"]);
        library.build(c["document"], c["constructed"].get<bool>());
        const std::filesystem::path path = folder.path() / "library.json";
        // A value set beforehand shows that a successful save leaves the message alone, rather
        // than clearing it.
        std::string message = "untouched";
        ASSERT_TRUE(library.save(path, &message));
        EXPECT_EQ(message, "untouched");
        // The comparison is byte for byte, so key order, indentation, number digits and the end of
        // the file all have to agree.
        EXPECT_EQ(readFile(path), c["text"].get<std::string>());
        // Only the library is left: the temporary file took its place.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
    }
}

TEST(PresetFiles, PythonWrittenFilesReadAsTheModelSays) {
    const json cases = modelTable("read_cases.json");
    ASSERT_GE(cases.size(), 25u);
    for (const json& c : cases) {
        SCOPED_TRACE(c["name"].get<std::string>());
        TempFolder folder;
        Libraries libraries;
        KindLibrary library = libraries.of(c["kind"]);
        // A library already holding a preset: a good file replaces it, a bad one does not.
        library.build(json{{"presets", json::array({json{{"name", "sentinel"}}})}}, true);
        // The sentinel preset is in the library by now, so this snapshot is what a failed load has
        // to leave behind.
        const json before = library.document();
        const std::filesystem::path path = folder.path() / "presets.json";
        writeFile(path, c["text"].get<std::string>());
        std::string message;
        const bool loaded = library.load(path, &message);
        // A string under "error" marks a file that must be refused. The message then has to name
        // the file and contain the model's words, but may say more around them.
        if (c["error"].is_string()) {
            EXPECT_FALSE(loaded);
            EXPECT_NE(message.find(path.string()), std::string::npos) << message;
            EXPECT_NE(message.find(c["error"].get<std::string>()), std::string::npos) << message;
            // A fault anywhere in the file must leave the library as it was, even if presets
            // before the fault could be read.
            EXPECT_EQ(library.document(), before);
        } else {
            EXPECT_TRUE(loaded) << message;
            EXPECT_EQ(library.document(), c["expected"]);
            // Loading replaces the contents and does not merge them, so the earlier preset is gone
            // even though the file never mentions it.
            EXPECT_FALSE(library.holds("sentinel"));
        }
        // Reading never touches the file.
        EXPECT_EQ(readFile(path), c["text"].get<std::string>());
    }
}

TEST(PresetFiles, AMissingFileIsReportedAndChangesNothing) {
    TempFolder folder;
    PresetLightsLibrary lights;
    lights["kept"] = PresetLights();
    const std::filesystem::path path = folder.path() / "absent.json";
    std::string message;
    // The load prints its message as well as returning it. The capture has to be ended by
    // GetCapturedStderr before another one can start.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(loadLightsLibrary(lights, path, &message));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(message, "Unable to open file at " + path.string() + ".\n");
    EXPECT_EQ(printed, message);
    EXPECT_EQ(lights.size(), 1u);
    EXPECT_TRUE(lights.count("kept"));
}

// Makes the save fail at two different steps, and then in a folder that does not exist. The target
// must survive each failure, whether it was a file or a folder.
TEST(PresetFiles, AFailedSaveKeepsTheOldFile) {
    TempFolder folder;
    PresetSceneLibrary scenes;
    scenes["new"] = PresetScene();
    struct Case {
        const char* name;
        const char* blocker;  // made a folder so that the save's step fails
        const char* start;    // the message's start
    };
    const Case cases[] = {
        {"temporary file cannot be made", "target.json.temp", "Unable to save file to "},
        {"rename over a folder fails", nullptr, "Error when saving file to "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder f;
        std::filesystem::path target = f.path() / "target.json";
        if (c.blocker != nullptr) {
            writeFile(target, "old contents");
            // A folder under the temporary file's name stops the save at its first step, before
            // the target is touched.
            std::filesystem::create_directory(f.path() / c.blocker);
        } else {
            // A non-empty folder in the target's place cannot be replaced by the rename.
            std::filesystem::create_directories(target / "inside");
        }
        std::string message;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(saveSceneLibrary(scenes, target, &message));
        testing::internal::GetCapturedStderr();
        // Finding the text at position 0 makes this a test of how the message starts. What follows
        // the path is not compared, since it can hold the system's own error text.
        EXPECT_EQ(message.rfind(std::string(c.start) + target.string(), 0), 0u) << message;
        if (c.blocker != nullptr) {
            EXPECT_EQ(readFile(target), "old contents");
        } else {
            EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));
            // In this case the temporary file was written before the rename failed, so the save
            // has to remove it again.
            EXPECT_FALSE(std::filesystem::exists(f.path() / "target.json.temp"));
        }
    }
    // A folder that does not exist.
    std::string message;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(saveSceneLibrary(scenes, folder.path() / "no" / "such.json", &message));
    testing::internal::GetCapturedStderr();
    // Without its parent folder the temporary file cannot be made, so the message has the same
    // start as in the first case; here it is compared in full.
    EXPECT_EQ(message, "Unable to save file to " + (folder.path() / "no" / "such.json").string() + ".\n");
}

// Uses two separate sets of libraries, so nothing can pass from the written side to the read side
// except through the file.
TEST(PresetFiles, SavedLibrariesLoadBackEqual) {
    // Every kind through save and load, the empty light preset included.
    const json cases = modelTable("write_cases.json");
    for (const json& c : cases) {
        SCOPED_TRACE(c["name"].get<std::string>());
        TempFolder folder;
        Libraries written, read;
        KindLibrary a = written.of(c["kind"]), b = read.of(c["kind"]);
        a.build(c["document"], c["constructed"].get<bool>());
        const std::filesystem::path path = folder.path() / "round.json";
        // The message pointer may be null, for callers that need just the result.
        ASSERT_TRUE(a.save(path, nullptr));
        std::string message;
        ASSERT_TRUE(b.load(path, &message)) << message;
        // The presets are compared through their documents, so a field that the file form left out
        // would not be noticed here; the text comparison with Python covers that.
        EXPECT_EQ(b.document(), a.document());
        EXPECT_EQ(b.size(), a.size());
    }
}

TEST(PresetFiles, MaterialValuesAsTheFileForm) {
    // A record written and read back is identical; 0.1 is the float's double.
    MaterialAttributes m;
    m.uvDetailScale = 0.1f;
    // The largest 32-bit value must be written as unsigned; through a signed integer it would come
    // out as -1.
    m.lightGroupMaskBits = 4294967295u;
    m.enabledAttributes = MaterialAttributes::DepthDecalBias;
    m.diffuseColorMix = {0.25f, 0.5f, 0.75f, 1.0f};
    const json j = m;
    EXPECT_EQ(j.size(), 19u);
    // The float nearest to 0.1 is slightly above it. Widened to double it prints with these
    // digits, and reading them back and narrowing gives the same float.
    EXPECT_EQ(j["uvDetailScale"].dump(), "0.10000000149011612");
    EXPECT_EQ(j["lightGroupMaskBits"].dump(), "4294967295");
    EXPECT_EQ(j["enabledAttributes"].get<std::uint32_t>(), 0x40000u);
    const MaterialAttributes back = j.get<MaterialAttributes>();
    // Compares the whole record's bytes, so a field missing from either direction of the
    // conversion would show if its value differs from the default.
    EXPECT_EQ(std::memcmp(&back, &m, sizeof m), 0);
    // A light object has exactly the twelve keys.
    EXPECT_EQ(json(newLightDescription({1, 2, 3})).size(), 12u);
}

} // namespace
