#pragma once
// Which values of a function's general registers are always 32-bit values
// sign-extended to 64 bits. The C form keeps such a value in a 32-bit local of
// its own, so that the host compiler carries it around loops in 32 bits
// instead of sign-extending it again after every step.
//
// The values of one register are split into webs: the writes that some read
// may see, joined through the reads that see more than one of them. A web is
// narrow when every write in it is a 32-bit result (a 32-bit operation, a
// word or smaller load, a comparison, or a bitwise operation of narrow
// values); the register's value at entry and after a call out is never known
// to be, so a web that such a value reaches stays in the 64-bit local.
#include "N64Mavlen/function_translation.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <vector>

namespace N64Mavlen {

// Per register: 0 for its 64-bit local, k > 0 for its narrow local number k.
using RegisterNames = std::array<std::uint16_t, 32>;

struct NarrowRegisters {
    std::vector<RegisterNames> reads;   // what each instruction's own text reads
    std::vector<RegisterNames> writes;  // what it writes
    // What the write-backs that an instruction makes (after its delay slot,
    // for a jump or branch) store, and what the write-back at the end stores.
    std::vector<RegisterNames> saves;
    RegisterNames end_saves{};
    // Narrow locals per register (numbered 1 to count).
    std::array<std::uint16_t, 32> counts{};
    // Jumps and branches to a return with an empty delay slot: they return in
    // place, writing back what their own path may have changed.
    std::vector<bool> returns_in_place;
};

// The registers each instruction's write-backs must store: those that may have
// been written since the context was last in step (entry, or the load after a
// call), over every path of the function's control flow. Nothing when some
// edge is not known; every written register is stored then.
struct DirtySets {
    std::vector<std::bitset<32>> gprs, fprs;
    // Stored on the way into a loop's head from the instruction before it,
    // where the loop's own paths leave them clean: each call in the loop then
    // stores only what the loop itself writes. Indexed by the head.
    std::vector<std::bitset<32>> entry_gprs, entry_fprs;
};
// What the call made at each instruction may read and change of the context,
// or null (or an entry not known): every call reads and changes everything.
// Where known, the write-back before the call stores only the dirty
// registers it may read, the others stay dirty past it, and the load after it
// takes only what it may change.
using CallEffects = std::vector<ContextEffects>;
std::optional<DirtySets> dirty_registers(const FunctionTranslation& translation, const CallEffects* calls = nullptr);

// Nothing when the function's control flow is not fully known. `dirty` holds
// the registers that the write-backs of each instruction store
// (dirty_registers); the end stores every written register, and a call out is
// followed by loads of every register the function names (of those it may
// change, for a call whose effects `calls` knows). `entry` (by head, or null)
// holds the stores made on the way into a loop's head: their names are the
// saves of the instruction before the head.
std::optional<NarrowRegisters> narrow_registers(const FunctionTranslation& translation,
                                                const std::vector<std::bitset<32>>& dirty,
                                                const CallEffects* calls = nullptr,
                                                const std::vector<std::bitset<32>>* entry = nullptr);

} // namespace N64Mavlen
