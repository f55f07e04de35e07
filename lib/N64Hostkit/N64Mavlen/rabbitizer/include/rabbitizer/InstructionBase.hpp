#pragma once
// One decoded instruction word: its id, fields, classification and text.
#include "rabbitizer/InstrId.hpp"
#include "rabbitizer/Registers.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace rabbitizer {

namespace detail {
// Properties of an id, kept in the instruction so the queries stay inline.
enum InstrFlag : std::uint32_t {
    Branch = 1u << 0,
    Likely = 1u << 1,
    Jump = 1u << 2,
    JumpWithAddress = 1u << 3,
    Link = 1u << 4,
    ModRt = 1u << 5,
    ModRd = 1u << 6,
    Trap = 1u << 7,
    Float = 1u << 8,
    Double = 1u << 9,
    Unsigned = 1u << 10,
    Load = 1u << 11,
    Store = 1u << 12,
    Pseudo = 1u << 13,
    CanBeHi = 1u << 14,
    CanBeLo = 1u << 15,
    ZeroExtImm = 1u << 16,
};
} // namespace detail

class InstructionBase {
public:
    std::uint32_t getRaw() const { return word; }
    std::uint32_t getVram() const { return vram; }
    InstrId::UniqueId getUniqueId() const { return uniqueId; }

    // Register fields.
    Registers::Cpu::GprO32 GetO32_rs() const { return Registers::Cpu::GprO32(Get_rs()); }
    Registers::Cpu::GprO32 GetO32_rt() const { return Registers::Cpu::GprO32(Get_rt()); }
    Registers::Cpu::GprO32 GetO32_rd() const { return Registers::Cpu::GprO32(Get_rd()); }
    Registers::Cpu::Cop0 Get_cop0d() const { return Registers::Cpu::Cop0(Get_rd()); }
    Registers::Cpu::Cop1O32 GetO32_fs() const { return Registers::Cpu::Cop1O32(Get_rd()); }
    Registers::Cpu::Cop1O32 GetO32_ft() const { return Registers::Cpu::Cop1O32(Get_rt()); }
    Registers::Cpu::Cop1O32 GetO32_fd() const { return Registers::Cpu::Cop1O32(Get_sa()); }
    Registers::Cpu::Cop1Control Get_cop1cs() const { return Registers::Cpu::Cop1Control(Get_rd()); }
    Registers::Cpu::Cop2 Get_cop2t() const { return Registers::Cpu::Cop2(Get_rt()); }
    Registers::Cpu::Cop2 Get_cop2d() const { return Registers::Cpu::Cop2(Get_rd()); }

    // Raw fields by position.
    std::uint8_t Get_opcode() const { return std::uint8_t(word >> 26); }
    std::uint8_t Get_rs() const { return (word >> 21) & 0x1F; }
    std::uint8_t Get_rt() const { return (word >> 16) & 0x1F; }
    std::uint8_t Get_rd() const { return (word >> 11) & 0x1F; }
    std::uint8_t Get_sa() const { return (word >> 6) & 0x1F; }
    std::uint8_t Get_function() const { return word & 0x3F; }
    std::uint8_t Get_op() const { return Get_rt(); }  // cache operation
    std::uint16_t Get_immediate() const { return std::uint16_t(word); }
    std::uint32_t Get_instr_index() const { return word & 0x03FFFFFF; }
    std::uint32_t Get_code() const { return (word >> 6) & 0xFFFFF; }        // syscall and break
    std::uint32_t Get_code_upper() const { return (word >> 16) & 0x3FF; }   // break, first part
    std::uint32_t Get_code_lower() const { return (word >> 6) & 0x3FF; }    // break second part, traps

    // The immediate as the instruction uses it: zero-extended for the logical
    // immediates and lui, sign-extended otherwise.
    std::int32_t getProcessedImmediate() const {
        return (flags & detail::ZeroExtImm) ? std::int32_t(Get_immediate()) : std::int32_t(std::int16_t(Get_immediate()));
    }
    // j/jal target: the index within the 256 MiB region of the delay slot.
    std::uint32_t getInstrIndexAsVram() const { return ((vram + 4) & 0xF0000000u) | (Get_instr_index() << 2); }
    // Branch target relative to this instruction (0 for anything else).
    std::int32_t getBranchOffset() const {
        return (flags & detail::Branch) ? std::int32_t(std::uint32_t(std::int16_t(Get_immediate())) << 2) + 4 : 0;
    }
    // As getBranchOffset, also for j and jal.
    std::int32_t getBranchOffsetGeneric() const {
        if (flags & detail::JumpWithAddress) return std::int32_t(getInstrIndexAsVram() - vram);
        return getBranchOffset();
    }
    // Absolute target of a branch, j or jal; 0 for anything else.
    std::uint32_t getBranchVramGeneric() const {
        if (flags & detail::JumpWithAddress) return getInstrIndexAsVram();
        if (flags & detail::Branch) return vram + std::uint32_t(getBranchOffset());
        return 0;
    }

    // Classification.
    bool isValid() const { return uniqueId != InstrId::UniqueId::cpu_invalid; }
    bool isImplemented() const { return isValid(); }
    bool isNop() const { return uniqueId == InstrId::UniqueId::cpu_nop; }
    bool isBranch() const { return flags & detail::Branch; }
    bool isBranchLikely() const { return flags & detail::Likely; }
    bool isJump() const { return flags & detail::Jump; }
    bool isJumpWithAddress() const { return flags & detail::JumpWithAddress; }
    bool isUnconditionalBranch() const {
        return uniqueId == InstrId::UniqueId::cpu_b ||
               (uniqueId == InstrId::UniqueId::cpu_beq && Get_rs() == 0 && Get_rt() == 0);
    }
    bool isJrRa() const { return uniqueId == InstrId::UniqueId::cpu_jr && Get_rs() == 31; }
    bool isJrNotRa() const { return uniqueId == InstrId::UniqueId::cpu_jr && Get_rs() != 31; }
    bool hasDelaySlot() const { return flags & (detail::Branch | detail::Jump); }
    bool doesLink() const { return flags & detail::Link; }
    bool isTrap() const { return flags & detail::Trap; }
    bool isFloat() const { return flags & detail::Float; }
    bool isDouble() const { return flags & detail::Double; }
    bool isUnsigned() const { return flags & detail::Unsigned; }
    bool doesLoad() const { return flags & detail::Load; }
    bool doesStore() const { return flags & detail::Store; }
    bool doesDereference() const { return flags & (detail::Load | detail::Store); }
    bool isPseudo() const { return flags & detail::Pseudo; }
    bool canBeHi() const { return flags & detail::CanBeHi; }
    bool canBeLo() const { return flags & detail::CanBeLo; }
    bool modifiesRt() const { return flags & detail::ModRt; }
    bool modifiesRd() const { return flags & detail::ModRd; }

    // Text.
    std::string getOpcodeName() const { return InstrId::getOpcodeName(uniqueId); }
    // "mnemonic   operands"; the mnemonic is padded to the configured width plus
    // extraLJust. The override text replaces the immediate, the offset of a
    // memory operand, or the target of a branch or jump.
    std::string disassemble(int extraLJust = 0) const;
    std::string disassemble(int extraLJust, std::string_view immOverride) const;
    std::string disassembleOperands() const;
    std::string disassembleOperands(std::string_view immOverride) const;

protected:
    InstructionBase(std::uint32_t word, std::uint32_t vram) : word(word), vram(vram) {}

    std::uint32_t word;
    std::uint32_t vram;
    InstrId::UniqueId uniqueId = InstrId::UniqueId::cpu_invalid;
    std::uint32_t flags = 0;

private:
    std::string disassembleImpl(int extraLJust, const std::string_view* immOverride) const;
    std::string operandsImpl(const std::string_view* immOverride) const;
};

} // namespace rabbitizer
