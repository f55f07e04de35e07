/*
 * Moves the display list cursor for calls, branches and returns, and runs extended commands
 * through a table of handlers. The control command checks a magic value, then probes, switches the
 * extended commands on or off, or jumps through the same branchTo that ordinary lists use.
 * Handlers receive the cursor by reference: null ends the list, and a jump stops one command short
 * of its target because the cursor is stepped forward after the handler. An index does nothing in
 * dispatch until setupTable or install has filled its entry.
 */
#include "lumra/core/gbi_extended.h"

#include "lumra/core/interpreter.h"
#include "lumra/core/state.h"

#include <cstdio>
#include <cstring>

namespace Lumra {

namespace GBICommands {

void noOp(State&, DisplayList*&) {}

void branchTo(State& state, DisplayList*& cursor, std::uint32_t segmented) {
    const std::uint32_t offset = state.rsp->fromSegmentedMasked(segmented);
    std::uint8_t* host = state.rdramPointer(offset, sizeof(DisplayList));
    if (host == nullptr) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "Display list at 0x%08X: branch to 0x%08X (RAM offset 0x%08X) lies outside the emulated RAM; "
                      "the list is ended.",
                      state.displayListAddress, segmented, offset);
        state.message(text);
        cursor = nullptr;
        return;
    }
    cursor = reinterpret_cast<DisplayList*>(host) - 1;
}

void displayList(State& state, DisplayList*& cursor) {
    const bool noPush = cursor->w0Bits(16, 1) != 0;
    // The push has to come first because branchTo overwrites the cursor. The saved address is that
    // of the calling command, so the step after endDisplayList lands on the command behind it.
    if (!noPush && !state.pushReturnAddress(cursor)) {
        cursor = nullptr;
        return;
    }
    branchTo(state, cursor, cursor->w1);
}

void endDisplayList(State& state, DisplayList*& cursor) { cursor = state.popReturnAddress(); }

} // namespace GBICommands

namespace GBIExtended {

namespace {

GBIHandler table[tableSize] = {};

void setRefreshRate(State& state, DisplayList*& cursor) {
    state.setFrameRateOverride(static_cast<std::uint16_t>(cursor->w1Bits(0, 16)));
}

void setRenderToRAM(State& state, DisplayList*& cursor) {
    state.setRenderToRAMOverride(static_cast<std::uint8_t>(cursor->w1Bits(0, 1)));
}

void setDitherNoiseStrength(State& state, DisplayList*& cursor) {
    // The value has ten fractional bits: 512 gives 0.5 and 1024 gives 1.0.
    state.setDitherNoiseStrength(static_cast<float>(cursor->w1Bits(0, 16)) / 1024.0f);
}

void setExtendedRDRAM(State& state, DisplayList*& cursor) {
    state.setExtendedRDRAM(static_cast<std::uint8_t>(cursor->w1Bits(0, 1)));
}

void setExtendedPair(State& state, DisplayList*& cursor) {
    // Both halves are signed, so 0xFFFF means -1.
    state.setTexcoordWrap(static_cast<std::int16_t>(cursor->w1Bits(16, 16)),
                          static_cast<std::int16_t>(cursor->w1Bits(0, 16)));
}

} // namespace

void setupTable() {
    // Entries that drive the RSP and RDP models are installed with those models.
    table[0] = &GBICommands::noOp;
    table[1] = &GBICommands::noOp;
    table[9] = &setRefreshRate;
    table[18] = &setRenderToRAM;
    table[43] = &setDitherNoiseStrength;
    table[44] = &setExtendedRDRAM;
    table[50] = &setExtendedPair;
}

// An index past the table is ignored, and a null handler turns an entry off. A later setupTable
// call overwrites the entries it lists.
void install(std::uint32_t index, GBIHandler handler) {
    if (index < tableSize) table[index] = handler;
}

GBIHandler tableEntry(std::uint32_t index) { return index < tableSize ? table[index] : nullptr; }

void dispatch(State& state, DisplayList*& cursor) {
    const std::uint32_t index = cursor->w0Bits(0, 24);
    if (index >= tableSize) return;
    if (GBIHandler handler = table[index]; handler != nullptr) handler(state, cursor);
}

void control(State& state, DisplayList*& cursor) {
    if (cursor->w0Bits(0, 24) != magic) return;
    // The top four bits of w1 choose the operation and the rest is its operand: 0x10000064 is
    // operation 1 with operand 0x64.
    const std::uint32_t operand = cursor->w1Bits(0, 28);
    switch (cursor->w1Bits(28, 4)) {
    case 0: {
        const std::uint32_t offset = state.rsp->fromSegmentedMasked(operand);
        std::uint8_t* host = state.rdramPointer(offset, 4);
        if (host == nullptr) {
            char text[128];
            std::snprintf(text, sizeof text, "Extended GBI probe at 0x%08X lies outside the emulated RAM.", operand);
            state.message(text);
            return;
        }
        const std::uint32_t one = 1;
        // Copied bytewise because the host address need not be aligned for a 32-bit write.
        std::memcpy(host, &one, sizeof one);
        break;
    }
    case 1: state.setExtendedGBI(static_cast<std::uint8_t>(operand & 0xFF)); break;
    case 2: state.disableExtendedGBI(); break;
    case 3:
        // A call, pushed before the jump as in displayList; operation 4 is the same jump without a
        // return address.
        if (!state.pushReturnAddress(cursor)) {
            cursor = nullptr;
            return;
        }
        GBICommands::branchTo(state, cursor, operand);
        break;
    case 4: GBICommands::branchTo(state, cursor, operand); break;
    default: break;
    }
}

} // namespace GBIExtended
} // namespace Lumra
