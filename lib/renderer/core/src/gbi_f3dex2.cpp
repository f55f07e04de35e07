// The F3DEX2 numbering: geometry at 0x01-0x08, RSP control from 0xE3 down to 0xD5,
// RDP commands at 0xE4-0xFF. Vertex indices come pre-multiplied by 2.
#include "gbi_checks.h"
#include "gbi_rsp_shared.h"
#include "lumra/core/gbi.h"
#include "lumra/core/gbi_extended.h"
#include "lumra/core/interpreter.h"
#include "lumra/core/state.h"

#include <cstdio>

namespace Lumra {

namespace {

using DL = DisplayList;

using namespace gbi_checks;
using namespace gbi_rsp_shared;

// Sets the first two clip ratios to 2 and the last two to -2. It runs at task resets and at
// microcode loads, and leaves lookAt and fog alone, unlike the F3D reset.
void resetF3DEX2(State& state) {
    state.rsp->setClipRatio(0, 2);
    state.rsp->setClipRatio(1, 2);
    state.rsp->setClipRatio(2, -2);
    state.rsp->setClipRatio(3, -2);
}

void vertex(State& state, DL*& c) {
    const std::uint32_t count = c->w0Bits(12, 8);
    const std::uint32_t end = c->w0Bits(1, 7);
    // The command names the slot after the last vertex, not the first one. This test keeps end -
    // count from wrapping: count 5 with end 3 is refused, while count 4 with end 10 fills slots 6
    // to 9.
    if (count > end) {
        refuse(state, "a vertex load ends before its first slot", count);
        return;
    }
    // The end is at most 127, so the load stays inside the vertex buffer without a further range
    // check.
    if (!state.checkSegmented(c->w1, 16 * count, "vertices") || !state.admitVertices(count)) return;
    const std::uint32_t first = end - count;
    state.rsp->loadVertices(c->w1, count, first);
    state.markVerticesLoaded(first, count);
}

void branchW(State& state, DL*& c) {
    const std::uint32_t vertexIndex = c->w0Bits(1, 7);
    if (!verticesLoaded(state, {vertexIndex})) return;
    // The target address is not in this command but in state.rdpHalf1, so the command that fills
    // it has to come first in the list.
    if (!state.checkSegmented(state.rdpHalf1, sizeof(DL), "depth branch target")) return;
    state.rsp->branchW(state.rdpHalf1, vertexIndex, c->w1, c);
}

void special1(State& state, DL*& c) {
    const GBI* gbi = state.interpreter != nullptr ? state.interpreter->currentGBI() : nullptr;
    // Combining needs both the value 1 in the low byte and a microcode with the hVariant flag;
    // without a current GBI the command does nothing.
    if (c->w0Bits(0, 8) == 1 && gbi != nullptr && gbi->flags.hVariant) state.rsp->combineMatrices();
}

void texture(State& state, DL*& c) {
    // The third field is seven bits wide from bit 1, where F3D reads the whole low byte.
    state.rsp->setTexture(static_cast<std::uint8_t>(c->w0Bits(8, 3)), static_cast<std::uint8_t>(c->w0Bits(11, 3)),
                          static_cast<std::uint8_t>(c->w0Bits(1, 7)), static_cast<std::uint16_t>(c->w1Bits(16, 16)),
                          static_cast<std::uint16_t>(c->w1Bits(0, 16)));
}

// The word is a size in bytes at 64 per matrix, so 128 pops two.
void popMatrix(State& state, DL*& c) { state.rsp->popMatrix(c->w1 >> 6); }

// One command both clears and sets: the low 24 bits of w0 are the bits to keep and w1 the bits to
// add. Mode bits above 23 are absent from the keep mask.
void geometryMode(State& state, DL*& c) { state.rsp->modifyGeometryMode(c->w0Bits(0, 24), c->w1); }

// Gives 0 when there is no current GBI or no such constant, which makes the XOR in matrix change
// nothing.
std::uint32_t mtxPushConstant(State& state) {
    const GBI* gbi = state.interpreter != nullptr ? state.interpreter->currentGBI() : nullptr;
    if (gbi == nullptr) return 0;
    auto it = gbi->constants.find(MtxPush);
    return it == gbi->constants.end() ? 0 : it->second;
}

void matrix(State& state, DL*& c) {
    if (!state.checkSegmented(c->w1, 64, "matrix")) return;
    // The push bit is inverted in the command, so it is flipped to mean push when set: 0x02
    // becomes 0x03 and pushes, 0x03 becomes 0x02 and does not.
    state.rsp->loadMatrix(c->w1, static_cast<std::uint8_t>(c->w0Bits(0, 8) ^ mtxPushConstant(state)));
}

void moveWord(State& state, DL*& c) {
    // The offset is in the low 16 bits and the type above it, the reverse of the F3D layout.
    const std::uint32_t offset = c->w0Bits(0, 16);
    switch (c->w0Bits(16, 8)) {
    case 0: state.rsp->insertMatrixWord(offset, c->w1); break;
    case 2: {
        // Each light counts as 24 bytes, so 48 means two lights.
        std::uint32_t count = c->w1 / 24;
        // Lights 0 to count - 1 and the ambient light at count share the RSP's eight slots.
        if (count >= rspLightCount) {
            refuse(state, "a light count exceeds the RSP's lights", count);
            return;
        }
        state.rsp->setLightCount(count);
        break;
    }
    case 4: {
        // As in F3D, offset 12 is index 1, and an offset below 4 wraps to a large index for the
        // range check.
        const std::uint32_t index = ((offset - 4) >> 3) & 0xFF;
        if (index >= rspClipRatioCount) {
            refuse(state, "a clip ratio index is out of range", index);
            return;
        }
        state.rsp->setClipRatio(index, static_cast<std::int16_t>(c->w1Bits(0, 16)));
        break;
    }
    // The segment number is the offset divided by four: offset 0x18 selects segment 6.
    case 6: state.rsp->setSegment(c->w0Bits(2, 4), c->w1); break;
    case 8:
        state.rsp->setFog(static_cast<std::int16_t>(c->w1Bits(16, 16)), static_cast<std::int16_t>(c->w1Bits(0, 16)));
        break;
    case 10: {
        // Lights are 24 bytes apart here, so offsets 24 and 28 both select light 1.
        const std::uint32_t index = (offset / 24) & 0xFF;
        if (index >= rspLightCount) {
            refuse(state, "a light colour index is out of range", index);
            return;
        }
        state.rsp->setLightColor(index, c->w1);
        break;
    }
    case 12: state.rsp->setMatrixChanged(c->w1 == 0); break;
    default: break;
    }
}

void moveMemory(State& state, DL*& c) {
    switch (c->w0Bits(0, 8)) {
    case 8:
        if (!state.checkSegmented(c->w1, 16, "viewport")) return;
        state.rsp->setViewport(c->w1);
        break;
    case 10: {
        // The byte counts in units of 8, and each record spans 24 bytes. The first two records are
        // lookAt vectors and lights follow: byte 3 gives k = 1, the second lookAt, and byte 6
        // gives k = 2, light 0.
        const std::uint32_t o = (c->w0Bits(8, 8) * 8) & 0xFF;
        const std::uint32_t k = o / 24;
        if (!state.checkSegmented(c->w1, 16, "light")) return;
        // Tested before k - 2 is used, because for the two lookAt records that subtraction would
        // wrap.
        if (o < 48) {
            state.rsp->loadLookAt(k == 1, c->w1);
        } else if (k - 2 >= rspLightCount) {
            refuse(state, "a light index is out of range", k - 2);
        } else {
            state.rsp->setLight(k - 2, c->w1);
        }
        break;
    }
    case 14:
        if (!state.checkSegmented(c->w1, 64, "matrix")) return;
        // One command covers the whole 64-byte matrix, so the cursor is not moved on as it is in
        // F3D.
        state.rsp->forceMatrix(c->w1);
        break;
    default: break;
    }
}

// F3DEX2 other-mode fields: the length minus one and the complement of the shift.
void otherModeFields(const DL& c, std::uint32_t& length, std::uint32_t& shift) {
    const std::uint32_t a = c.w0Bits(0, 8), b = c.w0Bits(8, 8);
    length = a + 1;
    // A first byte of 28 and a second of 0 give length 29 and shift 32 - 29 - 0 = 3. The signed
    // 64-bit sum lets an oversized length or field go negative, and the next line then turns it
    // into 0.
    const std::int64_t s = 32 - static_cast<std::int64_t>(length) - static_cast<std::int64_t>(b);
    shift = s > 0 ? static_cast<std::uint32_t>(s) : 0;
}

void otherModeL(State& state, DL*& c) {
    std::uint32_t length, shift;
    otherModeFields(*c, length, shift);
    state.rsp->setOtherModeL(length, shift, c->w1);
}

void otherModeH(State& state, DL*& c) {
    std::uint32_t length, shift;
    otherModeFields(*c, length, shift);
    state.rsp->setOtherModeH(length, shift, c->w1);
}

// Replaces both words at once, the upper one from 24 bits of w0, where otherModeL and otherModeH
// each change a single field.
void rdpSetOtherMode(State& state, DL*& c) { state.rsp->setOtherMode(c->w0Bits(0, 24), c->w1); }

// The indices are in w0 here, while the F3DEX version of this command passes w1 to the same
// helper.
void triangle1(State& state, DL*& c) { packedTriangle(state, c->w0); }

} // namespace

void GBI::setupF3DEX2(GBI& gbi) {
    // The projection and push bits have changed places compared with F3D, so shared code must look
    // them up in this table rather than assume a value.
    gbi.constants.clear();
    gbi.constants[MtxProjection] = 0x4;
    gbi.constants[MtxLoad] = 0x2;
    gbi.constants[MtxPush] = 0x1;
    gbi.constants[ShadingSmooth] = 0x200000;
    gbi.constants[CullFront] = 0x200;
    gbi.constants[CullBoth] = 0x600;
    gbi.taskResetHook = &resetF3DEX2;
    gbi.loadResetHook = &resetF3DEX2;

    GBIHandler* h = gbi.handlers;
    h[0x00] = &GBICommands::noOp;
    h[0x01] = &vertex;
    h[0x02] = &modifyVertex;
    h[0x03] = &GBICommands::noOp;
    h[0x04] = &branchZ;
    h[0x05] = &triangle1;
    h[0x06] = &packedTriangle2;
    // Opcodes 0x06 and 0x07 both decode as two packed triangles, so they share a handler.
    h[0x07] = &packedTriangle2;
    h[0x08] = &GBICommands::noOp;
    h[0xD5] = &special1;
    h[0xD6] = &GBICommands::noOp;
    h[0xD7] = &texture;
    h[0xD8] = &popMatrix;
    h[0xD9] = &geometryMode;
    h[0xDA] = &matrix;
    h[0xDB] = &moveWord;
    h[0xDC] = &moveMemory;
    h[0xDD] = &loadMicrocode;
    h[0xDE] = &GBICommands::displayList;
    h[0xDF] = &GBICommands::endDisplayList;
    // Extended control moves to 0xE0 because 0x00 is a no-op in this numbering; in F3D it sits at
    // 0x00.
    h[0xE0] = &GBIExtended::control;
    h[0xE1] = &rdpHalf1;
    h[0xE2] = &otherModeL;
    h[0xE3] = &otherModeH;
    h[0xEF] = &rdpSetOtherMode;
    h[0xF1] = &rdpHalf2;
    h[0xFD] = &setTextureImage;
    h[0xFE] = &setDepthImage;
    h[0xFF] = &setColorImage;
}

void GBI::setupF3DZEX2(GBI& gbi) {
    // Has to run first, since it would otherwise put branchZ back at 0x04.
    setupF3DEX2(gbi);
    gbi.handlers[0x04] = &branchW;
}

namespace {
// Lines are not drawn.
void line3D(State&, DL*&) {}
} // namespace

// Everything except the line command at 0x08 behaves as in F3DEX2, including triangles and vertex
// loads.
void GBI::setupL3DEX2(GBI& gbi) {
    setupF3DEX2(gbi);
    gbi.handlers[0x08] = &line3D;
}

} // namespace Lumra
