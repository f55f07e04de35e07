#include "N64Mavlen/function_flow.h"

#include "N64Mavlen/function_translation.h"

#include "N64Mavlen/driver.h"
#include "N64Mavlen/operations.h"

#include <array>

namespace N64Mavlen {

namespace {

using Id = rabbitizer::InstrId::UniqueId;
using O = OperandKind;
using U = UnaryOpKind;
using T = TwoOperandOpKind;

std::uint32_t gpr_of(O kind, const InstructionOperands& o) {
    switch (kind) {
    case O::Rd: return o.rd;
    case O::Rs: return o.rs;
    case O::Rt: return o.rt;
    default: return 0;
    }
}
bool is_gpr(O kind) { return kind == O::Rd || kind == O::Rs || kind == O::Rt; }

// Called a few times for every instruction: no switch.
[[gnu::always_inline]] inline RegSet operand_bits(O kind, const InstructionOperands& o) {
    static_assert(std::uint32_t(O::Rd) == 0 && std::uint32_t(O::Rs) == 1 && std::uint32_t(O::Rt) == 2);
    const auto k = std::uint32_t(kind);
    if (k <= 2) {
        const std::uint32_t reg = k == 0 ? o.rd : k == 1 ? o.rs : o.rt;
        return (RegSet(1) << (reg & 31)) & ~RegSet(1);
    }
    return kind == O::Hi ? kHiBit : kind == O::Lo ? kLoBit : kind == O::C1cs ? kCondBit : 0;
}

bool is_multiply_divide(Id id) {
    switch (id) {
    case Id::cpu_mult: case Id::cpu_multu: case Id::cpu_dmult: case Id::cpu_dmultu:
    case Id::cpu_div: case Id::cpu_divu: case Id::cpu_ddiv: case Id::cpu_ddivu: return true;
    default: return false;
    }
}

// A bitwise operand keeps a result a word when it is a word register, r0 or
// an immediate (at most 16 bits, or a 16-bit half of a relocated address).
bool operand_follows(O kind, U operation, const InstructionOperands& o, RegSet& inputs) {
    if (kind == O::Zero || kind == O::ImmU16 || kind == O::ImmS16) return operation == U::None;
    if (!is_gpr(kind)) return false;
    if (operation == U::ToS32) return true;
    if (operation != U::None) return false;
    inputs |= operand_bits(kind, o);
    return true;
}

// The floating registers an operand writes; an odd register's word under
// FR = 0 is the high half of the even register below.
void note_fpr_write(O kind, const InstructionOperands& o, std::bitset<32>& fprs) {
    if (kind < O::Fd || kind > O::FtRaw64) return;
    const auto reg = fpr_register(kind, o);
    if (!reg) return;
    fprs.set(*reg);
    const bool lo32 = kind == O::FdLo32 || kind == O::FsLo32 || kind == O::FtLo32;
    if (lo32 && *reg % 2 == 1) fprs.set(*reg - 1);
}

// Writes into `f`, a fresh record in its place in the list (no copy of the
// record). A move from lo or hi is a word here: the caller widens it when
// some instruction of the function puts more than a word there. Text: the
// C form's reads and writes are wanted too.
template <bool Text>
void describe(FlowInstr& f, Id id, const InstructionOperands& o, const InstructionRows& rows) {
    auto read = [&](std::uint32_t reg) {
        if (Text && reg != 0) f.gpr_reads.set(reg);
    };
    auto read_kind = [&](O kind) {
        if (Text && is_gpr(kind)) read(gpr_of(kind, o));
    };
    auto write_kind = [&](O kind) {
        if (!Text) return;
        if (is_gpr(kind) && gpr_of(kind, o) != 0) f.gpr_writes.set(gpr_of(kind, o));
        note_fpr_write(kind, o, f.fpr_writes);
    };
    if (id == Id::cpu_nop) {
        f.uses = 0;
        f.plain = true;
        return;
    }
    if (rows.two_operand != nullptr) {
        const TwoOperandOperation& row = *rows.two_operand;
        f.defs = operand_bits(row.output, o);
        f.uses = operand_bits(row.operands[0], o) | operand_bits(row.operands[1], o);
        for (O kind : row.operands) read_kind(kind);
        write_kind(row.output);
        switch (row.operation) {
        case T::LoadDwordLeft: case T::LoadDwordRight: read_kind(row.output); break;
        case T::LoadWordLeft: case T::LoadWordRight:
            read_kind(row.output);
            f.width = ResultWidth::Word;
            break;
        case T::Add32: case T::Sub32: case T::Sll32: case T::Srl32: case T::Sra32:
        case T::Equal: case T::NotEqual: case T::Less: case T::LessEq: case T::Greater: case T::GreaterEq:
        case T::LoadWord: case T::LoadHalf: case T::LoadHalfU: case T::LoadByte: case T::LoadByteU:
        case T::AlwaysTrue: case T::AlwaysFalse:
            f.width = ResultWidth::Word;
            break;
        case T::And:
            // With a zero-extended immediate the result fits in 16 bits.
            if (row.operands[1] == O::ImmU16 && row.operand_operations[1] == U::None) {
                f.width = ResultWidth::Word;
                break;
            }
            [[fallthrough]];
        case T::Or: case T::Nor: case T::Xor:
            f.width = operand_follows(row.operands[0], row.operand_operations[0], o, f.word_inputs) &&
                              operand_follows(row.operands[1], row.operand_operations[1], o, f.word_inputs)
                          ? ResultWidth::Operands
                          : ResultWidth::Wide;
            break;
        default: break;
        }
        if (f.width == ResultWidth::Wide) f.word_inputs = 0;
        // The partial loads merge into what the register held.
        if (row.operation >= T::LoadDwordLeft && row.operation <= T::LoadWordRight) f.uses |= f.defs;
        f.plain = true;
    } else if (rows.unary != nullptr) {
        const UnaryOperation& row = *rows.unary;
        f.defs = operand_bits(row.output, o);
        f.uses = operand_bits(row.input, o);
        read_kind(row.input);
        write_kind(row.output);
        if (row.operation == U::Lui || row.operation == U::ToS32 || row.operation == U::ToInt32) {
            f.width = ResultWidth::Word;
        } else if (row.operation == U::None && (row.input == O::Lo || row.input == O::Hi)) {
            f.width = ResultWidth::Word;
        } else if (row.operation == U::None && is_gpr(row.input)) {
            f.width = operand_follows(row.input, U::None, o, f.word_inputs) ? ResultWidth::Operands
                                                                          : ResultWidth::Wide;
        }
        if (f.width == ResultWidth::Wide) f.word_inputs = 0;
        f.plain = true;
    } else if (rows.store != nullptr) {
        f.uses = operand_bits(O::Rs, o) | operand_bits(rows.store->value, o);
        read(o.rs);
        read_kind(rows.store->value);
        f.plain = true;
    } else if (is_multiply_divide(id)) {
        f.uses = operand_bits(O::Rs, o) | operand_bits(O::Rt, o);
        f.defs = kHiBit | kLoBit;
        read(o.rs);
        read(o.rt);
        f.plain = true;
    } else if (rows.branch != nullptr) {
        f.uses = operand_bits(rows.branch->operands[0], o) | operand_bits(rows.branch->operands[1], o);
        for (O kind : rows.branch->operands) read_kind(kind);
    } else if (id == Id::cpu_j || id == Id::cpu_b) {
        f.uses = 0;
    } else if (id == Id::cpu_jr) {
        // What leaves the function reads everything, after the slot.
        f.uses = operand_bits(O::Rs, o);
    } else if (id == Id::cpu_mfc0 || id == Id::cpu_cfc1) {
        f.defs = operand_bits(O::Rt, o);  // and a call, which reads everything
        if (Text && o.rt != 0) f.gpr_writes.set(o.rt);
        f.width = ResultWidth::Word;  // a 32-bit int either way
    } else if (id == Id::cpu_mtc0 || id == Id::cpu_ctc1) {
        read(o.rt);
    }
}

} // namespace

namespace {

// A set of block indices, visited lowest first; the words' fixpoint below
// revisits only what a change reached.
class Pending {
public:
    void fill(std::size_t n) {
        bits_.assign((n + 63) / 64, ~std::uint64_t(0));
        if (n % 64 != 0) bits_.back() = (std::uint64_t(1) << (n % 64)) - 1;
    }
    void add(std::size_t i) { bits_[i / 64] |= std::uint64_t(1) << (i % 64); }
    // Takes every index in ascending order, including those added meanwhile
    // at or above the one being visited; those added below wait for the
    // next sweep. False when nothing was pending.
    template <typename F>
    bool sweep_up(F&& visit) {
        bool any = false;
        for (std::size_t w = 0; w < bits_.size(); ++w) {
            while (bits_[w] != 0) {
                const unsigned b = unsigned(__builtin_ctzll(bits_[w]));
                bits_[w] &= bits_[w] - 1;
                any = true;
                visit(w * 64 + b);
            }
        }
        return any;
    }
private:
    std::vector<std::uint64_t> bits_;
};

// Scratch of the fixpoints, kept per thread so that a function's analysis
// allocates nothing once the thread has seen a function as long.
struct FlowScratch {
    Pending pending;
    std::vector<std::uint32_t> moves_from_lo_hi, transfers;
    std::vector<std::uint32_t> block_start, block_of;
    std::vector<RegSet> block_words, block_gen, block_kill, block_live, block_live_after;
};
FlowScratch& flow_scratch() {
    thread_local FlowScratch scratch;
    return scratch;
}

// One sweep: each instruction's effects, and where each jump and branch
// goes. Where branches, jumps and jump tables go are the only ways into
// the copy of a delay slot that follows an unconditional jump. Whether lo
// and hi only ever hold words is known at the end: the moves from them
// are made words now and widened after, if not.
void describe_instructions(FunctionFlow& flow, const TranslationContext& context,
                           const std::vector<rabbitizer::InstructionCpu>& instructions, const std::vector<Id>& ids,
                           const std::vector<InstructionRows>& rows, const std::vector<InstructionOperands>& operands,
                           const FunctionAnalysis& analysis, bool tables_known, bool text_effects,
                           FlowScratch& scratch) {
    const std::size_t n = instructions.size();
    bool lo_word = true, hi_word = true;
    std::vector<std::uint32_t>& moves_from_lo_hi = scratch.moves_from_lo_hi;
    std::vector<std::uint32_t>& transfers = scratch.transfers;
    moves_from_lo_hi.clear();
    transfers.clear();
    flow.instrs.resize(n);
    flow.control.resize(n);
    flow.targeted.assign(n, tables_known ? 0 : 1);
    for (std::size_t i = 0; i < n; ++i) {
        const Id id = ids[i];
        switch (id) {
        case Id::cpu_dmult: case Id::cpu_dmultu: case Id::cpu_ddiv: case Id::cpu_ddivu: lo_word = hi_word = false; break;
        case Id::cpu_mtlo: lo_word = false; break;
        case Id::cpu_mthi: hi_word = false; break;
        default: break;
        }
        if (const UnaryOperation* row = rows[i].unary;
            row != nullptr && row->operation == U::None && (row->input == O::Lo || row->input == O::Hi))
            moves_from_lo_hi.push_back(std::uint32_t(i));
        if (text_effects) describe<true>(flow.instrs[i], id, operands[i], rows[i]);
        else describe<false>(flow.instrs[i], id, operands[i], rows[i]);

        const rabbitizer::InstructionCpu& instr = instructions[i];
        const bool branch = instr.isBranch();
        if (!branch && !instr.isJump()) continue;
        transfers.push_back(std::uint32_t(i));
        const Id decoded = instr.getUniqueId();
        const std::uint32_t to = instr.getBranchVramGeneric();
        if (branch || instr.isJumpWithAddress()) {
            if (const std::ptrdiff_t k = flow.index_of(to); k >= 0) {
                flow.targeted[std::size_t(k)] = 1;
                if ((branch || decoded == Id::cpu_j) && to <= instr.getVram()) flow.loop_heads.push_back(to);
            }
        }
        Control& c = flow.control[i];
        if (decoded == Id::cpu_j || decoded == Id::cpu_b) {
            c.kind = to == instr.getVram() ? ControlKind::Idle : ControlKind::Jump;
        } else if (decoded == Id::cpu_jal || decoded == Id::cpu_jalr) {
            c.kind = ControlKind::Call;
        } else if (decoded == Id::cpu_jr) {
            const JumpTable* table = analysis.jump_table_at(instr.getVram());
            c.kind = instr.Get_rs() == 31 ? ControlKind::Return
                     : table != nullptr   ? ControlKind::Table
                                          : ControlKind::Indirect;
            if (table != nullptr) {
                c.has_table = true;
                for (std::uint32_t entry : table->entries) {
                    if (const std::ptrdiff_t k = flow.index_of(entry); k >= 0) c.entries.push_back(std::uint32_t(k));
                    else c.entry_outside = true;
                }
            }
        } else if (rows[i].branch != nullptr) {
            c.kind = rows[i].branch->link ? ControlKind::BranchLink : ControlKind::Branch;
            c.likely = rows[i].branch->likely;
        } else {
            c.kind = ControlKind::Unknown;
        }
        if (c.kind == ControlKind::Jump || c.kind == ControlKind::Idle || c.kind == ControlKind::Branch ||
            c.kind == ControlKind::BranchLink) {
            c.target = flow.index_of(to);
            c.target_is_function = c.target < 0 && context.functions_by_vram.contains(to);
        }
    }
    for (const std::uint32_t i : moves_from_lo_hi) {
        if (!(rows[i].unary->input == O::Lo ? lo_word : hi_word)) flow.instrs[i].width = ResultWidth::Wide;
    }
    for (const JumpTable& table : analysis.jump_tables)
        for (std::uint32_t entry : table.entries)
            if (const std::ptrdiff_t k = flow.index_of(entry); k >= 0) flow.targeted[std::size_t(k)] = 1;

}

// What the jumps and branches change of their own effects and of their
// delay slots' paths; n stands for leaving the function (or a call),
// where everything is read.
void mark_transfers(FunctionFlow& flow, const FlowScratch& scratch, std::size_t n) {
    std::vector<std::uint8_t>& call_after = flow.call_after;
    call_after.assign(n, 0);
    for (const std::uint32_t i : scratch.transfers) {
        const Control& c = flow.control[i];
        const std::size_t slot = i + 1;
        if (slot >= n) continue;
        switch (c.kind) {
        case ControlKind::Idle: flow.instrs[i].uses = kAllRegs; break;  // waits for an interrupt: a call
        case ControlKind::Branch:
        case ControlKind::BranchLink:
            call_after[slot] = c.kind == ControlKind::BranchLink ? 1 : 0;
            if (c.kind == ControlKind::Branch && c.target >= 0) flow.instrs[i].branch = !c.likely;
            break;
        case ControlKind::Call:
            call_after[slot] = 1;
            flow.instrs[i].call = true;
            break;
        default: break;
        }
    }

}

// Successors by index, in one pass: the next instruction (not for the
// copy of a delay slot on the way through an unconditional jump; a jump
// to itself waits, then goes on), where the jump or branch before a delay
// slot sends control after it, and past a likely branch's slot.
void link_successors(FunctionFlow& flow, std::size_t n) {
    SuccessorTable& next = flow.successors;
    for (std::size_t i = 0; i < n; ++i) {
        next.open_row();
        const Control* before = i > 0 ? &flow.control[i - 1] : nullptr;
        const bool after_unconditional =
            before != nullptr && (before->kind == ControlKind::Jump || before->kind == ControlKind::Return ||
                                  before->kind == ControlKind::Table || before->kind == ControlKind::Indirect);
        if (!(after_unconditional && !flow.targeted[i] && flow.instrs[i].plain)) next.push_back(i + 1);
        if (before != nullptr) {
            const Control& c = *before;
            switch (c.kind) {
            case ControlKind::Jump: next.push_back(c.target >= 0 ? std::size_t(c.target) : n); break;  // or a tail call
            case ControlKind::Branch:
            case ControlKind::BranchLink:
                next.push_back(c.kind == ControlKind::Branch && c.target >= 0 ? std::size_t(c.target) : n);
                break;
            case ControlKind::Return:
            case ControlKind::Table:
            case ControlKind::Indirect:
                // A jump table's targets, or its error path; a return or a tail call.
                for (std::uint32_t k : c.entries) next.push_back(k);
                next.push_back(n);
                break;
            case ControlKind::Call: next.push_back(n); break;
            default: break;
            }
        }
        const Control& own = flow.control[i];
        if (i + 1 < n && own.likely && (own.kind == ControlKind::Branch || own.kind == ControlKind::BranchLink))
            next.push_back(i + 2);  // the slot only runs when taken
    }
    next.seal();

}

// Blocks: runs of instructions that control enters only at the first and
// leaves only from the last. The fixpoints below run on the blocks and
// then fill in each instruction, which ends where running them on the
// instructions would: an instruction inside a block has one way in. The
// only ways into an instruction besides the one before it are a branch,
// jump or jump table naming it, and a likely branch two before it, which
// skips its slot; but that slot goes on to two places, so what follows it
// starts a block anyway. Returns the number of blocks; block_start gets the end as its last entry.
std::size_t find_blocks(const FunctionFlow& flow, FlowScratch& scratch, std::size_t n) {
    const SuccessorTable& next = flow.successors;
    std::vector<std::uint32_t>& block_start = scratch.block_start;
    std::vector<std::uint32_t>& block_of = scratch.block_of;
    block_start.clear();
    block_of.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const bool continues = i > 0 && !flow.targeted[i] && next[i - 1].size() == 1 && next[i - 1].front() == i;
        if (!continues) block_start.push_back(std::uint32_t(i));
        block_of[i] = std::uint32_t(block_start.size() - 1);
    }
    const std::size_t blocks = block_start.size();
    block_start.push_back(std::uint32_t(n));
    return blocks;

}

// Words, forwards: at the entry and after calls nothing is known. The
// sets only shrink, so visiting again only what a change reached ends
// at the same fixpoint as sweeping everything until nothing changes.
void word_values(FunctionFlow& flow, FlowScratch& scratch, std::size_t n, std::size_t blocks, bool tables_known) {
    const SuccessorTable& next = flow.successors;
    const std::vector<std::uint8_t>& call_after = flow.call_after;
    const std::vector<std::uint32_t>& block_start = scratch.block_start;
    const std::vector<std::uint32_t>& block_of = scratch.block_of;
    Pending& pending = scratch.pending;
    flow.words_in.assign(n, tables_known ? kAllRegs : 0);
    flow.words_in[0] = 0;
    if (tables_known) {
        std::vector<RegSet>& block_words = scratch.block_words;
        block_words.assign(blocks, kAllRegs);
        block_words[0] = 0;
        pending.fill(blocks);
        auto visit = [&](std::size_t b) {
            RegSet words = block_words[b];
            const std::size_t last = block_start[b + 1] - 1;
            for (std::size_t i = block_start[b]; i <= last; ++i) {
                flow.words_in[i] = words;
                const FlowInstr& f = flow.instrs[i];
                RegSet out = words & ~f.defs;
                if (f.word_result() && (f.word_inputs & ~words) == 0) out |= f.defs & kGprs;
                // A call may come after this instruction, whatever the callee leaves.
                if (f.uses == kAllRegs || call_after[i]) out = 0;
                words = out;
            }
            next[last].each([&](std::size_t s) {
                if (s >= n) return;
                RegSet& to = block_words[block_of[s]];
                if ((to & words) == to) return;
                to &= words;
                pending.add(block_of[s]);
            });
        };
        while (pending.sweep_up(visit)) {}
    }

}

// Liveness, backwards. A block reads what its instructions read before
// writing (gen) and passes on what none of them writes.
void liveness(FunctionFlow& flow, FlowScratch& scratch, std::size_t n, std::size_t blocks) {
    const SuccessorTable& next = flow.successors;
    const std::vector<std::uint32_t>& block_start = scratch.block_start;
    const std::vector<std::uint32_t>& block_of = scratch.block_of;
    std::vector<RegSet>& gen = scratch.block_gen;
    std::vector<RegSet>& kill = scratch.block_kill;
    std::vector<RegSet>& live = scratch.block_live;
    std::vector<RegSet>& live_after = scratch.block_live_after;
    gen.resize(blocks);
    kill.resize(blocks);
    live.assign(blocks, 0);
    live_after.assign(blocks, 0);
    for (std::size_t b = 0; b < blocks; ++b) {
        RegSet g = 0, k = 0;
        for (std::size_t i = block_start[b + 1]; i-- > block_start[b];) {
            const FlowInstr& f = flow.instrs[i];
            g = f.uses | (g & ~f.defs);
            k |= f.defs;
        }
        gen[b] = g;
        kill[b] = k;
    }
    // The least fixpoint, by sweeps from the last block to the first until
    // nothing changes: one more than the loops' nesting.
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t b = blocks; b-- > 0;) {
            RegSet out = 0;
            next[block_start[b + 1] - 1].each([&](std::size_t s) { out |= s >= n ? kGprs : live[block_of[s]]; });
            live_after[b] = out;
            const RegSet in = gen[b] | (out & ~kill[b]);
            if (in == live[b]) continue;
            live[b] = in;
            changed = true;
        }
    }
    flow.live_in.resize(n);
    flow.live_out.resize(n);
    for (std::size_t b = 0; b < blocks; ++b) {
        RegSet out = live_after[b];
        for (std::size_t i = block_start[b + 1]; i-- > block_start[b];) {
            const FlowInstr& f = flow.instrs[i];
            flow.live_out[i] = out;
            out = f.uses | (out & ~f.defs);
            flow.live_in[i] = out;
        }
    }
}

} // namespace

void analyse_flow_into(FunctionFlow& flow, const TranslationContext& context, const TranslatedFunction& function,
                       const std::vector<rabbitizer::InstructionCpu>& instructions, const std::vector<Id>& ids,
                       const std::vector<InstructionRows>& rows, const std::vector<InstructionOperands>& operands,
                       const FunctionAnalysis& analysis, bool tables_known, bool text_effects) {
    flow.vram = function.vram;
    const std::size_t n = instructions.size();
    flow.clear();
    if (n == 0) return;
    FlowScratch& scratch = flow_scratch();
    describe_instructions(flow, context, instructions, ids, rows, operands, analysis, tables_known, text_effects,
                          scratch);
    mark_transfers(flow, scratch, n);
    link_successors(flow, n);
    const std::size_t blocks = find_blocks(flow, scratch, n);
    word_values(flow, scratch, n, blocks, tables_known);
    liveness(flow, scratch, n, blocks);
}

FunctionFlow analyse_flow(const TranslationContext& context, const TranslatedFunction& function,
                          const std::vector<rabbitizer::InstructionCpu>& instructions, const std::vector<Id>& ids,
                          const std::vector<InstructionRows>& rows,
                          const std::vector<InstructionOperands>& operands, const FunctionAnalysis& analysis,
                          bool tables_known, bool text_effects) {
    FunctionFlow flow;
    analyse_flow_into(flow, context, function, instructions, ids, rows, operands, analysis, tables_known,
                      text_effects);
    return flow;
}

} // namespace N64Mavlen
