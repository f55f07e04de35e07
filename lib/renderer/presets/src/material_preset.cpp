#include "lumra/presets/material_preset.h"

namespace Lumra {

static_assert(sizeof(MaterialAttributes) == materialAttributesWords * 4);

void to_json(nlohmann::json& j, const MaterialAttributes& m) {
    j = nlohmann::json::object();
    j["rspLightDiffuseMix"] = m.rspLightDiffuseMix;
    j["ignoreNormalFactor"] = m.ignoreNormalFactor;
    j["uvDetailScale"] = m.uvDetailScale;
    j["reflectionFactor"] = m.reflectionFactor;
    j["reflectionFresnelFactor"] = m.reflectionFresnelFactor;
    j["roughnessFactor"] = m.roughnessFactor;
    j["refractionFactor"] = m.refractionFactor;
    j["shadowCatcherFactor"] = m.shadowCatcherFactor;
    j["specularColor"] = m.specularColor;
    j["specularExponent"] = m.specularExponent;
    j["solidAlphaMultiplier"] = m.solidAlphaMultiplier;
    j["shadowAlphaMultiplier"] = m.shadowAlphaMultiplier;
    j["depthOrderBias"] = m.depthOrderBias;
    j["depthDecalBias"] = m.depthDecalBias;
    j["shadowRayBias"] = m.shadowRayBias;
    j["selfLight"] = m.selfLight;
    j["lightGroupMaskBits"] = m.lightGroupMaskBits;
    j["diffuseColorMix"] = nlohmann::json::array(
        {double(m.diffuseColorMix[0]), double(m.diffuseColorMix[1]), double(m.diffuseColorMix[2]),
         double(m.diffuseColorMix[3])});
    j["enabledAttributes"] = m.enabledAttributes;
}

void from_json(const nlohmann::json& j, MaterialAttributes& m) {
    m.rspLightDiffuseMix = j.value("rspLightDiffuseMix", 0.0f);
    m.ignoreNormalFactor = j.value("ignoreNormalFactor", 0.0f);
    m.uvDetailScale = j.value("uvDetailScale", 0.0f);
    m.reflectionFactor = j.value("reflectionFactor", 0.0f);
    m.reflectionFresnelFactor = j.value("reflectionFresnelFactor", 0.0f);
    m.roughnessFactor = j.value("roughnessFactor", 0.0f);
    m.refractionFactor = j.value("refractionFactor", 0.0f);
    m.shadowCatcherFactor = j.value("shadowCatcherFactor", 0.0f);
    m.specularColor = j.value("specularColor", float3{1.0f, 1.0f, 1.0f});
    m.specularExponent = j.value("specularExponent", 1.0f);
    m.solidAlphaMultiplier = j.value("solidAlphaMultiplier", 1.0f);
    m.shadowAlphaMultiplier = j.value("shadowAlphaMultiplier", 1.0f);
    m.depthOrderBias = j.value("depthOrderBias", 0.0f);
    m.depthDecalBias = j.value("depthDecalBias", 0.0f);
    m.shadowRayBias = j.value("shadowRayBias", 0.0f);
    m.selfLight = j.value("selfLight", float3{});
    m.lightGroupMaskBits = j.value("lightGroupMaskBits", std::uint32_t(0));
    const float4 mix = j.value("diffuseColorMix", float4{});
    m.diffuseColorMix = {mix.x, mix.y, mix.z, mix.w};
    m.enabledAttributes = j.value("enabledAttributes", std::uint32_t(0));
}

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
    lightPresetName = j.value("lightPresetName", std::string());
    lightPrimColorTint = j.value("lightPrimColorTint", 0.0f);
    lightPrimAlphaAttenuation = j.value("lightPrimAlphaAttenuation", 0.0f);
    lightEnvColorTint = j.value("lightEnvColorTint", 0.0f);
    lightEnvAlphaAttenuation = j.value("lightEnvAlphaAttenuation", 0.0f);
    lightScale = j.value("lightScale", 1.0f);
    interpolationEnabled = j.value("interpolationEnabled", true);
    return true;
}

bool PresetMaterial::toJson(nlohmann::json& j) const {
    if (!PresetBase::toJson(j)) return false;
    j["description"] = description;
    j["lightPresetName"] = lightPresetName;
    j["lightPrimColorTint"] = lightPrimColorTint;
    j["lightPrimAlphaAttenuation"] = lightPrimAlphaAttenuation;
    j["lightEnvColorTint"] = lightEnvColorTint;
    j["lightEnvAlphaAttenuation"] = lightEnvAlphaAttenuation;
    j["lightScale"] = lightScale;
    j["interpolationEnabled"] = interpolationEnabled;
    return true;
}

void materialLibraryFromJson(PresetMaterialLibrary& library, const nlohmann::json& j) {
    presetLibraryFromJson(library, j);
}

void materialLibraryToJson(const PresetMaterialLibrary& library, nlohmann::json& j) { presetLibraryToJson(library, j); }

bool loadMaterialLibrary(PresetMaterialLibrary& library, const std::filesystem::path& path, std::string* message) {
    return loadPresetLibrary(library, path, message);
}

bool saveMaterialLibrary(const PresetMaterialLibrary& library, const std::filesystem::path& path,
                         std::string* message) {
    return savePresetLibrary(library, path, message);
}

} // namespace Lumra
