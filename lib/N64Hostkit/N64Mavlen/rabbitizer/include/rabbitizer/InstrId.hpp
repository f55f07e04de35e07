#pragma once
// Instruction ids of the CPU instruction set: one per mnemonic, plus the
// pseudo-instruction forms and the alternative divide ids.
#include <cstdint>
#include <string>

namespace rabbitizer {
namespace InstrId {

enum class UniqueId : std::uint32_t {
#define RABBITIZER_DEF_INSTR_ID(identifier, ...) cpu_##identifier,
#include "rabbitizer/instr_ids.inc"
#undef RABBITIZER_DEF_INSTR_ID
    ALL_MAX,
};

// The mnemonic, e.g. "addiu", "c.df.d", "INVALID"; "INVALID" for ids out of range.
std::string getOpcodeName(UniqueId uniqueId);

} // namespace InstrId
} // namespace rabbitizer
