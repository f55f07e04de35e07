#pragma once
// The live generator's code holder and bookkeeping, shared by the operations
// (live_generator.cpp and its live_*.cpp operation files, through
// live_emit.h) and the final linking step (live_output.cpp).
#include "N64Mavlen/live_generator.h"
#include "N64Mavlen/function_flow.h"
#include "N64Mavlen/function_translation.h"
#include "live_direct.h"
#include "live_unwind.h"
#include "mavlen.h"

#include <asmjit/x86.h>

#include <cstddef>

#include <array>
#include <charconv>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace N64Mavlen {

// The general registers a function (with everything it calls) may read or
// change in the context; `all` when that is not known (calls that are not
// direct calls of the context's own functions, jumps through registers,
// system calls, coprocessor moves, hooks).
struct CalleeEffects {
    RegSet named = 0;
    RegSet written = 0;
    bool all = true;
};

// The effects of the context's functions, worked out when a call first asks
// for them: most functions are never called from the code being translated,
// and each one asked for costs a decode of its words.
class CalleeEffectsTable {
public:
    void reset(const TranslationContext* context, const LiveGeneratorInputs* inputs);
    // With everything the function calls, recursion included.
    const CalleeEffects& of(std::size_t function);

private:
    struct Own {
        CalleeEffects effects;
        std::vector<std::size_t> callees;
    };
    const Own& own(std::size_t function);

    const TranslationContext* context_ = nullptr;
    const LiveGeneratorInputs* inputs_ = nullptr;
    std::vector<Own> own_;
    std::vector<bool> own_known_;
    std::vector<CalleeEffects> total_;
    std::vector<bool> total_known_;
    std::vector<std::uint32_t> seen_;  // DFS marks, by stamp
    std::vector<std::size_t> pending_;  // the walk's work list, kept between walks
    std::vector<rabbitizer::InstructionCpu> instructions_;  // own()'s decoding, kept between functions
    std::uint32_t stamp_ = 0;
};

namespace live {

namespace x = asmjit::x86;

// Register roles of a produced function. The saved registers survive calls.
inline constexpr x::Gp kRam = x::rbx;   // rdram + 0x80000000: a sign-extended RAM address A is at kRam + A
inline constexpr x::Gp kCtx = x::rbp;   // the mavlen_context
inline constexpr x::Gp kCond = x::r13;  // the FPU condition flag
inline constexpr x::Gp kHi = x::r14;    // hi
inline constexpr x::Gp kLo = x::r15;    // lo
// Integer arguments of the host's C calling convention, in order.
inline constexpr x::Gp kArg0 = x::rdi;
inline constexpr x::Gp kArg1 = x::rsi;
inline constexpr x::Gp kArg2 = x::rdx;
inline constexpr x::Gp kArg3 = x::rcx;

constexpr std::int32_t kBias = INT32_MIN;  // guest 0x80000000 is rdram + 0
// The context's layout is the runtime's: general register n at 8 n, floating
// register n at kFprBase + 8 n, and the f_odd pointer.
constexpr std::int32_t kFprBase = offsetof(mavlen_context, f0);
constexpr std::int32_t kFOddOffset = offsetof(mavlen_context, f_odd);
static_assert(offsetof(mavlen_context, r0) == 0 && offsetof(mavlen_context, r31) == 8 * 31,
              "general registers are 8-byte slots from the start");
static_assert(offsetof(mavlen_context, f31) == kFprBase + 8 * 31, "floating registers are 8-byte slots");
static_assert(sizeof(gpr) == 8 && sizeof(fpr) == 8 && offsetof(fpr, u32_upper) == 4, "register slots");

// Host registers that hold the most used MIPS general registers of a function
// for its whole run. Their values reach the context before every call and
// return; at entry and after every call, which may change the context, those
// that something reads before writing them are loaded from it. r12 is
// saved by the entry, and so are r13 to r15, which hold copies in functions
// that have no use for the condition flag or for hi and lo; the others are
// the host's scratch registers, which out-of-line paths keep in the frame
// across their calls (which do not read the context). Floating registers are
// kept the same way.
inline constexpr x::Gp kPinRegs[] = {x::r12, x::r13, x::r14, x::r15, x::rsi, x::rdi, x::r8, x::r9, x::r10};
constexpr int kPinCount = 9;
// Host register number -> index into kPinRegs, or -1.
inline constexpr std::array<std::int8_t, 16> kPinOfHost = [] {
    std::array<std::int8_t, 16> of{};
    for (auto& v : of) v = -1;
    for (int i = 0; i < kPinCount; ++i) of[kPinRegs[i].id()] = std::int8_t(i);
    return of;
}();
constexpr int kFirstScratchPin = 4;
constexpr int kCondPin = 1, kHiPin = 2, kLoPin = 3;
// The same for floating registers: each holds the whole 64-bit context slot.
// An access through f_odd may touch two slots: they go to the context before
// it, and are loaded again after a write.
inline constexpr x::Xmm kPinXmms[] = {x::xmm8,  x::xmm9,  x::xmm10, x::xmm11, x::xmm12, x::xmm13, x::xmm14, x::xmm15,
                                      x::xmm1,  x::xmm2,  x::xmm3,  x::xmm4,  x::xmm5,  x::xmm6,  x::xmm7};
constexpr int kPinXmmCount = 15;
static_assert(16 + kPinXmmCount <= 32, "scratch masks keep floating copies from bit 16");

// At most kPinXmmCount registers, kept in place (a function's choice allocates nothing).
class PinnedFprList {
public:
    void push_back(std::uint32_t reg) { regs_[count_++] = reg; }
    std::size_t size() const { return count_; }
    std::uint32_t operator[](std::size_t i) const { return regs_[i]; }

private:
    std::array<std::uint32_t, kPinXmmCount> regs_{};
    std::size_t count_ = 0;
};

struct PinnedRegisters {
    std::array<std::int8_t, 32> slot_of{};      // GPR -> index into kPinRegs, or -1
    std::array<std::int8_t, kPinCount> gpr_in{};  // by index into kPinRegs: the GPR, or -1
    std::array<std::int8_t, 32> fpr_slot_of{};  // FPR -> index into kPinXmms, or -1
    PinnedFprList fprs;                         // by slot
    // Floating copies (bits by index into kPinXmms) of even registers whose
    // slots' upper halves the function never reads or writes (no double,
    // doubleword or odd-partner access): a single replaces the whole copy,
    // and only the low word goes back to the context, whose upper half stays.
    unsigned low_only = 0;
    // Whether kCond, kHi and kLo keep their roles (else they may hold
    // copies): hi and lo then live in their frame slots. reads_*: whether
    // anything reads hi or lo, which else need not start at zero.
    bool uses_cond = true, hi_in_reg = true, lo_in_reg = true;
    bool reads_hi = true, reads_lo = true;

    PinnedRegisters() {
        slot_of.fill(-1);
        gpr_in.fill(-1);
        fpr_slot_of.fill(-1);
    }
    // Picks the registers the instruction words name most often.
    void choose(const std::vector<std::uint32_t>& stored_words);
    void clear() { *this = PinnedRegisters{}; }
    // The copies that live in the host's scratch registers: GPR slots in the
    // low bits, FPR slots from bit 16.
    unsigned scratch_mask() const {
        unsigned mask = 0;
        for (int i = kFirstScratchPin; i < kPinCount; ++i)
            if (gpr_in[std::size_t(i)] >= 0) mask |= 1u << i;
        for (std::size_t i = 0; i < fprs.size(); ++i) mask |= 1u << (16 + i);
        return mask;
    }
};
// hi and lo without a register of their own live in the frame, above the
// slots of the scratch copies.
constexpr std::int32_t kHiSlot = 8 * (kPinCount - kFirstScratchPin + kPinXmmCount);
constexpr std::int32_t kLoSlot = kHiSlot + 8;
static_assert(kLoSlot + 8 <= kSpillArea, "the spill area holds every scratch copy, hi and lo");

} // namespace live

struct LiveGenerator::State {
    struct ErrorFlag : asmjit::ErrorHandler {
        bool* failed = nullptr;
        void handleError(asmjit::Error, const char*, asmjit::BaseEmitter*) override { *failed = true; }
    };
    struct NamedLabel {
        asmjit::Label label;
        bool placed = false;
    };
    struct PendingTable {
        std::vector<std::uint32_t> targets;
        std::unique_ptr<std::uint64_t[]> addresses;
    };
    struct ResolvedTable {
        std::vector<asmjit::Label> labels;
        std::unique_ptr<std::uint64_t[]> addresses;
    };
    struct ReferenceCall {
        std::uint16_t section;
        std::uint32_t offset;
        std::size_t patch_offset;  // of the call's 64-bit target constant
    };
    struct Stub {
        std::string function_name;
        std::uint32_t jr_vram;
        std::uint32_t table_vram;
        asmjit::Label label;
    };
    struct FunctionRange {
        asmjit::Label begin;
        std::size_t end = 0;  // offset in the code section
    };

    State(std::size_t function_count, const LiveGeneratorInputs& inputs, bool& failed);

    asmjit::CodeHolder code;
    live::DirectAssembler a;
    ErrorFlag errors;
    const LiveGeneratorInputs& inputs;
    bool& failed;

    bool in_function = false;
    std::string function_name;
    std::size_t function_index = 0;
    // The current function's address labels by instruction index (from
    // label_base) and, outside it, by address; the labels after calls and
    // likely slots by number.
    std::vector<NamedLabel> address_labels;
    std::uint32_t label_base = 0;
    std::unordered_map<std::uint32_t, NamedLabel> other_addresses;
    std::vector<NamedLabel> after_call_labels, skip_likely_labels;
    std::vector<asmjit::Label> entry_labels;  // invalid until created by a call or a begin
    std::vector<bool> begun;
    std::vector<std::size_t> local_calls;  // callee indices
    std::vector<PendingTable> pending_tables;
    std::vector<ResolvedTable> resolved_tables;
    std::vector<ReferenceCall> reference_calls;
    std::multimap<std::uint64_t, std::size_t> import_calls;  // import index -> patch offset
    std::vector<Stub> stubs;
    std::vector<FunctionRange> ranges;
    // Where the current function's later returns jump: its first one.
    asmjit::Label return_tail;
    bool branch_open = false;
    asmjit::Label open_branch;
    // A branch's body ends in a jump or a return, so only the way past it
    // goes on after it: that keeps the copies as the compare left them.
    unsigned branch_narrow = 0, branch_words = 0;
    // Just after the last unconditional jump or return emitted.
    std::size_t exit_offset = SIZE_MAX;
    // Likely branches in order (the driver numbers their skip labels so):
    // the index of each one, whose skip label stands where its slot's
    // successor starts.
    std::vector<std::ptrdiff_t> likely_branches;
    live::PinnedRegisters pinned;       // of the current function
    live::PinnedRegisters next_pinned;  // chosen for the function about to begin
    // Pinned copies (bits by index into kPinRegs) whose low 32 bits hold a
    // 32-bit result: the register's value is their sign extension, which
    // waits until something reads all 64 bits, or until control flow meets
    // other paths (labels and jumps), where every copy is whole.
    unsigned narrow = 0;
    // Copies known to hold sign-extended words, narrow or whole.
    unsigned words = 0;
    void widen(int slot) {
        if ((narrow & (1u << slot)) == 0) return;
        extend(slot);
    }
    // The extension leaves the flags of a set-on-compare alone.
    [[gnu::noinline]] void extend(int slot) {
        const bool at_flags = flags_offset == a.offset();
        a.movsxd(live::kPinRegs[slot], live::kPinRegs[slot].r32());
        if (at_flags) flags_offset = a.offset();
        narrow &= ~(1u << slot);
    }
    // The copies of the registers in `live`; the others stay as they are.
    // Only narrow copies have anything to extend: their bits, lowest first.
    void widen_live(RegSet live) {
        for (unsigned left = narrow; left != 0; left &= left - 1) {
            const int i = __builtin_ctz(left);
            const int n = pinned.gpr_in[std::size_t(i)];
            if (n > 0 && ((live >> n) & 1) != 0) widen(i);
        }
    }
    // The narrow copies of the registers in `live`.
    unsigned narrow_among(RegSet live) const {
        unsigned bits = 0;
        for (unsigned left = narrow; left != 0; left &= left - 1) {
            const int i = __builtin_ctz(left);
            const int n = pinned.gpr_in[std::size_t(i)];
            if (n > 0 && ((live >> n) & 1) != 0) bits |= 1u << i;
        }
        return bits;
    }
    // Where paths meet: copies of registers outside `live` may keep garbage
    // in their high halves, as nothing reads them before writing them.
    void widen_all(RegSet live) {
        widen_live(live);
        narrow = 0;
    }
    // What is live when a jal or jalr (the instruction before the slot being
    // emitted) returns; everything after any other call.
    RegSet live_after_call() const {
        if (current < 1 || std::size_t(current) + 1 >= flow->instrs.size() || !flow->instrs[std::size_t(current) - 1].call)
            return kAllRegs;
        return flow->live_in[std::size_t(current) + 1];
    }
    // What is live where a label stands, less what holds a word on every
    // path there: those copies may stay narrow across the jump.
    RegSet to_widen_at(LabelId label) const {
        std::uint32_t address = 0;
        if (!address_of(label, address)) return kAllRegs;
        return flow->live_at(address) & ~flow->words_at(address);
    }
    // The address a label stands at, when known: a skip label past a likely
    // slot stands at the instruction after the slot, which the jump over the
    // slot (emitted at the slot, or still at its branch) and the slot's copy reach.
    bool address_of(LabelId label, std::uint32_t& address) const {
        if (label.kind == LabelId::Kind::Address) {
            address = label.value;
            return true;
        }
        if (label.kind != LabelId::Kind::SkipLikely || label.value >= likely_branches.size()) return false;
        const std::ptrdiff_t branch = likely_branches[label.value];
        if (branch < 0 || (current != branch && current != branch + 1)) return false;
        address = flow->vram + 4 * std::uint32_t(branch + 2);
        return true;
    }
    // The copies of the words there, which arrive narrow or whole.
    unsigned narrow_at(LabelId label) const {
        std::uint32_t address = 0;
        if (!address_of(label, address)) return 0;
        const RegSet words = flow->words_at(address) & flow->live_at(address);
        unsigned bits = 0;
        for (int i = 0; i < live::kPinCount; ++i) {
            const int n = pinned.gpr_in[std::size_t(i)];
            if (n > 0 && ((words >> n) & 1) != 0) bits |= 1u << i;
        }
        return bits;
    }
    // hi (or lo) := src, 64-bit; := the sign extension of src's low half,
    // through `temp` (which may be src) when it lives in the frame.
    void write_hilo(bool hi, const live::x::Gp& src) {
        namespace x = asmjit::x86;
        if (hi ? pinned.hi_in_reg : pinned.lo_in_reg) a.mov(hi ? live::kHi : live::kLo, src.r64());
        else a.mov(x::qword_ptr(x::rsp, hi ? live::kHiSlot : live::kLoSlot), src.r64());
    }
    void write_hilo_sext(bool hi, const live::x::Gp& src, const live::x::Gp& temp) {
        namespace x = asmjit::x86;
        if (hi ? pinned.hi_in_reg : pinned.lo_in_reg) {
            a.movsxd(hi ? live::kHi : live::kLo, src.r32());
            return;
        }
        a.movsxd(temp.r64(), src.r32());
        a.mov(x::qword_ptr(x::rsp, hi ? live::kHiSlot : live::kLoSlot), temp.r64());
    }
    // Rarely taken paths of the current function, placed after its body.
    std::vector<std::function<void()>> cold_paths;
    // A set-on-compare leaves the flags of its compare: while nothing has been
    // emitted or placed since (the offset), a branch on that register being
    // zero or not jumps on them.
    std::uint32_t flags_gpr = 0;
    asmjit::x86::CondCode flags_cc = asmjit::x86::CondCode::kEqual;
    std::size_t flags_offset = SIZE_MAX;
    // Labels that backward branches reach: loop heads, aligned.
    std::vector<std::uint32_t> loop_heads, next_loop_heads;  // sorted
    // Register flow of the current function and of the one about to begin,
    // and the instruction being emitted (the driver's comments name it). Both
    // belong to the function's translation, which outlives its emission.
    static inline const FunctionFlow no_flow{};
    const FunctionFlow* flow = &no_flow;
    const FunctionFlow* next_flow = &no_flow;
    // What each function of the context may read and change of the context's
    // general registers, its callees' included; bound to the context when
    // the first function is prepared.
    CalleeEffectsTable callees;
    bool callees_known = false;
    std::ptrdiff_t current = -1;

    // A delay slot that reads nothing its branch compares runs before the
    // branch, which then jumps straight to its target: the driver's copy of
    // the slot on the way through is left out. Pending: the branch waits for
    // its slot and its jump; AwaitCopy: the copy comes next; Suppress: the
    // copy's operations emit nothing; CopyKept: a label lands on the copy,
    // which the way through jumps over.
    enum class Hoist { None, Pending, Taken, AwaitCopy, Suppress, CopyKept, CopyRunning } hoist = Hoist::None;
    BranchCondition hoist_condition{};
    InstructionOperands hoist_operands{};
    std::uint32_t hoist_slot = 0;
    asmjit::Label hoist_skip;
    bool suppressed() const { return hoist == Hoist::Suppress || (selected >= 0 && current == selected); }
    // The branch index of a hoisted branch, and an instruction whose effect a
    // conditional move made at its branch (-1 when none).
    // The last index scaled into a copy by lea (sll by 1 to 3): an add of
    // that copy to another that comes right after it and writes the same
    // copy takes the place of the lea with one lea of its own.
    struct Scaled {
        std::size_t start = SIZE_MAX, end = SIZE_MAX;  // the lea's bytes
        std::ptrdiff_t index = -1;
        int slot = -1;
        std::uint32_t source = 0, shift = 0;  // host register, scale
    } scaled;
    std::ptrdiff_t hoist_branch = -1;
    std::ptrdiff_t selected = -1;
    // The translation of the current function and of the one about to
    // begin: its rows, operands and labels.
    const FunctionTranslation* translation = nullptr;
    const FunctionTranslation* next_translation = nullptr;
    void settle_hoist() {
        if (hoist == Hoist::CopyKept || hoist == Hoist::CopyRunning) [[unlikely]]
            land_after_copy();
        if (hoist != Hoist::Pending && hoist != Hoist::Taken) hoist = Hoist::None;
    }
    // Out of line: every instruction settles, few land after a kept copy.
    [[gnu::noinline]] void land_after_copy() {
        widen_all(kAllRegs);
        words = 0;
        a.bind(hoist_skip);
    }

    // This CPU family runs a loop much slower when a jump, call or return, or
    // a compare fused with its jump, crosses or ends on a 32-byte boundary:
    // such code keeps inside one 32-byte block, as the C form's assembler
    // keeps it.
    static bool crosses_block(std::size_t start, std::size_t end) { return (start >> 5) != (end >> 5); }
    // Pads so that the next `size` bytes keep inside one block.
    void keep_in_block(std::size_t size) {
        if (size < 32 && crosses_block(a.offset(), a.offset() + size)) a.align(asmjit::AlignMode::kCode, 32);
    }
    // The size of a jump to `target` emitted here: the short form reaches a
    // placed label close behind, anything else takes the 32-bit form.
    std::size_t jump_size(const asmjit::Label& target, bool conditional) {
        if (a.is_bound(target)) {
            const auto distance = std::int64_t(a.label_offset(target)) - std::int64_t(a.offset() + 2);
            if (distance >= -128) return 2;
        }
        return conditional ? 6 : 5;
    }
    // `compare` then a conditional jump on the condition it returns, in one
    // block: the compare emits plain instructions only (no labels), so it can
    // be emitted again after padding.
    template <typename F>
    void fused_jump(F&& compare, const asmjit::Label& target) {
        const std::size_t start = a.offset();
        const unsigned narrow_before = narrow;
        asmjit::x86::CondCode cc = compare();
        const std::size_t end = a.offset() + jump_size(target, true);
        // After padding the jump may need its long form.
        if (crosses_block(start, end) && a.offset() - start + 6 < 32) {
            a.setOffset(start);
            a.align(asmjit::AlignMode::kCode, 32);
            narrow = narrow_before;  // the sign extensions it emitted are gone
            cc = compare();
        }
        a.j(cc, target);
    }
    template <typename F>
    void fused_jump(F&& compare, asmjit::x86::CondCode cc, const asmjit::Label& target) {
        fused_jump([&] {
            compare();
            return cc;
        }, target);
    }
    void jump(const asmjit::Label& target) {
        keep_in_block(jump_size(target, false));
        a.jmp(target);
        exit_offset = a.offset();
    }
    // Undoes the entry's spill area and six pushes, then returns.
    void epilogue() {
        namespace x = asmjit::x86;
        a.add(x::rsp, asmjit::Imm(live::kSpillArea));
        a.pop(x::r15);
        a.pop(x::r14);
        a.pop(x::r13);
        a.pop(x::r12);
        a.pop(x::rbp);
        a.pop(x::rbx);
        keep_in_block(1);
        a.ret();
        exit_offset = a.offset();
    }

    asmjit::Label entry_label(std::size_t index);
    NamedLabel& named(LabelId label);
    // The label of an address in the current function, made on first use.
    NamedLabel& named_address(std::uint32_t address);
    // Null when nothing named the address.
    const NamedLabel* find_address(std::uint32_t address) const;
    // Starts the labels of a function at `base` with `count` instructions.
    void reset_labels(std::uint32_t base, std::size_t count) {
        address_labels.assign(count, NamedLabel{});
        label_base = base;
        other_addresses.clear();
        after_call_labels.clear();
        skip_likely_labels.clear();
    }
};

} // namespace N64Mavlen
