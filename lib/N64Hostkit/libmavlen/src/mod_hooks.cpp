// The hook slot table: the mod functions that run when a hooked base function
// is entered or is about to return, and the natives through which a return
// hook reads the hooked function's result.
#include "mavlen/mods/mod_code.h"
#include "mavlen_core/overlays.h"
#include "mavlen_core/error_handling.h"

#include <algorithm>
#include <cstdio>

namespace mavlen::mods {
namespace {

// Maps slot numbers to lists of mod functions and runs a list when its hook point is reached.
// Loading fills the table in a fixed order: size it, add the hooks, set the return flags, then
// sort, because the sort direction depends on the flag. At run time run_hook pushes a copy of the
// registers on a stack kept per thread and calls the slot's functions. The natives copy a result
// out of the innermost of these register copies into the context of the hook that called them.
struct Hook {
    std::size_t mod_index;
    GenericFunction func;
};
struct HookSlot {
    std::vector<Hook> hooks;
    bool at_return = false;
};

// Written only while mods load, before game threads exist; read without a lock after.
std::vector<HookSlot>& hook_slot_table() {
    static std::vector<HookSlot> table;
    return table;
}

// The registers of each running hook point of this thread, innermost last.
thread_local std::vector<mavlen_context> hook_context_stack;

// Needs a non-empty stack, which with_snapshot checks before it calls this.
const mavlen_context& top() { return hook_context_stack.back(); }

// Keeps the low 32 bits and repeats bit 31 upwards, the form MIPS expects for 32-bit values in
// 64-bit registers: 0x80001234 becomes 0xFFFFFFFF80001234.
gpr sign_extend_32(gpr value) { return gpr(std::int64_t(std::int32_t(std::uint32_t(value)))); }

// Without a running hook the natives leave the context as it is.
template <typename Read>
void with_snapshot(mavlen_context* ctx, Read read) {
    if (!hook_context_stack.empty()) read(top(), *ctx);
}

void get_return_32(std::uint8_t*, mavlen_context* ctx) {
    with_snapshot(ctx, [](const mavlen_context& s, mavlen_context& c) { c.r2 = sign_extend_32(s.r2); });
}
// Only the low 16 bits count: 0xFFFE gives -2 here and 65534 in get_return_u16.
void get_return_s16(std::uint8_t*, mavlen_context* ctx) {
    with_snapshot(ctx, [](const mavlen_context& s, mavlen_context& c) { c.r2 = gpr(std::int64_t(std::int16_t(s.r2))); });
}
void get_return_u16(std::uint8_t*, mavlen_context* ctx) {
    with_snapshot(ctx, [](const mavlen_context& s, mavlen_context& c) { c.r2 = gpr(std::uint16_t(s.r2)); });
}
void get_return_s8(std::uint8_t*, mavlen_context* ctx) {
    with_snapshot(ctx, [](const mavlen_context& s, mavlen_context& c) { c.r2 = gpr(std::int64_t(std::int8_t(s.r2))); });
}
void get_return_u8(std::uint8_t*, mavlen_context* ctx) {
    with_snapshot(ctx, [](const mavlen_context& s, mavlen_context& c) { c.r2 = gpr(std::uint8_t(s.r2)); });
}
// A 64-bit result comes back in two registers, high half in r2 and low half in r3, so 0x100000002
// is read as 1 and 2.
void get_return_64(std::uint8_t*, mavlen_context* ctx) {
    with_snapshot(ctx, [](const mavlen_context& s, mavlen_context& c) {
        c.r2 = sign_extend_32(s.r2);
        c.r3 = sign_extend_32(s.r3);
    });
}
// Copies the raw bits, with no numeric conversion, and leaves the upper half of f0 alone.
void get_return_float(std::uint8_t*, mavlen_context* ctx) {
    with_snapshot(ctx, [](const mavlen_context& s, mavlen_context& c) { c.f0.u32l = s.f0.u32l; });
}
void get_return_double(std::uint8_t*, mavlen_context* ctx) {
    // Under FR = 0 the double fills the whole 64-bit f0 slot; under FR = 1 as well.
    with_snapshot(ctx, [](const mavlen_context& s, mavlen_context& c) { c.f0.u64 = s.f0.u64; });
}

} // namespace

// Must run before add_hook and set_hook_slot_return, whose at() throws for a slot beyond the
// table.
void resize_hook_slots(std::size_t count) { hook_slot_table().resize(count); }

void set_hook_slot_return(std::size_t slot, bool at_return) { hook_slot_table().at(slot).at_return = at_return; }

void add_hook(std::size_t slot, std::size_t mod_index, GenericFunction func) {
    hook_slot_table().at(slot).hooks.push_back({mod_index, func});
}

void sort_hooks(const ModManager& manager) {
    const auto position = [&](std::size_t mod_index) {
        return mod_index < manager.mod_order_lookup.size() ? manager.mod_order_lookup[mod_index] : no_index;
    };
    for (HookSlot& slot : hook_slot_table()) {
        std::sort(slot.hooks.begin(), slot.hooks.end(), [&](const Hook& a, const Hook& b) {
            // Entry hooks run in mod order and return hooks in reverse, so they nest: positions 0,
            // 1, 2 on entry become 2, 1, 0 at return.
            return slot.at_return ? position(a.mod_index) > position(b.mod_index)
                                  : position(a.mod_index) < position(b.mod_index);
        });
    }
}

void clear_hooks() { hook_slot_table().clear(); }

void run_hook(std::uint8_t* rdram, mavlen_context* ctx, std::uint64_t slot) {
    const auto& table = hook_slot_table();
    if (slot >= table.size()) {
        std::printf("Hook slot %zu triggered, but only %zu hook slots have been registered!\n",
                    static_cast<std::size_t>(slot), table.size());
        osmantle::error_handling::message_box("Encountered an error with loaded mods: hook slot out of bounds");
        osmantle::error_handling::fatal_exit("mod_hooks", __LINE__, "run_hook", 1);
    }
    // The copy stays untouched while the hooks run, so a later hook still reads the original
    // result after an earlier one has overwritten r2 or f0.
    hook_context_stack.push_back(*ctx);
    // The registers are restored after each hook, so hooks cannot change them for the next hook or
    // the hooked function. The copy is fetched again through back() because a nested run_hook may
    // have moved the vector's storage.
    for (const Hook& hook : table[slot].hooks) {
        std::get<ModFunction>(hook.func)(rdram, ctx);
        *ctx = hook_context_stack.back();
    }
    hook_context_stack.pop_back();
}

void register_hook_exports() {
    // Signed, unsigned and pointer results share one native, since all three are held
    // sign-extended in the register.
    overlays::register_base_export("mavlenhook_get_return_s32", get_return_32);
    overlays::register_base_export("mavlenhook_get_return_u32", get_return_32);
    overlays::register_base_export("mavlenhook_get_return_ptr", get_return_32);
    overlays::register_base_export("mavlenhook_get_return_s16", get_return_s16);
    overlays::register_base_export("mavlenhook_get_return_u16", get_return_u16);
    overlays::register_base_export("mavlenhook_get_return_s8", get_return_s8);
    overlays::register_base_export("mavlenhook_get_return_u8", get_return_u8);
    overlays::register_base_export("mavlenhook_get_return_s64", get_return_64);
    overlays::register_base_export("mavlenhook_get_return_u64", get_return_64);
    overlays::register_base_export("mavlenhook_get_return_float", get_return_float);
    overlays::register_base_export("mavlenhook_get_return_double", get_return_double);
}

} // namespace mavlen::mods
