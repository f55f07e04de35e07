#pragma once
// The parts every preset library editor shares: a list row's rename and delete
// buttons with the delete confirmation, and the library buttons with the popup that
// names a new preset or renames one.
#include "lumra/tools/file_dialog.h"
#include "lumra/tools/preset_inspectors.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace Lumra::presetlist {

inline std::filesystem::path chooseFile(PresetInspectorState& s, bool save) {
    if (s.chooseLibraryFile) return s.chooseLibraryFile(save);
    const std::vector<FileFilter> filters = {{"JSON", "json"}};
    return save ? FileDialog::getSaveFilename(filters) : FileDialog::getOpenFilename(filters);
}

// Cut to 255 characters, as the name fields take them.
template <std::size_t N>
void copyName(char (&buffer)[N], const std::string& name) {
    static_assert(N >= 256);
    const std::size_t n = std::min<std::size_t>(name.size(), 255);
    std::memcpy(buffer, name.data(), n);
    buffer[n] = 0;
}

// The row's "Rename##preset" and "Delete##preset"; true when the rename was asked
// for or the deletion confirmed in this frame.
inline bool rowButtons(PresetInspectorState& s, const std::string& name) {
    bool result = false;
    ImGui::SameLine(ImGui::GetWindowWidth() - 130.0f);
    if (ImGui::Button("Rename##preset")) {
        s.renamePresetRequested = true;
        s.selectedPresetName = name;
        copyName(s.newPresetName, name);
        result = true;
    }
    ImGui::SameLine();
    if (ImGui::Button("Delete##preset")) ImGui::OpenPopup(s.deletePresetPopup);
    if (ImGui::BeginPopupModal(s.deletePresetPopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::Text("Are you sure you want to delete this preset?");
        if (ImGui::Button("OK##deletePopup")) {
            ImGui::CloseCurrentPopup();
            s.presetToDelete = name;
            result = true;
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel##deletePopup")) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    return result;
}

// The pending deletion, the three library buttons and the naming popup; true when
// the library changed or a file operation was started with a chosen path.
template <typename Preset, typename Load, typename Save>
bool libraryButtons(PresetInspectorState& s, PresetMap<Preset>& library, const Preset& templatePreset, Load load,
                    Save save) {
    bool changed = false;
    if (!s.presetToDelete.empty()) {
        library.erase(s.presetToDelete);
        if (s.selectedPresetName == s.presetToDelete) s.selectedPresetName.clear();
        s.presetToDelete.clear();
        changed = true;
    }
    ImGui::NewLine();
    const bool newClicked = ImGui::Button("New preset");
    ImGui::SameLine();
    const bool loadClicked = ImGui::Button("Load library");
    ImGui::SameLine();
    const bool saveClicked = ImGui::Button("Save library");
    if (newClicked) {
        ImGui::OpenPopup(s.newPresetPopup);
        s.selectedPresetName.clear();
        s.newPresetName[0] = 0;
    }
    if (s.renamePresetRequested) {
        ImGui::OpenPopup(s.newPresetPopup);
        s.renamePresetRequested = false;
    }
    if (loadClicked) {
        s.libraryPath = chooseFile(s, false);
        // The library is replaced only by a file read whole; a failure keeps it.
        if (!s.libraryPath.empty()) {
            std::string message;
            s.message = load(library, s.libraryPath, &message) ? std::string() : message;
            changed = true;
        }
    }
    if (saveClicked) {
        s.libraryPath = chooseFile(s, true);
        if (!s.libraryPath.empty()) {
            std::string message;
            s.message = save(library, s.libraryPath, &message) ? std::string() : message;
            changed = true;
        }
    }
    if (ImGui::BeginPopupModal(s.newPresetPopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::InputText("##newPresetName", s.newPresetName, 256);
        const std::string typed = s.newPresetName;
        const bool valid = !typed.empty();
        const bool renaming = !s.selectedPresetName.empty();
        const bool differs = typed != s.selectedPresetName;
        const bool taken = differs && library.count(typed) != 0;
        ImGui::BeginDisabled(!valid || taken);
        if (ImGui::Button("OK")) {
            if (renaming && differs) {
                auto node = library.extract(s.selectedPresetName);
                if (!node.empty()) {
                    node.key() = typed;
                    library.insert(std::move(node));
                    s.selectedPresetName = typed;
                    changed = true;
                }
            } else if (!renaming) {
                library.insert_or_assign(typed, templatePreset);
                changed = true;
            }
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) ImGui::CloseCurrentPopup();
        if (!valid) ImGui::Text("Please enter a valid name.");
        if (taken) ImGui::Text("That name is already being used.");
        ImGui::EndPopup();
    }
    if (!s.message.empty()) ImGui::TextWrapped("%s", s.message.c_str());
    return changed;
}

// The list of presets in name order, each row an enable box, a selectable and the row
// buttons; afterRow runs after the row's selectable. True when a box or a confirmed
// deletion changed a row.
template <typename Preset, typename AfterRow>
bool presetRows(PresetInspectorState& s, PresetMap<Preset>& library, const char* childId, AfterRow afterRow) {
    bool changed = false;
    ImGui::BeginChild(childId, ImVec2(0, -64), false, 0);
    for (auto& [name, preset] : library) {
        ImGui::PushID(name.c_str());
        changed |= ImGui::Checkbox("##enabled", &preset.enabled);
        ImGui::SameLine();
        if (ImGui::Selectable(name.c_str(), name == s.selectedPresetName, ImGuiSelectableFlags_AllowItemOverlap))
            s.selectedPresetName = name;
        afterRow(name);
        // A rename only opens the popup; a confirmed deletion is a change.
        const std::string before = s.presetToDelete;
        rowButtons(s, name);
        changed |= s.presetToDelete != before;
        ImGui::PopID();
    }
    ImGui::EndChild();
    return changed;
}

// A combo naming one preset of a library: "Clear" empties the name, each entry
// picks its own. True when the name changed.
template <typename Library>
bool nameCombo(const char* label, std::string& name, const Library& library) {
    bool changed = false;
    if (!ImGui::BeginCombo(label, name.c_str())) return false;
    if (ImGui::Selectable("Clear")) {
        name.clear();
        changed = true;
    }
    for (const auto& entry : library) {
        const bool selected = !name.empty() && entry.first == name;
        if (ImGui::Selectable(entry.first.c_str(), selected)) {
            name = entry.first;
            changed = true;
        }
        if (selected) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
    return changed;
}

} // namespace Lumra::presetlist
