/*
 * Edits scene presets by handing the list, row buttons and library buttons to the shared preset
 * list templates and drawing only the fields itself. The inspector passes itself as their state,
 * so a selection made in the list decides which preset the fields show.
 */
#include "preset_list.h"

#include <cfloat>

namespace Lumra {

bool PresetSceneInspector::inspectLibrary(PresetSceneLibrary& library) {
    // The rows must come before the buttons: a confirmed deletion is only noted while the map is
    // being walked and carried out by the button code afterwards.
    presetlist::presetRows(*this, library, "##scenePresets", [](const std::string&) {});
    // A new scene preset starts with the renderer's own values.
    return inspectLibraryButtons(library, PresetScene());
}

bool PresetSceneInspector::inspectPresetButtons(PresetSceneLibrary&, const std::string& name) {
    return presetlist::rowButtons(*this, name);
}

bool PresetSceneInspector::inspectLibraryButtons(PresetSceneLibrary& library, const PresetScene& templatePreset) {
    return presetlist::libraryButtons(*this, library, templatePreset, loadSceneLibrary, saveSceneLibrary);
}

void PresetSceneInspector::inspectPreset(PresetSceneLibrary& library) {
    const auto found = library.find(selectedPresetName);
    if (selectedPresetName.empty() || found == library.end()) return;
    // A reference, so every widget writes straight into the library.
    PresetScene& p = found->second;
    constexpr float speed = 0.01f;
    // Gives each preset its own widget ids, so that a drag in progress does not carry over to
    // another selection.
    ImGui::PushID(selectedPresetName.c_str());
    ImGui::Checkbox("Estimate Ambient", &p.estimateAmbientLight);
    if (p.estimateAmbientLight) {
        ImGui::DragFloat("Ambient Intensity", &p.ambientLightIntensity, speed, 0.0f, FLT_MAX, "%.3f", 0);
    } else {
        // Writes three floats starting at x, so the components must lie next to each other.
        ImGui::DragFloat3("Ambient Base Color", &p.ambientBaseColor.x, speed, 0.0f, 100.0f, "%.3f", 0);
        ImGui::DragFloat3("Ambient No GI Color", &p.ambientNoGIColor.x, speed, 0.0f, 100.0f, "%.3f", 0);
    }
    ImGui::DragFloat3("Eye Light Diffuse Color", &p.eyeLightDiffuseColor.x, speed, 0.0f, 100.0f, "%.3f", 0);
    ImGui::DragFloat3("Eye Light Specular Color", &p.eyeLightSpecularColor.x, speed, 0.0f, 100.0f, "%.3f", 0);
    struct Row {
        const char* label;
        float* field;
        float minimum, maximum;
    };
    const Row rows[] = {
        {"GI Diffuse Strength", &p.giDiffuseStrength, 0.0f, 100.0f},
        {"GI Background Strength", &p.giBackgroundStrength, 0.0f, 100.0f},
        {"Exposure", &p.tonemapExposure, 0.0f, 20.0f},
        {"White Point", &p.tonemapWhite, 0.0f, 10.0f},
        {"Black Level", &p.tonemapBlack, 0.0f, 10.0f},
        {"Eye Adaption Minimum", &p.minLuminance, -20.0f, 20.0f},
        {"Eye Adaption Range", &p.luminanceRange, -20.0f, 20.0f},
        {"Eye Adaption Update Time", &p.lumaUpdateTime, 0.0f, 4.0f},
    };
    // The limits bind dragging; a value typed in with Ctrl+click is not clamped under these flags.
    for (const Row& r : rows) ImGui::DragFloat(r.label, r.field, speed, r.minimum, r.maximum, "%.3f", 0);
    ImGui::PopID();
}

} // namespace Lumra
