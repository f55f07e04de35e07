/*
 * Finds a function's jump tables by following how register values are built up to a jr.
 * analyze_function feeds the instructions in order to analyze_instruction, which keeps one track
 * per register and per stack word and records a table when a jr uses a loaded table word.
 * Afterwards the GOT-based tables get their real addresses, the tables are sorted, and their
 * entries are read from the image. Tracks follow instruction order and are not reset at branches.
 * A false result from a step ends the analysis of the function.
 */
#include "N64Mavlen/analysis.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

namespace N64Mavlen {

namespace {

using Id = rabbitizer::InstrId::UniqueId;
constexpr std::uint32_t kZero = 0, kGp = 28, kSp = 29, kRa = 31;

// False (after printing why) for a stack offset the pass cannot track.
bool trackable_offset(std::uint16_t imm, const char* what) {
    // The sign matters to both checks: 0xFFF8 is -8, which passes the alignment test and is then
    // refused as negative.
    const std::int32_t offset = std::int16_t(imm);
    if (offset % 4 != 0) {
        fmt::print(stderr, "Invalid alignment on offset for {}: {}\n", what, offset);
        return false;
    }
    if (offset < 0) {
        fmt::print(stderr, "Negative offset for {}: {}\n", what, offset);
        return false;
    }
    return true;
}

// The slot of a stack access, or nothing (after printing why) for an offset
// the pass cannot track.
std::optional<std::size_t> stack_slot(std::uint16_t imm, const char* what, std::vector<RegisterTrack>& stack) {
    if (!trackable_offset(imm, what)) return std::nullopt;
    // One slot stands for a four-byte word, so offset 0x18 is slot 6. The stack grows on demand,
    // which may move its elements: that is why an index is returned and not a reference. A slot
    // that was not stored to yields an empty track.
    const std::size_t slot = std::size_t(std::int16_t(imm)) / 4;
    if (stack.size() <= slot) stack.resize(slot + 1);
    return slot;
}

// An or, addu or daddu with $zero is a register move, so the track goes along with the value. With
// two real operands the result is unknown and the track is dropped.
void copy_move(std::array<RegisterTrack, 32>& regs, std::uint32_t rd, std::uint32_t rs, std::uint32_t rt) {
    if (rs == kZero) regs[rd] = regs[rt];
    else if (rt == kZero) regs[rd] = regs[rs];
    else regs[rd].clear();
}

// The section that holds a table at `vram`: the function's own when the
// address lies in it, else the one section that does (a mod's .rodata is
// placed apart from its code, and the table moves with it). Sections that
// share the address, or none, leave it the function's.
std::uint16_t table_section(const TranslationContext& context, const TranslatedFunction& function, std::uint32_t vram) {
    // The whole four-byte entry must lie in the section. The sums are 64-bit so that an address
    // near the top of the 32-bit range does not wrap and pass.
    auto holds = [vram](const TranslatedSection& s) {
        return vram >= s.ram_addr && std::uint64_t(vram) + 4 <= std::uint64_t(s.ram_addr) + s.size;
    };
    if (holds(context.sections[function.section_index])) return function.section_index;
    std::optional<std::uint16_t> found;
    for (std::size_t i = 0; i < context.sections.size(); ++i) {
        if (!holds(context.sections[i])) continue;
        if (found) return function.section_index;
        found = std::uint16_t(i);
    }
    return found.value_or(function.section_index);
}

// Does no bounds check: the caller must have made sure that offset + 4 is within the image.
std::uint32_t read_be32(const std::vector<std::uint8_t>& image, std::size_t offset) {
    return std::uint32_t(image[offset]) << 24 | std::uint32_t(image[offset + 1]) << 16 |
           std::uint32_t(image[offset + 2]) << 8 | image[offset + 3];
}

} // namespace

// Updates the tracks for one instruction and appends to analysis.jump_tables at a jr through a
// table word. Returns false just for a stack offset that cannot be tracked; an unknown value
// merely leaves an empty track.
bool analyze_instruction(const rabbitizer::InstructionCpu& instruction, FunctionAnalysis& analysis,
                         std::array<RegisterTrack, 32>& regs, std::vector<RegisterTrack>& stack, bool uses_gp) {
    const std::uint32_t rs = std::uint32_t(instruction.GetO32_rs());
    const std::uint32_t rt = std::uint32_t(instruction.GetO32_rt());
    const std::uint32_t rd = std::uint32_t(instruction.GetO32_rd());
    const std::uint16_t imm = instruction.Get_immediate();
    const std::int32_t simm = std::int16_t(imm);
    const std::uint32_t vram = instruction.getVram();

    switch (instruction.getUniqueId()) {
    case Id::cpu_lui:
        // A lui starts a new value, so what was known of the register must go first. An immediate
        // of 0x8012 leaves 0x80120000.
        regs[rt].clear();
        regs[rt].prev_lui = std::uint32_t(imm) << 16;
        regs[rt].valid_lui = true;
        break;
    case Id::cpu_addiu: {
        // Worked on as a copy, since rs and rt may be the same register. A track has room for one
        // addiu offset, so a second addiu makes the value unknown.
        RegisterTrack track = regs[rs];
        if (track.valid_addiu) {
            track.clear();
        } else {
            track.prev_addiu = simm;
            track.valid_addiu = true;
        }
        regs[rt] = track;
        break;
    }
    case Id::cpu_addu: {
        const RegisterTrack& s = regs[rs];
        const RegisterTrack& t = regs[rt];
        std::optional<std::uint32_t> base;
        // Exactly one operand must be a table base; the other is then taken as the index. A GOT
        // entry is tried first, then gp added to a loaded table word, then a lui-built address. If
        // none fits, the addu may still be a plain move.
        if (s.valid_got_offset != t.valid_got_offset) {
            base = s.valid_got_offset ? rs : rt;
        } else if ((rs == kGp || rt == kGp) && s.valid_got_loaded != t.valid_got_loaded) {
            // A GOT-based table word plus gp keeps what it was.
            regs[rd] = s.valid_got_loaded ? s : t;
            break;
        } else if (s.valid_lui != t.valid_lui) {
            base = s.valid_lui ? rs : rt;
        }
        if (!base) {
            copy_move(regs, rd, rs, rt);
            break;
        }
        // The base's track is copied because rd may be the base register. The index register and
        // the place of the addu travel with it up to the jr.
        RegisterTrack track = regs[*base];
        track.prev_addu_vram = vram;
        track.prev_addend_reg = std::uint8_t(*base == rs ? rt : rs);
        track.valid_addend = true;
        regs[rd] = track;
        break;
    }
    case Id::cpu_or:
    case Id::cpu_daddu: copy_move(regs, rd, rs, rt); break;
    case Id::cpu_lw: {
        if (rs == kSp) {
            auto slot = stack_slot(imm, "lw from stack", stack);
            if (!slot) return false;
            // A spilled register gets back the track that the sw to the same slot saved.
            regs[rt] = stack[*slot];
            break;
        }
        const RegisterTrack base = regs[rs];
        RegisterTrack track;
        // gp holds the section's gp value whatever built it (a .cpload sequence
        // looks like a lui-based address), and GOT displacements are signed.
        if (uses_gp && rs == kGp) {
            track.got_offset = std::uint32_t(simm);
            track.valid_got_offset = true;
        } else if (base.valid_lui && base.valid_addend) {
            // Either the lw displacement or an earlier addiu may give the low part, not both. With
            // both present the load is not taken for a table read and rt ends up with an empty
            // track.
            if (!(imm != 0 && base.valid_addiu)) {
                // The displacement is signed: a lui of 0x8010 and a displacement of 0x9420 give
                // 0x80100000 - 0x6BE0 = 0x800F9420. With a zero displacement the addiu's offset is
                // used.
                track.loaded_address = base.prev_lui + std::uint32_t(imm != 0 ? simm : base.prev_addiu);
                track.loaded_lw_vram = vram;
                track.loaded_addu_vram = base.prev_addu_vram;
                track.loaded_addend_reg = base.prev_addend_reg;
                track.valid_loaded = true;
            }
        } else if (base.valid_got_offset && base.valid_addend) {
            // The table's offset from the GOT entry: this lw's offset, or an
            // addiu applied to the entry before the index was added.
            if (!(imm != 0 && base.valid_addiu)) {
                // This is still an offset and not an address: analyze_function adds the word of
                // the GOT entry to it once the whole function is scanned.
                track.loaded_address = std::uint32_t(imm != 0 ? simm : base.valid_addiu ? base.prev_addiu : 0);
                track.got_offset = base.got_offset;
                track.loaded_lw_vram = vram;
                track.loaded_addu_vram = base.prev_addu_vram;
                track.loaded_addend_reg = base.prev_addend_reg;
                track.valid_got_loaded = true;
            }
        }
        regs[rt] = track;
        break;
    }
    case Id::cpu_sw:
        if (rs == kSp) {
            auto slot = stack_slot(imm, "sw to stack", stack);
            if (!slot) return false;
            stack[*slot] = regs[rt];
        }
        break;
    case Id::cpu_jr: {
        // A jump through ra is a return. A jump through a register that holds no table word is
        // left alone and is no error.
        if (rs == kRa) break;
        const RegisterTrack& track = regs[rs];
        if (!track.valid_loaded && !track.valid_got_loaded) break;
        JumpTable table;
        table.vram = track.loaded_address;
        table.addend_reg = track.loaded_addend_reg;
        table.lw_vram = track.loaded_lw_vram;
        table.addu_vram = track.loaded_addu_vram;
        table.jr_vram = vram;
        // Whether got_offset is set is what later tells a GOT-based table from one with an
        // absolute address.
        if (!track.valid_loaded) table.got_offset = track.got_offset;
        analysis.jump_tables.push_back(std::move(table));
        break;
    }
    default:
        // A written register must lose its track, or a later jr could be matched with a value that
        // is gone.
        if (instruction.modifiesRt()) regs[rt].clear();
        if (instruction.modifiesRd()) regs[rd].clear();
        break;
    }
    return true;
}

// Expects one instruction per word, in order from function.vram, since the function's end is
// computed from their number.
bool analyze_function(const TranslationContext& context, const TranslatedFunction& function,
                      const std::vector<rabbitizer::InstructionCpu>& instructions, FunctionAnalysis& analysis) {
    std::array<RegisterTrack, 32> regs{};
    std::vector<RegisterTrack> stack;
    const TranslatedSection& section = context.sections[function.section_index];
    const std::optional<std::uint32_t> gp = section.gp_ram_addr;

    // Without a jump through a register other than ra no table can be
    // found: only the stack accesses the pass would refuse are looked at.
    const bool indirect_jump = std::any_of(instructions.begin(), instructions.end(), [](const auto& instruction) {
        return instruction.getUniqueId() == Id::cpu_jr && instruction.Get_rs() != kRa;
    });
    if (!indirect_jump) {
        for (const auto& instruction : instructions) {
            const Id id = instruction.getUniqueId();
            if ((id != Id::cpu_lw && id != Id::cpu_sw) || instruction.Get_rs() != kSp) continue;
            if (!trackable_offset(instruction.Get_immediate(), id == Id::cpu_lw ? "lw from stack" : "sw to stack"))
                return false;
        }
        return true;
    }
    for (const auto& instruction : instructions)
        if (!analyze_instruction(instruction, analysis, regs, stack, gp.has_value())) return false;

    const std::vector<std::uint8_t>& image = context.image;
    // Image offset of an address inside the function's section (32-bit arithmetic).
    auto image_offset = [&function](std::uint32_t address) { return address - function.vram + function.rom; };

    if (gp) {
        for (JumpTable& table : analysis.jump_tables) {
            if (!table.got_offset) continue;
            // The GOT entry holds the address the table's offset is relative to.
            const std::uint32_t entry = image_offset(*gp + *table.got_offset);
            // An address below the section wraps to a large offset and is caught here as well.
            if (std::size_t(entry) + 4 > image.size()) {
                fmt::print("Failed to read the GOT entry at offset {} from gp for jump table at 0x{:08X}\n",
                           std::int32_t(*table.got_offset), table.jr_vram);
                return false;
            }
            // Turns the offset into an address. This has to come before the sort, which compares
            // the tables' addresses and so bounds their sizes.
            table.vram += read_be32(image, entry);
        }
    }

    std::sort(analysis.jump_tables.begin(), analysis.jump_tables.end(),
              [](const JumpTable& a, const JumpTable& b) { return a.vram < b.vram; });

    // Exclusive end: a function at 0x80001000 with 0x40 instructions ends at 0x80001100, and a
    // table word of that value already ends its table.
    const std::uint32_t function_end = function.vram + 4 * std::uint32_t(instructions.size());
    for (std::size_t i = 0; i < analysis.jump_tables.size(); ++i) {
        JumpTable& table = analysis.jump_tables[i];
        // A table stops at the latest where the next one begins. The last has no such bound and
        // ends at the image's end or at the first word that does not point into the function.
        const std::uint32_t end = i + 1 < analysis.jump_tables.size() ? analysis.jump_tables[i + 1].vram : 0xFFFFFFFF;
        table.section_index = table_section(context, function, table.vram);
        const TranslatedSection& holder = context.sections[table.section_index];
        // Image offsets in the section that holds the table.
        auto table_offset = [&](std::uint32_t address) {
            return table.section_index == function.section_index ? image_offset(address)
                                                                 : address - holder.ram_addr + holder.rom_addr;
        };
        table.rom = table_offset(table.vram);
        const bool gp_relative = gp && table.got_offset;
        for (std::uint32_t address = table.vram; address < end; address += 4) {
            const std::uint32_t offset = table_offset(address);
            if (std::size_t(offset) + 4 > image.size()) break;
            std::uint32_t target = read_be32(image, offset);
            // GOT-based tables hold targets relative to gp, so gp is added before the range test.
            if (gp_relative) target += *gp;
            if (target < function.vram || target >= function_end) break;
            table.entries.push_back(target);
        }
        // A table without a single valid target means that the pattern was misread or the address
        // is wrong, so the function is refused.
        if (table.entries.empty()) {
            fmt::print("Failed to determine size of jump table at 0x{:08X} for instruction at 0x{:08X}\n", table.vram,
                       table.jr_vram);
            return false;
        }
    }
    return true;
}

} // namespace N64Mavlen
