#pragma once
// JSON forms of the renderer's small records, found by nlohmann::json through
// argument-dependent lookup, and the base of every renderer preset.
#include "textures/core_records.h"

#include <nlohmann/json.hpp>

namespace Lumra {

void to_json(nlohmann::json& j, const LoadTile& tile);
void from_json(const nlohmann::json& j, LoadTile& tile);
void to_json(nlohmann::json& j, const TextureImage& image);
void from_json(const nlohmann::json& j, TextureImage& image);
// Written only: dumps name the kind of a load, nothing reads it back.
void to_json(nlohmann::json& j, const LoadType& type);
void to_json(nlohmann::json& j, const TLUTType& type);
void to_json(nlohmann::json& j, const float3& v);
void from_json(const nlohmann::json& j, float3& v);
void to_json(nlohmann::json& j, const float4& v);
void from_json(const nlohmann::json& j, float4& v);

struct PresetBase {
    virtual ~PresetBase() = default;
    // Derived presets call these first, then read or write their own keys.
    virtual bool fromJson(const nlohmann::json& j);
    virtual bool toJson(nlohmann::json& j) const;

    bool enabled = false;
};

} // namespace Lumra
