// The live generator's guest memory accesses: addresses, their translation,
// loads and stores. Every access to guest memory is emitted here.
#include "live_emit.h"

namespace N64Mavlen {

namespace live {

// dst = low 32 bits of (a + b) + bias: the C form's MAVLEN_EA truncated.
void Emit::address(const x::Gp& dst, O k0, O k1, const InstructionOperands& o, std::int32_t bias,
                   bool* neutral) {
    if (neutral != nullptr) *neutral = false;
    const IntValue va = integer(k0, o, x::r11, true);
    const IntValue vb = integer(k1, o, x::r11, true);
    // Relocated operands are worked out with arithmetic.
    const bool plain = o.reloc_type == 0 && neutral != nullptr;
    if (va.form == IntValue::Form::Imm && vb.form == IntValue::Form::Imm) {
        a.mov(dst.r32(), Imm(std::uint32_t(va.imm) + std::uint32_t(vb.imm) + std::uint32_t(bias)));
        if (plain) *neutral = true;
        return;
    }
    if (vb.form == IntValue::Form::Imm) {
        const std::uint32_t add = std::uint32_t(vb.imm) + std::uint32_t(bias);
        if (va.form == IntValue::Form::Reg && add != 0) {
            a.lea_at(false, dst.id(), va.reg_id, std::int32_t(add));
            if (plain) *neutral = true;
            return;
        }
        load32(dst, va);
        if (add != 0) a.add(dst.r32(), Imm(std::int32_t(add)));
        return;
    }
    load32(dst, vb);
    alu(x::Inst::kIdAdd, dst, va, true);
    if (bias != 0) a.add(dst.r32(), Imm(bias));
}

// A guest address in eax (minus 0x80000000) is the operand of ram() as it
// stands: the runtime's RAM has every TLB page mapped at its virtual place, and
// an address that is neither direct nor mapped faults into its handler.

// dst = the doubleword at the guest address (k0 + k1) & ~mask, high word first.
void Emit::load_dword(const x::Gp& dst, O k0, O k1, const InstructionOperands& o, std::uint32_t mask) {
    address(x::rax, k0, k1, o, kBias);
    if (mask != 0) a.and_(x::eax, Imm(std::int32_t(~mask)));
    a.load_indexed(true, dst.id(), kRam.id(), x::rax.id(), kBias);
    a.rol(dst.r64(), Imm(32));
}

// ecx = 8 * (byte offset of the guest address in its unit), or 8 * (unit - 1 -
// offset) for the right forms.
void Emit::partial_shift(O k0, O k1, const InstructionOperands& o, std::uint32_t unit_mask, bool right) {
    address(x::rcx, k0, k1, o, 0);
    if (right) a.not_(x::ecx);
    a.and_(x::ecx, Imm(std::int32_t(unit_mask)));
    a.shl(x::ecx, Imm(3));
}

// The loads of the two-operand rows.
void emit_load(Emit& e, T kind, O out, O k0, O k1, const InstructionOperands& o) {
    auto& a = e.a;
    switch (kind) {
    case T::LoadDword:
        e.load_dword(x::rax, k0, k1, o, 0);
        e.store(out, o, x::rax);
        return;
    case T::LoadWordLeft: case T::LoadWordRight: {
        const bool right = kind == T::LoadWordRight;
        e.address(x::rax, k0, k1, o, kBias);
        a.and_(x::eax, Imm(~3));
        a.load_indexed(false, x::rdx.id(), kRam.id(), x::rax.id(), kBias);
        e.partial_shift(k0, k1, o, 3, right);
        a.mov(x::eax, Imm(-1));
        if (right) {
            a.shr(x::edx, x::cl);
            a.shr(x::eax, x::cl);
        } else {
            a.shl(x::edx, x::cl);
            a.shl(x::eax, x::cl);
        }
        a.not_(x::eax);
        e.alu(x::Inst::kIdAnd, x::rax, e.integer(out, o, x::r11), true);
        a.or_(x::eax, x::edx);
        a.movsxd(x::rax, x::eax);
        e.store(out, o, x::rax);
        return;
    }
    case T::LoadDwordLeft: case T::LoadDwordRight: {
        const bool right = kind == T::LoadDwordRight;
        e.load_dword(x::rdx, k0, k1, o, 7);
        e.partial_shift(k0, k1, o, 7, right);
        a.mov(x::rax, Imm(-1));
        if (right) {
            a.shr(x::rdx, x::cl);
            a.shr(x::rax, x::cl);
        } else {
            a.shl(x::rdx, x::cl);
            a.shl(x::rax, x::cl);
        }
        a.not_(x::rax);
        e.alu(x::Inst::kIdAnd, x::rax, e.integer(out, o, x::r11), false);
        a.or_(x::rax, x::rdx);
        e.store(out, o, x::rax);
        return;
    }
    default: break;
    }

    // Sized loads, straight into the output's copy when it has one. A word
    // load through lea and mov leaves the flags of a set-on-compare before
    // it for the branch after.
    const bool word = (kind == T::LoadWord || kind == T::LoadWordU) && is_gpr_kind(out);
    const bool at_flags = word && e.s.flags_offset == a.offset() && e.s.flags_gpr != gpr_of(out, o);
    bool neutral = false;
    e.address(x::rax, k0, k1, o, kBias, at_flags ? &neutral : nullptr);
    if ((kind == T::LoadWord || kind == T::LoadWordU) && is_lo32(out) && *fpr_register(out, o) % 2 == 0) {
        if (const int slot = e.fpr_slot(*fpr_register(out, o)); slot >= 0) {
            // Into the low word of the floating copy, the rest of its slot
            // kept (when the function may read it).
            if (e.low_only(slot)) {
                a.movss(kPinXmms[slot], ram(x::rax, 4));
                return;
            }
            a.movss(x::xmm0, ram(x::rax, 4));
            a.movss(kPinXmms[slot], x::xmm0);
            return;
        }
    }
    const x::Gp d = e.result_reg(out, o);
    switch (kind) {
    case T::LoadWord: a.movsxd_indexed(d.id(), kRam.id(), x::rax.id(), kBias); break;
    case T::LoadWordU: a.load_indexed(false, d.id(), kRam.id(), x::rax.id(), kBias); break;
    case T::LoadHalf: a.xor_(x::eax, Imm(2)); a.movsx(d.r64(), ram(x::rax, 2)); break;
    case T::LoadHalfU: a.xor_(x::eax, Imm(2)); a.movzx(d.r32(), ram(x::rax, 2)); break;
    case T::LoadByte: a.xor_(x::eax, Imm(3)); a.movsx(d.r64(), ram(x::rax, 1)); break;
    default: a.xor_(x::eax, Imm(3)); a.movzx(d.r32(), ram(x::rax, 1)); break;
    }
    e.store(out, o, d);
    if (kind != T::LoadWordU) e.set_word(out, o);
    if (at_flags && neutral) e.s.flags_offset = a.offset();
}

} // namespace live

// ---- Stores ------------------------------------------------------------------------

namespace {
// unit := the unit with the stored part of value put in, shifted by cl: the
// value shifted right into the low end for the left forms, left into the
// high end for the right forms. `value` is clobbered.
void merge_partial(DirectAssembler& a, const x::Gp& unit, const x::Gp& value, bool right) {
    // The stored part is where (value' ^ unit) survives the two shifts that
    // clear the bits the store leaves alone.
    if (right) a.shl(value, x::cl);
    else a.shr(value, x::cl);
    a.xor_(value, unit);
    if (right) {
        a.shr(value, x::cl);
        a.shl(value, x::cl);
    } else {
        a.shl(value, x::cl);
        a.shr(value, x::cl);
    }
    a.xor_(unit, value);
}
} // namespace

void LiveGenerator::write_store(const StoreOperation& op, const InstructionOperands& o) {
    if (state_->suppressed()) return;
    Emit e(*state_);
    auto& a = e.a;
    if (is_hi32(op.value)) {
        e.fail();
        return;
    }
    // The value is read after the address, into registers the address leaves alone.
    auto value32 = [&](const x::Gp& dst) {
        if (is_lo32(op.value)) e.load_low_word(dst, *fpr_register(op.value, o), false);
        else e.load32(dst, e.integer(op.value, o, dst, true));
    };
    auto value64 = [&](const x::Gp& dst) { e.load64(dst, e.integer(op.value, o, dst)); };

    switch (op.kind) {
    case S::StoreWord: case S::StoreWordFpu: case S::StoreHalf: case S::StoreByte:
        e.address(x::rax, O::Rs, O::ImmS16, o, kBias);
        if (is_lo32(op.value) && *fpr_register(op.value, o) % 2 == 0) {
            // The low word of a floating copy, stored from where it is.
            if (const int slot = e.fpr_slot(*fpr_register(op.value, o)); slot >= 0) {
                a.movss(ram(x::rax, 4), kPinXmms[slot]);
                return;
            }
        }
        if (!is_lo32(op.value)) {
            // A copy or a constant is stored from where it is.
            const IntValue v = e.integer(op.value, o, x::rcx, true);
            const std::uint32_t size = op.kind == S::StoreHalf ? 2 : op.kind == S::StoreByte ? 1 : 4;
            if (size != 4) a.xor_(x::eax, Imm(size == 2 ? 2 : 3));
            if (v.form == IntValue::Form::Imm) {
                const std::uint32_t bits = std::uint32_t(v.imm);
                const std::int32_t imm = size == 1 ? std::int8_t(bits) : size == 2 ? std::int16_t(bits) : std::int32_t(bits);
                a.mov(ram(x::rax, size), Imm(imm));
                return;
            }
            if (v.form != IntValue::Form::Reg) e.load32(x::rcx, v);
            const std::uint32_t from = v.form == IntValue::Form::Reg ? v.reg_id : x::rcx.id();
            if (size == 4) a.store_indexed(false, from, kRam.id(), x::rax.id(), kBias);
            else if (size == 2) a.mov(ram(x::rax, 2), x::gpw(from));
            else a.mov(ram(x::rax, 1), x::gpb_lo(from));
            return;
        }
        value32(x::rcx);
        if (op.kind == S::StoreHalf) {
            a.xor_(x::eax, Imm(2));
            a.mov(ram(x::rax, 2), x::cx);
        } else if (op.kind == S::StoreByte) {
            a.xor_(x::eax, Imm(3));
            a.mov(ram(x::rax, 1), x::cl);
        } else {
            a.store_indexed(false, x::rcx.id(), kRam.id(), x::rax.id(), kBias);
        }
        return;
    case S::StoreDword: case S::StoreDwordFpu:
        // One translation for both words, as the C form's SD.
        e.address(x::rax, O::Rs, O::ImmS16, o, kBias);
        value64(x::rcx);
        a.rol(x::rcx, Imm(32));
        a.store_indexed(true, x::rcx.id(), kRam.id(), x::rax.id(), kBias);
        return;
    case S::StoreWordLeft: case S::StoreWordRight: {
        const bool right = op.kind == S::StoreWordRight;
        e.address(x::rax, O::Rs, O::ImmS16, o, kBias);
        a.and_(x::eax, Imm(~3));
        e.partial_shift(O::Rs, O::ImmS16, o, 3, right);
        a.load_indexed(false, x::rdx.id(), kRam.id(), x::rax.id(), kBias);
        value32(x::r11);
        merge_partial(a, x::edx, x::r11d, right);
        a.store_indexed(false, x::rdx.id(), kRam.id(), x::rax.id(), kBias);
        return;
    }
    case S::StoreDwordLeft: case S::StoreDwordRight: {
        const bool right = op.kind == S::StoreDwordRight;
        e.address(x::rax, O::Rs, O::ImmS16, o, kBias);
        a.and_(x::eax, Imm(~7));
        a.load_indexed(true, x::rdx.id(), kRam.id(), x::rax.id(), kBias);
        a.rol(x::rdx, Imm(32));
        e.partial_shift(O::Rs, O::ImmS16, o, 7, right);
        value64(x::r11);
        merge_partial(a, x::rdx, x::r11, right);
        a.rol(x::rdx, Imm(32));
        a.store_indexed(true, x::rdx.id(), kRam.id(), x::rax.id(), kBias);
        return;
    }
    default: e.fail(); return;
    }
}

} // namespace N64Mavlen
