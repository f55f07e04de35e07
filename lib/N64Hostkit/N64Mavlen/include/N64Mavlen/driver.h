#pragma once
// The translation driver: walks one function's instructions in address order,
// reproduces delay slots structurally, handles jumps, calls, returns, jump
// tables and the coprocessor registers itself, and hands every other
// instruction's table row to a generator.
#include "N64Mavlen/cgenerator.h"
#include "N64Mavlen/generator.h"

#include <cstdint>
#include <ostream>
#include <vector>

namespace N64Mavlen {

// Switches the decoder to the forms the driver handles (no beqz, bnez, move,
// not, bal; b and negu stay). Call once before translating.
void configure_decoder();

// Translates one function with a CGenerator writing to `output`. On failure the
// text written for the function is removed again when `output` is a string
// stream; for other streams the caller discards it.
bool translate_function(const TranslationContext& context, std::size_t function_index, std::ostream& output,
                        StaticFunctionLists& static_funcs, bool tag_reference_relocs);
// The same from the function's instructions as decode_function left them.
bool translate_function(const TranslationContext& context, std::size_t function_index, std::ostream& output,
                        StaticFunctionLists& static_funcs, bool tag_reference_relocs, const DecodedFunction& decoded);
bool translate_function_with_generator(Generator& generator, const TranslationContext& context,
                                       std::size_t function_index, std::ostream& output,
                                       StaticFunctionLists& static_funcs, bool tag_reference_relocs);

enum class JalTargetResult : int {
    None = 0,          // no function there
    Found = 1,         // the index is set
    InSection = 2,     // inside the section, but no function starts there
    UseLookup = 3,     // ambiguous, or every call goes through the lookup
};
JalTargetResult find_jal_target(const TranslationContext& context, std::uint16_t section_index, std::uint32_t target,
                                std::size_t& function_index);

// The register and immediate fields of a decoded word (no relocation).
InstructionOperands operands_of(const rabbitizer::InstructionCpu& instruction);

// The registers that the C form of these instructions names.
RegisterUse register_use(const std::vector<rabbitizer::InstructionCpu>& instructions);

struct InstructionFlags {
    bool needs_link = false;
    bool is_likely = false;
};

// Translates instruction `index` of the function. The generator type is
// CGenerator or the abstract Generator (the driver also runs it on its
// LiveGenerator).
template <typename G>
bool process_instruction(G& generator, const FunctionTranslation& translation, std::size_t index, bool indent,
                         bool emit_link_label, std::uint32_t link_index, std::size_t reloc_index,
                         InstructionFlags& flags);

extern template bool process_instruction<CGenerator>(CGenerator&, const FunctionTranslation&, std::size_t, bool, bool,
                                                     std::uint32_t, std::size_t, InstructionFlags&);
extern template bool process_instruction<Generator>(Generator&, const FunctionTranslation&, std::size_t, bool, bool,
                                                    std::uint32_t, std::size_t, InstructionFlags&);

} // namespace N64Mavlen
