#pragma once
// The inspector's editors of the four preset libraries: a list with enable boxes,
// selection, rename and delete; "New preset", "Load library" and "Save library" with
// the popup that names a preset; and the field editor of the selected preset. The
// light editor also marks its lights in the 3D view and moves them with a gizmo.
// Everything runs on the Gfx thread inside the ImGui host's frame.
#include "lumra/presets/draw_call_preset.h"
#include "lumra/presets/preset_libraries.h"
#include "lumra/presets/light_preset.h"
#include "lumra/presets/material_preset.h"
#include "lumra/presets/scene_preset.h"

#include <filesystem>
#include <functional>
#include <string>

namespace Lumra {

// What every library editor keeps: names only, so a renamed or removed preset simply
// stops being selected.
struct PresetInspectorState {
    char newPresetPopup[32] = "New preset name";
    char deletePresetPopup[32] = "Delete preset";
    std::string selectedPresetName;
    std::string presetToDelete;
    char newPresetName[257] = {};  // the field is given 256 bytes
    bool renamePresetRequested = false;
    std::filesystem::path libraryPath;
    // The last library file failure, shown under the buttons until the next success.
    std::string message;
    // The library file's dialog (save or open, filter "JSON"); tests replace it.
    std::function<std::filesystem::path(bool save)> chooseLibraryFile;
};

class PresetMaterialInspector : public PresetInspectorState {
public:
    // True when the library buttons changed the library (deletion, load, save, new
    // preset or rename): cached matches of draw-call presets are then stale.
    bool inspectLibrary(PresetMaterialLibrary& library);
    bool inspectPresetButtons(PresetMaterialLibrary& library, const std::string& name);
    bool inspectLibraryButtons(PresetMaterialLibrary& library, const PresetMaterial& templatePreset);
    // True when anything of the selected preset changed in this frame.
    bool inspectPreset(PresetMaterialLibrary& library, const PresetLightsLibrary& lights);
};

class PresetSceneInspector : public PresetInspectorState {
public:
    bool inspectLibrary(PresetSceneLibrary& library);
    bool inspectPresetButtons(PresetSceneLibrary& library, const std::string& name);
    bool inspectLibraryButtons(PresetSceneLibrary& library, const PresetScene& templatePreset);
    void inspectPreset(PresetSceneLibrary& library);
};

class PresetDrawCallInspector : public PresetInspectorState {
public:
    // The debugger's "Create draw call mod": a new preset of the call's key, every
    // attribute compared, named in the popup at the next inspectLibrary.
    void openNewPresetPopup(const DrawCallKey& key);
    bool inspectLibrary(PresetDrawCallLibrary& library);
    bool inspectPresetButtons(PresetDrawCallLibrary& library, const std::string& name);
    bool inspectLibraryButtons(PresetDrawCallLibrary& library, const PresetDrawCall& templatePreset);
    void inspectPreset(PresetDrawCallLibrary& library, const PresetMaterialLibrary& materials);

    char libraryWindowName[32] = "Draw call library";
    PresetDrawCall newPreset;
    bool newPresetRequested = false;
    bool scrollToSelection = false;
};

class PresetLightsInspector : public PresetInspectorState {
public:
    // The list, the lights' spheres and buttons; before inspectLight in one frame.
    bool inspectLibrary(PresetLightsLibrary& library);
    bool inspectPresetButtons(PresetLightsLibrary& library, const std::string& name);
    bool inspectLibraryButtons(PresetLightsLibrary& library, const PresetLights& templatePreset);
    void inspectLight(PresetLightsLibrary& library);

    std::string selectedLightName;
    bool gizmoPickedThisFrame = false;
};

// The four editors over the draw state's libraries, as the inspector places them: each
// library's list above its selected preset's fields. Material changes reach the
// draw-call library's cached matches: a changed preset its copy, a change of the
// library (rename, deletion, new preset, load) a cleared cache.
class PresetEditors {
public:
    // The "Materials", "Lights" and "Scene" items of the current tab bar.
    void tabs(PresetLibraries& presets);
    // The "Draw call library" window while it is shown; with a key, the debugger's
    // request for a preset of that call shows it and is handed to its editor first.
    // With text set, the window's text (ImGui's log, up to a popup's end) lands there.
    void libraryWindow(PresetLibraries& presets, const DrawCallKey* requested = nullptr, std::string* text = nullptr);

    // Off at start, so that the window covers nothing until it is asked for: by the
    // debugger's request or the box at the top of the "Materials" tab.
    bool showLibraryWindow = false;

    PresetDrawCallInspector drawCalls;
    PresetMaterialInspector materials;
    PresetLightsInspector lights;
    PresetSceneInspector scenes;
};

// The 20 circles of a spot light's cone of the cosine c, in the current colour.
void drawSpotCone(float3 position, float3 direction, float cosine);

} // namespace Lumra
