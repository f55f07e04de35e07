// The live generator's arithmetic: two-operand and unary operations,
// multiplications and divisions.
#include "live_emit.h"

namespace N64Mavlen {

// ---- Two-operand operations ---------------------------------------------------

namespace {
// Both operands known when translating (li, move of constants): the C text's
// result of the integer kinds, stored as a constant.
bool fold(Emit& e, T kind, const IntValue& a, const IntValue& b, const Emit::Out& out, const InstructionOperands& o) {
    // Returning false here, or from the default case below, emits nothing, so a caller can go on
    // to its ordinary emission with the same two operands. Returning true means the output is
    // already stored and the caller must stop.
    if (a.form != IntValue::Form::Imm || b.form != IntValue::Form::Imm) return false;
    const auto x = std::uint64_t(a.imm), y = std::uint64_t(b.imm);
    // Masking with 63 keeps the C++ shifts defined. It also matches the emitted code, where the
    // 64-bit x86 shifts take their count modulo 64, so a folded shift and an emitted one give the
    // same bits.
    const unsigned shift = unsigned(y & 63);
    // Word results are kept sign-extended to 64 bits. For example 0x7FFFFFFF + 1 gives 0x80000000,
    // which becomes 0xFFFFFFFF80000000.
    auto sext32 = [](std::uint64_t v) { return std::uint64_t(std::int64_t(std::int32_t(std::uint32_t(v)))); };
    std::uint64_t r;
    switch (kind) {
    case T::Add32: r = sext32(x + y); break;
    case T::Sub32: r = sext32(x - y); break;
    case T::Add64: r = x + y; break;
    case T::Sub64: r = x - y; break;
    case T::And: r = x & y; break;
    case T::Or: r = x | y; break;
    case T::Xor: r = x ^ y; break;
    case T::Nor: r = ~(x | y); break;
    case T::Sll32: r = sext32(x << shift); break;
    case T::Srl32: r = sext32(x >> shift); break;
    // The whole 64-bit value is shifted before the low word is taken, so bits from the upper half
    // can move into the result. With x = 0x180000000 and a shift of 4 the result is 0x18000000,
    // where a shift of the low word alone would give 0xF8000000.
    case T::Sra32: r = sext32(std::uint64_t(std::int64_t(x) >> shift)); break;
    case T::Sll64: r = x << shift; break;
    case T::Srl64: r = x >> shift; break;
    case T::Sra64: r = std::uint64_t(std::int64_t(x) >> shift); break;
    default: return false;
    }
    const x::Gp d = e.result_reg(out);
    e.load64(d, IntValue::constant(std::int64_t(r)));
    e.store(out, o, d);
    return true;
}

// Add or subtract of words: the result sign-extended, or a narrow copy.
void emit_add_sub32(Emit& e, const TwoOperandOperation& op, const Emit::Out& po, const InstructionOperands& o) {
    auto& a = e.a;
    const auto [k0, k1] = op.operands;
    const auto [op0, op1] = op.operand_operations;
    const T kind = op.operation;
    // Only the low 32 bits of the operands count.
    const IntValue vb = e.adjust(e.integer(k1, o, x::rdx, true), op1, x::rcx);
    // The two operands are given different scratch registers, r11 and rax here against rdx and rcx
    // for the second, so both can be held at the same time.
    const IntValue va = e.adjust(e.integer(k0, o, x::r11, true), op0, x::rax);
    if (fold(e, kind, va, vb, po, o)) return;
    const asmjit::InstId inst = kind == T::Add32 ? x::Inst::kIdAdd : x::Inst::kIdSub;
    // A result register other than rax is the output's own register copy. The sum is then built
    // there with 32-bit operations, and each case below must avoid overwriting an operand that
    // sits in that same register before it has been read.
    if (const x::Gp d = e.result_reg(po); d.id() != x::rax.id()) {
        // Into the output's copy, which is left narrow.
        auto is_d = [&](const IntValue& v) { return v.form == IntValue::Form::Reg && v.reg().id() == d.id(); };
        const bool zero = vb.form == IntValue::Form::Imm && vb.imm == 0;
        // lea leaves the flags of a set-on-compare for the branch after.
        const bool at_flags = e.s.flags_offset == a.offset() && e.s.flags_gpr != po.n;
        // The first operand is already in the output's copy and the immediate is zero, so no
        // instruction is needed. The empty body still reaches the store and set_narrow at the end,
        // which keep the bookkeeping right.
        if (is_d(va) && zero) {
        } else if (va.form == IntValue::Form::Reg && vb.form == IntValue::Form::Imm) {
            // Subtracting an immediate becomes a lea with the negated displacement, so x - 5 is
            // emitted as x + (-5). The cut to 32 bits is harmless even for the most negative word,
            // because the sum wraps modulo 2^32 anyway.
            const auto imm = std::int32_t(std::uint32_t(kind == T::Add32 ? vb.imm : -vb.imm));
            a.lea_at(false, d.id(), va.reg_id, imm);
            // The record of the flags counts as current while its offset equals the emission
            // position. Since lea changes no flags, moving the offset past it keeps the record
            // alive for the branch; without this the lea would make it look stale.
            if (at_flags) e.s.flags_offset = a.offset();
        } else if (kind == T::Add32 && va.form == IntValue::Form::Reg && vb.form == IntValue::Form::Reg) {
            // Right after the index was scaled into this copy, which this
            // add overwrites: one lea of the base and the unscaled index.
            LiveGenerator::State::Scaled& sc = e.s.scaled;
            // The scaling must be the last thing emitted, belong to the instruction just before
            // this one, and have gone into the same copy. Exactly one operand may be that copy: if
            // both were, the sum would be the scaled value with itself, and no separate base would
            // be left for the lea.
            const bool fold_index = sc.end == a.offset() && sc.index >= 0 && sc.index + 1 == e.s.current &&
                                    po.gpr && sc.slot == po.slot && d.id() == kPinRegs[sc.slot].id() &&
                                    (is_d(va) != is_d(vb));
            if (fold_index) {
                const x::Gp base = is_d(va) ? vb.reg() : va.reg();
                const bool flags_at_end = e.s.flags_offset == sc.end;
                // Emission goes back to where the scaling lea began, so the new lea replaces it. A
                // shift by 2 followed by adding a base becomes one lea of base + index * 4. The
                // copy still holds its earlier value at that point, which matters when the
                // unscaled index lived in this very register.
                a.setOffset(sc.start);
                a.lea(d.r32(), x::ptr(base.r64(), x::gpq(sc.source), sc.shift));
                if (flags_at_end) e.s.flags_offset = a.offset();
                sc = {};
            } else {
                a.lea_sum(false, d.id(), va.reg_id, vb.reg_id);
                if (at_flags) e.s.flags_offset = a.offset();
            }
        } else if (is_d(va)) {
            e.alu(inst, d, vb, true);
        } else if (is_d(vb) && kind == T::Add32) {
            e.alu(inst, d, va, true);
        } else if (is_d(vb)) {
            // The subtrahend is in the output's copy, so loading the first operand there would
            // destroy it. The difference is made in rax and moved over afterwards.
            e.load32(x::rax, va);
            e.alu(inst, x::rax, vb, true);
            a.mov(d.r32(), x::eax);
        } else {
            e.load32(d, va);
            e.alu(inst, d, vb, true);
        }
        e.store(po, o, d);
        // Only the low 32 bits of the copy are meaningful now: 0x7FFFFFFF + 1 leaves 0x80000000 in
        // it without the sign extension. The mark tells later users of the full 64 bits that they
        // must widen it first, as emit_wide_alu does.
        e.set_narrow(po);
        return;
    }
    // The output has no register copy on this path, so the sum is formed in eax and store_sext32
    // at the end picks it up from there, extends it and stores it.
    if (va.form == IntValue::Form::Reg && vb.form == IntValue::Form::Imm && vb.imm != 0) {
        const auto imm = std::int32_t(std::uint32_t(kind == T::Add32 ? vb.imm : -vb.imm));
        a.lea_at(false, x::rax.id(), va.reg_id, imm);
    } else if (kind == T::Add32 && va.form == IntValue::Form::Reg && vb.form == IntValue::Form::Reg) {
        a.lea_sum(false, x::rax.id(), va.reg_id, vb.reg_id);
    } else if (const x::Gp d = e.result_reg(po);
               d.id() != x::rax.id() && va.form == IntValue::Form::Reg && va.reg().id() == d.id()) {
        // The register changes in place: op and sign extension only.
        if (vb.form != IntValue::Form::Imm || vb.imm != 0)
            e.alu(kind == T::Add32 ? x::Inst::kIdAdd : x::Inst::kIdSub, d, vb, true);
        a.movsxd(d.r64(), d.r32());
        return;
    } else {
        e.load32(x::rax, va);
        e.alu(kind == T::Add32 ? x::Inst::kIdAdd : x::Inst::kIdSub, x::rax, vb, true);
    }
    e.store_sext32(po, o);
}

// Doubleword add and subtract, and the bitwise operations.
void emit_wide_alu(Emit& e, const TwoOperandOperation& op, const Emit::Out& po, const InstructionOperands& o) {
    auto& a = e.a;
    const auto [k0, k1] = op.operands;
    const auto [op0, op1] = op.operand_operations;
    const T kind = op.operation;
    // Both operands are fetched with a narrow form allowed, so that the word path below can use
    // them as they are. The 64-bit path has to widen them before it applies the operand
    // conversions.
    IntValue vb = e.integer(k1, o, x::rdx, true);
    IntValue va = e.integer(k0, o, x::r11, true);
    x::Gp d = e.result_reg(po);
    auto is_d = [&](const IntValue& v) { return v.form == IntValue::Form::Reg && v.reg().id() == d.id(); };
    // Nor has no x86 instruction of its own. It takes the Or default here, and both paths below
    // follow the or with a not.
    const asmjit::InstId inst = kind == T::Add64 ? x::Inst::kIdAdd
                                : kind == T::Sub64 ? x::Inst::kIdSub
                                : kind == T::And   ? x::Inst::kIdAnd
                                : kind == T::Xor   ? x::Inst::kIdXor
                                                   : x::Inst::kIdOr;
    // Bits of sign-extended words make a sign-extended word: with a
    // narrow copy among them, the result is a narrow copy too.
    const bool bitwise = kind == T::And || kind == T::Or || kind == T::Xor || kind == T::Nor;
    const bool of_words = bitwise && op0 == U::None && op1 == U::None && e.word_value(va) && e.word_value(vb);
    if (of_words && d.id() != x::rax.id() && (e.narrow_copy(va) || e.narrow_copy(vb))) {
        IntValue first = va, second = vb;
        // The operand already in the output's copy has to come first, since loading the other one
        // there would overwrite it, and an immediate is better placed second. Swapping is allowed
        // because the operations that get here are all bitwise and commutative.
        if ((is_d(second) && !is_d(first)) || first.form == IntValue::Form::Imm) std::swap(first, second);
        e.load32(d, first);
        // An or or xor with zero changes nothing and is left out; for Nor the not below still
        // runs. And is excluded because x & 0 is 0, so its instruction is needed.
        const bool neutral = second.form == IntValue::Form::Imm && second.imm == 0 && kind != T::And;
        if (!neutral) e.alu(inst, d, second, true);
        if (kind == T::Nor) a.not_(d.r32());
        e.store(po, o, d);
        e.set_narrow(po);
        return;
    }
    e.widen_value(va);
    e.widen_value(vb);
    va = e.adjust(va, op0, x::rax);
    vb = e.adjust(vb, op1, x::rcx);
    if (fold(e, kind, va, vb, po, o)) return;
    // Straight into the output's copy, unless the second operand is that
    // copy: then the operands swap where the order does not matter.
    IntValue first = va, second = vb;
    // Sub64 cannot swap its operands, so t = s - t is computed in rax and stored from there. When
    // both operands are the output's copy neither case applies, and the operation works on the
    // register with itself.
    if (d.id() != x::rax.id() && is_d(second) && !is_d(first)) {
        if (kind == T::Sub64) d = x::rax;
        else std::swap(first, second);
    }
    e.load64(d, first);
    e.alu(inst, d, second, false);
    if (kind == T::Nor) a.not_(d.r64());
    e.store(po, o, d);
    // Getting here with of_words set means the full 64-bit operation ran on sign-extended words.
    // Its result is again a sign-extended word, complete in all 64 bits, so it is marked as a word
    // and not as narrow.
    if (of_words) e.set_word(po);
}

// Shifts by an immediate or a register.
void emit_shift(Emit& e, const TwoOperandOperation& op, const Emit::Out& po, const InstructionOperands& o) {
    auto& a = e.a;
    const auto [k0, k1] = op.operands;
    const auto [op0, op1] = op.operand_operations;
    const T kind = op.operation;
    // The C text shifts the 64-bit (or zero-extended 32-bit) value, then
    // keeps the low 32 bits sign-extended for the 32-bit kinds.
    const bool masked = op1 == U::Mask5 || op1 == U::Mask6;
    // The amount is fetched before the value, because the choice of the working register w depends
    // on where the amount ended up.
    const IntValue amount = e.adjust(e.integer(k1, o, x::rdx, masked), op1, x::rcx);
    // In the output's copy, unless that holds the amount; a converted
    // value goes there at once.
    x::Gp w = e.result_reg(po);
    if (amount.form == IntValue::Form::Reg && amount.reg().id() == w.id()) w = x::rax;
    // A left shift's low half, and a right shift's of a zero-extended
    // word, come from the low half of the value alone.
    const bool narrow_in = kind == T::Sll32 || (kind == T::Srl32 && op0 == U::ToU32);
    const IntValue value = e.adjust(e.integer(k0, o, x::r11, narrow_in), op0, w);
    if (fold(e, kind, value, amount, po, o)) return;
    // Shifts by 1, 2 and 3 are the ones an x86 address can express, as scales of 2, 4 and 8. An
    // index of 5 shifted by 2 becomes 5 * 4 = 20. Other amounts, and outputs without a register
    // copy, take the general shift below.
    if (kind == T::Sll32 && w.id() != x::rax.id() && value.form == IntValue::Form::Reg &&
        amount.form == IntValue::Form::Imm && amount.imm >= 1 && amount.imm <= 3) {
        // An index scaled into the copy: lea keeps the flags of a set-on-compare.
        const bool at_flags = e.s.flags_offset == a.offset() && e.s.flags_gpr != po.n;
        const std::size_t start = a.offset();
        a.lea(w.r32(), x::ptr(x::Gp(), value.reg().r64(), std::uint32_t(amount.imm)));
        if (at_flags) e.s.flags_offset = a.offset();
        // This leaves a note for emit_add_sub32: where the lea starts and ends, which instruction
        // it came from, the copy it wrote, and the unscaled index with its shift. If an add comes
        // next and uses the copy, it can rewind to the start and merge both steps into one lea.
        if (po.gpr && po.slot >= 0)
            e.s.scaled = {start, a.offset(), e.s.current, po.slot, value.reg_id, std::uint32_t(amount.imm)};
        e.store(po, o, w);
        e.set_narrow(po);
        return;
    }
    e.load64(w, value);
    const asmjit::InstId inst = (kind == T::Sll32 || kind == T::Sll64)   ? x::Inst::kIdShl
                                : (kind == T::Srl32 || kind == T::Srl64) ? x::Inst::kIdShr
                                                                         : x::Inst::kIdSar;
    // An immediate amount of zero needs no shift instruction. A variable amount has to be in cl,
    // which is where x86 takes a shift count from.
    if (amount.form == IntValue::Form::Imm) {
        if ((amount.imm & 63) != 0) a.emit(inst, w.r64(), Imm(amount.imm & 63));
    } else {
        e.load32(x::rcx, amount);
        a.emit(inst, w.r64(), x::cl);
    }
    // The shift worked on 64 bits, but only its low word is the result. In rax it is sign-extended
    // while being stored; in the output's copy the upper half is left as it is and the copy is
    // marked narrow.
    if (kind == T::Sll32 || kind == T::Srl32 || kind == T::Sra32) {
        if (w.id() == x::rax.id()) {
            e.store_sext32(po, o);
            return;
        }
        e.store(po, o, w);
        e.set_narrow(po);
        return;
    }
    e.store(po, o, w);
}

// Set-on-compare: 0 or 1, its flags kept for a branch on the result.
void emit_set_on_compare(Emit& e, const TwoOperandOperation& op, const Emit::Out& po, const InstructionOperands& o) {
    auto& a = e.a;
    const O out = op.output;
    const T kind = op.operation;
    CC cc;
    if (!e.compare(kind, op.operands, op.operand_operations, o, cc)) return;
    const x::Gp d = e.result_reg(po);
    // Neither setcc nor movzx changes the flags, so those of the compare are still in place when
    // they are recorded below. Clearing the register with xor in place of the movzx would destroy
    // them, and so would any other arithmetic put in between.
    a.set(cc, x::al);
    a.movzx(d.r32(), x::al);
    e.store(po, o, d);
    e.set_word(po);
    // The record says which register holds the 0 or 1, which condition made it and where emission
    // stood. Any code emitted later moves the position past flags_offset, so the record lapses
    // without having to be cleared. An output that is no general register has no number to record.
    if (is_gpr_kind(out)) {
        e.s.flags_gpr = gpr_of(out, o);
        e.s.flags_cc = cc;
        e.s.flags_offset = a.offset();
    }
}

// Compares of floats and doubles into a register.
void emit_float_compare(Emit& e, const TwoOperandOperation& op, const Emit::Out& po, const InstructionOperands& o) {
    auto& a = e.a;
    const auto [k0, k1] = op.operands;
    const T kind = op.operation;
    const bool single = kind == T::EqualFloat || kind == T::LessFloat || kind == T::LessEqFloat;
    auto ucomi = [&](O kind) {
        a.emit(single ? x::Inst::kIdUcomiss : x::Inst::kIdUcomisd, x::xmm0, e.float_source(kind, o));
    };
    if (kind == T::EqualFloat || kind == T::EqualDouble) {
        // Equal and ordered.
        e.float_load(k0, o);
        ucomi(k1);
        // An unordered compare sets the zero flag as well as the parity flag, so sete alone would
        // call NaN equal to NaN. Combining it with setnp gives 0 whenever either operand is a NaN.
        a.sete(x::al);
        a.setnp(x::cl);
        a.and_(x::al, x::cl);
    } else {
        // a < b is b > a, which an unordered result never satisfies.
        e.float_load(k1, o);
        ucomi(k0);
        // For 1.0 < 2.0 the code loads 2.0 and compares it with 1.0, so "above" yields 1. An
        // unordered compare sets the carry flag, which makes both seta and setae yield 0; the
        // unswapped setb would yield 1 for a NaN.
        if (kind == T::LessFloat || kind == T::LessDouble) a.seta(x::al);
        else a.setae(x::al);
    }
    a.movzx(x::eax, x::al);
    e.store(po, o, x::rax);
}

// Float and double arithmetic.
void emit_float_arith(Emit& e, const TwoOperandOperation& op, const InstructionOperands& o) {
    auto& a = e.a;
    const O out = op.output;
    const auto [k0, k1] = op.operands;
    const T kind = op.operation;
    const bool single = kind == T::AddFloat || kind == T::SubFloat || kind == T::MulFloat || kind == T::DivFloat;
    if (single ? !is_single(out) : !is_double(out)) {
        e.fail();
        return;
    }
    asmjit::InstId inst;
    switch (kind) {
    case T::AddFloat: inst = x::Inst::kIdAddss; break;
    case T::SubFloat: inst = x::Inst::kIdSubss; break;
    case T::MulFloat: inst = x::Inst::kIdMulss; break;
    case T::DivFloat: inst = x::Inst::kIdDivss; break;
    case T::AddDouble: inst = x::Inst::kIdAddsd; break;
    case T::SubDouble: inst = x::Inst::kIdSubsd; break;
    case T::MulDouble: inst = x::Inst::kIdMulsd; break;
    default: inst = x::Inst::kIdDivsd; break;
    }
    // In the output's copy when that is the first operand, or when a
    // double replaces the whole copy and the second operand is elsewhere.
    if (const int slot = e.fpr_slot(*fpr_register(out, o)); slot >= 0) {
        const x::Xmm d = kPinXmms[slot];
        const asmjit::Operand first = e.float_source(k0, o), second = e.float_source(k1, o);
        auto is_d = [&](const asmjit::Operand& v) { return v.isReg() && v.as<x::Xmm>().id() == d.id(); };
        // With the first operand already in the output's copy the operation runs in place, also
        // when the second operand is that same register.
        if (is_d(first)) {
            a.emit(inst, d, second);
            return;
        }
        if (!single && !is_d(second)) {
            if (first.isReg()) a.movaps(d, first.as<x::Xmm>());
            else a.movsd(d, first.as<x::Mem>());
            a.emit(inst, d, second);
            return;
        }
        // A single merges into the copy's low bits, as its result would.
        if (single && first.isReg() && !is_d(second)) {
            // movss between registers keeps the upper bits of the destination, while movaps
            // replaces the whole register. The full copy is therefore used just where low_only
            // holds for the slot.
            if (e.low_only(slot)) a.movaps(d, first.as<x::Xmm>());
            else a.movss(d, first.as<x::Xmm>());
            a.emit(inst, d, second);
            return;
        }
    }
    // The remaining cases go through xmm0. One of them is d = a - d, where moving the first
    // operand into the output's copy would destroy the second.
    e.float_load(k0, o);
    a.emit(inst, x::xmm0, e.float_source(k1, o));
    e.float_result(out, o);
}

// The forms the generator has: no word halves of FPU registers (but a word
// loaded into one), operand conversions it can apply, and a relocation only
// on an immediate.
bool two_operand_form(const TwoOperandOperation& op, const InstructionOperands& o) {
    const O out = op.output;
    const auto [k0, k1] = op.operands;
    const auto [op0, op1] = op.operand_operations;
    // Word halves of FPU registers: one mask test for all three operands.
    constexpr std::uint32_t kLo = (1u << std::uint32_t(O::FdLo32)) | (1u << std::uint32_t(O::FsLo32)) |
                                  (1u << std::uint32_t(O::FtLo32));
    constexpr std::uint32_t kHi = (1u << std::uint32_t(O::FdHi32)) | (1u << std::uint32_t(O::FsHi32)) |
                                  (1u << std::uint32_t(O::FtHi32));
    static_assert(std::uint32_t(O::Zero) < 32, "operand kinds fit a mask");
    const std::uint32_t ins = (1u << (std::uint32_t(k0) & 31)) | (1u << (std::uint32_t(k1) & 31));
    const std::uint32_t outs = 1u << (std::uint32_t(out) & 31);
    if (((ins | outs) & kHi) != 0 || (ins & kLo) != 0 || ((outs & kLo) != 0 && op.operation != T::LoadWord) ||
        !allowed_first(op0) || !allowed_second(op1))
        return false;
    // A relocation applies to the row's immediate; anything else cannot be expressed.
    return o.reloc_type == 0 || is_immediate(k0) || is_immediate(k1);
}

} // namespace

// Checks the operation, then hands it to the emitter for its kind. The order of the checks
// matters: a suppressed state or a write to r0 returns before anything is emitted and before the
// form is tested, so an unsupported form whose result is dropped does not count as a failure.
// Other forms that cannot be expressed go to fail.
void LiveGenerator::write_two_operand_op(const TwoOperandOperation& op, const InstructionOperands& o) {
    if (state_->suppressed()) return;
    Emit e(*state_);
    const O out = op.output;
    if (writes_gpr_zero(out, o)) return;
    if (!two_operand_form(op, o)) {
        e.fail();
        return;
    }
    const T kind = op.operation;
    const Emit::Out po = e.out_of(out, o);
    switch (kind) {
    case T::Add32: case T::Sub32: emit_add_sub32(e, op, po, o); return;
    case T::Add64: case T::Sub64: case T::And: case T::Or: case T::Xor: case T::Nor: emit_wide_alu(e, op, po, o); return;
    case T::Sll32: case T::Srl32: case T::Sra32: case T::Sll64: case T::Srl64: case T::Sra64:
        emit_shift(e, op, po, o);
        return;
    case T::Equal: case T::NotEqual: case T::Less: case T::LessEq: case T::Greater: case T::GreaterEq:
        emit_set_on_compare(e, op, po, o);
        return;
    case T::EqualFloat: case T::LessFloat: case T::LessEqFloat:
    case T::EqualDouble: case T::LessDouble: case T::LessEqDouble: emit_float_compare(e, op, po, o); return;
    case T::AddFloat: case T::SubFloat: case T::MulFloat: case T::DivFloat:
    case T::AddDouble: case T::SubDouble: case T::MulDouble: case T::DivDouble: emit_float_arith(e, op, o); return;
    case T::AlwaysFalse:
        e.a.xor_(x::eax, x::eax);
        e.store(po, o, x::rax);
        return;
    case T::AlwaysTrue: e.fail(); return;
    default: break;
    }

    // The arithmetic, bitwise, shift and compare kinds have returned by now, so what is left has
    // to be a load. A kind that is neither ends in fail, so no code is produced for it.
    if (!is_load(kind)) {
        e.fail();
        return;
    }
    emit_load(e, kind, out, op.operands[0], op.operands[1], o);
}

// ---- Unary operations -----------------------------------------------------------

void LiveGenerator::write_unary_op(const UnaryOperation& op, const InstructionOperands& o) {
    if (state_->suppressed()) return;
    Emit e(*state_);
    auto& a = e.a;
    const O out = op.output, in = op.input;
    if (writes_gpr_zero(out, o)) return;
    // A low word may be the source or the destination but not both, which leaves moves between the
    // low word of an FPU register and some other kind of operand. High words are refused on either
    // side.
    if (is_hi32(out) || is_hi32(in) || (is_lo32(out) && is_lo32(in))) {
        e.fail();
        return;
    }
    if (o.reloc_type != 0 && !(op.operation == U::Lui && in == O::ImmU16)) {
        e.fail();
        return;
    }

    // The integer value of the input, low-word kinds included.
    auto integer_in = [&](const x::Gp& dst, bool sign_extend_low) {
        // A low word of an FPU register has its own loader, which extends it as asked. For other
        // inputs the sign extension is made here from the low 32 bits, whatever the upper half
        // held.
        if (is_lo32(in)) {
            e.load_low_word(dst, *fpr_register(in, o), sign_extend_low);
        } else {
            const IntValue v = e.integer(in, o, dst);
            if (sign_extend_low) {
                e.load32(dst, v);
                a.movsxd(dst.r64(), dst.r32());
            } else {
                e.load64(dst, v);
            }
        }
    };

    switch (op.operation) {
    case U::None:
        if ((is_single(out) && is_single(in)) || (is_double(out) && is_double(in))) {
            // A copy of the bits, NaNs included; copy to copy at once (a
            // single into the low bits).
            const int to = e.fpr_slot(*fpr_register(out, o));
            const asmjit::Operand from = e.float_source(in, o);
            if (to >= 0 && from.isReg()) {
                if (is_single(out) && !e.low_only(to)) a.movss(kPinXmms[to], from.as<x::Xmm>());
                else a.movaps(kPinXmms[to], from.as<x::Xmm>());
                return;
            }
            e.float_load(in, o);
            e.float_result(out, o);
        } else if (!is_single(out) && !is_double(out) && !is_single(in) && !is_double(in)) {
            const x::Gp d = e.result_reg(out, o);
            integer_in(d, false);
            e.store(out, o, d);
        } else {
            e.fail();
        }
        return;
    case U::ToS32: case U::ToInt32:
        integer_in(x::rax, true);
        e.store(out, o, x::rax);
        return;
    case U::Lui:
        if (in != O::ImmU16) {
            e.fail();
            return;
        }
        if (o.reloc_type == 0) {
            // The immediate becomes the upper half of a word, which is then sign-extended: 0x8000
            // gives 0xFFFFFFFF80000000 and 0x1234 gives 0x12340000.
            a.mov(x::rax, Imm(std::int64_t(std::int32_t(std::uint32_t(o.imm16) << 16))));
        } else {
            // With a relocation the 16 bits come from relocated, so the same shift and extension
            // are emitted as instructions. The 32-bit shl clears the upper half of rax, and movsxd
            // then fills it with the sign.
            e.relocated(x::rax, o);
            a.shl(x::eax, Imm(16));
            a.movsxd(x::rax, x::eax);
        }
        e.store(out, o, x::rax);
        return;
    case U::NegFloat: case U::AbsFloat:
        // The sign bit alone changes, as C's - and fabsf do.
        e.float_bits(x::rax, in, o);
        // Working on the bits gives the right sign for zeros and NaNs as well. For 1.0f,
        // 0x3F800000 becomes 0xBF800000 when negated, and the mask 0x7FFFFFFF turns that back.
        if (op.operation == U::NegFloat) a.xor_(x::eax, Imm(INT32_MIN));
        else a.and_(x::eax, Imm(0x7FFFFFFF));
        a.movd(x::xmm0, x::eax);
        e.float_result(out, o);
        return;
    case U::NegDouble: case U::AbsDouble:
        e.float_bits(x::rax, in, o);
        // x86 has no xor or and with a full 64-bit immediate, so the sign is changed as a single
        // bit: btc flips bit 63 and btr clears it.
        if (op.operation == U::NegDouble) a.btc(x::rax, Imm(63));
        else a.btr(x::rax, Imm(63));
        a.movq(x::xmm0, x::rax);
        e.float_result(out, o);
        return;
    case U::SqrtFloat: case U::SqrtDouble:
        e.fresh_xmm0();
        a.emit(op.operation == U::SqrtFloat ? x::Inst::kIdSqrtss : x::Inst::kIdSqrtsd, x::xmm0,
               e.float_source(in, o));
        e.float_result(out, o);
        return;
    case U::CvtSW: case U::CvtDW:
        // The source is a 32-bit integer in a low word (or in a single's slot).
        if (is_lo32(in)) e.load_low_word(x::rax, *fpr_register(in, o), false);
        else e.float_bits(x::rax, in, o);
        // cvtsi2ss and cvtsi2sd write only the low part of xmm0 and keep the rest. Clearing the
        // register first removes the dependency on whatever it held before.
        a.xorps(x::xmm0, x::xmm0);
        if (op.operation == U::CvtSW) a.cvtsi2ss(x::xmm0, x::eax);
        else a.cvtsi2sd(x::xmm0, x::eax);
        break;
    case U::CvtSL: case U::CvtDL: {
        a.xorps(x::xmm0, x::xmm0);
        const IntValue v = e.integer(in, o, x::rax);
        e.load64(x::rax, v);
        // The width of the source register selects the conversion. The bits 0xFFFFFFFF are -1 when
        // read from eax, as the word conversions above do, but 4294967295 when read from rax.
        if (op.operation == U::CvtSL) a.cvtsi2ss(x::xmm0, x::rax);
        else a.cvtsi2sd(x::xmm0, x::rax);
        break;
    }
    case U::CvtDS:
        e.fresh_xmm0();
        a.emit(x::Inst::kIdCvtss2sd, x::xmm0, e.float_source(in, o));
        break;
    case U::CvtSD:
        e.fresh_xmm0();
        a.emit(x::Inst::kIdCvtsd2ss, x::xmm0, e.float_source(in, o));
        break;
    default: {
        // Float to integer.
        const std::uint64_t routine = conversion_routine(op.operation);
        // This default case also receives unary kinds that no case above handles. Zero from
        // conversion_routine marks those, and they fail before anything is emitted.
        if (routine == 0) {
            e.fail();
            return;
        }
        const bool single = is_single(in);
        if (!single && !is_double(in)) {
            e.fail();
            return;
        }
        const U k = op.operation;
        const bool to64 = k == U::CvtLS || k == U::CvtLD || k == U::TruncLS || k == U::TruncLD || k == U::RoundLS ||
                          k == U::RoundLD || k == U::CeilLS || k == U::CeilLD || k == U::FloorLS || k == U::FloorLD;
        e.float_load(in, o);
        // Conversions in the current rounding mode and truncations go through convert, which is
        // given the routine as well. The round, ceil and floor kinds are not in this list and call
        // their routine directly.
        const bool inline_form = k == U::CvtWS || k == U::CvtWD || k == U::CvtLS || k == U::CvtLD ||
                                 k == U::TruncWS || k == U::TruncWD || k == U::TruncLS || k == U::TruncLD;
        if (inline_form) {
            const bool truncate = k == U::TruncWS || k == U::TruncWD || k == U::TruncLS || k == U::TruncLD;
            e.convert(to64, truncate, routine, single);
        } else {
            // The argument is already in xmm0 when the pinned registers are flushed, so the flush
            // must leave xmm0 alone. The result comes back in rax, as it does from convert.
            e.flush_pinned();
            e.call_out(routine);
        }
        if (!to64) a.movsxd(x::rax, x::eax);
        e.store(out, o, x::rax);
        return;
    }
    }
    // Integer or float to float: the result is in xmm0.
    e.float_result(out, o);
}

// Works in rax, rcx and rdx and leaves its results in lo and hi; the first argument of the
// write_hilo functions is true for hi. Multiplications consult the liveness found by the flow
// analysis and skip a half that is not read, while divisions write both halves.
void LiveGenerator::multiply_divide(rabbitizer::InstrId::UniqueId instruction, std::uint32_t rs, std::uint32_t rt) {
    if (state_->suppressed()) return;
    Emit e(*state_);
    State& s = *state_;
    auto& a = e.a;
    // Loads a source register in one of three ways: sign-extended from its low word, zero-extended
    // from it, or as all 64 bits. Register 0 is cleared with xor, which changes the flags, so
    // loads have to come before any compare whose flags are needed.
    auto load = [&](const x::Gp& dst, std::uint32_t reg, bool sign32, bool zero32) {
        if (reg == 0) {
            a.xor_(dst.r32(), dst.r32());
            return;
        }
        const IntValue v = e.gpr_value(reg, sign32 || zero32);
        if (sign32) {
            if (v.form == IntValue::Form::Reg) a.movsxd(dst.r64(), v.reg().r32());
            else a.movsxd(dst.r64(), low_half(v.mem()));
        } else if (zero32) {
            e.load32(dst, v);
        } else {
            e.load64(dst, v);
        }
    };
    // A product that nothing reads is not kept.
    const State& st = *state_;
    // live_out holds the registers that may still be read after the current instruction. If the
    // current index is outside the analysed range, everything is taken as read and both halves are
    // written.
    const RegSet after = st.current >= 0 && std::size_t(st.current) < st.flow->live_out.size()
                             ? st.flow->live_out[std::size_t(st.current)]
                             : kAllRegs;
    const bool want_lo = (after & kLoBit) != 0, want_hi = (after & kHiBit) != 0;
    switch (instruction) {
    case Id::cpu_mult: case Id::cpu_multu: {
        if (!want_hi) {
            // The low word alone: the same for signed and unsigned operands.
            if (!want_lo) return;
            // The second operand straight from its copy or its slot.
            load(x::rax, rs, false, true);
            // For register 0 the operand is a constant, neither a register nor memory, so it falls
            // through to the last branch, where load clears rcx.
            if (const IntValue v = rt == 0 ? IntValue::constant(0) : e.gpr_value(rt, true); v.form == IntValue::Form::Reg) {
                a.imul(x::eax, v.reg().r32());
            } else if (v.form == IntValue::Form::Mem) {
                a.imul(x::eax, low_half(v.mem()));
            } else {
                load(x::rcx, rt, false, true);
                a.imul(x::eax, x::ecx);
            }
            s.write_hilo_sext(false, x::rax, x::rax);
            return;
        }
        const bool is_signed = instruction == Id::cpu_mult;
        // Extending both words to 64 bits by the instruction's signedness lets one 64-bit multiply
        // give the exact product. For 0xFFFFFFFF times 2, mult gets -2 and a hi of 0xFFFFFFFF,
        // while multu gets 0x1FFFFFFFE and a hi of 1; lo is 0xFFFFFFFE in both.
        load(x::rax, rs, is_signed, !is_signed);
        load(x::rcx, rt, is_signed, !is_signed);
        a.imul(x::rax, x::rcx);
        // The low half is extended through rcx so that rax keeps the whole product, whose upper
        // half is shifted down for hi next.
        if (want_lo) s.write_hilo_sext(false, x::rax, x::rcx);
        if (want_hi) {
            a.shr(x::rax, Imm(32));
            s.write_hilo_sext(true, x::rax, x::rax);
        }
        return;
    }
    case Id::cpu_dmult: case Id::cpu_dmultu:
        load(x::rax, rs, false, false);
        load(x::rcx, rt, false, false);
        // These are the widening x86 forms, which leave the low 64 bits in rax and the high 64
        // bits in rdx. Signedness makes a difference only to the high half.
        if (instruction == Id::cpu_dmult) a.imul(x::rdx, x::rax, x::rcx);
        else a.mul(x::rdx, x::rax, x::rcx);
        if (want_lo) s.write_hilo(false, x::rax);
        if (want_hi) s.write_hilo(true, x::rdx);
        return;
    case Id::cpu_div: case Id::cpu_divu: case Id::cpu_ddiv: case Id::cpu_ddivu: {
        const bool wide = instruction == Id::cpu_ddiv || instruction == Id::cpu_ddivu;
        const bool is_signed = instruction == Id::cpu_div || instruction == Id::cpu_ddiv;
        const x::Gp dividend = wide ? x::Gp(x::rax) : x::Gp(x::eax);
        const x::Gp divisor = wide ? x::Gp(x::rcx) : x::Gp(x::ecx);
        const x::Gp remainder = wide ? x::Gp(x::rdx) : x::Gp(x::edx);
        load(x::rax, rs, false, !wide);
        load(x::rcx, rt, false, !wide);
        const Label by_zero = a.newLabel(), overflow = a.newLabel(), done = a.newLabel();
        // x86 division faults on a zero divisor and on a quotient that does not fit, such as
        // -2147483648 / -1 = 2147483648. Both cases have to branch away before the divide
        // instruction is reached.
        s.fused_jump([&] { a.test(divisor, divisor); }, CC::kZero, by_zero);
        if (is_signed) {
            const Label ordinary = a.newLabel();
            // The divisor is compared with -1 first, so other divisors skip the check of the
            // dividend. The overflow needs both conditions to hold.
            s.fused_jump([&] { a.cmp(divisor, Imm(-1)); }, CC::kNotEqual, ordinary);
            s.fused_jump(
                [&] {
                    if (wide) {
                        // cmp takes no 64-bit immediate, so the constant goes through rdx. That
                        // register is free here, because cqo overwrites it before the division.
                        a.mov(x::rdx, Imm(INT64_MIN));
                        a.cmp(x::rax, x::rdx);
                    } else {
                        a.cmp(x::eax, Imm(INT32_MIN));
                    }
                },
                CC::kEqual, overflow);
            a.bind(ordinary);
            // idiv divides the pair rdx:rax, or edx:eax, so the upper half must repeat the
            // dividend's sign. The unsigned form needs it zero instead. A leftover value in rdx
            // would give a wrong quotient or a fault.
            if (wide) a.cqo(x::rdx, x::rax);
            else a.cdq(x::edx, x::eax);
            a.idiv(remainder, dividend, divisor);
        } else {
            a.xor_(x::edx, x::edx);
            a.div(remainder, dividend, divisor);
        }
        // The quotient goes to lo and the remainder to hi: -7 / 2 leaves -3 and -1. Word results
        // are sign-extended for divu too, so a quotient of 0xFFFFFFFE is stored as
        // 0xFFFFFFFFFFFFFFFE.
        if (wide) {
            s.write_hilo(false, x::rax);
            s.write_hilo(true, x::rdx);
        } else {
            s.write_hilo_sext(false, x::rax, x::rax);
            s.write_hilo_sext(true, x::rdx, x::rdx);
        }
        a.bind(done);
        // A zero divisor: the dividend as remainder, -1 as quotient (1 for a
        // negative signed dividend); the most negative value over -1: itself.
        s.cold_paths.push_back([st = &s, by_zero, overflow, done, wide, is_signed] {
            // This runs after multiply_divide has returned, so it captures a pointer to the state
            // and copies of the labels, and nothing that refers to the local Emit. On entry to
            // either path rax still holds the dividend.
            auto& a = st->a;
            a.bind(by_zero);
            if (wide) st->write_hilo(true, x::rax);
            else st->write_hilo_sext(true, x::rax, x::rdx);
            // After the dividend has gone to hi, rax is still needed for its sign, which is why
            // the extension above used rdx. Signed 5 / 0 ends with lo = -1, while for -5 / 0 the
            // sign flag makes cmovs pick the 1 from rcx.
            a.mov(x::rdx, Imm(-1));
            if (is_signed) {
                a.mov(x::ecx, Imm(1));
                if (wide) a.test(x::rax, x::rax);
                else a.test(x::eax, x::eax);
                a.cmovs(x::rdx, x::rcx);
            }
            // Both -1 and 1 are already complete 64-bit values in rdx, so the word divisions need
            // no extension here.
            st->write_hilo(false, x::rdx);
            st->jump(done);
            // Only the signed kinds jump to overflow, so the label is bound only for them. The
            // dividend in rax is the most negative value and serves as the quotient unchanged, and
            // the remainder is 0.
            if (is_signed) {
                a.bind(overflow);
                if (wide) st->write_hilo(false, x::rax);
                else st->write_hilo_sext(false, x::rax, x::rax);
                a.xor_(x::edx, x::edx);
                st->write_hilo(true, x::rdx);
                st->jump(done);
            }
        });
        return;
    }
    default: return;
    }
}

} // namespace N64Mavlen
