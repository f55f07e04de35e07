#include "lumra/presets/scene_preset.h"

namespace Lumra {

bool PresetScene::fromJson(const nlohmann::json& j) {
    if (!PresetBase::fromJson(j)) return false;
    // Only the first two fall back to the constructor's values.
    estimateAmbientLight = j.value("estimateAmbientLight", true);
    ambientLightIntensity = j.value("ambientLightIntensity", 0.03f);
    ambientBaseColor = j.value("ambientBaseColor", float3{});
    ambientNoGIColor = j.value("ambientNoGIColor", float3{});
    eyeLightDiffuseColor = j.value("eyeLightDiffuseColor", float3{});
    eyeLightSpecularColor = j.value("eyeLightSpecularColor", float3{});
    giDiffuseStrength = j.value("giDiffuseStrength", 0.0f);
    giBackgroundStrength = j.value("giBackgroundStrength", 0.0f);
    tonemapExposure = j.value("tonemapExposure", 0.0f);
    tonemapWhite = j.value("tonemapWhite", 0.0f);
    tonemapBlack = j.value("tonemapBlack", 0.0f);
    minLuminance = j.value("minLuminance", 0.0f);
    luminanceRange = j.value("luminanceRange", 0.0f);
    lumaUpdateTime = j.value("lumaUpdateTime", 0.0f);
    return true;
}

bool PresetScene::toJson(nlohmann::json& j) const {
    if (!PresetBase::toJson(j)) return false;
    j["estimateAmbientLight"] = estimateAmbientLight;
    j["ambientLightIntensity"] = ambientLightIntensity;
    j["ambientBaseColor"] = ambientBaseColor;
    j["ambientNoGIColor"] = ambientNoGIColor;
    j["eyeLightDiffuseColor"] = eyeLightDiffuseColor;
    j["eyeLightSpecularColor"] = eyeLightSpecularColor;
    j["giDiffuseStrength"] = giDiffuseStrength;
    j["giBackgroundStrength"] = giBackgroundStrength;
    j["tonemapExposure"] = tonemapExposure;
    j["tonemapWhite"] = tonemapWhite;
    j["tonemapBlack"] = tonemapBlack;
    j["minLuminance"] = minLuminance;
    j["luminanceRange"] = luminanceRange;
    j["lumaUpdateTime"] = lumaUpdateTime;
    return true;
}

void sceneLibraryFromJson(PresetSceneLibrary& library, const nlohmann::json& j) { presetLibraryFromJson(library, j); }

void sceneLibraryToJson(const PresetSceneLibrary& library, nlohmann::json& j) { presetLibraryToJson(library, j); }

bool loadSceneLibrary(PresetSceneLibrary& library, const std::filesystem::path& path, std::string* message) {
    return loadPresetLibrary(library, path, message);
}

bool saveSceneLibrary(const PresetSceneLibrary& library, const std::filesystem::path& path, std::string* message) {
    return savePresetLibrary(library, path, message);
}

} // namespace Lumra
