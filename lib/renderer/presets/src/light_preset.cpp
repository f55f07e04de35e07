/*
 * Reads and writes light presets, each a map of named, switchable lights, and makes the names that
 * new lights get. One field table drives both directions of a light's JSON form, so reading and
 * writing cover the same keys. PresetLights adds a name and a flag to each record, and the library
 * functions pass whole maps of presets to the shared library templates. A value of the wrong type
 * raises a JSON exception, which loadLightsLibrary turns into a reported failure by way of
 * readDocument.
 */
#include "lumra/presets/light_preset.h"

#include "json_fields.h"

#include <cstdio>

namespace Lumra {

namespace {

using jsonfields::field;
// The third value is used when the key is missing from the file. These fallbacks are separate from
// newLightDescription's values: direction has -10 in y here and -1 there, pointRadius is 5 here
// and 15 there, so a change to one leaves the other as it is.
const std::vector<jsonfields::Field<LightDescription>> lightFields = {
    field("position", &LightDescription::position, float3{}),
    field("direction", &LightDescription::direction, float3{0.0f, -10.0f, 0.0f}),
    field("diffuseColor", &LightDescription::diffuseColor, float3{1.0f, 1.0f, 1.0f}),
    field("attenuationRadius", &LightDescription::attenuationRadius, 500.0f),
    field("pointRadius", &LightDescription::pointRadius, 5.0f),
    field("spotFalloffCosine", &LightDescription::spotFalloffCosine, 1.0f),
    field("spotMaxCosine", &LightDescription::spotMaxCosine, 1.0f),
    field("specularColor", &LightDescription::specularColor, float3{0.5f, 0.5f, 0.5f}),
    field("shadowOffset", &LightDescription::shadowOffset, 5.0f),
    field("attenuationExponent", &LightDescription::attenuationExponent, 1.0f),
    field("flickerIntensity", &LightDescription::flickerIntensity, 0.0f),
    field("groupBits", &LightDescription::groupBits, 1u),
};

} // namespace

void to_json(nlohmann::json& j, const LightDescription& l) {
    j = nlohmann::json::object();
    jsonfields::write(j, l, lightFields);
}

void from_json(const nlohmann::json& j, LightDescription& l) {
    jsonfields::read(j, l, lightFields);
}

LightDescription newLightDescription(float3 position) {
    LightDescription l;
    l.position = position;
    l.direction = {0.0f, -1.0f, 0.0f};
    l.diffuseColor = {1.0f, 1.0f, 1.0f};
    l.attenuationRadius = 500.0f;
    l.pointRadius = 15.0f;
    l.spotFalloffCosine = 1.0f;
    l.spotMaxCosine = 1.0f;
    l.specularColor = {0.5f, 0.5f, 0.5f};
    l.shadowOffset = 5.0f;
    l.attenuationExponent = 1.0f;
    l.flickerIntensity = 0.0f;
    l.groupBits = 1;
    return l;
}

bool PresetLights::fromJson(const nlohmann::json& j) {
    if (!PresetBase::fromJson(j)) return false;
    if (!j.contains("lights")) return false;
    // Read into a copy: an element that fails leaves the preset as it was.
    LightMap read = lights;
    // Starting from the present lights makes this a merge: names in the document replace or add,
    // others remain. Of repeated names the last one counts.
    for (const nlohmann::json& element : j.at("lights")) {
        const std::string name = element.value("name", std::string());
        if (name.empty()) continue;
        Entry entry;
        // A light without a description gets the table's fallbacks throughout.
        entry.description = element.value("description", nlohmann::json::object()).get<LightDescription>();
        // A missing flag reads as off, as the preset's own does.
        entry.enabled = element.value("enabled", false);
        read.insert_or_assign(name, entry);
    }
    lights = std::move(read);
    return true;
}

bool PresetLights::toJson(nlohmann::json& j) const {
    if (!PresetBase::toJson(j)) return false;
    nlohmann::json array = nlohmann::json::array();
    for (const auto& [name, entry] : lights)
        array.push_back(nlohmann::json{{"name", name}, {"description", entry.description}, {"enabled", entry.enabled}});
    j["lights"] = std::move(array);
    return true;
}

std::string makeUniqueName(const PresetLights::LightMap& lights, const std::string& base) {
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    auto taken = [&](const std::string& name) { return lights.count(name) != 0; };
    // The number is counted up before the first look at the map, so base itself is not returned
    // even when it is free.
    if (!base.empty() && isDigit(base.back())) {
        std::string name = base;
        for (;;) {
            // Count the trailing number up by one, in place.
            bool wrapped = false;
            for (std::size_t i = name.size() - 1;; i--) {
                if (name[i] != '9') {
                    name[i] = char(name[i] + 1);
                    break;
                }
                name[i] = '0';
                if (i == 0) {
                    wrapped = true;
                    break;
                }
                // The run of nines ended at a non-digit, so the number grows by a place: light_99
                // has become light_00, and a 1 after the underscore gives light_100.
                if (!isDigit(name[i - 1])) {
                    name.insert(i, 1, '1');
                    break;
                }
            }
            if (!taken(name)) return name;
            // Reached with wrapped set only when the whole name was nines: 99 gives 00, and if
            // that is taken the count below starts at 99_000.
            if (wrapped) break;
        }
    }
    for (unsigned i = 0;; i++) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "_%03u", i);
        const std::string name = base + suffix;
        if (!taken(name)) return name;
    }
}

// Merges into the given library, whereas loadLightsLibrary replaces its contents.
void lightsLibraryFromJson(PresetLightsLibrary& library, const nlohmann::json& j) { presetLibraryFromJson(library, j); }

void lightsLibraryToJson(const PresetLightsLibrary& library, nlohmann::json& j) { presetLibraryToJson(library, j); }

bool loadLightsLibrary(PresetLightsLibrary& library, const std::filesystem::path& path, std::string* message) {
    return loadPresetLibrary(library, path, message);
}

bool saveLightsLibrary(const PresetLightsLibrary& library, const std::filesystem::path& path, std::string* message) {
    return savePresetLibrary(library, path, message);
}

} // namespace Lumra
