/*
 * Lays out the material, light and scene preset editors as tabs and the draw call presets as a
 * window of their own, each with its list above its fields. All of them edit the caller's
 * libraries in place, and material changes are also passed on to the draw call library.
 */
#include "lumra/tools/preset_inspectors.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

namespace Lumra {

namespace {

// The list and its buttons in the upper part, the fields below, so that both show
// without scrolling the window.
template <typename List, typename Fields>
void libraryAndFields(const char* id, List list, Fields fields) {
    // The list takes 40% of the remaining height but at least 200: 1000 gives 400, 300 gives 200.
    ImGui::BeginChild(id, ImVec2(0, std::max(200.0f, ImGui::GetContentRegionAvail().y * 0.4f)));
    list();
    ImGui::EndChild();
    fields();
}

} // namespace

void PresetEditors::tabs(PresetLibraries& presets) {
    if (ImGui::BeginTabItem("Materials")) {
        ImGui::Checkbox(drawCalls.libraryWindowName, &showLibraryWindow);
        libraryAndFields(
            "##materialLibrary",
            [&] {
                // A library change can add, rename, remove or reload materials, so the whole cache
                // goes; an edited field below updates just the one preset by name.
                if (materials.inspectLibrary(presets.materials)) presets.drawCalls.clearCache();
            },
            [&] {
                if (!materials.inspectPreset(presets.materials, presets.lights)) return;
                const auto preset = presets.materials.find(materials.selectedPresetName);
                if (preset != presets.materials.end()) presets.drawCalls.updateMaterialPreset(preset->first, preset->second);
            });
        ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem("Lights")) {
        libraryAndFields(
            "##lightLibrary", [&] { lights.inspectLibrary(presets.lights); }, [&] { lights.inspectLight(presets.lights); });
        ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem("Scene")) {
        libraryAndFields(
            "##sceneLibrary", [&] { scenes.inspectLibrary(presets.scenes); }, [&] { scenes.inspectPreset(presets.scenes); });
        ImGui::EndTabItem();
    }
}

void PresetEditors::libraryWindow(PresetLibraries& presets, const DrawCallKey* requested, std::string* text) {
    // Handled before the visibility test, so a request also opens a hidden window.
    if (requested != nullptr) {
        showLibraryWindow = true;
        drawCalls.openNewPresetPopup(*requested);
    }
    if (!showLibraryWindow) return;
    if (ImGui::Begin(drawCalls.libraryWindowName, &showLibraryWindow)) {
        // Captures only what is submitted from here on, so it must precede the contents.
        if (text != nullptr) ImGui::LogToBuffer(0);
        libraryAndFields(
            "##drawCallLibrary", [&] { drawCalls.inspectLibrary(presets.drawCalls); },
            [&] { drawCalls.inspectPreset(presets.drawCalls, presets.materials); });
        // An open popup's end has already ended the log.
        if (text != nullptr && GImGui->LogEnabled) {
            *text = GImGui->LogBuffer.c_str();
            // Finishing clears the log buffer, so the text is copied out first.
            ImGui::LogFinish();
        }
    }
    // ImGui needs End even when Begin returned false for a collapsed window.
    ImGui::End();
}

} // namespace Lumra
