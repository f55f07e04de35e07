// The flush's material step against a numpy model: default materials by depth mode,
// overrides of matching presets in name order, and the lights they attach, moved,
// scaled, tinted and attenuated in float32.
#include "preset_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace Lumra;
using namespace presets_test;
using nlohmann::json;

// Copies raw bytes into 32-bit words so that floats are compared bit for bit. The byte count must
// be a multiple of 4, because the vector has room for bytes / 4 words while the copy writes all
// the bytes.
std::vector<std::uint32_t> wordsOf(const void* data, std::size_t bytes) {
    std::vector<std::uint32_t> words(bytes / 4);
    std::memcpy(words.data(), data, bytes);
    return words;
}

// Feeds the same presets and calls to fillDrawCallMaterials that the model was given, then
// compares the materials and the scene lights with the model's words. One framebuffer pair with
// one projection holds the calls, so the index in the table, in the projection and in the
// materials list is the same.
TEST(MaterialStep, OverridesAndLightsAsTheNumpyModel) {
    const json table = modelTable("material_cases.json");
    PresetLibraries libraries;
    for (const auto& [name, m] : table["materials"].items()) {
        json e = m;
        json d = json::object();
        // The model's description lists every field; the reading defaults do not matter here.
        libraries.materials[name] = materialPresetOf(e);
    }
    for (const auto& [name, l] : table["lights"].items()) {
        PresetLights preset;
        preset.enabled = l["enabled"].get<bool>();
        // The lights are an object keyed by light name here, unlike the array with "name" entries
        // that lightPresetOf reads, so the preset is filled by hand.
        for (const auto& [lightName, entry] : l["lights"].items())
            preset.lights[lightName] = {lightOf(entry["description"]), entry["enabled"].get<bool>()};
        libraries.lights[name] = preset;
    }
    for (const auto& [name, p] : table["drawCalls"].items()) {
        PresetDrawCall preset;
        preset.enabled = p["enabled"].get<bool>();
        // The table gives just the two combiner words and the attribute mask; the other key and
        // mask fields keep their defaults.
        preset.key.combineL = p["key"]["combineL"].get<std::uint32_t>();
        preset.key.combineH = p["key"]["combineH"].get<std::uint32_t>();
        preset.mask.attribute = p["mask"]["attribute"].get<std::uint64_t>();
        preset.materialPresetName = p["materialPresetName"].get<std::string>();
        libraries.drawCalls.presets[name] = preset;
    }

    Workload w;
    w.addFramebufferPair(0x100000, 0, 2, 320, 0);
    FramebufferPair& pair = w.framebufferPairs[0];
    pair.addProjection(0, 1);
    const json& calls = table["calls"];
    for (std::size_t i = 0; i < calls.size(); i++) {
        const json& c = calls[i];
        DrawCall call{};
        call.index = std::uint32_t(i);
        // The shift binds before the or, so the high word is the constant 0xCAFE0000 and the low
        // word is the case's combineL.
        call.colorCombiner = std::uint64_t(0xCAFE0000u) << 32 | c["combineL"].get<std::uint32_t>();
        call.otherMode = c["otherModeL"].get<std::uint32_t>();
        for (int k = 0; k < 4; k++) {
            call.rdpParams.primColor[k] = float(c["primColor"][k].get<double>());
            call.rdpParams.envColor[k] = float(c["envColor"][k].get<double>());
        }
        // Each call's highest world matrix carries its translation; the lower one does not count.
        w.drawData.worldTransforms.push_back(Matrix4::identity());
        w.drawData.worldTransforms.push_back(translationMatrix(float3Of(c["translation"])));
        // Two matrices were just pushed, so with an empty list at the start call 0 gets indices 0
        // and 1, and call 3 gets 6 and 7. The 16-bit indices bound the number of calls a table can
        // hold.
        call.minWorldTransformIndex = std::uint16_t(w.drawData.worldTransforms.size() - 2);
        call.maxWorldTransformIndex = std::uint16_t(w.drawData.worldTransforms.size() - 1);
        const std::uint32_t enabledWord = c["enabledWord"].get<std::uint32_t>();
        // Word 26 is the last of the material's 27 words, at byte 104. It has to be set before the
        // step runs, because the expected words depend on it.
        std::memcpy(call.material.data() + 26 * 4, &enabledWord, 4);
        // Starts at 1 so that a 0 after the step can only come from the step itself.
        call.interpolationEnabled = 1;
        pair.lastProjection().addDrawCall(call);
    }
    w.drawCallCount = std::uint32_t(calls.size());

    fillDrawCallMaterials(w, &libraries);

    const json& expected = table["expectedCalls"];
    ASSERT_EQ(w.drawData.materials.size(), calls.size());
    std::size_t overridden = 0;
    for (std::size_t i = 0; i < calls.size(); i++) {
        SCOPED_TRACE("call " + std::to_string(i));
        const std::vector<std::uint32_t> words = wordsOf(w.drawData.materials[i].data(), 108);
        EXPECT_EQ(json(words), expected[i]["words"]);
        // The step has to leave the same 108 bytes in two places, the workload's flat list and the
        // draw call's own material.
        EXPECT_EQ(std::memcmp(w.drawData.materials[i].data(), pair.projections[0].drawCalls[i].material.data(), 108), 0);
        EXPECT_EQ(pair.projections[0].drawCalls[i].interpolationEnabled, expected[i]["interpolationEnabled"].get<int>());
        // Counts the calls the model expects to lose interpolation. If there were none, the loop
        // could pass without such an override being tried, which the check after the loop rules
        // out.
        overridden += expected[i]["interpolationEnabled"].get<int>() == 0;
    }
    EXPECT_GT(overridden, 0u);
    ASSERT_EQ(w.sceneLights.size(), table["sceneLights"].size());
    EXPECT_GT(w.sceneLights.size(), 3u);
    for (std::size_t i = 0; i < w.sceneLights.size(); i++) {
        SCOPED_TRACE("light " + std::to_string(i));
        // Compares the whole struct as words, so a change in SceneLight's size or field order
        // shows up here as well as a wrong value.
        EXPECT_EQ(json(wordsOf(&w.sceneLights[i], sizeof(SceneLight))), table["sceneLights"][i]);
    }
}

float wordFloat(const std::array<std::uint8_t, 108>& material, int word) {
    float f;
    std::memcpy(&f, material.data() + word * 4, 4);
    return f;
}

// Reads a word without going through float: a group mask of 0xFFFFFFFF is a NaN as a float and
// would not compare equal even to itself.
std::uint32_t wordBits(const std::array<std::uint8_t, 108>& material, int word) {
    std::uint32_t u;
    std::memcpy(&u, material.data() + word * 4, 4);
    return u;
}

TEST(MaterialStep, DefaultsByDepthMode) {
    struct Case {
        const char* name;
        std::uint32_t otherModeLow;
        float bias;       // words 15 and 16
        float selfLight;  // words 18 to 20
        std::uint32_t groups;
    };
    // In the second row 0xC30 & ~0x30 is 0xC00, so the decal bits are set and both depth bits are
    // clear. The decal result wins there: bias 0.02 and no self light, whereas 0x400 without depth
    // bits gives self light 1 and group mask 0.
    const Case cases[] = {
        {"decal", 0xC00, 0.02f, 0.0f, 0xFFFFFFFFu},
        {"decal without depth compare or update", 0xC30 & ~0x30u, 0.02f, 0.0f, 0xFFFFFFFFu},
        {"no depth compare or update", 0x400, 0.0f, 1.0f, 0},
        {"depth compare only", 0x10, 0.0f, 0.0f, 0xFFFFFFFFu},
        {"depth update only", 0x20, 0.0f, 0.0f, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workload w;
        w.addFramebufferPair(0x100000, 0, 2, 320, 0);
        w.framebufferPairs[0].addProjection(0, 3);
        DrawCall call{};
        call.otherMode = c.otherModeLow;
        const std::uint32_t kept = 0x5A5A5;
        // Puts a pattern in word 26 before the step, to show later that the defaults overwrite the
        // other words but keep this one.
        std::memcpy(call.material.data() + 104, &kept, 4);
        w.framebufferPairs[0].lastProjection().addDrawCall(call);
        w.drawCallCount = 1;
        fillDrawCallMaterials(w, nullptr);
        const auto& m = w.drawData.materials.at(0);
        // Indexed by word. The zeros at 21 and 26 are not compared, since those words are integers
        // and are checked as bits after the loop.
        const float expected[27] = {0, 0, 0, 1, 0, 1, 0, 0, 0, 0.5f, 0.5f, 0.5f, 5, 1, 1, c.bias, c.bias, 1,
                                    c.selfLight, c.selfLight, c.selfLight, 0, 0, 0, 0, 0, 0};
        for (int word = 0; word < 27; word++) {
            if (word == 21 || word == 26) continue;
            EXPECT_EQ(wordFloat(m, word), expected[word]) << "word " << word;
        }
        EXPECT_EQ(wordBits(m, 21), c.groups);
        EXPECT_EQ(wordBits(m, 26), kept);
        EXPECT_TRUE(w.sceneLights.empty());
    }
}

TEST(MaterialStep, WithoutDrawCallPresetsTheCacheStaysEmpty) {
    PresetLibraries libraries;
    libraries.materials["m"] = PresetMaterial();
    Workload w;
    w.addFramebufferPair(0x100000, 0, 2, 320, 0);
    w.framebufferPairs[0].addProjection(0, 1);
    for (std::uint32_t i = 0; i < 3; i++) {
        DrawCall call{};
        call.index = i;
        // The differing geometry modes 0, 1 and 2 make three distinct keys out of otherwise equal
        // calls.
        call.geometryMode = i;
        w.framebufferPairs[0].lastProjection().addDrawCall(call);
    }
    w.drawCallCount = 3;
    fillDrawCallMaterials(w, &libraries);
    EXPECT_TRUE(libraries.drawCalls.keysComputed.empty());
    EXPECT_EQ(w.drawData.materials.size(), 3u);
    // With a preset every distinct key is computed once.
    libraries.drawCalls.presets["p"] = PresetDrawCall();
    fillDrawCallMaterials(w, &libraries);
    EXPECT_EQ(libraries.drawCalls.keysComputed.size(), 3u);
}

TEST(MaterialStep, LightScaleZeroPutsLightsAtTheOrigin) {
    PresetMaterial material;
    material.lightScale = 0.0f;
    LightDescription light = newLightDescription({10, 20, 30});
    const float prim[4] = {0.5f, 0.5f, 0.5f, 0.5f}, env[4] = {1, 1, 1, 1};
    // The position is scaled first and then moved, so x is 10 * 0 + 7 = 7. Primitive and
    // environment values other than zero are passed, but the preset's zero tints must keep them
    // out of the result.
    const LightDescription placed = placeLight(light, material, {7, 8, 9}, prim, env);
    EXPECT_EQ(placed.position.x, 7.0f);
    EXPECT_EQ(placed.position.y, 8.0f);
    EXPECT_EQ(placed.position.z, 9.0f);
    EXPECT_EQ(placed.attenuationRadius, 0.0f);
    // Zero tints leave the colours as they are; the other fields go as stored.
    EXPECT_EQ(placed.diffuseColor.x, 1.0f);
    EXPECT_EQ(placed.pointRadius, 15.0f);
    EXPECT_EQ(placed.shadowOffset, 5.0f);
}

} // namespace
