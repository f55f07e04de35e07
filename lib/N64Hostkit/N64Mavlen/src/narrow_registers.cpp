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
    DirtySets written{std::vector<std::bitset<32>>(n), std::vector<std::bitset<32>>(n), {}, {}};
    for (std::size_t i = 0; i < n; ++i) {
        written.gprs[i] = cfg.instrs[i].gpr_writes;
        written.fprs[i] = cfg.instrs[i].fpr_writes;
    }
    DirtySets in{std::vector<std::bitset<32>>(n), std::vector<std::bitset<32>>(n), {}, {}};
    DirtySets mask = in;
    // Stored on the fall-through into a loop's head (by head), and what the
    // head's other edges bring in.
    std::vector<std::bitset<32>> entry_g(n), entry_f(n), other_g(n), other_f(n);
    std::vector<bool> loop_head(n);
    // Only code that some path reaches passes its writes on: the copy of a
    // call's delay slot after the call is jumped over.
    std::vector<bool> reached(n);
    bool changed = true;
    auto flow = [&](std::size_t from, std::size_t to, const std::bitset<32>& g, const std::bitset<32>& f,
                    bool fall_through = false) {
        if (to >= n) return;
        if (!fall_through) {
            other_g[to] |= g;
            other_f[to] |= f;
            if (from >= to) loop_head[to] = true;
        }
        const std::bitset<32> ng = in.gprs[to] | g, nf = in.fprs[to] | f;
        if (reached[to] && ng == in.gprs[to] && nf == in.fprs[to]) return;
        reached[to] = true;
        in.gprs[to] = ng;
        in.fprs[to] = nf;
        changed = true;
    };
    const std::bitset<32> none;
    // A plain instruction that is no delay slot: its text is all that runs
    // between it and the next one's label.
    auto plain_fall_through = [&](std::size_t i) {
        const Id id = translation.ids[i];
        return !cfg.control[i].transfers() && (i == 0 || !cfg.control[i - 1].transfers()) &&
               id != Id::cpu_syscall && id != Id::cpu_mtc0 && id != Id::cpu_break;
    };
    auto solve = [&]() -> bool {
        changed = true;
        if (n != 0) reached[0] = true;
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
                    if (id == Id::cpu_mtc0) flow(i, i + 1, none, none);
                    else if (i + 1 < n) flow(i, i + 1, out_g & ~entry_g[i + 1], out_f & ~entry_f[i + 1], plain_fall_through(i));
                    continue;
                }
                // A branch in a delay slot runs inline in the first one's path.
                if (slot < n && cfg.control[slot].transfers()) return false;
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
                    if (const ContextEffects* e = known_call(calls, i))
                        flow(i, slot + 1, after_g & ~e->gprs_read, after_f & ~e->fprs_read);
                    else flow(i, slot + 1, none, none);
                    break;
                case ControlKind::Return: case ControlKind::Indirect: break;  // an indirect tail call
                case ControlKind::Table:
                    if (c.entry_outside) return false;
                    for (std::uint32_t to : c.entries) flow(i, to, after_g, after_f);
                    flow(i, slot, after_g, after_f);  // past the switch's default
                    break;
                case ControlKind::Idle: flow(i, slot, out_g, out_f); break;
                case ControlKind::Jump:
                    if (c.target >= 0) flow(i, std::size_t(c.target), after_g, after_f);
                    break;  // outside: a tail call
                case ControlKind::Branch: case ControlKind::BranchLink:
                    // Taken: a call leaves the context in step; a branch out of the function is a tail call.
                    if (c.kind == ControlKind::BranchLink) flow(i, slot + 1, none, none);
                    else if (c.target >= 0) flow(i, std::size_t(c.target), after_g, after_f);
                    else if (!c.target_is_function) return false;
                    flow(i, slot, out_g, out_f);  // not taken
                    break;
                case ControlKind::None: case ControlKind::Unknown: return false;
                }
            }
        }
        return true;
    };
    if (!solve()) return std::nullopt;
    // A register that the loop's own paths bring back to its head clean (a
    // call stored or loaded it) but the way in brings dirty is stored once on
    // the way in, instead of before every call in the loop. Any store made
    // there is sound, as the second pass takes the edge in as clean only for
    // what is stored on it; the choice only decides what it saves.
    bool any = false;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const std::size_t head = i + 1;
        if (!reached[i] || !loop_head[head] || !plain_fall_through(i)) continue;
        entry_g[head] = mask.gprs[i] & ~other_g[head];
        entry_f[head] = mask.fprs[i] & ~other_f[head];
        any = any || entry_g[head].any() || entry_f[head].any();
    }
    if (any) {
        for (std::size_t i = 0; i < n; ++i) {
            in.gprs[i].reset();
            in.fprs[i].reset();
            reached[i] = false;
        }
        if (!solve()) return std::nullopt;
    }
    mask.entry_gprs = std::move(entry_g);
    mask.entry_fprs = std::move(entry_f);
    return mask;
}

namespace {

std::uint32_t mask_of(const std::bitset<32>& b) { return std::uint32_t(b.to_ulong()); }

// The nodes' edges by source, gathered in any order and then laid out in one
// array (counting sort), kept per thread with the other scratch below so
// that a function allocates nothing once the thread has seen one as long.
struct EdgeTable {
    std::vector<std::uint32_t> from, to;  // as added
    std::vector<std::uint32_t> start;     // node k's successors: list[start[k] .. start[k + 1]]
    std::vector<std::uint32_t> list;
    std::vector<std::uint32_t> pred_start, preds;

    void reset() {
        from.clear();
        to.clear();
    }
    void add(std::size_t a, std::size_t b) {
        from.push_back(std::uint32_t(a));
        to.push_back(std::uint32_t(b));
    }
    // Successors keep the order they were added in; so do predecessors.
    void seal(std::size_t nodes) {
        start.assign(nodes + 2, 0);
        pred_start.assign(nodes + 2, 0);
        for (std::size_t e = 0; e < from.size(); ++e) {
            ++start[from[e] + 2];
            ++pred_start[to[e] + 2];
        }
        for (std::size_t k = 2; k < nodes + 2; ++k) {
            start[k] += start[k - 1];
            pred_start[k] += pred_start[k - 1];
        }
        list.resize(from.size());
        preds.resize(from.size());
        for (std::size_t e = 0; e < from.size(); ++e) {
            list[start[from[e] + 1]++] = to[e];
            preds[pred_start[to[e] + 1]++] = from[e];
        }
    }
};

struct NarrowStep {
    std::uint32_t reads = 0, writes = 0;
    Width width = Width::Wide;
    std::uint32_t operands = 0;  // registers whose narrowness the result follows
};

struct NarrowScratch {
    EdgeTable edges;
    std::vector<NarrowStep> steps;
    std::vector<std::uint8_t> saves_at;
    std::vector<std::uint32_t> live_in;
    std::vector<int> first_web;
    std::vector<std::array<int, 32>> in;
    std::vector<std::uint32_t> has_in;
    std::vector<std::uint32_t> pending;  // per node: registers whose value it has yet to pass on
    std::vector<std::uint32_t> work;
    std::vector<std::uint8_t> queued;
    std::vector<std::uint8_t> wide, web_wide;
    std::vector<std::uint16_t> number;
    UnionFind webs;
};
NarrowScratch& narrow_scratch() {
    thread_local NarrowScratch scratch;
    return scratch;
}

// Nodes: the instructions; after each the point where its write-backs
// happen (past the delay slot of a jump or branch); after that the loads
// that follow a call out; the end.
struct NarrowNodes {
    std::size_t n, save_base, load_base, end, count;
    explicit NarrowNodes(std::size_t instructions)
        : n(instructions), save_base(n), load_base(2 * n), end(3 * n), count(3 * n + 1) {}
};

// The graph of nodes with what each reads and writes, and the jumps that
// return in place. False for a function this model cannot describe.
bool build_narrow_graph(const FunctionTranslation& translation, const std::vector<std::bitset<32>>& dirty,
                        const CallEffects* calls, const std::vector<std::bitset<32>>* entry, const NarrowNodes& nodes,
                        NarrowScratch& scratch, NarrowRegisters& result) {
    const std::vector<InstructionCpu>& instructions = translation.instructions;
    const FunctionFlow& cfg = translation.flow;
    const std::uint32_t written = mask_of(translation.use.gprs_written);
    const std::uint32_t loaded = mask_of(translation.use.gprs);
    const std::vector<Id>& ids = translation.ids;
    const std::size_t n = nodes.n, save_base = nodes.save_base, load_base = nodes.load_base, end = nodes.end;
    auto control = [&](std::size_t i) { return cfg.control[i].transfers(); };
    EdgeTable& edges = scratch.edges;
    edges.reset();
    std::vector<NarrowStep>& steps = scratch.steps;
    steps.assign(nodes.count, NarrowStep{});
    std::vector<std::uint8_t>& saves_at = scratch.saves_at;
    saves_at.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const FlowInstr& f = cfg.instrs[i];
        NarrowStep& step = steps[i];
        step.reads = mask_of(f.gpr_reads);
        step.writes = mask_of(f.gpr_writes);
        if (step.writes != 0) {
            step.width = f.width == ResultWidth::Word ? Width::Narrow
                         : f.width == ResultWidth::Operands ? Width::Operands
                                                            : Width::Wide;
            step.operands = std::uint32_t(f.word_inputs) & ~1u;
        }
        // A branch in a delay slot, or a slot that writes back, would put
        // write-backs where this model has none.
        if (control(i) && i + 1 < n) {
            const Id slot = ids[i + 1];
            if (control(i + 1) || slot == Id::cpu_syscall || slot == Id::cpu_break ||
                slot == Id::cpu_mtc0)
                return false;
        }
    }
    // To the instruction at an index; past the last one is the end.
    auto edge = [&](std::size_t from, std::size_t to) {
        if (to <= n) edges.add(from, to < n ? to : end);
    };
    auto edge_to_node = [&](std::size_t from, std::size_t node) { edges.add(from, node); };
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
            saves_at[i] = 1;
            edge_to_node(from, save_base + i);
            steps[save_base + i].reads = mask_of(dirty[i]);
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
            else if (entry != nullptr && i + 1 < n && (*entry)[i + 1].any()) {
                // The stores on the way into the loop's head that follows.
                save(i);
                steps[save_base + i].reads = mask_of((*entry)[i + 1]);
            }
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
            if (id == Id::cpu_jalr) steps[save_base + i].reads |= 1u << instr.Get_rs();
            if (const ContextEffects* e = known_call(calls, i)) {
                steps[save_base + i].reads &= mask_of(e->gprs_read);
                steps[load_base + i].writes &= mask_of(e->gprs_changed);
            }
            break;
        case ControlKind::Return: save(past); break;
        case ControlKind::Table:
            if (c.entry_outside) return false;
            for (std::uint32_t entry : c.entries) edge(past, entry);
            save(past);  // the default's
            break;
        case ControlKind::Indirect:
            call(past, false);  // an indirect tail call reads its target after the slot
            steps[save_base + i].reads |= 1u << instr.Get_rs();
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
            else return false;
            break;
        case ControlKind::None: case ControlKind::Unknown: return false;
        }
    }
    edge_to_node(n - 1, end);
    steps[end].reads = written;
    edges.seal(nodes.count);
    return true;
}

// Liveness, with the write-backs as reads: a node is visited again when
// what one of its successors reads grows (the least fixpoint, as sweeping
// every node until nothing changes would find it).
void narrow_liveness(const NarrowNodes& nodes, NarrowScratch& scratch) {
    const EdgeTable& edges = scratch.edges;
    const std::vector<std::uint32_t>& succ_start = edges.start;
    const std::vector<std::uint32_t>& succ = edges.list;
    const std::vector<NarrowStep>& steps = scratch.steps;
    std::vector<std::uint32_t>& work = scratch.work;
    std::vector<std::uint8_t>& queued = scratch.queued;
    std::vector<std::uint32_t>& live_in = scratch.live_in;
    live_in.assign(nodes.count, 0);
    work.clear();
    queued.assign(nodes.count, 1);
    for (std::size_t k = 0; k < nodes.count; ++k) work.push_back(std::uint32_t(k));  // the last node first
    while (!work.empty()) {
        const std::size_t k = work.back();
        work.pop_back();
        queued[k] = 0;
        std::uint32_t out = 0;
        for (std::uint32_t e = succ_start[k]; e < succ_start[k + 1]; ++e) out |= live_in[succ[e]];
        const std::uint32_t in = steps[k].reads | (out & ~steps[k].writes);
        if (in == live_in[k]) continue;
        live_in[k] = in;
        for (std::uint32_t e = edges.pred_start[k]; e < edges.pred_start[k + 1]; ++e) {
            const std::uint32_t p = edges.preds[e];
            if (!queued[p]) {
                queued[p] = 1;
                work.push_back(p);
            }
        }
    }
}

// The web of node k's write of register r, or kNone. A node's writes are
// numbered one after another, lowest register first.
int write_web(const NarrowScratch& scratch, std::size_t k, unsigned r) {
    const std::uint32_t writes = scratch.steps[k].writes & ~1u;
    if (!((writes >> r) & 1)) return kNone;
    return scratch.first_web[k] + __builtin_popcount(writes & ((1u << r) - 1));
}

// Each write is a web of its own at first; the value at entry too. Every
// point where a live register is reached by several joins them. Only the
// webs that end up joined matter, not the order of the joins: a node
// passes a register's value on once it has one, and later joins reach
// its successors through the union-find.
void build_webs(const NarrowNodes& nodes, NarrowScratch& scratch) {
    const std::vector<NarrowStep>& steps = scratch.steps;
    const std::vector<std::uint32_t>& succ_start = scratch.edges.start;
    const std::vector<std::uint32_t>& succ = scratch.edges.list;
    const std::vector<std::uint32_t>& live_in = scratch.live_in;
    UnionFind& webs = scratch.webs;
    webs.parent.clear();
    std::vector<int>& first_web = scratch.first_web;
    first_web.resize(nodes.count);
    std::vector<std::uint8_t>& wide = scratch.wide;
    wide.clear();
    for (std::size_t k = 0; k < nodes.count; ++k) {
        first_web[k] = int(webs.parent.size());
        const std::uint32_t writes = steps[k].writes & ~1u;
        const bool wide_write = k >= nodes.load_base || steps[k].width == Width::Wide;
        for (std::uint32_t bits = writes; bits != 0; bits &= bits - 1) {
            webs.add();
            wide.push_back(wide_write);
        }
    }
    std::array<int, 32> entry_web{};
    for (std::uint32_t r = 1; r < 32; ++r) {
        entry_web[r] = webs.add();
        wide.push_back(1);
    }
    // in[k][r] is the web that reaches node k in register r, where has_in[k]
    // has bit r (the rest of a row is left as it was).
    std::vector<std::array<int, 32>>& in = scratch.in;
    in.resize(nodes.count);
    std::vector<std::uint32_t>& has_in = scratch.has_in;
    has_in.assign(nodes.count, 0);
    std::vector<std::uint32_t>& pending = scratch.pending;
    pending.assign(nodes.count, 0);
    std::vector<std::uint32_t>& work = scratch.work;
    std::vector<std::uint8_t>& queued = scratch.queued;
    work.clear();
    queued.assign(nodes.count, 0);
    auto enqueue = [&](std::size_t k, std::uint32_t regs) {
        if (regs == 0) return;
        pending[k] |= regs;
        if (!queued[k]) {
            queued[k] = 1;
            work.push_back(std::uint32_t(k));
        }
    };
    for (std::uint32_t bits = live_in[0] & ~1u; bits != 0; bits &= bits - 1) {
        const unsigned r = unsigned(__builtin_ctz(bits));
        in[0][r] = entry_web[r];
    }
    has_in[0] = live_in[0] & ~1u;
    for (std::size_t k = nodes.count; k-- > 0;) enqueue(k, (steps[k].writes | (k == 0 ? live_in[0] : 0)) & ~1u);
    while (!work.empty()) {
        const std::size_t k = work.back();
        work.pop_back();
        queued[k] = 0;
        const std::uint32_t regs = pending[k];
        pending[k] = 0;
        for (std::uint32_t e = succ_start[k]; e < succ_start[k + 1]; ++e) {
            const std::size_t s = succ[e];
            std::uint32_t reached = 0;
            for (std::uint32_t bits = regs & live_in[s]; bits != 0; bits &= bits - 1) {
                const unsigned r = unsigned(__builtin_ctz(bits));
                const int written_here = write_web(scratch, k, r);
                const int value = written_here != kNone ? written_here : in[k][r];
                if (!((has_in[s] >> r) & 1)) {
                    in[s][r] = webs.find(value);
                    has_in[s] |= 1u << r;
                    reached |= 1u << r;
                } else {
                    webs.join(in[s][r], value);
                }
            }
            // What s does not write itself it passes on as it came.
            enqueue(s, reached & ~steps[s].writes);
        }
    }
}

// A web is wide when one of its writes is; a bitwise write follows its operands.
void widen_webs(const NarrowNodes& nodes, NarrowScratch& scratch) {
    const std::vector<NarrowStep>& steps = scratch.steps;
    const std::vector<std::array<int, 32>>& in = scratch.in;
    const std::vector<std::uint32_t>& has_in = scratch.has_in;
    UnionFind& webs = scratch.webs;
    std::vector<std::uint8_t>& web_wide = scratch.web_wide;
    web_wide.assign(webs.parent.size(), 0);
    for (std::size_t w = 0; w < scratch.wide.size(); ++w)
        if (scratch.wide[w]) web_wide[std::size_t(webs.find(int(w)))] = 1;
    auto read_wide = [&](std::size_t k, std::uint32_t r) {
        return !((has_in[k] >> r) & 1) || web_wide[std::size_t(webs.find(in[k][r]))];
    };
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t k = 0; k < nodes.n; ++k) {
            if (steps[k].width != Width::Operands || steps[k].writes == 0) continue;
            const unsigned output = unsigned(__builtin_ctz(steps[k].writes));
            const int w = webs.find(write_web(scratch, k, output));
            if (web_wide[std::size_t(w)]) continue;
            for (std::uint32_t bits = steps[k].operands; bits != 0; bits &= bits - 1) {
                if (!read_wide(k, unsigned(__builtin_ctz(bits)))) continue;
                web_wide[std::size_t(w)] = 1;
                changed = true;
                break;
            }
        }
    }
}

// The narrow webs numbered per register in the order they are first met;
// wide ones and registers without a value are 0.
void name_webs(const NarrowNodes& nodes, std::uint32_t written, NarrowScratch& scratch, NarrowRegisters& result) {
    const std::vector<NarrowStep>& steps = scratch.steps;
    const std::vector<std::array<int, 32>>& in = scratch.in;
    const std::vector<std::uint32_t>& has_in = scratch.has_in;
    const std::vector<std::uint8_t>& web_wide = scratch.web_wide;
    UnionFind& webs = scratch.webs;
    const std::size_t n = nodes.n;
    result.reads.resize(n);
    result.writes.resize(n);
    result.saves.resize(n);
    std::vector<std::uint16_t>& number = scratch.number;
    number.assign(webs.parent.size(), 0);
    auto name = [&](int web, std::uint32_t r) -> std::uint16_t {
        if (web == kNone) return 0;
        web = webs.find(web);
        if (web_wide[std::size_t(web)]) return 0;
        if (number[std::size_t(web)] == 0) number[std::size_t(web)] = ++result.counts[r];
        return number[std::size_t(web)];
    };
    auto names_at = [&](std::size_t k, std::uint32_t regs, RegisterNames& out) {
        out.fill(0);
        for (std::uint32_t bits = regs & ~1u; bits != 0; bits &= bits - 1) {
            const unsigned r = unsigned(__builtin_ctz(bits));
            out[r] = name((has_in[k] >> r) & 1 ? in[k][r] : kNone, r);
        }
    };
    for (std::size_t k = 0; k < n; ++k) {
        names_at(k, steps[k].reads, result.reads[k]);
        result.writes[k].fill(0);
        for (std::uint32_t bits = steps[k].writes & ~1u; bits != 0; bits &= bits - 1) {
            const unsigned r = unsigned(__builtin_ctz(bits));
            result.writes[k][r] = name(write_web(scratch, k, r), r);
        }
        result.saves[k].fill(0);
        if (scratch.saves_at[k])
            names_at(nodes.save_base + k, steps[nodes.save_base + k].reads, result.saves[k]);
    }
    names_at(nodes.end, written, result.end_saves);
}

} // namespace

std::optional<NarrowRegisters> narrow_registers(const FunctionTranslation& translation,
                                                const std::vector<std::bitset<32>>& dirty,
                                                const CallEffects* calls,
                                                const std::vector<std::bitset<32>>* entry) {
    const std::size_t n = translation.instructions.size();
    if (n == 0 || dirty.size() != n || (entry != nullptr && entry->size() != n)) return std::nullopt;
    const FunctionFlow& cfg = translation.flow;
    if (translation.ids.size() != n || cfg.instrs.size() != n || cfg.control.size() != n) return std::nullopt;
    NarrowScratch& scratch = narrow_scratch();
    const NarrowNodes nodes(n);
    NarrowRegisters result;
    if (!build_narrow_graph(translation, dirty, calls, entry, nodes, scratch, result)) return std::nullopt;
    narrow_liveness(nodes, scratch);
    build_webs(nodes, scratch);
    widen_webs(nodes, scratch);
    name_webs(nodes, mask_of(translation.use.gprs_written), scratch, result);
    return result;
}

} // namespace N64Mavlen
