// Draw-call matching against the Python model on random keys and presets, the key's
// image and hash, the rule table, and the match cache.
#include "preset_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <xxhash.h>

namespace {

using namespace Lumra;
using namespace presets_test;
using nlohmann::json;

// The constants are 64-bit so that the rule table's complement of the four also sets the upper
// half of the attribute word.
constexpr std::uint64_t Combine = 1u << 7, Texture = 1u << 8, OtherMode = 1u << 9, GeometryMode = 1u << 11;

// Copies in a draw-call library are reached by index, so a test needs a value inside the material
// to see which one it got.
PresetMaterial namedMaterial(const std::string& name) {
    PresetMaterial m;
    m.lightPresetName = name;  // tells the copies apart
    return m;
}

// The answers come from the table: a key's "matches" holds one flag per preset, by position, and
// "materials" the names that findMatches must lead to, in order.
TEST(DrawCallMatching, RandomKeysAndPresetsAsThePythonModel) {
    const json table = modelTable("match_cases.json");
    std::vector<PresetDrawCall> presets;
    PresetDrawCallLibrary library;
    for (const json& p : table["presets"]) {
        presets.push_back(drawCallPresetOf(p));
        // The vector keeps positions in step with the "matches" flags, while the library is keyed
        // by name, so a repeated name would leave its last preset there.
        library.presets.insert_or_assign(p["name"].get<std::string>(), presets.back());
    }
    PresetMaterialLibrary materials;
    for (const json& name : table["materials"]) materials[name] = namedMaterial(name);
    std::size_t matched = 0, total = 0;
    for (const json& k : table["keys"]) {
        const DrawCallKey key = keyOf(k["key"]);
        for (std::size_t i = 0; i < presets.size(); i++) {
            const bool expected = k["matches"][i].get<bool>();
            EXPECT_EQ(presets[i].matches(key), expected) << "preset " << i << " key " << k["key"].dump();
            matched += expected;
            total++;
        }
        std::vector<std::string> found;
        // One library serves the whole run, so its cache and its material copies build up from key
        // to key, and the indices must still lead to the right copies.
        for (std::uint32_t index : library.findMatches(key, materials))
            found.push_back(library.materialPresets[index].lightPresetName);
        EXPECT_EQ(json(found), k["materials"]) << k["key"].dump();
    }
    // Both answers are common enough for the comparison to tell.
    EXPECT_GT(matched, total / 10);
    // For 1000 comparisons, 101 to 899 must match. A table without keys fails too, since 0 is not
    // greater than 0.
    EXPECT_LT(matched, total * 9 / 10);
}

TEST(DrawCallMatching, KeyImageAndHash) {
    DrawCallKey key;
    // Multiplying by 1 to 8 carries nothing between bytes, so the bytes within a hash differ and a
    // wrong byte order shows. The first hash is laid out as 08 07 06 up to 01.
    for (int i = 0; i < 8; i++) key.tmemHashes[i] = 0x0102030405060708ull * std::uint64_t(i + 1);
    key.combineL = 0x11223344;
    key.combineH = 0x55667788;
    key.otherModeL = 0x99AABBCC;
    key.otherModeH = 0xDDEEFF00;
    key.geometryMode = 0x00020205;
    std::uint8_t image[DrawCallKey::imageSize];
    key.image(image);
    // Eight hashes take 64 bytes and five words 20, so bytes 84 to 87 stay zero here. The key's
    // image must write those zeros itself, because its buffer starts uninitialised and the hash
    // covers all 88 bytes.
    std::uint8_t expected[88] = {};
    for (int i = 0; i < 8; i++)
        for (int b = 0; b < 8; b++) expected[i * 8 + b] = std::uint8_t(key.tmemHashes[i] >> (8 * b));
    const std::uint32_t words[5] = {key.combineL, key.combineH, key.otherModeL, key.otherModeH, key.geometryMode};
    // The words are little-endian like the hashes: combineL starts at byte 64, combineH at 68,
    // otherModeL at 72, otherModeH at 76 and geometryMode at 80.
    for (int w = 0; w < 5; w++)
        for (int b = 0; b < 4; b++) expected[64 + w * 4 + b] = std::uint8_t(words[w] >> (8 * b));
    EXPECT_EQ(std::memcmp(image, expected, 88), 0);
    EXPECT_EQ(key.hash(), XXH3_64bits(expected, 88));
    DrawCallKey other = key;
    EXPECT_TRUE(other == key);
    // A single flipped bit in the last field must reach both the comparison and the hash.
    other.geometryMode ^= 0x80000000u;
    EXPECT_FALSE(other == key);
    EXPECT_NE(other.hash(), key.hash());
}

TEST(DrawCallMatching, KeyFromADrawCallAndItsTiles) {
    std::vector<DrawCallTile> tiles(12, DrawCallTile{});
    for (std::size_t i = 0; i < tiles.size(); i++) tiles[i].texture = 100 + i;
    tiles[3].fromFramebuffer = 1;  // a tile copy has an id, not a hash
    DrawCall call{};
    call.colorCombiner = 0xAAAAAAAA00000000ull | 0xBBBBBBBBull;  // second command word in the high half
    call.otherMode = 0xCCCCCCCC00000000ull | 0xDDDDDDDDull;
    call.geometryMode = 0x1234;
    call.tileIndex = 2;
    // Tiles 2 to 10 are one more than the key's eight slots, so the ninth, with texture 110, is
    // left out.
    call.tileCount = 9;
    const DrawCallKey key(call, tiles);
    // combineL is the command's first word, with cycle 0's colour A and C.
    EXPECT_EQ(key.combineL, 0xBBBBBBBBu);
    EXPECT_EQ(key.combineH, 0xAAAAAAAAu);
    EXPECT_EQ(key.otherModeL, 0xDDDDDDDDu);
    EXPECT_EQ(key.otherModeH, 0xCCCCCCCCu);
    EXPECT_EQ(key.geometryMode, 0x1234u);
    // The framebuffer tile leaves a zero in its own slot; the later hashes do not move up to fill
    // it.
    const std::uint64_t hashes[8] = {102, 0, 104, 105, 106, 107, 108, 109};
    for (int i = 0; i < 8; i++) EXPECT_EQ(key.tmemHashes[i], hashes[i]) << i;
    // Tiles past the end of the list have no hash.
    call.tileIndex = 10;
    // The range asks for tiles 10 to 13 but the list ends at 11, so two slots are filled and the
    // rest stay zero.
    call.tileCount = 4;
    const DrawCallKey tail(call, tiles);
    EXPECT_EQ(tail.tmemHashes[0], 110u);
    EXPECT_EQ(tail.tmemHashes[1], 111u);
    EXPECT_EQ(tail.tmemHashes[2], 0u);
}

// A zero in the list takes up a slot, which lets the rule table build gaps. The list must fit the
// key's eight slots, as nothing here checks its length.
PresetDrawCall presetWith(std::uint64_t attribute, std::initializer_list<std::uint64_t> hashes = {}) {
    PresetDrawCall p;
    p.mask.attribute = attribute;
    int i = 0;
    for (std::uint64_t h : hashes) p.key.tmemHashes[i++] = h;
    return p;
}

DrawCallKey keyWith(std::initializer_list<std::uint64_t> hashes) {
    DrawCallKey k;
    int i = 0;
    for (std::uint64_t h : hashes) k.tmemHashes[i++] = h;
    return k;
}

TEST(DrawCallMatching, TheRules) {
    const std::uint64_t A = 0xA, B = 0xB, H = 0x77;
    struct Case {
        const char* name;
        PresetDrawCall preset;
        DrawCallKey key;
        bool matches;
    };
    // One equal word is enough for a combine match. The "neither" key holds the preset's two words
    // swapped, 6 and 5, so comparing a word with the wrong half would show up as a match.
    PresetDrawCall combine = presetWith(Combine);
    combine.key.combineL = 5;
    combine.key.combineH = 6;
    DrawCallKey lowEqual, highEqual, neither;
    lowEqual.combineL = 5, lowEqual.combineH = 9;
    highEqual.combineL = 9, highEqual.combineH = 6;
    neither.combineL = 6, neither.combineH = 5;
    // Both other-mode words must agree under their masks, unlike the combine words. 0xF0 against 0
    // differs in bits that the mask 0x0F drops, so it passes; a high word of 1 against 0 differs
    // under mask 1 and fails, though the low words are equal.
    PresetDrawCall other = presetWith(OtherMode);
    other.key.otherModeL = 0xF0;
    other.mask.otherModeL = 0x0F;
    other.mask.otherModeH = 0x1;
    DrawCallKey otherMasked, otherHigh;
    otherMasked.otherModeL = 0x0;  // differs only outside the mask
    otherHigh.otherModeL = 0xF0, otherHigh.otherModeH = 1;
    // Under mask 0x4 the key's 0x6 becomes 0x4 and equals the preset, so the extra bit 0x2 does no
    // harm.
    PresetDrawCall geometry = presetWith(GeometryMode);
    geometry.key.geometryMode = 0x4;
    geometry.mask.geometryMode = 0x4;
    DrawCallKey geometryOff, geometryOn;
    geometryOn.geometryMode = 0x6;
    DrawCallKey anything = keyWith({1, 2, 3});
    anything.combineL = 77, anything.geometryMode = 0xFF;
    // Hashes must agree in both directions, whatever their order. A gap fails even between
    // identical lists: {0, 0x77} against {0, 0x77} does not match.
    const Case cases[] = {
        {"all-zero hashes pass", presetWith(Texture), keyWith({}), true},
        {"hash order is free", presetWith(Texture, {A, B}), keyWith({B, A}), true},
        {"a hash the call lacks", presetWith(Texture, {A, B}), keyWith({A}), false},
        {"a hash the preset lacks", presetWith(Texture, {A}), keyWith({A, B}), false},
        {"a zero before a hash blocks the preset", presetWith(Texture, {A, 0, B}), keyWith({A, B}), false},
        {"a zero before a hash blocks the call", presetWith(Texture, {0, H}), keyWith({0, H}), false},
        {"without Texture hashes are not compared", presetWith(0, {A}), keyWith({B}), true},
        {"low combine word equal", combine, lowEqual, true},
        {"high combine word equal", combine, highEqual, true},
        {"neither combine word equal", combine, neither, false},
        {"other mode outside its mask", other, otherMasked, true},
        {"other mode high word under its mask", other, otherHigh, false},
        {"geometry mode bit cleared", geometry, geometryOff, false},
        {"geometry mode bit set", geometry, geometryOn, true},
        {"attribute 0 matches all", presetWith(0, {A}), anything, true},
        {"other attribute bits take no part", presetWith(~(Combine | Texture | OtherMode | GeometryMode), {A}),
         anything, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.preset.matches(c.key), c.matches);
    }
}

TEST(DrawCallMatching, TheCache) {
    PresetMaterialLibrary materials;
    materials["shared"] = namedMaterial("first");
    materials["other"] = namedMaterial("other");
    PresetDrawCallLibrary library;
    const DrawCallKey key = keyWith({1});

    // An empty library: an empty answer, still cached.
    EXPECT_TRUE(library.findMatches(key, materials).empty());
    // The entry marks that the search was done, so an empty result is not mistaken for a key not
    // yet looked up.
    EXPECT_TRUE(library.keysComputed.at(key.hash()));

    // Once computed, a key's answer stays until the cache is cleared.
    PresetDrawCall a = presetWith(0), b = presetWith(0), c = presetWith(0), gone = presetWith(0);
    a.materialPresetName = "shared";
    b.materialPresetName = "shared";
    c.materialPresetName = "other";
    gone.materialPresetName = "missing";
    PresetDrawCall off = c;
    off.enabled = false;
    // Assigning the map directly does not touch the cache, so the empty answer from before still
    // comes back until clearCache is called.
    library.presets = {{"b", b}, {"a", a}, {"c", c}, {"gone", gone}, {"off", off}};
    EXPECT_TRUE(library.findMatches(key, materials).empty());
    library.clearCache();
    EXPECT_TRUE(library.keysComputed.empty());

    // One copy for two presets naming one material, entries in name order.
    const std::vector<std::uint32_t> found = library.findMatches(key, materials);
    // Five presets give three entries: "gone" names a material that is not in the library and
    // "off" is disabled.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], found[1]);
    EXPECT_NE(found[1], found[2]);
    EXPECT_EQ(library.materialPresets.size(), 2u);
    EXPECT_EQ(library.materialPresets[found[0]].lightPresetName, "first");
    EXPECT_EQ(library.materialPresets[found[2]].lightPresetName, "other");

    // The copies keep their values while the material library changes...
    materials["shared"] = namedMaterial("second");
    // A new key forces a real search, since the answer for the first one is cached. The search
    // finds the existing copy of "shared" and leaves it as it was.
    library.findMatches(keyWith({2}), materials);
    EXPECT_EQ(library.materialPresets[found[0]].lightPresetName, "first");
    // ...unless updated by name; an unknown name changes nothing.
    library.updateMaterialPreset("shared", namedMaterial("updated"));
    library.updateMaterialPreset("unknown", namedMaterial("never"));
    // The update overwrites the copy in place, so indices handed out earlier remain valid and lead
    // to the new value.
    EXPECT_EQ(library.materialPresets[found[0]].lightPresetName, "updated");
    EXPECT_EQ(library.materialPresets.size(), 2u);

    // clearCache walks the presets again and copies afresh.
    library.clearCache();
    const std::vector<std::uint32_t> again = library.findMatches(key, materials);
    ASSERT_EQ(again.size(), 3u);
    // The value is "second" and not "updated", because updateMaterialPreset changed the copy and
    // not the material library. Indices from before clearCache must be fetched again.
    EXPECT_EQ(library.materialPresets[again[0]].lightPresetName, "second");
}

TEST(DrawCallMatching, LoadingAFileClearsTheCache) {
    TempFolder folder;
    PresetMaterialLibrary materials;
    materials["m"] = namedMaterial("m");
    PresetDrawCallLibrary library;
    library.presets["p"] = presetWith(0);
    library.presets["p"].materialPresetName = "m";
    ASSERT_EQ(library.findMatches(DrawCallKey(), materials).size(), 1u);
    writeFile(folder.path() / "d.json", R"({"presets": [{"name": "q", "enabled": false}]})");
    ASSERT_TRUE(library.load(folder.path() / "d.json"));
    // An empty answer needs two things: the cached entry for this key is dropped, and "p" no
    // longer takes part after the load.
    EXPECT_TRUE(library.findMatches(DrawCallKey(), materials).empty());
}

TEST(UniqueLightNames, TheTable) {
    struct Case {
        const char* base;
        std::vector<std::string> taken;
        const char* name;
    };
    // A number at the end counts up with its leading zeros kept, and a name without one gets
    // "_000". The base itself is not returned even when free: "point_00" gives "point_01". A carry
    // lengthens "light_99" to "light_100", but a name of digits alone wraps, "99" to "00", and if
    // that is taken the suffix goes on the base, "99_000".
    const Case cases[] = {
        {"point_00", {}, "point_01"},
        {"light_9", {}, "light_10"},
        {"light_09", {}, "light_10"},
        {"light_199", {}, "light_200"},
        {"light_99", {}, "light_100"},
        {"9", {}, "0"},
        {"99", {}, "00"},
        {"99", {"00"}, "99_000"},
        {"light", {}, "light_000"},
        {"light", {"light_000"}, "light_001"},
        {"", {}, "_000"},
        {"point_01", {"point_01", "point_02"}, "point_03"},
        {"a0", {"a1", "a2"}, "a3"},
        {"x_009", {"x_010"}, "x_011"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        PresetLights::LightMap lights;
        // The names are what counts here, so the lights can stay at their defaults.
        for (const std::string& t : c.taken) lights[t] = {};
        EXPECT_EQ(makeUniqueName(lights, c.base), c.name);
    }
}

} // namespace
