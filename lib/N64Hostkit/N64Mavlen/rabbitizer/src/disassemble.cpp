// Text form: "mnemonic   op, op, op" with $-prefixed ABI register names and
// hexadecimal immediates.
#include "descriptors.h"
#include "rabbitizer/RabbitizerConfig.h"

#include <algorithm>

namespace rabbitizer {

namespace {

using detail::Operand;
namespace Regs = Registers::Cpu;

// The digits come out lowest first, so they are gathered in a buffer and copied backwards: 0x1A0
// fills buf with 0, A, 1 and gives "0x1A0". The do-while makes zero print as "0x0", and eight
// places are enough for the eight nibbles of a 32-bit value.
void appendHex(std::string& out, std::uint32_t value) {
    char buf[8];
    int n = 0;
    do {
        buf[n++] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    out += "0x";
    while (n > 0) out += buf[--n];
}

void appendSignedHex(std::string& out, std::int32_t value) {
    if (value < 0) {
        out += '-';
        // Negated in unsigned arithmetic, since negating INT32_MIN as a signed value would
        // overflow. -32768 gives "-0x8000".
        appendHex(out, 0u - std::uint32_t(value));
    } else {
        appendHex(out, std::uint32_t(value));
    }
}

// Pads to eight digits where appendHex drops leading zeros: 0x400 becomes "0x00000400".
void appendTarget(std::string& out, std::uint32_t address) {
    out += "0x";
    for (int shift = 28; shift >= 0; shift -= 4) out += "0123456789ABCDEF"[(address >> shift) & 0xF];
}

} // namespace

std::string InstrId::getOpcodeName(UniqueId uniqueId) {
    // Ids from ALL_MAX upwards have no descriptor, so they must be turned away before the lookup.
    if (std::size_t(uniqueId) >= std::size_t(UniqueId::ALL_MAX)) return "INVALID";
    return detail::descriptor(uniqueId).name;
}

// Walks the format's operand list up to End and joins the parts with commas. A null immOverride
// prints the encoded value; otherwise its text takes the place of the immediate, of a memory
// operand's displacement (the base register stays) or of the branch target.
std::string InstructionBase::operandsImpl(const std::string_view* immOverride) const {
    std::string out;
    if (uniqueId == InstrId::UniqueId::cpu_invalid) {
        appendTarget(out, word);
        return out;
    }
    const auto& info = detail::kFormats[std::size_t(detail::descriptor(uniqueId).format)];
    for (Operand op : info.operands) {
        if (op == Operand::End) break;
        // The separator is added before it is known whether the operand prints anything; before
        // and start let the end of the loop take it back.
        const std::size_t before = out.size();
        if (before != 0) out += ", ";
        const std::size_t start = out.size();
        switch (op) {
        case Operand::End: break;
        case Operand::Rs: out += Regs::gprO32Name(Get_rs()); break;
        case Operand::Rt: out += Regs::gprO32Name(Get_rt()); break;
        case Operand::Rd: out += Regs::gprO32Name(Get_rd()); break;
        case Operand::JalrRd:
            if (Get_rd() != 31) out += Regs::gprO32Name(Get_rd());
            break;
        case Operand::Sa: out += std::to_string(Get_sa()); break;
        case Operand::Zero: out += "$zero"; break;
        case Operand::Imm:
            // Zero-extended immediates print their raw 16 bits, so 0xFFFF stays "0xFFFF"; the
            // others print with a sign.
            if (immOverride) out += *immOverride;
            else if (flags & detail::ZeroExtImm) appendHex(out, Get_immediate());
            else appendSignedHex(out, getProcessedImmediate());
            break;
        case Operand::Mem:
            if (immOverride) out += *immOverride;
            else appendSignedHex(out, getProcessedImmediate());
            out += '(';
            out += Regs::gprO32Name(Get_rs());
            out += ')';
            break;
        case Operand::Target:
        case Operand::BranchTarget:
            if (immOverride) out += *immOverride;
            else appendTarget(out, getBranchVramGeneric());
            break;
        case Operand::SyscallCode:
            if (Get_code() != 0) appendHex(out, Get_code());
            break;
        case Operand::BreakCode:
            // A zero upper code is still printed when the lower one is set, so that the lower
            // keeps second place: codes 0 and 5 give "0x0, 0x5".
            if (Get_code_upper() != 0 || Get_code_lower() != 0) appendHex(out, Get_code_upper());
            if (Get_code_lower() != 0) {
                out += ", ";
                appendHex(out, Get_code_lower());
            }
            break;
        case Operand::TrapCode:
            if (Get_code_lower() != 0) appendHex(out, Get_code_lower());
            break;
        case Operand::CacheOp: appendHex(out, Get_op()); break;
        case Operand::Cop0d: out += Regs::cop0Name(Get_rd()); break;
        // The COP1 formats hold fs, ft and fd in the bits that CPU formats use for rd, rt and sa,
        // hence these getters.
        case Operand::Fs: out += Regs::cop1Name(Get_rd()); break;
        case Operand::Ft: out += Regs::cop1Name(Get_rt()); break;
        case Operand::Fd: out += Regs::cop1Name(Get_sa()); break;
        case Operand::Cop1cs: out += Regs::numericName(Get_rd()); break;
        case Operand::Cop2t: out += Regs::numericName(Get_rt()); break;
        case Operand::Cop2d: out += Regs::numericName(Get_rd()); break;
        }
        if (out.size() == start) out.resize(before);  // operand printed nothing (an omitted code or rd)
    }
    return out;
}

std::string InstructionBase::disassembleImpl(int extraLJust, const std::string_view* immOverride) const {
    std::string out = getOpcodeName();
    const std::string operands = operandsImpl(immOverride);
    if (operands.empty()) return out;
    // The sum is clamped before the conversion, because a negative one would become a huge width.
    // A name that fills the width still gets one space before its operands.
    const std::size_t width = std::size_t(std::max(0, RabbitizerConfig_Cfg.misc.opcodeLJust + extraLJust));
    if (out.size() < width) out.append(width - out.size(), ' ');
    out += ' ';
    out += operands;
    return out;
}

std::string InstructionBase::disassemble(int extraLJust) const { return disassembleImpl(extraLJust, nullptr); }
std::string InstructionBase::disassemble(int extraLJust, std::string_view immOverride) const {
    return disassembleImpl(extraLJust, &immOverride);
}
std::string InstructionBase::disassembleOperands() const { return operandsImpl(nullptr); }
std::string InstructionBase::disassembleOperands(std::string_view immOverride) const {
    return operandsImpl(&immOverride);
}

} // namespace rabbitizer
