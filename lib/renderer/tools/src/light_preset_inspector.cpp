/*
 * Lists light presets with their lights, lets the user pick a light from the list or in the 3D
 * view, and edits the picked one. inspectLibrary draws the rows and clickable spheres and stores
 * the choice as a pair of names; inspectLight looks those names up again on each call and draws
 * the value widgets and gizmos. gizmoPickedThisFrame passes a click from the first to the second,
 * so inspectLibrary should run earlier in the frame. Names are kept instead of pointers, so a
 * selection whose light has gone simply shows nothing.
 */
#include "preset_list.h"

#include "lumra/tools/gizmo.h"

#include <cfloat>
#include <cmath>

namespace Lumra {

namespace {

float3 add(float3 a, float3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
float3 scale(float3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float length(float3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

// The light's colour at full strength; a black light has no hue and shows white.
float4 gizmoColor(const LightDescription& light) {
    const float l = length(light.diffuseColor);
    // Written as a negation so that a NaN length also gives white. Otherwise the colour is divided
    // by its length: (3, 4, 0) has length 5 and becomes (0.6, 0.8, 0).
    if (!(l > 0.0f)) return {1, 1, 1, 1};
    return {light.diffuseColor.x / l, light.diffuseColor.y / l, light.diffuseColor.z / l, 1.0f};
}

} // namespace

// Draws 20 circles along the direction, from a point at the light out to 2.85 direction lengths.
// The cosine must be negative, because its sign is flipped to get the half angle; near zero the
// radius grows without bound.
void drawSpotCone(float3 position, float3 direction, float cosine) {
    Gizmo::Context& g = Gizmo::context();
    // Cone radius at one direction length. For cosine -0.8 the tangent is 0.75, so a direction of
    // length 100 gives 75, and circle 10 sits 150 away with radius 112.5.
    const float spread = length(direction) * std::tan(std::acos(-cosine));
    for (int i = 0; i < 20; ++i)
        g.drawCircle(add(position, scale(direction, 0.15f * float(i))), direction, spread * 0.15f * float(i));
}

bool PresetLightsInspector::inspectLibrary(PresetLightsLibrary& library) {
    Gizmo::Context& g = Gizmo::context();
    g.pushEnableSorting(true);
    // The negative height leaves 64 pixels under the list for the library buttons.
    ImGui::BeginChild("##lightPresets", ImVec2(0, -64), false, 0);
    for (auto& [presetName, preset] : library) {
        // Rows reuse labels such as "##enabled", so the preset name is pushed to keep their IDs
        // apart.
        ImGui::PushID(presetName.c_str());
        ImGui::Checkbox("##enabled", &preset.enabled);
        ImGui::SameLine();
        // The header spans the full width; without the overlap flag it would take the clicks meant
        // for the buttons drawn over it.
        const bool open = ImGui::CollapsingHeader(presetName.c_str(), ImGuiTreeNodeFlags_AllowItemOverlap);
        presetlist::rowButtons(*this, presetName);
        // Lights of a collapsed preset have no sphere and cannot be picked in the view.
        if (open) {
            ImGui::Indent();
            const Gizmo::AppData& view = g.appData;
            const Gizmo::Ray ray{view.cursorRayOrigin, view.cursorRayDirection};
            for (auto& [lightName, entry] : preset.lights) {
                const LightDescription& light = entry.description;
                g.setColor(gizmoColor(light));
                // One percent of the viewport height turned into world units at the light, so the
                // sphere keeps its screen size: 10.8 pixels in a view 1080 high.
                const float radius = g.pixelsToWorldSize(light.position, view.viewportSize.y * 0.01f);
                if (view.hasView && Gizmo::intersect(ray, {light.position, radius})) {
                    g.setAlpha(1.0f);
                    // If several spheres lie under the cursor, the last one visited wins, whatever
                    // its depth.
                    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
                        selectedPresetName = presetName;
                        selectedLightName = lightName;
                        gizmoPickedThisFrame = true;
                    }
                } else {
                    g.setAlpha(0.5f);
                }
                g.drawSphereFilled(light.position, radius);
                g.setAlpha(1.0f);
                ImGui::PushID(lightName.c_str());
                ImGui::Checkbox("##enabled", &entry.enabled);
                ImGui::SameLine();
                // Both names are compared, since two presets may hold lights of the same name.
                const bool selected = presetName == selectedPresetName && lightName == selectedLightName;
                if (ImGui::Selectable(lightName.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) {
                    selectedPresetName = presetName;
                    selectedLightName = lightName;
                }
                ImGui::PopID();
            }
            // The buttons that add or erase lights come after the loop, so the map does not change
            // while it is being walked.
            if (ImGui::Button("New##light")) {
                const std::string name = makeUniqueName(preset.lights, "point_00");
                // In front of the view: the layer's view direction points forwards.
                const float3 position = add(view.viewOrigin, scale(view.viewDirection, 150.0f));
                preset.lights[name] = {newLightDescription(position), true};
                selectedPresetName = presetName;
                selectedLightName = name;
            }
            // Computed after New, so a light just created already counts as the selection.
            const bool holdsSelection = presetName == selectedPresetName && preset.lights.count(selectedLightName) != 0;
            ImGui::BeginDisabled(!holdsSelection);
            ImGui::SameLine();
            if (ImGui::Button("Duplicate##light") && holdsSelection) {
                const std::string name = makeUniqueName(preset.lights, selectedLightName);
                // Copied out first, so no reference into the map is held while operator[] inserts
                // the new entry.
                const PresetLights::Entry copy = preset.lights.at(selectedLightName);
                preset.lights[name] = copy;
                selectedLightName = name;
            }
            ImGui::SameLine();
            if (ImGui::Button("Delete##light") && holdsSelection) {
                preset.lights.erase(selectedLightName);
                // With both names empty, inspectLight returns at once.
                selectedLightName.clear();
                selectedPresetName.clear();
            }
            ImGui::EndDisabled();
            ImGui::Unindent();
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
    g.popEnableSorting();
    return inspectLibraryButtons(library, PresetLights());
}

bool PresetLightsInspector::inspectPresetButtons(PresetLightsLibrary&, const std::string& name) {
    return presetlist::rowButtons(*this, name);
}

bool PresetLightsInspector::inspectLibraryButtons(PresetLightsLibrary& library, const PresetLights& templatePreset) {
    return presetlist::libraryButtons(*this, library, templatePreset, loadLightsLibrary, saveLightsLibrary);
}

void PresetLightsInspector::inspectLight(PresetLightsLibrary& library) {
    if (selectedPresetName.empty() || selectedLightName.empty()) return;
    const auto preset = library.find(selectedPresetName);
    if (preset == library.end()) return;
    PresetLights::LightMap& lights = preset->second.lights;
    if (!lights.count(selectedLightName)) return;
    // Built from the name before a rename. The name field stays outside this ID, so it keeps
    // keyboard focus while each accepted keystroke renames the light.
    const std::string widgetId = selectedPresetName + "_" + selectedLightName;

    char name[256];
    presetlist::copyName(name, selectedLightName);
    ImGui::InputText("Name", name, sizeof name);
    const std::string typed = name;
    // Runs on each edit, without waiting for Enter. A duplicate or empty name only shows a message
    // and leaves the map as it was.
    if (typed != selectedLightName) {
        if (lights.count(typed)) {
            ImGui::Text("That name is already being used.");
        } else if (typed.empty()) {
            ImGui::Text("Please enter a valid name.");
        } else {
            // Map keys are const, so the node is taken out, given its new key and put back without
            // copying the light. The insertion cannot collide, because the name was checked above.
            auto node = lights.extract(selectedLightName);
            node.key() = typed;
            lights.insert(std::move(node));
            selectedLightName = typed;
        }
    }
    // Looked up only now, under whichever name the light ended up with.
    LightDescription& l = lights.at(selectedLightName).description;

    ImGui::PushID(widgetId.c_str());
    // Equal limits mean no clamping in ImGui, so the vectors are unbounded.
    ImGui::DragFloat3("Position", &l.position.x, 1.0f, 0.0f, 0.0f, "%.3f");
    ImGui::DragFloat3("Direction", &l.direction.x, 1.0f, 0.0f, 0.0f, "%.3f");
    ImGui::DragFloat3("Diffuse color", &l.diffuseColor.x, 0.01f, 0.0f, 0.0f, "%.3f");
    ImGui::DragFloat("Attenuation radius", &l.attenuationRadius, 1.0f, 0.0f, FLT_MAX, "%.3f");
    ImGui::DragFloat("Point radius", &l.pointRadius, 1.0f, 0.0f, FLT_MAX, "%.3f");
    ImGui::DragFloat("Spot maximum cosine", &l.spotMaxCosine, 0.005f, -1.0f, 1.0f, "%.3f");
    ImGui::DragFloat("Spot falloff cosine", &l.spotFalloffCosine, 0.005f, -1.0f, l.spotMaxCosine, "%.3f");
    ImGui::DragFloat3("Specular color", &l.specularColor.x, 0.01f, 0.0f, 0.0f, "%.3f");
    ImGui::DragFloat("Shadow offset", &l.shadowOffset, 1.0f, 0.0f, FLT_MAX, "%.3f");
    ImGui::DragFloat("Attenuation exponent", &l.attenuationExponent, 0.01f, 0.0f, 256.0f, "%.3f");
    ImGui::DragFloat("Flicker intensity", &l.flickerIntensity, 0.01f, 0.0f, 1.0f, "%.3f");
    int groupBits = int(l.groupBits);
    if (ImGui::InputInt("Group bits", &groupBits, 1, 100)) l.groupBits = std::uint32_t(groupBits);
    // The slider limit does not cover typed values or a lowered maximum. With falloff 0.4, moving
    // the maximum from 0.5 to 0.2 brings the falloff down to 0.2.
    l.spotFalloffCosine = std::min(l.spotMaxCosine, l.spotFalloffCosine);

    Gizmo::Context& g = Gizmo::context();
    if (gizmoPickedThisFrame) {
        // The click that picked the light does not also grab its gizmo.
        gizmoPickedThisFrame = false;
    } else {
        g.setAlpha(1.0f);
        g.gizmoTranslation(Gizmo::makeId("GizmoPosition"), l.position, false);
        if (l.spotFalloffCosine < 1.0f || l.spotMaxCosine < 1.0f) {
            const float3 tip = add(l.position, l.direction);
            g.drawLine(l.position, tip, 5.0f, {0.6f, 0.75f, 0.9f, 1.0f});
            g.setColor({0.9f, 0.75f, 0.6f, 1.0f});
            g.drawSphereFilled(tip, g.pixelsToWorldSize(tip, g.appData.viewportSize.y * 0.01f));
            // Cones are drawn for negative cosines only, as drawSpotCone requires. The falloff is
            // the lower value and so gives the narrower cone: -0.5 opens 60 degrees to each side,
            // -0.8 about 37.
            if (l.spotMaxCosine < 0.0f) {
                g.setColor({1.0f, 0.6f, 0.6f, 1.0f});
                drawSpotCone(l.position, l.direction, l.spotMaxCosine);
                if (l.spotFalloffCosine < 0.0f) {
                    g.setColor({0.6f, 1.0f, 0.6f, 1.0f});
                    drawSpotCone(l.position, l.direction, l.spotFalloffCosine);
                }
            }
        }
    }
    // The spot drawing above may have left another colour set. The three radii are told apart by
    // falling opacity.
    g.setColor(gizmoColor(l));
    g.setAlpha(1.0f);
    g.drawSphere(l.position, l.attenuationRadius, 64);
    g.setAlpha(0.75f);
    g.drawSphere(l.position, l.pointRadius, 64);
    g.setAlpha(0.5f);
    g.drawSphere(l.position, l.shadowOffset, 64);
    g.setAlpha(1.0f);
    ImGui::PopID();
}

} // namespace Lumra
