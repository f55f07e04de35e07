/*
 * Writes a translated function as C text, with the registers held in C locals that are loaded from
 * the context at the start and stored back before other code can look at it. prepare_function
 * comes first and works out which locals need storing at which instruction and which can be 32
 * bits wide; begin_function then declares them. at_instruction selects the names and the dirty
 * sets for the instruction, and the write methods format into shared scratch strings and emit.
 * Calls are wrapped in stores and loads, and check_written throws when a result would be missed by
 * the stores.
 */
#include "N64Mavlen/cgenerator.h"

#include <fmt/format.h>

#include <iterator>
#include <stdexcept>

namespace N64Mavlen {

namespace {

using Id = rabbitizer::InstrId::UniqueId;
using O = OperandKind;
using U = UnaryOpKind;
using T = TwoOperandOpKind;

// Scratch texts reused from one instruction to the next.
struct Scratch {
    // The strings have fixed uses that must not overlap: emit overwrites line,
    // format_two_operand_expr overwrites a and b, and registers holds declarations and runs of
    // stores or loads. A text that must outlive one of these calls belongs in another string.
    std::string a, b, output, old, expr, line, registers;
};
Scratch& scratch() {
    // One set per thread, so generators on different threads do not overwrite each other's text,
    // and the strings keep their capacity between instructions.
    thread_local Scratch s;
    return s;
}

template <typename... Args>
void append(std::string& out, fmt::format_string<Args...> format, Args&&... args) {
    fmt::format_to(std::back_inserter(out), format, std::forward<Args>(args)...);
}

template <typename... Args>
void emit(std::ostream& output, fmt::format_string<Args...> format, Args&&... args) {
    std::string& line = scratch().line;
    // Cleared before the arguments are formatted, so an argument may refer to the other scratch
    // strings but not to line itself.
    line.clear();
    append(line, format, std::forward<Args>(args)...);
    output << line;
}

// Which local each register names in the text being formatted: its 64-bit
// local rN, or its narrow local number k, rN_k, read as the 64-bit value.
struct ActiveNames {
    // A null table, or an entry of 0 in a table, stands for the 64-bit local.
    const RegisterNames* reads = nullptr;
    const RegisterNames* writes = nullptr;
    bool writing = false;
};
thread_local ActiveNames active;

class Naming {
public:
    // The previous names are saved before the new ones are set and come back when the scope ends,
    // also when a formatter throws. Copying is deleted because a second destructor would restore
    // them again.
    Naming(const RegisterNames* reads, const RegisterNames* writes) : saved_(active) { active = {reads, writes, false}; }
    ~Naming() { active = saved_; }
    Naming(const Naming&) = delete;
    Naming& operator=(const Naming&) = delete;

private:
    ActiveNames saved_;
};

void format_local(std::string& out, std::uint32_t reg, const RegisterNames* names, bool writing) {
    // With k = 2, register 4 is "r4_2" as a target and "U64(r4_2)" as a value; with k = 0 it is
    // "r4" in both places. A cast cannot stand on the left of an assignment, hence the split.
    const std::uint16_t k = names != nullptr ? (*names)[reg] : 0;
    if (k == 0) append(out, "r{}", reg);
    else if (writing) append(out, "r{}_{}", reg, k);
    else append(out, "U64(r{}_{})", reg, k);
}

// Stores of the locals of `gprs` and `fprs` into the context, each followed by "; ".
void append_stores(std::string& out, const std::bitset<32>& gprs, const std::bitset<32>& fprs,
                   const RegisterNames* names) {
    // Register 0 is skipped because it is constant and has no local. The names say which local
    // holds the value at the point of the stores, which may be a narrow one.
    for (std::uint32_t n = 1; n < 32; ++n) {
        if (!gprs.test(n)) continue;
        append(out, "ctx->r{} = ", n);
        format_local(out, n, names, false);
        out += "; ";
    }
    for (std::uint32_t n = 0; n < 32; ++n)
        if (fprs.test(n)) append(out, "ctx->f{} = f{}; ", n, n);
}

// Registers are the function's locals (see RegisterUse).
void format_gpr(std::string& out, std::uint32_t reg) {
    if (reg == 0) out += '0';
    else format_local(out, reg, active.writing ? active.writes : active.reads, active.writing);
}

// An operand formatted as the target of an assignment.
void format_target(std::string& out, O kind, const InstructionOperands& o) {
    // The flag covers just the target. A partial load formats the same register a second time as a
    // source, and that text needs the reading name.
    active.writing = true;
    CGenerator::format_operand(out, kind, o);
    active.writing = false;
}

bool is_lo32(O kind) { return kind == O::FdLo32 || kind == O::FsLo32 || kind == O::FtLo32; }

// An odd register's word: the high half of the even register below it with
// FR = 0, its own low half with FR = 1 (what the context's f_odd reaches).
std::optional<std::uint32_t> odd_word_register(O kind, const InstructionOperands& o) {
    if (!is_lo32(kind)) return std::nullopt;
    const std::uint32_t reg = *fpr_register(kind, o);
    if (reg % 2 == 0) return std::nullopt;
    return reg;
}

// "{output} = {expr};". A register's low word is written as the float of
// those bits, so that a local which float code uses stays a float (the
// compiler would otherwise keep it in an integer register and move it to and
// fro in float loops); an odd register's word goes into the half that the
// register mode selects.
void emit_assignment(std::ostream& output, O kind, const InstructionOperands& o, const std::string& target,
                     const std::string& expr) {
    // For f5 the word goes to f5.fl when fr_mode is set and to f4.u32_upper otherwise. odd_word
    // holds the value so that the expression appears once in the text.
    if (auto odd = odd_word_register(kind, o)) {
        emit(output,
             "{{ uint32_t odd_word = {}; if (fr_mode) f{}.fl = BITS_FL(odd_word); else f{}.u32_upper = odd_word; }}\n",
             expr, *odd, *odd - 1);
    } else if (is_lo32(kind)) {
        emit(output, "f{}.fl = BITS_FL({});\n", *fpr_register(kind, o), expr);
    } else {
        emit(output, "{} = {};\n", target, expr);
    }
}

// Forms a pair with unary_suffix: a parenthesis opened here has to be closed there. Lui with
// 0x8010 gives "S32(" and " << 16)" around the immediate.
std::string_view unary_prefix(U op) {
    switch (op) {
    case U::ToS32: return "S32(";
    case U::ToU32: return "U32(";
    case U::ToS64: return "SIGNED(";
    case U::Lui: return "S32(";
    case U::Mask5: case U::Mask6: return "(";
    case U::ToInt32: return "(int32_t)";
    case U::NegFloat: case U::NegDouble: return "-";
    case U::AbsFloat: return "fabsf(";
    case U::AbsDouble: return "fabs(";
    case U::SqrtFloat: return "sqrtf(";
    case U::SqrtDouble: return "sqrt(";
    case U::CvtSW: return "CVT_S_W(";
    case U::CvtWS: return "CVT_W_S(";
    case U::CvtDW: return "CVT_D_W(";
    case U::CvtWD: return "CVT_W_D(";
    case U::CvtDS: return "CVT_D_S(";
    case U::CvtSD: return "CVT_S_D(";
    case U::CvtDL: return "CVT_D_L(";
    case U::CvtLD: return "CVT_L_D(";
    case U::CvtSL: return "CVT_S_L(";
    case U::CvtLS: return "CVT_L_S(";
    case U::TruncWS: return "TRUNC_W_S(";
    case U::TruncWD: return "TRUNC_W_D(";
    case U::TruncLS: return "TRUNC_L_S(";
    case U::TruncLD: return "TRUNC_L_D(";
    // Rounding to nearest is to even, and out-of-range results are the
    // processor's, so these go through the header instead of lround or a cast.
    case U::RoundWS: return "ROUND_W_S(";
    case U::RoundWD: return "ROUND_W_D(";
    case U::RoundLS: return "ROUND_L_S(";
    case U::RoundLD: return "ROUND_L_D(";
    case U::CeilWS: return "CEIL_W_S(";
    case U::CeilWD: return "CEIL_W_D(";
    case U::CeilLS: return "CEIL_L_S(";
    case U::CeilLD: return "CEIL_L_D(";
    case U::FloorWS: return "FLOOR_W_S(";
    case U::FloorWD: return "FLOOR_W_D(";
    case U::FloorLS: return "FLOOR_L_S(";
    case U::FloorLD: return "FLOOR_L_D(";
    default: return "";
    }
}

std::string_view unary_suffix(U op) {
    switch (op) {
    case U::None: case U::ToU64: case U::ToInt32: case U::NegFloat: case U::NegDouble: return "";
    case U::Lui: return " << 16)";
    case U::Mask5: return " & 31)";
    case U::Mask6: return " & 63)";
    // Depends on the order of the enumeration: the kinds up to FloorLD that are not listed above
    // get a closing parenthesis, later ones get nothing. A kind added before FloorLD needs a
    // prefix that opens one.
    default: return std::uint32_t(op) > std::uint32_t(U::FloorLD) ? "" : ")";
    }
}

bool is_gpr_zero_output(O kind, const InstructionOperands& o) {
    // Register fields are compared as well as the kind, since the destination may be any of the
    // three fields. FPR 0 is an ordinary register and does not count.
    return (kind == O::Rd && o.rd == 0) || (kind == O::Rt && o.rt == 0) || (kind == O::Rs && o.rs == 0);
}

bool is_partial_load(T kind) {
    return kind == T::LoadDwordLeft || kind == T::LoadDwordRight || kind == T::LoadWordLeft ||
           kind == T::LoadWordRight;
}

} // namespace

// Indexed by the numeric value of the operation, so entries must stay in the order of the
// enumeration. A pair holds a function name and an operator: {"S32", "<<"} gives "S32(a << b)", a
// name alone gives a call with two arguments, an operator alone an infix expression, and two empty
// texts a constant.
const std::array<std::pair<std::string_view, std::string_view>, 47> CGenerator::two_operand_op_texts = {{
    {"ADD32", ""}, {"SUB32", ""}, {"", "+"}, {"", "-"}, {"", "+"}, {"", "+"}, {"", "-"}, {"", "-"},
    {"MUL_S", ""}, {"MUL_D", ""}, {"DIV_S", ""}, {"DIV_D", ""},
    {"", "&"}, {"", "|"}, {"~", "|"}, {"", "^"},
    {"S32", "<<"}, {"", "<<"}, {"S32", ">>"}, {"", ">>"}, {"S32", ">>"}, {"", ">>"},
    {"", "=="}, {"", "!="}, {"", "<"}, {"", "<="}, {"", ">"}, {"", ">="},
    {"", "=="}, {"", "<"}, {"", "<="}, {"", "=="}, {"", "<"}, {"", "<="},
    {"LD", ""}, {"MEM_W", ""}, {"MEM_WU", ""}, {"MEM_H", ""}, {"MEM_HU", ""}, {"MEM_B", ""}, {"MEM_BU", ""},
    {"do_ldl", ""}, {"do_ldr", ""}, {"do_lwl", ""}, {"do_lwr", ""},
    {"", ""}, {"", ""},
}};

void CGenerator::format_reloc_imm(std::string& out, const InstructionOperands& o) {
    const std::string_view prefix = o.reloc_tag_as_reference ? "REF_" : "";
    switch (o.reloc_type) {
    // Writes the immediate as a macro on the section index and the offset in the section, so that
    // the value follows from where the section is loaded. Other relocation types have no such form
    // and throw.
    case R_MIPS_HI16:
        append(out, "{}RELOC_HI16({}, {:#X})", prefix, o.reloc_section_index, o.reloc_target_section_offset);
        break;
    case R_MIPS_LO16:
        append(out, "{}RELOC_LO16({}, {:#X})", prefix, o.reloc_section_index, o.reloc_target_section_offset);
        break;
    default: throw std::runtime_error(fmt::format("Unexpected reloc type {}\n", o.reloc_type));
    }
}

void CGenerator::format_operand(std::string& out, OperandKind kind, const InstructionOperands& o) {
    auto lo32 = [&out](std::uint32_t reg) {
        // The even case needs no mode test, since the low word is in the register's own low half
        // in both modes.
        if (reg % 2 == 0) append(out, "FL_BITS(f{}.fl)", reg);
        else append(out, "(fr_mode ? FL_BITS(f{}.fl) : f{}.u32_upper)", reg, reg - 1);
    };
    switch (kind) {
    case O::Rd: format_gpr(out, o.rd); break;
    case O::Rs: format_gpr(out, o.rs); break;
    case O::Rt: format_gpr(out, o.rt); break;
    case O::Fd: append(out, "f{}.fl", o.fd); break;
    case O::Fs: append(out, "f{}.fl", o.fs); break;
    case O::Ft: append(out, "f{}.fl", o.ft); break;
    case O::FdDouble: append(out, "f{}.d", o.fd); break;
    case O::FsDouble: append(out, "f{}.d", o.fs); break;
    case O::FtDouble: append(out, "f{}.d", o.ft); break;
    case O::FdLo32: lo32(o.fd); break;
    case O::FsLo32: lo32(o.fs); break;
    case O::FtLo32: lo32(o.ft); break;
    // These kinds add no text to the output.
    case O::FdHi32: case O::FsHi32: case O::FtHi32: break;
    case O::FdRaw64: append(out, "f{}.u64", o.fd); break;
    case O::FsRaw64: append(out, "f{}.u64", o.fs); break;
    case O::FtRaw64: append(out, "f{}.u64", o.ft); break;
    case O::ImmU16:
        if (o.reloc_type == 0) append(out, "{:#X}", o.imm16);
        else format_reloc_imm(out, o);
        break;
    case O::ImmS16:
        if (o.reloc_type == 0) {
            // Sign-extended before printing, so 0xFFF8 appears as -0X8 and not as a large positive
            // offset.
            append(out, "{:#X}", std::int32_t(std::int16_t(o.imm16)));
        } else {
            // The cast gives a relocated low half the same sign extension that the plain immediate
            // gets above.
            out += "(int16_t)";
            format_reloc_imm(out, o);
        }
        break;
    case O::Sa: append(out, "{}", o.sa); break;
    case O::Sa32: append(out, "({} + 32)", o.sa); break;
    case O::C1cs: out += "c1cs"; break;
    case O::Hi: out += "hi"; break;
    case O::Lo: out += "lo"; break;
    case O::Zero: out += '0'; break;
    }
}

void CGenerator::format_operand_with(std::string& out, OperandKind kind, UnaryOpKind operation,
                                     const InstructionOperands& o) {
    out += unary_prefix(operation);
    format_operand(out, kind, o);
    out += unary_suffix(operation);
}

void CGenerator::format_two_operand_expr(std::string& out, TwoOperandOpKind kind,
                                         const std::array<OperandKind, 2>& kinds,
                                         const std::array<UnaryOpKind, 2>& operations, const InstructionOperands& o,
                                         std::string_view output) {
    // Overwrites a and b, so the caller must not pass an output text that lives in either of them.
    Scratch& s = scratch();
    s.a.clear();
    s.b.clear();
    format_operand_with(s.a, kinds[0], operations[0], o);
    format_operand_with(s.b, kinds[1], operations[1], o);
    const bool second_plain_zero = kinds[1] == O::Zero && operations[1] == U::None;
    const auto [function, op] = two_operand_op_texts[std::size_t(kind)];

    // Comparisons with a literal zero are shortened: a == 0 becomes "!a", and a != 0 becomes just
    // "a", which is enough for a condition.
    if (kind == T::Equal && second_plain_zero) {
        append(out, "!{}", s.a);
    } else if (kind == T::NotEqual && second_plain_zero) {
        out += s.a;
    } else if (kind == T::Less && !second_plain_zero && kinds[0] != O::Fs && kinds[0] != O::FsDouble) {
        // An integer comparison is spelled out as 1 or 0. Float comparisons, and those with a
        // literal zero, take the plain infix form further down.
        append(out, "{} {} {} ? 1 : 0", s.a, "<", s.b);
    } else if (is_partial_load(kind)) {
        // The register's old value is an argument because these loads replace just some of its
        // bytes.
        append(out, "{}(rdram, {}, {}, {})", function, output, s.a, s.b);
    } else if (!function.empty() && !op.empty()) {
        append(out, "{}({} {} {})", function, s.a, op, s.b);
    } else if (!function.empty()) {
        append(out, "{}({}, {})", function, s.a, s.b);
    } else if (!op.empty()) {
        append(out, "{} {} {}", s.a, op, s.b);
    } else {
        // No function and no operator remain for the constant conditions: AlwaysTrue gives 1 and
        // anything else that gets here gives 0.
        out += kind == T::AlwaysTrue ? '1' : '0';
    }
}

// A result written to GPR 0 is discarded: nothing is emitted.
void CGenerator::write_two_operand_op(const TwoOperandOperation& op, const InstructionOperands& operands) {
    if (is_gpr_zero_output(op.output, operands)) return;
    const Naming naming(reads_, writes_);
    Scratch& s = scratch();
    s.output.clear();
    format_target(s.output, op.output, operands);
    // A partial load merges into the value the register held before.
    s.old.clear();
    format_operand(s.old, op.output, operands);
    s.expr.clear();
    format_two_operand_expr(s.expr, op.operation, op.operands, op.operand_operations, operands, s.old);
    // Checked before anything is emitted, so a register missing from the stores stops the
    // translation here and does not leave a wrong line behind.
    check_written(op.output, operands);
    emit_assignment(output_, op.output, operands, s.output, s.expr);
}

void CGenerator::write_unary_op(const UnaryOperation& op, const InstructionOperands& operands) {
    if (is_gpr_zero_output(op.output, operands)) return;
    const Naming naming(reads_, writes_);
    Scratch& s = scratch();
    s.output.clear();
    format_target(s.output, op.output, operands);
    s.expr.clear();
    format_operand_with(s.expr, op.input, op.operation, operands);
    check_written(op.output, operands);
    emit_assignment(output_, op.output, operands, s.output, s.expr);
}

void CGenerator::write_store(const StoreOperation& op, const InstructionOperands& operands) {
    const Naming naming(reads_, writes_);
    Scratch& s = scratch();
    s.a.clear();
    s.b.clear();
    s.expr.clear();
    format_operand(s.a, O::Rs, operands);
    format_operand(s.b, O::ImmS16, operands);
    format_operand(s.expr, op.value, operands);
    // The three texts sit in separate scratch strings, as the forms below need them in different
    // orders: SD takes the value first, the partial stores take it last, and the MEM forms assign
    // it. A store changes no register, so check_written is not needed.
    const std::string& base = s.a;
    const std::string& offset = s.b;
    const std::string& value = s.expr;
    switch (op.kind) {
    case StoreOpKind::StoreDword:
    case StoreOpKind::StoreDwordFpu: emit(output_, "{}({}, {}, {});\n", "SD", value, offset, base); break;
    case StoreOpKind::StoreDwordLeft: emit(output_, "{}(rdram, {}, {}, {});\n", "do_sdl", offset, base, value); break;
    case StoreOpKind::StoreDwordRight: emit(output_, "{}(rdram, {}, {}, {});\n", "do_sdr", offset, base, value); break;
    case StoreOpKind::StoreWordLeft: emit(output_, "{}(rdram, {}, {}, {});\n", "do_swl", offset, base, value); break;
    case StoreOpKind::StoreWordRight: emit(output_, "{}(rdram, {}, {}, {});\n", "do_swr", offset, base, value); break;
    case StoreOpKind::StoreWord:
    case StoreOpKind::StoreWordFpu: emit(output_, "{}({}, {}) = {};\n", "MEM_W", offset, base, value); break;
    case StoreOpKind::StoreHalf: emit(output_, "{}({}, {}) = {};\n", "MEM_H", offset, base, value); break;
    case StoreOpKind::StoreByte: emit(output_, "{}({}, {}) = {};\n", "MEM_B", offset, base, value); break;
    default: throw std::runtime_error("Unhandled store op");
    }
}

void CGenerator::begin_function(const std::string& name, std::size_t) {
    // The emulated RAM and the register context never overlap; saying so lets
    // the compiler keep registers out of memory across stores to RAM.
    emit(output_, "MAVLEN_FUNC void {}(uint8_t* MAVLEN_RESTRICT rdram, mavlen_context* MAVLEN_RESTRICT ctx) {{\n"
                  "    uint64_t hi = 0, lo = 0, result = 0;\n"
                  "    int c1cs = 0;\n",
         name);
    // The register use must be set before this call, or the function gets no register locals.
    if (!use_) return;
    // Unused locals cost nothing: the compiler drops their loads.
    std::string& line = scratch().registers;
    auto declare = [&](std::string_view type, char prefix, const std::bitset<32>& set) {
        // The first item starts with a space and later ones with a comma, so r4 and r5 give "gpr
        // r4 = ctx->r4, r5 = ctx->r5;". An empty set must emit nothing, since a type without a
        // name would be left.
        line.clear();
        for (std::uint32_t n = 0; n < 32; ++n)
            if (set.test(n)) append(line, "{}{}{} = ctx->{}{}", line.empty() ? " " : ", ", prefix, n, prefix, n);
        if (!line.empty()) emit(output_, "    {}{};\n", type, line);
    };
    declare("gpr", 'r', use_->gprs);
    declare("fpr", 'f', use_->fprs);
    if (use_->odd_words) output_ << "    int fr_mode = MAVLEN_FR_MODE(ctx);\n";
}

// Starts a function from a clean state: 64-bit names everywhere and each written register counted
// as dirty, which is the setting that stores the most. The load text covers the registers in use
// and is built once, as it does not change within the function.
void CGenerator::set_register_use(const RegisterUse& use) {
    use_ = use;
    narrow_ = nullptr;
    reads_ = writes_ = nullptr;
    save_names_.fill(0);
    set_dirty(use.gprs_written, use.fprs_written);
    // set_dirty returns early when the sets equal those of the previous function, but the names
    // were just reset, so the text is rebuilt here regardless.
    make_save_text();
    load_text_.clear();
    for (std::uint32_t n = 1; n < 32; ++n)
        if (use.gprs.test(n)) append(load_text_, "r{} = ctx->r{}; ", n, n);
    for (std::uint32_t n = 0; n < 32; ++n)
        if (use.fprs.test(n)) append(load_text_, "f{} = ctx->f{}; ", n, n);
    // A callee may have written the status register.
    if (use.odd_words) load_text_ += "fr_mode = MAVLEN_FR_MODE(ctx); ";
    if (!load_text_.empty()) {
        // Each load ends in "; ", so the last space can turn into the line break. The indentation
        // goes in front because the loads start a new line.
        load_text_.back() = '\n';
        load_text_.insert(0, "    ");
    }
}

void CGenerator::set_dirty(const std::bitset<32>& gprs, const std::bitset<32>& fprs) {
    if (!use_) return;
    // Called for each instruction, so the text is rebuilt just when a set really changes.
    if (gprs == dirty_gprs_ && fprs == dirty_fprs_) return;
    // A register missing from the written ones would be stored from a local never set.
    if ((gprs & ~use_->gprs_written).any() || (fprs & ~use_->fprs_written).any())
        throw std::logic_error("dirty register outside the function's written registers");
    dirty_gprs_ = gprs;
    dirty_fprs_ = fprs;
    make_save_text();
}

void CGenerator::make_save_text() {
    save_text_.clear();
    append_stores(save_text_, dirty_gprs_, dirty_fprs_, &save_names_);
    if (!save_text_.empty()) {
        // Unlike the loads, the stores begin on a line that is already indented. They end with a
        // line break and the indentation for the statement that comes after them.
        save_text_.back() = '\n';
        save_text_ += "    ";
    }
}

void CGenerator::set_narrow_registers(const NarrowRegisters* narrow) {
    narrow_ = narrow;
    reads_ = writes_ = nullptr;
    // Passing null returns to the 64-bit locals. Otherwise this also emits declarations, so it
    // must be called where the C text can take one, ahead of the code that uses the locals.
    set_save_names(RegisterNames{});
    if (narrow == nullptr) return;
    std::string& line = scratch().registers;
    line.clear();
    // Numbers start at 1 because 0 means the 64-bit local. A count of 2 for register 4 declares
    // r4_1 and r4_2. They start at 0 so that none is read uninitialised.
    for (std::uint32_t n = 1; n < 32; ++n)
        for (std::uint16_t k = 1; k <= narrow->counts[n]; ++k) append(line, "{}r{}_{} = 0", line.empty() ? " " : ", ", n, k);
    if (!line.empty()) emit(output_, "    int32_t{};\n", line);
}

void CGenerator::at_instruction(std::size_t index) {
    // An index past the tables leaves the current names as they are.
    if (narrow_ == nullptr || index >= narrow_->reads.size()) return;
    reads_ = &narrow_->reads[index];
    writes_ = &narrow_->writes[index];
}

void CGenerator::save_at(std::size_t index) {
    if (narrow_ != nullptr && index < narrow_->saves.size()) set_save_names(narrow_->saves[index]);
}

// The analyses build on each other in this order: register use, effects of the known calls, dirty
// sets, then narrow locals. A function that is not analysed stops after the first and stores
// everything it writes at each save.
void CGenerator::prepare_function(const FunctionTranslation& translation) {
    translation_ = &translation;
    dirty_.reset();
    narrow_registers_.reset();
    set_register_use(translation.use);
    calls_.clear();
    callees_.clear();
    if (!translation.analysed) return;
    // Direct calls of functions whose effects the program's summary knows.
    const TranslationContext& context = translation.context;
    const std::size_t n = translation.instructions.size();
    // The summary must have an entry for each function, as it is indexed by function below, and
    // ids must run parallel to the instructions. A function with hook texts does without known
    // calls.
    if (context.context_effects.size() == context.functions.size() && translation.function.hook_texts.empty() &&
        translation.ids.size() == n) {
        for (std::size_t i = 0; i < n; ++i) {
            if (translation.ids[i] != Id::cpu_jal) continue;
            const auto& instr = translation.instructions[i];
            const auto callee = local_call_target(context, translation.function, instr.getVram(), instr.getBranchVramGeneric());
            if (!callee || !context.context_effects[*callee].known) continue;
            if (calls_.empty()) {
                // Sized at the first known call, so an empty vector means that there is none. Both
                // vectors are indexed by instruction, and the entries of other instructions stay
                // unknown.
                calls_.resize(n);
                callees_.resize(n);
            }
            // The callee's own effects are widened to what the calling convention allows, because
            // other code may take its place at run time.
            calls_[i] = call_site_effects(context.context_effects[*callee]);
            callees_[i] = *callee;
        }
    }
    const CallEffects* calls = calls_.empty() ? nullptr : &calls_;
    dirty_ = dirty_registers(translation, calls);
    // Hook texts read and write the context where the model has no write-backs.
    if (dirty_ && translation.function.hook_texts.empty())
        narrow_registers_ = narrow_registers(translation, dirty_->gprs, calls, &dirty_->entry_gprs);
    // Without the write-back sets a call stores everything: the summaries do not apply.
    if (!dirty_) calls_.clear();
    // The declarations are put off until at_instruction is first called with Place, because
    // begin_function has yet to write the function's head.
    narrow_pending_ = narrow_registers_.has_value();
}

void CGenerator::at_instruction(std::size_t index, InstructionPoint point) {
    // Place comes ahead of the instruction's label and text and sets up the stores. The other
    // points record which instruction is being written and select the names of its operands.
    if (point != InstructionPoint::Place) {
        current_ = index;
        at_instruction(index);
        return;
    }
    // The 32-bit locals are declared before the first instruction's text.
    if (narrow_pending_) {
        narrow_pending_ = false;
        set_narrow_registers(&*narrow_registers_);
    }
    if (dirty_ && index < dirty_->gprs.size()) {
        // The entry stores come first: they belong to the way out of the previous instruction, not
        // to the state selected for this one.
        store_entry(index);
        set_dirty(dirty_->gprs[index], dirty_->fprs[index]);
    }
    if (narrow_registers_) save_at(index);
}

// The stores on the fall-through into a loop's head, placed before its label:
// only the way in from the instruction before runs them.
void CGenerator::store_entry(std::size_t head) {
    // The first instruction has none before it to fall through from, and the names below are
    // looked up at head - 1.
    if (!use_ || head == 0 || head >= dirty_->entry_gprs.size()) return;
    const std::bitset<32>& gprs = dirty_->entry_gprs[head];
    const std::bitset<32>& fprs = dirty_->entry_fprs[head];
    if (gprs.none() && fprs.none()) return;
    if ((gprs & ~use_->gprs_written).any() || (fprs & ~use_->fprs_written).any())
        throw std::logic_error("entry store outside the function's written registers");
    // The values are still in the locals where the previous instruction left them, so its names
    // apply. Without narrow locals a null table selects the 64-bit ones.
    const RegisterNames* names =
        narrow_ != nullptr && head - 1 < narrow_->saves.size() ? &narrow_->saves[head - 1] : nullptr;
    std::string& text = scratch().registers;
    text.clear();
    append_stores(text, gprs, fprs, names);
    text.back() = '\n';
    output_ << "    " << text;
}

// A hook text may read and write the context, so the locals are written back
// before it and loaded again after it.
void CGenerator::hook_text(const std::string& text) {
    // The indentation is written first because the save text begins without one.
    output_ << "    ";
    save_registers();
    emit(output_, "    {}\n", text);
    load_registers();
}

bool CGenerator::returns_in_place(std::size_t index) const {
    return narrow_ != nullptr && index < narrow_->returns_in_place.size() && narrow_->returns_in_place[index];
}

void CGenerator::save_at_end() {
    if (narrow_ != nullptr) set_save_names(narrow_->end_saves);
}

void CGenerator::set_save_names(const RegisterNames& names) {
    // The save text contains the names, so it must be rebuilt whenever they change, even if the
    // dirty sets stay the same.
    if (names == save_names_) return;
    save_names_ = names;
    if (use_) make_save_text();
}

void CGenerator::save_registers() {
    // Writes the prepared text for the current dirty sets and names. Both must be set for this
    // point beforehand, which at_instruction does.
    if (use_) output_ << save_text_;
}

void CGenerator::load_registers() {
    if (use_) output_ << load_text_;
}

void CGenerator::call_out(std::string_view call) {
    // The analyses took a summarised call for a direct one: a call of another
    // kind there would find values where they did not put them.
    if (current_ < calls_.size() && calls_[current_].known && translation_ != nullptr &&
        translation_->ids[current_] == Id::cpu_jal)
        throw std::logic_error("a summarised direct call is made another way");
    // The callee sees the context and not the locals, so the dirty ones are stored before the
    // call. It may have changed the context, so the locals in use are loaded again after it.
    save_registers();
    output_ << call;
    load_registers();
    // What follows up to the next instruction finds the values in the 64-bit locals.
    set_save_names(RegisterNames{});
}

void CGenerator::call_out_known(std::string_view call, const ContextEffects& effects) {
    if (!use_) {
        output_ << call;
        return;
    }
    // Built in registers because the call's own text is in expr when call_local_function gets
    // here.
    std::string& text = scratch().registers;
    text.clear();
    // Stores the dirty registers that the callee may read. With r4 and r16 dirty and just r4 in
    // the read set, r16 stays in its local. The read set from call_site_effects also includes what
    // the callee may change: a register it leaves alone on some path is loaded back below and must
    // still hold the caller's value.
    append_stores(text, dirty_gprs_ & effects.gprs_read, dirty_fprs_ & effects.fprs_read, &save_names_);
    if (!text.empty()) {
        text.back() = '\n';
        text += "    ";
    }
    output_ << text << call;
    text.clear();
    // Registers that the callee does not change keep their value in the locals and need no load.
    for (std::uint32_t n = 1; n < 32; ++n)
        if (use_->gprs.test(n) && effects.gprs_changed.test(n)) append(text, "r{} = ctx->r{}; ", n, n);
    for (std::uint32_t n = 0; n < 32; ++n)
        if (use_->fprs.test(n) && effects.fprs_changed.test(n)) append(text, "f{} = ctx->f{}; ", n, n);
    // The effects used here tell nothing of the status register, so the mode is read again even
    // after a known call.
    if (use_->odd_words) text += "fr_mode = MAVLEN_FR_MODE(ctx); ";
    if (!text.empty()) {
        text.back() = '\n';
        output_ << "    " << text;
    }
    set_save_names(RegisterNames{});
}

void CGenerator::check_written(OperandKind kind, const InstructionOperands& operands) {
    if (!use_) return;
    bool listed = true;
    switch (kind) {
    case O::Rd: case O::Rs: case O::Rt: {
        const std::uint32_t reg = kind == O::Rd ? operands.rd : kind == O::Rs ? operands.rs : operands.rt;
        // A write to register 0 is discarded and needs no store.
        listed = reg == 0 || dirty_gprs_.test(reg);
        break;
    }
    default:
        if (auto reg = fpr_register(kind, operands)) {
            listed = dirty_fprs_.test(*reg);
            // An odd register's word may land in the even register below it, depending on the
            // mode, so both must be in the dirty set: for f5 that is f5 and f4.
            if (odd_word_register(kind, operands)) listed = listed && dirty_fprs_.test(*reg - 1);
        }
        break;
    }
    // A result that the saves would miss is lost at the next call: never emit it.
    // The dirty set holds every register the instruction being written writes.
    if (!listed) throw std::logic_error("register written outside the function's register use");
}

void CGenerator::end_function() {
    if (translation_ != nullptr) {
        // Falling off the end returns from wherever; store everything written.
        set_dirty(translation_->use.gprs_written, translation_->use.fprs_written);
        save_at_end();
        translation_ = nullptr;
        narrow_pending_ = false;
    }
    // Falling off the end returns as well.
    if (use_ && !save_text_.empty()) output_ << "    ";
    save_registers();
    // The empty statement is there for a label at the very end of the function: before C23 a label
    // has to be followed by a statement.
    output_ << ";}\n";
}

void CGenerator::call_by_address(std::uint32_t target_vram) {
    std::string& text = scratch().expr;
    text.clear();
    append(text, "LOOKUP_FUNC(0x{:08X})(rdram, ctx);\n", target_vram);
    call_out(text);
}

void CGenerator::call_by_register(std::uint32_t reg) {
    // The target is read where the write-backs are, past the delay slot.
    const Naming naming(&save_names_, nullptr);
    Scratch& s = scratch();
    s.a.clear();
    format_gpr(s.a, reg);
    s.expr.clear();
    append(s.expr, "LOOKUP_FUNC({})(rdram, ctx);\n", s.a);
    call_out(s.expr);
}

void CGenerator::call_reference_symbol(const TranslationContext& context, std::uint16_t section,
                                       std::size_t symbol_index, std::uint32_t) {
    // The special section numbers choose which symbol list the index refers to; a section that is
    // neither imports nor events means the reference symbols.
    const std::string& name = section == SectionImport  ? context.import_symbols[symbol_index].name
                              : section == SectionEvent ? context.event_symbols[symbol_index].name
                                                        : context.ref_symbols[symbol_index].name;
    call_by_name(name);
}

void CGenerator::call_local_function(const TranslationContext& context, std::size_t function_index) {
    if (current_ < calls_.size() && calls_[current_].known && translation_ != nullptr &&
        translation_->ids[current_] == Id::cpu_jal) {
        // The analyses took this call's effects from the predicted callee.
        if (callees_[current_] != function_index)
            throw std::logic_error("a direct call resolved to another function than its summary's");
        std::string& text = scratch().expr;
        text.clear();
        append(text, "{}(rdram, ctx);\n", context.functions[function_index].name);
        call_out_known(text, calls_[current_]);
        return;
    }
    call_by_name(context.functions[function_index].name);
}

// Stores and loads in full, as nothing is known here of what the callee touches.
void CGenerator::call_by_name(const std::string& name) {
    std::string& text = scratch().expr;
    text.clear();
    append(text, "{}(rdram, ctx);\n", name);
    call_out(text);
}

std::string label_name(LabelId label) {
    // Made for every branch and label, so without the formatter.
    std::string name;
    std::uint32_t n = label.value;
    if (label.kind == LabelId::Kind::Address) {
        name = "L_00000000";
        // Fills positions 9 down to 2 from the lowest nibble up, leaving the "L_" in front:
        // 0x80001234 gives "L_80001234". The eight digits are padded with zeros.
        for (int i = 9; i >= 2; --i, n >>= 4) name[std::size_t(i)] = "0123456789ABCDEF"[n & 15];
        return name;
    }
    name = label.kind == LabelId::Kind::AfterCall ? "after_" : "skip_";
    // Ten places are enough for the largest 32-bit number. The digits come lowest first and are
    // appended in reverse, so 12 ends as "12".
    char digits[10];
    int count = 0;
    do {
        digits[count++] = char('0' + n % 10);
        n /= 10;
    } while (n != 0);
    while (count > 0) name.push_back(digits[--count]);
    return name;
}

void CGenerator::jump_to_label(LabelId label) { emit(output_, "    goto {};\n", label_name(label)); }

void CGenerator::place_label(LabelId label) { emit(output_, "{}:\n", label_name(label)); }

void CGenerator::declare_jump_table_addend(const JumpTable& table, std::uint32_t reg) {
    const Naming naming(reads_, writes_);
    Scratch& s = scratch();
    s.a.clear();
    format_gpr(s.a, reg);
    // Copies the index while its register still holds it, as the register may be reused before the
    // jump. The jr address in the name keeps several tables apart and is how switch_default finds
    // the variable.
    emit(output_, "gpr jr_addend_{:08X} = {};\n", table.jr_vram, s.a);
}

void CGenerator::begin_branch(const BranchCondition& condition, const InstructionOperands& operands) {
    const Naming naming(reads_, writes_);
    Scratch& s = scratch();
    s.expr.clear();
    format_two_operand_expr(s.expr, condition.comparison, condition.operands, condition.operand_operations, operands,
                            "");
    // Leaves a block open that end_branch must close; what is written between them runs when the
    // branch is taken.
    emit(output_, "if ({}) {{\n", s.expr);
}

void CGenerator::end_branch() { output_ << "}\n"; }

// A jump table becomes a table of label addresses and one indirect jump: the
// host compiler turns a switch of gotos into a chain of compares instead.
// Its entries come in order, so entry k is the label at index k.
void CGenerator::begin_switch(const TranslationContext&, const JumpTable& table, std::uint32_t) {
    switch_cases_ = 0;
    // Opens the enclosing block and the array. switch_default closes the array and end_switch the
    // block, so the three must come in that order, with the cases after the first.
    emit(output_, "{{ static void* const jump_table_{:08X}[] = {{\n", table.jr_vram);
}

void CGenerator::switch_case(std::uint32_t case_index, LabelId label) {
    // Entries have no index of their own in the text. A skipped or repeated one would shift the
    // labels after it, so it is refused.
    if (case_index != switch_cases_) throw std::logic_error("jump table entries out of order");
    ++switch_cases_;
    emit(output_, "&&{},\n", label_name(label));
}

void CGenerator::switch_default(std::uint32_t jr_vram, std::uint32_t table_vram) {
    if (switch_cases_ == 0) {
        // An array without entries still needs an initialiser. No jump is emitted for it, and
        // control goes straight to the error call.
        output_ << "0};\n";
    } else {
        // The saved index is a byte offset, so shifting by 2 gives the entry number. With five
        // entries, 0x10 is entry 4 and jumps, while 0x14 is entry 5, fails the bound and goes on
        // to switch_error.
        emit(output_,
             "}};\n    if (__builtin_expect((jr_addend_{0:08X} >> 2) < {1}, 1)) "
             "goto *jump_table_{0:08X}[jr_addend_{0:08X} >> 2];\n",
             jr_vram, switch_cases_);
    }
    output_ << "    ";
    // The locals are stored first so that the context is up to date when the error is reported.
    save_registers();
    emit(output_, "switch_error(__func__, 0x{:08X}, 0x{:08X});\n", jr_vram, table_vram);
}

void CGenerator::end_switch() { output_ << "}\n"; }

void CGenerator::return_from_function(const TranslationContext& context, std::size_t) {
    // The caller finds the results in the context, so the stores must come before the return. The
    // trace line goes between the two.
    save_registers();
    if (context.trace_mode) output_ << "TRACE_RETURN()\n    ";
    output_ << "return;\n";
}

// Ends with the indentation for the instruction itself, which is written right after this check.
void CGenerator::check_float_mode(std::uint32_t fpr) { emit(output_, "CHECK_FR(ctx, {});\n    ", fpr); }

void CGenerator::check_nan(std::uint32_t fpr, bool is_double) {
    emit(output_, "NAN_CHECK(f{}.{}); ", fpr, is_double ? "d" : "fl");
}

void CGenerator::read_status(std::uint32_t reg) {
    // Register 0 discards the value, so the read is not emitted at all.
    if (reg == 0) return;
    check_written(O::Rt, InstructionOperands{.rt = reg});
    std::string& target = scratch().output;
    target.clear();
    // The target is named straight from the write table, without setting the active names, as no
    // operand is formatted.
    format_local(target, reg, writes_, true);
    emit(output_, "{} = cop0_status_read(ctx);\n", target);
}

void CGenerator::write_status(std::uint32_t reg) {
    const Naming naming(reads_, writes_);
    Scratch& s = scratch();
    s.a.clear();
    format_gpr(s.a, reg);
    // The helper is given the context, so the dirty locals are stored first. Nothing is loaded
    // afterwards: the locals remain the current values.
    save_registers();
    emit(output_, "cop0_status_write(ctx, {});", s.a);
    // FR may have changed, and with it where odd registers' words are.
    if (use_ && use_->odd_words) output_ << " fr_mode = MAVLEN_FR_MODE(ctx);";
}

void CGenerator::read_rounding_mode(std::uint32_t reg) {
    if (reg == 0) return;
    check_written(O::Rt, InstructionOperands{.rt = reg});
    std::string& target = scratch().output;
    target.clear();
    format_local(target, reg, writes_, true);
    emit(output_, "{} = get_cop1_cs();\n", target);
}

// Needs no stores, unlike write_status, as the helper is not given the context.
void CGenerator::write_rounding_mode(std::uint32_t reg) {
    const Naming naming(reads_, writes_);
    Scratch& s = scratch();
    s.a.clear();
    format_gpr(s.a, reg);
    emit(output_, "set_cop1_cs({});\n", s.a);
}

void CGenerator::multiply_divide(rabbitizer::InstrId::UniqueId instruction, std::uint32_t rs, std::uint32_t rt) {
    const Naming naming(reads_, writes_);
    Scratch& s = scratch();
    s.a.clear();
    s.b.clear();
    format_gpr(s.a, rs);
    format_gpr(s.b, rt);
    const std::string& a = s.a;
    const std::string& b = s.b;
    // With hi read nowhere after it, a product is its low word: a 32-bit
    // multiplication, which the host compiler can keep in 32-bit lanes.
    const bool hi_read = translation_ == nullptr || (translation_->flow.live_after(current_) & kHiBit) != 0;
    switch (instruction) {
    case Id::cpu_mult:
    case Id::cpu_multu:
        // The low word of a product is the same for signed and unsigned factors, so both
        // instructions share this form. For 0xFFFFFFFF times 2 it is 0xFFFFFFFE either way, while
        // hi would be -1 for mult and 1 for multu.
        if (!hi_read) {
            emit(output_, "lo = S32(U32({}) * U32({}));\n", a, b);
            break;
        }
        if (instruction == Id::cpu_multu) {
            // The factors are widened to 64 bits before multiplying, or the upper half would be
            // lost. Both halves are then sign-extended into lo and hi, as the processor does for
            // 32-bit results.
            emit(output_, "result = U64(U32({})) * U64(U32({})); lo = S32(result >> 0); hi = S32(result >> 32);\n", a,
                 b);
            break;
        }
        emit(output_, "result = S64(S32({})) * S64(S32({})); lo = S32(result >> 0); hi = S32(result >> 32);\n", a, b);
        break;
    case Id::cpu_dmult: emit(output_, "DMULT(S64({}), S64({}), &lo, &hi);\n", a, b); break;
    case Id::cpu_dmultu: emit(output_, "DMULTU(U64({}), U64({}), &lo, &hi);\n", a, b); break;
    // A plain / would trap on the host for a zero divisor and for INT32_MIN / -1.
    case Id::cpu_div: emit(output_, "DIV32(S32({}), S32({}), &lo, &hi);\n", a, b); break;
    case Id::cpu_divu: emit(output_, "DIVU32(U32({}), U32({}), &lo, &hi);\n", a, b); break;
    case Id::cpu_ddiv: emit(output_, "DDIV(S64({}), S64({}), &lo, &hi);\n", a, b); break;
    case Id::cpu_ddivu: emit(output_, "DDIVU(U64({}), U64({}), &lo, &hi);\n", a, b); break;
    default: break;
    }
}

void CGenerator::system_call(std::uint32_t vram) {
    std::string& text = scratch().expr;
    text.clear();
    append(text, "mavlen_syscall_handler(rdram, ctx, 0x{:08X});\n", vram);
    // Goes through call_out like a call to a function, because the handler is given the context
    // and may read and change registers.
    call_out(text);
}

// The traps and the idle loop never return, so nothing is loaded after them.
void CGenerator::break_trap(std::uint32_t vram) {
    save_registers();
    emit(output_, "do_break({});\n", vram);
}

void CGenerator::pause_thread() {
    save_registers();
    output_ << "pause_self(rdram);\n";
}

void CGenerator::trigger_event(std::size_t event_index) {
    std::string& text = scratch().expr;
    text.clear();
    // The index is relative: base_event_index is added when the generated code runs, so the text
    // does not depend on where the events end up.
    append(text, "mavlen_trigger_event(rdram, ctx, base_event_index + {});\n", event_index);
    call_out(text);
}

// The text must be a single line, since a line break would end the C comment and leave the rest as
// code.
void CGenerator::comment(const std::string& text) { emit(output_, "// {}\n", text); }

} // namespace N64Mavlen
