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
    // Its stack stores stay below its entry sp + 16 (its frame and its
    // caller's argument area) and no register but sp ever holds a stack
    // address; with its callees' the same, a caller's slots above that are safe.
    bool frame_bounded = false;
    // Registers that every return gives back as the sign-extended word the
    // function found at entry, by the save and load of a slot of its frame
    // that nothing else writes, or by sp's own adjustment.
    std::bitset<32> restored;
};

constexpr std::uint32_t kSp = 29, kRa = 31;

// The general register an instruction's own text writes, or 0.
std::uint32_t gpr_written(const InstructionCpu& instr) {
    const Id id = instr.getUniqueId();
    auto reg = [&](OperandKind kind) -> std::uint32_t {
        switch (kind) {
        case OperandKind::Rd: return instr.Get_rd();
        case OperandKind::Rs: return instr.Get_rs();
        case OperandKind::Rt: return instr.Get_rt();
        default: return 0;
        }
    };
    const InstructionRows rows = rows_of(id);
    if (rows.two_operand != nullptr) return reg(rows.two_operand->output);
    if (rows.unary != nullptr) return reg(rows.unary->output);
    if (id == Id::cpu_mfc0 || id == Id::cpu_cfc1) return instr.Get_rt();
    return 0;
}

bool is_store(Id id) { return rows_of(id).store != nullptr; }

// Registers that the straight run at the function's start writes before
// anything reads them: every path sets them before use, so their values at
// entry do not matter. Fields that are no register count as reads.
std::bitset<32> written_first(const std::vector<InstructionCpu>& instructions) {
    std::bitset<32> read, dead;
    for (const InstructionCpu& instr : instructions) {
        const Id id = instr.getUniqueId();
        const InstructionRows rows = rows_of(id);
        if (rows.two_operand == nullptr && rows.unary == nullptr && rows.store == nullptr && id != Id::cpu_nop) break;
        const std::uint32_t out = gpr_written(instr);
        const std::uint32_t fields[3] = {instr.Get_rs(), instr.Get_rt(), instr.Get_rd()};
        // The output's own field is no read.
        bool skipped = false;
        for (std::uint32_t f : fields) {
            if (out != 0 && f == out && !skipped && rows.store == nullptr) {
                skipped = true;
                continue;
            }
            if (!dead.test(f)) read.set(f);
        }
        if (out != 0 && !read.test(out)) dead.set(out);
    }
    dead.reset(0);
    return dead;
}
bool is_load(Id id) {
    const InstructionRows rows = rows_of(id);
    return rows.two_operand != nullptr && rows.two_operand->operation >= TwoOperandOpKind::LoadDword &&
           rows.two_operand->operation <= TwoOperandOpKind::LoadWordRight;
}
std::uint32_t store_bytes(Id id) {
    switch (id) {
    case Id::cpu_sb: return 1;
    case Id::cpu_sh: return 2;
    case Id::cpu_sd: case Id::cpu_sdl: case Id::cpu_sdr: case Id::cpu_sdc1: return 8;
    default: return 4;
    }
}

// The frame facts of one function whose effects are known (see OwnEffects).
void frame_facts(const TranslatedFunction& function, const std::vector<InstructionCpu>& instructions, OwnEffects& own) {
    const std::size_t n = instructions.size();
    if (n < 2) return;
    auto adjust = [&](std::size_t i) -> std::optional<std::int32_t> {
        const InstructionCpu& instr = instructions[i];
        if (instr.getUniqueId() != Id::cpu_addiu || instr.Get_rs() != kSp || instr.Get_rt() != kSp) return std::nullopt;
        return std::int32_t(std::int16_t(instr.Get_immediate()));
    };
    // Instructions that control may enter other than from the one before.
    std::vector<bool> entered(n + 1);
    std::vector<bool> returns(n);
    for (std::size_t i = 0; i < n; ++i) {
        const InstructionCpu& instr = instructions[i];
        const Id id = instr.getUniqueId();
        if (id == Id::cpu_jr) {
            if (instr.Get_rs() != kRa) return;
            returns[i] = true;
            entered[i + 2 <= n ? i + 2 : n] = true;
        } else if (id == Id::cpu_jal || id == Id::cpu_j || id == Id::cpu_b || rows_of(id).branch != nullptr) {
            const std::uint32_t target = instr.getBranchVramGeneric();
            const bool inside = target >= function.vram && target < function.vram + 4 * n;
            // A jump out of the function returns through another's frame.
            if (id != Id::cpu_jal && !(rows_of(id).branch != nullptr && rows_of(id).branch->link) && !inside) return;
            if (inside) entered[(target - function.vram) / 4] = true;
            entered[i + 2 <= n ? i + 2 : n] = true;
        }
    }
    // sp: lowered by its first instruction, raised back by the same amount in
    // the delay slot of each return, never written otherwise, never copied.
    const std::optional<std::int32_t> lower = adjust(0);
    const std::int32_t frame = lower && *lower < 0 ? -*lower : 0;
    bool sp_ok = true;
    for (std::size_t i = 0; i < n; ++i) {
        const InstructionCpu& instr = instructions[i];
        const Id id = instr.getUniqueId();
        const bool jtype = id == Id::cpu_jal || id == Id::cpu_j;
        const bool memory = is_store(id) || is_load(id);
        if (i == 0 && frame != 0) continue;
        if (const auto up = adjust(i)) {
            if (frame == 0 || *up != frame || i == 0 || !returns[i - 1] || entered[i]) return;
            continue;
        }
        if (jtype) continue;
        // sp only as the base of a load or store: no register ever gets a stack address.
        if (memory) {
            if (instr.Get_rt() == kSp) return;
        } else if (instr.Get_rs() == kSp || instr.Get_rt() == kSp || instr.Get_rd() == kSp) {
            return;
        }
    }
    if (!sp_ok) return;
    if (frame != 0)
        for (std::size_t j = 0; j < n; ++j)
            if (returns[j] && (j + 1 >= n || adjust(j + 1) != frame)) return;
    // Stack stores, by offset from the entry sp.
    std::vector<std::pair<std::int32_t, std::int32_t>> stores;  // [begin, end)
    for (std::size_t i = 0; i < n; ++i) {
        const InstructionCpu& instr = instructions[i];
        if (!is_store(instr.getUniqueId()) || instr.Get_rs() != kSp) continue;
        const std::int32_t begin = std::int32_t(std::int16_t(instr.Get_immediate())) - (i == 0 ? 0 : frame);
        const std::int32_t end = begin + std::int32_t(store_bytes(instr.getUniqueId()));
        // Past the caller's argument area.
        if (end > 16) return;
        stores.emplace_back(begin, end);
    }
    own.frame_bounded = true;
    if (frame != 0) own.restored.set(kSp);
    // Saved registers: one word store of the entry value in the straight run
    // at the start, a slot that no other store touches (nor, when the function
    // calls, a callee's store up to its entry sp + 16), loaded back last in
    // the straight run before each return.
    const bool calls = !own.callees.empty();
    for (std::uint32_t r = 1; r < 32; ++r) {
        if (r == kSp || !own.effects.gprs_changed.test(r)) continue;
        std::optional<std::int32_t> slot;
        for (std::size_t i = 1; i < n && !entered[i]; ++i) {
            const InstructionCpu& instr = instructions[i];
            const Id id = instr.getUniqueId();
            if (id == Id::cpu_sw && instr.Get_rs() == kSp && instr.Get_rt() == r) {
                slot = std::int32_t(std::int16_t(instr.Get_immediate()));
                break;
            }
            if (gpr_written(instr) == r || rows_of(id).branch != nullptr || id == Id::cpu_jal || id == Id::cpu_j ||
                id == Id::cpu_jr)
                break;
        }
        if (!slot || (calls && *slot < 16)) continue;
        const std::int32_t begin = *slot - frame;
        std::size_t touching = 0;
        for (const auto& [b, e] : stores)
            if (b < begin + 4 && begin < e) ++touching;
        if (touching != 1) continue;
        bool ok = true;
        for (std::size_t j = 0; j < n && ok; ++j) {
            if (!returns[j]) continue;
            // Back from the delay slot to the start of the straight run.
            bool found = false;
            for (std::size_t i = j + 1 < n ? j + 1 : j;; --i) {
                const InstructionCpu& instr = instructions[i];
                if (i != j && i != j + 1) {
                    const Id id = instr.getUniqueId();
                    if (rows_of(id).branch != nullptr || id == Id::cpu_jal || id == Id::cpu_j || id == Id::cpu_jr)
                        break;
                }
                if (gpr_written(instr) == r) {
                    found = instr.getUniqueId() == Id::cpu_lw && instr.Get_rs() == kSp &&
                            std::int32_t(std::int16_t(instr.Get_immediate())) == *slot;
                    break;
                }
                if (entered[i] || i == 0) break;
            }
            ok = found;
        }
        if (ok) own.restored.set(r);
    }
}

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
    frame_facts(function, instructions, own);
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
    // Only the functions that some summarised function calls by name need a register entry.
    std::vector<bool> called(n);
    for (std::size_t i = 0; i < n; ++i)
        if (own[i].known)
            for (std::size_t c : own[i].callees) called[c] = true;
    // A frame is bounded only with its callees' bounded too.
    for (bool again = true; again;) {
        again = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (!own[i].frame_bounded) continue;
            for (std::size_t c : own[i].callees)
                if (!own[c].known || !own[c].frame_bounded) {
                    own[i].frame_bounded = false;
                    again = true;
                    break;
                }
        }
    }
    context.context_effects.assign(n, ContextEffects{});
    for (std::size_t i = 0; i < n; ++i) {
        if (!own[i].known) continue;
        ContextEffects& e = context.context_effects[i];
        e = own[i].effects;
        e.known = true;
        if (own[i].frame_bounded) e.gprs_restored = own[i].restored & e.gprs_changed;
        // The register entry: for the registers the function names and a
        // call of it reads, few enough to travel in host registers; not for
        // long functions, whose second copy would cost more than it gains.
        const RegisterUse& use = decoded[i].use;
        e.entry_dead = written_first(decoded[i].instructions);
        const std::bitset<32> params = use.gprs & call_site_effects(e).gprs_read & ~e.entry_dead;
        if (!called[i] || context.trace_mode || params.count() > kRegisterEntryParams ||
            context.functions[i].words.size() > kRegisterEntryWords)
            continue;
        e.register_entry = true;
        e.params = params;
        e.returns_v0 = use.gprs.test(2);
    }
}

std::string register_entry_name(const std::string& name) { return name + "_regs"; }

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
