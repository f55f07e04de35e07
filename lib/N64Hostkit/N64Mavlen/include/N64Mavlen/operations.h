#pragma once
// Instruction semantics shared by the translation driver and the generators:
// for most instructions a constant row says which operation to perform, where
// its inputs come from and where the result goes.
#include "rabbitizer.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace N64Mavlen {

// Where an input is read from or a result written to, resolved against the
// instruction's InstructionOperands.
enum class OperandKind : std::uint32_t {
    Rd = 0,  // general register named by the rd field (64-bit)
    Rs = 1,  // general register named by the rs field
    Rt = 2,  // general register named by the rt field
    Fd = 3,  // FPU register fd as a single-precision float
    Fs = 4,  // FPU register fs as a single-precision float
    Ft = 5,  // FPU register ft as a single-precision float
    FdDouble = 6,  // FPU register fd as a double
    FsDouble = 7,  // fs as a double
    FtDouble = 8,  // ft as a double
    FdLo32 = 9,  // fd as its low 32-bit word (the word mtc1 and mfc1 move)
    FsLo32 = 10,  // fs as its low 32-bit word
    FtLo32 = 11,  // ft as its low 32-bit word
    FdHi32 = 12,  // fd as its high 32-bit word
    FsHi32 = 13,  // fs as its high 32-bit word
    FtHi32 = 14,  // ft as its high 32-bit word
    FdRaw64 = 15,  // fd as its raw 64 bits
    FsRaw64 = 16,  // fs as its raw 64 bits
    FtRaw64 = 17,  // ft as its raw 64 bits
    ImmU16 = 18,  // the 16-bit immediate, zero-extended; with a relocation, the relocated high half
    ImmS16 = 19,  // the 16-bit immediate, sign-extended; with a relocation, the relocated low half
    Sa = 20,  // the shift-amount field
    Sa32 = 21,  // the shift-amount field plus 32
    C1cs = 22,  // the FPU condition flag, a local of the translated function
    Hi = 23,  // the per-function hi register
    Lo = 24,  // the per-function lo register
    Zero = 25,  // the constant 0
};

// An operation on one value; in two-operand and branch rows, the adjustment of
// each operand before the operation.
enum class UnaryOpKind : std::uint32_t {
    None = 0,  // the value unchanged
    ToS32 = 1,  // low 32 bits, sign-extended to 64
    ToU32 = 2,  // low 32 bits, zero-extended to 64
    ToS64 = 3,  // the 64-bit value taken as signed (for signed comparisons and arithmetic shifts)
    ToU64 = 4,  // the 64-bit value taken as unsigned (the register's natural form)
    Lui = 5,  // the value shifted left by 16, low 32 bits sign-extended (load upper immediate)
    Mask5 = 6,  // the value AND 31 (32-bit variable shift amounts)
    Mask6 = 7,  // the value AND 63 (64-bit variable shift amounts)
    ToInt32 = 8,  // the value as a signed 32-bit integer, sign-extended into the destination
    NegFloat = 9,  // single-precision negation
    NegDouble = 10,  // double-precision negation
    AbsFloat = 11,  // single-precision absolute value
    AbsDouble = 12,  // double-precision absolute value
    SqrtFloat = 13,  // single-precision square root
    SqrtDouble = 14,  // double-precision square root
    CvtSW = 15,  // 32-bit integer to single (cvt.s.w)
    CvtWS = 16,  // single to 32-bit integer (cvt.w.s)
    CvtDW = 17,  // 32-bit integer to double (cvt.d.w)
    CvtWD = 18,  // double to 32-bit integer (cvt.w.d)
    CvtDS = 19,  // single to double (cvt.d.s)
    CvtSD = 20,  // double to single (cvt.s.d)
    CvtDL = 21,  // 64-bit integer to double (cvt.d.l)
    CvtLD = 22,  // double to 64-bit integer (cvt.l.d)
    CvtSL = 23,  // 64-bit integer to single (cvt.s.l)
    CvtLS = 24,  // single to 64-bit integer (cvt.l.s)
    TruncWS = 25,  // single to 32-bit integer, toward zero
    TruncWD = 26,  // double to 32-bit integer, toward zero
    TruncLS = 27,  // single to 64-bit integer, toward zero
    TruncLD = 28,  // double to 64-bit integer, toward zero
    RoundWS = 29,  // single to 32-bit integer, to nearest
    RoundWD = 30,  // double to 32-bit integer, to nearest
    RoundLS = 31,  // single to 64-bit integer, to nearest
    RoundLD = 32,  // double to 64-bit integer, to nearest
    CeilWS = 33,  // single to 32-bit integer, toward +infinity
    CeilWD = 34,  // double to 32-bit integer, toward +infinity
    CeilLS = 35,  // single to 64-bit integer, toward +infinity
    CeilLD = 36,  // double to 64-bit integer, toward +infinity
    FloorWS = 37,  // single to 32-bit integer, toward -infinity
    FloorWD = 38,  // double to 32-bit integer, toward -infinity
    FloorLS = 39,  // single to 64-bit integer, toward -infinity
    FloorLD = 40,  // double to 64-bit integer, toward -infinity
};

// An operation on two values. Comparisons give 1 or 0 and are the conditions
// of branch rows; loads read at operand 1 + operand 2.
enum class TwoOperandOpKind : std::uint32_t {
    Add32 = 0,  // 32-bit sum, sign-extended to 64
    Sub32 = 1,  // 32-bit difference, sign-extended to 64
    Add64 = 2,  // 64-bit sum (wrapping)
    Sub64 = 3,  // 64-bit difference (wrapping)
    AddFloat = 4,  // single sum
    AddDouble = 5,  // double sum
    SubFloat = 6,  // single difference
    SubDouble = 7,  // double difference
    MulFloat = 8,  // single product
    MulDouble = 9,  // double product
    DivFloat = 10,  // single quotient
    DivDouble = 11,  // double quotient
    And = 12,  // bitwise and
    Or = 13,  // bitwise or
    Nor = 14,  // bitwise not of the or
    Xor = 15,  // bitwise exclusive or
    Sll32 = 16,  // left shift, low 32 bits of the result sign-extended
    Sll64 = 17,  // 64-bit left shift
    Srl32 = 18,  // right shift of the (zero-extended) operand, low 32 bits of the result sign-extended
    Srl64 = 19,  // 64-bit logical right shift
    Sra32 = 20,  // right shift of the signed operand, low 32 bits of the result sign-extended
    Sra64 = 21,  // 64-bit arithmetic right shift
    Equal = 22,  // integer equal
    NotEqual = 23,  // integer not equal
    Less = 24,  // integer less than
    LessEq = 25,  // integer less than or equal
    Greater = 26,  // integer greater than
    GreaterEq = 27,  // integer greater than or equal
    EqualFloat = 28,  // single ==, false when either value is NaN
    LessFloat = 29,  // single <, false on NaN
    LessEqFloat = 30,  // single <=, false on NaN
    EqualDouble = 31,  // double ==, false on NaN
    LessDouble = 32,  // double <, false on NaN
    LessEqDouble = 33,  // double <=, false on NaN
    LoadDword = 34,  // 64-bit load
    LoadWord = 35,  // 32-bit load, sign-extended
    LoadWordU = 36,  // 32-bit load, zero-extended
    LoadHalf = 37,  // 16-bit load, sign-extended
    LoadHalfU = 38,  // 16-bit load, zero-extended
    LoadByte = 39,  // 8-bit load, sign-extended
    LoadByteU = 40,  // 8-bit load, zero-extended
    LoadDwordLeft = 41,  // unaligned left part of a doubleword, merged into the output register's old value (ldl)
    LoadDwordRight = 42,  // unaligned right part of a doubleword, merged (ldr)
    LoadWordLeft = 43,  // unaligned left part of a word, merged (lwl)
    LoadWordRight = 44,  // unaligned right part of a word, merged (lwr)
    AlwaysTrue = 45,  // the constant 1
    AlwaysFalse = 46,  // the constant 0
};

enum class StoreOpKind : std::uint32_t {
    StoreDword = 0,       // sd
    StoreDwordLeft = 1,   // sdl
    StoreDwordRight = 2,  // sdr
    StoreWord = 3,        // sw
    StoreWordLeft = 4,    // swl
    StoreWordRight = 5,   // swr
    StoreHalf = 6,        // sh
    StoreByte = 7,        // sb
    StoreDwordFpu = 8,    // sdc1
    StoreWordFpu = 9,     // swc1
};

struct UnaryOperation {
    UnaryOpKind operation;
    OperandKind output;
    OperandKind input;
    bool fr_check;   // floating-point register-mode check on every FPR operand
    bool nan_check;  // NaN check on the FPR input
    bool operator==(const UnaryOperation&) const = default;
};

struct TwoOperandOperation {
    TwoOperandOpKind operation;
    OperandKind output;
    std::array<UnaryOpKind, 2> operand_operations;
    std::array<OperandKind, 2> operands;
    bool fr_check;
    bool nan_check;
    bool operator==(const TwoOperandOperation&) const = default;
};

struct BranchCondition {
    TwoOperandOpKind comparison;
    std::array<UnaryOpKind, 2> operand_operations;
    std::array<OperandKind, 2> operands;
    bool link;    // the branch also calls
    bool likely;  // the delay slot is skipped when the branch is not taken
    bool operator==(const BranchCondition&) const = default;
};

struct StoreOperation {
    StoreOpKind kind;
    OperandKind value;
    bool operator==(const StoreOperation&) const = default;
};

// The decoded fields of one instruction as the generator operations get them.
struct InstructionOperands {
    std::uint32_t rd = 0;
    std::uint32_t rs = 0;
    std::uint32_t rt = 0;
    std::uint32_t sa = 0;
    std::uint32_t fd = 0;
    std::uint32_t fs = 0;
    std::uint32_t ft = 0;
    std::uint32_t cop1_cs = 0;
    std::uint16_t imm16 = 0;
    bool reloc_tag_as_reference = false;
    std::uint8_t reloc_type = 0;  // 0 none, 4 R_MIPS_26, 5 R_MIPS_HI16, 6 R_MIPS_LO16
    std::uint32_t reloc_section_index = 0;
    std::uint32_t reloc_target_section_offset = 0;
};

// The four tables, filled at static initialisation and never changed; no id
// is in more than one.
extern const std::unordered_map<rabbitizer::InstrId::UniqueId, UnaryOperation> unary_operations;
extern const std::unordered_map<rabbitizer::InstrId::UniqueId, TwoOperandOperation> two_operand_operations;
extern const std::unordered_map<rabbitizer::InstrId::UniqueId, BranchCondition> branch_conditions;
extern const std::unordered_map<rabbitizer::InstrId::UniqueId, StoreOperation> store_operations;

// The FPU register an FPR operand kind names (fd, fs or ft); nothing for the
// other kinds.
std::optional<std::uint32_t> fpr_register(OperandKind kind, const InstructionOperands& operands);
// For the kinds whose values are NaN-checked (single and double views):
// whether the value is a double. Nothing for the raw-word kinds and non-FPR kinds.
std::optional<bool> nan_check_is_double(OperandKind kind);

// The checks a row asks for, in the order they are emitted: register-mode
// checks (FPU register numbers) and NaN checks (register, is double).
struct FloatChecks {
    std::vector<std::uint32_t> mode;
    std::vector<std::pair<std::uint32_t, bool>> nan;
};
FloatChecks float_checks(const UnaryOperation& row, const InstructionOperands& operands);
FloatChecks float_checks(const TwoOperandOperation& row, const InstructionOperands& operands);
FloatChecks float_checks(const StoreOperation& row, const InstructionOperands& operands);

} // namespace N64Mavlen
