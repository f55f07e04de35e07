#pragma once
// What each instruction of a function reads and writes among the values the
// live generator keeps in host registers, where control goes, and which of
// those values some later instruction still reads (liveness). The live
// generator uses it to skip loads and sign extensions of values nothing reads
// and to move a delay slot in front of its branch.
#include "N64Mavlen/context.h"

#include <cstdint>
#include <vector>

namespace N64Mavlen::live {

// Bits 1 to 31: general registers; then hi, lo and the FPU condition flag.
using RegSet = std::uint64_t;
constexpr RegSet kHiBit = RegSet(1) << 32;
constexpr RegSet kLoBit = RegSet(1) << 33;
constexpr RegSet kCondBit = RegSet(1) << 34;
constexpr RegSet kAllRegs = ((RegSet(1) << 35) - 1) & ~RegSet(1);
// hi, lo and the condition flag live in the function alone: leaving it or
// calling reads the general registers only.
constexpr RegSet kGprs = kAllRegs & ~(kHiBit | kLoBit | kCondBit);

struct FlowInstr {
    RegSet uses = kAllRegs;  // anything unknown reads everything
    RegSet defs = 0;
    // A plain computation, load or store: no control transfer, call or trap,
    // so it may run before the branch whose delay slot it is.
    bool plain = false;
    bool branch = false;  // conditional, not likely, not linking, target inside
    bool call = false;    // jal or jalr: control comes back after the delay slot
    // The output holds a sign-extended word afterwards: always, or when the
    // inputs in word_inputs do.
    bool word_result = false;
    RegSet word_inputs = 0;
};

struct FunctionFlow {
    std::uint32_t vram = 0;
    std::vector<FlowInstr> instrs;
    std::vector<RegSet> live_in;   // read before being written, from instruction i on
    std::vector<RegSet> live_out;  // the same after instruction i (and its delay slot paths)
    // Registers that hold a sign-extended word whenever instruction i starts,
    // on every path there.
    std::vector<RegSet> words_in;
    // Targets of branches and jumps that go back: the loop heads.
    std::vector<std::uint32_t> loop_heads;

    bool empty() const { return instrs.empty(); }
    // The index of an address in the function, or -1.
    std::ptrdiff_t index_of(std::uint32_t address) const {
        if (address < vram || (address - vram) % 4 != 0 || (address - vram) / 4 >= instrs.size()) return -1;
        return std::ptrdiff_t((address - vram) / 4);
    }
    // Live at the start of the instruction at `address`; everything when unknown.
    RegSet live_at(std::uint32_t address) const {
        const std::ptrdiff_t i = index_of(address);
        return i < 0 ? kAllRegs : live_in[std::size_t(i)];
    }
    // Sure to hold words there; nothing when unknown.
    RegSet words_at(std::uint32_t address) const {
        const std::ptrdiff_t i = index_of(address);
        return i < 0 ? 0 : words_in[std::size_t(i)];
    }
};

// Calls, returns, jumps through registers and leaving the function read
// every general register: the context must then hold them all.
// The context gives the jump tables' targets.
FunctionFlow analyse_flow(const TranslationContext& context, const TranslatedFunction& function);

} // namespace N64Mavlen::live
