/*
 * Translates one MIPS function at a time into calls on a generator, such as the C one. prepare()
 * decodes the words, collects labels and jump tables and analyses the flow; translate() then walks
 * the instructions in address order, and process_instruction() resolves the relocation and emits
 * the operation. Branches, jumps and calls usually emit their delay slot first through a nested
 * process_instruction(), and the loop emits the slot again at its own address. What the loop must
 * know for that next instruction travels back in InstructionFlags. A finished translation leaves
 * its emptied lists to the next one on the same thread.
 */
#include "N64Mavlen/driver.h"
#include "N64Mavlen/live_generator.h"

#include <fmt/format.h>

#include <algorithm>
#include <bitset>
#include <optional>
#include <cstdio>
#include <sstream>

namespace N64Mavlen {

namespace {

using Id = rabbitizer::InstrId::UniqueId;
using rabbitizer::InstructionCpu;

constexpr std::uint32_t kRa = 31;
constexpr std::uint32_t kCop0Status = 12;
constexpr std::uint32_t kFpuControlStatus = 31;
// For a relocation whose section index is this or higher, call() searches for the target in the
// calling function's own section.
constexpr std::uint32_t kFirstSpecialSection = 0xFFDC;

// The swap is unconditional: a stored 0x0800E003 becomes 0x03E00008, the encoding of jr $ra, which
// is the form the decoder takes.
std::uint32_t from_stored(std::uint32_t word) { return __builtin_bswap32(word); }

// Drops what a failed function wrote, where the stream allows it.
void discard_output(std::ostream& output, std::streampos start) {
    auto* text = dynamic_cast<std::ostringstream*>(&output);
    // tellp() gives -1 on failure. Without a string stream or a start position nothing can be cut,
    // and the partial text stays in the output.
    if (text == nullptr || start == std::streampos(-1)) return;
    std::string kept = text->str();
    kept.resize(std::min<std::size_t>(kept.size(), std::size_t(start)));
    text->str(kept);
    // str() replaces the buffer and moves the write position to its start; without the seek the
    // next function would overwrite the kept text.
    text->seekp(0, std::ios::end);
}

// The relocation fields of one instruction, resolved as the generators need them.
struct RelocInfo {
    bool applies = false;  // an entry of the section's list sits at this address
    // Set when the generator has to name a symbol instead of an address. symbol_index is filled
    // only then and otherwise stays 0.
    bool has_symbol = false;
    std::uint32_t symbol_index = 0;
};

// Looks at the single entry at reloc_index, so the caller must already have advanced that index to
// the instruction's address. The relocation fields of `o` are reset first, which makes every early
// return mean "use the instruction as encoded".
RelocInfo resolve_reloc(const TranslationContext& context, const TranslatedSection& section, std::size_t reloc_index,
                        std::uint32_t address, bool tag_reference_relocs, InstructionOperands& o) {
    RelocInfo info;
    o.reloc_type = 0;
    o.reloc_section_index = 0;
    o.reloc_target_section_offset = 0;
    o.reloc_tag_as_reference = false;
    if (section.relocs.empty() || reloc_index >= section.relocs.size()) return info;
    const SectionReloc& r = section.relocs[reloc_index];
    if (r.address != address) return info;
    info.applies = true;
    const std::uint16_t s = r.target_section;
    o.reloc_section_index = s;
    if (!r.reference_symbol) {
        // A target in a section that stays put needs no relocation: reloc_type remains 0 and the
        // encoded immediate is used. `applies` and the section index are still reported, because
        // call() and jump() decide by them.
        const bool relocatable = s != SectionAbsolute && s < context.sections.size() && context.sections[s].relocatable;
        if (relocatable) {
            o.reloc_type = r.type;
            o.reloc_target_section_offset = r.target_section_offset;
        }
        return info;
    }
    o.reloc_type = r.type;
    o.reloc_target_section_offset = r.target_section_offset;
    const bool symbol_type = r.type == R_MIPS_26 || r.type == R_MIPS_HI16 || r.type == R_MIPS_LO16;
    if (symbol_type) {
        // Events, imports and movable reference sections go by symbol for all three types. In a
        // fixed section, or one beyond the list, a jump still needs the symbol to pick its callee,
        // while a HI16 or LO16 loses its type.
        if (s == SectionEvent || s == SectionImport || context.all_ref_sections_relocatable) {
            info.has_symbol = true;
        } else if (s == SectionAbsolute || s >= context.ref_sections.size() || !context.ref_sections[s].relocatable) {
            if (r.type == R_MIPS_26) info.has_symbol = true;
            else o.reloc_type = 0;  // the instruction keeps its own immediate
        } else {
            info.has_symbol = true;
        }
    }
    if (info.has_symbol) info.symbol_index = r.symbol_index;
    o.reloc_tag_as_reference = info.has_symbol && tag_reference_relocs;
    return info;
}

// Adds what one instruction names to `use`.
void note_registers(const InstructionCpu& instr, const InstructionOperands& o, const InstructionRows& rows,
                    RegisterUse& use) {
    // Register 0 is hardwired to zero, so it needs no tracking. The lambda for floating-point
    // registers has no such test, since f0 is an ordinary register.
    auto gpr = [&use](std::uint32_t reg, bool written) {
        if (reg == 0) return;
        use.gprs.set(reg);
        if (written) use.gprs_written.set(reg);
    };
    auto fpr = [&use](std::uint32_t reg, bool written) {
        use.fprs.set(reg);
        if (written) use.fprs_written.set(reg);
    };
    auto operand = [&](OperandKind kind, const InstructionOperands& o, bool written) {
        switch (kind) {
        case OperandKind::Rd: gpr(o.rd, written); return;
        case OperandKind::Rs: gpr(o.rs, written); return;
        case OperandKind::Rt: gpr(o.rt, written); return;
        default: break;
        }
        // Relies on the floating-point kinds lying together in the enum, from Fd to FtRaw64.
        // Immediates and other kinds outside that span add nothing.
        if (kind < OperandKind::Fd || kind > OperandKind::FtRaw64) return;
        const auto reg = fpr_register(kind, o);
        if (!reg) return;
        fpr(*reg, written);
        // A 32-bit operand in f13 marks f13 and f12 with the same written flag and sets odd_words;
        // one in f12 marks f12 alone.
        const bool lo32 = kind == OperandKind::FdLo32 || kind == OperandKind::FsLo32 || kind == OperandKind::FtLo32;
        if (lo32 && *reg % 2 == 1) {
            // Under FR = 0 the word is the high half of the even register below.
            fpr(*reg - 1, written);
            use.odd_words = true;
        }
    };
    // What the driver's own cases and the table rows name; a superset would
    // only cost locals that the compiler drops.
    {
        const Id id = instr.getUniqueId();
        // At most one of the four pointers is set, because row_table() fills them through an
        // else-if chain.
        if (const TwoOperandOperation* row = rows.two_operand) {
            operand(row->output, o, true);
            for (OperandKind kind : row->operands) operand(kind, o, false);
        } else if (const UnaryOperation* row = rows.unary) {
            operand(row->output, o, true);
            operand(row->input, o, false);
        } else if (const BranchCondition* row = rows.branch) {
            for (OperandKind kind : row->operands) operand(kind, o, false);
        } else if (const StoreOperation* row = rows.store) {
            // A store changes memory and no register, so both its base and its value count as
            // reads.
            operand(OperandKind::Rs, o, false);
            operand(row->value, o, false);
        }
        switch (id) {
        case Id::cpu_jr:
            if (o.rs != kRa) gpr(o.rs, false);  // a return reads nothing
            break;
        case Id::cpu_jalr: gpr(o.rs, false); break;
        // The results go to HI and LO, which are not among the registers recorded here, so only
        // the two sources are noted.
        case Id::cpu_mult: case Id::cpu_multu: case Id::cpu_dmult: case Id::cpu_dmultu:
        case Id::cpu_div: case Id::cpu_divu: case Id::cpu_ddiv: case Id::cpu_ddivu:
            gpr(o.rs, false);
            gpr(o.rt, false);
            break;
        case Id::cpu_mfc0: case Id::cpu_cfc1: gpr(o.rt, true); break;
        case Id::cpu_mtc0: case Id::cpu_ctc1: gpr(o.rt, false); break;
        default: break;
        }
    }
}


// The translation of one instruction, with what it needs from its function.
template <typename G>
struct Translation {
    // Every field is set here or in run(): no zeroing of the whole record
    // for each instruction.
    Translation(G& gen_, const FunctionTranslation& t_, std::size_t index_, bool indent_, std::uint32_t link_index_,
                std::size_t reloc_index_, InstructionFlags& flags_)
        : gen(gen_), t(t_), index(index_), indent(indent_), link_index(link_index_), reloc_index(reloc_index_),
          flags(flags_), o(t_.operands[index_]) {}

    G& gen;
    const FunctionTranslation& t;
    std::size_t index;
    bool indent;
    // Number of the after_call label shared by a call and its delay slot: the call jumps to it,
    // and the slot's own copy places it.
    std::uint32_t link_index;
    std::size_t reloc_index;
    InstructionFlags& flags;

    InstructionOperands o;  // the instruction's fields; run() adds the relocation's
    RelocInfo reloc;

    const InstructionCpu& instruction() const { return t.instructions[index]; }
    std::uint32_t address() const { return instruction().getVram(); }
    void pad() {
        if (t.text) t.output << (indent ? "        " : "    ");
    }
    std::uint32_t function_end() const { return t.function.vram + 4 * std::uint32_t(t.instructions.size()); }
    // The end is exclusive. With vram 0x80001000 and three instructions function_end() is
    // 0x8000100C, so a target of 0x80001008 is inside and 0x8000100C is not.
    bool inside(std::uint32_t target) const { return target >= t.function.vram && target < function_end(); }

    // Emits the following instruction in front of the jump or call that owns it, as the hardware
    // runs it before control arrives at the target. Its flags are thrown away, so the loop gets
    // them only from the slot's own turn. On the last instruction there is no slot, which counts
    // as success.
    bool delay_slot(bool slot_indent) {
        if (index + 1 >= t.instructions.size()) return true;
        const std::uint32_t slot_address = address() + 4;
        const auto& relocs = t.context.sections[t.function.section_index].relocs;
        // The loop's index may still rest on the branch's own entry. One step forward is enough to
        // pass it; resolve_reloc() then compares the address, so a slot without a relocation
        // matches nothing.
        std::size_t slot_reloc = reloc_index;
        if (slot_reloc + 1 < relocs.size() && relocs[slot_reloc].address < slot_address) ++slot_reloc;
        InstructionFlags discarded;
        const bool ok =
            process_instruction(gen, t, index + 1, slot_indent, false, link_index, slot_reloc, discarded);
        // The nested call moved the generator to the slot. What follows still belongs to the
        // branch, so its position is put back even if the slot failed.
        gen.at_instruction(index, InstructionPoint::Resume);
        return ok;
    }

    void link_skip() {
        // The loop emits the delay slot again right after this call. Jumping to the label behind
        // that copy keeps the slot from running twice, while a branch straight to the slot still
        // finds it.
        if (!flags.needs_link) return;
        pad();
        gen.jump_to_label(LabelId::after_call(link_index));
    }

    void function_return() {
        pad();
        gen.return_from_function(t.context, t.function_index);
    }

    // Settles the callee first, so that the failures found during lookup return before the delay
    // slot is emitted, then emits slot, call and link jump in that order. A tail call asks for no
    // link label: both callers that pass true emit a function return right after it.
    bool call(std::uint32_t target, bool tail) {
        const bool link = !tail;
        // Events are dispatched by symbol index alone, so this comes before the search for a
        // function at the target address.
        if (o.reloc_section_index == SectionEvent) {
            flags.needs_link = link;
            if (!delay_slot(false)) return false;
            pad();
            gen.trigger_event(reloc.symbol_index);
            link_skip();
            return true;
        }
        enum class Kind { Local, Static, Address, Reference } kind;
        std::size_t found = 0;
        std::string static_name;
        if (!reloc.has_symbol && reloc.applies && o.reloc_section_index == SectionAbsolute && (target >> 24) == 0x8F) {
            // A native at a fixed address: the runtime finds it when the call is made.
            kind = Kind::Address;
        } else if (!reloc.has_symbol) {
            // A relocation against an ordinary section says where the callee lives. Without one
            // the target is taken to be in the caller's section, which find_jal_target() prefers
            // to other sections.
            const std::uint16_t lookup_section =
                reloc.applies && o.reloc_section_index < kFirstSpecialSection ? std::uint16_t(o.reloc_section_index)
                                                                              : t.function.section_index;
            switch (find_jal_target(t.context, lookup_section, target, found)) {
            case JalTargetResult::Found: kind = Kind::Local; break;
            case JalTargetResult::InSection:
                if (t.function.section_index >= t.static_funcs.size()) {
                    fmt::print(stderr, "No static function list for section {} in {}\n", t.function.section_index,
                               t.function.name);
                    return false;
                }
                // Section 3 and target 0x80001234 give static_3_80001234. Each call site appends
                // its target, so one that is called twice is listed twice.
                static_name = fmt::format("static_{}_{:08X}", t.function.section_index, target);
                t.static_funcs[t.function.section_index].push_back(target);
                kind = Kind::Static;
                break;
            case JalTargetResult::UseLookup:
                // With lookup_all_calls set each search ends in UseLookup by request, so the
                // message would appear for call after call and is left out.
                if (!t.context.lookup_all_calls) {
                    fmt::print(stderr,
                               "[Info] Ambiguous jal target 0x{:08X} in function {}, falling back to function lookup\n",
                               target, t.function.name);
                }
                kind = Kind::Address;
                break;
            case JalTargetResult::None:
            default: fmt::print(stderr, "No function found for jal target: 0x{:08X}\n", target); return false;
            }
        } else {
            if (o.reloc_type != R_MIPS_26) {
                fmt::print(stderr, "Unsupported reloc type {} on jal instruction in {}\n", o.reloc_type,
                           t.function.name);
                return false;
            }
            // The generated call names the symbol itself, so an offset into it would be lost. A
            // symbol at 0x400 with a relocation to 0x408 is therefore refused, unless the context
            // turns the check off.
            if (!t.context.skip_ref_symbol_addend_check) {
                const std::uint32_t symbol_offset = o.reloc_section_index == SectionImport
                                                        ? t.context.import_symbols[reloc.symbol_index].section_offset
                                                        : t.context.ref_symbols[reloc.symbol_index].section_offset;
                if (symbol_offset != o.reloc_target_section_offset) {
                    fmt::print(stderr, "Function {} uses a MIPS_R_26 addend, which is not supported yet\n",
                               t.function.name);
                    return false;
                }
            }
            kind = Kind::Reference;
        }
        // The slot often loads an argument register, so it has to be written before the call. The
        // flag is set earlier because link_skip() and the loop in translate() both read it.
        flags.needs_link = link;
        if (!delay_slot(false)) return false;
        pad();
        switch (kind) {
        case Kind::Local: gen.call_local_function(t.context, found); break;
        case Kind::Static: gen.call_by_name(static_name); break;
        case Kind::Address: gen.call_by_address(target); break;
        case Kind::Reference:
            gen.call_reference_symbol(t.context, std::uint16_t(o.reloc_section_index), reloc.symbol_index,
                                      o.reloc_target_section_offset);
            break;
        }
        link_skip();
        return true;
    }

    bool branch(std::uint32_t target) {
        if (!inside(target)) {
            // A branch to the start of a known function is emitted as a call followed by a return.
            // Both sit inside the condition that rows() opened, so the path not taken goes on in
            // this function.
            if (t.context.functions_by_vram.contains(target)) {
                fmt::print("Tail call in {} to 0x{:08X}\n", t.function.name, target);
                if (!call(target, true)) return false;
                function_return();
                return true;
            }
            fmt::print(stderr, "[Warn] Function {} is branching outside of the function (to 0x{:08X})\n",
                       t.function.name, target);
        }
        // The slot is indented because it stands in the body of the condition. If the branch is
        // not taken, control falls through to the slot's copy at its own address instead.
        if (!delay_slot(true)) return false;
        jump_to(target);
        return true;
    }

    // A jump to a bare return returns where it is in the C form.
    void jump_to(std::uint32_t target) {
        pad();
        // The question is asked about the jumping instruction, not about its target.
        if (gen.returns_in_place(index)) gen.return_from_function(t.context, t.function_index);
        else gen.jump_to_label(LabelId::address(target));
    }

    bool jump(std::uint32_t target) {
        // A jump to itself can never get any further, so it becomes a thread pause instead of an
        // endless loop. The delay slot is not pulled forward here and appears only in its own
        // place.
        if (target == address()) {
            pad();
            gen.pause_thread();
            return true;
        }
        if (!inside(target)) {
            // Unlike branch(), which warns and goes on, an unknown target outside the function
            // fails the translation. A relocated absolute target such as 0x8F000100 passes without
            // a known function, since call() can look it up by address.
            const bool fixed_native = reloc.applies && o.reloc_section_index == SectionAbsolute && (target >> 24) == 0x8F;
            if (!fixed_native && !t.context.functions_by_vram.contains(target)) {
                fmt::print(stderr, "Unhandled branch in {} at 0x{:08X} to 0x{:08X}\n", t.function.name, address(),
                           target);
                return false;
            }
            fmt::print("[Info] Tail call in {} to 0x{:08X}\n", t.function.name, target);
            if (!call(target, true)) return false;
            function_return();
            return true;
        }
        if (!delay_slot(false)) return false;
        jump_to(target);
        return true;
    }

    bool jump_register() {
        // The order of the tests decides the meaning: $ra is a return, a jr that the analysis tied
        // to a jump table becomes a switch, and anything else is treated as a call through the
        // register followed by a return.
        if (o.rs == kRa) {
            if (!delay_slot(false)) return false;
            function_return();
            return true;
        }
        if (const JumpTable* table = t.analysis.jump_table_at(address()); table != nullptr) {
            if (!delay_slot(false)) return false;
            pad();
            gen.begin_switch(t.context, *table, o.rs);
            // Case i goes to the label of entry i, and prepare() added each entry to the label
            // list so that the label gets placed. Two entries with the same address simply share
            // one label.
            for (std::size_t i = 0; i < table->entries.size(); ++i) {
                pad();
                gen.switch_case(std::uint32_t(i), LabelId::address(table->entries[i]));
            }
            pad();
            gen.switch_default(address(), table->vram);
            pad();
            gen.end_switch();
            return true;
        }
        fmt::print("[Info] Indirect tail call in {}\n", t.function.name);
        if (!delay_slot(false)) return false;
        pad();
        gen.call_by_register(o.rs);
        link_skip();
        function_return();
        return true;
    }

    template <typename Row>
    void emit_checks(const Row& row) {
        // Has to run before the operation is written, so that the checks see the registers as the
        // operation will read them, even if it overwrites one of its inputs.
        if (!gen.emits_checks()) return;
        const FloatChecks checks = float_checks(row, o);
        for (std::uint32_t reg : checks.mode) {
            pad();
            gen.check_float_mode(reg);
        }
        for (const auto& [reg, is_double] : checks.nan) {
            pad();
            gen.check_nan(reg, is_double);
        }
    }

    // Instructions with logic of their own. Sets handled when it took the
    // instruction; false fails it.
    bool special(Id id, bool& handled) {
        handled = true;
        switch (id) {
        case Id::cpu_j:
        // The decoder reports an unconditional beq as cpu_b, since configure_decoder() turns that
        // pseudo on. It is thus handled as a jump and opens no condition.
        case Id::cpu_b: return jump(instruction().getBranchVramGeneric());
        case Id::cpu_jal: return call(instruction().getBranchVramGeneric(), false);
        case Id::cpu_jr: return jump_register();
        case Id::cpu_jalr:
            // Links through another register are refused, because jump_register() recognises a
            // return by $ra alone.
            if (o.rd != kRa) {
                fmt::print(stderr, "Invalid return address reg for jalr: f{}\n", o.rd);
                return false;
            }
            flags.needs_link = true;
            if (!delay_slot(false)) return false;
            pad();
            gen.call_by_register(o.rs);
            link_skip();
            return true;
        case Id::cpu_mult:
        case Id::cpu_multu:
        case Id::cpu_dmult:
        case Id::cpu_dmultu:
        case Id::cpu_div:
        case Id::cpu_divu:
        case Id::cpu_ddiv:
        case Id::cpu_ddivu:
            pad();
            gen.multiply_divide(id, o.rs, o.rt);
            return true;
        case Id::cpu_add:
        case Id::cpu_addu:
            // At the addu that forms a table address, the addend is declared ahead of the add
            // itself, which may overwrite the addend register.
            for (const JumpTable& table : t.analysis.jump_tables) {
                if (table.addu_vram == address()) {
                    pad();
                    gen.declare_jump_table_addend(table, table.addend_reg);
                }
            }
            handled = false;  // the table row follows
            return true;
        case Id::cpu_syscall:
            pad();
            // The return comes directly after the system call, so control does not run on into the
            // next instruction.
            gen.system_call(address());
            function_return();
            return true;
        case Id::cpu_break:
            pad();
            gen.break_trap(address());
            return true;
        case Id::cpu_nop:
            if (t.text) t.output << "\n";
            return true;
        case Id::cpu_mfc0:
        case Id::cpu_mtc0: {
            // For these moves the rd field holds the coprocessor register, while rt is the general
            // register read or written.
            const std::uint32_t reg = o.rd;
            const bool read = id == Id::cpu_mfc0;
            if (reg != kCop0Status) {
                fmt::print(stderr, "Unhandled cop0 register in {}: {}\n", read ? "mfc0" : "mtc0", reg);
                return false;
            }
            pad();
            if (read) gen.read_status(o.rt);
            else gen.write_status(o.rt);
            return true;
        }
        case Id::cpu_cfc1:
        case Id::cpu_ctc1: {
            const bool read = id == Id::cpu_cfc1;
            if (o.cop1_cs != kFpuControlStatus) {
                fmt::print(stderr, "Invalid FP control register for {}: {}\n", read ? "cfc1" : "ctc1", o.cop1_cs);
                return false;
            }
            pad();
            if (read) gen.read_rounding_mode(o.rt);
            else gen.write_rounding_mode(o.rt);
            return true;
        }
        default: handled = false; return true;
        }
    }

    // Emits an instruction that is described entirely by its table row. As in special(), false
    // means failure, and an instruction without a row returns true with `handled` cleared.
    bool rows(bool& handled) {
        handled = true;
        const InstructionRows& r = t.rows[index];
        if (const TwoOperandOperation* row = r.two_operand) {
            emit_checks(*row);
            pad();
            gen.write_two_operand_op(*row, o);
            return true;
        }
        if (const UnaryOperation* row = r.unary) {
            emit_checks(*row);
            pad();
            gen.write_unary_op(*row, o);
            return true;
        }
        if (const BranchCondition* branch_row = r.branch) {
            const BranchCondition& row = *branch_row;
            const std::uint32_t target = instruction().getBranchVramGeneric();
            pad();
            // The condition stays open while the taken path is written: delay slot, then jump or
            // call, with the link jump where there is one. The path not taken skips that body and
            // meets the slot at its own address.
            gen.begin_branch(row, o);
            if (!(row.link ? call(target, false) : branch(target))) return false;
            pad();
            gen.end_branch();
            // Tells the loop that the next instruction may run only if this branch is taken.
            flags.is_likely = row.likely;
            return true;
        }
        if (const StoreOperation* row = r.store) {
            emit_checks(*row);
            pad();
            gen.write_store(*row, o);
            return true;
        }
        handled = false;
        return true;
    }

    bool run(bool emit_link_label) {
        // Cleared first, so whatever the loop reads afterwards was set by this instruction.
        flags = {};
        const InstructionCpu& instr = instruction();
        const std::uint32_t a = address();
        gen.at_instruction(index, InstructionPoint::Begin);
        // Hooks are keyed by instruction index, not by address. Key -1 belongs to the function's
        // start and is handled in translate().
        if (!t.function.hook_texts.empty()) {
            if (auto it = t.function.hook_texts.find(std::int32_t(index)); it != t.function.hook_texts.end())
                gen.hook_text(it->second);
        }

        pad();
        if (t.text) {
            // Branches and j show their target as a label such as L_80001234, jal shows it as a
            // plain address.
            if (instr.isBranch() || t.ids[index] == Id::cpu_j) {
                gen.comment(fmt::format("0x{:08X}: {}", a,
                                        instr.disassemble(0, fmt::format("L_{:08X}", instr.getBranchVramGeneric()))));
            } else if (t.ids[index] == Id::cpu_jal) {
                gen.comment(fmt::format("0x{:08X}: {}", a,
                                        instr.disassemble(0, fmt::format("0x{:08X}", instr.getBranchVramGeneric()))));
            } else {
                gen.comment(fmt::format("0x{:08X}: {}", a, instr.disassemble(0)));
            }
        }

        // The table's word is never read: the register gets the entry's address.
        const Id id = t.ids[index];

        reloc = resolve_reloc(t.context, t.context.sections[t.function.section_index], reloc_index, a,
                              t.tag_reference_relocs, o);

        bool handled = false;
        // Instructions with their own logic come first, and addu may pass through both steps. If
        // neither step takes the instruction, the function fails instead of losing an operation
        // silently.
        if (!special(id, handled)) return false;
        if (!handled && !rows(handled)) return false;
        if (!handled) {
            fmt::print(stderr, "Unhandled instruction: {}\n", rabbitizer::InstrId::getOpcodeName(id));
            return false;
        }
        // Comes after the operation, so that the jump from link_skip() lands behind the slot's
        // second copy. Only the loop in translate() passes true here; the nested call from
        // delay_slot() passes false.
        if (emit_link_label) gen.place_label(LabelId::after_call(link_index));
        return true;
    }
};

template <typename G>
bool translate(G& gen, FunctionTranslation& t) {
    const TranslationContext& context = t.context;
    const TranslatedFunction& function = t.function;
    std::ostream& output = t.output;
    const std::streampos start = output.tellp();
    // Must be set before prepare(), which collects the register use only when asked to.
    t.register_use = gen.reads_register_use();
    t.prepare();
    t.text = gen.reads_comments();
    gen.prepare_function(t);

    gen.begin_function(function.name, t.function_index);
    if (context.trace_mode) output << "    TRACE_ENTRY()\n";
    // prepare() returns early for a stub and leaves `analysed` false, so this test has to come
    // before the analysis check. The result is a function without translated instructions.
    if (function.stubbed) {
        gen.end_function();
        return true;
    }
    if (auto it = function.hook_texts.find(-1); it != function.hook_texts.end()) gen.hook_text(it->second);

    if (!t.analysed) {
        fmt::print(stderr, "Failed to analyze {}\n", function.name);
        // The function's opening has already been written, so a failure here cuts the output back
        // to where it began.
        discard_output(output, start);
        return false;
    }

    const auto& relocs = context.sections[function.section_index].relocs;
    // The section's list is sorted by address: start at the function's first
    // entry (or the last one) rather than walking from the section's start.
    std::size_t reloc_index = std::size_t(
        std::lower_bound(relocs.begin(), relocs.end(), function.vram,
                         [](const SectionReloc& r, std::uint32_t address) { return r.address < address; }) -
        relocs.begin());
    // If every entry lies before the function, the search ends past the list. The last entry is
    // then used, and its address simply matches no instruction.
    if (reloc_index > 0 && reloc_index == relocs.size()) --reloc_index;
    std::uint32_t likely_counter = 0, link_counter = 0;
    // Both describe the instruction before the current one, which makes the current one its delay
    // slot.
    bool in_likely_delay_slot = false, needs_link = false;
    auto next_label = t.labels.begin();
    for (std::size_t i = 0; i < t.instructions.size(); ++i) {
        gen.at_instruction(i, InstructionPoint::Place);
        const std::uint32_t a = function.vram + 4 * std::uint32_t(i);
        // Reached when a likely branch was not taken: the slot must then be skipped. The jump
        // stands before the slot's labels, so code that branches to the slot directly still runs
        // it.
        if (in_likely_delay_slot) gen.jump_to_label(LabelId::skip_likely(likely_counter));
        // A single pass is enough because the labels come in ascending order. Each is placed ahead
        // of its instruction, and several that are due at the same point are placed together.
        for (; next_label != t.labels.end() && *next_label <= a; ++next_label)
            gen.place_label(LabelId::address(*next_label));
        while (reloc_index + 1 < relocs.size() && relocs[reloc_index].address < a) ++reloc_index;

        InstructionFlags flags;
        if (!process_instruction(gen, t, i, false, needs_link, link_counter, reloc_index, flags)) {
            fmt::print(stderr, "Error in mavlenizing {}, clearing output file\n", function.name);
            discard_output(output, start);
            return false;
        }
        if (in_likely_delay_slot) {
            gen.place_label(LabelId::skip_likely(likely_counter));
            ++likely_counter;
        }
        // The number changes only after the slot. If the first jal is instruction 5, it jumps to
        // after_call(0), instruction 6 places after_call(0), and the next call uses 1.
        if (needs_link) ++link_counter;
        in_likely_delay_slot = flags.is_likely;
        needs_link = flags.needs_link;
    }
    gen.end_function();
    return true;
}

} // namespace

// Goes by the ids as decoded. prepare() also notes registers before it replaces any table load, so
// both give the same result for the same words.
RegisterUse register_use(const std::vector<rabbitizer::InstructionCpu>& instructions) {
    RegisterUse use;
    for (const InstructionCpu& instr : instructions)
        note_registers(instr, operands_of(instr), rows_of(instr.getUniqueId()), use);
    return use;
}

namespace {
// One flat table over every id, filled once from the operation tables.
const std::vector<InstructionRows>& row_table() {
    // Built on first use, and the language makes that safe with several threads. The rows hold
    // pointers into the operation tables, whose entries must therefore stay in place. An id found
    // in more than one table takes the first in this order.
    static const std::vector<InstructionRows> table = [] {
        std::vector<InstructionRows> t(std::size_t(Id::ALL_MAX) + 1);
        for (std::size_t k = 0; k < t.size(); ++k) {
            const Id i = Id(k);
            InstructionRows& rows = t[k];
            if (auto it = two_operand_operations.find(i); it != two_operand_operations.end()) rows.two_operand = &it->second;
            else if (auto it = unary_operations.find(i); it != unary_operations.end()) rows.unary = &it->second;
            else if (auto it = branch_conditions.find(i); it != branch_conditions.end()) rows.branch = &it->second;
            else if (auto it = store_operations.find(i); it != store_operations.end()) rows.store = &it->second;
        }
        return t;
    }();
    return table;
}
// Floating-point instructions use the same bit positions under other names. For add.s f2, f4, f6
// the sa field holds 2, rd holds 4 and rt holds 6. Every field is filled for every instruction,
// and the row decides which of them count.
InstructionOperands fields_of(const rabbitizer::InstructionCpu& instr) {
    InstructionOperands o;
    o.rd = instr.Get_rd();
    o.rs = instr.Get_rs();
    o.rt = instr.Get_rt();
    o.sa = instr.Get_sa();
    o.fd = instr.Get_sa();
    o.fs = instr.Get_rd();
    o.ft = instr.Get_rt();
    o.cop1_cs = instr.Get_rd();
    o.imm16 = instr.Get_immediate();
    return o;
}
InstructionRows rows_in(const std::vector<InstructionRows>& table, Id id) {
    const auto k = std::size_t(id);
    // An id beyond the table gets empty rows, which ends as an unhandled instruction in run().
    return k < table.size() ? table[k] : InstructionRows{};
}
} // namespace

InstructionRows rows_of(Id id) { return rows_in(row_table(), id); }

namespace {
// The lists of the thread's last finished translation, emptied.
struct SpareTranslationStorage {
    // True while the lists wait for a new owner; false before the first translation ends and while
    // one has them on loan.
    bool present = false;
    std::vector<InstructionCpu> instructions;
    std::vector<Id> ids;
    std::vector<InstructionRows> rows;
    std::vector<InstructionOperands> operands;
    std::vector<std::uint32_t> jump_table_loads;
    AddressList labels;
    FunctionFlow flow;
};
SpareTranslationStorage& spare_storage() {
    // One record per thread, so taking it and giving it back needs no lock.
    thread_local SpareTranslationStorage spare;
    return spare;
}
// Swapping moves the buffers without copying an element, so their capacity carries over from one
// function to the next.
void exchange_storage(FunctionTranslation& t, SpareTranslationStorage& spare) {
    t.instructions.swap(spare.instructions);
    t.ids.swap(spare.ids);
    t.rows.swap(spare.rows);
    t.operands.swap(spare.operands);
    t.jump_table_loads.swap(spare.jump_table_loads);
    std::swap(t.labels, spare.labels);
    std::swap(t.flow, spare.flow);
}
} // namespace

FunctionTranslation::FunctionTranslation(const TranslationContext& context_, std::size_t function_index_,
                                         std::ostream& output_, StaticFunctionLists& static_funcs_,
                                         bool tag_reference_relocs_)
    : context(context_), function_index(function_index_), function(context_.functions[function_index_]),
      output(output_), static_funcs(static_funcs_), tag_reference_relocs(tag_reference_relocs_) {
    // The flag is cleared before the lists are taken. A second translation alive on the same
    // thread finds nothing to take and starts with empty lists of its own. function_index must be
    // valid, as it is used above unchecked.
    SpareTranslationStorage& spare = spare_storage();
    if (!spare.present) return;
    spare.present = false;
    exchange_storage(*this, spare);
}

FunctionTranslation::~FunctionTranslation() {
    SpareTranslationStorage& spare = spare_storage();
    // If another translation has already handed its lists back, those stay and this one's are
    // freed normally.
    if (spare.present) return;
    // clear() on the vectors keeps their memory, which is what makes them worth handing on.
    instructions.clear();
    ids.clear();
    rows.clear();
    operands.clear();
    jump_table_loads.clear();
    labels.clear();
    flow.clear();
    exchange_storage(*this, spare);
    spare.present = true;
}

void FunctionTranslation::prepare() {
    instructions.clear();
    ids.clear();
    rows.clear();
    operands.clear();
    labels.clear();
    jump_table_loads.clear();
    analysis = {};
    analysed = false;
    use = {};
    flow.clear();
    flow.vram = function.vram;
    // A stub is neither decoded nor analysed, so the lists stay empty.
    if (function.stubbed) return;
    instructions.reserve(function.words.size());
    ids.reserve(function.words.size());
    rows.reserve(function.words.size());
    operands.reserve(function.words.size());
    const std::vector<InstructionRows>& row_list = row_table();
    // Only the number of instructions is compared, not their content, so the caller must pass the
    // record that decode_function() made for this same function.
    const bool predecoded =
        decoded != nullptr && decoded->present && decoded->instructions.size() == function.words.size();
    if (predecoded) {
        instructions.assign(decoded->instructions.begin(), decoded->instructions.end());
        if (register_use) use = decoded->use;
    }
    for (std::size_t i = 0; i < function.words.size(); ++i) {
        const InstructionCpu& instr =
            predecoded ? instructions[i]
                       : instructions.emplace_back(from_stored(function.words[i]), function.vram + 4 * std::uint32_t(i));
        ids.push_back(instr.getUniqueId());
        rows.push_back(rows_in(row_list, ids.back()));
        operands.push_back(fields_of(instr));
        // Branch and j targets need labels because they are reached by jumps inside the function.
        // A jal target is left out, since a call goes to a function.
        if (instr.isBranch() || ids.back() == Id::cpu_j) labels.add(instr.getBranchVramGeneric());
        if (register_use && !predecoded) note_registers(instr, operands.back(), rows.back(), use);
    }
    analysed = analyze_function(context, function, instructions, analysis);
    for (const JumpTable& table : analysis.jump_tables) {
        labels.add(table.entries.begin(), table.entries.end());
        jump_table_loads.push_back(table.lw_vram);
        // The table's word is never read: the register gets the entry's address.
        if (const std::ptrdiff_t k = (std::ptrdiff_t(table.lw_vram) - std::ptrdiff_t(function.vram)) / 4;
            table.lw_vram >= function.vram && std::size_t(k) < ids.size() && (table.lw_vram - function.vram) % 4 == 0)
        {
            // With vram 0x80001000 and a load at 0x80001010, k is 4. Id and row have to change
            // together, because special() goes by the id and rows() by the row. A load outside the
            // function or off a word boundary is left alone.
            ids[std::size_t(k)] = Id::cpu_addiu;
            rows[std::size_t(k)] = rows_in(row_list, Id::cpu_addiu);
        }
    }
    // Table entries had to be added before this point. The flow analysis comes last because it
    // reads the replaced ids and rows.
    labels.seal();
    analyse_flow_into(flow, context, function, instructions, ids, rows, operands, analysis, analysed, register_use);
}

// Does the decoding part of prepare() ahead of time, along with the register use. A stub is marked
// as not present, and its record stays empty.
void decode_function(const TranslatedFunction& function, DecodedFunction& decoded) {
    decoded.instructions.clear();
    decoded.use = {};
    decoded.present = !function.stubbed;
    if (!decoded.present) return;
    const std::vector<InstructionRows>& row_list = row_table();
    decoded.instructions.reserve(function.words.size());
    for (std::size_t i = 0; i < function.words.size(); ++i) {
        const InstructionCpu& instr =
            decoded.instructions.emplace_back(from_stored(function.words[i]), function.vram + 4 * std::uint32_t(i));
        note_registers(instr, fields_of(instr), rows_in(row_list, instr.getUniqueId()), decoded.use);
    }
}

InstructionOperands operands_of(const rabbitizer::InstructionCpu& instr) { return fields_of(instr); }

void configure_decoder() {
    // These settings are global and take effect while an instruction is decoded, so they have to
    // be in place before the first function is decoded. With pseudoBeqz and pseudoBnez off, a
    // comparison with $zero keeps its beq or bne id.
    auto& p = RabbitizerConfig_Cfg.pseudos;
    p.enablePseudos = true;
    p.pseudoB = true;
    p.pseudoNegu = true;
    p.pseudoBeqz = p.pseudoBnez = p.pseudoMove = p.pseudoNot = p.pseudoBal = false;
}

JalTargetResult find_jal_target(const TranslationContext& context, std::uint16_t section_index, std::uint32_t target,
                                std::size_t& function_index) {
    // Bypasses the search and leaves function_index untouched; it is written only together with
    // Found.
    if (context.lookup_all_calls) return JalTargetResult::UseLookup;
    bool in_section = false;
    if (section_index < context.sections.size()) {
        const TranslatedSection& s = context.sections[section_index];
        // The sum is made in 64 bits because a section at the top of the address space would wrap:
        // 0xFFFFF000 plus 0x2000 gives 0x1000 in 32 bits, and no target would fit.
        in_section = target >= s.ram_addr && std::uint64_t(target) < std::uint64_t(s.ram_addr) + s.size;
    }
    // Kept between calls only to reuse its memory, hence the clear before each search.
    thread_local std::vector<std::size_t> remembered;
    remembered.clear();
    if (auto it = context.functions_by_vram.find(target); it != context.functions_by_vram.end()) {
        for (std::size_t candidate : it->second) {
            const TranslatedFunction& f = context.functions[candidate];
            // An entry without words has no body to call, except at addresses whose top byte is
            // 0x8F, which are accepted as they are.
            if (f.words.empty() && (f.vram >> 24) != 0x8F) continue;
            // A match in the requested section wins at once, whatever other sections hold at that
            // address.
            if (f.section_index == section_index) {
                function_index = candidate;
                return JalTargetResult::Found;
            }
            // A relocatable section may be loaded elsewhere, so an equal address there proves
            // nothing. Only fixed sections can offer a candidate.
            if (f.section_index < context.sections.size() && !context.sections[f.section_index].relocatable)
                remembered.push_back(candidate);
        }
    }
    // The address belongs to this section, so a function elsewhere must not take the call even if
    // it was remembered. call() turns this result into a static function.
    if (in_section) return JalTargetResult::InSection;
    if (remembered.empty()) return JalTargetResult::None;
    if (remembered.size() == 1) {
        function_index = remembered.front();
        return JalTargetResult::Found;
    }
    // Two or more fixed sections have a function at this address, as overlays can, and the choice
    // is left to run time.
    return JalTargetResult::UseLookup;
}

// Entered by the loop in translate() and by delay_slot(), so a slot pulled forward is handled just
// like an instruction in its own place. The record lives for this one instruction, and results
// leave through `flags`.
template <typename G>
bool process_instruction(G& generator, const FunctionTranslation& translation, std::size_t index, bool indent,
                         bool emit_link_label, std::uint32_t link_index, std::size_t reloc_index,
                         InstructionFlags& flags) {
    Translation<G> t(generator, translation, index, indent, link_index, reloc_index, flags);
    return t.run(emit_link_label);
}

// The template is defined here, so callers elsewhere can link only against the instantiations
// listed.
template bool process_instruction<CGenerator>(CGenerator&, const FunctionTranslation&, std::size_t, bool, bool,
                                              std::uint32_t, std::size_t, InstructionFlags&);
template bool process_instruction<Generator>(Generator&, const FunctionTranslation&, std::size_t, bool, bool,
                                             std::uint32_t, std::size_t, InstructionFlags&);

bool translate_function(const TranslationContext& context, std::size_t function_index, std::ostream& output,
                        StaticFunctionLists& static_funcs, bool tag_reference_relocs) {
    CGenerator generator(output);
    FunctionTranslation translation(context, function_index, output, static_funcs, tag_reference_relocs);
    return translate(generator, translation);
}

bool translate_function(const TranslationContext& context, std::size_t function_index, std::ostream& output,
                        StaticFunctionLists& static_funcs, bool tag_reference_relocs, const DecodedFunction& decoded) {
    CGenerator generator(output);
    FunctionTranslation translation(context, function_index, output, static_funcs, tag_reference_relocs);
    // Must be set before translate(), whose prepare() reads it. Only a pointer is kept, so
    // `decoded` has to outlive the call.
    translation.decoded = &decoded;
    return translate(generator, translation);
}

// Takes the generator by its base type, so an implementation other than the C one can be used for
// the same walk.
bool translate_function_with_generator(Generator& generator, const TranslationContext& context,
                                       std::size_t function_index, std::ostream& output,
                                       StaticFunctionLists& static_funcs, bool tag_reference_relocs) {
    FunctionTranslation translation(context, function_index, output, static_funcs, tag_reference_relocs);
    return translate(generator, translation);
}

// The live generator's type is final: the loop calls its operations directly.
bool translate_function_live(LiveGenerator& generator, const TranslationContext& context, std::size_t function_index,
                             std::ostream& output, StaticFunctionLists& static_funcs, bool tag_reference_relocs) {
    FunctionTranslation translation(context, function_index, output, static_funcs, tag_reference_relocs);
    return translate(generator, translation);
}

} // namespace N64Mavlen
