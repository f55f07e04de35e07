// The F3D numbering: geometry at 0x00-0x09 and from 0xBF down, RDP commands at
// 0xC0-0xFF. Vertex indices come multiplied by the microcode's vertex size (10 in
// F3D, 5 in the Wave Race variant, 2 in F3DEX).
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

// Drops the whole triangle unless all three slots have been marked by an earlier vertex load.
void triangle(State& state, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    if (!verticesLoaded(state, {a, b, c})) return;
    state.rsp->drawIndexedTriangle(a, b, c);
}

void loadVertices(State& state, std::uint32_t address, std::uint32_t count, std::uint32_t first) {
    // The end may equal 256 but not pass it: 6 vertices from slot 250 fit, 7 are refused. Testing
    // first on its own keeps a huge value from wrapping the sum.
    if (first > 255 || first + count > 256) {
        refuse(state, "a vertex load runs past the vertex buffer", first + count);
        return;
    }
    // Each vertex takes 16 bytes. Slots are marked only after these checks and the load, so a
    // refused load does not make new slots drawable.
    if (!state.checkSegmented(address, 16 * count, "vertices") || !state.admitVertices(count)) return;
    state.rsp->loadVertices(address, count, first);
    state.markVerticesLoaded(first, count);
}

// Runs at a task reset for the F3D variants, and for F3DEX at a microcode load as well.
void resetF3D(State& state) {
    state.rsp->setLookAt(float3{0, 1, 0}, float3{1, 0, 0});
    state.rsp->setFog(256, 0);
}

void matrix(State& state, DL*& c) {
    if (!state.checkSegmented(c->w1, 64, "matrix")) return;
    // The parameter bits pass through unchanged because they already match the values in
    // f3dConstants; F3DEX2 has to flip its push bit first.
    state.rsp->loadMatrix(c->w1, static_cast<std::uint8_t>(c->w0Bits(16, 8)));
}

void moveMemory(State& state, DL*& c) {
    const std::uint32_t index = c->w0Bits(16, 8);
    if (index == 0x80) {
        if (state.checkSegmented(c->w1, 16, "viewport")) state.rsp->setViewport(c->w1);
    } else if (index == 0x82 || index == 0x84) {
        if (state.checkSegmented(c->w1, 16, "lookAt")) state.rsp->loadLookAt(index == 0x82, c->w1);
    } else if (index >= 0x86 && index <= 0x94 && (index & 1) == 0) {
        if (state.checkSegmented(c->w1, 16, "light")) state.rsp->setLight((index - 0x86) / 2, c->w1);
    } else if (index == 0x9E) {
        // The other three commands carry the rest of the same matrix.
        if (state.checkSegmented(c->w1, 64, "matrix")) state.rsp->forceMatrix(c->w1);
        // Skipped even when the address check fails, so the cursor always ends on the last of the
        // four commands.
        c += 3;
    }
}

// The count is stored minus one, so a field of 15 loads 16 vertices. The first slot is a plain
// index here, not a multiple of the vertex size.
void vertexF3D(State& state, DL*& c) { loadVertices(state, c->w1, c->w0Bits(20, 4) + 1, c->w0Bits(16, 4)); }

template <std::uint32_t Divisor>
void quadrangle(State& state, DL*& c) {
    // With a divisor of 10 the bytes 0, 10, 20, 30 become slots 0, 1, 2, 3 and draw triangles (0,
    // 1, 2) and (0, 2, 3), which share the diagonal from a to d3.
    const std::uint32_t a = (c->w1Bits(24, 8) / Divisor) & 0xFF, b = (c->w1Bits(16, 8) / Divisor) & 0xFF,
                        d3 = (c->w1Bits(8, 8) / Divisor) & 0xFF, d4 = (c->w1Bits(0, 8) / Divisor) & 0xFF;
    triangle(state, a, b, d3);
    triangle(state, a, d3, d4);
}

template <std::uint32_t Divisor>
void triangle1(State& state, DL*& c) {
    // The top byte of w1 is not a vertex index and is ignored.
    triangle(state, c->w1Bits(16, 8) / Divisor, c->w1Bits(8, 8) / Divisor, c->w1Bits(0, 8) / Divisor);
}

// The first argument masks the bits to keep and the second gives the bits to set, so clearing
// passes the complement of w1 and setting keeps everything.
void clearGeometryMode(State& state, DL*& c) { state.rsp->modifyGeometryMode(~c->w1, 0); }
void setGeometryMode(State& state, DL*& c) { state.rsp->modifyGeometryMode(0xFFFFFFFFu, c->w1); }

void otherModeL(State& state, DL*& c) { state.rsp->setOtherModeL(c->w0Bits(0, 8), c->w0Bits(8, 8), c->w1); }
void otherModeH(State& state, DL*& c) { state.rsp->setOtherModeH(c->w0Bits(0, 8), c->w0Bits(8, 8), c->w1); }

void texture(State& state, DL*& c) {
    state.rsp->setTexture(static_cast<std::uint8_t>(c->w0Bits(8, 3)), static_cast<std::uint8_t>(c->w0Bits(11, 3)),
                          static_cast<std::uint8_t>(c->w0Bits(0, 8)), static_cast<std::uint16_t>(c->w1Bits(16, 16)),
                          static_cast<std::uint16_t>(c->w1Bits(0, 16)));
}

void moveWord(State& state, DL*& c) {
    const std::uint32_t offset = c->w0Bits(8, 16);
    switch (c->w0Bits(0, 8)) {
    case 2: {
        // The word counts 32-byte steps, including one extra: 0x80000040 gives 2 - 1 = 1, with the
        // high bit masked off. A word below 32 wraps to 255 and is refused.
        const std::uint32_t count = ((c->w1 >> 5) - 1) & 0xFF;
        if (count >= rspLightCount) return refuse(state, "a light count exceeds the RSP's lights", count);
        state.rsp->setLightCount(count);
        break;
    }
    case 4: {
        // Offsets 4, 12, 20 and 28 give indices 0 to 3. Offset 0 wraps to 255 for the range check.
        const std::uint32_t index = ((offset - 4) >> 3) & 0xFF;
        if (index >= rspClipRatioCount) return refuse(state, "a clip ratio index is out of range", index);
        state.rsp->setClipRatio(index, static_cast<std::int16_t>(c->w1Bits(0, 16)));
        break;
    }
    // The segment number is the offset divided by four, hence the field two bits above the start
    // of the offset: offset 0x18 is segment 6.
    case 6: state.rsp->setSegment(c->w0Bits(10, 4), c->w1); break;
    case 8:
        state.rsp->setFog(static_cast<std::int16_t>(c->w1Bits(16, 16)), static_cast<std::int16_t>(c->w1Bits(0, 16)));
        break;
    case 10: {
        // Lights are 32 bytes apart, so offsets 0x20 and 0x24 both reach light 1.
        const std::uint32_t index = (offset >> 5) & 0xFF;
        if (index >= rspLightCount) return refuse(state, "a light colour index is out of range", index);
        state.rsp->setLightColor(index, c->w1);
        break;
    }
    case 12: {
        // Vertices are 40 bytes apart in this addressing: offset 96 is byte 16 of vertex 2.
        const std::uint32_t vertex = offset / 40;
        if (!verticesLoaded(state, {vertex})) return;
        state.rsp->modifyVertex(vertex, offset % 40, c->w1);
        break;
    }
    default: break;
    }
}

void popMatrix(State& state, DL*& c) {
    // Other values of w1 are ignored; F3DEX2 instead reads a pop count from this word.
    if (c->w1 == 0) state.rsp->popMatrix(1);
}

// Byte k of w1 gives the first two slots (low and high nibble), nibble k of w0 the third.
void fourTriangles(State& state, DL*& c) {
    std::uint32_t w0 = c->w0, w1 = c->w1;
    // Ends once no set bits remain in w1, after four rounds at most. A zero byte below a nonzero
    // one still passes through triangle: 0x2100 gives (0, 0) first and then (1, 2).
    while (w1 != 0) {
        triangle(state, w1 & 0xF, (w1 >> 4) & 0xF, w0 & 0xF);
        w1 >>= 8;
        w0 >>= 4;
    }
}

void vertexColorIndex(State& state, DL*& c) {
    const std::uint32_t count = c->w0Bits(20, 4) + 1, first = c->w0Bits(16, 4);
    // Records are 12 bytes instead of 16, so this cannot go through loadVertices. Slots cannot
    // overrun: the highest is 15 + 16 - 1 = 30.
    if (!state.checkSegmented(c->w1, 12 * count, "vertices") || !state.admitVertices(count)) return;
    state.rsp->loadIndexedColorVertices(c->w1, count, first);
    state.markVerticesLoaded(first, count);
}

void colorBuffer(State& state, DL*& c) { state.rsp->setColorBufferAddress(c->w1); }

// Only the first slot is scaled by 5, so a byte of 20 starts at slot 4; the count is a plain
// number.
void vertexWaveRace(State& state, DL*& c) { loadVertices(state, c->w1, c->w0Bits(9, 7), c->w0Bits(16, 8) / 5); }

void triangle2WaveRace(State& state, DL*& c) {
    triangle(state, c->w0Bits(16, 8) / 5, c->w0Bits(8, 8) / 5, c->w0Bits(0, 8) / 5);
    triangle(state, c->w1Bits(16, 8) / 5, c->w1Bits(8, 8) / 5, c->w1Bits(0, 8) / 5);
}

// The first slot is stored doubled, and reading from bit 17 instead of 16 halves it.
void vertexF3DEX(State& state, DL*& c) { loadVertices(state, c->w1, c->w0Bits(10, 6), c->w0Bits(17, 7)); }

void quadrangleF3DEX(State& state, DL*& c) {
    // Starting one bit above each byte halves the index, so the bytes 0, 2, 4, 6 give slots 0 to
    // 3.
    const std::uint32_t a = c->w1Bits(25, 7), b = c->w1Bits(17, 7), d3 = c->w1Bits(9, 7), d4 = c->w1Bits(1, 7);
    triangle(state, a, b, d3);
    triangle(state, a, d3, d4);
}

void triangle1F3DEX(State& state, DL*& c) { packedTriangle(state, c->w1); }

void f3dConstants(GBI& gbi) {
    // Cleared so that no constant from an earlier setup of the same GBI survives.
    gbi.constants.clear();
    gbi.constants[MtxProjection] = 0x1;
    gbi.constants[MtxLoad] = 0x2;
    gbi.constants[MtxPush] = 0x4;
    gbi.constants[ShadingSmooth] = 0x200;
    gbi.constants[CullFront] = 0x1000;
    gbi.constants[CullBoth] = 0x3000;
}

// The entries F3D and F3DEX share.
void sharedEntries(GBI& gbi) {
    // Only the listed opcodes are written, so each setup function adds its own entries afterwards
    // and may replace these.
    GBIHandler* h = gbi.handlers;
    h[0x00] = &GBIExtended::control;
    h[0x01] = &matrix;
    h[0x03] = &moveMemory;
    h[0x06] = &GBICommands::displayList;
    h[0x09] = &GBICommands::noOp;
    h[0xB3] = &rdpHalf2;
    h[0xB4] = &rdpHalf1;
    h[0xB6] = &clearGeometryMode;
    h[0xB7] = &setGeometryMode;
    h[0xB8] = &GBICommands::endDisplayList;
    h[0xB9] = &otherModeL;
    h[0xBA] = &otherModeH;
    h[0xBB] = &texture;
    h[0xBC] = &moveWord;
    h[0xBD] = &popMatrix;
    h[0xC0] = &GBICommands::noOp;
    h[0xFD] = &setTextureImage;
    h[0xFE] = &setDepthImage;
    h[0xFF] = &setColorImage;
}

} // namespace

void GBI::setupF3D(GBI& gbi) {
    f3dConstants(gbi);
    gbi.taskResetHook = &resetF3D;
    // Set explicitly so that a reused GBI does not keep another family's load hook.
    gbi.loadResetHook = nullptr;
    sharedEntries(gbi);
    GBIHandler* h = gbi.handlers;
    h[0x04] = &vertexF3D;
    h[0xB5] = &quadrangle<10>;
    h[0xBE] = &GBICommands::noOp;
    h[0xBF] = &triangle1<10>;
}

void GBI::setupF3DGE007(GBI& gbi) {
    setupF3D(gbi);
    gbi.handlers[0xB1] = &fourTriangles;
    // Replaces the popMatrix entry that setupF3D installed.
    gbi.handlers[0xBD] = &moveWord;
}

void GBI::setupF3DPD(GBI& gbi) {
    setupF3D(gbi);
    // Its vertices are 12-byte records whose colour comes from a colour buffer.
    gbi.handlers[0x04] = &vertexColorIndex;
    // Supplies the colour buffer address that belongs to the vertices loaded by 0x04.
    gbi.handlers[0x07] = &colorBuffer;
    gbi.handlers[0xB1] = &fourTriangles;
}

void GBI::setupF3DWaveRace(GBI& gbi) {
    setupF3D(gbi);
    GBIHandler* h = gbi.handlers;
    h[0x04] = &vertexWaveRace;
    h[0xBF] = &triangle1<5>;
    h[0xB1] = &triangle2WaveRace;
    h[0xB5] = &quadrangle<5>;
    // The two RDP halves sit one opcode lower than in F3D. The old 0xB4 entry is cleared below, or
    // it would still act as the first half.
    h[0xB3] = &rdpHalf1;
    h[0xB2] = &rdpHalf2;
    h[0xB4] = nullptr;
}

void GBI::setupF3DEX(GBI& gbi) {
    f3dConstants(gbi);
    gbi.taskResetHook = &resetF3D;
    gbi.loadResetHook = &resetF3D;
    sharedEntries(gbi);
    GBIHandler* h = gbi.handlers;
    h[0x04] = &vertexF3DEX;
    h[0xAF] = &loadMicrocode;
    h[0xB0] = &branchZ;
    h[0xB1] = &packedTriangle2;
    h[0xB2] = &modifyVertex;
    h[0xB5] = &quadrangleF3DEX;
    h[0xBE] = &GBICommands::noOp;
    h[0xBF] = &triangle1F3DEX;
}

} // namespace Lumra
