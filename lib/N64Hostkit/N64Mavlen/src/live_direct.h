#pragma once
// An assembler that writes the live generator's most frequent instruction
// forms straight into the code buffer: moves between general registers,
// memory ([base + index + disp32]) and immediates, register ALU operations,
// shifts, extensions, push and pop, and the SSE moves of the pinned copies.
// Debian's asmjit is built with its assertions on and spends some two hundred
// host instructions per instruction it encodes; these forms are most of what
// a translation emits. Every other form, and any form while the assembler
// has options pending for the next instruction, goes through asmjit as
// before. The bytes are the ones asmjit itself chooses for the same
// operands. Jumps, conditional jumps and calls to labels are written here
// too, with asmjit's choice of form: the short one to a bound label it
// reaches, else 32 bits, patched when the label is bound. The labels are
// this assembler's own (asmjit's cost a zone allocation each and are bound
// through its link lists): they live in the text section, and only these
// jumps and calls, and label_offset(), know them; a jump to one with options
// pending is refused.
#include <asmjit/x86.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace N64Mavlen::live {

namespace xinst = asmjit::x86::Inst;

class DirectAssembler : public asmjit::x86::Assembler {
public:
    using Base = asmjit::x86::Assembler;
    using Error = asmjit::Error;
    using Gp = asmjit::x86::Gp;
    using Mem = asmjit::x86::Mem;
    using Imm = asmjit::Imm;
    using Xmm = asmjit::x86::Xmm;
    using InstId = asmjit::InstId;

    explicit DirectAssembler(asmjit::CodeHolder* code = nullptr) : Base(code) {}

    using Base::add;
    using Base::and_;
    using Base::call;
    using Base::j;
    using Base::jmp;
    using Base::cmp;
    using Base::lea;
    using Base::mov;
    using Base::imul;
    using Base::movaps;
    using Base::set;
    using Base::movd;
    using Base::movq;
    using Base::movsd;
    using Base::movss;
    using Base::neg;
    using Base::not_;
    using Base::pop;
    using Base::push;
    using Base::xorps;
    using Base::movsx;
    using Base::movsxd;
    using Base::movzx;
    using Base::or_;
    using Base::rol;
    using Base::sar;
    using Base::shl;
    using Base::shr;
    using Base::sub;
    using Base::test;
    using Base::xor_;

    Error mov(const Gp& d, const Gp& s) { return reg_reg(0x89, d, s, xinst::kIdMov); }
    Error mov(const Gp& d, const Mem& m) { return reg_mem(0x8B, d, m, xinst::kIdMov); }
    Error mov(const Mem& m, const Gp& s) { return reg_mem(0x89, s, m, xinst::kIdMov, true); }
    Error mov(const Gp& d, const Imm& i) {
        if (!plain_gp(d) || !ready(11)) return Base::mov(d, i);
        const std::uint32_t r = d.id();
        const std::int64_t v = i.value();
        std::uint8_t* p = _bufferPtr;
        if (d.isGpd()) {
            if (r >= 8) *p++ = 0x41;
            *p++ = std::uint8_t(0xB8 | (r & 7));
            p = put32(p, std::uint32_t(v));
        } else if (v >= INT32_MIN && v <= INT32_MAX) {
            *p++ = std::uint8_t(0x48 | (r >> 3));
            *p++ = 0xC7;
            *p++ = std::uint8_t(0xC0 | (r & 7));
            p = put32(p, std::uint32_t(v));
        } else {
            *p++ = std::uint8_t(0x48 | (r >> 3));
            *p++ = std::uint8_t(0xB8 | (r & 7));
            p = put32(p, std::uint32_t(std::uint64_t(v)));
            p = put32(p, std::uint32_t(std::uint64_t(v) >> 32));
        }
        return done(p);
    }
    Error movsxd(const Gp& d, const Gp& s) {
        if (!d.isGpq() || !s.isGpd()) return Base::movsxd(d, s);
        return reg_reg(0x63, s, d, xinst::kIdMovsxd);
    }
    Error movsxd(const Gp& d, const Mem& m) {
        if (!d.isGpq()) return Base::movsxd(d, m);
        return reg_mem(0x63, d, m, xinst::kIdMovsxd);
    }
    Error lea(const Gp& d, const Mem& m) { return reg_mem(0x8D, d, m, xinst::kIdLea); }
    // Narrow stores of a word or byte register.
    Error mov(const Mem& m, const asmjit::x86::GpbLo& s) { return narrow_store(m, s); }
    Error mov(const Mem& m, const asmjit::x86::Gpw& s) { return narrow_store(m, s); }
    // Zero and sign extension of a byte or halfword in memory.
    Error movzx(const Gp& d, const Mem& m) { return extend(0xB6, d, m, xinst::kIdMovzx); }
    Error movsx(const Gp& d, const Mem& m) { return extend(0xBE, d, m, xinst::kIdMovsx); }
    // Shifts and rotations of a register by an immediate or by cl.
    Error rol(const Gp& d, const Imm& i) { return shift(0, d, i, xinst::kIdRol); }
    Error shl(const Gp& d, const Imm& i) { return shift(4, d, i, xinst::kIdShl); }
    Error shr(const Gp& d, const Imm& i) { return shift(5, d, i, xinst::kIdShr); }
    Error sar(const Gp& d, const Imm& i) { return shift(7, d, i, xinst::kIdSar); }
    Error shl(const Gp& d, const Gp& c) { return shift_cl(4, d, c, xinst::kIdShl); }
    Error shr(const Gp& d, const Gp& c) { return shift_cl(5, d, c, xinst::kIdShr); }
    Error sar(const Gp& d, const Gp& c) { return shift_cl(7, d, c, xinst::kIdSar); }
    Error test(const Gp& d, const Gp& s) { return reg_reg(0x85, d, s, xinst::kIdTest); }

#define MAVLEN_DIRECT_ALU(NAME, ID, N)                                                           \
    Error NAME(const Gp& d, const Gp& s) { return reg_reg((N << 3) | 1, d, s, xinst::kId##ID); }  \
    Error NAME(const Gp& d, const Mem& m) { return reg_mem((N << 3) | 3, d, m, xinst::kId##ID); } \
    Error NAME(const Gp& d, const Imm& i) { return reg_imm(N, d, i, xinst::kId##ID); }
    MAVLEN_DIRECT_ALU(add, Add, 0)
    MAVLEN_DIRECT_ALU(or_, Or, 1)
    MAVLEN_DIRECT_ALU(and_, And, 4)
    MAVLEN_DIRECT_ALU(sub, Sub, 5)
    MAVLEN_DIRECT_ALU(xor_, Xor, 6)
    MAVLEN_DIRECT_ALU(cmp, Cmp, 7)
#undef MAVLEN_DIRECT_ALU

    // The ALU forms above by instruction id; anything else through asmjit.
    Error alu(InstId inst, const Gp& d, const Gp& s) {
        if (const int n = alu_number(inst); n >= 0) return reg_reg(std::uint8_t((n << 3) | 1), d, s, inst);
        if (inst == xinst::kIdMov) return mov(d, s);
        return emit(inst, d, s);
    }
    Error alu(InstId inst, const Gp& d, const Mem& m) {
        if (const int n = alu_number(inst); n >= 0) return reg_mem(std::uint8_t((n << 3) | 3), d, m, inst);
        if (inst == xinst::kIdMov) return mov(d, m);
        return emit(inst, d, m);
    }
    Error alu(InstId inst, const Gp& d, const Imm& i) {
        if (const int n = alu_number(inst); n >= 0) return reg_imm(n, d, i, inst);
        return emit(inst, d, i);
    }

    // Moves and ALU operations between a general register and [base + disp],
    // both named by their numbers (the context's slots): the same bytes as
    // the operand forms, without building the operands. 64-bit or 32-bit.
    Error load_at(bool wide, std::uint32_t r, std::uint32_t base, std::int32_t disp) {
        return reg_at(0x8B, wide, r, base, disp, xinst::kIdMov, false);
    }
    Error store_at(bool wide, std::uint32_t r, std::uint32_t base, std::int32_t disp) {
        return reg_at(0x89, wide, r, base, disp, xinst::kIdMov, true);
    }
    Error alu_at(InstId inst, bool wide, std::uint32_t r, std::uint32_t base, std::int32_t disp) {
        if (const int n = alu_number(inst); n >= 0)
            return reg_at(std::uint8_t((n << 3) | 3), wide, r, base, disp, inst, false);
        if (inst == xinst::kIdMov) return load_at(wide, r, base, disp);
        return emit(inst, wide ? Gp(asmjit::x86::gpq(r)) : Gp(asmjit::x86::gpd(r)),
                    asmjit::x86::ptr(asmjit::x86::gpq(base), disp, wide ? 8 : 4));
    }

    // lea of [base + disp] and [base + index], and the moves with
    // [base + index + disp] (guest RAM), by register numbers. The index is
    // never rsp.
    Error lea_at(bool wide, std::uint32_t d, std::uint32_t base, std::int32_t disp) {
        return reg_at(0x8D, wide, d, base, disp, xinst::kIdLea, false);
    }
    Error lea_sum(bool wide, std::uint32_t d, std::uint32_t base, std::uint32_t index) {
        return reg_sib(0x8D, wide, d, base, index, 0, 0, xinst::kIdLea, false);
    }
    Error load_indexed(bool wide, std::uint32_t r, std::uint32_t base, std::uint32_t index, std::int32_t disp) {
        return reg_sib(0x8B, wide, r, base, index, wide ? 8 : 4, disp, xinst::kIdMov, false);
    }
    Error store_indexed(bool wide, std::uint32_t r, std::uint32_t base, std::uint32_t index, std::int32_t disp) {
        return reg_sib(0x89, wide, r, base, index, wide ? 8 : 4, disp, xinst::kIdMov, true);
    }
    // movsxd r64, dword [base + index + disp].
    Error movsxd_indexed(std::uint32_t r, std::uint32_t base, std::uint32_t index, std::int32_t disp) {
        return reg_sib(0x63, true, r, base, index, 4, disp, xinst::kIdMovsxd, false);
    }

    // The same between two general registers, by their numbers.
    Error mov_rr(bool wide, std::uint32_t d, std::uint32_t s) { return rr(0x89, wide, d, s, xinst::kIdMov); }
    Error alu_rr(InstId inst, bool wide, std::uint32_t d, std::uint32_t s) {
        if (const int n = alu_number(inst); n >= 0) return rr(std::uint8_t((n << 3) | 1), wide, d, s, inst);
        if (inst == xinst::kIdMov) return mov_rr(wide, d, s);
        return emit(inst, wide ? Gp(asmjit::x86::gpq(d)) : Gp(asmjit::x86::gpd(d)),
                    wide ? Gp(asmjit::x86::gpq(s)) : Gp(asmjit::x86::gpd(s)));
    }

    // setcc of a byte register.
    Error set(asmjit::x86::CondCode cc, const Gp& r) {
        if (!r.isGpbLo() || r.id() >= 16 || !ready(4)) return Base::set(cc, r);
        std::uint8_t* p = _bufferPtr;
        // spl, bpl, sil and dil exist only with a REX prefix.
        if (r.id() >= 4) *p++ = std::uint8_t(0x40 | (r.id() >> 3));
        *p++ = 0x0F;
        *p++ = std::uint8_t(0x90 | std::uint8_t(cc));
        *p++ = std::uint8_t(0xC0 | (r.id() & 7));
        return done(p);
    }
    // Two-operand imul of registers of one size.
    Error imul(const Gp& d, const Gp& s) {
        if (!plain_gp(d) || !plain_gp(s) || d.type() != s.type() || !ready(4)) return Base::imul(d, s);
        std::uint8_t* p = rex(_bufferPtr, d.isGpq(), d.id(), s.id());
        *p++ = 0x0F;
        *p++ = 0xAF;
        *p++ = std::uint8_t(0xC0 | ((d.id() & 7) << 3) | (s.id() & 7));
        return done(p);
    }
    // cmp of a dword or qword in memory with an immediate.
    Error cmp(const Mem& m, const Imm& i) {
        const std::int64_t v = i.value();
        if ((m.size() != 4 && m.size() != 8) || !plain_mem(m) || v < INT32_MIN || v > INT32_MAX || !ready(12))
            return Base::cmp(m, i);
        std::uint8_t* p = rex_mem(_bufferPtr, m.size() == 8, 0, m);
        const bool byte = v >= -128 && v <= 127;
        *p++ = byte ? 0x83 : 0x81;
        p = mod_mem(p, 7, m);
        if (byte) *p++ = std::uint8_t(v);
        else p = put32(p, std::uint32_t(v));
        return done(p);
    }

    // The same forms as through emit(), without its detour.
    Error push(const Gp& r) { return r.isGpq() ? push_pop(0x50, r, xinst::kIdPush) : Base::push(r); }
    Error pop(const Gp& r) { return r.isGpq() ? push_pop(0x58, r, xinst::kIdPop) : Base::pop(r); }
    Error not_(const Gp& r) { return r.isGpq() || r.isGpd() ? unary(2, r, xinst::kIdNot) : Base::not_(r); }
    Error neg(const Gp& r) { return r.isGpq() || r.isGpd() ? unary(3, r, xinst::kIdNeg) : Base::neg(r); }
    Error ret() {
        if (!ready(1)) return Base::ret();
        std::uint8_t* p = _bufferPtr;
        *p++ = 0xC3;
        return done(p);
    }
    Error call(const Gp& r) {
        if (!r.isGpq() || r.id() >= 16 || !ready(3)) return Base::call(r);
        std::uint8_t* p = rex(_bufferPtr, false, 0, r.id());
        *p++ = 0xFF;
        *p++ = std::uint8_t(0xD0 | (r.id() & 7));
        return done(p);
    }
    Error movaps(const Xmm& d, const Xmm& s) { return sse_reg(0, 0x28, d, s, false, xinst::kIdMovaps); }
    Error movss(const Xmm& d, const Xmm& s) { return sse_reg(0xF3, 0x10, d, s, false, xinst::kIdMovss); }
    Error movsd(const Xmm& d, const Xmm& s) { return sse_reg(0xF2, 0x10, d, s, false, xinst::kIdMovsd); }
    Error xorps(const Xmm& d, const Xmm& s) { return sse_reg(0, 0x57, d, s, false, xinst::kIdXorps); }
    Error movd(const Xmm& d, const Gp& s) {
        return s.isGpd() ? sse_reg(0x66, 0x6E, d, s, false, xinst::kIdMovd) : Base::movd(d, s);
    }
    Error movq(const Xmm& d, const Gp& s) {
        return s.isGpq() ? sse_reg(0x66, 0x6E, d, s, true, xinst::kIdMovq) : Base::movq(d, s);
    }
    Error movd(const Gp& d, const Xmm& s) {
        return d.isGpd() ? sse_reg(0x66, 0x7E, s, d, false, xinst::kIdMovd, true) : Base::movd(d, s);
    }
    Error movq(const Gp& d, const Xmm& s) {
        return d.isGpq() ? sse_reg(0x66, 0x7E, s, d, true, xinst::kIdMovq, true) : Base::movq(d, s);
    }

    // movsd between an xmm register and a context slot, both directions.
    Error movsd(const Xmm& x, const Mem& m) { return sse_mem(0xF2, 0x10, x, m, xinst::kIdMovsd, false); }
    Error movsd(const Mem& m, const Xmm& x) { return sse_mem(0xF2, 0x11, x, m, xinst::kIdMovsd, true); }

    // Code alignment with asmjit's multi-byte NOPs (its optimized form):
    // functions, loop heads and jumps kept inside a fetch block ask for it.
    Error align(asmjit::AlignMode mode, std::uint32_t alignment) override {
        if (mode != asmjit::AlignMode::kCode || !hasEncodingOption(asmjit::EncodingOptions::kOptimizedAlign) ||
            alignment < 2 || alignment > 64 || (alignment & (alignment - 1)) != 0 || !ready(alignment))
            return Base::align(mode, alignment);
        static constexpr std::uint8_t kNops[9][9] = {
            {0x90},
            {0x66, 0x90},
            {0x0F, 0x1F, 0x00},
            {0x0F, 0x1F, 0x40, 0x00},
            {0x0F, 0x1F, 0x44, 0x00, 0x00},
            {0x66, 0x0F, 0x1F, 0x44, 0x00, 0x00},
            {0x0F, 0x1F, 0x80, 0x00, 0x00, 0x00, 0x00},
            {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00},
            {0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00},
        };
        std::uint8_t* p = _bufferPtr;
        std::uint32_t left = std::uint32_t(-std::uint64_t(p - _bufferData)) & (alignment - 1);
        if (left == 0) return asmjit::kErrorOk;
        while (left != 0) {
            const std::uint32_t n = left < 9 ? left : 9;
            for (std::uint32_t k = 0; k < n; ++k) *p++ = kNops[n - 1][k];
            left -= n;
        }
        return done(p);
    }

    // Everything else asmjit is asked for (emit() by id, and its named
    // instructions this class does not name) passes here: the forms below are
    // written directly too, the rest go to asmjit's encoder.
    Error _emit(InstId id, const asmjit::Operand_& o0, const asmjit::Operand_& o1, const asmjit::Operand_& o2,
                const asmjit::Operand_* ext) override {
        if (in_emit_ || !o2.isNone() || (ext != nullptr && !ext[0].isNone()))
            return Base::_emit(id, o0, o1, o2, ext);
        // The fallbacks of the forms below come back here: they reach asmjit.
        struct Guard {
            bool& flag;
            explicit Guard(bool& f) : flag(f) { flag = true; }
            ~Guard() { flag = false; }
        } guard(in_emit_);
        return dispatch(id, o0, o1, o2, ext);
    }

    Error jmp(const asmjit::Label& target) { return to_label(0xEB, 0xE9, false, target, xinst::kIdJmp); }
    Error j(asmjit::x86::CondCode cc, const asmjit::Label& target) {
        return to_label(std::uint8_t(0x70 | std::uint8_t(cc)), std::uint8_t(0x80 | std::uint8_t(cc)), true, target,
                        asmjit::x86::Inst::jccFromCond(cc));
    }
    Error call(const asmjit::Label& target) { return to_label(0, 0xE8, false, target, xinst::kIdCall); }

    asmjit::Label newLabel() override {
        const auto id = std::uint32_t(labels_.size());
        labels_.push_back({kNone, kNone});
        return asmjit::Label(id);
    }
    // Binds here, then patches the jumps written to the label so far.
    Error bind(const asmjit::Label& label) override {
        if (label.id() >= labels_.size()) return reportError(asmjit::DebugUtils::errored(asmjit::kErrorInvalidLabel));
        LabelSlot& slot = labels_[label.id()];
        if (slot.offset != kNone) return reportError(asmjit::DebugUtils::errored(asmjit::kErrorLabelAlreadyBound));
        if (_code == nullptr || _section != _code->textSection())
            return reportError(asmjit::DebugUtils::errored(asmjit::kErrorInvalidState));
        const auto target = std::uint32_t(_bufferPtr - _bufferData);
        slot.offset = target;
        std::uint32_t k = slot.head;
        slot.head = kNone;
        while (k != kNone) {
            Fixup& f = fixups_[k];
            const auto rel = std::uint32_t(std::int64_t(target) - std::int64_t(f.field + 4));
            put32(_bufferData + f.field, rel);
            --pending_;
            const std::uint32_t next = f.next;
            f.next = free_;
            free_ = k;
            k = next;
        }
        return asmjit::kErrorOk;
    }
    bool is_bound(const asmjit::Label& label) const {
        return label.id() < labels_.size() && labels_[label.id()].offset != kNone;
    }
    // A bound label's offset in the text section.
    std::uint64_t label_offset(const asmjit::Label& label) const { return labels_[label.id()].offset; }
    // Jumps and calls written here to labels that are not bound yet.
    std::size_t pending_jumps() const { return pending_; }

    // How many instructions took the direct path (for tests).
    std::size_t direct_count() const { return direct_count_; }

private:
    static constexpr std::uint32_t kNone = UINT32_MAX;
    // A rel32 field waiting for its label, in a list per label.
    struct Fixup {
        std::uint32_t field;  // offset of the field in the section
        std::uint32_t next;
    };
    struct LabelSlot {
        std::uint32_t offset;  // kNone until bound
        std::uint32_t head;    // the first fixup waiting for it
    };
    std::vector<LabelSlot> labels_;  // by label id
    std::vector<Fixup> fixups_;
    std::uint32_t free_ = kNone;
    std::size_t pending_ = 0;
    std::size_t direct_count_ = 0;
    bool in_emit_ = false;

    // A jump (short opcode, long opcode; a conditional one's long form has
    // the 0F prefix) or, without a short opcode, a call to a label.
    Error to_label(std::uint8_t short_op, std::uint8_t long_op, bool conditional, const asmjit::Label& target,
                   InstId) {
        if (target.id() >= labels_.size()) return refuse(asmjit::kErrorInvalidLabel);
        // asmjit knows nothing of these labels, so it cannot take options
        // for the next instruction (a short form asked for) in their place.
        if (!ready(6)) return refuse(options_pending() ? asmjit::kErrorInvalidState : asmjit::kErrorOutOfMemory);
        const std::uint32_t bound_at = labels_[target.id()].offset;
        std::uint8_t* p = _bufferPtr;
        const auto here = std::int64_t(p - _bufferData);
        if (bound_at != kNone) {
            const auto distance = std::int64_t(bound_at) - here;
            if (short_op != 0 && distance - 2 >= -128 && distance - 2 <= 127) {
                *p++ = short_op;
                *p++ = std::uint8_t(std::int8_t(distance - 2));
                return done(p);
            }
            if (conditional) *p++ = 0x0F;
            *p++ = long_op;
            const std::int64_t end = std::int64_t(p - _bufferData) + 4;
            p = put32(p, std::uint32_t(std::int64_t(bound_at) - end));
            return done(p);
        }
        if (conditional) *p++ = 0x0F;
        *p++ = long_op;
        const auto field = std::uint32_t(p - _bufferData);
        p = put32(p, 0);
        std::uint32_t k = free_;
        if (k != kNone) {
            free_ = fixups_[k].next;
        } else {
            k = std::uint32_t(fixups_.size());
            fixups_.push_back({});
        }
        fixups_[k] = {field, labels_[target.id()].head};
        labels_[target.id()].head = k;
        ++pending_;
        return done(p);
    }

    Error dispatch(InstId id, const asmjit::Operand_& o0, const asmjit::Operand_& o1, const asmjit::Operand_& o2,
                   const asmjit::Operand_* ext) {
        const auto& g0 = o0.as<Gp>();
        if (o1.isNone() && o0.isLabel()) {
            const auto& target = o0.as<asmjit::Label>();
            if (id == xinst::kIdJmp) return jmp(target);
            if (id == xinst::kIdCall) return call(target);
            if (id == xinst::kIdJz) return j(asmjit::x86::CondCode::kZero, target);
            if (id == xinst::kIdJnz) return j(asmjit::x86::CondCode::kNotZero, target);
            for (std::uint8_t cc = 0; cc < 16; ++cc)
                if (asmjit::x86::Inst::jccFromCond(asmjit::x86::CondCode(cc)) == id)
                    return j(asmjit::x86::CondCode(cc), target);
            return Base::_emit(id, o0, o1, o2, ext);
        }
        if (o1.isNone()) {
            if (o0.isReg() && g0.isGpq()) {
                if (id == xinst::kIdPush) return push_pop(0x50, g0, id);
                if (id == xinst::kIdPop) return push_pop(0x58, g0, id);
            }
            if (o0.isReg() && (g0.isGpq() || g0.isGpd())) {
                if (id == xinst::kIdNot) return unary(2, g0, id);
                if (id == xinst::kIdNeg) return unary(3, g0, id);
            }
            return Base::_emit(id, o0, o1, o2, ext);
        }
        if (o0.isReg() && o0.as<asmjit::BaseReg>().isGp()) {
            const int n = alu_number(id);
            if (o1.isReg() && o1.as<asmjit::BaseReg>().isGp()) {
                const auto& g1 = o1.as<Gp>();
                if (n >= 0) return reg_reg(std::uint8_t((n << 3) | 1), g0, g1, id);
                switch (id) {
                case xinst::kIdMov: return reg_reg(0x89, g0, g1, id);
                case xinst::kIdTest: return reg_reg(0x85, g0, g1, id);
                case xinst::kIdMovsxd: return movsxd(g0, g1);
                case xinst::kIdMovzx: return extend_reg(0xB6, g0, g1, id);
                case xinst::kIdMovsx: return extend_reg(0xBE, g0, g1, id);
                case xinst::kIdShl: return shift_cl(4, g0, g1, id);
                case xinst::kIdShr: return shift_cl(5, g0, g1, id);
                case xinst::kIdSar: return shift_cl(7, g0, g1, id);
                default: break;
                }
            } else if (o1.isMem()) {
                const auto& m = o1.as<Mem>();
                if (n >= 0) return reg_mem(std::uint8_t((n << 3) | 3), g0, m, id);
                if (id == xinst::kIdMov) return reg_mem(0x8B, g0, m, id);
            } else if (o1.isImm()) {
                const auto& i = o1.as<Imm>();
                if (n >= 0) return reg_imm(n, g0, i, id);
                switch (id) {
                case xinst::kIdMov: return mov(g0, i);
                case xinst::kIdRol: return shift(0, g0, i, id);
                case xinst::kIdShl: return shift(4, g0, i, id);
                case xinst::kIdShr: return shift(5, g0, i, id);
                case xinst::kIdSar: return shift(7, g0, i, id);
                default: break;
                }
            }
        } else if (o0.isReg() && o0.as<asmjit::x86::Reg>().isXmm()) {
            const auto& x0 = o0.as<Xmm>();
            if (o1.isReg() && o1.as<asmjit::x86::Reg>().isXmm()) {
                const auto& x1 = o1.as<Xmm>();
                switch (id) {
                case xinst::kIdMovaps: return sse_reg(0, 0x28, x0, x1, false, id);
                case xinst::kIdMovss: return sse_reg(0xF3, 0x10, x0, x1, false, id);
                case xinst::kIdMovsd: return sse_reg(0xF2, 0x10, x0, x1, false, id);
                case xinst::kIdXorps: return sse_reg(0, 0x57, x0, x1, false, id);
                default: break;
                }
            } else if (o1.isReg() && o1.as<asmjit::BaseReg>().isGp()) {
                // movd/movq xmm, r32/r64
                const auto& g1 = o1.as<Gp>();
                if ((id == xinst::kIdMovd && g1.isGpd()) || (id == xinst::kIdMovq && g1.isGpq()))
                    return sse_reg(0x66, 0x6E, x0, g1, g1.isGpq(), id);
            } else if (o1.isMem()) {
                if (id == xinst::kIdMovsd) return sse_mem(0xF2, 0x10, x0, o1.as<Mem>(), id, false);
                if (id == xinst::kIdMovss) return sse_mem(0xF3, 0x10, x0, o1.as<Mem>(), id, false);
            }
        } else if (o0.isMem()) {
            const auto& m = o0.as<Mem>();
            if (o1.isReg() && o1.as<asmjit::BaseReg>().isGp() && id == xinst::kIdMov) {
                const auto& g1 = o1.as<Gp>();
                if (g1.isGpq() || g1.isGpd()) return reg_mem(0x89, g1, m, id, true);
                return narrow_store(m, g1);
            }
            if (o1.isReg() && o1.as<asmjit::x86::Reg>().isXmm()) {
                if (id == xinst::kIdMovsd) return sse_mem(0xF2, 0x11, o1.as<Xmm>(), m, id, true);
                if (id == xinst::kIdMovss) return sse_mem(0xF3, 0x11, o1.as<Xmm>(), m, id, true);
            }
        }
        if (o0.isReg() && o0.as<asmjit::BaseReg>().isGp() && o1.isReg() && o1.as<asmjit::x86::Reg>().isXmm()) {
            // movd/movq r32/r64, xmm
            const auto& g0r = o0.as<Gp>();
            if ((id == xinst::kIdMovd && g0r.isGpd()) || (id == xinst::kIdMovq && g0r.isGpq()))
                return sse_reg(0x66, 0x7E, o1.as<Xmm>(), g0r, g0r.isGpq(), id, true);
        }
        return Base::_emit(id, o0, o1, o2, ext);
    }

    static int alu_number(InstId inst) {
        switch (inst) {
        case xinst::kIdAdd: return 0;
        case xinst::kIdOr: return 1;
        case xinst::kIdAnd: return 4;
        case xinst::kIdSub: return 5;
        case xinst::kIdXor: return 6;
        case xinst::kIdCmp: return 7;
        default: return -1;
        }
    }

    [[gnu::always_inline]] static bool plain_gp(const Gp& r) { return (r.isGpq() || r.isGpd()) && r.id() < 16; }
    // [base + index * scale + disp32] with 64-bit general registers (the
    // index optional, never rsp) and nothing else.
    [[gnu::always_inline]] static bool plain_mem(const Mem& m) {
        constexpr std::uint32_t kFree =
            std::uint32_t(asmjit::OperandSignature::kSizeMask) | std::uint32_t(Mem::kSignatureMemShiftValueMask);
        constexpr std::uint32_t alone = asmjit::x86::ptr(asmjit::x86::rax, 0).signature().bits() & ~kFree;
        constexpr std::uint32_t indexed =
            asmjit::x86::ptr(asmjit::x86::rax, asmjit::x86::rcx, 0, 0).signature().bits() & ~kFree;
        constexpr std::uint32_t index_only =
            asmjit::x86::ptr(Gp(), asmjit::x86::rcx, 1, 0).signature().bits() & ~kFree;
        const std::uint32_t shape = m.signature().bits() & ~kFree;
        if (shape == alone) return m.baseId() < 16;
        // [index * 2, 4 or 8 + disp32], as an index scaled by lea.
        if (shape == index_only) return m.indexId() < 16 && m.indexId() != 4 && m.shift() != 0;
        return shape == indexed && m.baseId() < 16 && m.indexId() < 16 && m.indexId() != 4;
    }
    // Nothing pending for the next instruction and room for n bytes.
    // Detached, the forced options are asmjit's reserved bit and the buffer is empty.
    // An instruction not written: reported, and its options gone, as asmjit does.
    Error refuse(Error error) {
        resetInstOptions();
        resetExtraReg();
        resetInlineComment();
        return reportError(asmjit::DebugUtils::errored(error));
    }
    [[gnu::always_inline]] bool options_pending() const {
        return (std::uint32_t(_forcedInstOptions) | std::uint32_t(_instOptions)) != 0 || _inlineComment != nullptr ||
               _extraReg.isReg();
    }
    [[gnu::always_inline]] bool ready(std::size_t n) {
        if (options_pending()) [[unlikely]]
            return false;
        if (std::size_t(_bufferEnd - _bufferPtr) >= n) [[likely]]
            return true;
        return grow(n);
    }
    [[gnu::noinline]] bool grow(std::size_t n) {
        return _code != nullptr && _code->growBuffer(&_section->_buffer, n) == asmjit::kErrorOk;
    }
    [[gnu::always_inline]] Error done(std::uint8_t* p) {
        ++direct_count_;
        _bufferPtr = p;
        asmjit::CodeBuffer& buffer = _section->_buffer;
        const std::size_t size = std::size_t(p - _bufferData);
        if (buffer._size < size) buffer._size = size;
        return asmjit::kErrorOk;
    }
    [[gnu::always_inline]] static std::uint8_t* put32(std::uint8_t* p, std::uint32_t v) {
        p[0] = std::uint8_t(v);
        p[1] = std::uint8_t(v >> 8);
        p[2] = std::uint8_t(v >> 16);
        p[3] = std::uint8_t(v >> 24);
        return p + 4;
    }
    // ModRM (and SIB and displacement) of reg field r with memory operand m.
    [[gnu::always_inline]] static std::uint8_t* mod_mem(std::uint8_t* p, std::uint32_t r, const Mem& m) {
        if (!m.hasBase()) {
            // No base: SIB with base field 5 and a 32-bit displacement.
            *p++ = std::uint8_t(((r & 7) << 3) | 4);
            *p++ = std::uint8_t((m.shift() << 6) | ((m.indexId() & 7) << 3) | 5);
            return put32(p, std::uint32_t(m.offsetLo32()));
        }
        const bool indexed = m.hasIndex();
        const std::uint8_t rm = std::uint8_t(m.baseId() & 7);
        const std::uint8_t sib_byte =
            indexed ? std::uint8_t((m.shift() << 6) | ((m.indexId() & 7) << 3) | rm) : std::uint8_t(0x24);
        return mod_disp(p, r, rm, indexed || rm == 4, sib_byte, m.offsetLo32());
    }
    // ModRM of reg field r and base field rm, the SIB byte when `sib` (rm is
    // then its base), and the shortest displacement.
    [[gnu::always_inline]] static std::uint8_t* mod_disp(std::uint8_t* p, std::uint32_t r, std::uint8_t rm, bool sib,
                                                         std::uint8_t sib_byte, std::int32_t disp) {
        const std::uint8_t reg = std::uint8_t((r & 7) << 3);
        const std::uint8_t modrm_rm = sib ? 4 : rm;
        if (disp == 0 && rm != 5) {
            *p++ = std::uint8_t(reg | modrm_rm);
            if (sib) *p++ = sib_byte;
        } else if (disp >= -128 && disp <= 127) {
            *p++ = std::uint8_t(0x40 | reg | modrm_rm);
            if (sib) *p++ = sib_byte;
            *p++ = std::uint8_t(disp);
        } else {
            *p++ = std::uint8_t(0x80 | reg | modrm_rm);
            if (sib) *p++ = sib_byte;
            p = put32(p, std::uint32_t(disp));
        }
        return p;
    }
    // REX of a memory operand: W, R from reg field r, X and B from m.
    [[gnu::always_inline]] static std::uint8_t* rex_mem(std::uint8_t* p, bool w, std::uint32_t r, const Mem& m, bool force = false) {
        const std::uint32_t x = m.hasIndex() ? m.indexId() >> 3 : 0;
        const std::uint32_t b = m.hasBase() ? m.baseId() >> 3 : 0;
        const std::uint8_t v = std::uint8_t((w ? 8 : 0) | ((r >> 3) << 2) | (x << 1) | b);
        if (v != 0 || force) *p++ = std::uint8_t(0x40 | v);
        return p;
    }
    [[gnu::always_inline]] static std::uint8_t* rex(std::uint8_t* p, bool w, std::uint32_t r, std::uint32_t b,
                                                    std::uint32_t x = 0) {
        const std::uint8_t v = std::uint8_t((w ? 8 : 0) | ((r >> 3) << 2) | ((x >> 3) << 1) | (b >> 3));
        if (v != 0) *p++ = std::uint8_t(0x40 | v);
        return p;
    }

    // op r/m=d, reg=s, both of one size (movsxd: d is the 32-bit source).
    Error reg_reg(std::uint8_t op, const Gp& d, const Gp& s, InstId inst) {
        const bool same = op == 0x63 ? (d.isGpd() && s.isGpq()) : d.type() == s.type();
        if (!plain_gp(d) || !plain_gp(s) || !same || !ready(3)) return emit(inst, op == 0x63 ? s : d, op == 0x63 ? d : s);
        std::uint8_t* p = rex(_bufferPtr, s.isGpq(), s.id(), d.id());
        *p++ = op;
        *p++ = std::uint8_t(0xC0 | ((s.id() & 7) << 3) | (d.id() & 7));
        return done(p);
    }
    // op reg=r, [base + disp]; `store` says which operand asmjit was given first.
    Error reg_mem(std::uint8_t op, const Gp& r, const Mem& m, InstId inst, bool store = false) {
        if (!plain_gp(r) || !plain_mem(m) || !ready(8)) return store ? emit(inst, m, r) : emit(inst, r, m);
        if (op == 0x63 && m.size() != 0 && m.size() != 4) return emit(inst, r, m);
        std::uint8_t* p = rex_mem(_bufferPtr, r.isGpq(), r.id(), m);
        *p++ = op;
        return done(mod_mem(p, r.id(), m));
    }
    // reg_reg's bytes by numbers; asmjit's form while options are pending.
    Error rr(std::uint8_t op, bool wide, std::uint32_t d, std::uint32_t s, InstId inst) {
        if (d >= 16 || s >= 16 || !ready(3)) [[unlikely]]
            return emit(inst, wide ? Gp(asmjit::x86::gpq(d)) : Gp(asmjit::x86::gpd(d)),
                        wide ? Gp(asmjit::x86::gpq(s)) : Gp(asmjit::x86::gpd(s)));
        std::uint8_t* p = rex(_bufferPtr, wide, s, d);
        *p++ = op;
        *p++ = std::uint8_t(0xC0 | ((s & 7) << 3) | (d & 7));
        return done(p);
    }
    // reg_mem's bytes for [base + index + disp] by numbers (`size` is the
    // memory operand's, for asmjit's form while options are pending).
    Error reg_sib(std::uint8_t op, bool wide, std::uint32_t r, std::uint32_t base, std::uint32_t index,
                  std::uint32_t size, std::int32_t disp, InstId inst, bool store) {
        if (r >= 16 || base >= 16 || index >= 16 || index == 4 || !ready(8)) [[unlikely]] {
            const Gp g = wide ? Gp(asmjit::x86::gpq(r)) : Gp(asmjit::x86::gpd(r));
            const Mem m = asmjit::x86::ptr(asmjit::x86::gpq(base), asmjit::x86::gpq(index), 0, disp, size);
            if (op == 0x63) return emit(inst, g, m);
            return store ? emit(inst, m, g) : emit(inst, g, m);
        }
        std::uint8_t* p = rex(_bufferPtr, wide, r, base, index);
        *p++ = op;
        const std::uint8_t rm = std::uint8_t(base & 7);
        return done(mod_disp(p, r, rm, true, std::uint8_t(((index & 7) << 3) | rm), disp));
    }
    // reg_mem's bytes for [base + disp] by numbers; asmjit's forms while
    // options are pending or the numbers are out of range.
    Error reg_at(std::uint8_t op, bool wide, std::uint32_t r, std::uint32_t base, std::int32_t disp, InstId inst,
                 bool store) {
        if (r >= 16 || base >= 16 || !ready(8)) [[unlikely]] {
            const Gp g = wide ? Gp(asmjit::x86::gpq(r)) : Gp(asmjit::x86::gpd(r));
            const Mem m = asmjit::x86::ptr(asmjit::x86::gpq(base), disp, wide ? 8 : 4);
            return store ? emit(inst, m, g) : emit(inst, g, m);
        }
        std::uint8_t* p = rex(_bufferPtr, wide, r, base);
        *p++ = op;
        const std::uint8_t rm = std::uint8_t(base & 7);
        return done(mod_disp(p, r, rm, rm == 4, 0x24, disp));
    }
    Error reg_imm(int n, const Gp& d, const Imm& i, InstId inst) {
        std::int64_t v = i.value();
        if (d.isGpd() && v >= 0 && v <= 0xFFFFFFFF) v = std::int32_t(std::uint32_t(v));
        if (!plain_gp(d) || v < INT32_MIN || v > INT32_MAX || !ready(7)) return emit(inst, d, i);
        const std::uint32_t r = d.id();
        std::uint8_t* p = rex(_bufferPtr, d.isGpq(), 0, r);
        if (v >= -128 && v <= 127) {
            *p++ = 0x83;
            *p++ = std::uint8_t(0xC0 | (n << 3) | (r & 7));
            *p++ = std::uint8_t(v);
        } else if (r == 0) {
            *p++ = std::uint8_t((n << 3) | 5);
            p = put32(p, std::uint32_t(v));
        } else {
            *p++ = 0x81;
            *p++ = std::uint8_t(0xC0 | (n << 3) | (r & 7));
            p = put32(p, std::uint32_t(v));
        }
        return done(p);
    }
    Error narrow_store(const Mem& m, const Gp& s) {
        const bool byte = s.isGpbLo();
        if ((!byte && !s.isGpw()) || s.id() >= 16 || !plain_mem(m) || !ready(10)) return emit(xinst::kIdMov, m, s);
        std::uint8_t* p = _bufferPtr;
        if (!byte) *p++ = 0x66;
        // spl, bpl, sil and dil exist only with a REX prefix.
        p = rex_mem(p, false, s.id(), m, byte && s.id() >= 4);
        *p++ = byte ? 0x88 : 0x89;
        return done(mod_mem(p, s.id(), m));
    }
    // movzx/movsx r, byte or word [m]; the size of m picks the form.
    Error extend(std::uint8_t op, const Gp& d, const Mem& m, InstId inst) {
        if (!plain_gp(d) || !plain_mem(m) || (m.size() != 1 && m.size() != 2) || !ready(10))
            return emit(inst, d, m);
        std::uint8_t* p = rex_mem(_bufferPtr, d.isGpq(), d.id(), m);
        *p++ = 0x0F;
        *p++ = std::uint8_t(op | (m.size() == 2 ? 1 : 0));
        return done(mod_mem(p, d.id(), m));
    }
    Error shift(int n, const Gp& d, const Imm& i, InstId inst) {
        const std::int64_t v = i.value();
        if (!plain_gp(d) || v < 0 || v > 255 || !ready(4)) return emit(inst, d, i);
        std::uint8_t* p = rex(_bufferPtr, d.isGpq(), 0, d.id());
        *p++ = v == 1 ? 0xD1 : 0xC1;
        *p++ = std::uint8_t(0xC0 | (n << 3) | (d.id() & 7));
        if (v != 1) *p++ = std::uint8_t(v);
        return done(p);
    }
    Error shift_cl(int n, const Gp& d, const Gp& c, InstId inst) {
        if (!plain_gp(d) || !c.isGpbLo() || c.id() != 1 || !ready(3)) return emit(inst, d, c);
        std::uint8_t* p = rex(_bufferPtr, d.isGpq(), 0, d.id());
        *p++ = 0xD3;
        *p++ = std::uint8_t(0xC0 | (n << 3) | (d.id() & 7));
        return done(p);
    }
    Error push_pop(std::uint8_t op, const Gp& r, InstId inst) {
        if (r.id() >= 16 || !ready(2)) return emit(inst, r);
        std::uint8_t* p = rex(_bufferPtr, false, 0, r.id());
        *p++ = std::uint8_t(op | (r.id() & 7));
        return done(p);
    }
    Error unary(int n, const Gp& d, InstId inst) {
        if (!plain_gp(d) || !ready(3)) return emit(inst, d);
        std::uint8_t* p = rex(_bufferPtr, d.isGpq(), 0, d.id());
        *p++ = 0xF7;
        *p++ = std::uint8_t(0xC0 | (n << 3) | (d.id() & 7));
        return done(p);
    }
    // movzx/movsx r32/r64, r8/r16.
    Error extend_reg(std::uint8_t op, const Gp& d, const Gp& s, InstId inst) {
        const bool byte = s.isGpbLo(), word = s.isGpw();
        if (!plain_gp(d) || (!byte && !word) || s.id() >= 16 || !ready(4)) return emit(inst, d, s);
        const bool force = byte && s.id() >= 4;
        std::uint8_t* p = _bufferPtr;
        const std::uint8_t v = std::uint8_t((d.isGpq() ? 8 : 0) | ((d.id() >> 3) << 2) | (s.id() >> 3));
        if (v != 0 || force) *p++ = std::uint8_t(0x40 | v);
        *p++ = 0x0F;
        *p++ = std::uint8_t(op | (word ? 1 : 0));
        *p++ = std::uint8_t(0xC0 | ((d.id() & 7) << 3) | (s.id() & 7));
        return done(p);
    }
    // An SSE form with reg field r and r/m register b (xmm or general);
    // `swap` when asmjit was given them the other way round.
    Error sse_reg(std::uint8_t prefix, std::uint8_t op, const Xmm& r, const asmjit::BaseReg& b, bool w, InstId inst,
                  bool swap = false) {
        if (r.id() >= 16 || b.id() >= 16 || !ready(6)) return swap ? emit(inst, b, r) : emit(inst, r, b);
        std::uint8_t* p = _bufferPtr;
        if (prefix != 0) *p++ = prefix;
        p = rex(p, w, r.id(), b.id());
        *p++ = 0x0F;
        *p++ = op;
        *p++ = std::uint8_t(0xC0 | ((r.id() & 7) << 3) | (b.id() & 7));
        return done(p);
    }
    Error sse_mem(std::uint8_t prefix, std::uint8_t op, const Xmm& x, const Mem& m, InstId inst, bool store) {
        if (!x.isXmm() || x.id() >= 16 || !plain_mem(m) || !ready(10))
            return store ? emit(inst, m, x) : emit(inst, x, m);
        std::uint8_t* p = _bufferPtr;
        *p++ = prefix;
        p = rex_mem(p, false, x.id(), m);
        *p++ = 0x0F;
        *p++ = op;
        return done(mod_mem(p, x.id(), m));
    }
};

} // namespace N64Mavlen::live
