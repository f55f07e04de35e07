/*
 * Holds one set of scene-wide numbers per name and declares how a map of such sets travels to and
 * from JSON and a file; a default-constructed set is already complete, since each value has an
 * initialiser.
 */
#pragma once
// Scene-wide lighting and tone-mapping values. The constructor's values are the
// renderer's own; presets of the library are kept and edited, not applied.
#include "lumra/common/math.h"
#include "lumra/presets/preset_library.h"

namespace Lumra {

struct PresetScene : PresetBase {
    // The flag is inherited from PresetBase, so a member initialiser here cannot set it and the
    // body switches it on.
    PresetScene() { enabled = true; }
    bool fromJson(const nlohmann::json& j) override;
    bool toJson(nlohmann::json& j) const override;

    bool estimateAmbientLight = true;
    float ambientLightIntensity = 0.03f;
    float3 ambientBaseColor{0.03f, 0.03f, 0.03f};
    float3 ambientNoGIColor{0.03f, 0.03f, 0.03f};
    float3 eyeLightDiffuseColor{0.008f, 0.008f, 0.008f};
    float3 eyeLightSpecularColor{0.004f, 0.004f, 0.004f};
    float giDiffuseStrength = 1.5f;
    float giBackgroundStrength = 0.5f;
    float tonemapExposure = 0.35f;
    float tonemapWhite = 1.05f;
    float tonemapBlack = 0.0f;
    float minLuminance = 0.3f;
    float luminanceRange = 0.0f;
    float lumaUpdateTime = 1.1f;
};

using PresetSceneLibrary = PresetMap<PresetScene>;

// Takes an already parsed document, while loadSceneLibrary starts from a path and can hand back a
// message.
void sceneLibraryFromJson(PresetSceneLibrary& library, const nlohmann::json& j);
void sceneLibraryToJson(const PresetSceneLibrary& library, nlohmann::json& j);
bool loadSceneLibrary(PresetSceneLibrary& library, const std::filesystem::path& path, std::string* message = nullptr);
bool saveSceneLibrary(const PresetSceneLibrary& library, const std::filesystem::path& path,
                      std::string* message = nullptr);

} // namespace Lumra
