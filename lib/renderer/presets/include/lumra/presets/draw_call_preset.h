#pragma once
// Draw-call presets pick draw calls by their key (texture-memory hashes, combiner,
// other modes, geometry mode, each compared only when its attribute bit is set) and
// name the material preset applied to what they pick. The library caches, per key
// hash, which material presets apply.
#include "lumra/core/workload.h"
#include "lumra/presets/material_preset.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Lumra {

struct DrawCallKey {
    std::uint64_t tmemHashes[8] = {};
    std::uint32_t combineL = 0;
    std::uint32_t combineH = 0;
    std::uint32_t otherModeL = 0;
    std::uint32_t otherModeH = 0;
    std::uint32_t geometryMode = 0;

    DrawCallKey() = default;
    // From a draw call and the workload's tile list; a tile that samples a framebuffer
    // tile copy has no hash.
    DrawCallKey(const DrawCall& call, const std::vector<DrawCallTile>& tiles);

    static constexpr std::size_t imageSize = 88;
    // The fields in order, little-endian, and four zero bytes.
    void image(std::uint8_t (&bytes)[imageSize]) const;
    std::uint64_t hash() const;
    bool operator==(const DrawCallKey& other) const;
    // Every non-zero hash of this key is among other's hashes before other's first zero.
    bool hashesContainedIn(const DrawCallKey& other) const;
};

struct DrawCallMask {
    std::uint32_t otherModeL = 0xFFFFFFFFu;
    std::uint32_t otherModeH = 0xFFFFFFFFu;
    std::uint32_t geometryMode = 0xFFFFFFFFu;
    std::uint64_t attribute = ~std::uint64_t(0);  // bit n: draw attribute n is compared
};

void to_json(nlohmann::json& j, const DrawCallKey& key);
void from_json(const nlohmann::json& j, DrawCallKey& key);
void to_json(nlohmann::json& j, const DrawCallMask& mask);
void from_json(const nlohmann::json& j, DrawCallMask& mask);

struct PresetDrawCall : PresetBase {
    PresetDrawCall() {
        enabled = true;
        mask = DrawCallMask{0, 0, 0, 0};
    }
    bool fromJson(const nlohmann::json& j) override;
    bool toJson(nlohmann::json& j) const override;
    bool matches(const DrawCallKey& other) const;

    DrawCallKey key;
    DrawCallMask mask;
    std::string materialPresetName;
};

class PresetDrawCallLibrary {
public:
    // Indices into materialPresets of the material presets that apply to the key, in
    // ascending order of the matching presets' names; computed once per key hash.
    const std::vector<std::uint32_t>& findMatches(const DrawCallKey& key, const PresetMaterialLibrary& materials);
    // Empties the match cache; the editor calls it after every change of the presets
    // and after a rename, deletion, new preset or load of the material library.
    void clearCache();
    // A changed material preset reaches the draw calls already matched with it.
    void updateMaterialPreset(const std::string& name, const PresetMaterial& preset);

    bool load(const std::filesystem::path& path, std::string* message = nullptr);
    bool save(const std::filesystem::path& path, std::string* message = nullptr) const;
    void fromJson(const nlohmann::json& j);
    void toJson(nlohmann::json& j) const;

    PresetMap<PresetDrawCall> presets;
    std::vector<PresetMaterial> materialPresets;
    std::unordered_map<std::string, std::uint32_t> materialIndices;
    // One entry per matching preset, in the order they matched.
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> keyMatches;
    std::unordered_map<std::uint64_t, bool> keysComputed;
};

} // namespace Lumra
