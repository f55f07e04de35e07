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

constexpr int kNone = -1;

// How one instruction's result relates to 32 bits.
enum class Width { Narrow, Wide, Operands };

struct Step {
    std::bitset<32> reads, writes;
    Width width = Width::Wide;
    std::vector<std::uint32_t> operands;  // registers whose narrowness the result follows
};

// The instruction's step, from the function's effects table.
Step step_of(const FlowInstr& f) {
    Step step;
    step.reads = f.gpr_reads;
    step.writes = f.gpr_writes;
    if (f.gpr_writes.none()) return step;
    step.width = f.width == ResultWidth::Word ? Width::Narrow
                 : f.width == ResultWidth::Operands ? Width::Operands
                                                    : Width::Wide;
    for (std::uint32_t r = 1; r < 32; ++r)
        if ((f.word_inputs >> r) & 1) step.operands.push_back(r);
    return step;
}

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

// The call at instruction i when its effects are known, or null.
const ContextEffects* known_call(const CallEffects* calls, std::size_t i) {
    if (calls == nullptr || i >= calls->size() || !(*calls)[i].known) return nullptr;
    return &(*calls)[i];
}

} // namespace

std::optional<DirtySets> dirty_registers(const FunctionTranslation& translation, const CallEffects* calls) {
    const FunctionFlow& cfg = translation.flow;
    const std::size_t n = translation.instructions.size();
    if (cfg.instrs.size() != n || cfg.control.size() != n || translation.ids.size() != n) return std::nullopt;
    DirtySets written{std::vector<std::bitset<32>>(n), std::vector<std::bitset<32>>(n)};
    for (std::size_t i = 0; i < n; ++i) {
        written.gprs[i] = cfg.instrs[i].gpr_writes;
        written.fprs[i] = cfg.instrs[i].fpr_writes;
    }
    DirtySets in{std::vector<std::bitset<32>>(n), std::vector<std::bitset<32>>(n)};
    DirtySets mask = in;
    // Only code that some path reaches passes its writes on: the copy of a
    // call's delay slot after the call is jumped over.
    std::vector<bool> reached(n);
    if (n != 0) reached[0] = true;
    bool changed = true;
    auto flow = [&](std::size_t to, const std::bitset<32>& g, const std::bitset<32>& f) {
        if (to >= n) return;
        const std::bitset<32> ng = in.gprs[to] | g, nf = in.fprs[to] | f;
        if (reached[to] && ng == in.gprs[to] && nf == in.fprs[to]) return;
        reached[to] = true;
        in.gprs[to] = ng;
        in.fprs[to] = nf;
        changed = true;
    };
    const std::bitset<32> none;
    while (changed) {
        changed = false;
        for (std::size_t i = 0; i < n; ++i) {
            const Control& c = cfg.control[i];
            const Id id = translation.ids[i];
            const std::size_t slot = i + 1;
            const std::bitset<32> out_g = in.gprs[i] | written.gprs[i], out_f = in.fprs[i] | written.fprs[i];
            if (!c.transfers()) {
                mask.gprs[i] = out_g;
                mask.fprs[i] = out_f;
                if (!reached[i] || id == Id::cpu_syscall) continue;  // a syscall returns
                // A status write stores the registers and loads none after it.
                if (id == Id::cpu_mtc0) flow(i + 1, none, none);
                else flow(i + 1, out_g, out_f);
                continue;
            }
            // A branch in a delay slot runs inline in the first one's path.
            if (slot < n && cfg.control[slot].transfers()) return std::nullopt;
            // After the delay slot.
            std::bitset<32> after_g = out_g, after_f = out_f;
            if (slot < n) {
                after_g |= written.gprs[slot];
                after_f |= written.fprs[slot];
            }
            mask.gprs[i] = after_g;
            mask.fprs[i] = after_f;
            if (!reached[i]) continue;
            switch (c.kind) {
            case ControlKind::Call:  // in step after the call; the slot is jumped over
                if (const ContextEffects* e = known_call(calls, i)) flow(slot + 1, after_g & ~e->gprs_read, after_f & ~e->fprs_read);
                else flow(slot + 1, none, none);
                break;
            case ControlKind::Return: case ControlKind::Indirect: break;  // an indirect tail call
            case ControlKind::Table:
                if (c.entry_outside) return std::nullopt;
                for (std::uint32_t to : c.entries) flow(to, after_g, after_f);
                flow(slot, after_g, after_f);  // past the switch's default
                break;
            case ControlKind::Idle: flow(slot, out_g, out_f); break;
            case ControlKind::Jump:
                if (c.target >= 0) flow(std::size_t(c.target), after_g, after_f);
                break;  // outside: a tail call
            case ControlKind::Branch: case ControlKind::BranchLink:
                // Taken: a call leaves the context in step; a branch out of the function is a tail call.
                if (c.kind == ControlKind::BranchLink) flow(slot + 1, none, none);
                else if (c.target >= 0) flow(std::size_t(c.target), after_g, after_f);
                else if (!c.target_is_function) return std::nullopt;
                flow(slot, out_g, out_f);  // not taken
                break;
            case ControlKind::None: case ControlKind::Unknown: return std::nullopt;
            }
        }
    }
    return mask;
}

std::optional<NarrowRegisters> narrow_registers(const FunctionTranslation& translation,
                                                const std::vector<std::bitset<32>>& dirty,
                                                const CallEffects* calls) {
    const std::vector<InstructionCpu>& instructions = translation.instructions;
    const FunctionFlow& cfg = translation.flow;
    const std::bitset<32>& written = translation.use.gprs_written;
    const std::bitset<32>& loaded = translation.use.gprs;
    const std::size_t n = instructions.size();
    if (n == 0 || dirty.size() != n) return std::nullopt;
    const std::vector<Id>& ids = translation.ids;
    if (ids.size() != n || cfg.instrs.size() != n || cfg.control.size() != n) return std::nullopt;
    auto control = [&](std::size_t i) { return cfg.control[i].transfers(); };

    // Nodes: the instructions; after each the point where its write-backs
    // happen (past the delay slot of a jump or branch); after that the loads
    // that follow a call out; the end.
    const std::size_t save_base = n, load_base = 2 * n, end = 3 * n, nodes = 3 * n + 1;
    std::vector<std::vector<std::size_t>> succ(nodes);
    std::vector<Step> steps(nodes);
    std::vector<bool> saves_at(n);
    for (std::size_t i = 0; i < n; ++i) {
        steps[i] = step_of(cfg.instrs[i]);
        // A branch in a delay slot, or a slot that writes back, would put
        // write-backs where this model has none.
        if (control(i) && i + 1 < n) {
            const Id slot = ids[i + 1];
            if (control(i + 1) || slot == Id::cpu_syscall || slot == Id::cpu_break ||
                slot == Id::cpu_mtc0)
                return std::nullopt;
        }
    }
    // To the instruction at an index; past the last one is the end.
    auto edge = [&](std::size_t from, std::size_t to) {
        if (to <= n) succ[from].push_back(to < n ? to : end);
    };
    auto edge_to_node = [&](std::size_t from, std::size_t node) { succ[from].push_back(node); };
    NarrowRegisters result;
    result.returns_in_place.resize(n);
    auto bare_return = [&](std::ptrdiff_t t) {
        return t >= 0 && cfg.control[std::size_t(t)].kind == ControlKind::Return &&
               (std::size_t(t) + 1 >= n || instructions[std::size_t(t) + 1].getRaw() == 0);
    };
    // Labels: a delay slot's own copy after an unconditional jump or a call
    // is reached only through one.
    const std::vector<std::uint8_t>& targeted = cfg.targeted;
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
        const Control& c = cfg.control[i];
        if (!c.transfers()) {
            // Where a delay slot goes on is its jump's or branch's to say.
            if (i == 0 || !control(i - 1)) edge(i, i + 1);
            if (id == Id::cpu_syscall || id == Id::cpu_break || id == Id::cpu_mtc0) save(i);
            continue;
        }
        const std::size_t slot = i + 1;
        const std::size_t past = slot < n ? slot : i;  // where the delay slot has run
        edge(i, slot);
        // Not taken, a branch runs the slot's own copy, a likely one skips it.
        const bool conditional = c.kind == ControlKind::Branch || c.kind == ControlKind::BranchLink;
        const bool likely = conditional && c.likely;
        if (slot < n && ((conditional && !likely) || targeted[slot])) edge(slot, i + 2);
        if (likely) edge(i, i + 2);
        const std::ptrdiff_t to = c.target;
        switch (c.kind) {
        case ControlKind::Call:
            call(past, true);
            if (id == Id::cpu_jalr) steps[save_base + i].reads.set(instr.Get_rs());
            if (const ContextEffects* e = known_call(calls, i)) {
                steps[save_base + i].reads &= e->gprs_read;
                steps[load_base + i].writes &= e->gprs_changed;
            }
            break;
        case ControlKind::Return: save(past); break;
        case ControlKind::Table:
            if (c.entry_outside) return std::nullopt;
            for (std::uint32_t entry : c.entries) edge(past, entry);
            save(past);  // the default's
            break;
        case ControlKind::Indirect:
            call(past, false);  // an indirect tail call reads its target after the slot
            steps[save_base + i].reads.set(instr.Get_rs());
            break;
        case ControlKind::Idle: save(i); break;  // the idle loop
        case ControlKind::Jump:
            if (bare_return(to)) result.returns_in_place[i] = true, save(past);
            else if (to >= 0) edge(past, std::size_t(to));
            else call(past, false);
            break;
        case ControlKind::BranchLink: call(past, true); break;
        case ControlKind::Branch:
            if (bare_return(to)) result.returns_in_place[i] = true, save(past);
            else if (to >= 0) edge(past, std::size_t(to));
            else if (c.target_is_function) call(past, false);
            else return std::nullopt;
            break;
        case ControlKind::None: case ControlKind::Unknown: return std::nullopt;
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
