/*
 * Describes N64 CPU instructions as table rows, so that code using them can look up an instruction
 * id instead of handling each opcode by hand. A row names the operation, the operand kinds it
 * reads and, where there is a result, the kind it writes. The float_checks overloads then join a
 * row with the register numbers of one decoded instruction and list which FPU registers need a
 * register-mode check and which need a NaN check. The tables are filled during static
 * initialization, so initializers of static objects in other source files must not rely on them.
 */
#include "N64Mavlen/operations.h"

namespace N64Mavlen {

namespace {
using Id = rabbitizer::InstrId::UniqueId;
using O = OperandKind;
using U = UnaryOpKind;
using T = TwoOperandOpKind;
using S = StoreOpKind;
} // namespace

// Every row; div and divu mean the decoder's standard ids. The overflow-trapping
// adds and subtractions share the rows of their wrapping forms, and the
// unordered and signalling compares those of their ordered counterparts.
const std::unordered_map<Id, UnaryOperation> unary_operations = {
    {Id::cpu_lui, {U::Lui, O::Rt, O::ImmU16, false, false}},
    {Id::cpu_mthi, {U::None, O::Hi, O::Rs, false, false}},
    {Id::cpu_mtlo, {U::None, O::Lo, O::Rs, false, false}},
    {Id::cpu_mfhi, {U::None, O::Rd, O::Hi, false, false}},
    {Id::cpu_mflo, {U::None, O::Rd, O::Lo, false, false}},
    {Id::cpu_mtc1, {U::None, O::FsLo32, O::Rt, false, false}},
    {Id::cpu_mfc1, {U::ToInt32, O::Rt, O::FsLo32, false, false}},
    {Id::cpu_dmtc1, {U::None, O::FsRaw64, O::Rt, false, false}},
    {Id::cpu_dmfc1, {U::None, O::Rt, O::FsRaw64, false, false}},
    {Id::cpu_mov_s, {U::None, O::Fd, O::Fs, true, false}},
    {Id::cpu_mov_d, {U::None, O::FdDouble, O::FsDouble, true, false}},
    {Id::cpu_neg_s, {U::NegFloat, O::Fd, O::Fs, true, true}},
    {Id::cpu_neg_d, {U::NegDouble, O::FdDouble, O::FsDouble, true, true}},
    {Id::cpu_abs_s, {U::AbsFloat, O::Fd, O::Fs, true, true}},
    {Id::cpu_abs_d, {U::AbsDouble, O::FdDouble, O::FsDouble, true, true}},
    {Id::cpu_sqrt_s, {U::SqrtFloat, O::Fd, O::Fs, true, true}},
    {Id::cpu_sqrt_d, {U::SqrtDouble, O::FdDouble, O::FsDouble, true, true}},
    {Id::cpu_cvt_s_w, {U::CvtSW, O::Fd, O::FsLo32, true, false}},
    {Id::cpu_cvt_w_s, {U::CvtWS, O::FdLo32, O::Fs, true, false}},
    {Id::cpu_cvt_d_w, {U::CvtDW, O::FdDouble, O::FsLo32, true, false}},
    {Id::cpu_cvt_w_d, {U::CvtWD, O::FdLo32, O::FsDouble, true, false}},
    {Id::cpu_cvt_d_s, {U::CvtDS, O::FdDouble, O::Fs, true, true}},
    {Id::cpu_cvt_s_d, {U::CvtSD, O::Fd, O::FsDouble, true, true}},
    {Id::cpu_cvt_d_l, {U::CvtDL, O::FdDouble, O::FsRaw64, true, false}},
    {Id::cpu_cvt_l_d, {U::CvtLD, O::FdRaw64, O::FsDouble, true, true}},
    {Id::cpu_cvt_s_l, {U::CvtSL, O::Fd, O::FsRaw64, true, false}},
    {Id::cpu_cvt_l_s, {U::CvtLS, O::FdRaw64, O::Fs, true, true}},
    {Id::cpu_trunc_w_s, {U::TruncWS, O::FdLo32, O::Fs, true, false}},
    {Id::cpu_trunc_w_d, {U::TruncWD, O::FdLo32, O::FsDouble, true, false}},
    {Id::cpu_round_w_s, {U::RoundWS, O::FdLo32, O::Fs, true, false}},
    {Id::cpu_round_w_d, {U::RoundWD, O::FdLo32, O::FsDouble, true, false}},
    {Id::cpu_ceil_w_s, {U::CeilWS, O::FdLo32, O::Fs, true, false}},
    {Id::cpu_ceil_w_d, {U::CeilWD, O::FdLo32, O::FsDouble, true, false}},
    {Id::cpu_floor_w_s, {U::FloorWS, O::FdLo32, O::Fs, true, false}},
    {Id::cpu_floor_w_d, {U::FloorWD, O::FdLo32, O::FsDouble, true, false}},
};

// Operand order carries meaning here: shifts list the shifted value Rt first and the amount
// second, and negu is a subtraction whose Rs is register zero. Mask5 and Mask6 follow the MIPS
// rule that variable shifts use only the low bits of the amount, so 33 shifts by 1 in sllv but by
// 33 in dsllv. Right shifts convert the value first, which decides whether zeros or sign bits come
// in. sltiu keeps ImmS16 because MIPS sign-extends that immediate before comparing unsigned. If
// two rows had the same id, the map would keep just one of them.
const std::unordered_map<Id, TwoOperandOperation> two_operand_operations = {
    {Id::cpu_addu, {T::Add32, O::Rd, {U::None, U::None}, {O::Rs, O::Rt}, false, false}},
    {Id::cpu_add, {T::Add32, O::Rd, {U::None, U::None}, {O::Rs, O::Rt}, false, false}},
    {Id::cpu_negu, {T::Sub32, O::Rd, {U::None, U::None}, {O::Rs, O::Rt}, false, false}},
    {Id::cpu_subu, {T::Sub32, O::Rd, {U::None, U::None}, {O::Rs, O::Rt}, false, false}},
    {Id::cpu_sub, {T::Sub32, O::Rd, {U::None, U::None}, {O::Rs, O::Rt}, false, false}},
    {Id::cpu_daddu, {T::Add64, O::Rd, {U::None, U::None}, {O::Rs, O::Rt}, false, false}},
    {Id::cpu_dadd, {T::Add64, O::Rd, {U::None, U::None}, {O::Rs, O::Rt}, false, false}},
    {Id::cpu_dsubu, {T::Sub64, O::Rd, {U::None, U::None}, {O::Rs, O::Rt}, false, false}},
    {Id::cpu_dsub, {T::Sub64, O::Rd, {U::None, U::None}, {O::Rs, O::Rt}, false, false}},
    {Id::cpu_addi, {T::Add32, O::Rt, {U::None, U::None}, {O::Rs, O::ImmS16}, false, false}},
    {Id::cpu_addiu, {T::Add32, O::Rt, {U::None, U::None}, {O::Rs, O::ImmS16}, false, false}},
    {Id::cpu_daddi, {T::Add64, O::Rt, {U::None, U::None}, {O::Rs, O::ImmS16}, false, false}},
    {Id::cpu_daddiu, {T::Add64, O::Rt, {U::None, U::None}, {O::Rs, O::ImmS16}, false, false}},
    {Id::cpu_and, {T::And, O::Rd, {U::None, U::None}, {O::Rs, O::Rt}, false, false}},
    {Id::cpu_or, {T::Or, O::Rd, {U::None, U::None}, {O::Rs, O::Rt}, false, false}},
    {Id::cpu_nor, {T::Nor, O::Rd, {U::None, U::None}, {O::Rs, O::Rt}, false, false}},
    {Id::cpu_xor, {T::Xor, O::Rd, {U::None, U::None}, {O::Rs, O::Rt}, false, false}},
    {Id::cpu_andi, {T::And, O::Rt, {U::None, U::None}, {O::Rs, O::ImmU16}, false, false}},
    {Id::cpu_ori, {T::Or, O::Rt, {U::None, U::None}, {O::Rs, O::ImmU16}, false, false}},
    {Id::cpu_xori, {T::Xor, O::Rt, {U::None, U::None}, {O::Rs, O::ImmU16}, false, false}},
    {Id::cpu_sllv, {T::Sll32, O::Rd, {U::None, U::Mask5}, {O::Rt, O::Rs}, false, false}},
    {Id::cpu_dsllv, {T::Sll64, O::Rd, {U::None, U::Mask6}, {O::Rt, O::Rs}, false, false}},
    {Id::cpu_srlv, {T::Srl32, O::Rd, {U::ToU32, U::Mask5}, {O::Rt, O::Rs}, false, false}},
    {Id::cpu_dsrlv, {T::Srl64, O::Rd, {U::ToU64, U::Mask6}, {O::Rt, O::Rs}, false, false}},
    {Id::cpu_srav, {T::Sra32, O::Rd, {U::ToS64, U::Mask5}, {O::Rt, O::Rs}, false, false}},
    {Id::cpu_dsrav, {T::Sra64, O::Rd, {U::ToS64, U::Mask6}, {O::Rt, O::Rs}, false, false}},
    {Id::cpu_sll, {T::Sll32, O::Rd, {U::None, U::None}, {O::Rt, O::Sa}, false, false}},
    {Id::cpu_dsll, {T::Sll64, O::Rd, {U::None, U::None}, {O::Rt, O::Sa}, false, false}},
    {Id::cpu_dsll32, {T::Sll64, O::Rd, {U::None, U::None}, {O::Rt, O::Sa32}, false, false}},
    {Id::cpu_srl, {T::Srl32, O::Rd, {U::ToU32, U::None}, {O::Rt, O::Sa}, false, false}},
    {Id::cpu_dsrl, {T::Srl64, O::Rd, {U::ToU64, U::None}, {O::Rt, O::Sa}, false, false}},
    {Id::cpu_dsrl32, {T::Srl64, O::Rd, {U::ToU64, U::None}, {O::Rt, O::Sa32}, false, false}},
    {Id::cpu_sra, {T::Sra32, O::Rd, {U::ToS64, U::None}, {O::Rt, O::Sa}, false, false}},
    {Id::cpu_dsra, {T::Sra64, O::Rd, {U::ToS64, U::None}, {O::Rt, O::Sa}, false, false}},
    {Id::cpu_dsra32, {T::Sra64, O::Rd, {U::ToS64, U::None}, {O::Rt, O::Sa32}, false, false}},
    {Id::cpu_slt, {T::Less, O::Rd, {U::ToS64, U::ToS64}, {O::Rs, O::Rt}, false, false}},
    {Id::cpu_sltu, {T::Less, O::Rd, {U::ToU64, U::ToU64}, {O::Rs, O::Rt}, false, false}},
    {Id::cpu_slti, {T::Less, O::Rt, {U::ToS64, U::None}, {O::Rs, O::ImmS16}, false, false}},
    {Id::cpu_sltiu, {T::Less, O::Rt, {U::ToU64, U::None}, {O::Rs, O::ImmS16}, false, false}},
    {Id::cpu_add_s, {T::AddFloat, O::Fd, {U::None, U::None}, {O::Fs, O::Ft}, true, true}},
    {Id::cpu_add_d, {T::AddDouble, O::FdDouble, {U::None, U::None}, {O::FsDouble, O::FtDouble}, true, true}},
    {Id::cpu_sub_s, {T::SubFloat, O::Fd, {U::None, U::None}, {O::Fs, O::Ft}, true, true}},
    {Id::cpu_sub_d, {T::SubDouble, O::FdDouble, {U::None, U::None}, {O::FsDouble, O::FtDouble}, true, true}},
    {Id::cpu_mul_s, {T::MulFloat, O::Fd, {U::None, U::None}, {O::Fs, O::Ft}, true, true}},
    {Id::cpu_mul_d, {T::MulDouble, O::FdDouble, {U::None, U::None}, {O::FsDouble, O::FtDouble}, true, true}},
    {Id::cpu_div_s, {T::DivFloat, O::Fd, {U::None, U::None}, {O::Fs, O::Ft}, true, true}},
    {Id::cpu_div_d, {T::DivDouble, O::FdDouble, {U::None, U::None}, {O::FsDouble, O::FtDouble}, true, true}},
    {Id::cpu_c_f_s, {T::AlwaysFalse, O::C1cs, {U::None, U::None}, {O::Fs, O::Ft}, true, false}},
    {Id::cpu_c_eq_s, {T::EqualFloat, O::C1cs, {U::None, U::None}, {O::Fs, O::Ft}, true, false}},
    {Id::cpu_c_olt_s, {T::LessFloat, O::C1cs, {U::None, U::None}, {O::Fs, O::Ft}, true, false}},
    {Id::cpu_c_ole_s, {T::LessEqFloat, O::C1cs, {U::None, U::None}, {O::Fs, O::Ft}, true, false}},
    {Id::cpu_c_sf_s, {T::AlwaysFalse, O::C1cs, {U::None, U::None}, {O::Fs, O::Ft}, true, false}},
    {Id::cpu_c_seq_s, {T::EqualFloat, O::C1cs, {U::None, U::None}, {O::Fs, O::Ft}, true, false}},
    {Id::cpu_c_lt_s, {T::LessFloat, O::C1cs, {U::None, U::None}, {O::Fs, O::Ft}, true, false}},
    {Id::cpu_c_le_s, {T::LessEqFloat, O::C1cs, {U::None, U::None}, {O::Fs, O::Ft}, true, false}},
    {Id::cpu_c_un_s, {T::AlwaysFalse, O::C1cs, {U::None, U::None}, {O::Fs, O::Ft}, true, false}},
    {Id::cpu_c_ueq_s, {T::EqualFloat, O::C1cs, {U::None, U::None}, {O::Fs, O::Ft}, true, false}},
    {Id::cpu_c_ult_s, {T::LessFloat, O::C1cs, {U::None, U::None}, {O::Fs, O::Ft}, true, false}},
    {Id::cpu_c_ule_s, {T::LessEqFloat, O::C1cs, {U::None, U::None}, {O::Fs, O::Ft}, true, false}},
    {Id::cpu_c_ngle_s, {T::AlwaysFalse, O::C1cs, {U::None, U::None}, {O::Fs, O::Ft}, true, false}},
    {Id::cpu_c_ngl_s, {T::EqualFloat, O::C1cs, {U::None, U::None}, {O::Fs, O::Ft}, true, false}},
    {Id::cpu_c_nge_s, {T::LessFloat, O::C1cs, {U::None, U::None}, {O::Fs, O::Ft}, true, false}},
    {Id::cpu_c_ngt_s, {T::LessEqFloat, O::C1cs, {U::None, U::None}, {O::Fs, O::Ft}, true, false}},
    {Id::cpu_c_f_d, {T::AlwaysFalse, O::C1cs, {U::None, U::None}, {O::FsDouble, O::FtDouble}, true, false}},
    {Id::cpu_c_eq_d, {T::EqualDouble, O::C1cs, {U::None, U::None}, {O::FsDouble, O::FtDouble}, true, false}},
    {Id::cpu_c_olt_d, {T::LessDouble, O::C1cs, {U::None, U::None}, {O::FsDouble, O::FtDouble}, true, false}},
    {Id::cpu_c_ole_d, {T::LessEqDouble, O::C1cs, {U::None, U::None}, {O::FsDouble, O::FtDouble}, true, false}},
    {Id::cpu_c_df_d, {T::AlwaysFalse, O::C1cs, {U::None, U::None}, {O::FsDouble, O::FtDouble}, true, false}},
    {Id::cpu_c_deq_d, {T::EqualDouble, O::C1cs, {U::None, U::None}, {O::FsDouble, O::FtDouble}, true, false}},
    {Id::cpu_c_lt_d, {T::LessDouble, O::C1cs, {U::None, U::None}, {O::FsDouble, O::FtDouble}, true, false}},
    {Id::cpu_c_le_d, {T::LessEqDouble, O::C1cs, {U::None, U::None}, {O::FsDouble, O::FtDouble}, true, false}},
    {Id::cpu_c_un_d, {T::AlwaysFalse, O::C1cs, {U::None, U::None}, {O::FsDouble, O::FtDouble}, true, false}},
    {Id::cpu_c_ueq_d, {T::EqualDouble, O::C1cs, {U::None, U::None}, {O::FsDouble, O::FtDouble}, true, false}},
    {Id::cpu_c_ult_d, {T::LessDouble, O::C1cs, {U::None, U::None}, {O::FsDouble, O::FtDouble}, true, false}},
    {Id::cpu_c_ule_d, {T::LessEqDouble, O::C1cs, {U::None, U::None}, {O::FsDouble, O::FtDouble}, true, false}},
    {Id::cpu_c_ngle_d, {T::AlwaysFalse, O::C1cs, {U::None, U::None}, {O::FsDouble, O::FtDouble}, true, false}},
    {Id::cpu_c_ngl_d, {T::EqualDouble, O::C1cs, {U::None, U::None}, {O::FsDouble, O::FtDouble}, true, false}},
    {Id::cpu_c_nge_d, {T::LessDouble, O::C1cs, {U::None, U::None}, {O::FsDouble, O::FtDouble}, true, false}},
    {Id::cpu_c_ngt_d, {T::LessEqDouble, O::C1cs, {U::None, U::None}, {O::FsDouble, O::FtDouble}, true, false}},
    {Id::cpu_ld, {T::LoadDword, O::Rt, {U::None, U::None}, {O::Rs, O::ImmS16}, false, false}},
    {Id::cpu_lw, {T::LoadWord, O::Rt, {U::None, U::None}, {O::Rs, O::ImmS16}, false, false}},
    {Id::cpu_lwu, {T::LoadWordU, O::Rt, {U::None, U::None}, {O::Rs, O::ImmS16}, false, false}},
    {Id::cpu_lh, {T::LoadHalf, O::Rt, {U::None, U::None}, {O::Rs, O::ImmS16}, false, false}},
    {Id::cpu_lhu, {T::LoadHalfU, O::Rt, {U::None, U::None}, {O::Rs, O::ImmS16}, false, false}},
    {Id::cpu_lb, {T::LoadByte, O::Rt, {U::None, U::None}, {O::Rs, O::ImmS16}, false, false}},
    {Id::cpu_lbu, {T::LoadByteU, O::Rt, {U::None, U::None}, {O::Rs, O::ImmS16}, false, false}},
    {Id::cpu_ldl, {T::LoadDwordLeft, O::Rt, {U::None, U::None}, {O::Rs, O::ImmS16}, false, false}},
    {Id::cpu_ldr, {T::LoadDwordRight, O::Rt, {U::None, U::None}, {O::Rs, O::ImmS16}, false, false}},
    {Id::cpu_lwl, {T::LoadWordLeft, O::Rt, {U::None, U::None}, {O::Rs, O::ImmS16}, false, false}},
    {Id::cpu_lwr, {T::LoadWordRight, O::Rt, {U::None, U::None}, {O::Rs, O::ImmS16}, false, false}},
    {Id::cpu_lwc1, {T::LoadWord, O::FtLo32, {U::None, U::None}, {O::Rs, O::ImmS16}, false, false}},
    {Id::cpu_ldc1, {T::LoadDword, O::FtRaw64, {U::None, U::None}, {O::Rs, O::ImmS16}, true, false}},
};

// The first closing flag is set only on the rows that MIPS defines as also writing the return
// address, the second only on the branch-likely rows, whose delay slot runs only if the branch is
// taken. bgezall and bltzall set both. The sign tests convert Rs with ToS64 because an unsigned
// value could never be below Zero, while equality needs no conversion. The FPU branches compare
// the condition flag with Zero: bc1f is Equal, so it is taken when the flag is clear, and bc1t is
// NotEqual.
const std::unordered_map<Id, BranchCondition> branch_conditions = {
    {Id::cpu_beq, {T::Equal, {U::None, U::None}, {O::Rs, O::Rt}, false, false}},
    {Id::cpu_beql, {T::Equal, {U::None, U::None}, {O::Rs, O::Rt}, false, true}},
    {Id::cpu_bne, {T::NotEqual, {U::None, U::None}, {O::Rs, O::Rt}, false, false}},
    {Id::cpu_bnel, {T::NotEqual, {U::None, U::None}, {O::Rs, O::Rt}, false, true}},
    {Id::cpu_bgez, {T::GreaterEq, {U::ToS64, U::None}, {O::Rs, O::Zero}, false, false}},
    {Id::cpu_bgezl, {T::GreaterEq, {U::ToS64, U::None}, {O::Rs, O::Zero}, false, true}},
    {Id::cpu_bgtz, {T::Greater, {U::ToS64, U::None}, {O::Rs, O::Zero}, false, false}},
    {Id::cpu_bgtzl, {T::Greater, {U::ToS64, U::None}, {O::Rs, O::Zero}, false, true}},
    {Id::cpu_blez, {T::LessEq, {U::ToS64, U::None}, {O::Rs, O::Zero}, false, false}},
    {Id::cpu_blezl, {T::LessEq, {U::ToS64, U::None}, {O::Rs, O::Zero}, false, true}},
    {Id::cpu_bltz, {T::Less, {U::ToS64, U::None}, {O::Rs, O::Zero}, false, false}},
    {Id::cpu_bltzl, {T::Less, {U::ToS64, U::None}, {O::Rs, O::Zero}, false, true}},
    {Id::cpu_bgezal, {T::GreaterEq, {U::ToS64, U::None}, {O::Rs, O::Zero}, true, false}},
    {Id::cpu_bgezall, {T::GreaterEq, {U::ToS64, U::None}, {O::Rs, O::Zero}, true, true}},
    {Id::cpu_bltzal, {T::Less, {U::ToS64, U::None}, {O::Rs, O::Zero}, true, false}},
    {Id::cpu_bltzall, {T::Less, {U::ToS64, U::None}, {O::Rs, O::Zero}, true, true}},
    {Id::cpu_bc1f, {T::Equal, {U::None, U::None}, {O::C1cs, O::Zero}, false, false}},
    {Id::cpu_bc1fl, {T::Equal, {U::None, U::None}, {O::C1cs, O::Zero}, false, true}},
    {Id::cpu_bc1t, {T::NotEqual, {U::None, U::None}, {O::C1cs, O::Zero}, false, false}},
    {Id::cpu_bc1tl, {T::NotEqual, {U::None, U::None}, {O::C1cs, O::Zero}, false, true}},
};

// A row gives only the store operation and the value to be stored; the base register and offset
// are not part of it. The two FPU rows name Ft kinds because their value comes from an FPU
// register, raw and without conversion. Unlike the other tables, no flag tells float_checks what
// to do, so it decides by the operation kind.
const std::unordered_map<Id, StoreOperation> store_operations = {
    {Id::cpu_sd, {S::StoreDword, O::Rt}},
    {Id::cpu_sdl, {S::StoreDwordLeft, O::Rt}},
    {Id::cpu_sdr, {S::StoreDwordRight, O::Rt}},
    {Id::cpu_sw, {S::StoreWord, O::Rt}},
    {Id::cpu_swl, {S::StoreWordLeft, O::Rt}},
    {Id::cpu_swr, {S::StoreWordRight, O::Rt}},
    {Id::cpu_sh, {S::StoreHalf, O::Rt}},
    {Id::cpu_sb, {S::StoreByte, O::Rt}},
    {Id::cpu_sdc1, {S::StoreDwordFpu, O::FtRaw64}},
    {Id::cpu_swc1, {S::StoreWordFpu, O::FtLo32}},
};

// Maps an operand kind to the number of the FPU register behind it. The kinds of one slot differ
// only in how the register is viewed, so with fs = 6 the kinds Fs, FsDouble, FsLo32, FsHi32 and
// FsRaw64 all give 6. A new FPU kind has to be added here, or its mode checks would be dropped
// silently.
std::optional<std::uint32_t> fpr_register(OperandKind kind, const InstructionOperands& operands) {
    switch (kind) {
    case O::Fd: case O::FdDouble: case O::FdLo32: case O::FdHi32: case O::FdRaw64: return operands.fd;
    case O::Fs: case O::FsDouble: case O::FsLo32: case O::FsHi32: case O::FsRaw64: return operands.fs;
    case O::Ft: case O::FtDouble: case O::FtLo32: case O::FtHi32: case O::FtRaw64: return operands.ft;
    // General registers, immediates, Hi, Lo, Zero and the condition flag C1cs end up here. That
    // lets callers pass every operand of a row without sorting out the FPU ones first.
    default: return std::nullopt;
    }
}

// Tells whether an operand is read as a floating-point value that can be tested for NaN, and in
// which width: false means single, true means double. The result has three states, so test whether
// it holds a value before looking at the bool; an engaged false is a valid answer and not a
// refusal.
std::optional<bool> nan_check_is_double(OperandKind kind) {
    switch (kind) {
    case O::Fd: case O::Fs: case O::Ft: return false;
    case O::FdDouble: case O::FsDouble: case O::FtDouble: return true;
    // The Lo32, Hi32 and Raw64 kinds fall through to here along with the non-FPU kinds, since
    // their bits are handled as integers or moved as they are, and a NaN test on them would have
    // no meaning.
    default: return std::nullopt;
    }
}

namespace {
// Appends without looking for duplicates, so an instruction that names one register several times
// lists it several times.
void add_mode_check(FloatChecks& checks, OperandKind kind, const InstructionOperands& operands) {
    if (auto reg = fpr_register(kind, operands)) checks.mode.push_back(*reg);
}
// Records the register together with its width, because the same register number needs a different
// test as a single than as a double.
void add_nan_check(FloatChecks& checks, OperandKind kind, const InstructionOperands& operands) {
    // The inner optional is dereferenced without a test. That holds because each kind
    // nan_check_is_double accepts is also listed in fpr_register; a kind added to the first
    // function must be added to the second as well.
    if (auto is_double = nan_check_is_double(kind)) checks.nan.emplace_back(*fpr_register(kind, operands), *is_double);
}
} // namespace

// Both flags of the row are independent. mov.s with fd = 2 and fs = 5 gives mode entries 2 and 5
// and no NaN entry, while cvt.d.s with the same registers gives mode entries 2 and 5 and the NaN
// entry (5, false), as its input is a single.
FloatChecks float_checks(const UnaryOperation& row, const InstructionOperands& operands) {
    FloatChecks checks;
    if (row.fr_check) {
        // The output comes before the input, so the mode list runs in the order destination,
        // source.
        add_mode_check(checks, row.output, operands);
        add_mode_check(checks, row.input, operands);
    }
    // Only the input is tested for NaN. The output is left out because it does not hold this
    // instruction's result until the operation has run.
    if (row.nan_check) add_nan_check(checks, row.input, operands);
    return checks;
}

// Works like the unary overload but walks both operands. add.d with fd = 4, fs = 6 and ft = 8
// gives the mode entries 4, 6, 8 and the NaN entries (6, true) and (8, true). If all three
// registers were 4, the lists would be 4, 4, 4 and twice (4, true).
FloatChecks float_checks(const TwoOperandOperation& row, const InstructionOperands& operands) {
    FloatChecks checks;
    if (row.fr_check) {
        // For the compares the output is C1cs, which has no FPU register and adds nothing, so
        // their mode list holds just the two operands. For ldc1 it is the other way round: the
        // output Ft is the only entry, since Rs and the immediate add nothing.
        add_mode_check(checks, row.output, operands);
        for (OperandKind kind : row.operands) add_mode_check(checks, kind, operands);
    }
    // The compares leave this flag clear, so NaN operands reach them without a check, whereas the
    // add, subtract, multiply and divide rows set it.
    if (row.nan_check)
        for (OperandKind kind : row.operands) add_nan_check(checks, kind, operands);
    return checks;
}

FloatChecks float_checks(const StoreOperation& row, const InstructionOperands& operands) {
    // Stores carry no flags; only the doubleword FPU store checks the register mode.
    FloatChecks checks;
    // sdc1 with ft = 20 gives the single mode entry 20. Every other store, swc1 included, returns
    // both lists empty, and no store gets a NaN check because the value is written as raw bits.
    if (row.kind == S::StoreDwordFpu) add_mode_check(checks, row.value, operands);
    return checks;
}

} // namespace N64Mavlen
