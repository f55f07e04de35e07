#pragma once
// The draw state's preset libraries, and the flush's material step that gives every
// draw call of a workload its material and attaches the lights of its presets.
#include "lumra/core/workload.h"
#include "lumra/presets/draw_call_preset.h"
#include "lumra/presets/light_preset.h"
#include "lumra/presets/material_preset.h"
#include "lumra/presets/scene_preset.h"

namespace Lumra {

struct PresetLibraries {
    PresetDrawCallLibrary drawCalls;
    PresetMaterialLibrary materials;
    PresetLightsLibrary lights;
    PresetSceneLibrary scenes;
};

// The draw call's material words: one leading word, then the material record.
struct DrawCallMaterial {
    std::uint32_t leading = 0;
    MaterialAttributes attributes;
};
static_assert(sizeof(DrawCallMaterial) == sizeof(DrawCall::material));

DrawCallMaterial readDrawCallMaterial(const DrawCall& call);
void writeDrawCallMaterial(DrawCall& call, const DrawCallMaterial& material);

// The renderer's material for a draw call before presets apply: decal draws get a
// depth bias, draws that neither compare nor update depth light themselves and
// belong to no light group. The enabled-attribute word keeps its value.
void setDefaultMaterial(DrawCall& call);

// One light of a light preset as it lands on a draw call: moved and scaled by the
// material preset, tinted and attenuated by the call's primitive and environment
// colours.
LightDescription placeLight(const LightDescription& light, const PresetMaterial& material, float3 translation,
                            const float (&primColor)[4], const float (&envColor)[4]);

// For every draw call of the workload in order: the default material, then the
// material presets that match its key, and their lights appended to the workload's
// sceneLights; the materials are stored in the draw data by call index. Without
// libraries only the defaults are given.
void fillDrawCallMaterials(Workload& workload, PresetLibraries* presets);

} // namespace Lumra
