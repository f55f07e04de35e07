/*
 * Edits material presets through tables instead of one hand-written widget per value.
 * inspectLibrary lists the presets; inspectPreset then walks attributeRows for the selected one,
 * using fieldOf to turn a row's bit into an address and valueWidget to edit what lies there. Light
 * settings follow from lightRows through member pointers. Edits go straight into the library's
 * preset, and inspectPreset returns true when a widget changed something in that call.
 */
#include "preset_list.h"

#include <cfloat>

namespace Lumra {

namespace {

// One optional attribute. The kind must match the real type of the field that fieldOf returns for
// the bit, because the address travels as void* and the compiler cannot check it.
struct AttributeRow {
    const char* label;
    std::uint32_t bit;
    enum Kind { Float, Float3, Float4, Unsigned } kind;
    float speed;
    float minimum;
    float maximum;
};

using A = MaterialAttributes;
// Array order is screen order. Labels double as ImGui IDs, so they must be unique. The unsigned
// row leaves its speed and limits at zero because valueWidget ignores them.
const AttributeRow attributeRows[] = {
    {"Ignore normal factor", A::IgnoreNormalFactor, AttributeRow::Float, 1.0f, 0.0f, 1.0f},
    {"UV detail scale", A::UVDetailScale, AttributeRow::Float, 0.01f, -50.0f, 50.0f},
    {"Reflection factor", A::ReflectionFactor, AttributeRow::Float, 0.01f, 0.0f, 1.0f},
    {"Reflection fresnel factor", A::ReflectionFresnelFactor, AttributeRow::Float, 0.01f, 0.0f, 1.0f},
    {"Roughness factor", A::RoughnessFactor, AttributeRow::Float, 0.001f, 0.0f, 1.0f},
    {"Refraction factor", A::RefractionFactor, AttributeRow::Float, 0.01f, 0.0f, 2.0f},
    {"Shadow catcher factor", A::ShadowCatcherFactor, AttributeRow::Float, 0.01f, 0.0f, 1.0f},
    {"Specular color", A::SpecularColor, AttributeRow::Float3, 0.01f, 0.0f, 100.0f},
    {"Specular exponent", A::SpecularExponent, AttributeRow::Float, 0.1f, 0.0f, 1000.0f},
    {"Solid alpha multiplier", A::SolidAlphaMultiplier, AttributeRow::Float, 0.01f, 0.0f, 10.0f},
    {"Shadow alpha multiplier", A::ShadowAlphaMultiplier, AttributeRow::Float, 0.01f, 0.0f, 10.0f},
    {"Depth order bias", A::DepthOrderBias, AttributeRow::Float, 0.01f, -10000.0f, 10000.0f},
    {"Depth decal bias", A::DepthDecalBias, AttributeRow::Float, 0.01f, 0.0f, 1000.0f},
    {"Shadow ray bias", A::ShadowRayBias, AttributeRow::Float, 1.0f, 0.0f, 1000.0f},
    {"Self light", A::SelfLight, AttributeRow::Float3, 0.01f, 0.0f, 10.0f},
    {"Diffuse color mix", A::DiffuseColorMix, AttributeRow::Float4, 0.01f, 0.0f, 1.0f},
    {"Light group mask bits", A::LightGroupMaskBits, AttributeRow::Unsigned, 0.0f, 0.0f, 0.0f},
};

// A new table row needs a case here too: an unknown bit gives null, which valueWidget would pass
// on unchecked.
void* fieldOf(MaterialAttributes& m, std::uint32_t bit) {
    switch (bit) {
    case A::IgnoreNormalFactor: return &m.ignoreNormalFactor;
    case A::UVDetailScale: return &m.uvDetailScale;
    case A::ReflectionFactor: return &m.reflectionFactor;
    case A::ReflectionFresnelFactor: return &m.reflectionFresnelFactor;
    case A::RoughnessFactor: return &m.roughnessFactor;
    case A::RefractionFactor: return &m.refractionFactor;
    case A::ShadowCatcherFactor: return &m.shadowCatcherFactor;
    case A::SpecularColor: return &m.specularColor;
    case A::SpecularExponent: return &m.specularExponent;
    case A::SolidAlphaMultiplier: return &m.solidAlphaMultiplier;
    case A::ShadowAlphaMultiplier: return &m.shadowAlphaMultiplier;
    case A::DepthOrderBias: return &m.depthOrderBias;
    case A::DepthDecalBias: return &m.depthDecalBias;
    case A::ShadowRayBias: return &m.shadowRayBias;
    case A::SelfLight: return &m.selfLight;
    // The address of the first element, where the other cases take the address of the member
    // itself.
    case A::DiffuseColorMix: return m.diffuseColorMix.data();
    case A::LightGroupMaskBits: return &m.lightGroupMaskBits;
    default: return nullptr;
    }
}

// All kinds share the label "##value", so the caller must have pushed an ID for the row.
bool valueWidget(const AttributeRow& row, void* field) {
    float* f = static_cast<float*>(field);
    switch (row.kind) {
    case AttributeRow::Float: return ImGui::DragFloat("##value", f, row.speed, row.minimum, row.maximum, "%.3f");
    // Reads three consecutive floats from the address, so the field has to be laid out as x, y, z
    // without gaps.
    case AttributeRow::Float3: return ImGui::DragFloat3("##value", f, row.speed, row.minimum, row.maximum, "%.3f");
    case AttributeRow::Float4: return ImGui::DragFloat4("##value", f, row.speed, row.minimum, row.maximum, "%.3f");
    case AttributeRow::Unsigned: {
        // The mask is shown as ImGui's signed integer; its bits are kept.
        int value = int(*static_cast<std::uint32_t*>(field));
        const bool changed = ImGui::InputInt("##value", &value, 1, 100);
        // Written back only on a change. A mask of 0xFFFFFFFF shows as -1, and one step down gives
        // -2, stored as 0xFFFFFFFE.
        if (changed) *static_cast<std::uint32_t*>(field) = std::uint32_t(value);
        return changed;
    }
    }
    return false;
}

// One light setting, reached through a member pointer, so the type is checked here, unlike in
// AttributeRow. There is no minimum because inspectPreset uses zero for all rows.
struct LightRow {
    const char* label;
    const char* id;
    float PresetMaterial::*field;
    float speed;
    float maximum;
};
// FLT_MAX leaves the light scale open at the top; the other settings stop at 1 when dragged.
const LightRow lightRows[] = {
    {"Light scale", "##lightScale", &PresetMaterial::lightScale, 0.5f, FLT_MAX},
    {"Light prim color tint", "##lightPrimColorTint", &PresetMaterial::lightPrimColorTint, 0.01f, 1.0f},
    {"Light prim alpha attenuation", "##lightPrimAlphaAttenuation", &PresetMaterial::lightPrimAlphaAttenuation, 0.01f,
     1.0f},
    {"Light env color tint", "##lightEnvColorTint", &PresetMaterial::lightEnvColorTint, 0.01f, 1.0f},
    {"Light env alpha attenuation", "##lightEnvAlphaAttenuation", &PresetMaterial::lightEnvAlphaAttenuation, 0.01f,
     1.0f},
};

} // namespace

bool PresetMaterialInspector::inspectLibrary(PresetMaterialLibrary& library) {
    // The callback is empty, as material rows add nothing of their own. The result of this
    // function comes from the library buttons alone.
    presetlist::presetRows(*this, library, "##materialPresets", [](const std::string&) {});
    return inspectLibraryButtons(library, PresetMaterial());
}

bool PresetMaterialInspector::inspectPresetButtons(PresetMaterialLibrary&, const std::string& name) {
    return presetlist::rowButtons(*this, name);
}

bool PresetMaterialInspector::inspectLibraryButtons(PresetMaterialLibrary& library,
                                                    const PresetMaterial& templatePreset) {
    return presetlist::libraryButtons(*this, library, templatePreset, loadMaterialLibrary, saveMaterialLibrary);
}

// The light library is only read, to offer its preset names in the combo box.
bool PresetMaterialInspector::inspectPreset(PresetMaterialLibrary& library, const PresetLightsLibrary& lights) {
    const auto found = library.find(selectedPresetName);
    // The selection is kept by name and may refer to a preset that is no longer in the library;
    // nothing is drawn then.
    if (selectedPresetName.empty() || found == library.end()) return false;
    PresetMaterial& preset = found->second;
    MaterialAttributes& m = preset.description;
    bool changed = false;
    // Selecting another preset changes the widget IDs, so an edit in progress does not carry over
    // to it.
    ImGui::PushID(selectedPresetName.c_str());
    for (const AttributeRow& row : attributeRows) {
        ImGui::PushID(row.label);
        bool on = (m.enabledAttributes & row.bit) != 0;
        if (ImGui::Checkbox("##enabled", &on)) {
            // Only the row's bit changes: clearing 4 in a mask of 5 leaves 1. The value itself
            // stays stored, so switching the attribute on again brings it back.
            m.enabledAttributes = on ? (m.enabledAttributes | row.bit) : (m.enabledAttributes & ~row.bit);
            changed = true;
        }
        ImGui::SameLine();
        // Uses the state after the click, so the value widget appears or disappears in the same
        // frame.
        if (on) {
            ImGui::Text("%s", row.label);
            ImGui::SameLine();
            // The |= operator always evaluates its right side. A short-circuiting || would skip
            // drawing this widget once an earlier one had changed.
            changed |= valueWidget(row, fieldOf(m, row.bit));
        } else {
            ImGui::TextDisabled("%s", row.label);
        }
        ImGui::PopID();
    }
    ImGui::NewLine();
    changed |= presetlist::nameCombo("Light preset", preset.lightPresetName, lights);
    // Tested after the combo box, so a new choice takes effect at once. Without a light preset the
    // settings are hidden but keep their values.
    if (!preset.lightPresetName.empty()) {
        for (const LightRow& row : lightRows) {
            ImGui::Text("%s", row.label);
            ImGui::SameLine();
            // Member access binds tighter than .*, so this reads as preset.*(row.field).
            changed |= ImGui::DragFloat(row.id, &(preset.*row.field), row.speed, 0.0f, row.maximum, "%.3f");
        }
    }
    ImGui::Text("Interpolation");
    ImGui::SameLine();
    // Shares its label with the attribute checkboxes but does not clash, since theirs sit under a
    // pushed row ID.
    changed |= ImGui::Checkbox("##enabled", &preset.interpolationEnabled);
    ImGui::PopID();
    return changed;
}

} // namespace Lumra
