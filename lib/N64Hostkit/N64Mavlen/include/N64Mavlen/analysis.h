#pragma once
// One linear pass over a function's instructions that finds the jump tables
// its indirect jumps go through, then reads each table's entries from the image.
#include "N64Mavlen/context.h"
#include "rabbitizer.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace N64Mavlen {

// How the value in a register (or stack slot) was built.
struct RegisterTrack {
    std::uint32_t prev_lui = 0;        // lui immediate << 16
    std::int32_t prev_addiu = 0;       // addiu immediate applied to it
    std::uint32_t prev_addu_vram = 0;  // the addu that added an index register
    std::uint8_t prev_addend_reg = 0;  // that index register
    std::uint32_t got_offset = 0;      // GOT entry the value came from (gp-relative)
    bool valid_lui = false;
    bool valid_addiu = false;
    bool valid_addend = false;
    bool valid_got_offset = false;
    std::uint32_t loaded_lw_vram = 0;    // the lw that loaded a table word
    std::uint32_t loaded_addu_vram = 0;
    std::uint32_t loaded_address = 0;    // the table's address (or offset from the GOT entry)
    std::uint8_t loaded_addend_reg = 0;
    bool valid_loaded = false;           // a word of a lui-based table
    bool valid_got_loaded = false;       // a word of a GOT-based table

    void clear() { *this = RegisterTrack{}; }
};

struct JumpTable {
    std::uint32_t vram = 0;
    std::uint8_t addend_reg = 0;  // holds index * 4 at the addu
    std::uint32_t rom = 0;        // offset in the image
    std::uint32_t lw_vram = 0;
    std::uint32_t addu_vram = 0;
    std::uint32_t jr_vram = 0;
    std::uint16_t section_index = 0;
    std::optional<std::uint32_t> got_offset{};
    std::vector<std::uint32_t> entries{};  // jump targets, in table order
};

struct FunctionAnalysis {
    std::vector<JumpTable> jump_tables{};  // ascending vram after analyze_function

    // The table whose jump is the jr at `jr_vram`, or null.
    const JumpTable* jump_table_at(std::uint32_t jr_vram) const {
        for (const JumpTable& table : jump_tables)
            if (table.jr_vram == jr_vram) return &table;
        return nullptr;
    }
};

// False when the function cannot be translated; the reason has been printed.
bool analyze_function(const TranslationContext& context, const TranslatedFunction& function,
                      const std::vector<rabbitizer::InstructionCpu>& instructions, FunctionAnalysis& analysis);

// One step of the pass. uses_gp: the function's section declares a gp value.
bool analyze_instruction(const rabbitizer::InstructionCpu& instruction, FunctionAnalysis& analysis,
                         std::array<RegisterTrack, 32>& registers, std::vector<RegisterTrack>& stack, bool uses_gp);

} // namespace N64Mavlen
