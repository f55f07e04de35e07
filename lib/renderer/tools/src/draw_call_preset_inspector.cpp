/*
 * Draws the ImGui editor for draw call presets: the library list with its buttons, and the fields
 * of the selected preset. A new preset starts as a recorded request; the next inspectLibrary call
 * opens its popup and passes the stored key and mask on as the template. The selected name links
 * the list to the field editor. Edits on either side clear the library's cache.
 */
#include "preset_list.h"

#include <imgui_internal.h>

namespace Lumra {

// Only sets a flag, because ImGui derives a popup's id from the window and ID stack current at
// OpenPopup. The call therefore has to wait for inspectLibrary.
void PresetDrawCallInspector::openNewPresetPopup(const DrawCallKey& key) {
    newPreset.key = key;
    newPreset.mask = DrawCallMask();
    newPresetRequested = true;
    ImGui::SetWindowCollapsed(libraryWindowName, false);
    ImGui::SetWindowFocus(libraryWindowName);
}

bool PresetDrawCallInspector::inspectLibrary(PresetDrawCallLibrary& library) {
    bool rowsChanged = presetlist::presetRows(*this, library.presets, "##drawCallPresets", [&](const std::string& name) {
        // Scrolls once, after a jump from the duplicates list. Left set, the flag would pull the
        // list back to this row every frame.
        if (name == selectedPresetName && scrollToSelection) {
            ImGui::SetScrollHereY(0.0f);
            scrollToSelection = false;
        }
    });
    if (newPresetRequested) {
        ImGui::OpenPopup(newPresetPopup);
        selectedPresetName.clear();
        newPresetName[0] = 0;
        newPresetRequested = false;
    }
    const bool buttonsChanged = inspectLibraryButtons(library, newPreset);
    // The key was taken into a preset (or the library replaced); the mask, flag and
    // material stay for the next one.
    if (buttonsChanged) newPreset.key = DrawCallKey();
    if (rowsChanged || buttonsChanged) {
        library.clearCache();
        return true;
    }
    return false;
}

bool PresetDrawCallInspector::inspectPresetButtons(PresetDrawCallLibrary&, const std::string& name) {
    return presetlist::rowButtons(*this, name);
}

bool PresetDrawCallInspector::inspectLibraryButtons(PresetDrawCallLibrary& library,
                                                    const PresetDrawCall& templatePreset) {
    // The map argument goes unused here and in save, since the library reads and writes its own
    // presets.
    auto load = [&](PresetMap<PresetDrawCall>&, const std::filesystem::path& path, std::string* message) {
        return library.load(path, message);
    };
    auto save = [&](const PresetMap<PresetDrawCall>&, const std::filesystem::path& path, std::string* message) {
        return library.save(path, message);
    };
    return presetlist::libraryButtons(*this, library.presets, templatePreset, load, save);
}

void PresetDrawCallInspector::inspectPreset(PresetDrawCallLibrary& library, const PresetMaterialLibrary& materials) {
    // The selected name may no longer exist, for example after the library was replaced, so it is
    // looked up afresh on each call.
    const auto found = library.presets.find(selectedPresetName);
    if (selectedPresetName.empty() || found == library.presets.end()) return;
    const std::string thisName = found->first;
    PresetDrawCall& preset = found->second;
    DrawCallKey& key = preset.key;
    bool changed = false;
    ImGui::PushID(selectedPresetName.c_str());
    // Adds one or two 32-bit fields to the checkbox's line; a null second label means just one.
    auto words = [&](const char* a, std::uint32_t* first, const char* b, std::uint32_t* second) {
        ImGui::SameLine();
        changed |= ImGui::DragScalar(a, ImGuiDataType_U32, first, 1.0f);
        if (b == nullptr) return;
        ImGui::SameLine();
        changed |= ImGui::DragScalar(b, ImGuiDataType_U32, second, 1.0f);
    };
    struct Row {
        const char* label;
        std::uint64_t bit;
    };
    // The switch below repeats these bits, so a new row needs a case there to show its fields.
    const Row rows[] = {{"Texture hashes", 0x100}, {"Combine", 0x80}, {"Other mode", 0x200}, {"Geometry mode", 0x800}};
    for (const Row& row : rows) {
        ImGui::PushID(row.label);
        bool on = (preset.mask.attribute & row.bit) != 0;
        if (ImGui::Checkbox("##Checkbox", &on)) {
            // Touches this row's bit alone: with 0x180 set, unticking 0x100 leaves 0x80.
            preset.mask.attribute = on ? (preset.mask.attribute | row.bit) : (preset.mask.attribute & ~row.bit);
            changed = true;
        }
        ImGui::SameLine();
        if (on)
            ImGui::Text("%s", row.label);
        else
            ImGui::TextDisabled("%s", row.label);
        ImGui::PopID();
        // A row that is off hides its fields, but the key keeps their values for when it is ticked
        // again.
        if (!on) continue;
        switch (row.bit) {
        case 0x100:
            // Hashes 2 to 7 are matched but not shown.
            ImGui::Indent();
            for (int i = 0; i < 2; ++i) {
                ImGui::PushID(i);
                changed |= ImGui::DragScalar("Hash", ImGuiDataType_U64, &key.tmemHashes[i], 1.0f);
                ImGui::PopID();
            }
            ImGui::Unindent();
            break;
        case 0x80: words("##colorCombinerL", &key.combineL, "##colorCombinerH", &key.combineH); break;
        case 0x200: words("##otherModeL", &key.otherModeL, "##otherModeH", &key.otherModeH); break;
        case 0x800: words("##geometryMode", &key.geometryMode, nullptr, nullptr); break;
        }
    }
    changed |= presetlist::nameCombo("Material preset", preset.materialPresetName, materials);
    bool listed = false;
    bool chosen = false;
    for (const auto& [name, other] : library.presets) {
        // Only the keys are compared, so presets with the same key but different masks are listed
        // too.
        if (name == thisName || !(other.key == preset.key)) continue;
        if (!listed) {
            ImGui::NewLine();
            ImGui::Text("Duplicate calls:");
            ImGui::Indent();
            listed = true;
        }
        if (ImGui::Selectable(name.c_str())) {
            selectedPresetName = name;
            scrollToSelection = true;
            // The indent is undone here, and chosen stops the check after the loop from undoing it
            // a second time.
            ImGui::Unindent();
            chosen = true;
            break;
        }
    }
    if (listed && !chosen) ImGui::Unindent();
    ImGui::PopID();
    // Cleared once after all widgets have run. Jumping to a duplicate changes no preset and so
    // doesn't clear it.
    if (changed) library.clearCache();
}

} // namespace Lumra
