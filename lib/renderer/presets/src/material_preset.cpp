/*
 * Moves material values between JSON, presets and draw-call materials. Two field tables give the
 * JSON keys and fallbacks, one for the attribute record and one for the preset's own members
 * beside it. applyMaterialAttributes makes a preset act: it lays the enabled fields over a target
 * and leaves the rest. A new attribute therefore needs its bit, its member, its table row, its
 * copy line and a new word count, all kept in step.
 */
#include "lumra/presets/material_preset.h"

#include "json_fields.h"

namespace Lumra {

// Eight floats, the specular colour's three, six more floats, the self light's three, the group
// mask, four mix floats and the enable word make 8 + 3 + 6 + 3 + 1 + 4 + 1 = 26 words; padding or
// an added member stops the build.
static_assert(sizeof(MaterialAttributes) == materialAttributesWords * 4);

namespace {

using jsonfields::field;
using M = MaterialAttributes;
// Missing specularExponent, solidAlphaMultiplier and shadowAlphaMultiplier read as 1, while a
// newly constructed record holds 0 there. These fallbacks, not the member initialisers, decide
// what a document without the key means.
const std::vector<jsonfields::Field<M>> materialFields = {
    field("rspLightDiffuseMix", &M::rspLightDiffuseMix, 0.0f),
    field("ignoreNormalFactor", &M::ignoreNormalFactor, 0.0f),
    field("uvDetailScale", &M::uvDetailScale, 0.0f),
    field("reflectionFactor", &M::reflectionFactor, 0.0f),
    field("reflectionFresnelFactor", &M::reflectionFresnelFactor, 0.0f),
    field("roughnessFactor", &M::roughnessFactor, 0.0f),
    field("refractionFactor", &M::refractionFactor, 0.0f),
    field("shadowCatcherFactor", &M::shadowCatcherFactor, 0.0f),
    field("specularColor", &M::specularColor, float3{1.0f, 1.0f, 1.0f}),
    field("specularExponent", &M::specularExponent, 1.0f),
    field("solidAlphaMultiplier", &M::solidAlphaMultiplier, 1.0f),
    field("shadowAlphaMultiplier", &M::shadowAlphaMultiplier, 1.0f),
    field("depthOrderBias", &M::depthOrderBias, 0.0f),
    field("depthDecalBias", &M::depthDecalBias, 0.0f),
    field("shadowRayBias", &M::shadowRayBias, 0.0f),
    field("selfLight", &M::selfLight, float3{}),
    field("lightGroupMaskBits", &M::lightGroupMaskBits, 0u),
    field("diffuseColorMix", &M::diffuseColorMix, {}),
    field("enabledAttributes", &M::enabledAttributes, 0u),
};

// The fallbacks equal PresetMaterial's member initialisers; change both together, or a document
// that omits a key will differ from a fresh preset.
const std::vector<jsonfields::Field<PresetMaterial>> presetFields = {
    field("lightPresetName", &PresetMaterial::lightPresetName, std::string()),
    field("lightPrimColorTint", &PresetMaterial::lightPrimColorTint, 0.0f),
    field("lightPrimAlphaAttenuation", &PresetMaterial::lightPrimAlphaAttenuation, 0.0f),
    field("lightEnvColorTint", &PresetMaterial::lightEnvColorTint, 0.0f),
    field("lightEnvAlphaAttenuation", &PresetMaterial::lightEnvAlphaAttenuation, 0.0f),
    field("lightScale", &PresetMaterial::lightScale, 1.0f),
    field("interpolationEnabled", &PresetMaterial::interpolationEnabled, true),
};

} // namespace

void to_json(nlohmann::json& j, const MaterialAttributes& m) {
    j = nlohmann::json::object();
    jsonfields::write(j, m, materialFields);
}

void from_json(const nlohmann::json& j, MaterialAttributes& m) {
    jsonfields::read(j, m, materialFields);
}

// Repeated calls build up in layers: a source with bits 0x110 replaces roughnessFactor and
// specularExponent alone, so values from an earlier source survive in the other fields. The
// target's enabledAttributes is neither read nor changed.
void applyMaterialAttributes(MaterialAttributes& t, const MaterialAttributes& s) {
    using A = MaterialAttributes;
    const std::uint32_t bits = s.enabledAttributes;
    auto on = [bits](std::uint32_t bit) { return (bits & bit) != 0; };
    if (on(A::RSPLightDiffuseMix)) t.rspLightDiffuseMix = s.rspLightDiffuseMix;
    if (on(A::IgnoreNormalFactor)) t.ignoreNormalFactor = s.ignoreNormalFactor;
    if (on(A::UVDetailScale)) t.uvDetailScale = s.uvDetailScale;
    if (on(A::ReflectionFactor)) t.reflectionFactor = s.reflectionFactor;
    if (on(A::ReflectionFresnelFactor)) t.reflectionFresnelFactor = s.reflectionFresnelFactor;
    if (on(A::RoughnessFactor)) t.roughnessFactor = s.roughnessFactor;
    if (on(A::RefractionFactor)) t.refractionFactor = s.refractionFactor;
    if (on(A::ShadowCatcherFactor)) t.shadowCatcherFactor = s.shadowCatcherFactor;
    if (on(A::SpecularColor)) t.specularColor = s.specularColor;
    if (on(A::SpecularExponent)) t.specularExponent = s.specularExponent;
    if (on(A::SolidAlphaMultiplier)) t.solidAlphaMultiplier = s.solidAlphaMultiplier;
    if (on(A::ShadowAlphaMultiplier)) t.shadowAlphaMultiplier = s.shadowAlphaMultiplier;
    if (on(A::DepthOrderBias)) t.depthOrderBias = s.depthOrderBias;
    if (on(A::DepthDecalBias)) t.depthDecalBias = s.depthDecalBias;
    if (on(A::ShadowRayBias)) t.shadowRayBias = s.shadowRayBias;
    if (on(A::SelfLight)) t.selfLight = s.selfLight;
    if (on(A::LightGroupMaskBits)) t.lightGroupMaskBits = s.lightGroupMaskBits;
    if (on(A::DiffuseColorMix)) t.diffuseColorMix = s.diffuseColorMix;
}

bool PresetMaterial::fromJson(const nlohmann::json& j) {
    if (!PresetBase::fromJson(j)) return false;
    if (!j.contains("description")) return false;
    // Read whole before it is kept: a failing member leaves the preset as it was.
    const MaterialAttributes read = j.at("description").get<MaterialAttributes>();
    description = read;
    // These keys sit beside "description", not inside it. The light preset's name is taken as text
    // and not looked up here.
    jsonfields::read(j, *this, presetFields);
    return true;
}

bool PresetMaterial::toJson(nlohmann::json& j) const {
    if (!PresetBase::toJson(j)) return false;
    j["description"] = description;
    jsonfields::write(j, *this, presetFields);
    return true;
}

void materialLibraryFromJson(PresetMaterialLibrary& library, const nlohmann::json& j) {
    presetLibraryFromJson(library, j);
}

void materialLibraryToJson(const PresetMaterialLibrary& library, nlohmann::json& j) { presetLibraryToJson(library, j); }

// The draw-call library keeps its own copies of the material presets it has matched, so newly
// loaded values show there only after its clearCache or updateMaterialPreset.
bool loadMaterialLibrary(PresetMaterialLibrary& library, const std::filesystem::path& path, std::string* message) {
    return loadPresetLibrary(library, path, message);
}

bool saveMaterialLibrary(const PresetMaterialLibrary& library, const std::filesystem::path& path,
                         std::string* message) {
    return savePresetLibrary(library, path, message);
}

} // namespace Lumra
