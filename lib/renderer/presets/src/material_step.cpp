/*
 * Gives a workload's draw calls their materials: renderer defaults first, then whatever the
 * matching presets change. The material lives as raw bytes in the call; it is copied out, edited
 * and copied back, and the finished bytes go into the workload's material list under the call's
 * index. Matching presets can also append lights to the workload's scene lights, placed and tinted
 * for that call. The defaults must come first, because they replace the whole material except its
 * enabled attribute bits.
 */
#include "lumra/presets/preset_libraries.h"

#include <cstring>

namespace Lumra {

// A byte copy avoids reading the call's storage through a pointer of another type.
// DrawCallMaterial must stay trivially copyable and no larger than call.material.
DrawCallMaterial readDrawCallMaterial(const DrawCall& call) {
    DrawCallMaterial material;
    std::memcpy(&material, call.material.data(), sizeof material);
    return material;
}

void writeDrawCallMaterial(DrawCall& call, const DrawCallMaterial& material) {
    std::memcpy(call.material.data(), &material, sizeof material);
}

void setDefaultMaterial(DrawCall& call) {
    DrawCallMaterial material;
    MaterialAttributes& m = material.attributes;
    // Carried over from the call; nothing else of the old material survives the write at the end.
    m.enabledAttributes = readDrawCallMaterial(call).attributes.enabledAttributes;
    // The renderer has no light diffuse mix setting of its own, so the mix is 0.
    m.rspLightDiffuseMix = 0.0f;
    m.uvDetailScale = 1.0f;
    m.reflectionFresnelFactor = 1.0f;
    m.specularColor = {0.5f, 0.5f, 0.5f};
    m.specularExponent = 5.0f;
    m.solidAlphaMultiplier = 1.0f;
    m.shadowAlphaMultiplier = 1.0f;
    m.shadowRayBias = 1.0f;
    m.lightGroupMaskBits = 0xFFFFFFFFu;
    const std::uint32_t low = call.otherModeLow();
    // Both depth mode bits set means a decal, which gets small depth biases. Otherwise, a call
    // with depth compare (0x10) and depth update (0x20) both off gets full self light and an empty
    // light group mask. A low word of 0xC00 takes the first branch although its 0x30 bits are
    // clear too.
    if ((low & 0xC00) == 0xC00) {
        m.depthOrderBias = 0.02f;
        m.depthDecalBias = 0.02f;
    } else if ((low & 0x30) == 0) {
        m.selfLight = {1.0f, 1.0f, 1.0f};
        m.lightGroupMaskBits = 0;
    }
    writeDrawCallMaterial(call, material);
}

namespace {

float3 times(float3 v, float3 factor) {
    return {v.x * factor.x, v.y * factor.y, v.z * factor.z};
}

// What a tint of strength t by a colour multiplies each channel with.
float3 tintFactor(const float (&color)[4], float t) {
    // Runs from 1 (no change) at t = 0 to the colour itself at t = 1: a channel of 0.5 with t =
    // 0.5 gives 0.75.
    return {(color[0] - 1.0f) * t + 1.0f, (color[1] - 1.0f) * t + 1.0f, (color[2] - 1.0f) * t + 1.0f};
}

float alphaFactor(const float (&color)[4], float a) {
    return (color[3] - 1.0f) * a + 1.0f;
}

} // namespace

LightDescription placeLight(const LightDescription& light, const PresetMaterial& material, float3 translation,
                            const float (&primColor)[4], const float (&envColor)[4]) {
    LightDescription l = light;
    const float scale = material.lightScale;
    // The translation is added after scaling and is not scaled itself: 10 with scale 2 and
    // translation 5 ends at 25.
    l.position = {l.position.x * scale + translation.x, l.position.y * scale + translation.y,
                  l.position.z * scale + translation.z};
    l.attenuationRadius *= scale;
    auto tint = [&](const float(&color)[4], float t) {
        const float3 factor = tintFactor(color, t);
        l.diffuseColor = times(l.diffuseColor, factor);
        l.specularColor = times(l.specularColor, factor);
    };
    if (material.lightPrimColorTint > 0.0f) tint(primColor, material.lightPrimColorTint);
    if (material.lightPrimAlphaAttenuation > 0.0f)
        l.attenuationRadius *= alphaFactor(primColor, material.lightPrimAlphaAttenuation);
    if (material.lightEnvColorTint > 0.0f) tint(envColor, material.lightEnvColorTint);
    if (material.lightEnvAlphaAttenuation > 0.0f)
        l.attenuationRadius *= alphaFactor(envColor, material.lightEnvAlphaAttenuation);
    return l;
}

namespace {

void applyPresets(Workload& w, DrawCall& call, PresetLibraries& presets) {
    // Nothing can match: the cache would only grow by every key the game draws.
    if (presets.drawCalls.presets.empty()) return;
    const DrawData& d = w.drawData;
    // A reference, not a copy, so the list has to stay unchanged until the loop below ends.
    const std::vector<std::uint32_t>& matches =
        presets.drawCalls.findMatches(DrawCallKey(call, d.callTiles), presets.materials);
    if (matches.empty()) return;
    DrawCallMaterial material = readDrawCallMaterial(call);
    float3 translation;
    if (call.maxWorldTransformIndex < d.worldTransforms.size()) {
        const float4& row = d.worldTransforms[call.maxWorldTransformIndex].c[3];
        translation = {row.x, row.y, row.z};
    }
    for (std::uint32_t index : matches) {
        // Neither the material preset's nor the light preset's own flag is consulted.
        const PresetMaterial& preset = presets.drawCalls.materialPresets[index];
        // Matches work on one shared material in list order, so a later preset builds on the
        // earlier ones, and the last match decides interpolationEnabled.
        applyMaterialAttributes(material.attributes, preset.description);
        call.interpolationEnabled = preset.interpolationEnabled ? 1 : 0;
        if (preset.lightPresetName.empty()) continue;
        const auto lights = presets.lights.find(preset.lightPresetName);
        if (lights == presets.lights.end()) continue;
        for (const auto& [name, entry] : lights->second.lights) {
            if (!entry.enabled) continue;
            // Lights are added per call: two calls matching the same preset each add their own, at
            // their own translation.
            w.sceneLights.push_back(
                placeLight(entry.description, preset, translation, call.rdpParams.primColor, call.rdpParams.envColor));
        }
    }
    writeDrawCallMaterial(call, material);
}

} // namespace

void fillDrawCallMaterials(Workload& w, PresetLibraries* presets) {
    DrawData& d = w.drawData;
    d.materials.resize(w.drawCallCount);
    for (std::uint32_t p = 0; p < w.framebufferPairCount && p < w.framebufferPairs.size(); p++) {
        FramebufferPair& pair = w.framebufferPairs[p];
        for (std::uint32_t j = 0; j < pair.projectionCount && j < pair.projections.size(); j++) {
            Projection& projection = pair.projections[j];
            for (std::uint32_t c = 0; c < projection.drawCallCount && c < projection.drawCalls.size(); c++) {
                DrawCall& call = projection.drawCalls[c];
                setDefaultMaterial(call);
                if (presets != nullptr) applyPresets(w, call, *presets);
                if (call.index < d.materials.size()) d.materials[call.index] = call.material;
            }
        }
    }
}

} // namespace Lumra
