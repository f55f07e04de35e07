#pragma once
// Lights that material presets attach to the draw calls they apply to: the light
// record, the light preset (named lights, each switchable) and its library.
#include "lumra/common/shared_records.h"
#include "lumra/presets/preset_library.h"

#include <map>
#include <string>

namespace Lumra {

// The record a light preset holds is the light that reaches the workload.
using LightDescription = SceneLight;

void to_json(nlohmann::json& j, const LightDescription& light);
void from_json(const nlohmann::json& j, LightDescription& light);

// What the editor's "New##light" creates at a position.
LightDescription newLightDescription(float3 position);

struct PresetLights : PresetBase {
    struct Entry {
        LightDescription description;
        bool enabled = true;
    };
    using LightMap = std::map<std::string, Entry>;

    PresetLights() { enabled = true; }
    // False for an object without "lights".
    bool fromJson(const nlohmann::json& j) override;
    // Writes "lights" also when there are none, so that the preset reads back.
    bool toJson(nlohmann::json& j) const override;

    LightMap lights;
};

using PresetLightsLibrary = PresetMap<PresetLights>;

// A name the map does not hold, for new and duplicated lights: a trailing number is
// counted up (point_00 gives point_01, light_99 light_100); without one, or when an
// all-nines name turned into zeros is taken, "_" and a three-digit count follow.
std::string makeUniqueName(const PresetLights::LightMap& lights, const std::string& base);

void lightsLibraryFromJson(PresetLightsLibrary& library, const nlohmann::json& j);
void lightsLibraryToJson(const PresetLightsLibrary& library, nlohmann::json& j);
bool loadLightsLibrary(PresetLightsLibrary& library, const std::filesystem::path& path,
                       std::string* message = nullptr);
bool saveLightsLibrary(const PresetLightsLibrary& library, const std::filesystem::path& path,
                       std::string* message = nullptr);

} // namespace Lumra
