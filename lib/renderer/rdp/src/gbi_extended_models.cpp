/*
 * Decodes the extended display list commands and passes their arguments to the RSP and RDP models.
 * Installation ties each command number to a handler and its length in words; when a command runs,
 * a shared wrapper checks that length, moves the cursor and looks up both models. The handlers
 * then only unpack bit fields and make one call or a few. They keep no state of their own: all of
 * it lives in the models and the draw state.
 */
#include "lumra/rdp/gbi_extended_models.h"

#include "lumra/core/gbi.h"
#include "lumra/core/gbi_extended.h"
#include "lumra/core/interpreter.h"
#include "lumra/core/state.h"
#include "lumra/rdp/rdp.h"
#include "lumra/rsp/rsp.h"

#include <cstring>

namespace Lumra {

namespace {

using DL = DisplayList;

// The cast gives null when no model is attached or it is of another class, which is why the
// handlers test their pointer before using it.
RSP* rspOf(State& state) { return dynamic_cast<RSP*>(state.rsp); }
RDP* rdpOf(State& state) { return dynamic_cast<RDP*>(state.rdp); }

// The halves are signed, so coordinates can be negative: 0xFFFC0010 splits into -4 and 16.
std::int16_t high16(std::uint32_t w) { return static_cast<std::int16_t>(w >> 16); }
std::int16_t low16(std::uint32_t w) { return static_cast<std::int16_t>(w & 0xFFFF); }

// Fills the two origins only; offsets and limits keep their neutral defaults.
RectAlignment inlineAlignment(std::uint32_t left, std::uint32_t right) {
    RectAlignment a;
    a.originLeft = static_cast<std::uint16_t>(left);
    a.originRight = static_cast<std::uint16_t>(right);
    return a;
}

// Commands of more than one word leave the cursor on their last word.
template <void (*Body)(State&, RSP*, RDP*, const DL*), int Words>
void command(State& state, DL*& c) {
    // The first word lies in RAM but the rest does not: a three-word command needs 24 bytes.
    // Setting the cursor to null ends the list before the handler can read past the end.
    if (Words > 1 && state.contains(c, 8) && !state.contains(c, 8u * Words)) {
        state.message("Display list: an extended command runs past the end of the emulated RAM; the list is ended.");
        c = nullptr;
        return;
    }
    // Saved before the cursor moves, because handlers index their words from the first one.
    const DL* words = c;
    c += Words - 1;
    Body(state, rspOf(state), rdpOf(state), words);
}

// The first word's w1 holds the tile in bits 0 to 2, the left origin in 3 to 14, the right origin
// in 15 to 26 and the flip flag in bit 27. The second word has the corners and the third s, t and
// their steps.
void texRectAligned(State&, RSP*, RDP* rdp, const DL* c) {
    if (rdp == nullptr) return;
    const DL &n = c[1], &m = c[2];
    rdp->textureRectAligned(high16(n.w0), low16(n.w0), high16(n.w1), low16(n.w1),
                            static_cast<std::uint8_t>(c->w1Bits(0, 3)), high16(m.w0), low16(m.w0), high16(m.w1),
                            low16(m.w1), c->w1Bits(27, 1) != 0, inlineAlignment(c->w1Bits(3, 12), c->w1Bits(15, 12)));
}

void fillRectAligned(State&, RSP*, RDP* rdp, const DL* c) {
    if (rdp == nullptr) return;
    const DL& n = c[1];
    rdp->fillRectAligned(high16(n.w0), low16(n.w0), high16(n.w1), low16(n.w1),
                         inlineAlignment(c->w1Bits(0, 12), c->w1Bits(12, 12)));
}

// The address is checked for the 16 bytes of a viewport before the RSP gets it. The origin applies
// to this command, with both offsets zero.
void setViewportAligned(State& state, RSP* rsp, RDP*, const DL* c) {
    if (rsp == nullptr || !state.checkSegmented(c[1].w1, 16, "viewport")) return;
    rsp->setViewportAligned(c[1].w1, static_cast<std::uint16_t>(c->w1Bits(0, 12)), 0, 0);
}

void setScissorAligned(State&, RSP*, RDP* rdp, const DL* c) {
    if (rdp == nullptr) return;
    const DL& n = c[1];
    rdp->setScissorAligned(static_cast<std::uint8_t>(c->w1Bits(0, 2)), high16(n.w0), low16(n.w0), high16(n.w1),
                           low16(n.w1), inlineAlignment(c->w1Bits(2, 12), c->w1Bits(14, 12)));
}

// Leaves the limits at their defaults, so they stay wide open for rectangles; only the scissor
// command goes on to set them.
RectAlignment offsetAlignment(const DL* c) {
    RectAlignment a = inlineAlignment(c->w1Bits(0, 12), c->w1Bits(12, 12));
    a.offsetUlx = high16(c[1].w0);
    a.offsetUly = low16(c[1].w0);
    a.offsetLrx = high16(c[1].w1);
    a.offsetLry = low16(c[1].w1);
    return a;
}

void setRectAlign(State&, RSP*, RDP* rdp, const DL* c) {
    if (rdp != nullptr) rdp->setRectAlignment(offsetAlignment(c));
}

void setViewportAlign(State&, RSP* rsp, RDP*, const DL* c) {
    if (rsp != nullptr)
        rsp->setViewportAlign(static_cast<std::uint16_t>(c->w1Bits(0, 12)), high16(c[1].w0), low16(c[1].w0));
}

void setScissorAlign(State&, RSP*, RDP* rdp, const DL* c) {
    if (rdp == nullptr) return;
    RectAlignment a = offsetAlignment(c);
    // Unlike the offsets, the limits are read as unsigned halves: 0xFFFF means 65535, not -1.
    a.minX = static_cast<std::int32_t>(c[2].w0 >> 16);
    a.minY = static_cast<std::int32_t>(c[2].w0 & 0xFFFF);
    a.maxX = static_cast<std::int32_t>(c[2].w1 >> 16);
    a.maxY = static_cast<std::int32_t>(c[2].w1 & 0xFFFF);
    rdp->setScissorAlignment(a);
}

void vertexZTest(State&, RSP* rsp, RDP*, const DL* c) {
    if (rsp != nullptr) rsp->beginVertexTest(static_cast<std::uint8_t>(c->w1Bits(0, 8)));
}
void endVertexZTest(State&, RSP* rsp, RDP*, const DL*) {
    if (rsp != nullptr) rsp->endVertexTest();
}

// Each call of f takes a field by position and width: for w = 0x28, POS is (0x28 >> 3) & 3 = 1 and
// ROT is (0x28 >> 5) & 3 = 1. Bits 0 and 1 are left out because the callers read them as separate
// flags.
MatrixGroup groupSettings(std::uint32_t w) {
    auto f = [w](int position, int width) { return static_cast<std::uint8_t>((w >> position) & ((1u << width) - 1)); };
    MatrixGroup g{};
    g.kind = f(2, 1);
    g.POS = f(3, 2);
    g.ROT = f(5, 2);
    g.SCA = f(7, 2);
    g.SKEW = f(9, 2);
    g.PERSP = f(11, 2);
    g.VERT = f(13, 2);
    g.TILE = f(15, 2);
    g.ORDER = f(17, 2);
    g.EDIT = f(19, 1);
    g.ASPECT = f(20, 2);
    g.TC = f(22, 2);
    g.LOOKAT = f(24, 2);
    return g;
}

void matrixGroup(State&, RSP* rsp, RDP*, const DL* c) {
    if (rsp != nullptr)
        rsp->setMatrixGroup(c->w1, c[1].w0 & 1, (c[1].w0 >> 1) & 1, groupSettings(c[1].w0), false);
}
// Shares the settings layout with matrixGroup but passes true as the last argument and ignores bit
// 0 of the settings word.
void editGroupByAddress(State&, RSP* rsp, RDP*, const DL* c) {
    if (rsp != nullptr) rsp->setMatrixGroup(c->w1, false, (c[1].w0 >> 1) & 1, groupSettings(c[1].w0), true);
}
// The count is in the low byte; the bit above it selects the projection groups.
void popMatrixGroup(State&, RSP* rsp, RDP*, const DL* c) {
    // A w1 of 0x102 pops two projection groups; 0x002 pops two of the others.
    if (rsp != nullptr) rsp->popMatrixGroup(static_cast<std::uint8_t>(c->w1Bits(0, 8)), c->w1Bits(8, 1) != 0);
}

void drawFlag0(State&, RSP*, RDP* rdp, const DL* c) {
    if (rdp != nullptr) rdp->setForceRectUpscale(c->w1Bits(0, 1) != 0);
}
void drawFlags12(State&, RSP*, RDP* rdp, const DL* c) {
    if (rdp != nullptr) rdp->setFilteringMode(static_cast<std::uint8_t>(c->w1Bits(0, 2)));
}
void drawFlag3(State&, RSP*, RDP* rdp, const DL* c) {
    if (rdp != nullptr) rdp->setForceScaleLOD(c->w1Bits(0, 1) != 0);
}
void forceBranch(State&, RSP* rsp, RDP*, const DL* c) {
    if (rsp != nullptr) rsp->setForceBranch(c->w1Bits(0, 1) != 0);
}

// Loads count vertices of 24 bytes each into slots from first on, and does nothing if a check
// fails. Slots end at 256, so first 250 with count 10 is refused. The order matters: admitVertices
// is asked last, so a command that fails an earlier test never reaches it, and slots are marked as
// loaded only after the RSP has been given them.
void vertexWithPrevious(State& state, RSP* rsp, RDP*, const DL* c) {
    const std::uint32_t count = c->w1Bits(8, 8), first = c->w1Bits(0, 8);
    if (rsp == nullptr || first + count > 256 || !state.checkSegmented(c[1].w1, 24 * count, "vertices") ||
        !state.admitVertices(count))
        return;
    rsp->setVertexPrev(c[1].w1, count, first);
    state.markVerticesLoaded(first, count);
}

// The RSP method is a template argument, so this one body serves the eight push and pop commands
// for viewport, other mode, projection matrix and geometry mode.
template <void (RSP::*Operation)()>
void rspStack(State&, RSP* rsp, RDP*, const DL*) {
    if (rsp != nullptr) (rsp->*Operation)();
}

template <RDP::StackKind Kind, bool Push>
void rdpStack(State&, RSP*, RDP* rdp, const DL*) {
    if (rdp == nullptr) return;
    // Push is fixed at compile time, so each instance either pushes or pops one kind of stack.
    if (Push)
        rdp->push(Kind);
    else
        rdp->pop(Kind);
}

// 64 bytes is the size of a 4x4 matrix in the console's fixed-point format; the address is in the
// command's own word, so no second word is needed.
void auxMatrix0(State& state, RSP* rsp, RDP*, const DL* c) {
    if (rsp != nullptr && state.checkSegmented(c->w1, 64, "matrix")) rsp->setExtendedViewMatrix(c->w1);
}
void auxMatrix1(State& state, RSP* rsp, RDP*, const DL* c) {
    if (rsp != nullptr && state.checkSegmented(c->w1, 64, "matrix")) rsp->setExtendedProjMatrix(c->w1);
}
void nearClipping(State&, RSP* rsp, RDP*, const DL* c) {
    // The meaning is turned round: the command's bit switches near clipping on, while setNoN takes
    // true for no near clipping.
    if (rsp != nullptr) rsp->setNoN(c->w1Bits(0, 1) == 0);
}

void matrixFloat(State& state, RSP* rsp, RDP*, const DL* c) {
    if (rsp == nullptr || !state.checkSegmented(c[1].w1, 64, "matrix")) return;
    // The XOR flips the push bit where mtxPushBit is set and leaves the parameters alone where it
    // is 0. The matrix is 16 floats, so 64 bytes here as well.
    rsp->matrixFloat(c[1].w1, static_cast<std::uint8_t>(c->w1Bits(0, 8) ^ rsp->mtxPushBit));
}

void vertexFloatArray(State&, RSP* rsp, RDP*, const DL* c) {
    if (rsp != nullptr) rsp->setVertexOverride(c->w1Bits(0, 1) != 0, c->w1Bits(1, 4), c[1].w0, c[1].w1);
}

void rectFlagValue(State&, RSP*, RDP* rdp, const DL* c) {
    if (rdp != nullptr) rdp->setRectCorrection(static_cast<std::uint8_t>(c->w1Bits(0, 2)));
}

void tileOffset(State&, RSP*, RDP* rdp, const DL* c) {
    if (rdp == nullptr) return;
    float s, t;
    // The words hold float bit patterns, so they are copied and not converted: 0x3F800000 becomes
    // 1.0f.
    std::memcpy(&s, &c[1].w0, 4);
    std::memcpy(&t, &c[1].w1, 4);
    rdp->setTileOffset(static_cast<std::uint8_t>(c->w1Bits(0, 3)), s, t);
}

} // namespace

// Has to run before a display list uses these commands. The number after each handler is its
// length in words and must cover the highest word the handler reads: one that uses c[2] needs 3.
// Too small a number would leave the cursor inside the command, and its arguments would then be
// taken for commands.
void installExtendedModelCommands() {
    using GBIExtended::install;
    install(2, &command<texRectAligned, 3>);
    install(3, &command<fillRectAligned, 2>);
    install(4, &command<setViewportAligned, 2>);
    install(5, &command<setScissorAligned, 2>);
    install(6, &command<setRectAlign, 2>);
    install(7, &command<setViewportAlign, 2>);
    install(8, &command<setScissorAlign, 3>);
    install(10, &command<vertexZTest, 1>);
    install(11, &command<endVertexZTest, 1>);
    install(12, &command<matrixGroup, 2>);
    install(13, &command<popMatrixGroup, 1>);
    install(14, &command<drawFlag0, 1>);
    install(15, &command<drawFlags12, 1>);
    install(16, &command<drawFlag3, 1>);
    install(17, &command<forceBranch, 1>);
    install(19, &command<editGroupByAddress, 2>);
    install(20, &command<vertexWithPrevious, 2>);
    install(21, &command<rspStack<&RSP::pushViewport>, 1>);
    install(22, &command<rspStack<&RSP::popViewport>, 1>);
    install(23, &command<rdpStack<RDP::Scissor, true>, 1>);
    install(24, &command<rdpStack<RDP::Scissor, false>, 1>);
    install(25, &command<rspStack<&RSP::pushOtherMode>, 1>);
    install(26, &command<rspStack<&RSP::popOtherMode>, 1>);
    install(27, &command<rdpStack<RDP::Combine, true>, 1>);
    install(28, &command<rdpStack<RDP::Combine, false>, 1>);
    install(29, &command<rspStack<&RSP::pushProjectionMatrix>, 1>);
    install(30, &command<rspStack<&RSP::popProjectionMatrix>, 1>);
    install(31, &command<rdpStack<RDP::Env, true>, 1>);
    install(32, &command<rdpStack<RDP::Env, false>, 1>);
    install(33, &command<rdpStack<RDP::Blend, true>, 1>);
    install(34, &command<rdpStack<RDP::Blend, false>, 1>);
    install(35, &command<rdpStack<RDP::Fog, true>, 1>);
    install(36, &command<rdpStack<RDP::Fog, false>, 1>);
    install(37, &command<rdpStack<RDP::Fill, true>, 1>);
    install(38, &command<rdpStack<RDP::Fill, false>, 1>);
    install(39, &command<rdpStack<RDP::Prim, true>, 1>);
    install(40, &command<rdpStack<RDP::Prim, false>, 1>);
    install(41, &command<rspStack<&RSP::pushGeometryMode>, 1>);
    install(42, &command<rspStack<&RSP::popGeometryMode>, 1>);
    install(45, &command<auxMatrix0, 1>);
    install(46, &command<auxMatrix1, 1>);
    install(47, &command<nearClipping, 1>);
    install(48, &command<matrixFloat, 2>);
    install(49, &command<vertexFloatArray, 1 + 1>);
    install(51, &command<rectFlagValue, 1>);
    install(52, &command<tileOffset, 2>);
}

} // namespace Lumra
