#pragma once
// The live generator's emitter: one Emit per operation hands out operands,
// keeps the pinned copies and emits the memory accesses, shared by the
// operation files (live_arithmetic.cpp, live_memory.cpp, live_control.cpp,
// live_system.cpp).
#include "N64Mavlen/live_generator.h"

#include "live_routines.h"
#include "live_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>

namespace N64Mavlen {

using namespace live;
using asmjit::Imm;
using asmjit::Label;
using O = OperandKind;
using U = UnaryOpKind;
using T = TwoOperandOpKind;
using S = StoreOpKind;
using Id = rabbitizer::InstrId::UniqueId;
using CC = x::CondCode;

namespace live {

// The C type an integer operand has in the C text; it decides signedness of
// comparisons the way C's usual arithmetic conversions do.
enum class CType : std::uint8_t { I32, U32, S64, U64 };

struct IntValue {
    // A memory operand is a context slot, kept as its displacement and size;
    // a register, by its number. Small and plain (16 bytes, passed and
    // returned in registers): operands are made and copied several times
    // per operation.
    std::int64_t imm = 0;
    std::int32_t disp = 0;
    enum class Form : std::uint8_t { Imm, Mem, Reg } form = Form::Imm;
    std::uint8_t size = 0;
    std::uint8_t reg_id = 0;
    CType type = CType::I32;

    x::Mem mem() const { return x::ptr(kCtx, disp, size); }
    x::Gp reg() const { return x::gpq(reg_id); }

    static IntValue constant(std::int64_t v, CType t = CType::I32) {
        IntValue r;
        r.imm = v;
        r.type = t;
        return r;
    }
    // m is [kCtx + disp].
    static IntValue memory(const x::Mem& m, CType t) {
        IntValue r;
        r.form = Form::Mem;
        r.disp = m.offsetLo32();
        r.size = std::uint8_t(m.size());
        r.type = t;
        return r;
    }
    static IntValue slot(std::int32_t disp, std::uint8_t size, CType t) {
        IntValue r;
        r.form = Form::Mem;
        r.disp = disp;
        r.size = size;
        r.type = t;
        return r;
    }
    static IntValue in(const x::Gp& g, CType t) {
        IntValue r;
        r.form = Form::Reg;
        r.reg_id = std::uint8_t(g.id());
        r.type = t;
        return r;
    }
};
static_assert(sizeof(IntValue) == 16, "an operand fits two registers");

inline bool is_gpr_kind(O k) { return k == O::Rd || k == O::Rs || k == O::Rt; }
inline bool is_lo32(O k) { return k == O::FdLo32 || k == O::FsLo32 || k == O::FtLo32; }
inline bool is_hi32(O k) { return k == O::FdHi32 || k == O::FsHi32 || k == O::FtHi32; }
inline bool is_single(O k) { return k == O::Fd || k == O::Fs || k == O::Ft; }
inline bool is_double(O k) { return k == O::FdDouble || k == O::FsDouble || k == O::FtDouble; }
inline bool is_immediate(O k) { return k == O::ImmU16 || k == O::ImmS16; }

// rd, rs and rt stand in the order of their kinds: one indexed load.
static_assert(offsetof(InstructionOperands, rs) == offsetof(InstructionOperands, rd) + 4 &&
                  offsetof(InstructionOperands, rt) == offsetof(InstructionOperands, rd) + 8 &&
                  std::uint32_t(O::Rd) == 0 && std::uint32_t(O::Rs) == 1 && std::uint32_t(O::Rt) == 2,
              "the register fields follow their kinds");
inline std::uint32_t gpr_of(O k, const InstructionOperands& o) {
    const std::uint32_t i = std::min<std::uint32_t>(std::uint32_t(k), 2);
    std::uint32_t n;
    std::memcpy(&n, reinterpret_cast<const char*>(&o) + offsetof(InstructionOperands, rd) + 4 * i, sizeof n);
    return n;
}

inline bool writes_gpr_zero(O k, const InstructionOperands& o) { return is_gpr_kind(k) && gpr_of(k, o) == 0; }

inline x::Mem gpr64(std::uint32_t n) { return x::qword_ptr(kCtx, std::int32_t(8 * n)); }
inline x::Mem gpr32(std::uint32_t n) { return x::dword_ptr(kCtx, std::int32_t(8 * n)); }
inline x::Mem fpr64(std::uint32_t n) { return x::qword_ptr(kCtx, kFprBase + std::int32_t(8 * n)); }
inline x::Mem fpr32(std::uint32_t n) { return x::dword_ptr(kCtx, kFprBase + std::int32_t(8 * n)); }
inline x::Mem ram(const x::Gp& offset, std::uint32_t size) { return x::ptr(kRam, offset.r64(), 0, kBias, size); }
inline x::Mem low_half(x::Mem m) {
    m.setSize(4);
    return m;
}

inline bool fits_i32(std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

template <typename F>
inline std::uint64_t address_of(F* function) {
    return reinterpret_cast<std::uint64_t>(function);
}

class Emit {
public:
    // One Emit per operation: the copies it hands out are its own until the next.
    explicit Emit(LiveGenerator::State& state) : s(state), a(state.a) {}

    void fail() { s.failed = true; }

    // ---- Calls ------------------------------------------------------------

    void call_address(std::uint64_t target) {
        if (target == 0) {
            fail();
            return;
        }
        a.mov(x::r11, Imm(target));
        s.keep_in_block(3);
        a.call(x::r11);
    }
    // A call on the main path. The callee may change the context, and the
    // host's scratch registers do not survive it: the pinned copies are loaded
    // again. Arguments may already sit in registers that held copies; nothing
    // reads a copy in between.
    void call_out(std::uint64_t target) {
        call_address(target);
        reload_pinned();
    }
    // The pinned copies are the only current values of their registers while
    // the function runs; the context gets them before anything else reads it.
    void flush_pinned() {
        s.widen_all(kAllRegs);
        for (int i = 0; i < kPinCount; ++i)
            if (const int n = s.pinned.gpr_in[std::size_t(i)]; n >= 0) a.store_at(true, kPinRegs[i].id(), kCtx.id(), 8 * n);
        flush_fprs();
    }
    // The floating copies to the context: whole slots, or the low words alone.
    void flush_fprs() {
        for (std::size_t i = 0; i < s.pinned.fprs.size(); ++i) {
            if (low_only(int(i))) a.movss(fpr32(s.pinned.fprs[i]), kPinXmms[i]);
            else a.movsd(fpr64(s.pinned.fprs[i]), kPinXmms[i]);
        }
    }
    bool low_only(int slot) const { return ((s.pinned.low_only >> slot) & 1) != 0; }
    // Before a call of a function that reads at most `named` of the general
    // registers: copies in the host's saved registers outlive the call, so
    // only those the callee reads go to the context (and stay as they are,
    // narrow or not); the scratch copies and the floating ones all go.
    void flush_pinned_for(RegSet named) {
        for (int i = 0; i < kPinCount; ++i) {
            const int n = s.pinned.gpr_in[std::size_t(i)];
            if (n < 0) continue;
            if (i < kFirstScratchPin && ((named >> n) & 1) == 0) continue;
            s.widen(i);
            a.store_at(true, kPinRegs[i].id(), kCtx.id(), 8 * n);
        }
        flush_fprs();
    }
    // After that call: copies in the saved registers are loaded again only
    // where the callee may have changed their register; those it left keep
    // what they knew (narrow, word).
    void reload_pinned_after(RegSet live, RegSet written) {
        for (int i = 0; i < kPinCount; ++i) {
            const int n = s.pinned.gpr_in[std::size_t(i)];
            if (n < 0) continue;
            if (i < kFirstScratchPin && ((written >> n) & 1) == 0) continue;
            s.narrow &= ~(1u << i);
            s.words &= ~(1u << i);
            if (((live >> n) & 1) != 0) a.load_at(true, kPinRegs[i].id(), kCtx.id(), 8 * n);
        }
        for (std::size_t i = 0; i < s.pinned.fprs.size(); ++i) a.movsd(kPinXmms[i], fpr64(s.pinned.fprs[i]));
    }
    // Registers outside `live` are not read before being written: their
    // copies are left as they are.
    void reload_pinned(RegSet live = kAllRegs) {
        s.narrow = 0;
        s.words = 0;
        for (int i = 0; i < kPinCount; ++i)
            if (const int n = s.pinned.gpr_in[std::size_t(i)]; n >= 0 && ((live >> n) & 1) != 0)
                a.load_at(true, kPinRegs[i].id(), kCtx.id(), 8 * n);
        for (std::size_t i = 0; i < s.pinned.fprs.size(); ++i) a.movsd(kPinXmms[i], fpr64(s.pinned.fprs[i]));
    }
    void rdram_to(const x::Gp& reg) { a.lea(reg, x::ptr(kRam, kBias)); }

    // Out-of-line paths keep the pinned copies in the frame across calls
    // that do not touch the context.
    static x::Mem spill_slot(int n) { return x::qword_ptr(x::rsp, 8 * n); }
    static void save_copies(DirectAssembler& as, unsigned live) {
        for (int i = kFirstScratchPin; i < kPinCount; ++i)
            if (live & (1u << i)) as.mov(spill_slot(i - kFirstScratchPin), kPinRegs[i]);
        for (int i = 0; i < kPinXmmCount; ++i)
            if (live & (1u << (16 + i))) as.movsd(spill_slot(kPinCount - kFirstScratchPin + i), kPinXmms[i]);
    }
    static void restore_copies(DirectAssembler& as, unsigned live) {
        for (int i = kFirstScratchPin; i < kPinCount; ++i)
            if (live & (1u << i)) as.mov(kPinRegs[i], spill_slot(i - kFirstScratchPin));
        for (int i = 0; i < kPinXmmCount; ++i)
            if (live & (1u << (16 + i))) as.movsd(kPinXmms[i], spill_slot(kPinCount - kFirstScratchPin + i));
    }

    // ---- General registers --------------------------------------------------

    // The condition flag is used only where the function's words said so;
    // else its register may hold a copy.
    void cond() {
        if (!s.pinned.uses_cond) fail();
    }

    // The value of GPR n (n != 0): its pinned copy, or the context word.
    // With low_only the reader looks at the low 32 bits alone, which a
    // narrow copy already has right.
    [[gnu::always_inline]] IntValue gpr_value(std::uint32_t n, bool low_only = false) {
        const int slot = s.pinned.slot_of[n];
        if (slot < 0) return IntValue::slot(std::int32_t(8 * n), 8, CType::U64);
        if (!low_only) s.widen(slot);
        return IntValue::in(kPinRegs[slot], CType::U64);
    }
    // Whether a value is a copy whose sign extension is pending, and its extension.
    int pin_slot(const IntValue& v) const {
        if (v.form != IntValue::Form::Reg || v.reg_id >= 16) return -1;
        const int i = kPinOfHost[v.reg_id];
        return i >= 0 && s.pinned.gpr_in[std::size_t(i)] > 0 ? i : -1;
    }
    bool narrow_copy(const IntValue& v) const {
        const int slot = pin_slot(v);
        return slot >= 0 && (s.narrow & (1u << slot)) != 0;
    }
    // A copy or constant that is a sign-extended word, whatever its form.
    bool word_value(const IntValue& v) const {
        if (v.form == IntValue::Form::Imm) return fits_i32(v.imm);
        const int slot = pin_slot(v);
        return slot >= 0 && (s.words & (1u << slot)) != 0;
    }
    void widen_value(const IntValue& v) {
        if (const int slot = pin_slot(v); slot >= 0) s.widen(slot);
    }
    // The output's copy now holds a 32-bit result in its low half.
    void set_narrow(O kind, const InstructionOperands& o) {
        const int slot = is_gpr_kind(kind) && gpr_of(kind, o) != 0 ? s.pinned.slot_of[gpr_of(kind, o)] : -1;
        if (slot >= 0) s.narrow |= 1u << slot;
        set_word(kind, o);
    }
    // The output's copy holds a whole sign-extended word.
    void set_word(O kind, const InstructionOperands& o) {
        const int slot = is_gpr_kind(kind) && gpr_of(kind, o) != 0 ? s.pinned.slot_of[gpr_of(kind, o)] : -1;
        if (slot >= 0) s.words |= 1u << slot;
    }
    // An output operand, decided once per operation: its GPR (for the other
    // kinds, what gpr_of gives) and its pinned copy, or -1.
    struct Out {
        O kind;
        bool gpr;
        std::uint32_t n;
        int slot;
    };
    Out out_of(O kind, const InstructionOperands& o) const {
        const std::uint32_t n = gpr_of(kind, o);
        const bool gpr = is_gpr_kind(kind);
        return {kind, gpr, n, gpr && n != 0 ? int(s.pinned.slot_of[n]) : -1};
    }
    x::Gp result_reg(const Out& out) const { return out.slot >= 0 ? kPinRegs[out.slot] : x::rax; }
    void set_narrow(const Out& out) {
        if (out.slot >= 0) {
            s.narrow |= 1u << out.slot;
            s.words |= 1u << out.slot;
        }
    }
    void set_word(const Out& out) {
        if (out.slot >= 0) s.words |= 1u << out.slot;
    }
    [[gnu::always_inline]] void store(const Out& out, const InstructionOperands& o, const x::Gp& src) {
        if (!out.gpr) {
            store_other(out.kind, o, src);
        } else if (out.slot >= 0) {
            s.narrow &= ~(1u << out.slot);
            s.words &= ~(1u << out.slot);
            if (kPinRegs[out.slot].id() != src.id()) a.mov_rr(true, kPinRegs[out.slot].id(), src.id());
        } else if (out.n != 0) {
            a.store_at(true, src.id(), kCtx.id(), std::int32_t(8 * out.n));
        }
    }
    // GPR output := sign-extended eax.
    void store_sext32(const Out& out, const InstructionOperands& o) {
        if (out.gpr && out.slot >= 0) {
            a.movsxd(kPinRegs[out.slot], x::eax);
            s.narrow &= ~(1u << out.slot);
            s.words |= 1u << out.slot;
            return;
        }
        a.movsxd(x::rax, x::eax);
        store(out, o, x::rax);
    }

    // GPR n := src: its pinned copy, or the context word.
    void set_gpr(std::uint32_t n, const x::Gp& src) {
        if (n == 0) return;
        const int slot = s.pinned.slot_of[n];
        if (slot >= 0) {
            s.narrow &= ~(1u << slot);
            s.words &= ~(1u << slot);
            if (kPinRegs[slot].id() != src.id()) a.mov_rr(true, kPinRegs[slot].id(), src.id());
        } else {
            a.store_at(true, src.id(), kCtx.id(), std::int32_t(8 * n));
        }
    }
    // Where a result for output `kind` is best computed: the pinned copy of
    // its GPR, so that no move follows, or rax.
    x::Gp result_reg(O kind, const InstructionOperands& o) const {
        if (!is_gpr_kind(kind)) return x::rax;
        const std::uint32_t n = gpr_of(kind, o);
        const int slot = n == 0 ? -1 : s.pinned.slot_of[n];
        return slot >= 0 ? kPinRegs[slot] : x::rax;
    }

    // ---- Operands ---------------------------------------------------------

    // The relocated immediate, as RELOC_HI16 / RELOC_LO16 give it, into dst
    // (32-bit, zero-extended); the section address is read when the code runs.
    void relocated(const x::Gp& dst, const InstructionOperands& o) {
        const std::int32_t* table =
            o.reloc_tag_as_reference ? s.inputs.reference_section_addresses : s.inputs.local_section_addresses;
        if (table == nullptr || (o.reloc_type != R_MIPS_HI16 && o.reloc_type != R_MIPS_LO16)) {
            fail();
            a.xor_(dst.r32(), dst.r32());
            return;
        }
        a.mov(x::r11, Imm(reinterpret_cast<std::uint64_t>(table)));
        a.mov(dst.r32(), x::dword_ptr(x::r11, std::int32_t(4 * o.reloc_section_index)));
        if (o.reloc_target_section_offset != 0) a.add(dst.r32(), Imm(std::int32_t(o.reloc_target_section_offset)));
        if (o.reloc_type == R_MIPS_HI16) {
            a.add(dst.r32(), Imm(0x8000));
            a.shr(dst.r32(), Imm(16));
        } else {
            a.movzx(dst.r32(), dst.r16());
        }
    }

    // An integer operand; a relocated immediate is computed into `temp`.
    // Registers, most operands, are handed out inline.
    [[gnu::always_inline]] IntValue integer(O kind, const InstructionOperands& o, const x::Gp& temp,
                                            bool low_only = false) {
        if (is_gpr_kind(kind)) {
            const std::uint32_t n = gpr_of(kind, o);
            if (n == 0) return IntValue::constant(0);  // written "0" in the C text
            return gpr_value(n, low_only);
        }
        // Plain immediates, the next most frequent, inline too.
        if (o.reloc_type == 0) {
            if (kind == O::ImmS16) return IntValue::constant(std::int16_t(o.imm16));
            if (kind == O::ImmU16) return IntValue::constant(o.imm16);
        }
        return other_integer(kind, o, temp);
    }
    IntValue other_integer(O kind, const InstructionOperands& o, const x::Gp& temp) {
        switch (kind) {
        case O::ImmU16:
            if (o.reloc_type == 0) return IntValue::constant(o.imm16);
            relocated(temp, o);
            return IntValue::in(temp, CType::U32);
        case O::ImmS16:
            if (o.reloc_type == 0) return IntValue::constant(std::int16_t(o.imm16));
            relocated(temp, o);
            a.movsx(temp.r64(), temp.r16());
            return IntValue::in(temp, CType::I32);
        case O::Sa: return IntValue::constant(o.sa);
        case O::Sa32: return IntValue::constant(std::int64_t(o.sa) + 32);
        case O::Hi: case O::Lo: {
            const bool hi = kind == O::Hi;
            if (hi ? s.pinned.hi_in_reg : s.pinned.lo_in_reg) return IntValue::in(hi ? kHi : kLo, CType::U64);
            a.mov(temp.r64(), x::qword_ptr(x::rsp, hi ? kHiSlot : kLoSlot));
            return IntValue::in(temp, CType::U64);
        }
        case O::C1cs: cond(); return IntValue::in(kCond, CType::I32);
        case O::Zero: return IntValue::constant(0);
        case O::FdRaw64: case O::FsRaw64: case O::FtRaw64: {
            const std::uint32_t n = *fpr_register(kind, o);
            if (const int slot = s.pinned.fpr_slot_of[n]; slot >= 0) {
                a.movq(temp.r64(), kPinXmms[slot]);
                return IntValue::in(temp, CType::U64);
            }
            return IntValue::memory(fpr64(n), CType::U64);
        }
        default: fail(); return IntValue::constant(0);
        }
    }

    void load64(const x::Gp& dst, const IntValue& v) {
        switch (v.form) {
        case IntValue::Form::Imm:
            if (v.imm == 0) a.xor_(dst.r32(), dst.r32());
            else if (v.imm > 0 && v.imm <= 0xFFFFFFFF) a.mov(dst.r32(), Imm(std::uint32_t(v.imm)));
            else a.mov(dst.r64(), Imm(v.imm));
            break;
        case IntValue::Form::Mem: a.load_at(v.size != 4, dst.id(), kCtx.id(), v.disp); break;
        case IntValue::Form::Reg:
            if (v.reg_id != dst.id()) a.mov_rr(true, dst.id(), v.reg_id);
            break;
        }
    }
    void load32(const x::Gp& dst, const IntValue& v) {
        switch (v.form) {
        case IntValue::Form::Imm: a.mov(dst.r32(), Imm(std::uint32_t(v.imm))); break;
        case IntValue::Form::Mem: a.load_at(false, dst.id(), kCtx.id(), v.disp); break;
        case IntValue::Form::Reg:
            if (v.reg_id != dst.id()) a.mov_rr(false, dst.id(), v.reg_id);
            break;
        }
    }

    // An operand operation of a two-operand or branch row, with the C text's
    // meaning; `scratch` receives a value that must change.
    [[gnu::always_inline]] IntValue adjust(const IntValue& v, U op, const x::Gp& scratch) {
        if (op == U::None || op == U::ToU64) return v;
        return adjusted(v, op, scratch);
    }
    IntValue adjusted(IntValue v, U op, const x::Gp& scratch) {
        switch (op) {
        case U::None: case U::ToU64: return v;
        case U::ToS64: v.type = CType::S64; return v;
        case U::ToU32:
            if (v.form == IntValue::Form::Imm) return IntValue::constant(std::uint32_t(v.imm), CType::U32);
            // Zero-extended, also when the value is in `scratch` already.
            if (v.form == IntValue::Form::Reg && v.reg().id() == scratch.id()) a.mov(scratch.r32(), scratch.r32());
            else load32(scratch, v);
            return IntValue::in(scratch, CType::U32);
        case U::ToS32: case U::ToInt32:
            if (v.form == IntValue::Form::Imm) return IntValue::constant(std::int32_t(v.imm));
            load32(scratch, v);
            a.movsxd(scratch.r64(), scratch.r32());
            return IntValue::in(scratch, CType::I32);
        case U::Mask5: case U::Mask6: {
            const int mask = op == U::Mask5 ? 31 : 63;
            const CType t = v.type;
            if (v.form == IntValue::Form::Imm) return IntValue::constant(v.imm & mask, t);
            load32(scratch, v);
            a.and_(scratch.r32(), Imm(mask));
            return IntValue::in(scratch, t);
        }
        default: fail(); return v;
        }
    }

    // dst op= v, 64-bit or on the low 32 bits.
    void alu(asmjit::InstId inst, const x::Gp& dst, const IntValue& v, bool narrow) {
        const x::Gp d = narrow ? x::Gp(dst.r32()) : x::Gp(dst.r64());
        const bool neutral_zero = inst == x::Inst::kIdAdd || inst == x::Inst::kIdSub || inst == x::Inst::kIdOr ||
                                  inst == x::Inst::kIdXor;
        switch (v.form) {
        case IntValue::Form::Imm:
            if (v.imm == 0 && inst == x::Inst::kIdCmp) {
                a.test(d, d);
            } else if (v.imm == 0 && neutral_zero) {
                if (narrow) a.mov(d, d);  // still the zero-extended low half
            } else if (narrow) {
                a.alu(inst, d, Imm(std::int32_t(std::uint32_t(v.imm))));
            } else if (fits_i32(v.imm)) {
                a.alu(inst, d, Imm(v.imm));
            } else {
                a.mov(x::r11, Imm(v.imm));
                a.alu(inst, d, x::r11);
            }
            break;
        case IntValue::Form::Mem:
            if (v.size == 4) {
                a.load_at(false, x::r11.id(), kCtx.id(), v.disp);
                a.alu(inst, d, narrow ? x::Gp(x::r11d) : x::Gp(x::r11));
            } else {
                a.alu_at(inst, !narrow, d.id(), kCtx.id(), v.disp);
            }
            break;
        case IntValue::Form::Reg: a.alu_rr(inst, !narrow, d.id(), v.reg_id); break;
        }
    }

    // GPR output := sign-extended eax.
    void store_sext32(O kind, const InstructionOperands& o) {
        if (is_gpr_kind(kind)) {
            const std::uint32_t n = gpr_of(kind, o);
            const int slot = s.pinned.slot_of[n];
            if (n != 0 && slot >= 0) {
                a.movsxd(kPinRegs[slot], x::eax);
                s.narrow &= ~(1u << slot);
                s.words |= 1u << slot;
                return;
            }
        }
        a.movsxd(x::rax, x::eax);
        store(kind, o, x::rax);
    }

    // Where a low-word FPU operand lives: odd registers through the context's
    // f_odd pointer, loaded into `temp` right here, after any call of the
    // operation, as the pointer follows the FPU register mode.
    x::Mem low_word(std::uint32_t n, const x::Gp& temp) {
        if (n % 2 == 0) return fpr32(n);
        a.mov(temp.r64(), x::qword_ptr(kCtx, kFOddOffset));
        return x::dword_ptr(temp.r64(), std::int32_t(8 * (n - 1)));
    }
    // Before an access through f_odd to odd register n: the two slots it may
    // fall in get the values of their copies.
    void flush_odd(std::uint32_t n) {
        flush_fpr(n - 1);
        flush_fpr(n);
    }
    // dst := the low word of FPU register n, sign-extended or zero-extended.
    void load_low_word(const x::Gp& dst, std::uint32_t n, bool sign_extend) {
        const int slot = n % 2 == 0 ? s.pinned.fpr_slot_of[n] : -1;
        if (slot >= 0) {
            a.movd(dst.r32(), kPinXmms[slot]);
            if (sign_extend) a.movsxd(dst.r64(), dst.r32());
            return;
        }
        if (n % 2 == 1) flush_odd(n);
        const x::Mem m = low_word(n, x::r11);
        if (sign_extend) a.movsxd(dst.r64(), m);
        else a.mov(dst.r32(), m);
    }

    // An integer result into its output operand, converted as the C
    // assignment converts it.
    [[gnu::always_inline]] void store(O kind, const InstructionOperands& o, const x::Gp& src) {
        if (is_gpr_kind(kind)) set_gpr(gpr_of(kind, o), src);
        else store_other(kind, o, src);
    }
    void store_other(O kind, const InstructionOperands& o, const x::Gp& src) {
        switch (kind) {
        case O::Rd: case O::Rs: case O::Rt: set_gpr(gpr_of(kind, o), src); break;
        case O::Hi: s.write_hilo(true, src); break;
        case O::Lo: s.write_hilo(false, src); break;
        case O::C1cs: cond(); a.mov(kCond.r32(), src.r32()); break;
        case O::FdRaw64: case O::FsRaw64: case O::FtRaw64: {
            const std::uint32_t n = *fpr_register(kind, o);
            if (const int slot = s.pinned.fpr_slot_of[n]; slot >= 0) a.movq(kPinXmms[slot], src.r64());
            else a.mov(fpr64(n), src.r64());
            break;
        }
        case O::FdLo32: case O::FsLo32: case O::FtLo32: {
            const std::uint32_t n = *fpr_register(kind, o);
            if (n % 2 == 0) {
                if (const int slot = s.pinned.fpr_slot_of[n]; slot >= 0 && low_only(slot)) {
                    a.movd(kPinXmms[slot], src.r32());
                } else if (slot >= 0) {
                    // The low word of the copy; the rest of the slot stays.
                    a.movd(x::xmm0, src.r32());
                    a.movss(kPinXmms[slot], x::xmm0);
                } else {
                    a.mov(fpr32(n), src.r32());
                }
                break;
            }
            // An odd register is half of slot n - 1 or of slot n, by the mode.
            flush_odd(n);
            const x::Gp temp = src.id() == x::r11.id() ? x::rdx : x::r11;
            a.mov(low_word(n, temp), src.r32());
            refresh_fpr(n);
            refresh_fpr(n - 1);
            break;
        }
        default: fail(); break;
        }
    }

    x::Mem float_operand(O kind, const InstructionOperands& o) {
        if (is_single(kind)) return fpr32(*fpr_register(kind, o));
        if (is_double(kind)) return fpr64(*fpr_register(kind, o));
        fail();
        return fpr64(0);
    }

    // ---- Floating registers -----------------------------------------------

    int fpr_slot(std::uint32_t n) const { return s.pinned.fpr_slot_of[n]; }
    // A single or double operand: its pinned copy or its context slot.
    asmjit::Operand float_source(O kind, const InstructionOperands& o) {
        if (is_single(kind) || is_double(kind)) {
            const int slot = fpr_slot(*fpr_register(kind, o));
            if (slot >= 0) return kPinXmms[slot];
        }
        return float_operand(kind, o);
    }
    // xmm0 := a single or double operand. A copy is taken whole: the merging
    // forms would chain every operation to the one before through xmm0.
    void float_load(O kind, const InstructionOperands& o) {
        const asmjit::Operand src = float_source(kind, o);
        if (src.isReg()) a.movaps(x::xmm0, src.as<x::Xmm>());
        else if (is_single(kind)) a.movss(x::xmm0, src.as<x::Mem>());
        else a.movsd(x::xmm0, src.as<x::Mem>());
    }
    // Before an instruction that writes only the low part of xmm0.
    void fresh_xmm0() { a.xorps(x::xmm0, x::xmm0); }

    // The single or double in xmm0 into its output, and its copy.
    void float_result(O kind, const InstructionOperands& o) {
        const bool single = is_single(kind);
        if (!single && !is_double(kind)) {
            fail();
            return;
        }
        const std::uint32_t n = *fpr_register(kind, o);
        const int slot = s.pinned.fpr_slot_of[n];
        if (slot < 0) {
            if (single) a.movss(fpr32(n), x::xmm0);
            else a.movsd(fpr64(n), x::xmm0);
            return;
        }
        // A single merges into the low bits: the copy keeps the rest of the
        // slot, as the context does. A double is the whole slot.
        if (single && !low_only(slot)) a.movss(kPinXmms[slot], x::xmm0);
        else a.movaps(kPinXmms[slot], x::xmm0);
    }
    // Slot n from its copy, and back after a write through f_odd.
    void flush_fpr(std::uint32_t n) {
        const int slot = s.pinned.fpr_slot_of[n];
        if (slot >= 0 && low_only(slot)) a.movss(fpr32(n), kPinXmms[slot]);
        else if (slot >= 0) a.movsd(fpr64(n), kPinXmms[slot]);
    }
    void refresh_fpr(std::uint32_t n) {
        const int slot = s.pinned.fpr_slot_of[n];
        if (slot >= 0) a.movsd(kPinXmms[slot], fpr64(n));
    }
    // The raw bits of a single or double operand in a general register.
    void float_bits(const x::Gp& dst, O kind, const InstructionOperands& o) {
        const asmjit::Operand src = float_source(kind, o);
        if (src.isReg()) {
            if (is_single(kind)) a.movd(dst.r32(), src.as<x::Xmm>());
            else a.movq(dst.r64(), src.as<x::Xmm>());
        } else {
            a.emit(x::Inst::kIdMov, is_single(kind) ? x::Gp(dst.r32()) : x::Gp(dst.r64()), src);
        }
    }

    // ---- Memory (live_memory.cpp) ------------------------------------------

    // `neutral`, when given: whether what it emitted leaves the flags alone.
    void address(const x::Gp& dst, O k0, O k1, const InstructionOperands& o, std::int32_t bias,
                 bool* neutral = nullptr);
    void load_dword(const x::Gp& dst, O k0, O k1, const InstructionOperands& o, std::uint32_t mask);
    void partial_shift(O k0, O k1, const InstructionOperands& o, std::uint32_t unit_mask, bool right);

    // ---- Branches -----------------------------------------------------------

    // Compares operand a with b as the C text does; returns the condition
    // code of `kind` (Equal to GreaterEq) for the flags it leaves.
    bool compare(T kind, const std::array<O, 2>& kinds, const std::array<U, 2>& ops, const InstructionOperands& o,
                 CC& cc) {
        IntValue va = integer(kinds[0], o, x::r11, true);
        IntValue vb = integer(kinds[1], o, x::rdx, true);
        // Sign-extended words compare as their low halves do, signed or not:
        // a narrow copy needs no extension against another or a small constant.
        auto whole = [](U op) { return op == U::None || op == U::ToS64 || op == U::ToU64; };
        const bool words = whole(ops[0]) && whole(ops[1]) && (narrow_copy(va) || narrow_copy(vb)) &&
                           word_value(va) && word_value(vb);
        if (!words) {
            widen_value(va);
            widen_value(vb);
        }
        va = adjust(va, ops[0], x::rax);
        vb = adjust(vb, ops[1], x::rcx);
        const bool any_u64 = va.type == CType::U64 || vb.type == CType::U64;
        const bool any_s64 = va.type == CType::S64 || vb.type == CType::S64;
        const bool any_u32 = va.type == CType::U32 || vb.type == CType::U32;
        const bool is_unsigned = any_u64 || (!any_s64 && any_u32);
        const bool narrow = words || (!any_u64 && !any_s64 && any_u32);
        if (va.form == IntValue::Form::Reg && (!narrow || words)) {
            alu(x::Inst::kIdCmp, va.reg(), vb, narrow);
        } else if (va.form == IntValue::Form::Mem && va.mem().size() == 8 && vb.form == IntValue::Form::Imm &&
                   fits_i32(vb.imm) && !narrow) {
            a.cmp(va.mem(), Imm(vb.imm));
        } else if (va.form == IntValue::Form::Mem && va.mem().size() == 8 && vb.form == IntValue::Form::Reg) {
            // The context word against a copy, as it stands.
            if (narrow) a.cmp(low_half(va.mem()), vb.reg().r32());
            else a.cmp(va.mem(), vb.reg().r64());
        } else {
            if (narrow) load32(x::rax, va);
            else load64(x::rax, va);
            alu(x::Inst::kIdCmp, x::rax, vb, narrow);
        }
        switch (kind) {
        case T::Equal: cc = CC::kEqual; return true;
        case T::NotEqual: cc = CC::kNotEqual; return true;
        case T::Less: cc = is_unsigned ? CC::kUnsignedLT : CC::kSignedLT; return true;
        case T::LessEq: cc = is_unsigned ? CC::kUnsignedLE : CC::kSignedLE; return true;
        case T::Greater: cc = is_unsigned ? CC::kUnsignedGT : CC::kSignedGT; return true;
        case T::GreaterEq: cc = is_unsigned ? CC::kUnsignedGE : CC::kSignedGE; return true;
        default: fail(); return false;
        }
    }

    // ---- Float-to-integer conversions ---------------------------------------

    // eax/rax = the conversion of xmm0: the inline instruction, and the
    // routine when the instruction gives its out-of-range value.
    void convert(bool to64, bool truncate, std::uint64_t routine, bool single) {
        const Label cold = a.newLabel(), back = a.newLabel();
        const x::Gp dst = to64 ? x::Gp(x::rax) : x::Gp(x::eax);
        if (single) {
            if (truncate) a.cvttss2si(dst, x::xmm0);
            else a.cvtss2si(dst, x::xmm0);
        } else {
            if (truncate) a.cvttsd2si(dst, x::xmm0);
            else a.cvtsd2si(dst, x::xmm0);
        }
        s.fused_jump(
            [&] {
                if (to64) {
                    a.mov(x::rcx, Imm(INT64_MIN));
                    a.cmp(x::rax, x::rcx);
                } else {
                    a.cmp(x::eax, Imm(INT32_MIN));
                }
            },
            CC::kEqual, cold);
        a.bind(back);
        s.cold_paths.push_back([self = *this, cold, back, routine, live = s.pinned.scratch_mask()]() mutable {
            self.a.bind(cold);
            save_copies(self.a, live);
            self.call_address(routine);
            restore_copies(self.a, live);
            self.s.jump(back);
        });
    }

    LiveGenerator::State& s;
    DirectAssembler& a;
};

constexpr std::uint32_t op_bit(U op) { return 1u << std::uint32_t(op); }
inline bool allowed_first(U op) {
    constexpr std::uint32_t kAllowed = op_bit(U::None) | op_bit(U::ToU32) | op_bit(U::ToS64) | op_bit(U::ToU64);
    return std::uint32_t(op) < 32 && ((kAllowed >> std::uint32_t(op)) & 1) != 0;
}
inline bool allowed_second(U op) {
    constexpr std::uint32_t kAllowed =
        op_bit(U::None) | op_bit(U::ToS64) | op_bit(U::ToU64) | op_bit(U::Mask5) | op_bit(U::Mask6);
    return std::uint32_t(op) < 32 && ((kAllowed >> std::uint32_t(op)) & 1) != 0;
}

inline bool is_load(T k) { return k >= T::LoadDword && k <= T::LoadWordRight; }

// The conversion routine of a calling unary kind.
inline std::uint64_t conversion_routine(U op) {
    using namespace live_routines;
    switch (op) {
    case U::CvtWS: return address_of(&cvt_w_s);
    case U::CvtWD: return address_of(&cvt_w_d);
    case U::CvtLS: return address_of(&cvt_l_s);
    case U::CvtLD: return address_of(&cvt_l_d);
    case U::TruncWS: return address_of(&trunc_w_s);
    case U::TruncWD: return address_of(&trunc_w_d);
    case U::TruncLS: return address_of(&trunc_l_s);
    case U::TruncLD: return address_of(&trunc_l_d);
    case U::RoundWS: return address_of(&round_w_s);
    case U::RoundWD: return address_of(&round_w_d);
    case U::RoundLS: return address_of(&round_l_s);
    case U::RoundLD: return address_of(&round_l_d);
    case U::CeilWS: return address_of(&ceil_w_s);
    case U::CeilWD: return address_of(&ceil_w_d);
    case U::CeilLS: return address_of(&ceil_l_s);
    case U::CeilLD: return address_of(&ceil_l_d);
    case U::FloorWS: return address_of(&floor_w_s);
    case U::FloorWD: return address_of(&floor_w_d);
    case U::FloorLS: return address_of(&floor_l_s);
    case U::FloorLD: return address_of(&floor_l_d);
    default: return 0;
    }
}

// The loads of the two-operand rows (live_memory.cpp).
void emit_load(Emit& e, TwoOperandOpKind kind, OperandKind out, OperandKind k0, OperandKind k1,
               const InstructionOperands& o);

} // namespace live

} // namespace N64Mavlen
