#pragma once
// Presets built field by field from the Python model's documents, so that the file
// forms under test are not what builds them; a private folder for files.
#include "lumra/presets/preset_libraries.h"

#include <filesystem>
#include <string>

namespace presets_test {

nlohmann::json modelTable(const char* name);
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& text);

Lumra::float3 float3Of(const nlohmann::json& v);
Lumra::MaterialAttributes materialOf(const nlohmann::json& d);
Lumra::PresetMaterial materialPresetOf(const nlohmann::json& e);
Lumra::LightDescription lightOf(const nlohmann::json& d);
Lumra::PresetLights lightPresetOf(const nlohmann::json& e);
Lumra::DrawCallKey keyOf(const nlohmann::json& k);
Lumra::DrawCallMask maskOf(const nlohmann::json& m);
Lumra::PresetDrawCall drawCallPresetOf(const nlohmann::json& e);
Lumra::PresetScene scenePresetOf(const nlohmann::json& e);

// A folder of its own under the system's temporary folder, removed at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace presets_test
