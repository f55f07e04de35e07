#pragma once
// Register files that instruction fields name. Values are the register numbers.
#include <cstdint>

namespace rabbitizer {
namespace Registers {
namespace Cpu {

enum class GprO32 : std::uint8_t {
    GPR_O32_zero, GPR_O32_at, GPR_O32_v0, GPR_O32_v1, GPR_O32_a0, GPR_O32_a1, GPR_O32_a2, GPR_O32_a3,
    GPR_O32_t0, GPR_O32_t1, GPR_O32_t2, GPR_O32_t3, GPR_O32_t4, GPR_O32_t5, GPR_O32_t6, GPR_O32_t7,
    GPR_O32_s0, GPR_O32_s1, GPR_O32_s2, GPR_O32_s3, GPR_O32_s4, GPR_O32_s5, GPR_O32_s6, GPR_O32_s7,
    GPR_O32_t8, GPR_O32_t9, GPR_O32_k0, GPR_O32_k1, GPR_O32_gp, GPR_O32_sp, GPR_O32_fp, GPR_O32_ra,
};

enum class Cop0 : std::uint8_t {
    COP0_Index, COP0_Random, COP0_EntryLo0, COP0_EntryLo1, COP0_Context, COP0_PageMask, COP0_Wired,
    COP0_Reserved07, COP0_BadVaddr, COP0_Count, COP0_EntryHi, COP0_Compare, COP0_Status, COP0_Cause,
    COP0_EPC, COP0_PRevID, COP0_Config, COP0_LLAddr, COP0_WatchLo, COP0_WatchHi, COP0_XContext,
    COP0_Reserved21, COP0_Reserved22, COP0_Reserved23, COP0_Reserved24, COP0_Reserved25, COP0_PErr,
    COP0_CacheErr, COP0_TagLo, COP0_TagHi, COP0_ErrorEPC, COP0_Reserved31,
};

enum class Cop1O32 : std::uint8_t {
    COP1_O32_f0, COP1_O32_f1, COP1_O32_f2, COP1_O32_f3, COP1_O32_f4, COP1_O32_f5, COP1_O32_f6, COP1_O32_f7,
    COP1_O32_f8, COP1_O32_f9, COP1_O32_f10, COP1_O32_f11, COP1_O32_f12, COP1_O32_f13, COP1_O32_f14, COP1_O32_f15,
    COP1_O32_f16, COP1_O32_f17, COP1_O32_f18, COP1_O32_f19, COP1_O32_f20, COP1_O32_f21, COP1_O32_f22, COP1_O32_f23,
    COP1_O32_f24, COP1_O32_f25, COP1_O32_f26, COP1_O32_f27, COP1_O32_f28, COP1_O32_f29, COP1_O32_f30, COP1_O32_f31,
};

// FPU control registers: 0 is the implementation/revision register, 31 the control/status register.
enum class Cop1Control : std::uint8_t {
    COP1_CONTROL_FpcIrr = 0,
    COP1_CONTROL_FpcCsr = 31,
};

// Coprocessor 2 has no named registers.
enum class Cop2 : std::uint8_t {};

// Text forms as the disassembly prints them ("$a0", "$Status", "$f12", "$31").
const char* gprO32Name(std::uint32_t reg);
const char* cop0Name(std::uint32_t reg);
const char* cop1Name(std::uint32_t reg);
const char* numericName(std::uint32_t reg);

} // namespace Cpu
} // namespace Registers
} // namespace rabbitizer
