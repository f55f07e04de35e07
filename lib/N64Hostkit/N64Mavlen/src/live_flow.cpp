#include "live_flow.h"

#include "N64Mavlen/analysis.h"
#include "N64Mavlen/driver.h"
#include "N64Mavlen/operations.h"
#include "rabbitizer.hpp"

namespace N64Mavlen::live {

namespace {

using Id = rabbitizer::InstrId::UniqueId;
using O = OperandKind;

RegSet operand_bits(O kind, const InstructionOperands& o) {
    auto gpr = [](std::uint32_t n) { return n == 0 ? RegSet(0) : RegSet(1) << n; };
    switch (kind) {
    case O::Rd: return gpr(o.rd);
    case O::Rs: return gpr(o.rs);
    case O::Rt: return gpr(o.rt);
    case O::Hi: return kHiBit;
    case O::Lo: return kLoBit;
    case O::C1cs: return kCondBit;
    default: return 0;  // immediates and floating registers
    }
}

bool is_multiply_divide(Id id) {
    switch (id) {
    case Id::cpu_mult: case Id::cpu_multu: case Id::cpu_dmult: case Id::cpu_dmultu:
    case Id::cpu_div: case Id::cpu_divu: case Id::cpu_ddiv: case Id::cpu_ddivu: return true;
    default: return false;
    }
}

// The reads and writes of one instruction, as the operation rows and the
// driver's own cases give them.
FlowInstr describe(const rabbitizer::InstructionCpu& instr) {
    FlowInstr f;
    const Id id = instr.getUniqueId();
    const InstructionOperands o = operands_of(instr);
    if (id == Id::cpu_nop) {
        f.uses = 0;
        f.plain = true;
        return f;
    }
    if (auto it = two_operand_operations.find(id); it != two_operand_operations.end()) {
        const TwoOperandOperation& row = it->second;
        f.defs = operand_bits(row.output, o);
        f.uses = operand_bits(row.operands[0], o) | operand_bits(row.operands[1], o);
        using K = TwoOperandOpKind;
        switch (row.operation) {
        case K::Add32: case K::Sub32: case K::Sll32: case K::Srl32: case K::Sra32: case K::LoadWord:
        case K::LoadHalf: case K::LoadHalfU: case K::LoadByte: case K::LoadByteU: case K::Equal: case K::NotEqual:
        case K::Less: case K::LessEq: case K::Greater: case K::GreaterEq:
            f.word_result = true;
            break;
        case K::And: case K::Or: case K::Xor: case K::Nor:
            // Of two words (immediates and register 0 are).
            f.word_result = true;
            f.word_inputs = f.uses;
            break;
        default: break;
        }
        // The partial loads merge into what the register held.
        if (row.operation >= TwoOperandOpKind::LoadDwordLeft && row.operation <= TwoOperandOpKind::LoadWordRight)
            f.uses |= f.defs;
        f.plain = true;
    } else if (auto it = unary_operations.find(id); it != unary_operations.end()) {
        f.defs = operand_bits(it->second.output, o);
        f.uses = operand_bits(it->second.input, o);
        const UnaryOpKind k = it->second.operation;
        f.word_result = k == UnaryOpKind::Lui || k == UnaryOpKind::ToS32 || k == UnaryOpKind::ToInt32;
        f.plain = true;
    } else if (auto it = store_operations.find(id); it != store_operations.end()) {
        f.uses = operand_bits(O::Rs, o) | operand_bits(it->second.value, o);
        f.plain = true;
    } else if (is_multiply_divide(id)) {
        f.uses = operand_bits(O::Rs, o) | operand_bits(O::Rt, o);
        f.defs = kHiBit | kLoBit;
        f.plain = true;
    } else if (auto it = branch_conditions.find(id); it != branch_conditions.end()) {
        f.uses = operand_bits(it->second.operands[0], o) | operand_bits(it->second.operands[1], o);
    } else if (id == Id::cpu_j || id == Id::cpu_b) {
        f.uses = 0;
    } else if (id == Id::cpu_jr) {
        // What leaves the function reads everything, after the slot.
        f.uses = operand_bits(O::Rs, o);
    } else if (id == Id::cpu_mfc0 || id == Id::cpu_cfc1) {
        f.defs = operand_bits(O::Rt, o);  // and a call, which reads everything
    }
    return f;
}

} // namespace

FunctionFlow analyse_flow(const TranslationContext& context, const TranslatedFunction& function) {
    FunctionFlow flow;
    flow.vram = function.vram;
    if (function.stubbed) return flow;
    const std::size_t n = function.words.size();
    std::vector<rabbitizer::InstructionCpu> instructions;
    instructions.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        instructions.emplace_back(__builtin_bswap32(function.words[i]), function.vram + 4 * std::uint32_t(i));
    flow.instrs.resize(n);
    for (std::size_t i = 0; i < n; ++i) flow.instrs[i] = describe(instructions[i]);
    FunctionAnalysis analysis;
    const bool tables_known = analyze_function(context, function, instructions, analysis);

    // Where branches, jumps and jump tables go: the only ways into the copy
    // of a delay slot that follows an unconditional jump.
    std::vector<bool> target(n, !tables_known);
    for (const rabbitizer::InstructionCpu& instr : instructions) {
        if (!instr.isBranch() && !instr.isJumpWithAddress()) continue;
        const std::uint32_t to = instr.getBranchVramGeneric();
        const std::ptrdiff_t k = flow.index_of(to);
        if (k < 0) continue;
        target[std::size_t(k)] = true;
        const bool labelled = instr.isBranch() || instr.getUniqueId() == Id::cpu_j;
        if (labelled && to <= instr.getVram()) flow.loop_heads.push_back(to);
    }
    for (const JumpTable& table : analysis.jump_tables)
        for (std::uint32_t entry : table.entries)
            if (const std::ptrdiff_t k = flow.index_of(entry); k >= 0) target[std::size_t(k)] = true;

    // Successors by index; n stands for leaving the function (or a call),
    // where everything is read.
    std::vector<std::vector<std::size_t>> next(n);
    std::vector<bool> call_after(n);  // a delay slot after which a call is made
    for (std::size_t i = 0; i < n; ++i) next[i].push_back(i + 1);
    for (std::size_t i = 0; i < n; ++i) {
        const rabbitizer::InstructionCpu& instr = instructions[i];
        const Id id = instr.getUniqueId();
        const std::size_t slot = i + 1;
        if (slot >= n) continue;
        auto target_index = [&](std::size_t& t) {
            const std::ptrdiff_t k = flow.index_of(instr.getBranchVramGeneric());
            if (k < 0) return false;
            t = std::size_t(k);
            return true;
        };
        std::size_t t = 0;
        // The copy of the slot on the way through follows an unconditional
        // jump (a jump to itself waits, then goes on).
        const bool pause = (id == Id::cpu_j || id == Id::cpu_b) && instr.getBranchVramGeneric() == instr.getVram();
        const bool unconditional = id == Id::cpu_j || id == Id::cpu_b || id == Id::cpu_jr;
        if (unconditional && !pause && !target[slot] && flow.instrs[slot].plain) next[slot].clear();
        if (id == Id::cpu_j || id == Id::cpu_b) {
            if (instr.getBranchVramGeneric() == instr.getVram()) {
                flow.instrs[i].uses = kAllRegs;  // waits for an interrupt: a call
            } else if (target_index(t)) {
                next[slot].push_back(t);
            } else {
                next[slot].push_back(n);  // a tail call
            }
        } else if (auto it = branch_conditions.find(id); it != branch_conditions.end()) {
            const BranchCondition& row = it->second;
            if (row.likely) next[i].push_back(i + 2);  // the slot only runs when taken
            call_after[slot] = row.link;
            if (!row.link && target_index(t)) {
                next[slot].push_back(t);
                flow.instrs[i].branch = !row.likely;
            } else {
                next[slot].push_back(n);
            }
        } else if (id == Id::cpu_jr) {
            // A jump table's targets, or its error path; a return or a tail call.
            if (const JumpTable* table = analysis.jump_table_at(instr.getVram()))
                for (std::uint32_t entry : table->entries)
                    if (const std::ptrdiff_t k = flow.index_of(entry); k >= 0) next[slot].push_back(std::size_t(k));
            next[slot].push_back(n);
        } else if (id == Id::cpu_jal || id == Id::cpu_jalr) {
            next[slot].push_back(n);
            call_after[slot] = true;
            flow.instrs[i].call = true;
        }
    }

    // Words, forwards: at the entry and after calls nothing is known.
    flow.words_in.assign(n, tables_known ? kAllRegs : 0);
    if (n != 0) flow.words_in[0] = 0;
    for (bool changed = tables_known; changed;) {
        changed = false;
        for (std::size_t i = 0; i < n; ++i) {
            const FlowInstr& f = flow.instrs[i];
            RegSet out = flow.words_in[i] & ~f.defs;
            if (f.word_result && (f.word_inputs & ~flow.words_in[i]) == 0) out |= f.defs & kGprs;
            // A call may come after this instruction, whatever the callee leaves.
            if (f.uses == kAllRegs || call_after[i]) out = 0;
            for (std::size_t s : next[i]) {
                if (s >= n || (flow.words_in[s] & out) == flow.words_in[s]) continue;
                flow.words_in[s] &= out;
                changed = true;
            }
        }
    }

    flow.live_in.assign(n, 0);
    flow.live_out.assign(n, 0);
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = n; i-- > 0;) {
            RegSet out = 0;
            for (std::size_t s : next[i]) out |= s >= n ? kGprs : flow.live_in[s];
            const FlowInstr& f = flow.instrs[i];
            const RegSet in = f.uses | (out & ~f.defs);
            if (in != flow.live_in[i] || out != flow.live_out[i]) {
                flow.live_in[i] = in;
                flow.live_out[i] = out;
                changed = true;
            }
        }
    }
    return flow;
}

} // namespace N64Mavlen::live
