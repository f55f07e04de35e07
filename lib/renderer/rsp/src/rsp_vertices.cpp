// Vertex loads into the slot buffer and the per-vertex workload entries they derive:
// positions, colours or normals, texture coordinates, CPU-side transformed and screen
// positions, and the indices of the published transforms, lights, fog and lookAt.
#include "lumra/core/draw_attribute.h"
#include "lumra/core/state.h"
#include "lumra/rsp/rsp.h"
#include "rsp_memory.h"

#include <cmath>
#include <cstring>

namespace Lumra {

using rsp_detail::readConsole;
using rsp_detail::s16;
using rsp_detail::u32;

namespace {

// Geometry-mode bits that select what addVertices publishes. Texgen counts only together with
// lighting, the linear bit only with texgen, and point lighting only if the microcode has it.
constexpr std::uint32_t geometryFog = 0x00010000;
constexpr std::uint32_t geometryLighting = 0x00020000;
constexpr std::uint32_t geometryTexgen = 0x00040000;
constexpr std::uint32_t geometryTexgenLinear = 0x00080000;
constexpr std::uint32_t geometryPointLighting = 0x00400000;

// A slot holds the 16-byte console vertex as four words: x|y, z|flag, s|t, rgba.
std::int16_t high(std::uint32_t w) { return static_cast<std::int16_t>(w >> 16); }
// The casts keep the sign of each half: 0x0001FFFE splits into 1 and -2.
std::int16_t low(std::uint32_t w) { return static_cast<std::int16_t>(w & 0xFFFF); }

} // namespace

// Row vector times the upper 3x3 of extCombined. The translation row is left out because a
// direction has no position, and the result is not normalised.
float3 RSP::normalDirection(float x, float y, float z) const {
    const Matrix4& m = extCombined;
    return {x * m(0, 0) + y * m(1, 0) + z * m(2, 0), x * m(0, 1) + y * m(1, 1) + z * m(2, 1),
            x * m(0, 2) + y * m(1, 2) + z * m(2, 2)};
}

// Loads 16-byte vertices into slots start to start + count - 1. The whole range is checked before
// the first slot is overwritten, and addVertices then turns the slots into workload entries. This
// layout carries no previous position, so the velocities are zero.
void RSP::setVertex(std::uint32_t address, std::uint32_t count, std::uint32_t start) {
    if (start > 255 || start + count > 256 || !state->admitVertices(count)) return;
    const std::uint32_t a = fromSegmentedMasked(address);
    if (state->rdramPointer(a, 16 * count) == nullptr) return;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t b[16];
        if (!readConsole(*state, a + 16 * i, 16, b)) return;
        for (std::uint32_t k = 0; k < 4; ++k) vertexBuffer[start + i][k] = u32(b + 4 * k);
    }
    addVertices(a, start, start + count, 16, true);
}

// Loads 12-byte vertices whose colour comes from a separate buffer. They are rebuilt into the
// 16-byte slot layout, with a zero flag, so that addVertices needs no second format. The colour
// base must be set beforehand.
void RSP::setVertexColorIndex(std::uint32_t address, std::uint32_t count, std::uint32_t start) {
    if (start > 255 || start + count > 256 || !state->admitVertices(count)) return;
    const std::uint32_t a = fromSegmentedMaskedWord(address);
    if (state->rdramPointer(a, 12 * count) == nullptr) return;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t b[12];
        if (!readConsole(*state, a + 12 * i, 12, b)) return;
        auto& slot = vertexBuffer[start + i];
        slot[0] = u32(b);
        slot[1] = static_cast<std::uint32_t>(b[4]) << 24 | static_cast<std::uint32_t>(b[5]) << 16;
        slot[2] = u32(b + 8);
        // The index is a byte offset into the colour buffer; a colour outside the RAM
        // leaves the slot's colour as it was.
        const std::uint64_t at = static_cast<std::uint64_t>(colorIndexBase) + b[7];
        // The sum is 64 bits wide so that a base near the top of the address range cannot wrap
        // round to low RAM. An index byte of 8 selects the third colour.
        std::uint8_t color[4];
        if (at + 4 <= 0xFFFFFFFFull && readConsole(*state, static_cast<std::uint32_t>(at), 4, color)) slot[3] = u32(color);
    }
    addVertices(a, start, start + count, 12, true);
}

// The address is resolved now, so a later segment change does not move a base that is already set.
void RSP::setVertexColorBase(std::uint32_t address) { colorIndexBase = fromSegmentedMasked(address); }

// Loads 24-byte vertices: the usual 16 bytes, then the previous position. The workload is checked
// here already because velocities are appended before addVertices runs.
void RSP::setVertexPrev(std::uint32_t address, std::uint32_t count, std::uint32_t start) {
    if (start > 255 || start + count > 256 || state->workload == nullptr || !state->admitVertices(count)) return;
    const std::uint32_t a = fromSegmentedMasked(address);
    if (state->rdramPointer(a, 24 * count) == nullptr) return;
    DrawData& d = data();
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t b[24];
        if (!readConsole(*state, a + 24 * i, 24, b)) return;
        for (std::uint32_t k = 0; k < 4; ++k) vertexBuffer[start + i][k] = u32(b + 4 * k);
        // Velocity is the current minus the previous position, so x going from 96 to 100 gives 4.
        // addVertices is told not to add zeros, which would give these vertices a second set.
        for (int k = 0; k < 3; ++k) d.vel.push_back(static_cast<float>(s16(b + 2 * k) - s16(b + 16 + 2 * k)));
        d.tcVel.insert(d.tcVel.end(), 2, 0.0f);
    }
    addVertices(a, start, start + count, 24, false);
}

// Stores the addresses unresolved; addVertices resolves them at each load, so the segments in
// force at that time apply.
void RSP::setVertexOverride(bool enabled, std::uint32_t slot, std::uint32_t dataAddress, std::uint32_t base) {
    if (slot > 1) return;
    vertexOverrideData[slot] = dataAddress;
    vertexOverrideBase[slot] = base;
    vertexOverrideEnabled[slot] = enabled;
}

// Appends the current lights as one run of records and remembers its start and length, so that
// later vertex loads can share it until a light changes.
void RSP::publishLights() {
    DrawData& d = data();
    const bool point = (geometryMode() & geometryPointLighting) && pointLightingMicrocode();
    lightRecordStart = static_cast<std::int32_t>(d.lights.size());
    // One record more than numLights is published. With the maximum of 7 from setLightCount that
    // is eight, the last at index 7.
    lightRecordCount = numLights + 1;
    for (std::int32_t i = 0; i <= numLights; ++i) {
        const std::uint8_t* l = lights[i];
        RSPLight r{};
        for (int k = 0; k < 3; ++k) {
            r.col[k] = static_cast<float>(l[k]) / 255.0f;
            r.colc[k] = static_cast<float>(l[4 + k]) / 255.0f;
        }
        // A nonzero byte 3 makes the light a point light, provided the mode and microcode allow
        // it. Its position is stored as read, whereas a direction goes through the matrix in force
        // at this moment.
        if (point && l[3] != 0) {
            r.posDir[0] = s16(l + 8);
            r.posDir[1] = s16(l + 10);
            r.posDir[2] = s16(l + 12);
            r.kc = l[3];
            r.kl = l[7];
            r.kq = l[14];
        } else {
            const float3 dir = normalDirection(static_cast<std::int8_t>(l[8]), static_cast<std::int8_t>(l[9]),
                                               static_cast<std::int8_t>(l[10]));
            r.posDir[0] = dir.x;
            r.posDir[1] = dir.y;
            r.posDir[2] = dir.z;
        }
        d.lights.push_back(r);
    }
    state->markAttributeChanged(DrawAttribute::Lights);
    lightsChanged = false;
}

// Turns slots start to end - 1 into new workload vertices, appending to every per-vertex array in
// step. State records are appended only if changed since they were last published. With
// zeroVelocities false the caller must already have appended the velocities.
void RSP::addVertices(std::uint32_t address, std::uint32_t start, std::uint32_t end, std::uint32_t stride,
                      bool zeroVelocities) {
    if (state->workload == nullptr) return;
    // Has to come before the loop that stores worldIndex with each vertex.
    publishWorldTransform();
    DrawData& d = data();
    const std::uint32_t g = geometryMode();

    if (g & geometryLighting) {
        if (lightsChanged) publishLights();
        lightIndex = static_cast<std::uint16_t>(lightRecordStart);
        lightCount = static_cast<std::uint8_t>(lightRecordCount);
    } else {
        // Index 0 is also a valid first light, so it is the zero count that says unlit.
        lightIndex = 0;
        lightCount = 0;
    }
    if (g & geometryFog) {
        if (fogChanged) {
            fogRecordIndex = static_cast<std::int32_t>(d.fogs.size());
            d.fogs.push_back(RSPFog{fogMultiplier, fogOffset});
            fogChanged = false;
        }
        // Stored one-based, so that 0 can mean no fog: the first record becomes 1.
        fogIndex = static_cast<std::uint16_t>(fogRecordIndex + 1);
    } else {
        fogIndex = 0;
    }
    const bool texgen = (g & geometryLighting) && (g & geometryTexgen);
    if (texgen) {
        if (lookAtChanged) {
            lookAtRecordIndex = static_cast<std::int32_t>(d.lookAts.size());
            const float3 x = normalDirection(lookAtX.x, lookAtX.y, lookAtX.z);
            const float3 y = normalDirection(lookAtY.x, lookAtY.y, lookAtY.z);
            d.lookAts.push_back(RSPLookAt{{x.x, x.y, x.z}, {y.x, y.y, y.z}});
            lookAtChanged = false;
        }
        // Packs record, linear flag and an enable bit: record 3 with linear texgen gives 12 + 2 +
        // 1 = 15. The enable bit keeps record 0 distinct from 0, which means no texgen.
        lookAtIndex = static_cast<std::uint16_t>(4 * lookAtRecordIndex + ((g & geometryTexgenLinear) ? 2 : 0) + 1);
    } else {
        lookAtIndex = 0;
    }

    // Taken before anything is appended, so it is the index of the first new vertex. The size of
    // worldIndices serves as the vertex count throughout.
    const std::uint32_t first = static_cast<std::uint32_t>(d.worldIndices.size());
    for (std::uint32_t k = start; k < end; ++k) {
        const auto& v = vertexBuffer[k];
        d.pos.push_back(high(v[0]));
        d.pos.push_back(low(v[0]));
        d.pos.push_back(high(v[1]));
        for (int shift = 24; shift >= 0; shift -= 8) d.colNorm.push_back(static_cast<std::uint8_t>(v[3] >> shift));
        d.viewProjIndices.push_back(viewProjIndex);
        d.worldIndices.push_back(worldIndex);
        d.fogIndices.push_back(fogIndex);
        d.lightIndices.push_back(lightIndex);
        d.lightCounts.push_back(lightCount);
        d.lookAtIndices.push_back(lookAtIndex);
        // The slot now points at the new entry. Triangles already drawn keep the old one, and the
        // used mark is cleared because no triangle refers to the new entry yet.
        vertexIndices[k] = first + (k - start);
        usedVertices.reset(k);
        if (zeroVelocities) {
            d.vel.insert(d.vel.end(), 3, 0.0f);
            d.tcVel.insert(d.tcVel.end(), 2, 0.0f);
        }
    }
    const std::uint32_t count = end - start;

    // Overrides replace positions (slot 0) or velocities (slot 1) from a float array
    // that describes the vertices from its base address on.
    for (std::uint32_t slot = 0; slot < 2; ++slot) {
        if (!vertexOverrideEnabled[slot] || count == 0) continue;
        std::vector<float>& target = slot == 0 ? d.pos : d.vel;
        const std::uint32_t da = fromSegmentedMasked(vertexOverrideData[slot]);
        const std::uint32_t ba = fromSegmentedMasked(vertexOverrideBase[slot]);
        // Offset in floats, three per vertex. With stride 16, an address 0x40 past the base is
        // vertex 4, so reading starts at float 12, or byte 48.
        const std::uint32_t i0 = ((address - ba) / stride) * 3;
        for (std::uint32_t j = 0; j < count; ++j) {
            const std::uint64_t at = static_cast<std::uint64_t>(da) + 4ull * (i0 + 3ull * j);
            if (at > 0xFFFFFFFFull) break;
            const std::uint8_t* p = state->rdramPointer(static_cast<std::uint32_t>(at), 12);
            // Stopping here leaves the remaining vertices with the values already loaded.
            if (p == nullptr) break;
            // Words in the RAM image are already in host order, so whole floats are copied without
            // the byte XOR.
            std::memcpy(&target[3 * (first + j)], p, 12);
        }
    }

    const Matrix4& m = modelViewProjection;
    const RSPViewport& vp = viewport();
    const std::uint16_t scaleS = textureScaleS, scaleT = textureScaleT;
    // A second pass, because the overrides above may have replaced positions and the transformed
    // and screen positions must follow from the final ones.
    for (std::uint32_t j = 0; j < count; ++j) {
        const float* p = &d.pos[3 * (first + j)];
        float4 c;
        for (int col = 0; col < 4; ++col) c[col] = p[0] * m(0, col) + p[1] * m(1, col) + p[2] * m(2, col) + m(3, col);
        d.transformedPos.push_back(c);
        // w may be 0: the quotients are then infinite or NaN and are passed on as such.
        d.screenPos.push_back(float4{c.x / c.w * vp.scale[0] + vp.translate[0],
                                     c.y / (-c.w) * vp.scale[1] + vp.translate[1],
                                     c.z / c.w * vp.scale[2] + vp.translate[2], 0.0f});
        if (texgen) {
            // With texgen the entry holds the raw scales instead of coordinates.
            d.tc.push_back(scaleS);
            d.tc.push_back(scaleT);
        } else {
            const auto& v = vertexBuffer[start + j];
            // A coordinate with 5 fraction bits times a scale with 16 gives 21, hence 2^-21 below:
            // 64 times 0x8000 is 2^21, which gives 1.0. The largest product, 32768 times 65535,
            // still fits 32 bits.
            const std::int32_t s = static_cast<std::int32_t>(high(v[2])) * scaleS;
            const std::int32_t t = static_cast<std::int32_t>(low(v[2])) * scaleT;
            d.tc.push_back(static_cast<float>(s * 0x1p-21));
            d.tc.push_back(static_cast<float>(t * 0x1p-21));
        }
    }
}

// Changes one attribute of a loaded vertex. If a triangle already uses the entry, the slot moves
// to a fresh copy first, so the change affects later triangles only.
void RSP::modifyVertex(std::uint32_t slot, std::uint32_t where, std::uint32_t value) {
    if (slot > 255 || state->workload == nullptr) return;
    DrawData& d = data();
    std::uint32_t i = vertexIndices[slot];
    if (i >= d.worldIndices.size()) return;
    if (usedVertices.test(slot)) {
        // The copy is one more vertex of the workload.
        if (!state->admitVertices(1)) return;
        const std::uint32_t n = static_cast<std::uint32_t>(d.worldIndices.size());
        auto copy = [](auto& v, std::size_t at, std::size_t width) {
            for (std::size_t k = 0; k < width; ++k) v.push_back(v[at * width + k]);
        };
        // Every per-vertex array has to be copied; leaving one out would shift its entries against
        // the others for all later vertices.
        copy(d.pos, i, 3);
        copy(d.vel, i, 3);
        copy(d.tc, i, 2);
        copy(d.tcVel, i, 2);
        copy(d.colNorm, i, 4);
        copy(d.viewProjIndices, i, 1);
        copy(d.worldIndices, i, 1);
        copy(d.fogIndices, i, 1);
        copy(d.lightIndices, i, 1);
        copy(d.lightCounts, i, 1);
        copy(d.lookAtIndices, i, 1);
        copy(d.transformedPos, i, 1);
        copy(d.screenPos, i, 1);
        vertexIndices[slot] = n;
        i = n;
        usedVertices.reset(slot);
    }
    switch (where) {
    case 0x10:
        // The new bytes are a finished colour, so the fog and light links are cleared to stop them
        // from being treated as a normal or fogged.
        for (int k = 0; k < 4; ++k) d.colNorm[4 * i + k] = static_cast<std::uint8_t>(value >> (24 - 8 * k));
        d.fogIndices[i] = 0;
        d.lightIndices[i] = 0;
        d.lightCounts[i] = 0;
        break;
    case 0x14:
        // Both halves have 5 fraction bits and the texture scale is not applied: 0x00400020 gives
        // 2.0 and 1.0. Clearing the lookAt link turns texgen off for this vertex.
        d.tc[2 * i] = static_cast<float>(static_cast<std::int32_t>(value) >> 16) / 32.0f;
        d.tc[2 * i + 1] = static_cast<float>(static_cast<std::int16_t>(value & 0xFFFF)) / 32.0f;
        d.lookAtIndices[i] = 0;
        break;
    case 0x18:
        // modifyPos holds pairs of key and raw value. The key is twice the vertex index for x and
        // y, plus one for z: vertex 5 uses 10 and 11.
        d.modifyPos.push_back(2 * i);
        d.modifyPos.push_back(value);
        // Quarter pixels: 0x02800100 gives x 160 and y 64.
        d.screenPos[i].x = static_cast<float>(static_cast<std::int32_t>(value) >> 16) / 4.0f;
        d.screenPos[i].y = static_cast<float>(static_cast<std::int16_t>(value & 0xFFFF)) / 4.0f;
        break;
    case 0x1C:
        d.modifyPos.push_back(2 * i + 1);
        d.modifyPos.push_back(value);
        d.screenPos[i].z = static_cast<float>(value) / 65536.0f;
        break;
    default: break;
    }
}

void RSP::setLight(std::uint32_t index, std::uint32_t address) {
    if (index > 7) return;
    std::uint8_t b[16];
    // Reading into a temporary keeps the old light intact if the address is unmapped. The new one
    // is published by the next lit vertex load.
    if (!readConsole(*state, fromSegmentedMasked(address), 16, b)) return;
    std::memcpy(lights[index], b, 16);
    std::memcpy(state->inputs.lights[index], b, 16);
    lightsChanged = true;
}

void RSP::setLightColor(std::uint32_t index, std::uint32_t value) {
    if (index > 7) return;
    for (int k = 0; k < 4; ++k) {
        // The value goes into both colour copies. Its low byte lands in bytes 3 and 7, which
        // publishLights reads as kc and kl for a point light.
        lights[index][k] = lights[index][4 + k] = static_cast<std::uint8_t>(value >> (24 - 8 * k));
        state->inputs.lights[index][k] = state->inputs.lights[index][4 + k] = lights[index][k];
    }
    lightsChanged = true;
}

void RSP::setLightCount(std::uint32_t count) {
    if (count > 7) return;
    numLights = static_cast<std::int32_t>(count);
    state->inputs.lightCount = count;
    lightsChanged = true;
}

void RSP::loadLookAt(bool y, std::uint32_t address) {
    std::uint8_t b[16];
    if (!readConsole(*state, fromSegmentedMasked(address), 16, b)) return;
    float3 v{static_cast<float>(static_cast<std::int8_t>(b[8])), static_cast<float>(static_cast<std::int8_t>(b[9])),
             static_cast<float>(static_cast<std::int8_t>(b[10]))};
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector stays as it is, which avoids a division by zero. Either half marks the pair as
    // changed, since one record holds both.
    if (length > 0) v = {v.x / length, v.y / length, v.z / length};
    (y ? lookAtY : lookAtX) = v;
    lookAtChanged = true;
}

void RSP::setLookAt(float3 x, float3 y) {
    lookAtX = x;
    lookAtY = y;
    lookAtChanged = true;
}

// Takes effect with the next vertex load that has fog on; vertices already loaded keep their
// record.
void RSP::setFog(std::int16_t multiplier, std::int16_t offset) {
    fogMultiplier = multiplier;
    fogOffset = offset;
    fogChanged = true;
}

// The scales are applied by addVertices, so they must be set before the vertices are loaded. Tile,
// levels and on are picked up later, when drawIndexedTri compares them.
void RSP::setTexture(std::uint8_t tile, std::uint8_t level, std::uint8_t on, std::uint16_t sScale,
                     std::uint16_t tScale) {
    textureTile = tile;
    textureLevels = static_cast<std::uint8_t>(level + 1);
    textureOn = on;
    textureScaleS = sScale;
    textureScaleT = tScale;
}

} // namespace Lumra
