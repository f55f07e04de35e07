// The live generator's control flow: function entry and return, calls
// (direct, local, by reference and through a register), labels, branches
// and jump tables.
#include "live_emit.h"

#include <algorithm>

namespace N64Mavlen {

// ---- Functions --------------------------------------------------------------------------

void LiveGenerator::begin_function(const std::string& name, std::size_t function_index) {
    State& s = *state_;
    Emit e(s);
    auto& a = s.a;
    // A function still open is one whose translation failed and is gone:
    // its end assumes nothing of its flow.
    if (s.in_function) {
        s.flow = &State::no_flow;
        end_function();
    }
    s.in_function = true;
    s.function_name = name;
    s.function_index = function_index;
    const Label entry = s.entry_label(function_index);
    s.begun[function_index] = true;
    a.align(asmjit::AlignMode::kCode, 16);
    a.bind(entry);
    // The unwind tables describe exactly these six pushes and the spill area.
    a.push(x::rbx);
    a.push(x::rbp);
    a.push(x::r12);
    a.push(x::r13);
    a.push(x::r14);
    a.push(x::r15);
    a.sub(x::rsp, Imm(kSpillArea));
    s.ranges.push_back({entry, 0});
    s.pinned = std::move(s.next_pinned);
    s.next_pinned.clear();
    s.loop_heads = std::move(s.next_loop_heads);
    s.next_loop_heads.clear();
    s.flow = s.next_flow;
    s.next_flow = &State::no_flow;
    s.reset_labels(s.flow->vram, s.flow->instrs.size());
    s.likely_branches.clear();
    s.exit_offset = SIZE_MAX;
    s.translation = s.next_translation;
    s.next_translation = nullptr;
    s.hoist_branch = s.selected = -1;
    s.scaled = {};
    s.return_tail = asmjit::Label();
    s.current = -1;
    s.hoist = State::Hoist::None;
    s.narrow = s.words = 0;
    s.flags_offset = SIZE_MAX;
    a.mov(kRam, kArg0);
    a.sub(kRam, Imm(kBias));
    a.mov(kCtx, kArg1);
    // hi, lo and the condition flag start at zero, like the C form's locals.
    a.xor_(kCond.r32(), kCond.r32());
    a.xor_(kHi.r32(), kHi.r32());
    a.xor_(kLo.r32(), kLo.r32());
    if (!s.pinned.hi_in_reg && s.pinned.reads_hi) a.mov(x::qword_ptr(x::rsp, kHiSlot), kHi);
    if (!s.pinned.lo_in_reg && s.pinned.reads_lo) a.mov(x::qword_ptr(x::rsp, kLoSlot), kLo);
    if (auto it = inputs_.entry_hooks.find(function_index); it != inputs_.entry_hooks.end()) {
        e.rdram_to(kArg0);
        a.mov(kArg1, kCtx);
        a.mov(kArg2, Imm(it->second));
        e.call_address(address_of(inputs_.run_hook));
    }
    e.reload_pinned(s.flow->empty() ? kAllRegs : s.flow->live_in[0]);
}

namespace {
// The pinned copies to the context, the return hook when the function has
// one, then the epilogue. Every copy arrives whole.
void emit_return_tail(LiveGenerator::State& s, const LiveGeneratorInputs& inputs, std::size_t function_index) {
    Emit e(s);
    auto& a = s.a;
    e.flush_pinned();
    if (auto it = inputs.return_hooks.find(function_index); it != inputs.return_hooks.end()) {
        e.rdram_to(kArg0);
        a.mov(kArg1, kCtx);
        a.mov(kArg2, Imm(it->second));
        e.call_out(address_of(inputs.run_hook));
    }
    s.epilogue();
}

// A return makes its copies whole; the function's first one then stores
// them and leaves in place, and every later one jumps there.
void emit_return(LiveGenerator::State& s, const LiveGeneratorInputs& inputs, std::size_t function_index) {
    s.widen_all(kAllRegs);
    if (s.return_tail.isValid()) {
        s.jump(s.return_tail);
        return;
    }
    s.return_tail = s.a.newLabel();
    s.a.bind(s.return_tail);
    emit_return_tail(s, inputs, function_index);
}
} // namespace

void LiveGenerator::return_from_function(const TranslationContext&, std::size_t function_index) {
    emit_return(*state_, inputs_, function_index);
}

void LiveGenerator::end_function() {
    State& s = *state_;
    if (!s.in_function) return;
    if (s.hoist == State::Hoist::Pending || s.hoist == State::Hoist::Taken) failed_ = true;
    s.settle_hoist();
    // Falling off the end of the body returns, as the end of a C function does.
    emit_return(s, inputs_, s.function_index);
    s.return_tail = asmjit::Label();
    // Out-of-line paths extend nothing: what they read whole was made whole
    // before their jump.
    s.narrow = 0;
    for (auto& path : s.cold_paths) path();
    s.cold_paths.clear();
    s.flow = &State::no_flow;
    s.ranges.back().end = s.a.offset();

    if (s.branch_open) failed_ = true;
    s.branch_open = false;
    for (const auto& [address, label] : s.other_addresses) {
        if (!label.placed) failed_ = true;
    }
    for (const auto* list : {&s.address_labels, &s.after_call_labels, &s.skip_likely_labels}) {
        for (const State::NamedLabel& label : *list) {
            if (label.label.isValid() && !label.placed) failed_ = true;
        }
    }
    for (auto& table : s.pending_tables) {
        State::ResolvedTable resolved;
        for (const std::uint32_t target : table.targets) {
            const State::NamedLabel* label = s.find_address(target);
            if (label == nullptr || !label->placed) {
                failed_ = true;
                break;
            }
            resolved.labels.push_back(label->label);
        }
        if (resolved.labels.size() != table.targets.size()) continue;
        resolved.addresses = std::move(table.addresses);
        s.resolved_tables.push_back(std::move(resolved));
    }
    s.pending_tables.clear();
    s.reset_labels(0, 0);
    s.in_function = false;
}

// ---- Calls ----------------------------------------------------------------------------------

namespace {
// The target of the address in edi: the runtime's function table for an
// address on the word grid of the direct segment, the lookup for anything else
// and for an empty slot (it answers as before, error included).
void call_looked_up(Emit& e) {
    auto& a = e.a;
    // Nothing reads the copies between the two calls.
    if (const auto* table = e.s.inputs.function_table) {
        const Label slow = a.newLabel(), found = a.newLabel();
        a.lea(x::eax, x::ptr(kArg0, INT32_MIN));
        a.ror(x::eax, Imm(2));
        e.s.fused_jump([&] { a.cmp(x::eax, Imm(e.s.inputs.function_table_entries)); }, CC::kAE, slow);
        a.mov(x::r11, Imm(address_of(table)));
        a.mov(x::rax, x::qword_ptr(x::r11, x::rax, 3));
        e.s.fused_jump([&] { a.test(x::rax, x::rax); }, CC::kZero, slow);
        a.bind(found);
        e.s.cold_paths.push_back([e, slow, found]() mutable {
            e.a.bind(slow);
            e.call_address(address_of(e.s.inputs.get_function));
            e.s.jump(found);
        });
    } else {
        e.call_address(address_of(e.s.inputs.get_function));
    }
    e.rdram_to(kArg0);
    a.mov(kArg1, kCtx);
    e.s.keep_in_block(2);
    a.call(x::rax);
    e.reload_pinned(e.s.live_after_call());
}
} // namespace

void LiveGenerator::call_by_address(std::uint32_t target_vram) {
    Emit e(*state_);
    e.flush_pinned();
    e.a.mov(kArg0.r32(), Imm(target_vram));
    call_looked_up(e);
}

void LiveGenerator::call_by_register(std::uint32_t reg) {
    Emit e(*state_);
    e.flush_pinned();
    if (reg == 0) e.a.xor_(kArg0.r32(), kArg0.r32());
    else e.a.mov(kArg0.r32(), gpr32(reg));
    call_looked_up(e);
}

void LiveGenerator::call_reference_symbol(const TranslationContext&, std::uint16_t section, std::size_t symbol_index,
                                          std::uint32_t target_section_offset) {
    State& s = *state_;
    Emit e(s);
    auto& a = s.a;
    e.flush_pinned();
    e.rdram_to(kArg0);
    a.mov(kArg1, kCtx);
    // mov rax, imm64 with the constant on an 8-byte boundary, so that patching
    // it is one atomic store; then call rax.
    while ((a.offset() + 2) % 8 != 0) a.nop();
    const std::uint64_t placeholder = section == SectionImport ? ~std::uint64_t(0) : ~std::uint64_t(1);
    const std::uint8_t mov_rax[2] = {0x48, 0xB8};
    a.embed(mov_rax, sizeof mov_rax);
    const std::size_t patch_offset = a.offset();
    a.embed(&placeholder, sizeof placeholder);
    a.call(x::rax);
    e.reload_pinned(s.live_after_call());
    if (section == SectionImport) s.import_calls.emplace(symbol_index, patch_offset);
    else s.reference_calls.push_back({section, target_section_offset, patch_offset});
}

void LiveGenerator::call_local_function(const TranslationContext&, std::size_t function_index) {
    State& s = *state_;
    Emit e(s);
    // A function of this code, called at its entry (never patched): the
    // save keeps to what it may read and change.
    const CalleeEffects& effects = s.callees.of(function_index);
    const CalleeEffects* callee = effects.all ? nullptr : &effects;
    if (callee != nullptr) e.flush_pinned_for(callee->named);
    else e.flush_pinned();
    e.rdram_to(kArg0);
    s.a.mov(kArg1, kCtx);
    s.keep_in_block(5);
    s.a.call(s.entry_label(function_index));
    if (callee != nullptr) e.reload_pinned_after(s.live_after_call(), callee->written);
    else e.reload_pinned(s.live_after_call());
    s.local_calls.push_back(function_index);
}

void CalleeEffectsTable::reset(const TranslationContext* context, const LiveGeneratorInputs* inputs) {
    context_ = context;
    inputs_ = inputs;
    const std::size_t count = context->functions.size();
    own_.assign(count, Own{});
    own_known_.assign(count, false);
    total_.assign(count, CalleeEffects{});
    total_known_.assign(count, false);
    seen_.assign(count, 0);
    stamp_ = 0;
}

const CalleeEffectsTable::Own& CalleeEffectsTable::own(std::size_t f) {
    Own& o = own_[f];
    if (own_known_[f]) return o;
    own_known_[f] = true;
    using Id = rabbitizer::InstrId::UniqueId;
    const TranslationContext& context = *context_;
    auto has_reloc = [&](const TranslatedSection& section, std::uint32_t address) {
        const auto it = std::lower_bound(section.relocs.begin(), section.relocs.end(), address,
                                         [](const SectionReloc& r, std::uint32_t a) { return r.address < a; });
        return it != section.relocs.end() && it->address == address;
    };
    const TranslatedFunction& function = context.functions[f];
    CalleeEffects& e = o.effects;
    // Hooks run other code with the whole context.
    if (inputs_->entry_hooks.count(f) != 0 || inputs_->return_hooks.count(f) != 0) return o;
    // Natives at fixed addresses have no words: they read the context as they please.
    if (function.section_index >= context.sections.size() || function.words.empty()) return o;
    const TranslatedSection& section = context.sections[function.section_index];
    std::vector<rabbitizer::InstructionCpu>& instructions = instructions_;
    instructions.clear();
    instructions.reserve(function.words.size());
    const std::uint32_t end = function.vram + 4 * std::uint32_t(function.words.size());
    for (std::size_t i = 0; i < function.words.size(); ++i) {
        const rabbitizer::InstructionCpu& instr =
            instructions.emplace_back(__builtin_bswap32(function.words[i]), function.vram + 4 * std::uint32_t(i));
        const Id id = instr.getUniqueId();
        bool known = true;
        switch (id) {
        case Id::cpu_jal: {
            std::size_t found = 0;
            if (has_reloc(section, instr.getVram()) ||
                find_jal_target(context, function.section_index, instr.getBranchVramGeneric(), found) !=
                    JalTargetResult::Found)
                known = false;
            else o.callees.push_back(found);
            break;
        }
        case Id::cpu_jr: known = instr.Get_rs() == 31; break;
        case Id::cpu_jalr: case Id::cpu_syscall: case Id::cpu_break: case Id::cpu_mtc0: case Id::cpu_mfc0:
        case Id::cpu_ctc1: case Id::cpu_cfc1:
            known = false;
            break;
        default:
            // Branches and jumps that leave the function are tail calls;
            // linking branches call.
            if (instr.isBranch() || id == Id::cpu_j) {
                const std::uint32_t target = instr.getBranchVramGeneric();
                const auto row = rows_of(id);
                // The idle loop waits in the runtime.
                if (target < function.vram || target >= end || (row.branch != nullptr && row.branch->link) ||
                    ((id == Id::cpu_j || id == Id::cpu_b) && target == instr.getVram()))
                    known = false;
            }
            break;
        }
        if (!known) {
            o.callees.clear();
            return o;
        }
    }
    const RegisterUse use = register_use(instructions);
    for (std::uint32_t r = 1; r < 32; ++r) {
        if (use.gprs.test(r)) e.named |= RegSet(1) << r;
        if (use.gprs_written.test(r)) e.written |= RegSet(1) << r;
    }
    e.all = false;
    return o;
}

const CalleeEffects& CalleeEffectsTable::of(std::size_t f) {
    static const CalleeEffects unknown{};
    if (context_ == nullptr || f >= total_.size()) return unknown;
    if (total_known_[f]) return total_[f];
    // The union over every function the call may reach. A function already
    // worked out stands for all it reaches, which this one reaches too.
    if (++stamp_ == 0) {
        std::fill(seen_.begin(), seen_.end(), 0);
        stamp_ = 1;
    }
    CalleeEffects sum;
    sum.all = false;
    std::vector<std::size_t>& pending = pending_;
    pending.assign(1, f);
    seen_[f] = stamp_;
    while (!pending.empty() && !sum.all) {
        const std::size_t g = pending.back();
        pending.pop_back();
        const CalleeEffects& part = total_known_[g] ? total_[g] : own(g).effects;
        sum.all = sum.all || part.all;
        sum.named |= part.named;
        sum.written |= part.written;
        if (total_known_[g]) continue;
        for (std::size_t h : own_[g].callees) {
            if (seen_[h] == stamp_) continue;
            seen_[h] = stamp_;
            pending.push_back(h);
        }
    }
    if (sum.all) sum = CalleeEffects{};
    total_[f] = sum;
    total_known_[f] = true;
    return total_[f];
}

void LiveGenerator::call_by_name(const std::string&) { failed_ = true; }

// ---- Labels, branches and jump tables --------------------------------------------------------

namespace {
bool branch_on(Emit& e, const BranchCondition& condition, const InstructionOperands& o, const Label& target,
               bool when_true);

// A hoisted branch over one register-to-register operation (xor, or, and,
// nor, add, sub) into a copy, which only the way through reaches: the operation's
// result goes into its copy by a conditional move instead, so that a branch
// on data (a bit of a checksum) costs no mispredictions. The operation
// itself then emits nothing. False (nothing emitted) when the form differs.
bool select_over(Emit& e, LabelId label) {
    LiveGenerator::State& s = e.s;
    const FunctionTranslation* t = s.translation;
    const std::ptrdiff_t b = s.hoist_branch;
    if (t == nullptr || b < 0 || label.kind != LabelId::Kind::Address) return false;
    const std::size_t op_index = std::size_t(b) + 2;
    if (op_index >= s.flow->instrs.size() || op_index >= t->rows.size() || op_index >= t->operands.size() ||
        label.value != s.flow->vram + 4 * std::uint32_t(b + 3))
        return false;
    const std::uint32_t op_address = s.flow->vram + 4 * std::uint32_t(op_index);
    // Only the way through reaches the operation: nothing jumps to it, nor
    // to the slot's copy, which would go on into it.
    if (s.flow->targeted[op_index] || t->labels.count(op_address) != 0 || s.flow->targeted[op_index - 1] ||
        t->labels.count(op_address - 4) != 0 || !s.flow->instrs[op_index].plain)
        return false;
    const TwoOperandOperation* row = t->rows[op_index].two_operand;
    if (row == nullptr) return false;
    const InstructionOperands& o = t->operands[op_index];
    const auto [k0, k1] = row->operands;
    if (row->operand_operations[0] != U::None || row->operand_operations[1] != U::None || !is_gpr_kind(k0) ||
        !is_gpr_kind(k1) || !is_gpr_kind(row->output))
        return false;
    const std::uint32_t n = gpr_of(row->output, o);
    const int slot = n == 0 ? -1 : s.pinned.slot_of[n];
    if (slot < 0) return false;
    asmjit::InstId inst;
    bool word = false, invert = false;
    switch (row->operation) {
    case T::Add32: inst = x::Inst::kIdAdd; word = true; break;
    case T::Sub32: inst = x::Inst::kIdSub; word = true; break;
    case T::Add64: inst = x::Inst::kIdAdd; break;
    case T::Sub64: inst = x::Inst::kIdSub; break;
    case T::And: inst = x::Inst::kIdAnd; break;
    case T::Or: inst = x::Inst::kIdOr; break;
    case T::Nor: inst = x::Inst::kIdOr; invert = true; break;
    case T::Xor: inst = x::Inst::kIdXor; break;
    default: return false;
    }
    // cl := whether the branch is taken (the operation then does not run).
    const BranchCondition& condition = s.hoist_condition;
    const InstructionOperands& co = s.hoist_operands;
    const auto [c0, c1] = condition.operands;
    auto is_zero = [&](O k) { return k == O::Zero || (is_gpr_kind(k) && gpr_of(k, co) == 0); };
    auto is_flag = [&](O k) { return is_gpr_kind(k) && s.flags_gpr != 0 && gpr_of(k, co) == s.flags_gpr; };
    CC taken = CC::kEqual;
    if (s.flags_offset == s.a.offset() && (condition.comparison == T::Equal || condition.comparison == T::NotEqual) &&
        ((is_flag(c0) && is_zero(c1)) || (is_zero(c0) && is_flag(c1)))) {
        taken = condition.comparison == T::NotEqual ? s.flags_cc : x::negateCond(s.flags_cc);
    } else if (!e.compare(condition.comparison, condition.operands, condition.operand_operations, co, taken)) {
        return false;
    }
    auto& a = s.a;
    a.set(taken, x::cl);
    // rax := the operation's result, whole.
    const IntValue va = e.integer(k0, o, x::r11, word);
    const IntValue vb = e.integer(k1, o, x::rdx, word);
    if (word) {
        e.load32(x::rax, va);
        e.alu(inst, x::rax, vb, true);
        a.movsxd(x::rax, x::eax);
    } else {
        e.widen_value(va);
        e.widen_value(vb);
        e.load64(x::rax, va);
        e.alu(inst, x::rax, vb, false);
        if (invert) a.not_(x::rax);
    }
    s.widen(slot);
    a.test(x::cl, x::cl);
    a.cmovz(kPinRegs[slot], x::rax);
    s.words &= ~(1u << slot);
    s.flags_offset = SIZE_MAX;
    s.selected = std::ptrdiff_t(op_index);
    return true;
}
} // namespace

void LiveGenerator::jump_to_label(LabelId label) {
    State& s = *state_;
    if (s.hoist == State::Hoist::Pending) {
        // The slot has run: the branch goes straight to its target.
        Emit e(s);
        if (select_over(e, label)) {
            s.hoist = State::Hoist::Taken;
            return;
        }
        // Whole where the branch goes; the way through keeps its narrow copies.
        const RegSet whole = s.to_widen_at(label);
        State::NamedLabel& target = s.named(label);
        bool good = true;
        if (!target.placed && s.narrow_among(whole) != 0) {
            // A branch forward (out of a loop, mostly) extends them on its
            // own way, out of line, so the way through runs no extensions.
            const Label stub = s.a.newLabel();
            good = branch_on(e, s.hoist_condition, s.hoist_operands, stub, true);
            const unsigned bits = s.narrow_among(whole);
            const Label to = target.label;
            s.cold_paths.push_back([&s, stub, to, bits] {
                s.a.bind(stub);
                for (unsigned left = bits; left != 0; left &= left - 1) {
                    const x::Gp reg = kPinRegs[__builtin_ctz(left)];
                    s.a.movsxd(reg, reg.r32());
                }
                s.jump(to);
            });
        } else {
            s.widen_live(whole);
            good = branch_on(e, s.hoist_condition, s.hoist_operands, target.label, true);
        }
        s.hoist = good ? State::Hoist::Taken : State::Hoist::None;
        return;
    }
    s.settle_hoist();
    if (label.kind == LabelId::Kind::SkipLikely && s.hoist == State::Hoist::None && label.value < s.likely_branches.size()) {
        // The way past a likely branch skips its slot's copy; when nothing
        // else jumps to that copy it is left out, and so is the jump.
        const std::ptrdiff_t branch = s.likely_branches[label.value];
        const std::size_t slot = std::size_t(branch + 1);
        if (branch >= 0 && (s.current == branch || s.current == branch + 1) && slot < s.flow->instrs.size() &&
            !s.flow->targeted[slot] && s.flow->instrs[slot].plain) {
            s.hoist = State::Hoist::AwaitCopy;
            s.hoist_slot = s.flow->vram + 4 * std::uint32_t(slot);
            return;
        }
    }
    s.widen_all(s.to_widen_at(label));
    s.jump(s.named(label).label);
}

namespace {
// About how many bytes of code the loop at `head` takes, from the head to its
// last backward branch and that branch's slot, by the forms its
// instructions take; SIZE_MAX when the loop is not known.
std::size_t loop_size_estimate(const LiveGenerator::State& s, std::uint32_t head) {
    const FunctionFlow& flow = *s.flow;
    const std::ptrdiff_t h = flow.index_of(head);
    if (h < 0) return SIZE_MAX;
    std::ptrdiff_t last = -1;
    for (std::size_t i = std::size_t(h); i < flow.control.size(); ++i)
        if (flow.control[i].target == h) last = std::ptrdiff_t(i);
    if (last < 0) return SIZE_MAX;
    const std::size_t end = std::min(std::size_t(last) + 2, flow.instrs.size());
    const FunctionTranslation* t = s.translation;
    if (t == nullptr || t->rows.size() < end) return (end - std::size_t(h)) * 8;
    std::size_t bytes = 0;
    for (std::size_t i = std::size_t(h); i < end; ++i) {
        const InstructionRows& r = t->rows[i];
        const FlowInstr& f = flow.instrs[i];
        if (f.plain && f.uses == 0 && f.defs == 0) continue;  // nop
        if (r.store != nullptr || (r.two_operand != nullptr && is_load(r.two_operand->operation))) bytes += 17;
        else if (r.two_operand != nullptr && r.two_operand->operation >= T::Equal &&
                 r.two_operand->operation <= T::GreaterEq)
            bytes += 9;  // compare, set, extend
        else if (r.branch != nullptr || flow.control[i].transfers()) bytes += 8;
        else bytes += 5;
    }
    return bytes;
}
} // namespace

void LiveGenerator::place_label(LabelId label) {
    State& s = *state_;
    if (s.hoist == State::Hoist::AwaitCopy) {
        // Something jumps to the slot's copy: it stays, and the way through
        // (which ran the slot already) jumps over it.
        s.hoist_skip = s.a.newLabel();
        s.widen_all(kAllRegs);
        s.jump(s.hoist_skip);
        s.hoist = State::Hoist::CopyKept;
    } else if (s.hoist != State::Hoist::CopyKept) {
        s.settle_hoist();
    }
    s.widen_all(s.to_widen_at(label));
    s.scaled = {};
    State::NamedLabel& l = s.named(label);
    if (l.placed) return;  // the first label of a name stays
    state_->flags_offset = SIZE_MAX;
    // A loop head starts a 16-byte fetch block when that costs a few bytes
    // of NOPs, run once on entering the loop. A small loop that would cross
    // a 64-byte line starts one instead: this CPU family runs a loop in one
    // line of its decoded-instruction cache much faster.
    if (label.kind == LabelId::Kind::Address &&
        std::binary_search(s.loop_heads.begin(), s.loop_heads.end(), label.value)) {
        const std::size_t at = state_->a.offset();
        const std::size_t size = loop_size_estimate(s, label.value);
        if (size <= 64) {
            if (at % 64 + size > 64) state_->a.align(asmjit::AlignMode::kCode, 64);
        } else if ((16 - at % 16) % 16 <= 10) {
            state_->a.align(asmjit::AlignMode::kCode, 16);
        }
    }
    state_->a.bind(l.label);
    l.placed = true;
    s.narrow = s.words = s.narrow_at(label);
}

void LiveGenerator::declare_jump_table_addend(const JumpTable&, std::uint32_t) {}

namespace {
// A jump to `target` when the branch condition holds (or, with when_true
// false, when it does not). False when the condition cannot be emitted.
bool branch_on(Emit& e, const BranchCondition& condition, const InstructionOperands& o, const Label& target,
               bool when_true) {
    LiveGenerator::State& s = e.s;
    const auto [k0, k1] = condition.operands;
    const T comparison = condition.comparison;
    auto is_zero = [&](O k) { return k == O::Zero || (is_gpr_kind(k) && gpr_of(k, o) == 0); };
    auto is_flag = [&](O k) { return is_gpr_kind(k) && s.flags_gpr != 0 && gpr_of(k, o) == s.flags_gpr; };
    if (s.flags_offset == s.a.offset() && (comparison == T::Equal || comparison == T::NotEqual) &&
        ((is_flag(k0) && is_zero(k1)) || (is_zero(k0) && is_flag(k1)))) {
        // The register is (flags_cc ? 1 : 0): its test against zero is in the flags.
        const CC holds = comparison == T::NotEqual ? s.flags_cc : x::negateCond(s.flags_cc);
        s.keep_in_block(6);
        s.a.j(when_true ? holds : x::negateCond(holds), target);
        return true;
    }
    bool good = true;
    s.fused_jump(
        [&] {
            CC cc = CC::kEqual;
            good = e.compare(condition.comparison, condition.operands, condition.operand_operations, o, cc);
            return when_true ? cc : x::negateCond(cc);
        },
        target);
    return good;
}
} // namespace

void LiveGenerator::begin_branch(const BranchCondition& condition, const InstructionOperands& o) {
    State& s = *state_;
    s.settle_hoist();
    Emit e(s);
    const auto [op0, op1] = condition.operand_operations;
    const bool valid = !s.branch_open && (op0 == U::None || op0 == U::ToS64) && op1 == U::None && o.reloc_type == 0 &&
                       condition.comparison >= T::Equal && condition.comparison <= T::GreaterEq &&
                       !is_lo32(condition.operands[0]) && !is_lo32(condition.operands[1]) &&
                       !is_hi32(condition.operands[0]) && !is_hi32(condition.operands[1]);
    if (!valid) {
        failed_ = true;
        return;
    }
    // The slot first when it leaves what the branch compares alone.
    const std::ptrdiff_t i = s.current;
    if (!condition.likely && !condition.link && i >= 0 && std::size_t(i) + 1 < s.flow->instrs.size()) {
        const FlowInstr& branch = s.flow->instrs[std::size_t(i)];
        const FlowInstr& slot = s.flow->instrs[std::size_t(i) + 1];
        if (branch.branch && slot.plain && (slot.defs & branch.uses) == 0) {
            s.hoist = State::Hoist::Pending;
            s.hoist_condition = condition;
            s.hoist_operands = o;
            s.hoist_slot = s.flow->vram + 4 * std::uint32_t(i + 1);
            s.hoist_branch = i;
            s.branch_open = true;
            return;
        }
    }
    if (condition.likely) s.likely_branches.push_back(i);
    // The body ends in a jump or a return (a linking branch's in a call that
    // comes back past it): the way past it keeps its narrow copies.
    if (condition.link) s.widen_all(kAllRegs);
    s.open_branch = s.a.newLabel();
    // Skip the body when the condition does not hold.
    if (branch_on(e, condition, o, s.open_branch, false)) s.branch_open = true;
    s.branch_narrow = s.narrow;
    s.branch_words = s.words;
}

void LiveGenerator::end_branch() {
    State& s = *state_;
    if (s.hoist == State::Hoist::Taken) {
        s.hoist = State::Hoist::AwaitCopy;
        s.branch_open = false;
        s.flags_offset = SIZE_MAX;
        return;
    }
    if (s.hoist == State::Hoist::Pending) {
        // The body had no jump to take instead.
        failed_ = true;
        s.hoist = State::Hoist::None;
    }
    if (!s.branch_open) {
        failed_ = true;
        return;
    }
    if (s.exit_offset == s.a.offset()) {
        s.narrow = s.branch_narrow;
        s.words = s.branch_words;
        s.a.bind(s.open_branch);
    } else {
        // A body that goes on meets the way past it whole.
        s.widen_all(kAllRegs);
        const Label join = s.a.newLabel();
        s.jump(join);
        s.a.bind(s.open_branch);
        s.narrow = s.branch_narrow;
        s.widen_all(kAllRegs);
        s.a.bind(join);
        s.words = 0;
    }
    s.branch_open = false;
    s.flags_offset = SIZE_MAX;
}

void LiveGenerator::begin_switch(const TranslationContext& context, const JumpTable& table, std::uint32_t reg) {
    State& s = *state_;
    auto& a = s.a;
    State::PendingTable pending;
    pending.targets = table.entries;
    const std::size_t count = table.entries.size();
    pending.addresses = std::make_unique<std::uint64_t[]>(count == 0 ? 1 : count);
    const std::uint64_t addresses = reinterpret_cast<std::uint64_t>(pending.addresses.get());
    s.pending_tables.push_back(std::move(pending));

    // The register holds the table's address plus the entry's offset; the
    // C form dispatches on that offset divided by four.
    Emit e(s);
    RegSet live = 0;
    for (const std::uint32_t target : s.pending_tables.back().targets)
        live |= s.flow->live_at(target) & ~s.flow->words_at(target);
    s.widen_all(live);
    const IntValue entry = reg == 0 ? IntValue::constant(0) : e.gpr_value(reg, true);
    const bool relocatable =
        table.section_index < context.sections.size() && context.sections[table.section_index].relocatable;
    if (relocatable) {
        // The table's own section: it may be placed apart from the code.
        const TranslatedSection& section = context.sections[table.section_index];
        const bool mapped = inputs_.section_indices.empty() || table.section_index < inputs_.section_indices.size();
        const std::uint64_t index = inputs_.section_indices.empty() || !mapped
                                        ? table.section_index
                                        : (inputs_.section_indices[table.section_index] & 0xFFFF);
        if (inputs_.local_section_addresses == nullptr || !mapped) failed_ = true;
        a.mov(x::r11, Imm(reinterpret_cast<std::uint64_t>(inputs_.local_section_addresses)));
        a.mov(x::ecx, x::dword_ptr(x::r11, std::int32_t(4 * index)));
        a.add(x::ecx, Imm(std::int32_t(table.vram - section.ram_addr)));
        e.load32(x::rax, entry);
        a.sub(x::eax, x::ecx);
    } else if (entry.form == IntValue::Form::Reg) {
        a.lea(x::eax, x::ptr(entry.reg().r64(), std::int32_t(0u - table.vram)));
    } else {
        e.load32(x::rax, entry);
        a.sub(x::eax, Imm(std::int32_t(table.vram)));
    }
    a.shr(x::eax, Imm(2));
    const Label stub = a.newLabel();
    s.stubs.push_back({s.function_name, table.jr_vram, table.vram, stub});
    s.fused_jump([&] { a.cmp(x::eax, Imm(std::int32_t(count))); }, CC::kAE, stub);
    a.mov(x::rcx, Imm(addresses));
    s.keep_in_block(3);
    a.jmp(x::qword_ptr(x::rcx, x::rax, 3));
}

void LiveGenerator::switch_case(std::uint32_t, LabelId) {}
void LiveGenerator::switch_default(std::uint32_t, std::uint32_t) {}
void LiveGenerator::end_switch() {}

} // namespace N64Mavlen
