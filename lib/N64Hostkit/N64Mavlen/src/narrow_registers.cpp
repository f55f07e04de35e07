#include "N64Mavlen/narrow_registers.h"

#include "N64Mavlen/driver.h"
#include "N64Mavlen/operations.h"

#include <algorithm>

namespace N64Mavlen {

namespace {

using Id = rabbitizer::InstrId::UniqueId;
using O = OperandKind;
using U = UnaryOpKind;
using T = TwoOperandOpKind;
using rabbitizer::InstructionCpu;

constexpr std::uint32_t kRa = 31;
constexpr int kNone = -1;

std::uint32_t gpr_of(O kind, const InstructionOperands& o) {
    switch (kind) {
    case O::Rd: return o.rd;
    case O::Rs: return o.rs;
    case O::Rt: return o.rt;
    default: return 0;
    }
}
bool is_gpr(O kind) { return kind == O::Rd || kind == O::Rs || kind == O::Rt; }

// How one instruction's result relates to 32 bits.
enum class Width { Narrow, Wide, Operands };

struct Step {
    std::bitset<32> reads, writes;
    Width width = Width::Wide;
    std::vector<std::uint32_t> operands;  // registers whose narrowness the result follows
};

// A bitwise operand keeps a result narrow when it is a narrow register, r0 or
// an immediate (at most 16 bits, or a 16-bit half of a relocated address).
bool operand_follows(O kind, U operation, const InstructionOperands& o, Step& step) {
    if (kind == O::Zero || kind == O::ImmU16 || kind == O::ImmS16) return operation == U::None;
    if (!is_gpr(kind)) return false;
    if (operation == U::ToS32) return true;
    if (operation != U::None) return false;
    if (const std::uint32_t reg = gpr_of(kind, o); reg != 0) step.operands.push_back(reg);
    return true;
}

Step step_of(const InstructionCpu& instr, Id id, bool lo_narrow, bool hi_narrow) {
    Step step;
    const InstructionOperands o = operands_of(instr);
    auto read = [&](std::uint32_t reg) {
        if (reg != 0) step.reads.set(reg);
    };
    auto read_kind = [&](O kind) {
        if (is_gpr(kind)) read(gpr_of(kind, o));
    };
    std::uint32_t output = 0;
    if (auto it = two_operand_operations.find(id); it != two_operand_operations.end()) {
        const TwoOperandOperation& row = it->second;
        for (O kind : row.operands) read_kind(kind);
        if (is_gpr(row.output)) {
            output = gpr_of(row.output, o);
            switch (row.operation) {
            case T::LoadDwordLeft: case T::LoadDwordRight: read(output); break;
            case T::LoadWordLeft: case T::LoadWordRight: read(output); step.width = Width::Narrow; break;
            case T::Add32: case T::Sub32: case T::Sll32: case T::Srl32: case T::Sra32:
            case T::Equal: case T::NotEqual: case T::Less: case T::LessEq: case T::Greater: case T::GreaterEq:
            case T::LoadWord: case T::LoadHalf: case T::LoadHalfU: case T::LoadByte: case T::LoadByteU:
            case T::AlwaysTrue: case T::AlwaysFalse:
                step.width = Width::Narrow;
                break;
            case T::And:
                // With a zero-extended immediate the result fits in 16 bits.
                if (row.operands[1] == O::ImmU16 && row.operand_operations[1] == U::None) {
                    step.width = Width::Narrow;
                    break;
                }
                [[fallthrough]];
            case T::Or: case T::Nor: case T::Xor:
                step.width = operand_follows(row.operands[0], row.operand_operations[0], o, step) &&
                                     operand_follows(row.operands[1], row.operand_operations[1], o, step)
                                 ? Width::Operands
                                 : Width::Wide;
                break;
            default: break;
            }
        }
    } else if (auto it = unary_operations.find(id); it != unary_operations.end()) {
        const UnaryOperation& row = it->second;
        read_kind(row.input);
        if (is_gpr(row.output)) {
            output = gpr_of(row.output, o);
            if (row.operation == U::Lui || row.operation == U::ToS32 || row.operation == U::ToInt32) {
                step.width = Width::Narrow;
            } else if (row.operation == U::None && (row.input == O::Lo || row.input == O::Hi)) {
                step.width = (row.input == O::Lo ? lo_narrow : hi_narrow) ? Width::Narrow : Width::Wide;
            } else if (row.operation == U::None && is_gpr(row.input)) {
                step.width = operand_follows(row.input, U::None, o, step) ? Width::Operands : Width::Wide;
            }
        }
    } else if (auto it = branch_conditions.find(id); it != branch_conditions.end()) {
        for (O kind : it->second.operands) read_kind(kind);
    } else if (auto it = store_operations.find(id); it != store_operations.end()) {
        read(o.rs);
        read_kind(it->second.value);
    }
    switch (id) {
    case Id::cpu_mult: case Id::cpu_multu: case Id::cpu_dmult: case Id::cpu_dmultu:
    case Id::cpu_div: case Id::cpu_divu: case Id::cpu_ddiv: case Id::cpu_ddivu:
        read(o.rs);
        read(o.rt);
        break;
    case Id::cpu_mfc0: case Id::cpu_cfc1:
        output = o.rt;
        step.width = Width::Narrow;  // a 32-bit int either way
        break;
    case Id::cpu_mtc0: case Id::cpu_ctc1: read(o.rt); break;
    default: break;
    }
    if (output != 0) step.writes.set(output);
    return step;
}

bool control(const InstructionCpu& instr) { return instr.isBranch() || instr.isJump(); }

struct UnionFind {
    std::vector<int> parent;
    int add() {
        parent.push_back(int(parent.size()));
        return parent.back();
    }
    int find(int x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    }
    bool join(int a, int b) {
        a = find(a);
        b = find(b);
        if (a == b) return false;
        parent[std::max(a, b)] = std::min(a, b);
        return true;
    }
};

} // namespace

std::optional<NarrowRegisters> narrow_registers(const TranslationContext& context, const TranslatedFunction& function,
                                                const FunctionAnalysis& analysis,
                                                const std::vector<InstructionCpu>& instructions,
                                                const std::vector<std::bitset<32>>& dirty,
                                                const std::bitset<32>& written, const std::bitset<32>& loaded,
                                                const std::vector<std::uint32_t>& jump_table_loads) {
    const std::size_t n = instructions.size();
    if (n == 0 || dirty.size() != n) return std::nullopt;
    std::vector<Id> ids(n);
    bool lo_narrow = true, hi_narrow = true;
    for (std::size_t i = 0; i < n; ++i) {
        ids[i] = instructions[i].getUniqueId();
        if (std::find(jump_table_loads.begin(), jump_table_loads.end(), instructions[i].getVram()) !=
            jump_table_loads.end())
            ids[i] = Id::cpu_addiu;  // the driver's replacement
        switch (ids[i]) {
        case Id::cpu_mult: case Id::cpu_multu: case Id::cpu_div: case Id::cpu_divu: break;
        case Id::cpu_dmult: case Id::cpu_dmultu: case Id::cpu_ddiv: case Id::cpu_ddivu:
            lo_narrow = hi_narrow = false;
            break;
        case Id::cpu_mtlo: lo_narrow = false; break;
        case Id::cpu_mthi: hi_narrow = false; break;
        default: break;
        }
    }

    // Nodes: the instructions; after each the point where its write-backs
    // happen (past the delay slot of a jump or branch); after that the loads
    // that follow a call out; the end.
    const std::size_t save_base = n, load_base = 2 * n, end = 3 * n, nodes = 3 * n + 1;
    std::vector<std::vector<std::size_t>> succ(nodes);
    std::vector<Step> steps(nodes);
    std::vector<bool> saves_at(n);
    for (std::size_t i = 0; i < n; ++i) {
        steps[i] = step_of(instructions[i], ids[i], lo_narrow, hi_narrow);
        // A branch in a delay slot, or a slot that writes back, would put
        // write-backs where this model has none.
        if (control(instructions[i]) && i + 1 < n) {
            const Id slot = ids[i + 1];
            if (control(instructions[i + 1]) || slot == Id::cpu_syscall || slot == Id::cpu_break ||
                slot == Id::cpu_mtc0)
                return std::nullopt;
        }
    }
    // To the instruction at an index; past the last one is the end.
    auto edge = [&](std::size_t from, std::size_t to) {
        if (to <= n) succ[from].push_back(to < n ? to : end);
    };
    auto edge_to_node = [&](std::size_t from, std::size_t node) { succ[from].push_back(node); };
    auto index_of = [&](std::uint32_t target, std::size_t& index) {
        if (target < function.vram || (target - function.vram) % 4 != 0) return false;
        index = (target - function.vram) / 4;
        return index < n;
    };
    NarrowRegisters result;
    result.returns_in_place.resize(n);
    auto bare_return = [&](std::size_t t) {
        return ids[t] == Id::cpu_jr && instructions[t].Get_rs() == kRa &&
               (t + 1 >= n || instructions[t + 1].getRaw() == 0);
    };
    // Labels: a delay slot's own copy after an unconditional jump or a call
    // is reached only through one.
    std::vector<bool> targeted(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t to = 0;
        const bool labelled = instructions[i].isBranch() || instructions[i].getUniqueId() == Id::cpu_j;
        if (labelled && index_of(instructions[i].getBranchVramGeneric(), to)) targeted[to] = true;
    }
    for (const JumpTable& table : analysis.jump_tables)
        for (std::uint32_t entry : table.entries)
            if (std::size_t to = 0; index_of(entry, to)) targeted[to] = true;
    for (std::size_t i = 0; i < n; ++i) {
        const InstructionCpu& instr = instructions[i];
        const Id id = ids[i];
        auto save = [&](std::size_t from) {
            saves_at[i] = true;
            edge_to_node(from, save_base + i);
            steps[save_base + i].reads = dirty[i];
        };
        auto call = [&](std::size_t from, bool returns) {
            save(from);
            edge_to_node(save_base + i, load_base + i);
            steps[load_base + i].writes = loaded;
            if (returns) edge(load_base + i, i + 2);
        };
        if (!control(instr)) {
            // Where a delay slot goes on is its jump's or branch's to say.
            if (i == 0 || !control(instructions[i - 1])) edge(i, i + 1);
            if (id == Id::cpu_syscall || id == Id::cpu_break || id == Id::cpu_mtc0) save(i);
            continue;
        }
        const std::size_t slot = i + 1;
        const std::size_t past = slot < n ? slot : i;  // where the delay slot has run
        edge(i, slot);
        // Not taken, a branch runs the slot's own copy, a likely one skips it.
        const auto row = branch_conditions.find(id);
        const bool conditional = row != branch_conditions.end() && id != Id::cpu_b;
        const bool likely = conditional && row->second.likely;
        if (slot < n && ((conditional && !likely) || targeted[slot])) edge(slot, i + 2);
        if (likely) edge(i, i + 2);
        const std::uint32_t target = instr.getBranchVramGeneric();
        std::size_t to = 0;
        switch (id) {
        case Id::cpu_jal: case Id::cpu_jalr:
            call(past, true);
            if (id == Id::cpu_jalr) steps[save_base + i].reads.set(instr.Get_rs());
            break;
        case Id::cpu_jr: {
            const JumpTable* table = analysis.jump_table_at(instr.getVram());
            if (instr.Get_rs() == kRa) {
                save(past);
            } else if (table != nullptr) {
                for (std::uint32_t entry : table->entries) {
                    if (!index_of(entry, to)) return std::nullopt;
                    edge(past, to);
                }
                save(past);  // the default's
            } else {
                call(past, false);  // an indirect tail call reads its target after the slot
                steps[save_base + i].reads.set(instr.Get_rs());
            }
            break;
        }
        case Id::cpu_j: case Id::cpu_b:
            if (target == instr.getVram()) save(i);  // the idle loop
            else if (index_of(target, to) && bare_return(to)) result.returns_in_place[i] = true, save(past);
            else if (index_of(target, to)) edge(past, to);
            else call(past, false);
            break;
        default: {
            if (!conditional) return std::nullopt;
            if (row->second.link) call(past, true);
            else if (index_of(target, to) && bare_return(to)) result.returns_in_place[i] = true, save(past);
            else if (index_of(target, to)) edge(past, to);
            else if (context.functions_by_vram.contains(target)) call(past, false);
            else return std::nullopt;
            break;
        }
        }
    }
    edge_to_node(n - 1, end);
    steps[end].reads = written;

    // Liveness, with the write-backs as reads.
    std::vector<std::bitset<32>> live_in(nodes);
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t k = nodes; k-- > 0;) {
            std::bitset<32> out;
            for (std::size_t s : succ[k]) out |= live_in[s];
            const std::bitset<32> in = steps[k].reads | (out & ~steps[k].writes);
            if (in != live_in[k]) {
                live_in[k] = in;
                changed = true;
            }
        }
    }

    // Each write is a web of its own at first; the value at entry too. Every
    // point where a live register is reached by several joins them.
    UnionFind webs;
    std::vector<std::array<int, 32>> write_web(nodes);
    for (auto& w : write_web) w.fill(kNone);
    std::array<int, 32> entry_web{};
    std::vector<bool> wide;
    for (std::size_t k = 0; k < nodes; ++k)
        for (std::uint32_t r = 1; r < 32; ++r)
            if (steps[k].writes.test(r)) {
                write_web[k][r] = webs.add();
                wide.push_back(k >= load_base || steps[k].width == Width::Wide);
            }
    for (std::uint32_t r = 1; r < 32; ++r) {
        entry_web[r] = webs.add();
        wide.push_back(true);
    }
    std::vector<std::array<int, 32>> in(nodes);
    for (auto& s : in) s.fill(kNone);
    for (std::uint32_t r = 1; r < 32; ++r)
        if (live_in[0].test(r)) in[0][r] = entry_web[r];
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t k = 0; k < nodes; ++k) {
            for (std::size_t s : succ[k]) {
                for (std::uint32_t r = 1; r < 32; ++r) {
                    if (!live_in[s].test(r)) continue;
                    const int value = write_web[k][r] != kNone ? write_web[k][r] : in[k][r];
                    if (value == kNone) continue;
                    if (in[s][r] == kNone) {
                        in[s][r] = webs.find(value);
                        changed = true;
                    } else if (webs.join(in[s][r], value)) {
                        changed = true;
                    }
                }
            }
        }
    }

    // A web is wide when one of its writes is; a bitwise write follows its operands.
    std::vector<bool> web_wide(webs.parent.size());
    for (std::size_t w = 0; w < wide.size(); ++w)
        if (wide[w]) web_wide[webs.find(int(w))] = true;
    auto read_wide = [&](std::size_t k, std::uint32_t r) { return in[k][r] == kNone || web_wide[webs.find(in[k][r])]; };
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t k = 0; k < n; ++k) {
            if (steps[k].width != Width::Operands || steps[k].writes.none()) continue;
            std::uint32_t output = 1;
            while (!steps[k].writes.test(output)) ++output;
            const int w = webs.find(write_web[k][output]);
            if (web_wide[w]) continue;
            if (std::any_of(steps[k].operands.begin(), steps[k].operands.end(),
                            [&](std::uint32_t r) { return read_wide(k, r); })) {
                web_wide[w] = true;
                changed = true;
            }
        }
    }

    result.reads.resize(n);
    result.writes.resize(n);
    result.saves.resize(n);
    std::vector<std::uint16_t> number(webs.parent.size());
    auto name = [&](int web, std::uint32_t r) -> std::uint16_t {
        if (web == kNone) return 0;
        web = webs.find(web);
        if (web_wide[web]) return 0;
        if (number[web] == 0) number[web] = ++result.counts[r];
        return number[web];
    };
    auto names_at = [&](std::size_t k, const std::bitset<32>& regs, RegisterNames& out) {
        out.fill(0);
        for (std::uint32_t r = 1; r < 32; ++r)
            if (regs.test(r)) out[r] = name(in[k][r], r);
    };
    for (std::size_t k = 0; k < n; ++k) {
        names_at(k, steps[k].reads, result.reads[k]);
        result.writes[k].fill(0);
        for (std::uint32_t r = 1; r < 32; ++r)
            if (steps[k].writes.test(r)) result.writes[k][r] = name(write_web[k][r], r);
        result.saves[k].fill(0);
        if (saves_at[k]) names_at(save_base + k, steps[save_base + k].reads, result.saves[k]);
    }
    names_at(end, written, result.end_saves);
    return result;
}

} // namespace N64Mavlen
