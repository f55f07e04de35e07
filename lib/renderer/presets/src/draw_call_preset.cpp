/*
 * Reduces a draw call to a comparable key and finds the material presets whose draw-call presets
 * accept it. A key is serialised to fixed bytes for hashing and equality, and tested by matches
 * under a mask that selects what counts. findMatches runs that test once per key hash and
 * remembers the result as indices into a list of copied material presets. For keys already looked
 * up, an edited material shows only after updateMaterialPreset or clearCache, and an edited
 * draw-call preset only after clearCache.
 */
#include "lumra/presets/draw_call_preset.h"

#include "lumra/core/draw_attribute.h"

#include <cstring>
#include <xxhash.h>

namespace Lumra {

namespace {

constexpr std::uint64_t attributeBit(std::uint32_t attribute) { return std::uint64_t(1) << attribute; }

// Writes the low byte first whatever the host's byte order, and advances the caller's pointer:
// 0x11223344 goes out as 44 33 22 11.
template <typename T> void put(std::uint8_t*& out, T value) {
    for (std::size_t i = 0; i < sizeof(T); i++) *out++ = std::uint8_t(value >> (8 * i));
}

} // namespace

DrawCallKey::DrawCallKey(const DrawCall& call, const std::vector<DrawCallTile>& tiles) {
    // The combiner's first command word (w0, cycle 0's colour A and C) is its low word.
    combineL = std::uint32_t(call.colorCombiner);
    combineH = std::uint32_t(call.colorCombiner >> 32);
    otherModeL = call.otherModeLow();
    otherModeH = call.otherModeHigh();
    geometryMode = call.geometryMode;
    for (std::uint32_t i = 0; i < call.tileCount && i < 8; i++) {
        const std::size_t t = std::size_t(call.tileIndex) + i;
        if (t >= tiles.size()) break;
        const DrawCallTile& tile = tiles[t];
        tmemHashes[i] = tile.fromFramebuffer ? 0 : tile.texture;
    }
}

void DrawCallKey::image(std::uint8_t (&bytes)[imageSize]) const {
    std::uint8_t* out = bytes;
    for (std::uint64_t h : tmemHashes) put(out, h);
    put(out, combineL);
    put(out, combineH);
    put(out, otherModeL);
    put(out, otherModeH);
    put(out, geometryMode);
    // Eight hashes take 64 bytes and the five words 20; this zero word brings the image to 88, a
    // multiple of eight.
    put(out, std::uint32_t(0));
}

std::uint64_t DrawCallKey::hash() const {
    std::uint8_t bytes[imageSize];
    image(bytes);
    return XXH3_64bits(bytes, imageSize);
}

// Compares the same bytes that hash() digests, so equal keys have equal hashes.
bool DrawCallKey::operator==(const DrawCallKey& other) const {
    std::uint8_t a[imageSize], b[imageSize];
    image(a);
    other.image(b);
    return std::memcmp(a, b, imageSize) == 0;
}

// A zero hash in this key asks for nothing, so a key with only zeros is contained in any other.
bool DrawCallKey::hashesContainedIn(const DrawCallKey& other) const {
    for (std::uint64_t h : tmemHashes) {
        if (h == 0) continue;
        bool found = false;
        for (std::uint64_t o : other.tmemHashes) {
            if (o == 0) break;
            if (o == h) {
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

void to_json(nlohmann::json& j, const DrawCallKey& key) {
    j = nlohmann::json::object();
    nlohmann::json hashes = nlohmann::json::array();
    for (std::uint64_t h : key.tmemHashes) hashes.push_back(h);
    j["tmemHashes"] = std::move(hashes);
    j["combineL"] = key.combineL;
    j["combineH"] = key.combineH;
    j["otherModeL"] = key.otherModeL;
    j["otherModeH"] = key.otherModeH;
    j["geometryMode"] = key.geometryMode;
}

namespace {

// A key's words as the file holds them: only integers, since a float outside the
// word's range has no value to convert to.
template <typename T> T integerOf(const nlohmann::json& v, const char* name) {
    if (!v.is_number_integer())
        throw nlohmann::json::type_error::create(302, std::string("\"") + name + "\" is not an integer", &v);
    return v.get<T>();
}

template <typename T> T integerValue(const nlohmann::json& j, const char* name, T fallback) {
    return j.contains(name) ? integerOf<T>(j.at(name), name) : fallback;
}

} // namespace

void from_json(const nlohmann::json& j, DrawCallKey& key) {
    key = DrawCallKey();
    // All ones rather than zero, because matching skips a zero and the preset would apply too
    // widely. With the texture attribute set, it now fails against calls that do not carry this
    // value themselves.
    if (j.contains("textureHashes")) {
        // The older form's hashes cannot be compared with texture-memory hashes.
        for (std::uint64_t& h : key.tmemHashes) h = ~std::uint64_t(0);
    } else {
        if (j.contains("tmemHashes")) {
            const nlohmann::json& hashes = j.at("tmemHashes");
            if (!hashes.is_array())
                throw nlohmann::json::type_error::create(302, "\"tmemHashes\" is not an array", &hashes);
            for (std::size_t i = 0; i < hashes.size() && i < 8; i++)
                key.tmemHashes[i] = integerOf<std::uint64_t>(hashes[i], "tmemHashes");
        }
    }
    // One 64-bit number takes precedence over the two words: 0x0000000200000001 gives combineL 1
    // and combineH 2.
    if (j.contains("combine")) {
        const std::uint64_t combine = integerOf<std::uint64_t>(j.at("combine"), "combine");
        key.combineL = std::uint32_t(combine);
        key.combineH = std::uint32_t(combine >> 32);
    } else {
        key.combineL = integerValue(j, "combineL", std::uint32_t(0));
        key.combineH = integerValue(j, "combineH", std::uint32_t(0));
    }
    key.otherModeL = integerValue(j, "otherModeL", std::uint32_t(0));
    key.otherModeH = integerValue(j, "otherModeH", std::uint32_t(0));
    key.geometryMode = integerValue(j, "geometryMode", std::uint32_t(0));
}

void to_json(nlohmann::json& j, const DrawCallMask& mask) {
    j = nlohmann::json{{"otherModeL", mask.otherModeL},
                       {"otherModeH", mask.otherModeH},
                       {"geometryMode", mask.geometryMode},
                       {"attribute", mask.attribute}};
}

void from_json(const nlohmann::json& j, DrawCallMask& mask) {
    mask.otherModeL = integerValue(j, "otherModeL", std::uint32_t(0));
    mask.otherModeH = integerValue(j, "otherModeH", std::uint32_t(0));
    mask.geometryMode = integerValue(j, "geometryMode", std::uint32_t(0));
    mask.attribute = j.value("attribute", std::uint64_t(0));
}

bool PresetDrawCall::fromJson(const nlohmann::json& j) {
    if (!PresetBase::fromJson(j)) return false;
    if (j.contains("filter")) {
        const nlohmann::json& filter = j.at("filter");
        key = filter.get<DrawCallKey>();
        const std::int32_t attributes = filter.value("enabledAttributes", std::int32_t(0));
        mask = DrawCallMask{};
        // The 32-bit value is sign-extended, so -1 sets all 64 attribute bits.
        mask.attribute = std::uint64_t(std::int64_t(attributes));
    } else {
        // A missing key or mask is read as an empty object, which gives zero words; a zero
        // attribute word makes matches accept any draw call.
        key = j.value("key", nlohmann::json::object()).get<DrawCallKey>();
        mask = j.value("mask", nlohmann::json::object()).get<DrawCallMask>();
    }
    materialPresetName = j.value("materialPresetName", std::string());
    return true;
}

bool PresetDrawCall::toJson(nlohmann::json& j) const {
    if (!PresetBase::toJson(j)) return false;
    j["key"] = key;
    j["mask"] = mask;
    j["materialPresetName"] = materialPresetName;
    return true;
}

bool PresetDrawCall::matches(const DrawCallKey& other) const {
    const std::uint64_t a = mask.attribute;
    // Containment both ways compares the textures as sets, so {A, B} equals {B, A, A}: slot order
    // and repeats do not matter.
    if ((a & attributeBit(DrawAttribute::Texture)) != 0 &&
        !(key.hashesContainedIn(other) && other.hashesContainedIn(key)))
        return false;
    if ((a & attributeBit(DrawAttribute::Combine)) != 0 && key.combineL != other.combineL &&
        key.combineH != other.combineH)
        return false;
    // XOR leaves the bits that differ and the mask picks those that count: 0x12 against 0x13
    // passes under mask 0xF0 and fails under 0x0F.
    if ((a & attributeBit(DrawAttribute::OtherMode)) != 0 &&
        (((other.otherModeL ^ key.otherModeL) & mask.otherModeL) != 0 ||
         ((other.otherModeH ^ key.otherModeH) & mask.otherModeH) != 0))
        return false;
    if ((a & attributeBit(DrawAttribute::GeometryMode)) != 0 &&
        ((other.geometryMode ^ key.geometryMode) & mask.geometryMode) != 0)
        return false;
    return true;
}

// The indices follow the name order of the draw-call presets and point into materialPresets. The
// reference is to the cache's own vector, so it must not be kept across clearCache.
const std::vector<std::uint32_t>& PresetDrawCallLibrary::findMatches(const DrawCallKey& key,
                                                                     const PresetMaterialLibrary& materials) {
    const std::uint64_t h = key.hash();
    std::vector<std::uint32_t>& range = keyMatches[h];
    // A separate flag is needed because an empty range is also a result; without it a key that
    // matches nothing would be tested again on each call.
    bool& computed = keysComputed[h];
    if (computed) return range;
    computed = true;
    for (const auto& [name, preset] : presets) {
        if (!preset.enabled || !preset.matches(key)) continue;
        const auto material = materials.find(preset.materialPresetName);
        // A preset naming a material that the library lacks is passed over, and stays so for this
        // key until clearCache.
        if (material == materials.end()) continue;
        std::uint32_t index;
        const auto known = materialIndices.find(preset.materialPresetName);
        if (known != materialIndices.end()) {
            index = known->second;
        } else {
            // The first use of a material copies it and later uses share its index. On an empty
            // cache, presets a and b naming gold and c naming red give the range 0, 0, 1.
            index = std::uint32_t(materialPresets.size());
            materialPresets.push_back(material->second);
            materialIndices.emplace(preset.materialPresetName, index);
        }
        range.push_back(index);
    }
    return range;
}

// The four are dropped together because the cached ranges hold indices into materialPresets.
void PresetDrawCallLibrary::clearCache() {
    materialPresets.clear();
    materialIndices.clear();
    keyMatches.clear();
    keysComputed.clear();
}

// Overwrites the copy in place, so cached indices stay valid. A name without a copy needs nothing:
// findMatches takes it from the library on first use.
void PresetDrawCallLibrary::updateMaterialPreset(const std::string& name, const PresetMaterial& preset) {
    const auto known = materialIndices.find(name);
    if (known != materialIndices.end()) materialPresets[known->second] = preset;
}

bool PresetDrawCallLibrary::load(const std::filesystem::path& path, std::string* message) {
    if (!loadPresetLibrary(presets, path, message)) return false;
    // Matches of the presets that were replaced must not survive them.
    clearCache();
    return true;
}

bool PresetDrawCallLibrary::save(const std::filesystem::path& path, std::string* message) const {
    return savePresetLibrary(presets, path, message);
}

// Adds to the presets without dropping cached matches, so keys looked up before keep their answer
// until clearCache.
void PresetDrawCallLibrary::fromJson(const nlohmann::json& j) { presetLibraryFromJson(presets, j); }

void PresetDrawCallLibrary::toJson(nlohmann::json& j) const { presetLibraryToJson(presets, j); }

} // namespace Lumra
