/*
 * Prepares guest memory, translates a program's functions to host code and calls them on a
 * register context. The bytes must be in guest RAM before a call, because call_translated hands
 * the function rdram() itself. Inputs from runtime_inputs go to translate_live, which can first
 * try each function alone to find the ones it must leave out. The RAM, the event list and the
 * functions registered for lookup outlast a single call, so a later run sees what an earlier one
 * left behind.
 */
#include "runner.h"

#include "test_support/guest_ram.h"

#include "mavlen_core/overlays.h"
#include "mavlen_core/rdram.h"

#include <set>
#include <sstream>
#include <stdexcept>

namespace jit_test {

std::uint8_t* rdram() { return test_support::guest_ram(); }

void write_guest(std::uint8_t* ram, std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    test_support::write_guest(ram, address, bytes);
}

std::vector<std::uint8_t> read_guest(std::uint8_t* ram, std::uint32_t address, std::uint32_t size) {
    return test_support::read_guest(ram, address, size);
}

void load_image(std::uint8_t* ram, const Program& program) { write_guest(ram, program.begin, program.memory); }

// Nothing here empties the list, so a test that checks events has to clear it before the run it
// looks at.
std::vector<std::uint32_t>& triggered_events() {
    static std::vector<std::uint32_t> events;
    return events;
}

namespace {
void record_event(std::uint8_t*, mavlen_context*, std::uint32_t event_index) {
    triggered_events().push_back(event_index);
}
} // namespace

N64Mavlen::LiveGeneratorInputs runtime_inputs(const Program* program) {
    N64Mavlen::LiveGeneratorInputs in;
    in.cop0_status_write = &cop0_status_write;
    in.cop0_status_read = &cop0_status_read;
    in.switch_error = &switch_error;
    in.do_break = &do_break;
    in.get_function = &get_function;
    in.function_table = mavlen_function_table;
    in.function_table_entries = MAVLEN_FUNCTION_TABLE_ENTRIES;
    in.syscall_handler = &mavlen_syscall_handler;
    in.pause_self = &pause_self;
    in.trigger_event = &record_event;
    in.reference_section_addresses = section_addresses;
    // The pointer leads into the program's own vector, so the program has to outlive these inputs.
    in.local_section_addresses = program ? program->section_addresses.data() : nullptr;
    return in;
}

namespace {

// Translates the functions not in `skip`; the indices of those whose forms
// the generator refuses go to `refused`.
N64Mavlen::LiveGeneratorOutput translate_some(const N64Mavlen::TranslationContext& context,
                                              const N64Mavlen::LiveGeneratorInputs& inputs,
                                              const std::vector<bool>& skip, std::vector<std::size_t>* refused) {
    N64Mavlen::LiveGenerator generator(context.functions.size(), inputs);
    N64Mavlen::StaticFunctionLists statics(context.sections.size());
    std::ostringstream scratch;
    for (std::size_t i = 0; i < context.functions.size(); ++i) {
        if (skip[i]) continue;
        const bool before = generator.failed();
        const bool ok = N64Mavlen::translate_function_live(generator, context, i, scratch, statics, true);
        // A function is blamed if its translation returns false or if the generator goes from good
        // to failed during it; a failure that was already there is not charged to it.
        if ((!ok || (!before && generator.failed())) && refused != nullptr) refused->push_back(i);
        scratch.str({});
    }
    return generator.finish();
}

// The functions a function calls directly (jal), by index.
std::vector<std::size_t> callees(const N64Mavlen::TranslationContext& context, std::size_t index) {
    std::vector<std::size_t> out;
    const auto& f = context.functions[index];
    for (std::size_t i = 0; i < f.words.size(); ++i) {
        const std::uint32_t w = __builtin_bswap32(f.words[i]);
        if ((w >> 26) != 3) continue;
        // A jump keeps the top four bits of the delay slot's address and takes the rest from its
        // 26-bit field: 0x0C000100 at 0x80001000 gives 0x80000000 | 0x400 = 0x80000400.
        const std::uint32_t target = ((f.vram + 4 * std::uint32_t(i) + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
        auto it = context.functions_by_vram.find(target);
        // Several functions can share one address, and each counts as a callee. A target with no
        // known function adds nothing.
        if (it != context.functions_by_vram.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    }
    return out;
}

} // namespace

N64Mavlen::LiveGeneratorOutput translate_live(const N64Mavlen::TranslationContext& context,
                                              const N64Mavlen::LiveGeneratorInputs& inputs,
                                              std::vector<std::size_t>* leave_out) {
    const std::size_t n = context.functions.size();
    std::vector<bool> skip(n, false);
    if (leave_out == nullptr) return translate_some(context, inputs, skip, nullptr);
    // Each function alone shows whether the generator refuses one of its forms.
    for (std::size_t i = 0; i < n; ++i) {
        // True means skipped, so this mask leaves just function i to translate, in a generator of
        // its own that no other refusal can affect.
        std::vector<bool> only(n, true);
        only[i] = false;
        std::vector<std::size_t> refused;
        translate_some(context, inputs, only, &refused);
        if (!refused.empty()) skip[i] = true;
    }
    // Callers of a left-out function cannot be linked either.
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (skip[i]) continue;
            for (std::size_t callee : callees(context, i)) {
                if (skip[callee]) {
                    skip[i] = changed = true;
                    break;
                }
            }
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        if (skip[i]) leave_out->push_back(i);
    return translate_some(context, inputs, skip, nullptr);
}

mavlen_func_t table_function(const mavlen_SectionTableEntry* table, std::uint64_t count, std::uint32_t vram) {
    for (std::uint64_t s = 0; s < count; ++s) {
        for (std::uint64_t f = 0; f < table[s].num_funcs; ++f) {
            // The first match in table order wins.
            if (table[s].ram_addr + table[s].funcs[f].offset == vram) return table[s].funcs[f].func;
        }
    }
    return nullptr;
}

void register_functions(const N64Mavlen::TranslationContext& context, const std::vector<mavlen_func_t>& functions) {
    for (std::size_t i = 0; i < functions.size() && i < context.functions.size(); ++i) {
        if (functions[i] != nullptr) mavlen::overlays::add_loaded_function(context.functions[i].vram, functions[i]);
    }
}

void call_translated(mavlen_func_t function, mavlen_context& ctx, const std::vector<std::uint32_t>& args) {
    // Registers are 64 bits wide and hold 32-bit values sign-extended: 0x80001000 becomes
    // 0xFFFFFFFF80001000.
    auto sext = [](std::uint32_t v) { return std::uint64_t(std::int64_t(std::int32_t(v))); };
    gpr* argument_registers[4] = {&ctx.r4, &ctx.r5, &ctx.r6, &ctx.r7};
    for (std::size_t i = 0; i < args.size(); ++i) {
        // The fifth argument goes to sp + 16, as o32 keeps the first 16 bytes for a0-a3. The stack
        // pointer is 64 bytes below the end of RAM, so slots up to index 15 fit.
        if (i < 4) *argument_registers[i] = sext(args[i]);
        else mavlen::write_u32(rdram(), kStackPointer + std::uint32_t(4 * i), args[i]);
    }
    ctx.r29 = sext(kStackPointer);
    ctx.r31 = sext(kReturnAddress);
    function(rdram(), &ctx);
}

} // namespace jit_test
