/*
 * Turns the Python model's documents into preset structs and handles the files the preset tests
 * work on. modelTable parses a table of cases, and the converters copy its objects field by field,
 * the outer ones calling the inner ones: materialPresetOf uses materialOf, which uses float3Of.
 * None of them goes through the library's own JSON reading, so a mistake there cannot cancel
 * itself out in a test. Files are read and written in binary, which lets tests compare texts byte
 * for byte, and each TempFolder is a separate directory that lives as long as its object.
 */
#include "preset_test_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace presets_test {

using nlohmann::json;
using namespace Lumra;

// The directory comes from the build as a macro. A missing table throws, as does one that is not
// valid JSON, so a test cannot go on with an empty table.
json modelTable(const char* name) {
    std::ifstream stream(std::filesystem::path(PRESET_MODEL_DIR) / name);
    if (!stream) throw std::runtime_error(std::string("missing model table ") + name);
    return json::parse(stream);
}

std::string readFile(const std::filesystem::path& path) {
    // Binary mode keeps line ends as they are stored. A file that cannot be opened gives an empty
    // string, not an error.
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    // An existing file is replaced. The stream closes when the function returns, so the text is on
    // disk for a load that follows.
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << text;
}

// Reads each number as a double and then narrows it, which also accepts whole numbers such as 1 in
// the JSON and rounds to the nearest float.
float3 float3Of(const json& v) { return {float(v[0].get<double>()), float(v[1].get<double>()), float(v[2].get<double>())}; }

// Every key must be present: indexing a const json object cannot add a missing key and does not
// report one as an exception.
MaterialAttributes materialOf(const json& d) {
    MaterialAttributes m;
    auto f = [&](const char* key) { return float(d[key].get<double>()); };
    m.rspLightDiffuseMix = f("rspLightDiffuseMix");
    m.ignoreNormalFactor = f("ignoreNormalFactor");
    m.uvDetailScale = f("uvDetailScale");
    m.reflectionFactor = f("reflectionFactor");
    m.reflectionFresnelFactor = f("reflectionFresnelFactor");
    m.roughnessFactor = f("roughnessFactor");
    m.refractionFactor = f("refractionFactor");
    m.shadowCatcherFactor = f("shadowCatcherFactor");
    m.specularColor = float3Of(d["specularColor"]);
    m.specularExponent = f("specularExponent");
    m.solidAlphaMultiplier = f("solidAlphaMultiplier");
    m.shadowAlphaMultiplier = f("shadowAlphaMultiplier");
    m.depthOrderBias = f("depthOrderBias");
    m.depthDecalBias = f("depthDecalBias");
    m.shadowRayBias = f("shadowRayBias");
    m.selfLight = float3Of(d["selfLight"]);
    // Read as an integer, since a float cannot hold a full 32-bit mask such as 4294967295 exactly.
    m.lightGroupMaskBits = d["lightGroupMaskBits"].get<std::uint32_t>();
    for (int i = 0; i < 4; i++) m.diffuseColorMix[i] = float(d["diffuseColorMix"][i].get<double>());
    m.enabledAttributes = d["enabledAttributes"].get<std::uint32_t>();
    return m;
}

PresetMaterial materialPresetOf(const json& e) {
    PresetMaterial p;
    p.enabled = e["enabled"].get<bool>();
    p.description = materialOf(e["description"]);
    p.lightPresetName = e["lightPresetName"].get<std::string>();
    p.lightPrimColorTint = float(e["lightPrimColorTint"].get<double>());
    p.lightPrimAlphaAttenuation = float(e["lightPrimAlphaAttenuation"].get<double>());
    p.lightEnvColorTint = float(e["lightEnvColorTint"].get<double>());
    p.lightEnvAlphaAttenuation = float(e["lightEnvAlphaAttenuation"].get<double>());
    p.lightScale = float(e["lightScale"].get<double>());
    p.interpolationEnabled = e["interpolationEnabled"].get<bool>();
    return p;
}

LightDescription lightOf(const json& d) {
    LightDescription l;
    auto f = [&](const char* key) { return float(d[key].get<double>()); };
    l.position = float3Of(d["position"]);
    l.direction = float3Of(d["direction"]);
    l.diffuseColor = float3Of(d["diffuseColor"]);
    l.attenuationRadius = f("attenuationRadius");
    l.pointRadius = f("pointRadius");
    l.spotFalloffCosine = f("spotFalloffCosine");
    l.spotMaxCosine = f("spotMaxCosine");
    l.specularColor = float3Of(d["specularColor"]);
    l.shadowOffset = f("shadowOffset");
    l.attenuationExponent = f("attenuationExponent");
    l.flickerIntensity = f("flickerIntensity");
    l.groupBits = d["groupBits"].get<std::uint32_t>();
    return l;
}

PresetLights lightPresetOf(const json& e) {
    PresetLights p;
    p.enabled = e["enabled"].get<bool>();
    // The lights come as an array with names inside. The map is keyed by name, so if a name is
    // repeated the later light stays.
    for (const json& l : e["lights"])
        p.lights[l["name"].get<std::string>()] = {lightOf(l["description"]), l["enabled"].get<bool>()};
    return p;
}

DrawCallKey keyOf(const json& k) {
    DrawCallKey key;
    // The hashes use all 64 bits, so they must be read as integers; a double keeps just 53 bits.
    for (int i = 0; i < 8; i++) key.tmemHashes[i] = k["tmemHashes"][i].get<std::uint64_t>();
    key.combineL = k["combineL"].get<std::uint32_t>();
    key.combineH = k["combineH"].get<std::uint32_t>();
    key.otherModeL = k["otherModeL"].get<std::uint32_t>();
    key.otherModeH = k["otherModeH"].get<std::uint32_t>();
    key.geometryMode = k["geometryMode"].get<std::uint32_t>();
    return key;
}

DrawCallMask maskOf(const json& m) {
    // The values are given by position, so their order must match the order of DrawCallMask's
    // members. The first three are 32 bits wide and the attribute mask is 64.
    return {m["otherModeL"].get<std::uint32_t>(), m["otherModeH"].get<std::uint32_t>(),
            m["geometryMode"].get<std::uint32_t>(), m["attribute"].get<std::uint64_t>()};
}

PresetDrawCall drawCallPresetOf(const json& e) {
    PresetDrawCall p;
    p.enabled = e["enabled"].get<bool>();
    p.key = keyOf(e["key"]);
    p.mask = maskOf(e["mask"]);
    p.materialPresetName = e["materialPresetName"].get<std::string>();
    return p;
}

PresetScene scenePresetOf(const json& e) {
    PresetScene p;
    auto f = [&](const char* key) { return float(e[key].get<double>()); };
    p.enabled = e["enabled"].get<bool>();
    p.estimateAmbientLight = e["estimateAmbientLight"].get<bool>();
    p.ambientLightIntensity = f("ambientLightIntensity");
    p.ambientBaseColor = float3Of(e["ambientBaseColor"]);
    p.ambientNoGIColor = float3Of(e["ambientNoGIColor"]);
    p.eyeLightDiffuseColor = float3Of(e["eyeLightDiffuseColor"]);
    p.eyeLightSpecularColor = float3Of(e["eyeLightSpecularColor"]);
    p.giDiffuseStrength = f("giDiffuseStrength");
    p.giBackgroundStrength = f("giBackgroundStrength");
    p.tonemapExposure = f("tonemapExposure");
    p.tonemapWhite = f("tonemapWhite");
    p.tonemapBlack = f("tonemapBlack");
    p.minLuminance = f("minLuminance");
    p.luminanceRange = f("luminanceRange");
    p.lumaUpdateTime = f("lumaUpdateTime");
    return p;
}

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumra-presets-XXXXXX").string();
    // mkdtemp replaces the six X characters in place and creates the directory, so it needs a
    // writable string, and the path can be stored only after the call.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // The overload with an error code is used because an exception leaving a destructor would end
    // the whole test program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace presets_test
