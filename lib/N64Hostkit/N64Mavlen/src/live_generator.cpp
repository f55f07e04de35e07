// The live generator's operations: each emits x86-64 code that computes what
// the C generator's text for the same operation computes. The RAM base, the
// context, hi, lo and the FPU condition flag live in host registers, and so do
// a function's most used MIPS registers (live_state.h); everything else is
// read from and written to the register context, one operation at a time.
#include "N64Mavlen/live_generator.h"

#include "live_routines.h"
#include "live_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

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

LiveGenerator::State::State(std::size_t function_count, const LiveGeneratorInputs& inputs_, bool& failed_)
    : inputs(inputs_), failed(failed_) {
    errors.failed = &failed_;
    code.init(asmjit::Environment::host());
    code.setErrorHandler(&errors);
    code.attach(&a);
    a.addEncodingOptions(asmjit::EncodingOptions::kOptimizedAlign);  // multi-byte NOPs
    entry_labels.resize(function_count);
    begun.resize(function_count, false);
}

void PinnedRegisters::choose(const std::vector<std::uint32_t>& stored_words) {
    clear();
    // Uses inside loops (below a backward branch) count for more.
    std::vector<std::uint32_t> weight(stored_words.size(), 1);
    for (std::size_t i = 0; i < stored_words.size(); ++i) {
        const std::uint32_t w = __builtin_bswap32(stored_words[i]);
        const std::uint32_t op = w >> 26, rs = (w >> 21) & 31;
        const bool branch = (op >= 4 && op <= 7) || (op >= 20 && op <= 23) || op == 1 || (op == 0x11 && rs == 8);
        const auto offset = std::int16_t(w & 0xFFFF);
        if (!branch || offset >= 0) continue;
        const std::ptrdiff_t target = std::ptrdiff_t(i) + 1 + offset;
        for (std::ptrdiff_t k = std::max<std::ptrdiff_t>(target, 0); k <= std::ptrdiff_t(i) + 1; ++k) {
            if (std::size_t(k) < weight.size()) weight[std::size_t(k)] = std::min(weight[std::size_t(k)] * 8, 4096u);
        }
    }
    std::array<std::uint32_t, 32> uses{}, fpr_uses{};
    uses_cond = uses_hi_lo = false;
    for (std::size_t i = 0; i < stored_words.size(); ++i) {
        const std::uint32_t w = __builtin_bswap32(stored_words[i]);
        const std::uint32_t n = weight[i];
        const std::uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
        const std::uint32_t sa = (w >> 6) & 31, funct = w & 63;
        // mfhi to mtlo, the multiplications and divisions (and their neighbours).
        if (op == 0 && funct >= 0x10 && funct <= 0x1F) uses_hi_lo = true;
        // Coprocessor 1's compares, branches and control moves.
        if (op == 0x11 && (rs == 2 || rs == 6 || rs == 8 || (rs >= 16 && funct >= 0x30))) uses_cond = true;
        const bool fpu_load_store = op == 0x31 || op == 0x35 || op == 0x39 || op == 0x3D;
        if (op == 0x11) {
            // Coprocessor 1: the moves name a general register in rt, the
            // arithmetic fd, fs and ft.
            if (rs == 0 || rs == 1 || rs == 4 || rs == 5) {
                uses[rt] += n;
                fpr_uses[rd] += n;
            } else if (rs >= 16) {
                fpr_uses[sa] += n;
                fpr_uses[rd] += n;
                fpr_uses[rt] += n;
            }
            continue;
        }
        uses[rs] += n;
        if (fpu_load_store) fpr_uses[rt] += n;
        else uses[rt] += n;
        if (op == 0) uses[rd] += n;
    }
    uses[0] = 0;
    // A copy pays for itself after a few uses: it is loaded at entry and after calls.
    constexpr std::uint32_t kWorthwhile = 3;
    auto pick = [](std::array<std::uint32_t, 32>& counts, std::array<std::int8_t, 32>& slot_of,
                   const std::vector<int>& hosts, const std::function<void(int, std::uint32_t)>& take) {
        for (const int host : hosts) {
            std::uint32_t best = 0;
            for (std::uint32_t r = 1; r < 32; ++r)
                if (counts[r] > counts[best]) best = r;
            if (counts[best] < kWorthwhile) break;
            slot_of[best] = std::int8_t(host);
            take(host, best);
            counts[best] = 0;
        }
    };
    // The saved registers first: out-of-line paths need not keep them.
    std::vector<int> hosts{0};
    if (!uses_cond) hosts.push_back(kCondPin);
    if (!uses_hi_lo) {
        hosts.push_back(kHiPin);
        hosts.push_back(kLoPin);
    }
    for (int i = kFirstScratchPin; i < kPinCount; ++i) hosts.push_back(i);
    pick(uses, slot_of, hosts, [this](int host, std::uint32_t r) { gpr_in[std::size_t(host)] = std::int8_t(r); });
    // f0 is as likely as any other floating register to be worth a copy.
    if (fpr_uses[0] >= kWorthwhile) {
        fpr_slot_of[0] = 0;
        fprs.push_back(0);
    }
    fpr_uses[0] = 0;
    std::vector<int> xmm_hosts;
    for (int i = int(fprs.size()); i < kPinXmmCount; ++i) xmm_hosts.push_back(i);
    pick(fpr_uses, fpr_slot_of, xmm_hosts, [this](int, std::uint32_t r) { fprs.push_back(r); });
}

asmjit::Label LiveGenerator::State::entry_label(std::size_t index) {
    if (index >= entry_labels.size()) {
        entry_labels.resize(index + 1);
        begun.resize(index + 1, false);
    }
    if (!entry_labels[index].isValid()) entry_labels[index] = a.newLabel();
    return entry_labels[index];
}

LiveGenerator::State::NamedLabel& LiveGenerator::State::named(const std::string& name) {
    auto [it, inserted] = labels.try_emplace(name);
    if (inserted) it->second.label = a.newLabel();
    return it->second;
}

namespace {

// The C type an integer operand has in the C text; it decides signedness of
// comparisons the way C's usual arithmetic conversions do.
enum class CType { I32, U32, S64, U64 };

struct IntValue {
    enum class Form { Imm, Mem, Reg } form = Form::Imm;
    std::int64_t imm = 0;
    x::Mem mem{};
    x::Gp reg{};
    CType type = CType::I32;

    static IntValue constant(std::int64_t v, CType t = CType::I32) {
        IntValue r;
        r.imm = v;
        r.type = t;
        return r;
    }
    static IntValue memory(const x::Mem& m, CType t) {
        IntValue r;
        r.form = Form::Mem;
        r.mem = m;
        r.type = t;
        return r;
    }
    static IntValue in(const x::Gp& g, CType t) {
        IntValue r;
        r.form = Form::Reg;
        r.reg = g;
        r.type = t;
        return r;
    }
};

bool is_gpr_kind(O k) { return k == O::Rd || k == O::Rs || k == O::Rt; }
bool is_lo32(O k) { return k == O::FdLo32 || k == O::FsLo32 || k == O::FtLo32; }
bool is_hi32(O k) { return k == O::FdHi32 || k == O::FsHi32 || k == O::FtHi32; }
bool is_single(O k) { return k == O::Fd || k == O::Fs || k == O::Ft; }
bool is_double(O k) { return k == O::FdDouble || k == O::FsDouble || k == O::FtDouble; }
bool is_immediate(O k) { return k == O::ImmU16 || k == O::ImmS16; }

std::uint32_t gpr_of(O k, const InstructionOperands& o) {
    return k == O::Rd ? o.rd : k == O::Rs ? o.rs : o.rt;
}

bool writes_gpr_zero(O k, const InstructionOperands& o) { return is_gpr_kind(k) && gpr_of(k, o) == 0; }

x::Mem gpr64(std::uint32_t n) { return x::qword_ptr(kCtx, std::int32_t(8 * n)); }
x::Mem gpr32(std::uint32_t n) { return x::dword_ptr(kCtx, std::int32_t(8 * n)); }
x::Mem fpr64(std::uint32_t n) { return x::qword_ptr(kCtx, kFprBase + std::int32_t(8 * n)); }
x::Mem fpr32(std::uint32_t n) { return x::dword_ptr(kCtx, kFprBase + std::int32_t(8 * n)); }
x::Mem ram(const x::Gp& offset, std::uint32_t size) { return x::ptr(kRam, offset.r64(), 0, kBias, size); }
x::Mem low_half(x::Mem m) {
    m.setSize(4);
    return m;
}

bool fits_i32(std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

template <typename F>
std::uint64_t address_of(F* function) {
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
            if (const int n = s.pinned.gpr_in[std::size_t(i)]; n >= 0) a.mov(gpr64(std::uint32_t(n)), kPinRegs[i]);
        for (std::size_t i = 0; i < s.pinned.fprs.size(); ++i) a.movsd(fpr64(s.pinned.fprs[i]), kPinXmms[i]);
    }
    // Registers outside `live` are not read before being written: their
    // copies are left as they are.
    void reload_pinned(RegSet live = kAllRegs) {
        s.narrow = 0;
        s.words = 0;
        for (int i = 0; i < kPinCount; ++i)
            if (const int n = s.pinned.gpr_in[std::size_t(i)]; n >= 0 && ((live >> n) & 1) != 0)
                a.mov(kPinRegs[i], gpr64(std::uint32_t(n)));
        for (std::size_t i = 0; i < s.pinned.fprs.size(); ++i) a.movsd(kPinXmms[i], fpr64(s.pinned.fprs[i]));
    }
    void rdram_to(const x::Gp& reg) { a.lea(reg, x::ptr(kRam, kBias)); }

    // Out-of-line paths keep the pinned copies in the frame across calls
    // that do not touch the context.
    static x::Mem spill_slot(int n) { return x::qword_ptr(x::rsp, 8 * n); }
    static void save_copies(x::Assembler& as, unsigned live) {
        for (int i = kFirstScratchPin; i < kPinCount; ++i)
            if (live & (1u << i)) as.mov(spill_slot(i - kFirstScratchPin), kPinRegs[i]);
        for (int i = 0; i < kPinXmmCount; ++i)
            if (live & (1u << (16 + i))) as.movsd(spill_slot(kPinCount - kFirstScratchPin + i), kPinXmms[i]);
    }
    static void restore_copies(x::Assembler& as, unsigned live) {
        for (int i = kFirstScratchPin; i < kPinCount; ++i)
            if (live & (1u << i)) as.mov(kPinRegs[i], spill_slot(i - kFirstScratchPin));
        for (int i = 0; i < kPinXmmCount; ++i)
            if (live & (1u << (16 + i))) as.movsd(kPinXmms[i], spill_slot(kPinCount - kFirstScratchPin + i));
    }

    // ---- General registers --------------------------------------------------

    // hi, lo and the condition flag are used only where the function's words
    // said so; else their registers may hold copies.
    void hi_lo() {
        if (!s.pinned.uses_hi_lo) fail();
    }
    void cond() {
        if (!s.pinned.uses_cond) fail();
    }

    // The value of GPR n (n != 0): its pinned copy, or the context word.
    // With low_only the reader looks at the low 32 bits alone, which a
    // narrow copy already has right.
    IntValue gpr_value(std::uint32_t n, bool low_only = false) {
        const int slot = s.pinned.slot_of[n];
        if (slot < 0) return IntValue::memory(gpr64(n), CType::U64);
        if (!low_only) s.widen(slot);
        return IntValue::in(kPinRegs[slot], CType::U64);
    }
    // Whether a value is a copy whose sign extension is pending, and its extension.
    int pin_slot(const IntValue& v) const {
        if (v.form != IntValue::Form::Reg) return -1;
        for (int i = 0; i < kPinCount; ++i)
            if (kPinRegs[i].id() == v.reg.id() && s.pinned.gpr_in[std::size_t(i)] > 0) return i;
        return -1;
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
    // GPR n := src: its pinned copy, or the context word.
    void set_gpr(std::uint32_t n, const x::Gp& src) {
        if (n == 0) return;
        const int slot = s.pinned.slot_of[n];
        if (slot >= 0) {
            s.narrow &= ~(1u << slot);
            s.words &= ~(1u << slot);
            if (kPinRegs[slot].id() != src.id()) a.mov(kPinRegs[slot], src.r64());
        } else {
            a.mov(gpr64(n), src.r64());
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
    IntValue integer(O kind, const InstructionOperands& o, const x::Gp& temp, bool low_only = false) {
        switch (kind) {
        case O::Rd: case O::Rs: case O::Rt: {
            const std::uint32_t n = gpr_of(kind, o);
            if (n == 0) return IntValue::constant(0);  // written "0" in the C text
            return gpr_value(n, low_only);
        }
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
        case O::Hi: hi_lo(); return IntValue::in(kHi, CType::U64);
        case O::Lo: hi_lo(); return IntValue::in(kLo, CType::U64);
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
        case IntValue::Form::Mem:
            if (v.mem.size() == 4) a.mov(dst.r32(), v.mem);
            else a.mov(dst.r64(), v.mem);
            break;
        case IntValue::Form::Reg:
            if (v.reg.id() != dst.id()) a.mov(dst.r64(), v.reg.r64());
            break;
        }
    }
    void load32(const x::Gp& dst, const IntValue& v) {
        switch (v.form) {
        case IntValue::Form::Imm: a.mov(dst.r32(), Imm(std::uint32_t(v.imm))); break;
        case IntValue::Form::Mem: a.mov(dst.r32(), low_half(v.mem)); break;
        case IntValue::Form::Reg:
            if (v.reg.id() != dst.id()) a.mov(dst.r32(), v.reg.r32());
            break;
        }
    }

    // An operand operation of a two-operand or branch row, with the C text's
    // meaning; `scratch` receives a value that must change.
    IntValue adjust(IntValue v, U op, const x::Gp& scratch) {
        switch (op) {
        case U::None: case U::ToU64: return v;
        case U::ToS64: v.type = CType::S64; return v;
        case U::ToU32:
            if (v.form == IntValue::Form::Imm) return IntValue::constant(std::uint32_t(v.imm), CType::U32);
            // Zero-extended, also when the value is in `scratch` already.
            if (v.form == IntValue::Form::Reg && v.reg.id() == scratch.id()) a.mov(scratch.r32(), scratch.r32());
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
                a.emit(inst, d, Imm(std::int32_t(std::uint32_t(v.imm))));
            } else if (fits_i32(v.imm)) {
                a.emit(inst, d, Imm(v.imm));
            } else {
                a.mov(x::r11, Imm(v.imm));
                a.emit(inst, d, x::r11);
            }
            break;
        case IntValue::Form::Mem:
            if (v.mem.size() == 4) {
                a.mov(x::r11d, v.mem);
                a.emit(inst, d, narrow ? x::Gp(x::r11d) : x::Gp(x::r11));
            } else {
                a.emit(inst, d, narrow ? low_half(v.mem) : v.mem);
            }
            break;
        case IntValue::Form::Reg: a.emit(inst, d, narrow ? x::Gp(v.reg.r32()) : x::Gp(v.reg.r64())); break;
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
    void store(O kind, const InstructionOperands& o, const x::Gp& src) {
        switch (kind) {
        case O::Rd: case O::Rs: case O::Rt: set_gpr(gpr_of(kind, o), src); break;
        case O::Hi: hi_lo(); a.mov(kHi, src.r64()); break;
        case O::Lo: hi_lo(); a.mov(kLo, src.r64()); break;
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
                if (const int slot = s.pinned.fpr_slot_of[n]; slot >= 0) {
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
        if (single) a.movss(kPinXmms[slot], x::xmm0);
        else a.movaps(kPinXmms[slot], x::xmm0);
    }
    // Slot n from its copy, and back after a write through f_odd.
    void flush_fpr(std::uint32_t n) {
        const int slot = s.pinned.fpr_slot_of[n];
        if (slot >= 0) a.movsd(fpr64(n), kPinXmms[slot]);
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

    // ---- Memory -------------------------------------------------------------

    // dst = low 32 bits of (a + b) + bias: the C form's MAVLEN_EA truncated.
    void address(const x::Gp& dst, O k0, O k1, const InstructionOperands& o, std::int32_t bias) {
        const IntValue va = integer(k0, o, x::r11, true);
        const IntValue vb = integer(k1, o, x::r11, true);
        if (va.form == IntValue::Form::Imm && vb.form == IntValue::Form::Imm) {
            a.mov(dst.r32(), Imm(std::uint32_t(va.imm) + std::uint32_t(vb.imm) + std::uint32_t(bias)));
            return;
        }
        if (vb.form == IntValue::Form::Imm) {
            const std::uint32_t add = std::uint32_t(vb.imm) + std::uint32_t(bias);
            if (va.form == IntValue::Form::Reg && add != 0) {
                a.lea(dst.r32(), x::ptr(va.reg.r64(), std::int32_t(add)));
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

    // rax holds the guest address minus 0x80000000; afterwards it holds the
    // host offset from rdram + 0x80000000... i.e. the operand of ram(). The RAM
    // segment is reached directly, anything else through the runtime's lookup.
    void translate() {
        const Label cold = a.newLabel(), back = a.newLabel();
        s.fused_jump([&] { a.cmp(x::eax, Imm(kDirectSize)); }, CC::kAE, cold);
        a.bind(back);
        const std::uint64_t lookup = address_of(s.inputs.tlb_lookup);
        if (lookup == 0) fail();
        s.cold_paths.push_back([self = *this, cold, back, lookup, live = s.pinned.scratch_mask()]() mutable {
            auto& as = self.a;
            as.bind(cold);
            save_copies(as, live);
            as.lea(kArg0.r32(), x::ptr(x::rax, kBias));
            as.movsxd(kArg0, kArg0.r32());
            self.call_address(lookup);
            as.sub(x::eax, Imm(kBias));
            restore_copies(as, live);
            self.s.jump(back);
        });
    }

    // dst = the doubleword at the guest address (k0 + k1) & ~mask, high word first.
    void load_dword(const x::Gp& dst, O k0, O k1, const InstructionOperands& o, std::uint32_t mask) {
        address(x::rax, k0, k1, o, kBias);
        if (mask != 0) a.and_(x::eax, Imm(std::int32_t(~mask)));
        const Label cold = a.newLabel(), back = a.newLabel();
        s.fused_jump([&] { a.cmp(x::eax, Imm(kDirectSize - 4)); }, CC::kAE, cold);
        a.mov(dst.r64(), ram(x::rax, 8));
        a.rol(dst.r64(), Imm(32));
        a.bind(back);
        const std::uint64_t lookup = address_of(s.inputs.tlb_lookup);
        if (lookup == 0) fail();
        // Each word is translated on its own, as the C form's LD does.
        // The address is built again from the context: nothing lives across the call.
        s.cold_paths.push_back([self = *this, cold, back, lookup, k0, k1, o, mask, dst,
                                live = s.pinned.scratch_mask()]() mutable {
            auto& as = self.a;
            as.bind(cold);
            save_copies(as, live);
            self.address(kArg1, k0, k1, o, 0);
            if (mask != 0) as.and_(kArg1.r32(), Imm(std::int32_t(~mask)));
            self.rdram_to(kArg0);
            as.mov(kArg2, Imm(lookup));
            self.call_address(address_of(&live_routines::load_dword));
            if (dst.id() != x::rax.id()) as.mov(dst.r64(), x::rax);
            restore_copies(as, live);
            self.s.jump(back);
        });
    }

    // ecx = 8 * (byte offset of the guest address in its unit), or 8 * (unit - 1 -
    // offset) for the right forms.
    void partial_shift(O k0, O k1, const InstructionOperands& o, std::uint32_t unit_mask, bool right) {
        address(x::rcx, k0, k1, o, 0);
        if (right) a.not_(x::ecx);
        a.and_(x::ecx, Imm(std::int32_t(unit_mask)));
        a.shl(x::ecx, Imm(3));
    }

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
            alu(x::Inst::kIdCmp, va.reg, vb, narrow);
        } else if (va.form == IntValue::Form::Mem && va.mem.size() == 8 && vb.form == IntValue::Form::Imm &&
                   fits_i32(vb.imm) && !narrow) {
            a.cmp(va.mem, Imm(vb.imm));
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
    x::Assembler& a;
};

bool allowed_first(U op) { return op == U::None || op == U::ToU32 || op == U::ToS64 || op == U::ToU64; }
bool allowed_second(U op) {
    return op == U::None || op == U::ToS64 || op == U::ToU64 || op == U::Mask5 || op == U::Mask6;
}

bool is_load(T k) { return k >= T::LoadDword && k <= T::LoadWordRight; }

// The conversion routine of a calling unary kind.
std::uint64_t conversion_routine(U op) {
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

} // namespace

LiveGenerator::LiveGenerator(std::size_t function_count, const LiveGeneratorInputs& inputs)
    : inputs_(inputs) {
    state_ = std::make_unique<State>(function_count, inputs_, failed_);
}

LiveGenerator::~LiveGenerator() = default;

// ---- Two-operand operations ---------------------------------------------------

namespace {
// Both operands known when translating (li, move of constants): the C text's
// result of the integer kinds, stored as a constant.
bool fold(Emit& e, T kind, const IntValue& a, const IntValue& b, O out, const InstructionOperands& o) {
    if (a.form != IntValue::Form::Imm || b.form != IntValue::Form::Imm) return false;
    const auto x = std::uint64_t(a.imm), y = std::uint64_t(b.imm);
    const unsigned shift = unsigned(y & 63);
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
    case T::Sra32: r = sext32(std::uint64_t(std::int64_t(x) >> shift)); break;
    case T::Sll64: r = x << shift; break;
    case T::Srl64: r = x >> shift; break;
    case T::Sra64: r = std::uint64_t(std::int64_t(x) >> shift); break;
    default: return false;
    }
    const x::Gp d = e.result_reg(out, o);
    e.load64(d, IntValue::constant(std::int64_t(r)));
    e.store(out, o, d);
    return true;
}
} // namespace

void LiveGenerator::write_two_operand_op(const TwoOperandOperation& op, const InstructionOperands& o) {
    if (state_->suppressed()) return;
    Emit e(*state_);
    auto& a = e.a;
    const O out = op.output;
    const auto [k0, k1] = op.operands;
    const auto [op0, op1] = op.operand_operations;
    if (writes_gpr_zero(out, o)) return;
    if (is_hi32(out) || is_hi32(k0) || is_hi32(k1) || is_lo32(k0) || is_lo32(k1) ||
        (is_lo32(out) && op.operation != T::LoadWord) || !allowed_first(op0) || !allowed_second(op1)) {
        e.fail();
        return;
    }
    // A relocation applies to the row's immediate; anything else cannot be expressed.
    if (o.reloc_type != 0 && !is_immediate(k0) && !is_immediate(k1)) {
        e.fail();
        return;
    }

    const T kind = op.operation;
    switch (kind) {
    case T::Add32: case T::Sub32: {
        // Only the low 32 bits of the operands count.
        const IntValue vb = e.adjust(e.integer(k1, o, x::rdx, true), op1, x::rcx);
        const IntValue va = e.adjust(e.integer(k0, o, x::r11, true), op0, x::rax);
        if (fold(e, kind, va, vb, out, o)) return;
        const asmjit::InstId inst = kind == T::Add32 ? x::Inst::kIdAdd : x::Inst::kIdSub;
        if (const x::Gp d = e.result_reg(out, o); d.id() != x::rax.id()) {
            // Into the output's copy, which is left narrow.
            auto is_d = [&](const IntValue& v) { return v.form == IntValue::Form::Reg && v.reg.id() == d.id(); };
            const bool zero = vb.form == IntValue::Form::Imm && vb.imm == 0;
            // lea leaves the flags of a set-on-compare for the branch after.
            const bool at_flags = state_->flags_offset == a.offset() && state_->flags_gpr != gpr_of(out, o);
            if (is_d(va) && zero) {
            } else if (va.form == IntValue::Form::Reg && vb.form == IntValue::Form::Imm) {
                const auto imm = std::int32_t(std::uint32_t(kind == T::Add32 ? vb.imm : -vb.imm));
                a.lea(d.r32(), x::ptr(va.reg.r64(), imm));
                if (at_flags) state_->flags_offset = a.offset();
            } else if (kind == T::Add32 && va.form == IntValue::Form::Reg && vb.form == IntValue::Form::Reg) {
                a.lea(d.r32(), x::ptr(va.reg.r64(), vb.reg.r64()));
                if (at_flags) state_->flags_offset = a.offset();
            } else if (is_d(va)) {
                e.alu(inst, d, vb, true);
            } else if (is_d(vb) && kind == T::Add32) {
                e.alu(inst, d, va, true);
            } else if (is_d(vb)) {
                e.load32(x::rax, va);
                e.alu(inst, x::rax, vb, true);
                a.mov(d.r32(), x::eax);
            } else {
                e.load32(d, va);
                e.alu(inst, d, vb, true);
            }
            e.set_gpr(gpr_of(out, o), d);
            e.set_narrow(out, o);
            return;
        }
        if (va.form == IntValue::Form::Reg && vb.form == IntValue::Form::Imm && vb.imm != 0) {
            const auto imm = std::int32_t(std::uint32_t(kind == T::Add32 ? vb.imm : -vb.imm));
            a.lea(x::eax, x::ptr(va.reg.r64(), imm));
        } else if (kind == T::Add32 && va.form == IntValue::Form::Reg && vb.form == IntValue::Form::Reg) {
            a.lea(x::eax, x::ptr(va.reg.r64(), vb.reg.r64()));
        } else if (const x::Gp d = e.result_reg(out, o);
                   d.id() != x::rax.id() && va.form == IntValue::Form::Reg && va.reg.id() == d.id()) {
            // The register changes in place: op and sign extension only.
            if (vb.form != IntValue::Form::Imm || vb.imm != 0)
                e.alu(kind == T::Add32 ? x::Inst::kIdAdd : x::Inst::kIdSub, d, vb, true);
            a.movsxd(d.r64(), d.r32());
            return;
        } else {
            e.load32(x::rax, va);
            e.alu(kind == T::Add32 ? x::Inst::kIdAdd : x::Inst::kIdSub, x::rax, vb, true);
        }
        e.store_sext32(out, o);
        return;
    }
    case T::Add64: case T::Sub64: case T::And: case T::Or: case T::Xor: case T::Nor: {
        IntValue vb = e.integer(k1, o, x::rdx, true);
        IntValue va = e.integer(k0, o, x::r11, true);
        x::Gp d = e.result_reg(out, o);
        auto is_d = [&](const IntValue& v) { return v.form == IntValue::Form::Reg && v.reg.id() == d.id(); };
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
            if ((is_d(second) && !is_d(first)) || first.form == IntValue::Form::Imm) std::swap(first, second);
            e.load32(d, first);
            const bool neutral = second.form == IntValue::Form::Imm && second.imm == 0 && kind != T::And;
            if (!neutral) e.alu(inst, d, second, true);
            if (kind == T::Nor) a.not_(d.r32());
            e.store(out, o, d);
            e.set_narrow(out, o);
            return;
        }
        e.widen_value(va);
        e.widen_value(vb);
        va = e.adjust(va, op0, x::rax);
        vb = e.adjust(vb, op1, x::rcx);
        if (fold(e, kind, va, vb, out, o)) return;
        // Straight into the output's copy, unless the second operand is that
        // copy: then the operands swap where the order does not matter.
        IntValue first = va, second = vb;
        if (d.id() != x::rax.id() && is_d(second) && !is_d(first)) {
            if (kind == T::Sub64) d = x::rax;
            else std::swap(first, second);
        }
        e.load64(d, first);
        e.alu(inst, d, second, false);
        if (kind == T::Nor) a.not_(d.r64());
        e.store(out, o, d);
        if (of_words) e.set_word(out, o);
        return;
    }
    case T::Sll32: case T::Srl32: case T::Sra32: case T::Sll64: case T::Srl64: case T::Sra64: {
        // The C text shifts the 64-bit (or zero-extended 32-bit) value, then
        // keeps the low 32 bits sign-extended for the 32-bit kinds.
        const bool masked = op1 == U::Mask5 || op1 == U::Mask6;
        const IntValue amount = e.adjust(e.integer(k1, o, x::rdx, masked), op1, x::rcx);
        // In the output's copy, unless that holds the amount; a converted
        // value goes there at once.
        x::Gp w = e.result_reg(out, o);
        if (amount.form == IntValue::Form::Reg && amount.reg.id() == w.id()) w = x::rax;
        // A left shift's low half, and a right shift's of a zero-extended
        // word, come from the low half of the value alone.
        const bool narrow_in = kind == T::Sll32 || (kind == T::Srl32 && op0 == U::ToU32);
        const IntValue value = e.adjust(e.integer(k0, o, x::r11, narrow_in), op0, w);
        if (fold(e, kind, value, amount, out, o)) return;
        if (kind == T::Sll32 && w.id() != x::rax.id() && value.form == IntValue::Form::Reg &&
            amount.form == IntValue::Form::Imm && amount.imm >= 1 && amount.imm <= 3) {
            // An index scaled into the copy: lea keeps the flags of a set-on-compare.
            const bool at_flags = state_->flags_offset == a.offset() && state_->flags_gpr != gpr_of(out, o);
            a.lea(w.r32(), x::ptr(x::Gp(), value.reg.r64(), std::uint32_t(amount.imm)));
            if (at_flags) state_->flags_offset = a.offset();
            e.store(out, o, w);
            e.set_narrow(out, o);
            return;
        }
        e.load64(w, value);
        const asmjit::InstId inst = (kind == T::Sll32 || kind == T::Sll64)   ? x::Inst::kIdShl
                                    : (kind == T::Srl32 || kind == T::Srl64) ? x::Inst::kIdShr
                                                                             : x::Inst::kIdSar;
        if (amount.form == IntValue::Form::Imm) {
            if ((amount.imm & 63) != 0) a.emit(inst, w.r64(), Imm(amount.imm & 63));
        } else {
            e.load32(x::rcx, amount);
            a.emit(inst, w.r64(), x::cl);
        }
        if (kind == T::Sll32 || kind == T::Srl32 || kind == T::Sra32) {
            if (w.id() == x::rax.id()) {
                e.store_sext32(out, o);
                return;
            }
            e.store(out, o, w);
            e.set_narrow(out, o);
            return;
        }
        e.store(out, o, w);
        return;
    }
    case T::Equal: case T::NotEqual: case T::Less: case T::LessEq: case T::Greater: case T::GreaterEq: {
        CC cc;
        if (!e.compare(kind, op.operands, op.operand_operations, o, cc)) return;
        const x::Gp d = e.result_reg(out, o);
        a.set(cc, x::al);
        a.movzx(d.r32(), x::al);
        e.store(out, o, d);
        e.set_word(out, o);
        if (is_gpr_kind(out)) {
            state_->flags_gpr = gpr_of(out, o);
            state_->flags_cc = cc;
            state_->flags_offset = a.offset();
        }
        return;
    }
    case T::EqualFloat: case T::LessFloat: case T::LessEqFloat:
    case T::EqualDouble: case T::LessDouble: case T::LessEqDouble: {
        const bool single = kind == T::EqualFloat || kind == T::LessFloat || kind == T::LessEqFloat;
        auto ucomi = [&](O kind) {
            a.emit(single ? x::Inst::kIdUcomiss : x::Inst::kIdUcomisd, x::xmm0, e.float_source(kind, o));
        };
        if (kind == T::EqualFloat || kind == T::EqualDouble) {
            // Equal and ordered.
            e.float_load(k0, o);
            ucomi(k1);
            a.sete(x::al);
            a.setnp(x::cl);
            a.and_(x::al, x::cl);
        } else {
            // a < b is b > a, which an unordered result never satisfies.
            e.float_load(k1, o);
            ucomi(k0);
            if (kind == T::LessFloat || kind == T::LessDouble) a.seta(x::al);
            else a.setae(x::al);
        }
        a.movzx(x::eax, x::al);
        e.store(out, o, x::rax);
        return;
    }
    case T::AddFloat: case T::SubFloat: case T::MulFloat: case T::DivFloat:
    case T::AddDouble: case T::SubDouble: case T::MulDouble: case T::DivDouble: {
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
        }
        e.float_load(k0, o);
        a.emit(inst, x::xmm0, e.float_source(k1, o));
        e.float_result(out, o);
        return;
    }
    case T::AlwaysFalse:
        a.xor_(x::eax, x::eax);
        e.store(out, o, x::rax);
        return;
    case T::AlwaysTrue: e.fail(); return;
    default: break;
    }

    if (!is_load(kind)) {
        e.fail();
        return;
    }
    switch (kind) {
    case T::LoadDword:
        e.load_dword(x::rax, k0, k1, o, 0);
        e.store(out, o, x::rax);
        return;
    case T::LoadWordLeft: case T::LoadWordRight: {
        const bool right = kind == T::LoadWordRight;
        e.address(x::rax, k0, k1, o, kBias);
        a.and_(x::eax, Imm(~3));
        e.translate();
        a.mov(x::edx, ram(x::rax, 4));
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

    // Sized loads, straight into the output's copy when it has one.
    e.address(x::rax, k0, k1, o, kBias);
    e.translate();
    const x::Gp d = e.result_reg(out, o);
    switch (kind) {
    case T::LoadWord: a.movsxd(d.r64(), ram(x::rax, 4)); break;
    case T::LoadWordU: a.mov(d.r32(), ram(x::rax, 4)); break;
    case T::LoadHalf: a.xor_(x::eax, Imm(2)); a.movsx(d.r64(), ram(x::rax, 2)); break;
    case T::LoadHalfU: a.xor_(x::eax, Imm(2)); a.movzx(d.r32(), ram(x::rax, 2)); break;
    case T::LoadByte: a.xor_(x::eax, Imm(3)); a.movsx(d.r64(), ram(x::rax, 1)); break;
    default: a.xor_(x::eax, Imm(3)); a.movzx(d.r32(), ram(x::rax, 1)); break;
    }
    e.store(out, o, d);
    if (kind != T::LoadWordU) e.set_word(out, o);
}

// ---- Unary operations -----------------------------------------------------------

void LiveGenerator::write_unary_op(const UnaryOperation& op, const InstructionOperands& o) {
    if (state_->suppressed()) return;
    Emit e(*state_);
    auto& a = e.a;
    const O out = op.output, in = op.input;
    if (writes_gpr_zero(out, o)) return;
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
                if (is_single(out)) a.movss(kPinXmms[to], from.as<x::Xmm>());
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
            a.mov(x::rax, Imm(std::int64_t(std::int32_t(std::uint32_t(o.imm16) << 16))));
        } else {
            e.relocated(x::rax, o);
            a.shl(x::eax, Imm(16));
            a.movsxd(x::rax, x::eax);
        }
        e.store(out, o, x::rax);
        return;
    case U::NegFloat: case U::AbsFloat:
        // The sign bit alone changes, as C's - and fabsf do.
        e.float_bits(x::rax, in, o);
        if (op.operation == U::NegFloat) a.xor_(x::eax, Imm(INT32_MIN));
        else a.and_(x::eax, Imm(0x7FFFFFFF));
        a.movd(x::xmm0, x::eax);
        e.float_result(out, o);
        return;
    case U::NegDouble: case U::AbsDouble:
        e.float_bits(x::rax, in, o);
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
        a.xorps(x::xmm0, x::xmm0);
        if (op.operation == U::CvtSW) a.cvtsi2ss(x::xmm0, x::eax);
        else a.cvtsi2sd(x::xmm0, x::eax);
        break;
    case U::CvtSL: case U::CvtDL: {
        a.xorps(x::xmm0, x::xmm0);
        const IntValue v = e.integer(in, o, x::rax);
        e.load64(x::rax, v);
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
        const bool inline_form = k == U::CvtWS || k == U::CvtWD || k == U::CvtLS || k == U::CvtLD ||
                                 k == U::TruncWS || k == U::TruncWD || k == U::TruncLS || k == U::TruncLD;
        if (inline_form) {
            const bool truncate = k == U::TruncWS || k == U::TruncWD || k == U::TruncLS || k == U::TruncLD;
            e.convert(to64, truncate, routine, single);
        } else {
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

// ---- Stores ------------------------------------------------------------------------

namespace {
// unit := the unit with the stored part of value put in, shifted by cl: the
// value shifted right into the low end for the left forms, left into the
// high end for the right forms. `value` is clobbered.
void merge_partial(x::Assembler& a, const x::Gp& unit, const x::Gp& value, bool right) {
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
    // The value is read after the address is translated, so nothing lives
    // across the lookup's call.
    auto value32 = [&](const x::Gp& dst) {
        if (is_lo32(op.value)) e.load_low_word(dst, *fpr_register(op.value, o), false);
        else e.load32(dst, e.integer(op.value, o, dst, true));
    };
    auto value64 = [&](const x::Gp& dst) { e.load64(dst, e.integer(op.value, o, dst)); };

    switch (op.kind) {
    case S::StoreWord: case S::StoreWordFpu: case S::StoreHalf: case S::StoreByte:
        e.address(x::rax, O::Rs, O::ImmS16, o, kBias);
        e.translate();
        value32(x::rcx);
        if (op.kind == S::StoreHalf) {
            a.xor_(x::eax, Imm(2));
            a.mov(ram(x::rax, 2), x::cx);
        } else if (op.kind == S::StoreByte) {
            a.xor_(x::eax, Imm(3));
            a.mov(ram(x::rax, 1), x::cl);
        } else {
            a.mov(ram(x::rax, 4), x::ecx);
        }
        return;
    case S::StoreDword: case S::StoreDwordFpu:
        // One translation for both words, as the C form's SD.
        e.address(x::rax, O::Rs, O::ImmS16, o, kBias);
        e.translate();
        value64(x::rcx);
        a.rol(x::rcx, Imm(32));
        a.mov(ram(x::rax, 8), x::rcx);
        return;
    case S::StoreWordLeft: case S::StoreWordRight: {
        const bool right = op.kind == S::StoreWordRight;
        e.address(x::rax, O::Rs, O::ImmS16, o, kBias);
        a.and_(x::eax, Imm(~3));
        e.translate();
        e.partial_shift(O::Rs, O::ImmS16, o, 3, right);
        a.mov(x::edx, ram(x::rax, 4));
        value32(x::r11);
        merge_partial(a, x::edx, x::r11d, right);
        a.mov(ram(x::rax, 4), x::edx);
        return;
    }
    case S::StoreDwordLeft: case S::StoreDwordRight: {
        const bool right = op.kind == S::StoreDwordRight;
        // The out-of-line path reads the whole value.
        if (is_gpr_kind(op.value) && gpr_of(op.value, o) != 0) e.gpr_value(gpr_of(op.value, o));
        const Label cold = a.newLabel(), back = a.newLabel();
        e.address(x::rax, O::Rs, O::ImmS16, o, kBias);
        a.and_(x::eax, Imm(~7));
        state_->fused_jump([&] { a.cmp(x::eax, Imm(kDirectSize - 4)); }, CC::kAE, cold);
        a.mov(x::rdx, ram(x::rax, 8));
        a.rol(x::rdx, Imm(32));
        e.partial_shift(O::Rs, O::ImmS16, o, 7, right);
        value64(x::r11);
        merge_partial(a, x::rdx, x::r11, right);
        a.rol(x::rdx, Imm(32));
        a.mov(ram(x::rax, 8), x::rdx);
        a.bind(back);
        const std::uint64_t lookup = address_of(state_->inputs.tlb_lookup);
        if (lookup == 0) e.fail();
        const std::uint64_t routine = right ? address_of(&live_routines::store_dword_right)
                                            : address_of(&live_routines::store_dword_left);
        const OperandKind value_kind = op.value;
        state_->cold_paths.push_back(
            [e, cold, back, lookup, routine, o, value_kind, live = state_->pinned.scratch_mask()]() mutable {
                auto& as = e.a;
                as.bind(cold);
                Emit::save_copies(as, live);
                // The value first: the address goes to a register that may hold a copy.
                e.load64(kArg2, e.integer(value_kind, o, kArg2));
                e.address(kArg1, O::Rs, O::ImmS16, o, 0);
                e.rdram_to(kArg0);
                as.mov(kArg3, Imm(lookup));
                e.call_address(routine);
                Emit::restore_copies(as, live);
                e.s.jump(back);
            });
        return;
    }
    default: e.fail(); return;
    }
}

// ---- Functions --------------------------------------------------------------------------

void LiveGenerator::begin_function(const std::string& name, std::size_t function_index) {
    State& s = *state_;
    Emit e(s);
    auto& a = s.a;
    if (s.in_function) end_function();
    s.in_function = true;
    s.function_name = name;
    s.function_index = function_index;
    const Label entry = s.entry_label(function_index);
    s.begun[function_index] = true;
    a.align(asmjit::AlignMode::kCode, 16);
    a.bind(entry);
    // The unwind tables describe exactly these six pushes and the spill area.
    a.push(x::rbx);
    a.push(x::rbp);
    a.push(x::r12);
    a.push(x::r13);
    a.push(x::r14);
    a.push(x::r15);
    a.sub(x::rsp, Imm(kSpillArea));
    s.ranges.push_back({entry, a.newLabel()});
    s.pinned = std::move(s.next_pinned);
    s.next_pinned.clear();
    s.loop_heads = std::move(s.next_loop_heads);
    s.next_loop_heads.clear();
    s.flow = std::move(s.next_flow);
    s.next_flow = {};
    s.current = -1;
    s.hoist = State::Hoist::None;
    s.narrow = s.words = 0;
    s.flags_offset = SIZE_MAX;
    a.mov(kRam, kArg0);
    a.sub(kRam, Imm(kBias));
    a.mov(kCtx, kArg1);
    // hi, lo and the condition flag start at zero, like the C form's locals.
    a.xor_(kCond.r32(), kCond.r32());
    a.xor_(kHi.r32(), kHi.r32());
    a.xor_(kLo.r32(), kLo.r32());
    if (auto it = inputs_.entry_hooks.find(function_index); it != inputs_.entry_hooks.end()) {
        e.rdram_to(kArg0);
        a.mov(kArg1, kCtx);
        a.mov(kArg2, Imm(it->second));
        e.call_address(address_of(inputs_.run_hook));
    }
    e.reload_pinned(s.flow.empty() ? kAllRegs : s.flow.live_in[0]);
}

namespace {
// The return hook, when the function has one, then the epilogue.
void emit_return(LiveGenerator::State& s, const LiveGeneratorInputs& inputs, std::size_t function_index) {
    Emit e(s);
    auto& a = s.a;
    e.flush_pinned();
    if (auto it = inputs.return_hooks.find(function_index); it != inputs.return_hooks.end()) {
        e.rdram_to(kArg0);
        a.mov(kArg1, kCtx);
        a.mov(kArg2, Imm(it->second));
        e.call_out(address_of(inputs.run_hook));
    }
    s.epilogue();
}
} // namespace

void LiveGenerator::return_from_function(const TranslationContext&, std::size_t function_index) {
    emit_return(*state_, inputs_, function_index);
}

void LiveGenerator::end_function() {
    State& s = *state_;
    if (!s.in_function) return;
    if (s.hoist == State::Hoist::Pending || s.hoist == State::Hoist::Taken) failed_ = true;
    s.settle_hoist();
    // Falling off the end of the body returns, as the end of a C function does.
    emit_return(s, inputs_, s.function_index);
    // Out-of-line paths extend nothing: what they read whole was made whole
    // before their jump.
    s.narrow = 0;
    for (auto& path : s.cold_paths) path();
    s.cold_paths.clear();
    s.a.bind(s.ranges.back().end);

    if (s.branch_open) failed_ = true;
    s.branch_open = false;
    for (const auto& [name, label] : s.labels) {
        if (!label.placed) failed_ = true;
    }
    for (auto& table : s.pending_tables) {
        State::ResolvedTable resolved;
        for (const std::string& name : table.names) {
            auto it = s.labels.find(name);
            if (it == s.labels.end() || !it->second.placed) {
                failed_ = true;
                break;
            }
            resolved.labels.push_back(it->second.label);
        }
        if (resolved.labels.size() != table.names.size()) continue;
        resolved.addresses = std::move(table.addresses);
        s.resolved_tables.push_back(std::move(resolved));
    }
    s.pending_tables.clear();
    s.labels.clear();
    s.in_function = false;
}

// ---- Calls ----------------------------------------------------------------------------------

namespace {
void call_looked_up(Emit& e) {
    auto& a = e.a;
    // Nothing reads the copies between the two calls.
    e.call_address(address_of(e.s.inputs.get_function));
    e.rdram_to(kArg0);
    a.mov(kArg1, kCtx);
    e.s.keep_in_block(2);
    a.call(x::rax);
    e.reload_pinned(e.s.live_after_call());
}
} // namespace

void LiveGenerator::call_by_address(std::uint32_t target_vram) {
    Emit e(*state_);
    e.flush_pinned();
    e.a.mov(kArg0.r32(), Imm(target_vram));
    call_looked_up(e);
}

void LiveGenerator::call_by_register(std::uint32_t reg) {
    Emit e(*state_);
    e.flush_pinned();
    if (reg == 0) e.a.xor_(kArg0.r32(), kArg0.r32());
    else e.a.mov(kArg0.r32(), gpr32(reg));
    call_looked_up(e);
}

void LiveGenerator::call_reference_symbol(const TranslationContext&, std::uint16_t section, std::size_t symbol_index,
                                          std::uint32_t target_section_offset) {
    State& s = *state_;
    Emit e(s);
    auto& a = s.a;
    e.flush_pinned();
    e.rdram_to(kArg0);
    a.mov(kArg1, kCtx);
    // mov rax, imm64 with the constant on an 8-byte boundary, so that patching
    // it is one atomic store; then call rax.
    while ((a.offset() + 2) % 8 != 0) a.nop();
    const std::uint64_t placeholder = section == SectionImport ? ~std::uint64_t(0) : ~std::uint64_t(1);
    const std::uint8_t mov_rax[2] = {0x48, 0xB8};
    a.embed(mov_rax, sizeof mov_rax);
    const std::size_t patch_offset = a.offset();
    a.embed(&placeholder, sizeof placeholder);
    a.call(x::rax);
    e.reload_pinned(s.live_after_call());
    if (section == SectionImport) s.import_calls.emplace(symbol_index, patch_offset);
    else s.reference_calls.push_back({section, target_section_offset, patch_offset});
}

void LiveGenerator::call_local_function(const TranslationContext&, std::size_t function_index) {
    State& s = *state_;
    Emit e(s);
    e.flush_pinned();
    e.rdram_to(kArg0);
    s.a.mov(kArg1, kCtx);
    s.keep_in_block(5);
    s.a.call(s.entry_label(function_index));
    e.reload_pinned(s.live_after_call());
    s.local_calls.push_back(function_index);
}

void LiveGenerator::call_by_name(const std::string&) { failed_ = true; }

// ---- Labels, branches and jump tables --------------------------------------------------------

namespace {
bool branch_on(Emit& e, const BranchCondition& condition, const InstructionOperands& o, const Label& target,
               bool when_true);
} // namespace

void LiveGenerator::jump_to_label(const std::string& label) {
    State& s = *state_;
    if (s.hoist == State::Hoist::Pending) {
        // The slot has run: the branch goes straight to its target.
        Emit e(s);
        // Whole where the branch goes; the way through keeps its narrow copies.
        s.widen_live(s.to_widen_at(label));
        if (branch_on(e, s.hoist_condition, s.hoist_operands, s.named(label).label, true)) s.hoist = State::Hoist::Taken;
        else s.hoist = State::Hoist::None;
        return;
    }
    s.settle_hoist();
    s.widen_all(s.to_widen_at(label));
    s.jump(s.named(label).label);
}

void LiveGenerator::place_label(const std::string& label) {
    State& s = *state_;
    if (s.hoist == State::Hoist::AwaitCopy) {
        // Something jumps to the slot's copy: it stays, and the way through
        // (which ran the slot already) jumps over it.
        s.hoist_skip = s.a.newLabel();
        s.widen_all(kAllRegs);
        s.jump(s.hoist_skip);
        s.hoist = State::Hoist::CopyKept;
    } else if (s.hoist != State::Hoist::CopyKept) {
        s.settle_hoist();
    }
    s.widen_all(s.to_widen_at(label));
    State::NamedLabel& l = s.named(label);
    if (l.placed) return;  // the first label of a name stays
    state_->flags_offset = SIZE_MAX;
    // A loop head starts a 16-byte fetch block when that costs a few bytes
    // of NOPs, run once on entering the loop.
    if (state_->loop_heads.count(label) != 0 && (16 - state_->a.offset() % 16) % 16 <= 10)
        state_->a.align(asmjit::AlignMode::kCode, 16);
    state_->a.bind(l.label);
    l.placed = true;
    s.narrow = s.words = s.narrow_at(label);
}

void LiveGenerator::declare_jump_table_addend(const JumpTable&, std::uint32_t) {}

namespace {
// A jump to `target` when the branch condition holds (or, with when_true
// false, when it does not). False when the condition cannot be emitted.
bool branch_on(Emit& e, const BranchCondition& condition, const InstructionOperands& o, const Label& target,
               bool when_true) {
    LiveGenerator::State& s = e.s;
    const auto [k0, k1] = condition.operands;
    const T comparison = condition.comparison;
    auto is_zero = [&](O k) { return k == O::Zero || (is_gpr_kind(k) && gpr_of(k, o) == 0); };
    auto is_flag = [&](O k) { return is_gpr_kind(k) && s.flags_gpr != 0 && gpr_of(k, o) == s.flags_gpr; };
    if (s.flags_offset == s.a.offset() && (comparison == T::Equal || comparison == T::NotEqual) &&
        ((is_flag(k0) && is_zero(k1)) || (is_zero(k0) && is_flag(k1)))) {
        // The register is (flags_cc ? 1 : 0): its test against zero is in the flags.
        const CC holds = comparison == T::NotEqual ? s.flags_cc : x::negateCond(s.flags_cc);
        s.keep_in_block(6);
        s.a.j(when_true ? holds : x::negateCond(holds), target);
        return true;
    }
    bool good = true;
    s.fused_jump(
        [&] {
            CC cc = CC::kEqual;
            good = e.compare(condition.comparison, condition.operands, condition.operand_operations, o, cc);
            return when_true ? cc : x::negateCond(cc);
        },
        target);
    return good;
}
} // namespace

void LiveGenerator::begin_branch(const BranchCondition& condition, const InstructionOperands& o) {
    State& s = *state_;
    s.settle_hoist();
    Emit e(s);
    const auto [op0, op1] = condition.operand_operations;
    const bool valid = !s.branch_open && (op0 == U::None || op0 == U::ToS64) && op1 == U::None && o.reloc_type == 0 &&
                       condition.comparison >= T::Equal && condition.comparison <= T::GreaterEq &&
                       !is_lo32(condition.operands[0]) && !is_lo32(condition.operands[1]) &&
                       !is_hi32(condition.operands[0]) && !is_hi32(condition.operands[1]);
    if (!valid) {
        failed_ = true;
        return;
    }
    // The slot first when it leaves what the branch compares alone.
    const std::ptrdiff_t i = s.current;
    if (!condition.likely && !condition.link && i >= 0 && std::size_t(i) + 1 < s.flow.instrs.size()) {
        const FlowInstr& branch = s.flow.instrs[std::size_t(i)];
        const FlowInstr& slot = s.flow.instrs[std::size_t(i) + 1];
        if (branch.branch && slot.plain && (slot.defs & branch.uses) == 0) {
            s.hoist = State::Hoist::Pending;
            s.hoist_condition = condition;
            s.hoist_operands = o;
            s.hoist_slot = s.flow.vram + 4 * std::uint32_t(i + 1);
            s.branch_open = true;
            return;
        }
    }
    s.widen_all(kAllRegs);
    s.open_branch = s.a.newLabel();
    // Skip the body when the condition does not hold.
    if (branch_on(e, condition, o, s.open_branch, false)) s.branch_open = true;
}

void LiveGenerator::end_branch() {
    State& s = *state_;
    if (s.hoist == State::Hoist::Taken) {
        s.hoist = State::Hoist::AwaitCopy;
        s.branch_open = false;
        s.flags_offset = SIZE_MAX;
        return;
    }
    if (s.hoist == State::Hoist::Pending) {
        // The body had no jump to take instead.
        failed_ = true;
        s.hoist = State::Hoist::None;
    }
    if (!s.branch_open) {
        failed_ = true;
        return;
    }
    s.widen_all(kAllRegs);
    s.words = 0;
    s.a.bind(s.open_branch);
    s.branch_open = false;
    s.flags_offset = SIZE_MAX;
}

void LiveGenerator::begin_switch(const TranslationContext& context, const JumpTable& table, std::uint32_t reg) {
    State& s = *state_;
    auto& a = s.a;
    State::PendingTable pending;
    for (std::uint32_t target : table.entries) pending.names.push_back(fmt::format("L_{:08X}", target));
    const std::size_t count = table.entries.size();
    pending.addresses = std::make_unique<std::uint64_t[]>(count == 0 ? 1 : count);
    const std::uint64_t addresses = reinterpret_cast<std::uint64_t>(pending.addresses.get());
    s.pending_tables.push_back(std::move(pending));

    // The register holds the table's address plus the entry's offset; the
    // C form dispatches on that offset divided by four.
    Emit e(s);
    RegSet live = 0;
    for (const std::string& name : s.pending_tables.back().names) live |= s.to_widen_at(name);
    s.widen_all(live);
    const IntValue entry = reg == 0 ? IntValue::constant(0) : e.gpr_value(reg, true);
    const bool relocatable =
        table.section_index < context.sections.size() && context.sections[table.section_index].relocatable;
    if (relocatable) {
        const TranslatedSection& section = context.sections[table.section_index];
        const std::uint64_t index = inputs_.section_indices.empty()
                                        ? table.section_index
                                        : (inputs_.section_indices[table.section_index] & 0xFFFF);
        if (inputs_.local_section_addresses == nullptr) failed_ = true;
        a.mov(x::r11, Imm(reinterpret_cast<std::uint64_t>(inputs_.local_section_addresses)));
        a.mov(x::ecx, x::dword_ptr(x::r11, std::int32_t(4 * index)));
        a.add(x::ecx, Imm(std::int32_t(table.vram - section.ram_addr)));
        e.load32(x::rax, entry);
        a.sub(x::eax, x::ecx);
    } else if (entry.form == IntValue::Form::Reg) {
        a.lea(x::eax, x::ptr(entry.reg.r64(), std::int32_t(0u - table.vram)));
    } else {
        e.load32(x::rax, entry);
        a.sub(x::eax, Imm(std::int32_t(table.vram)));
    }
    a.shr(x::eax, Imm(2));
    const Label stub = a.newLabel();
    s.stubs.push_back({s.function_name, table.jr_vram, table.vram, stub});
    s.fused_jump([&] { a.cmp(x::eax, Imm(std::int32_t(count))); }, CC::kAE, stub);
    a.mov(x::rcx, Imm(addresses));
    s.keep_in_block(3);
    a.jmp(x::qword_ptr(x::rcx, x::rax, 3));
}

void LiveGenerator::switch_case(std::uint32_t, const std::string&) {}
void LiveGenerator::switch_default(std::uint32_t, std::uint32_t) {}
void LiveGenerator::end_switch() {}

// ---- Checks, coprocessors and traps ------------------------------------------------------------

void LiveGenerator::check_float_mode(std::uint32_t) {}
void LiveGenerator::check_nan(std::uint32_t, bool) {}
void LiveGenerator::comment(const std::string& text) {
    // "0x<address>: <instruction>" starts each instruction.
    State& s = *state_;
    std::uint32_t address = 0;
    if (text.size() < 11 || text.compare(0, 2, "0x") != 0 ||
        std::from_chars(text.data() + 2, text.data() + 10, address, 16).ptr != text.data() + 10)
        return;
    s.current = s.flow.index_of(address);
    if (s.hoist == State::Hoist::AwaitCopy && address == s.hoist_slot) {
        s.hoist = State::Hoist::Suppress;
        return;
    }
    if (s.hoist == State::Hoist::CopyKept && address == s.hoist_slot) {
        s.hoist = State::Hoist::CopyRunning;
        return;
    }
    s.settle_hoist();
}

void LiveGenerator::read_status(std::uint32_t reg) {
    if (reg == 0) return;
    Emit e(*state_);
    e.flush_pinned();
    e.a.mov(kArg0, kCtx);
    e.call_out(address_of(inputs_.cop0_status_read));
    e.a.movsxd(x::rax, x::eax);
    e.set_gpr(reg, x::rax);
}

void LiveGenerator::write_status(std::uint32_t reg) {
    Emit e(*state_);
    e.flush_pinned();
    e.a.mov(kArg0, kCtx);
    if (reg == 0) e.a.xor_(kArg1.r32(), kArg1.r32());
    else e.a.mov(kArg1.r32(), gpr32(reg));
    e.call_out(address_of(inputs_.cop0_status_write));
}

void LiveGenerator::read_rounding_mode(std::uint32_t reg) {
    if (reg == 0) return;
    Emit e(*state_);
    e.flush_pinned();
    e.call_out(address_of(&live_routines::get_rounding_mode));
    e.a.movsxd(x::rax, x::eax);
    e.set_gpr(reg, x::rax);
}

void LiveGenerator::write_rounding_mode(std::uint32_t reg) {
    Emit e(*state_);
    e.flush_pinned();
    if (reg == 0) e.a.xor_(kArg0.r32(), kArg0.r32());
    else e.a.mov(kArg0, gpr64(reg));
    e.call_out(address_of(&live_routines::set_rounding_mode));
}

void LiveGenerator::multiply_divide(rabbitizer::InstrId::UniqueId instruction, std::uint32_t rs, std::uint32_t rt) {
    if (state_->suppressed()) return;
    Emit e(*state_);
    e.hi_lo();
    auto& a = e.a;
    auto load = [&](const x::Gp& dst, std::uint32_t reg, bool sign32, bool zero32) {
        if (reg == 0) {
            a.xor_(dst.r32(), dst.r32());
            return;
        }
        const IntValue v = e.gpr_value(reg, sign32 || zero32);
        if (sign32) {
            if (v.form == IntValue::Form::Reg) a.movsxd(dst.r64(), v.reg.r32());
            else a.movsxd(dst.r64(), low_half(v.mem));
        } else if (zero32) {
            e.load32(dst, v);
        } else {
            e.load64(dst, v);
        }
    };
    // A product that nothing reads is not kept.
    const State& st = *state_;
    const RegSet after = st.current >= 0 && std::size_t(st.current) < st.flow.live_out.size()
                             ? st.flow.live_out[std::size_t(st.current)]
                             : kAllRegs;
    const bool want_lo = (after & kLoBit) != 0, want_hi = (after & kHiBit) != 0;
    switch (instruction) {
    case Id::cpu_mult: case Id::cpu_multu: {
        const bool is_signed = instruction == Id::cpu_mult;
        load(x::rax, rs, is_signed, !is_signed);
        load(x::rcx, rt, is_signed, !is_signed);
        a.imul(x::rax, x::rcx);
        if (want_lo) a.movsxd(kLo, x::eax);
        if (want_hi) {
            a.shr(x::rax, Imm(32));
            a.movsxd(kHi, x::eax);
        }
        return;
    }
    case Id::cpu_dmult: case Id::cpu_dmultu:
        load(x::rax, rs, false, false);
        load(x::rcx, rt, false, false);
        if (instruction == Id::cpu_dmult) a.imul(x::rdx, x::rax, x::rcx);
        else a.mul(x::rdx, x::rax, x::rcx);
        if (want_lo) a.mov(kLo, x::rax);
        if (want_hi) a.mov(kHi, x::rdx);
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
        State& s = *state_;
        s.fused_jump([&] { a.test(divisor, divisor); }, CC::kZero, by_zero);
        if (is_signed) {
            const Label ordinary = a.newLabel();
            s.fused_jump([&] { a.cmp(divisor, Imm(-1)); }, CC::kNotEqual, ordinary);
            s.fused_jump(
                [&] {
                    if (wide) {
                        a.mov(x::rdx, Imm(INT64_MIN));
                        a.cmp(x::rax, x::rdx);
                    } else {
                        a.cmp(x::eax, Imm(INT32_MIN));
                    }
                },
                CC::kEqual, overflow);
            a.bind(ordinary);
            if (wide) a.cqo(x::rdx, x::rax);
            else a.cdq(x::edx, x::eax);
            a.idiv(remainder, dividend, divisor);
        } else {
            a.xor_(x::edx, x::edx);
            a.div(remainder, dividend, divisor);
        }
        if (wide) {
            a.mov(kLo, x::rax);
            a.mov(kHi, x::rdx);
        } else {
            a.movsxd(kLo, x::eax);
            a.movsxd(kHi, x::edx);
        }
        a.bind(done);
        // A zero divisor: the dividend as remainder, -1 as quotient (1 for a
        // negative signed dividend); the most negative value over -1: itself.
        s.cold_paths.push_back([st = &s, by_zero, overflow, done, wide, is_signed] {
            auto& a = st->a;
            a.bind(by_zero);
            if (wide) a.mov(kHi, x::rax);
            else a.movsxd(kHi, x::eax);
            a.mov(kLo, Imm(-1));
            if (is_signed) {
                a.mov(x::ecx, Imm(1));
                if (wide) a.test(x::rax, x::rax);
                else a.test(x::eax, x::eax);
                a.cmovs(kLo, x::rcx);
            }
            st->jump(done);
            if (is_signed) {
                a.bind(overflow);
                if (wide) a.mov(kLo, x::rax);
                else a.movsxd(kLo, x::eax);
                a.xor_(kHi.r32(), kHi.r32());
                st->jump(done);
            }
        });
        return;
    }
    default: return;
    }
}

void LiveGenerator::system_call(std::uint32_t vram) {
    if (inputs_.syscall_handler == nullptr) {
        failed_ = true;
        return;
    }
    Emit e(*state_);
    e.flush_pinned();
    e.rdram_to(kArg0);
    e.a.mov(kArg1, kCtx);
    e.a.mov(kArg2.r32(), Imm(vram));
    e.call_out(address_of(inputs_.syscall_handler));
}

void LiveGenerator::break_trap(std::uint32_t vram) {
    Emit e(*state_);
    e.flush_pinned();
    e.a.mov(kArg0.r32(), Imm(vram));
    e.call_out(address_of(inputs_.do_break));
}

void LiveGenerator::pause_thread() {
    Emit e(*state_);
    e.flush_pinned();
    e.rdram_to(kArg0);
    e.call_out(address_of(inputs_.pause_self));
}

void LiveGenerator::trigger_event(std::size_t event_index) {
    Emit e(*state_);
    e.flush_pinned();
    e.rdram_to(kArg0);
    e.a.mov(kArg1, kCtx);
    e.a.mov(kArg2.r32(), Imm(std::uint32_t(event_index + inputs_.base_event_index)));
    e.call_out(address_of(inputs_.trigger_event));
}

void init_live_generation() { configure_decoder(); }

void LiveGenerator::expect_function(const TranslationContext& context, std::size_t function_index) {
    const TranslatedFunction& function = context.functions[function_index];
    state_->next_pinned.choose(function.words);
    state_->next_flow = analyse_flow(context, function);
    auto& heads = state_->next_loop_heads;
    heads.clear();
    for (std::uint32_t head : state_->next_flow.loop_heads) heads.insert(fmt::format("L_{:08X}", head));
}

bool translate_function_live(LiveGenerator& generator, const TranslationContext& context, std::size_t function_index,
                             std::ostream& output, StaticFunctionLists& static_funcs, bool tag_reference_relocs) {
    generator.expect_function(context, function_index);
    return translate_function_with_generator(generator, context, function_index, output, static_funcs,
                                             tag_reference_relocs);
}

} // namespace N64Mavlen
