/*
 * Chains two constexpr tables: an id indexes kDescriptors, and the Format in that row indexes
 * kFormats for the operands and the reserved bits. The rows and the UniqueId values both expand
 * from instr_ids.inc, which keeps row and id number in step. Decoding takes the mask and the flags
 * from here.
 */
#pragma once
// What the decoder knows about each id: mnemonic, operand format, flags, and
// the bits an encoding of that id must leave zero.
#include "rabbitizer/InstrId.hpp"
#include "rabbitizer/InstructionBase.hpp"

#include <array>
#include <cstdint>

namespace rabbitizer::detail {

// Values index kFormats, and Count sizes it, so Count stays last. A format added without a set
// line gets no operands and a zero mask, which accepts any bits.
enum class Format : std::uint8_t {
    Invalid, NoOperands, RdRtSa, RdRtRs, Rs, RsOnly, Jalr, Syscall, Break, Sync, Rd, RsRt, ZeroRsRt, RdRsRt,
    RsRtCode, RsBranch, RsImm, Target, RsRtBranch, RsBranchZeroRt, RtRsImm, RtImm, RtMem, OpMem, FtMem,
    Cop2tMem, RtCop0d, CopBranch, Cop0Function, RtFs, RtCop1cs, FdFsFt, FdFs, FsFt, RtCop2d, Branch, RdRs,
    RdRt, Count
};

// End must stay 0: unfilled places in a FormatInfo become End, so {O::Rs} reads as Rs, End, End,
// End.
enum class Operand : std::uint8_t {
    End, Rs, Rt, Rd, Sa, Zero, Imm, Mem, Target, BranchTarget, SyscallCode, BreakCode, TrapCode, CacheOp,
    Cop0d, Fs, Ft, Fd, Cop1cs, Cop2t, Cop2d, JalrRd
};

struct FormatInfo {
    // In the order of the assembly text, not of the bits: RdRtRs starts with rd although its field
    // lies lowest of the three.
    std::array<Operand, 4> operands;
    std::uint32_t zeroMask;  // set bits must be clear in a valid word
};

struct Descriptor {
    const char* name;
    Format format;
    // InstrFlag bits, copied into the instruction when it is decoded.
    std::uint32_t flags;
};

// Each mask covers the field that the getter of the same name reads. kLow11 is kSa plus the six
// function bits, for moves that use neither.
inline constexpr std::uint32_t kRs = 0x03E00000, kRt = 0x001F0000, kRd = 0x0000F800, kSa = 0x000007C0,
                               kLow11 = 0x000007FF;

inline constexpr auto kFormats = [] {
    using O = Operand;
    std::array<FormatInfo, std::size_t(Format::Count)> t{};
    // A zero mask means that every bit is in use or, for the pseudo formats, that the mask of the
    // original id was tested before.
    auto set = [&t](Format f, std::array<Operand, 4> ops, std::uint32_t mask) { t[std::size_t(f)] = {ops, mask}; };
    set(Format::Invalid, {}, 0);
    set(Format::NoOperands, {}, 0);
    set(Format::RdRtSa, {O::Rd, O::Rt, O::Sa}, kRs);
    set(Format::RdRtRs, {O::Rd, O::Rt, O::Rs}, kSa);
    set(Format::Rs, {O::Rs}, kRt | kRd | kSa);
    set(Format::RsOnly, {O::Rs}, kRt | kRd | kSa);
    set(Format::Jalr, {O::JalrRd, O::Rs}, kRt | kSa);
    set(Format::Syscall, {O::SyscallCode}, 0);
    set(Format::Break, {O::BreakCode}, 0);
    set(Format::Sync, {}, 0x03FFFFC0);
    set(Format::Rd, {O::Rd}, kRs | kRt | kSa);
    set(Format::RsRt, {O::Rs, O::Rt}, kRd | kSa);
    set(Format::ZeroRsRt, {O::Zero, O::Rs, O::Rt}, kRd | kSa);
    set(Format::RdRsRt, {O::Rd, O::Rs, O::Rt}, kSa);
    set(Format::RsRtCode, {O::Rs, O::Rt, O::TrapCode}, 0);
    set(Format::RsBranch, {O::Rs, O::BranchTarget}, 0);
    set(Format::RsImm, {O::Rs, O::Imm}, 0);
    set(Format::Target, {O::Target}, 0);
    set(Format::RsRtBranch, {O::Rs, O::Rt, O::BranchTarget}, 0);
    set(Format::RsBranchZeroRt, {O::Rs, O::BranchTarget}, kRt);
    set(Format::RtRsImm, {O::Rt, O::Rs, O::Imm}, 0);
    set(Format::RtImm, {O::Rt, O::Imm}, kRs);
    set(Format::RtMem, {O::Rt, O::Mem}, 0);
    set(Format::OpMem, {O::CacheOp, O::Mem}, 0);
    set(Format::FtMem, {O::Ft, O::Mem}, 0);
    set(Format::Cop2tMem, {O::Cop2t, O::Mem}, 0);
    set(Format::RtCop0d, {O::Rt, O::Cop0d}, kLow11);
    set(Format::CopBranch, {O::BranchTarget}, 0x001C0000);  // condition codes 1-7 are MIPS IV
    set(Format::Cop0Function, {}, 0x01FFFFC0);
    set(Format::RtFs, {O::Rt, O::Fs}, kLow11);
    set(Format::RtCop1cs, {O::Rt, O::Cop1cs}, kLow11);
    set(Format::FdFsFt, {O::Fd, O::Fs, O::Ft}, 0);
    set(Format::FdFs, {O::Fd, O::Fs}, kRt);
    set(Format::FsFt, {O::Fs, O::Ft}, kSa);  // condition codes 1-7 are MIPS IV
    set(Format::RtCop2d, {O::Rt, O::Cop2d}, kLow11);
    set(Format::Branch, {O::BranchTarget}, 0);
    set(Format::RdRs, {O::Rd, O::Rs}, 0);
    set(Format::RdRt, {O::Rd, O::Rt}, 0);
    return t;
}();

// Expanded inside this namespace, so the flags column can name InstrFlag values without a
// qualifier.
inline constexpr Descriptor kDescriptors[] = {
#define RABBITIZER_DEF_INSTR_ID(identifier, name, format, flags) {name, Format::format, flags},
#include "rabbitizer/instr_ids.inc"
#undef RABBITIZER_DEF_INSTR_ID
};
static_assert(std::size(kDescriptors) == std::size_t(InstrId::UniqueId::ALL_MAX));

// No range check: ALL_MAX is a count, not an id, and would index past the last row.
inline const Descriptor& descriptor(InstrId::UniqueId id) { return kDescriptors[std::size_t(id)]; }

} // namespace rabbitizer::detail
