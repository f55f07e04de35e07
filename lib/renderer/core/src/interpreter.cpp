/*
 * Walks N64 display lists and raw RDP command buffers in emulated RAM and passes each command to
 * the handler that a GBI table holds for its command byte. A state must be set and loadMicrocode
 * called before runDisplayList has a table to work with, while runRDPCommands takes its table from
 * the GBI manager and needs no detection. Handlers in a display list receive the walking pointer
 * itself, so they branch by moving it and end the list by nulling it. Both walks stop at
 * stepBudget commands.
 */
#include "lumra/core/interpreter.h"

#include "lumra/core/state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Lumra {

DisplayListInterpreter::DisplayListInterpreter() : DisplayListInterpreter(builtinGBIDatabase()) {}

// extendedHandler_ is read out of gbiManager_, so gbiManager_ has to be declared before it in the
// class: members are initialised in declaration order, not in the order written here.
DisplayListInterpreter::DisplayListInterpreter(GBIDatabase database)
    : gbiManager_(database), extendedHandler_(gbiManager_.getExtendedHandler()) {}

// Links both directions, because State::submitDrawCall reads the current GBI through the
// interpreter and State::flush clears the extended command byte there.
void DisplayListInterpreter::setState(State* state) {
    state_ = state;
    if (state_ != nullptr) state_->setInterpreter(this);
}

void DisplayListInterpreter::loadMicrocode(std::uint32_t textAddress, std::uint32_t dataAddress, bool fromTask) {
    // Triangles gathered so far belong to the old microcode. They are submitted while currentGBI_
    // still points to it, since submitDrawCall looks up its mask constants there.
    if (!fromTask) state_->submitDrawCall();
    // Keeps the low 24 bits and rounds down to 8 bytes, so 0x80123456 becomes 0x123450 and
    // equivalent addresses compare equal below.
    textAddress &= 0xFFFFF8;
    dataAddress &= 0xFFFFF8;
    // A failed detection is remembered as well: the same address pair then keeps its null table
    // without another search.
    if (!detected_ || textAddress != lastTextAddress_ || dataAddress != lastDataAddress_) {
        currentGBI_ = gbiManager_.detectGBI(state_->rdram, state_->rdramSize, textAddress, dataAddress);
        if (currentGBI_ != nullptr && state_->rsp != nullptr) state_->rsp->setGBI(*currentGBI_);
        lastTextAddress_ = textAddress;
        lastDataAddress_ = dataAddress;
        detected_ = true;
    }
    if (currentGBI_ == nullptr) return;
    // The reset hook runs on each load with a known microcode, even when the detection above was
    // skipped.
    GBIResetHook hook = fromTask ? currentGBI_->taskResetHook : currentGBI_->loadResetHook;
    if (hook != nullptr) hook(*state_);
}

// Runs commands from first until a handler nulls the pointer or a check ends the list. The address
// only labels messages and the recorded state; the walk itself uses host pointers.
double DisplayListInterpreter::runDisplayList(std::uint32_t address, DisplayList* first) {
    State& state = *state_;
    state.displayListTimer.start();
    state.displayListAddress = address;
    state.displayListCount += 1;
    state.checkFramebufferRAM();

    if (currentGBI_ == nullptr) {
        // Without a detected microcode there is no table to run the commands through.
        state.message("Display list skipped: no graphics microcode was detected for this task.");
        return state.displayListTimer.end();
    }

    DisplayList* p = first;
    std::uint64_t steps = 0;
    while (p != nullptr) {
        // A handler may have moved p anywhere, so the whole command is checked before any of it is
        // read.
        if (!state.contains(p, sizeof(DisplayList))) {
            char text[160];
            const long long offset = reinterpret_cast<const std::uint8_t*>(p) - state.rdram;
            std::snprintf(text, sizeof text,
                          "Display list at 0x%08X: a command at RAM offset 0x%llX lies outside the emulated RAM; "
                          "the list is ended.",
                          address, offset);
            state.message(text);
            break;
        }
        // Without this bound, a list that branches back to itself would never return.
        if (++steps > stepBudget) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "Display list at 0x%08X: more than %llu commands without an end; the list is ended.",
                          address, static_cast<unsigned long long>(stepBudget));
            state.message(text);
            break;
        }
        if (currentGBI_ == nullptr) {
            // A microcode load inside the list found no known microcode.
            state.message("Display list ended: the microcode it loaded was not detected.");
            break;
        }
        const std::uint8_t c = p->command();
        // Zero means that no extended command is set. While one is set, it takes precedence over
        // the table's entry for the same byte, and a byte with no handler is stepped over.
        if (extendedCommandByte_ != 0 && c == extendedCommandByte_) {
            extendedHandler_(state, p);
        } else if (GBIHandler handler = currentGBI_->handlers[c]; handler != nullptr) {
            handler(state, p);
        }
        if (p == nullptr) break;
        // The step also applies after a jump, so a handler must leave p one command before its
        // target. A saved calling command thus resumes at the one after it.
        ++p;
    }
    // A list ended early leaves no return positions behind for the next one.
    state.returnStack.clear();
    return state.displayListTimer.end();
}

// Gives the command length in 64-bit words. Triangles take 4 words, plus 8 for shade, 8 for
// texture and 2 for depth: 0x09 gives 4 + 2 = 6 words, 0x0F gives 22.
std::uint32_t DisplayListInterpreter::rdpCommandWords(std::uint8_t id) {
    id &= 0x3F;
    if (id == 0x24 || id == 0x25) return 2;
    if (id >= 0x08 && id <= 0x0F) return 4 + ((id & 4) ? 8 : 0) + ((id & 2) ? 8 : 0) + ((id & 1) ? 2 : 0);
    return 1;
}

double DisplayListInterpreter::runRDPCommands(std::uint32_t address, const std::uint8_t* begin,
                                              const std::uint8_t* end) {
    State& state = *state_;
    state.displayListTimer.start();
    state.displayListAddress = address;
    state.displayListCount += 1;
    state.checkFramebufferRAM();
    if (begin >= end) return state.displayListTimer.end();
    if (!state.contains(begin, static_cast<std::size_t>(end - begin))) {
        char text[160];
        std::snprintf(text, sizeof text, "RDP commands at 0x%08X run outside the emulated RAM; they are skipped.",
                      address);
        state.message(text);
        return state.displayListTimer.end();
    }
    const GBI& table = *gbiManager_.getRDPGBI();

    // Completes a command that the previous buffer cut off. With 8 of 16 bytes held, a buffer of 4
    // bytes raises bufferedBytes_ to 12 and leaves 4 missing; the next 4 bytes let it run.
    if (missingBytes_ > 0) {
        const std::uint32_t available = static_cast<std::uint32_t>(end - begin);
        const std::uint32_t copied = std::min(missingBytes_, available);
        std::memcpy(partial_ + bufferedBytes_, begin, copied);
        begin += copied;
        if (copied < missingBytes_) {
            bufferedBytes_ += copied;
            missingBytes_ -= copied;
            return state.displayListTimer.end();
        }
        if (GBIHandler handler = table.handlers[partial_[3] & 0x3F]; handler != nullptr) {
            auto* buffered = reinterpret_cast<DisplayList*>(partial_);
            handler(state, buffered);
        }
        bufferedBytes_ = 0;
        missingBytes_ = 0;
    }

    const std::uint8_t* p = begin;
    std::uint64_t steps = 0;
    while (p != nullptr && p < end) {
        // Only an extended command can move the walk backwards; bound it as a list is.
        if (++steps > stepBudget) {
            char text[128];
            std::snprintf(text, sizeof text, "RDP commands at 0x%08X: more than %llu commands; the rest is skipped.",
                          address, static_cast<unsigned long long>(stepBudget));
            state.message(text);
            break;
        }
        const std::uint8_t id = p[3] & 0x3F;
        std::uint32_t words = 1;
        if (extendedCommandByte_ != 0 && id == extendedCommandByte_) {
            // The extended handler may move the cursor, so the result is checked against RAM
            // again. One word is then added to wherever it points.
            auto* cursor = reinterpret_cast<DisplayList*>(const_cast<std::uint8_t*>(p));
            extendedHandler_(state, cursor);
            p = reinterpret_cast<const std::uint8_t*>(cursor);
            if (p == nullptr || !state.contains(p, 8)) break;
        } else {
            words = rdpCommandWords(id);
            const std::size_t length = 8u * words;
            // The tail of a command that crosses the end is kept in partial_ for the next call,
            // which must continue the same stream.
            if (static_cast<std::size_t>(end - p) < length) {
                const auto present = static_cast<std::uint32_t>(end - p);
                std::memcpy(partial_, p, present);
                bufferedBytes_ = present;
                missingBytes_ = static_cast<std::uint32_t>(length) - present;
                break;
            }
            if (GBIHandler handler = table.handlers[id]; handler != nullptr) {
                // The handler gets its own pointer variable, so moving it has no effect here: the
                // step comes from rdpCommandWords alone.
                auto* copy = reinterpret_cast<DisplayList*>(const_cast<std::uint8_t*>(p));
                handler(state, copy);
            }
        }
        p += 8u * words;
    }
    return state.displayListTimer.end();
}

} // namespace Lumra
