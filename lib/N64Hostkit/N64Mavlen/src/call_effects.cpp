// What each function of a program may read and change of the register
// context, so that the C form's direct calls store and load only that.
#include "N64Mavlen/cgenerator.h"
#include "N64Mavlen/driver.h"

#include <algorithm>

namespace N64Mavlen {

namespace {

using Id = rabbitizer::InstrId::UniqueId;
using rabbitizer::InstructionCpu;

// What one function does of its own, before its callees are added in.
struct OwnEffects {
    bool known = true;
    ContextEffects effects;
    std::vector<std::size_t> callees;
};

bool plain(Id id) {
    switch (id) {
    case Id::cpu_nop:
    case Id::cpu_mult: case Id::cpu_multu: case Id::cpu_dmult: case Id::cpu_dmultu:
    case Id::cpu_div: case Id::cpu_divu: case Id::cpu_ddiv: case Id::cpu_ddivu:
    case Id::cpu_mfc0:  // reads the status word, no register
    case Id::cpu_cfc1: case Id::cpu_ctc1:  // the host's rounding mode
        return true;
    default: break;
    }
    const InstructionRows rows = rows_of(id);
    return rows.two_operand != nullptr || rows.unary != nullptr || rows.store != nullptr;
}

OwnEffects own_effects(const TranslationContext& context, std::size_t index, const DecodedFunction& decoded) {
    OwnEffects own;
    const TranslatedFunction& function = context.functions[index];
    if (function.stubbed || !function.hook_texts.empty() || function.words.empty() || !decoded.present ||
        decoded.instructions.size() != function.words.size()) {
        own.known = false;
        return own;
    }
    const std::vector<InstructionCpu>& instructions = decoded.instructions;
    const RegisterUse& use = decoded.use;
    // An odd FPU register's word is reached through the context's pointer.
    if (use.odd_words) {
        own.known = false;
        return own;
    }
    own.effects.gprs_read = use.gprs;
    own.effects.gprs_changed = use.gprs_written;
    own.effects.fprs_read = use.fprs;
    own.effects.fprs_changed = use.fprs_written;
    const std::uint32_t end = function.vram + 4 * std::uint32_t(instructions.size());
    auto inside = [&](std::uint32_t target) { return target >= function.vram && target < end; };
    auto calls = [&](const InstructionCpu& instr, std::uint32_t target) {
        const auto callee = local_call_target(context, function, instr.getVram(), target);
        if (!callee) return false;
        own.callees.push_back(*callee);
        return true;
    };
    for (const InstructionCpu& instr : instructions) {
        const Id id = instr.getUniqueId();
        if (plain(id)) continue;
        bool ok = false;
        if (id == Id::cpu_jal) {
            ok = calls(instr, instr.getBranchVramGeneric());
        } else if (id == Id::cpu_jr) {
            // A jump table is not followed here: its function stays unknown.
            ok = instr.Get_rs() == 31;
        } else if (id == Id::cpu_j || id == Id::cpu_b) {
            const std::uint32_t target = instr.getBranchVramGeneric();
            // A jump to itself waits for the scheduler.
            ok = target != instr.getVram() && (inside(target) || calls(instr, target));
        } else if (const BranchCondition* branch = rows_of(id).branch) {
            const std::uint32_t target = instr.getBranchVramGeneric();
            ok = branch->link || !inside(target) ? calls(instr, target) : true;
        }
        if (!ok) {
            own.known = false;
            return own;
        }
    }
    return own;
}

} // namespace

std::optional<std::size_t> local_call_target(const TranslationContext& context, const TranslatedFunction& function,
                                             std::uint32_t address, std::uint32_t target) {
    if (context.lookup_all_calls || function.section_index >= context.sections.size()) return std::nullopt;
    // A relocation may only name the caller's own section: anything else is a
    // reference, an import, an event or a native at a fixed address.
    const auto& relocs = context.sections[function.section_index].relocs;
    const auto reloc = std::lower_bound(relocs.begin(), relocs.end(), address,
                                        [](const SectionReloc& r, std::uint32_t a) { return r.address < a; });
    if (reloc != relocs.end() && reloc->address == address &&
        (reloc->reference_symbol || reloc->target_section != function.section_index))
        return std::nullopt;
    std::size_t found = 0;
    if (find_jal_target(context, function.section_index, target, found) != JalTargetResult::Found) return std::nullopt;
    return found;
}

void summarise_context_effects(TranslationContext& context, const std::vector<bool>& own_code) {
    std::vector<DecodedFunction> decoded(context.functions.size());
    for (std::size_t i = 0; i < decoded.size(); ++i)
        if (i < own_code.size() && own_code[i]) decode_function(context.functions[i], decoded[i]);
    summarise_context_effects(context, own_code, decoded);
}

void summarise_context_effects(TranslationContext& context, const std::vector<bool>& own_code,
                               const std::vector<DecodedFunction>& decoded) {
    const std::size_t n = context.functions.size();
    std::vector<OwnEffects> own(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (i < own_code.size() && own_code[i] && i < decoded.size()) own[i] = own_effects(context, i, decoded[i]);
        else own[i].known = false;
    }
    // Callees' effects flow into their callers until nothing changes; an
    // unknown callee makes its callers unknown. A worklist of callers keeps
    // long call chains linear; recursion converges.
    std::vector<std::vector<std::size_t>> callers(n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c : own[i].callees) callers[c].push_back(i);
    std::vector<std::size_t> work;
    std::vector<bool> queued(n, true);
    for (std::size_t i = n; i-- > 0;) work.push_back(i);
    while (!work.empty()) {
        const std::size_t i = work.back();
        work.pop_back();
        queued[i] = false;
        OwnEffects& f = own[i];
        if (!f.known) continue;
        ContextEffects& e = f.effects;
        const ContextEffects before = e;
        bool known = true;
        for (std::size_t c : f.callees) {
            const OwnEffects& g = own[c];
            if (!g.known) {
                known = false;
                break;
            }
            e.gprs_read |= g.effects.gprs_read;
            e.gprs_changed |= g.effects.gprs_changed;
            e.fprs_read |= g.effects.fprs_read;
            e.fprs_changed |= g.effects.fprs_changed;
        }
        f.known = known;
        const bool changed = !known || e.gprs_read != before.gprs_read || e.gprs_changed != before.gprs_changed ||
                             e.fprs_read != before.fprs_read || e.fprs_changed != before.fprs_changed;
        if (!changed) continue;
        for (std::size_t caller : callers[i])
            if (!queued[caller]) {
                queued[caller] = true;
                work.push_back(caller);
            }
    }
    context.context_effects.assign(n, ContextEffects{});
    for (std::size_t i = 0; i < n; ++i) {
        if (!own[i].known) continue;
        context.context_effects[i] = own[i].effects;
        context.context_effects[i].known = true;
    }
}

ContextEffects call_site_effects(const ContextEffects& callee) {
    ContextEffects e = callee;
    if (!e.known) return e;
    // Code that replaces the callee at run time (a mod's, a hook's) still
    // keeps to the calling convention: it may read the arguments, the stack,
    // gp, fp and ra, and return in v0, v1 and f0 to f3.
    constexpr std::uint32_t gpr_in = (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 6) | (1u << 7) |
                                     (1u << 28) | (1u << 29) | (1u << 30) | (1u << 31);
    constexpr std::uint32_t gpr_out = (1u << 2) | (1u << 3);
    constexpr std::uint32_t fpr_out = 0xFu;
    constexpr std::uint32_t fpr_in = fpr_out | (0xFu << 12);
    e.gprs_read |= std::bitset<32>(gpr_in);
    e.gprs_changed |= std::bitset<32>(gpr_out);
    e.fprs_read |= std::bitset<32>(fpr_in);
    e.fprs_changed |= std::bitset<32>(fpr_out);
    e.gprs_read |= e.gprs_changed;
    e.fprs_read |= e.fprs_changed;
    e.gprs_read.reset(0);
    e.gprs_changed.reset(0);
    return e;
}

} // namespace N64Mavlen
