#pragma once
// Per-draw material values a preset can override, each under its bit of
// enabledAttributes, and the material preset that holds one with a link to a
// light preset.
#include "lumra/common/math.h"
#include "lumra/presets/preset_library.h"

#include <array>
#include <cstdint>
#include <string>

namespace Lumra {

struct MaterialAttributes {
    enum Attribute : std::uint32_t {
        IgnoreNormalFactor = 0x1,
        UVDetailScale = 0x2,
        ReflectionFactor = 0x4,
        ReflectionFresnelFactor = 0x8,
        RoughnessFactor = 0x10,
        RefractionFactor = 0x20,
        ShadowCatcherFactor = 0x40,
        SpecularColor = 0x80,
        SpecularExponent = 0x100,
        SolidAlphaMultiplier = 0x200,
        ShadowAlphaMultiplier = 0x400,
        DepthOrderBias = 0x800,
        ShadowRayBias = 0x2000,
        SelfLight = 0x4000,
        LightGroupMaskBits = 0x8000,
        DiffuseColorMix = 0x10000,
        RSPLightDiffuseMix = 0x20000,
        DepthDecalBias = 0x40000,
    };

    float rspLightDiffuseMix = 0;
    float ignoreNormalFactor = 0;
    float uvDetailScale = 0;
    float reflectionFactor = 0;
    float reflectionFresnelFactor = 0;
    float roughnessFactor = 0;
    float refractionFactor = 0;
    float shadowCatcherFactor = 0;
    float3 specularColor;
    float specularExponent = 0;
    float solidAlphaMultiplier = 0;
    float shadowAlphaMultiplier = 0;
    float depthOrderBias = 0;
    float depthDecalBias = 0;
    float shadowRayBias = 0;
    float3 selfLight;
    std::uint32_t lightGroupMaskBits = 0;
    // Plain words: the record is packed into the draw call's material.
    std::array<float, 4> diffuseColorMix{};
    std::uint32_t enabledAttributes = 0;
};

// The record is the draw call's material after its leading word.
inline constexpr std::size_t materialAttributesWords = 26;

void to_json(nlohmann::json& j, const MaterialAttributes& material);
void from_json(const nlohmann::json& j, MaterialAttributes& material);

// Copies the fields of source whose bit its enabledAttributes holds.
void applyMaterialAttributes(MaterialAttributes& target, const MaterialAttributes& source);

struct PresetMaterial : PresetBase {
    PresetMaterial() { enabled = true; }
    // False for an object without "description"; the preset is then not read.
    bool fromJson(const nlohmann::json& j) override;
    bool toJson(nlohmann::json& j) const override;

    MaterialAttributes description;
    std::string lightPresetName;
    float lightPrimColorTint = 0;
    float lightPrimAlphaAttenuation = 0;
    float lightEnvColorTint = 0;
    float lightEnvAlphaAttenuation = 0;
    float lightScale = 1;
    bool interpolationEnabled = true;
};

using PresetMaterialLibrary = PresetMap<PresetMaterial>;

// The library's file operations; a failure leaves the library as it was and puts
// the reported text into message when given.
void materialLibraryFromJson(PresetMaterialLibrary& library, const nlohmann::json& j);
void materialLibraryToJson(const PresetMaterialLibrary& library, nlohmann::json& j);
bool loadMaterialLibrary(PresetMaterialLibrary& library, const std::filesystem::path& path,
                         std::string* message = nullptr);
bool saveMaterialLibrary(const PresetMaterialLibrary& library, const std::filesystem::path& path,
                         std::string* message = nullptr);

} // namespace Lumra
