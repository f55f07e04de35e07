#pragma once
// One function's control flow and what each of its instructions reads and
// writes, built once per translation and shared by the driver and both
// generators: which values some later instruction still reads (liveness),
// which hold sign-extended words, where control goes, and which registers a
// delay slot may run ahead of its branch without changing.
#include "N64Mavlen/analysis.h"
#include "N64Mavlen/context.h"
#include "N64Mavlen/operations.h"
#include "rabbitizer.hpp"

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace N64Mavlen {

struct InstructionRows;

// Bits 1 to 31: general registers; then hi, lo and the FPU condition flag.
using RegSet = std::uint64_t;
constexpr RegSet kHiBit = RegSet(1) << 32;
constexpr RegSet kLoBit = RegSet(1) << 33;
constexpr RegSet kCondBit = RegSet(1) << 34;
constexpr RegSet kAllRegs = ((RegSet(1) << 35) - 1) & ~RegSet(1);
// hi, lo and the condition flag live in the function alone: leaving it or
// calling reads the general registers only.
constexpr RegSet kGprs = kAllRegs & ~(kHiBit | kLoBit | kCondBit);

// How an instruction's general-register result relates to 32 bits.
enum class ResultWidth : std::uint8_t {
    Wide,      // may use all 64 bits
    Word,      // always a sign-extended word
    Operands,  // a word when the registers in word_inputs hold words
};

// The effects of one instruction, as the operation rows and the driver's own
// cases give them.
struct FlowInstr {
    RegSet uses = kAllRegs;  // anything unknown reads everything
    RegSet defs = 0;
    // A plain computation, load or store: no control transfer, call or trap,
    // so it may run before the branch whose delay slot it is.
    bool plain = false;
    bool branch = false;  // conditional, not likely, not linking, target inside
    bool call = false;    // jal or jalr: control comes back after the delay slot
    ResultWidth width = ResultWidth::Wide;
    RegSet word_inputs = 0;
    // What the C form's text of the instruction reads and writes among the
    // general registers (a call's or trap's own reads of the context aside);
    // left empty when the flow is analysed without text effects.
    std::bitset<32> gpr_reads, gpr_writes;
    std::bitset<32> fpr_writes;

    bool word_result() const { return width != ResultWidth::Wide; }
};

// Where a jump or branch sends control, resolved once per function: the
// analyses below and the driver's (dirty registers, 32-bit webs) build their
// paths from these, not from the instructions.
enum class ControlKind : std::uint8_t {
    None,        // neither a jump nor a branch
    Unknown,     // a branch without a condition row: nothing is modelled
    Jump,        // j or b elsewhere
    Idle,        // j or b to itself: waits for an interrupt
    Branch,      // conditional, likely or not, not linking
    BranchLink,  // conditional and linking: a call when taken
    Call,        // jal or jalr
    Return,      // jr $ra
    Table,       // jr through a jump table
    Indirect,    // jr elsewhere: an indirect tail call
};

struct Control {
    ControlKind kind = ControlKind::None;
    bool likely = false;  // the delay slot runs only when taken
    // The target's index in the function, or -1 (outside, or through a register).
    std::ptrdiff_t target = -1;
    bool target_is_function = false;  // outside, at a known function's start
    // A jr's jump table (any jr the analysis found one at): the entries'
    // indices in order, and whether an entry lies outside the function.
    bool has_table = false;
    std::vector<std::uint32_t> entries;
    bool entry_outside = false;

    bool transfers() const { return kind != ControlKind::None; }
};

// Every instruction's successors in one array, by instruction: rarely more
// than two each, a jump table's many.
class SuccessorTable {
public:
    class Row {
    public:
        Row(const std::uint32_t* first, const std::uint32_t* last) : first_(first), last_(last) {}
        std::size_t size() const { return std::size_t(last_ - first_); }
        std::size_t front() const { return *first_; }
        template <typename F>
        void each(F&& f) const {
            for (const std::uint32_t* s = first_; s != last_; ++s) f(std::size_t(*s));
        }

    private:
        const std::uint32_t* first_;
        const std::uint32_t* last_;
    };

    std::size_t size() const { return start_.empty() ? 0 : start_.size() - 1; }
    Row operator[](std::size_t i) const { return Row(list_.data() + start_[i], list_.data() + start_[i + 1]); }
    void clear() {
        start_.clear();
        list_.clear();
    }
    // Built in instruction order: open_row() for each instruction, its
    // successors, then seal().
    void open_row() { start_.push_back(std::uint32_t(list_.size())); }
    void push_back(std::size_t s) { list_.push_back(std::uint32_t(s)); }
    void seal() { start_.push_back(std::uint32_t(list_.size())); }
    // The count of edges, and the targets in instruction order.
    const std::vector<std::uint32_t>& targets() const { return list_; }

private:
    std::vector<std::uint32_t> start_;
    std::vector<std::uint32_t> list_;
};

struct FunctionFlow {
    std::uint32_t vram = 0;
    std::vector<FlowInstr> instrs;
    std::vector<Control> control;  // per instruction
    // The instruction graph the liveness and word analyses run on, by index;
    // instrs.size() stands for leaving the function (or a call), where every
    // general register is read. A delay slot after an unconditional jump that
    // nothing else reaches has no fall-through.
    SuccessorTable successors;
    // Delay slots after which a call is made (0 or 1; bytes, not packed
    // bits, for the fixpoints' sake).
    std::vector<std::uint8_t> call_after;
    std::vector<RegSet> live_in;   // read before being written, from instruction i on
    std::vector<RegSet> live_out;  // the same after instruction i (and its delay slot paths)
    // Registers that hold a sign-extended word whenever instruction i starts,
    // on every path there.
    std::vector<RegSet> words_in;
    // Targets of branches and jumps that go back: the loop heads.
    std::vector<std::uint32_t> loop_heads;
    // Instructions that a branch, a jump or a jump table's entry names: the
    // only ways into the copy of a delay slot after an unconditional jump (0 or 1).
    std::vector<std::uint8_t> targeted;

    bool empty() const { return instrs.empty(); }
    // Empties every list, keeping their storage.
    void clear() {
        instrs.clear();
        control.clear();
        successors.clear();
        call_after.clear();
        live_in.clear();
        live_out.clear();
        words_in.clear();
        loop_heads.clear();
        targeted.clear();
    }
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
    // Read after instruction i; everything when unknown.
    RegSet live_after(std::size_t i) const { return i < live_out.size() ? live_out[i] : kAllRegs; }
};

// Calls, returns, jumps through registers and leaving the function read
// every general register: the context must then hold them all. `ids` are
// the instructions as the driver translates them (a jump table's load is an
// addiu), `rows` and `operands` their table rows and fields; tables_known:
// the analysis found every jump table. text_effects: fill each instruction's
// C-form reads and writes (gpr_reads, gpr_writes, fpr_writes), which only the
// C form's write-backs and 32-bit locals read.
FunctionFlow analyse_flow(const TranslationContext& context, const TranslatedFunction& function,
                          const std::vector<rabbitizer::InstructionCpu>& instructions,
                          const std::vector<rabbitizer::InstrId::UniqueId>& ids,
                          const std::vector<InstructionRows>& rows,
                          const std::vector<InstructionOperands>& operands, const FunctionAnalysis& analysis,
                          bool tables_known, bool text_effects = true);
// The same into `flow`, whose storage is reused.
void analyse_flow_into(FunctionFlow& flow, const TranslationContext& context, const TranslatedFunction& function,
                       const std::vector<rabbitizer::InstructionCpu>& instructions,
                       const std::vector<rabbitizer::InstrId::UniqueId>& ids, const std::vector<InstructionRows>& rows,
                       const std::vector<InstructionOperands>& operands, const FunctionAnalysis& analysis,
                       bool tables_known, bool text_effects = true);

} // namespace N64Mavlen
