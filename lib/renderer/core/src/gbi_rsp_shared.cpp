/*
 * Decodes command words into calls on the RSP state, checking vertex slots and branch targets
 * first and dropping a command that fails. The half-word commands only store a value;
 * loadMicrocode and branchZ read it later, so the half word must come before them in the display
 * list.
 */
#include "gbi_rsp_shared.h"

#include "gbi_checks.h"
#include "lumra/core/interpreter.h"
#include "lumra/core/state.h"

namespace Lumra::gbi_rsp_shared {

using DL = DisplayList;
using namespace gbi_checks;

void rdpHalf1(State& state, DL*& c) { state.rdpHalf1 = c->w1; }
void rdpHalf2(State& state, DL*& c) { state.rdpHalf2 = c->w1; }

void setTextureImage(State& state, DL*& c) {
    const ImageArgs a = imageArgs(*c);
    state.rsp->setTextureImage(a.format, a.size, a.width, c->w1);
}
void setDepthImage(State& state, DL*& c) { state.rsp->setDepthImage(c->w1); }
void setColorImage(State& state, DL*& c) {
    const ImageArgs a = imageArgs(*c);
    state.rsp->setColorImage(a.format, a.size, a.width, c->w1);
}

void loadMicrocode(State& state, DL*& c) {
    if (state.interpreter != nullptr) state.interpreter->loadMicrocode(c->w1, state.rdpHalf1, false);
}

// Both checks run before the depth comparison, so a bad target is refused even if the branch would
// not be taken.
void branchZ(State& state, DL*& c) {
    const std::uint32_t vertex = c->w0Bits(1, 11);
    if (!verticesLoaded(state, {vertex})) return;
    if (!state.checkSegmented(state.rdpHalf1, sizeof(DL), "depth branch target")) return;
    state.rsp->branchZ(state.rdpHalf1, vertex, c->w1, c);
}

void modifyVertex(State& state, DL*& c) {
    const std::uint32_t vertex = c->w0Bits(1, 15);
    if (!verticesLoaded(state, {vertex})) return;
    state.rsp->modifyVertex(vertex, c->w0Bits(16, 8), c->w1);
}

// Each slot sits one bit up in its byte, so 0x00020406 gives slots 1, 2 and 3.
void packedTriangle(State& state, std::uint32_t word) {
    const std::uint32_t a = DL::bits(word, 17, 7), b = DL::bits(word, 9, 7), d = DL::bits(word, 1, 7);
    if (!verticesLoaded(state, {a, b, d})) return;
    state.rsp->drawIndexedTriangle(a, b, d);
}

// The halves are checked separately: a refused first triangle does not stop the second.
void packedTriangle2(State& state, DL*& c) {
    packedTriangle(state, c->w0);
    packedTriangle(state, c->w1);
}

} // namespace Lumra::gbi_rsp_shared
