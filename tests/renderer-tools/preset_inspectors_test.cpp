// The preset editors driven as a user drives them, on a back-end-less ImGui context:
// the naming popup and its texts, rename and delete, library files through a stubbed
// dialog, the material and draw-call field editors, the light list with its spheres,
// buttons and gizmo, and the scene editor.
#include "imgui_screen.h"
#include "lumra/tools/gizmo.h"
#include "lumra/tools/preset_inspectors.h"

#include <optional>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

using namespace Lumra;
using imguiscreen::Screen;

namespace {

constexpr float displayWidth = 1200, displayHeight = 1100;
// The editor's window on the left; the 3D view on the right of it.
constexpr float windowWidth = 560;

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::filesystem::path scratch(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "lumra-preset-editors";
    std::filesystem::create_directories(dir);
    return dir / name;
}

class Editor : public ::testing::Test {
protected:
    Editor() : screen(displayWidth, displayHeight) {
        screen.body = [this] {
            Gizmo::Context& g = Gizmo::context();
            g.newFrame();
            const ImGuiIO& io = ImGui::GetIO();
            Gizmo::AppData data;
            if (camera)
                data = Gizmo::appDataFromView(camera->view, camera->projection, {windowWidth, 0},
                                              {displayWidth - windowWidth, displayHeight},
                                              {io.MousePos.x, io.MousePos.y}, io.MouseDown[0] && !io.WantCaptureMouse);
            g.setAppData(data);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(windowWidth, displayHeight));
            ImGui::Begin("Editor", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize);
            if (editor) editor();
            ImGui::End();
            primitives = g.primitives();
            g.endFrame(ImGui::GetBackgroundDrawList());
        };
    }

    struct Camera {
        Matrix4 view;
        Matrix4 projection;
    };
    // Eye at (0, 0, 300) looking down -z; 90 degrees of vertical view.
    static Camera frontCamera() {
        Camera c;
        c.view = translationMatrix({0, 0, -300});
        c.projection = Matrix4{};
        const float aspect = (displayWidth - windowWidth) / displayHeight, n = 1, f = 5000;
        float* p = c.projection.data();
        p[0] = 1.0f / aspect;
        p[5] = 1.0f;
        p[10] = (f + n) / (n - f);
        p[11] = -1.0f;
        p[14] = 2 * f * n / (n - f);
        return c;
    }
    // Where a world point shows on the display, by the same camera.
    ImVec2 onScreen(float3 w) const {
        const float aspect = (displayWidth - windowWidth) / displayHeight;
        const float depth = 300.0f - w.z;
        const float x = w.x / depth / aspect, y = w.y / depth;
        return ImVec2(windowWidth + (x * 0.5f + 0.5f) * (displayWidth - windowWidth), (0.5f - y * 0.5f) * displayHeight);
    }

    // The list and its buttons above, the field editor below, as the inspector lays
    // them out.
    static void split(const std::function<void()>& list, const std::function<void()>& fields) {
        ImGui::BeginChild("##library", ImVec2(0, 330));
        list();
        ImGui::EndChild();
        fields();
    }
    // The popup's name field, one row above its "OK".
    void clickNameField() {
        const auto ok = screen.find("OK", "Cancel");
        ASSERT_TRUE(ok) << shown();
        screen.click(ImVec2(ok->centre.x + 30, ok->centre.y - ImGui::GetFrameHeightWithSpacing()));
    }

    std::size_t count(Gizmo::Primitive::Kind kind, float width = -1) const {
        std::size_t n = 0;
        for (const Gizmo::Primitive& p : primitives) n += p.kind == kind && (width < 0 || p.width == width);
        return n;
    }

    void settle(int frames = 2) {
        for (int i = 0; i < frames; ++i) screen.frame();
    }
    std::string shown() const { return screen.dump(); }

    Screen screen;
    std::function<void()> editor;
    std::optional<Camera> camera;
    std::vector<Gizmo::Primitive> primitives;
};

PresetMaterial material(float specularExponent) {
    PresetMaterial m;
    m.description.specularExponent = specularExponent;
    m.description.enabledAttributes = MaterialAttributes::SpecularExponent;
    return m;
}

} // namespace

// "New preset" and the popup: an empty or taken name leaves "OK" disabled with its
// text; a free name makes an unselected preset from the template.
TEST_F(Editor, NamingPopupRefusesEmptyAndTakenNames) {
    PresetMaterialLibrary library{{"a", material(7)}};
    PresetLightsLibrary lights;
    PresetMaterialInspector inspector;
    bool changed = false;
    editor = [&] {
        split([&] { changed |= inspector.inspectLibrary(library); }, [&] { inspector.inspectPreset(library, lights); });
    };
    settle();
    ASSERT_TRUE(screen.clickText("New preset")) << shown();
    settle();
    ASSERT_TRUE(screen.shows("Please enter a valid name.")) << shown();
    const auto ok = screen.find("OK", "Cancel");
    ASSERT_TRUE(ok);
    EXPECT_LT(imguiscreen::alpha(ok->color), 255u) << "OK is drawn disabled";
    screen.click(ok->centre);
    EXPECT_EQ(library.size(), 1u);
    EXPECT_TRUE(screen.shows("Please enter a valid name.")) << "the popup stays open";

    clickNameField();
    screen.type("a");
    EXPECT_TRUE(screen.shows("That name is already being used.")) << shown();
    EXPECT_FALSE(screen.shows("Please enter a valid name."));
    screen.click(screen.find("OK", "Cancel")->centre);
    EXPECT_EQ(library.size(), 1u);

    changed = false;
    clickNameField();
    screen.type("b");
    EXPECT_FALSE(screen.shows("That name is already being used.")) << shown();
    const auto enabled = screen.find("OK", "Cancel");
    EXPECT_EQ(imguiscreen::alpha(enabled->color), 255u);
    screen.click(enabled->centre);
    settle();
    ASSERT_EQ(library.count("ab"), 1u);
    EXPECT_TRUE(changed) << "a new preset is a change of the library";
    EXPECT_EQ(library.at("ab").description.enabledAttributes, 0u) << "made from the default template";
    EXPECT_TRUE(inspector.selectedPresetName.empty()) << "a new preset is not selected";
    EXPECT_FALSE(screen.shows("Interpolation")) << "the field editor shows nothing";
    EXPECT_FALSE(screen.shows("Cancel")) << "the popup closed";
}

// "Rename##preset" and "OK" unchanged does nothing; another free name moves the
// preset with its values and selects it. Deleting the selected preset empties the
// selection.
TEST_F(Editor, RenameMovesAndDeleteForgetsTheSelection) {
    PresetMaterialLibrary library{{"a", material(7)}, {"z", material(1)}};
    PresetLightsLibrary lights;
    PresetMaterialInspector inspector;
    editor = [&] {
        split([&] { inspector.inspectLibrary(library); }, [&] { inspector.inspectPreset(library, lights); });
    };
    settle();
    ASSERT_TRUE(screen.clickText("Rename", "aRename")) << shown();
    settle();
    EXPECT_EQ(std::string(inspector.newPresetName), "a");
    ASSERT_TRUE(screen.clickText("OK", "Cancel")) << shown();
    settle();
    EXPECT_EQ(library.size(), 2u);
    EXPECT_EQ(library.count("a"), 1u);
    EXPECT_FALSE(screen.shows("Cancel"));

    ASSERT_TRUE(screen.clickText("Rename", "aRename"));
    settle();
    clickNameField();
    screen.clearField();
    screen.type("c");
    ASSERT_TRUE(screen.clickText("OK", "Cancel")) << shown();
    settle();
    ASSERT_EQ(library.count("a"), 0u);
    ASSERT_EQ(library.count("c"), 1u);
    EXPECT_EQ(library.at("c").description.specularExponent, 7.0f);
    EXPECT_EQ(inspector.selectedPresetName, "c");
    EXPECT_TRUE(screen.shows("Interpolation")) << shown();

    ASSERT_TRUE(screen.clickText("Delete", "cRename"));
    settle();
    ASSERT_TRUE(screen.shows("Are you sure you want to delete this preset?")) << shown();
    ASSERT_TRUE(screen.clickText("OK", "Cancel"));
    settle();
    EXPECT_EQ(library.count("c"), 0u);
    EXPECT_EQ(library.size(), 1u);
    EXPECT_TRUE(inspector.selectedPresetName.empty());
    EXPECT_FALSE(screen.shows("Interpolation"));
}

// The library's files through the dialog: a cancelled dialog changes nothing, a file
// that is no library leaves the library and the file as they were and says why under
// the buttons, a save writes what a load reads back.
TEST_F(Editor, LibraryFilesThroughTheDialog) {
    PresetMaterialLibrary library{{"a", material(7)}};
    PresetLightsLibrary lights;
    PresetMaterialInspector inspector;
    std::filesystem::path answer;
    std::vector<bool> asked;
    inspector.chooseLibraryFile = [&](bool save) {
        asked.push_back(save);
        return answer;
    };
    bool changed = false;
    editor = [&] {
        split([&] { changed |= inspector.inspectLibrary(library); }, [&] { inspector.inspectPreset(library, lights); });
    };
    settle();
    ASSERT_TRUE(screen.clickText("Load library"));
    EXPECT_EQ(asked, std::vector<bool>{false});
    EXPECT_FALSE(changed);
    EXPECT_EQ(library.size(), 1u);

    const std::filesystem::path broken = scratch("truncated.json");
    {
        std::ofstream out(broken, std::ios::binary);
        out << "{\"presets\": [{\"name\": \"x\", \"description\": {";
    }
    const std::string bytes = readFile(broken);
    answer = broken;
    ASSERT_TRUE(screen.clickText("Load library"));
    settle();
    EXPECT_TRUE(changed) << "a load with a chosen path counts, whatever its outcome";
    EXPECT_EQ(inspector.libraryPath, broken);
    ASSERT_EQ(library.size(), 1u);
    EXPECT_EQ(library.count("a"), 1u);
    EXPECT_EQ(readFile(broken), bytes);
    EXPECT_NE(inspector.message.find(broken.string()), std::string::npos) << inspector.message;
    EXPECT_TRUE(screen.shows("Unable to read file at")) << shown();

    const std::filesystem::path saved = scratch("materials.json");
    std::filesystem::remove(saved);
    answer = saved;
    ASSERT_TRUE(screen.clickText("Save library"));
    settle();
    EXPECT_TRUE(inspector.message.empty()) << inspector.message;
    EXPECT_FALSE(screen.shows("Unable to read file at")) << "a success clears the message";
    library.clear();
    library["other"] = material(2);
    answer = saved;
    ASSERT_TRUE(screen.clickText("Load library"));
    settle();
    ASSERT_EQ(library.size(), 1u);
    EXPECT_EQ(library.at("a").description.specularExponent, 7.0f);
    EXPECT_EQ(asked, (std::vector<bool>{false, false, true, false}));
}

// The field editor: a row's box sets its bit and shows its value; the light preset
// combo's "Clear" hides the five light rows and keeps their values.
TEST_F(Editor, MaterialRowsFollowTheirBits) {
    PresetMaterial m;
    m.lightPresetName = "lamps";
    m.lightScale = 3;
    PresetMaterialLibrary library{{"a", m}};
    PresetLightsLibrary lights{{"lamps", PresetLights()}, {"other", PresetLights()}};
    PresetMaterialInspector inspector;
    inspector.selectedPresetName = "a";
    bool changed = false;
    editor = [&] {
        split([&] { inspector.inspectLibrary(library); }, [&] { changed |= inspector.inspectPreset(library, lights); });
    };
    settle();
    const auto label = screen.find("Depth decal bias");
    ASSERT_TRUE(label) << shown();
    EXPECT_LT(label->color & 0xFFFFFF, 0xFFFFFFu) << "a clear bit shows its label disabled";
    EXPECT_TRUE(screen.shows("Light scale"));
    EXPECT_TRUE(screen.shows("Light env alpha attenuation"));
    screen.click(ImVec2(label->centre.x - 70, label->centre.y));
    settle();
    EXPECT_TRUE(changed);
    EXPECT_EQ(library.at("a").description.enabledAttributes, std::uint32_t(MaterialAttributes::DepthDecalBias));
    EXPECT_EQ(screen.find("Depth decal bias")->color & 0xFFFFFF, 0xFFFFFFu) << shown();

    ASSERT_TRUE(screen.clickText("lamps", "Light preset"));
    settle();
    EXPECT_TRUE(screen.shows("other")) << shown();
    ASSERT_TRUE(screen.clickText("Clear"));
    settle();
    EXPECT_TRUE(library.at("a").lightPresetName.empty());
    EXPECT_EQ(library.at("a").lightScale, 3.0f);
    EXPECT_FALSE(screen.shows("Light scale")) << shown();
}

// "Create draw call mod": the popup opens with an empty name and "OK" disabled; the
// named preset holds the call's key, every mask bit and the template's material; the
// template's key is zero afterwards and the match cache is cleared.
TEST_F(Editor, DrawCallPresetFromTheDebugger) {
    PresetDrawCallLibrary library;
    PresetMaterialLibrary materials{{"shiny", material(9)}};
    PresetDrawCallInspector inspector;
    inspector.newPreset.materialPresetName = "shiny";
    DrawCallKey key;
    key.tmemHashes[0] = 0x1122334455667788ull;
    key.combineL = 0xABCD;
    key.geometryMode = 0x204;
    bool request = false;
    editor = [&] {
        if (request) inspector.openNewPresetPopup(key);
        request = false;
        split([&] { inspector.inspectLibrary(library); }, [&] { inspector.inspectPreset(library, materials); });
    };
    settle();
    library.findMatches(key, materials);
    ASSERT_EQ(library.keysComputed.size(), 1u);
    request = true;
    settle();
    ASSERT_TRUE(screen.shows("Please enter a valid name.")) << shown();
    EXPECT_LT(imguiscreen::alpha(screen.find("OK", "Cancel")->color), 255u);
    clickNameField();
    screen.type("quad");
    ASSERT_TRUE(screen.clickText("OK", "Cancel")) << shown();
    settle();
    ASSERT_EQ(library.presets.count("quad"), 1u);
    const PresetDrawCall& made = library.presets.at("quad");
    EXPECT_TRUE(made.key == key);
    EXPECT_EQ(made.mask.attribute, ~std::uint64_t(0));
    EXPECT_EQ(made.mask.otherModeL, 0xFFFFFFFFu);
    EXPECT_EQ(made.materialPresetName, "shiny");
    EXPECT_TRUE(made.enabled);
    EXPECT_TRUE(inspector.newPreset.key == DrawCallKey());
    EXPECT_EQ(inspector.newPreset.materialPresetName, "shiny");
    EXPECT_TRUE(library.keysComputed.empty()) << "the cache is cleared after the change";
    EXPECT_EQ(library.findMatches(key, materials).size(), 1u);
}

// The editor of one draw-call preset: its rows, other presets of the same key listed
// and chosen (the list scrolls to it once), and "Clear" of the material clearing the
// match cache.
TEST_F(Editor, DrawCallPresetEditorListsDuplicatesAndClears) {
    PresetDrawCallLibrary library;
    PresetMaterialLibrary materials{{"shiny", material(9)}};
    PresetDrawCall p;
    p.key.tmemHashes[0] = 5;
    p.key.tmemHashes[1] = 6;
    p.key.tmemHashes[2] = 7;
    p.mask.attribute = 0x100 | 0x80;
    p.materialPresetName = "shiny";
    library.presets["one"] = p;
    library.presets["two"] = p;
    PresetDrawCall other = p;
    other.key.combineH = 1;
    library.presets["three"] = other;
    PresetDrawCallInspector inspector;
    inspector.selectedPresetName = "one";
    editor = [&] {
        split([&] { inspector.inspectLibrary(library); }, [&] { inspector.inspectPreset(library, materials); });
    };
    settle();
    EXPECT_TRUE(screen.shows("Texture hashes")) << shown();
    EXPECT_TRUE(screen.shows("Combine"));
    EXPECT_EQ(screen.lines().end(), std::find_if(screen.lines().begin(), screen.lines().end(),
                                                  [](const imguiscreen::Line& l) { return l.text == "7"; }))
        << "hash 2 is not shown";
    EXPECT_TRUE(screen.find("Hash", "6")) << "hash 1 is";
    ASSERT_TRUE(screen.shows("Duplicate calls:")) << shown();
    const auto listed = std::find_if(screen.lines().rbegin(), screen.lines().rend(),
                                     [](const imguiscreen::Line& l) { return l.text == "two"; });
    ASSERT_NE(listed, screen.lines().rend());
    EXPECT_EQ(std::count_if(screen.lines().begin(), screen.lines().end(),
                            [](const imguiscreen::Line& l) { return l.text == "three"; }),
              0)
        << "a preset with another key is not a duplicate";
    const imguiscreen::Glyph& g = listed->glyphs.front();
    screen.click(ImVec2(g.x0 + 4, (g.y0 + g.y1) / 2));
    EXPECT_EQ(inspector.selectedPresetName, "two");
    settle();
    EXPECT_FALSE(inspector.scrollToSelection) << "the selected row took the scroll request";

    library.findMatches(p.key, materials);
    ASSERT_FALSE(library.keysComputed.empty());
    ASSERT_TRUE(screen.clickText("shiny", "Material preset"));
    settle();
    ASSERT_TRUE(screen.clickText("Clear"));
    settle();
    EXPECT_TRUE(library.presets.at("two").materialPresetName.empty());
    EXPECT_TRUE(library.keysComputed.empty());
    // one and three (one equal combine word is enough) still name the material.
    EXPECT_EQ(library.findMatches(p.key, materials).size(), 2u);
}

// The light list: a closed header draws no spheres; "New##light" creates point_01 and
// point_02 in front of the view, "Duplicate##light" copies the selection under the
// next free name, "Delete##light" removes it; both are disabled elsewhere.
TEST_F(Editor, LightButtonsCreateDuplicateAndDelete) {
    camera = frontCamera();
    PresetLightsLibrary library{{"lamps", PresetLights()}, {"more", PresetLights()}};
    library.at("more").lights["m"] = {newLightDescription({0, 0, 0}), true};
    PresetLightsInspector inspector;
    editor = [&] {
        split([&] { inspector.inspectLibrary(library); }, [&] { inspector.inspectLight(library); });
    };
    settle();
    EXPECT_FALSE(screen.find("New", "Duplicate")) << shown();
    EXPECT_EQ(count(Gizmo::Primitive::Kind::FilledSphere), 0u);
    ASSERT_TRUE(screen.clickText("lamps"));
    ASSERT_TRUE(screen.clickText("more"));
    settle();
    EXPECT_EQ(count(Gizmo::Primitive::Kind::FilledSphere), 1u) << "one sphere per light of an open preset";
    ASSERT_TRUE(screen.clickText("New", "Duplicate"));
    settle();
    PresetLights::LightMap& lights = library.at("lamps").lights;
    ASSERT_EQ(lights.count("point_01"), 1u);
    EXPECT_TRUE(lights.at("point_01").enabled);
    EXPECT_EQ(inspector.selectedPresetName, "lamps");
    EXPECT_EQ(inspector.selectedLightName, "point_01");
    const LightDescription& made = lights.at("point_01").description;
    EXPECT_NEAR(made.position.z, 150.0f, 1e-3f) << "150 units ahead of the eye at z 300";
    EXPECT_NEAR(made.position.x, 0.0f, 1e-3f);
    EXPECT_EQ(made.pointRadius, 15.0f);
    ASSERT_TRUE(screen.clickText("New", "Duplicate"));
    settle();
    ASSERT_EQ(lights.count("point_02"), 1u);

    lights.at("point_01").description.attenuationRadius = 77;
    lights.at("point_01").enabled = false;
    inspector.selectedLightName = "point_01";
    settle();
    // The buttons of the other preset stay disabled.
    std::vector<ImU32> duplicateColors;
    for (const imguiscreen::Line& l : screen.lines()) {
        const std::size_t at = l.text.find("Duplicate");
        if (at != std::string::npos) duplicateColors.push_back(l.glyphs[at].color);
    }
    ASSERT_EQ(duplicateColors.size(), 2u) << shown();
    EXPECT_EQ(imguiscreen::alpha(duplicateColors[0]), 255u) << "lamps holds the selection";
    EXPECT_LT(imguiscreen::alpha(duplicateColors[1]), 255u) << "more does not";
    ASSERT_TRUE(screen.clickText("Duplicate", "New"));
    settle();
    ASSERT_EQ(lights.count("point_03"), 1u);
    EXPECT_EQ(lights.at("point_03").description.attenuationRadius, 77.0f);
    EXPECT_FALSE(lights.at("point_03").enabled);
    EXPECT_EQ(inspector.selectedLightName, "point_03");
    ASSERT_TRUE(screen.clickText("Delete", "Duplicate"));
    settle();
    EXPECT_EQ(lights.count("point_03"), 0u);
    EXPECT_TRUE(inspector.selectedLightName.empty());
    EXPECT_TRUE(inspector.selectedPresetName.empty());
    EXPECT_FALSE(screen.shows("Attenuation radius"));
}

// The light's field editor: names in use or empty are refused with their texts, a free
// one renames at once; the falloff cosine follows a lowered maximum; spot lights show
// their arrow and cones.
TEST_F(Editor, LightFieldsRenameAndClampTheSpot) {
    camera = frontCamera();
    PresetLightsLibrary library{{"lamps", PresetLights()}};
    PresetLights::LightMap& lights = library.at("lamps").lights;
    lights["point_01"] = {newLightDescription({0, 0, 0}), true};
    lights["point_02"] = {newLightDescription({50, 0, 0}), true};
    PresetLightsInspector inspector;
    inspector.selectedPresetName = "lamps";
    inspector.selectedLightName = "point_01";
    editor = [&] {
        split([&] { inspector.inspectLibrary(library); }, [&] { inspector.inspectLight(library); });
    };
    settle();
    EXPECT_EQ(count(Gizmo::Primitive::Kind::Line, 3.0f), 3u) << "the translation gizmo's three axes";
    EXPECT_EQ(count(Gizmo::Primitive::Kind::Line, 5.0f), 0u) << "a point light has no arrow";
    const auto name = screen.find("Name");
    ASSERT_TRUE(name) << shown();
    screen.click(ImVec2(name->centre.x - 100, name->centre.y));
    screen.clearField();
    EXPECT_TRUE(screen.shows("Please enter a valid name.")) << shown();
    EXPECT_EQ(lights.count("point_01"), 1u);
    screen.type("point_02");
    EXPECT_TRUE(screen.shows("That name is already being used.")) << shown();
    EXPECT_EQ(lights.size(), 2u);
    screen.clearField();
    screen.type("x");
    settle();
    EXPECT_EQ(lights.count("x"), 1u);
    EXPECT_EQ(lights.count("point_01"), 0u);
    EXPECT_EQ(inspector.selectedLightName, "x");

    LightDescription& l = lights.at("x").description;
    l.spotMaxCosine = 0.9f;
    settle();
    EXPECT_EQ(count(Gizmo::Primitive::Kind::Line, 5.0f), 1u) << "the arrow";
    const std::size_t circles = count(Gizmo::Primitive::Kind::Line, 1.5f);
    l.spotMaxCosine = -0.5f;
    settle(1);
    EXPECT_EQ(l.spotFalloffCosine, -0.5f) << "lowered in the same frame";
    EXPECT_GT(count(Gizmo::Primitive::Kind::Line, 1.5f), circles) << "the two cones";
}

// A click on a light's sphere selects it, and the same click shows no translation
// gizmo in that frame; the gizmo is back from the next frame on.
TEST_F(Editor, ASphereClickSelectsWithoutTheGizmo) {
    camera = frontCamera();
    PresetLightsLibrary library{{"lamps", PresetLights()}};
    PresetLights::LightMap& lights = library.at("lamps").lights;
    lights["a"] = {newLightDescription({-60, 20, 0}), true};
    lights["b"] = {newLightDescription({80, -40, 50}), true};
    PresetLightsInspector inspector;
    inspector.selectedPresetName = "lamps";
    inspector.selectedLightName = "a";
    editor = [&] {
        split([&] { inspector.inspectLibrary(library); }, [&] { inspector.inspectLight(library); });
    };
    settle();
    ASSERT_TRUE(screen.clickText("lamps"));
    settle();
    ImGuiIO& io = ImGui::GetIO();
    screen.moveTo(onScreen({80, -40, 50}));
    EXPECT_EQ(inspector.selectedLightName, "a") << "hovering selects nothing";
    io.MouseDown[0] = true;
    screen.frame();
    EXPECT_EQ(inspector.selectedLightName, "b");
    EXPECT_EQ(count(Gizmo::Primitive::Kind::Line, 3.0f), 0u) << "no gizmo in the picking frame";
    io.MouseDown[0] = false;
    screen.frame();
    EXPECT_EQ(count(Gizmo::Primitive::Kind::Line, 3.0f), 3u);
    EXPECT_FALSE(inspector.gizmoPickedThisFrame);
    EXPECT_EQ(lights.at("b").description.position.x, 80.0f) << "the click did not drag";
}

// Dragging the gizmo's x handle moves the selected light along x under the cursor.
TEST_F(Editor, DraggingTheGizmoMovesTheLight) {
    camera = frontCamera();
    PresetLightsLibrary library{{"lamps", PresetLights()}};
    library.at("lamps").lights["a"] = {newLightDescription({0, 0, 0}), true};
    PresetLightsInspector inspector;
    inspector.selectedPresetName = "lamps";
    inspector.selectedLightName = "a";
    editor = [&] { inspector.inspectLight(library); };
    settle();
    ImGuiIO& io = ImGui::GetIO();
    // Halfway along the x handle, 64 pixels long at the light.
    const ImVec2 centre = onScreen({0, 0, 0});
    screen.moveTo(ImVec2(centre.x + 32, centre.y));
    EXPECT_EQ(Gizmo::context().hotHandle, 0);
    io.MouseDown[0] = true;
    screen.frame();
    screen.moveTo(ImVec2(centre.x + 132, centre.y + 3));
    io.MouseDown[0] = false;
    screen.frame();
    // 100 pixels of a view that is 600 units high at the light.
    const LightDescription& l = library.at("lamps").lights.at("a").description;
    EXPECT_NEAR(l.position.x, 100.0f * 600.0f / displayHeight, 0.5f);
    EXPECT_EQ(l.position.y, 0.0f);
    EXPECT_EQ(l.position.z, 0.0f);
}

// Switching "Estimate Ambient" off shows the two ambient colours in the same frame.
TEST_F(Editor, SceneAmbientRowsFollowTheSwitch) {
    PresetSceneLibrary library{{"day", PresetScene()}};
    PresetSceneInspector inspector;
    inspector.selectedPresetName = "day";
    editor = [&] {
        split([&] { inspector.inspectLibrary(library); }, [&] { inspector.inspectPreset(library); });
    };
    settle();
    EXPECT_TRUE(screen.shows("Ambient Intensity")) << shown();
    EXPECT_FALSE(screen.shows("Ambient Base Color"));
    EXPECT_TRUE(screen.shows("Eye Adaption Update Time"));
    const auto box = screen.find("Estimate Ambient");
    ASSERT_TRUE(box);
    ImGuiIO& io = ImGui::GetIO();
    screen.moveTo(ImVec2(box->centre.x - 70, box->centre.y));
    io.MouseDown[0] = true;
    screen.frame();
    io.MouseDown[0] = false;
    screen.frame();
    EXPECT_FALSE(library.at("day").estimateAmbientLight);
    EXPECT_TRUE(screen.shows("Ambient Base Color")) << shown();
    EXPECT_TRUE(screen.shows("Ambient No GI Color"));
    EXPECT_FALSE(screen.shows("Ambient Intensity"));
    // A new scene preset starts with the renderer's own values.
    ASSERT_TRUE(screen.clickText("New preset"));
    settle();
    clickNameField();
    screen.type("night");
    ASSERT_TRUE(screen.clickText("OK", "Cancel"));
    settle();
    ASSERT_EQ(library.count("night"), 1u);
    EXPECT_FLOAT_EQ(library.at("night").tonemapExposure, 0.35f);
    EXPECT_TRUE(library.at("night").estimateAmbientLight);
}

// The editors as the inspector places them: a material edit reaches the draw-call
// library's cached copy at once, a rename of a material clears the cache, and the
// debugger's request opens the "Draw call library" popup.
TEST_F(Editor, MaterialEditsReachCachedMatches) {
    PresetLibraries presets;
    presets.materials["m"] = material(4);
    PresetDrawCall p;
    p.materialPresetName = "m";
    presets.drawCalls.presets["all"] = p;
    const DrawCallKey key;
    ASSERT_EQ(presets.drawCalls.findMatches(key, presets.materials).size(), 1u);
    PresetEditors editors;
    editors.materials.selectedPresetName = "m";
    std::optional<DrawCallKey> request;
    editor = [&] {
        if (ImGui::BeginTabBar("##tabs")) {
            editors.tabs(presets);
            ImGui::EndTabBar();
        }
    };
    screen.body = [this, inner = screen.body, &editors, &presets, &request] {
        inner();
        ImGui::SetNextWindowPos(ImVec2(windowWidth, 0));
        ImGui::SetNextWindowSize(ImVec2(displayWidth - windowWidth, displayHeight));
        editors.libraryWindow(presets, request ? &*request : nullptr);
        request.reset();
    };
    settle();
    ASSERT_TRUE(screen.shows("Specular exponent")) << shown();
    const auto label = screen.find("Solid alpha multiplier");
    ASSERT_TRUE(label);
    screen.click(ImVec2(label->centre.x - 90, label->centre.y));
    settle();
    const auto bits = MaterialAttributes::SpecularExponent | MaterialAttributes::SolidAlphaMultiplier;
    EXPECT_EQ(presets.materials.at("m").description.enabledAttributes, std::uint32_t(bits));
    ASSERT_EQ(presets.drawCalls.materialPresets.size(), 1u) << "the copy stays cached";
    EXPECT_EQ(presets.drawCalls.materialPresets[0].description.enabledAttributes, std::uint32_t(bits));

    ASSERT_TRUE(screen.clickText("Rename", "mRename")) << shown();
    settle();
    clickNameField();
    screen.type("2");
    ASSERT_TRUE(screen.clickText("OK", "Cancel"));
    settle();
    ASSERT_EQ(presets.materials.count("m2"), 1u);
    EXPECT_TRUE(presets.drawCalls.keysComputed.empty()) << "a rename clears the cache";
    EXPECT_TRUE(presets.drawCalls.findMatches(key, presets.materials).empty()) << "all names a material no longer there";

    auto titled = [&] {
        return std::count_if(screen.lines().begin(), screen.lines().end(),
                             [](const imguiscreen::Line& l) { return l.text == "Drawcalllibrary"; });
    };
    EXPECT_EQ(titled(), 1) << "only the Materials tab's box: the window waits to be asked for\n" << shown();
    request = DrawCallKey();
    request->combineH = 0x77;
    settle();
    EXPECT_TRUE(editors.showLibraryWindow);
    EXPECT_EQ(titled(), 2) << shown();
    EXPECT_EQ(editors.drawCalls.newPreset.key.combineH, 0x77u);
    EXPECT_EQ(editors.drawCalls.newPreset.mask.attribute, ~std::uint64_t(0));
    EXPECT_TRUE(screen.shows("Please enter a valid name.")) << shown();
}

// A light library file with "enabled": 1 in a light is refused whole: the editor says
// so, the library and the file stay as they were.
TEST_F(Editor, ALightFileWithANumberForAFlagChangesNothing) {
    PresetLightsLibrary library{{"kept", PresetLights()}};
    PresetLightsInspector inspector;
    const std::filesystem::path file = scratch("lights.json");
    {
        std::ofstream out(file, std::ios::binary);
        out << R"({"presets": [{"name": "new", "enabled": true, "lights": [)"
            << R"({"name": "l", "description": {}, "enabled": 1}]}]})";
    }
    const std::string bytes = readFile(file);
    inspector.chooseLibraryFile = [&](bool) { return file; };
    editor = [&] {
        split([&] { inspector.inspectLibrary(library); }, [&] { inspector.inspectLight(library); });
    };
    settle();
    ASSERT_TRUE(screen.clickText("Load library"));
    settle();
    ASSERT_EQ(library.size(), 1u);
    EXPECT_EQ(library.count("kept"), 1u);
    EXPECT_EQ(readFile(file), bytes);
    EXPECT_NE(inspector.message.find("type must be boolean"), std::string::npos) << inspector.message;
    EXPECT_TRUE(screen.shows("Unable to read file at " + file.string())) << shown();
}
