/*
 * Converts scene presets and their libraries to and from JSON. One table pairs each key with a
 * member and a fallback value, and both directions go through it, so a new setting needs one new
 * row to be read and written. The part common to presets is handled by PresetBase before the table
 * is used. The library functions pass straight on to the shared preset library code.
 */
#include "lumra/presets/scene_preset.h"

#include "json_fields.h"

namespace Lumra {

namespace {

using jsonfields::field;
using S = PresetScene;
// Only the first two fall back to the constructor's values.
const std::vector<jsonfields::Field<S>> sceneFields = {
    field("estimateAmbientLight", &S::estimateAmbientLight, true),
    field("ambientLightIntensity", &S::ambientLightIntensity, 0.03f),
    field("ambientBaseColor", &S::ambientBaseColor, float3{}),
    field("ambientNoGIColor", &S::ambientNoGIColor, float3{}),
    field("eyeLightDiffuseColor", &S::eyeLightDiffuseColor, float3{}),
    field("eyeLightSpecularColor", &S::eyeLightSpecularColor, float3{}),
    field("giDiffuseStrength", &S::giDiffuseStrength, 0.0f),
    field("giBackgroundStrength", &S::giBackgroundStrength, 0.0f),
    field("tonemapExposure", &S::tonemapExposure, 0.0f),
    field("tonemapWhite", &S::tonemapWhite, 0.0f),
    field("tonemapBlack", &S::tonemapBlack, 0.0f),
    field("minLuminance", &S::minLuminance, 0.0f),
    field("luminanceRange", &S::luminanceRange, 0.0f),
    field("lumaUpdateTime", &S::lumaUpdateTime, 0.0f),
};

} // namespace

// When the base part is refused, the table is not applied and the scene's own fields keep their
// values.
bool PresetScene::fromJson(const nlohmann::json& j) {
    if (!PresetBase::fromJson(j)) return false;
    jsonfields::read(j, *this, sceneFields);
    return true;
}

// On false, j may already hold what the base wrote, but none of the scene's fields.
bool PresetScene::toJson(nlohmann::json& j) const {
    if (!PresetBase::toJson(j)) return false;
    jsonfields::write(j, *this, sceneFields);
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
