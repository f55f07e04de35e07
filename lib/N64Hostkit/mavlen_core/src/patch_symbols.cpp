// Natives that the port's patch code and mods reach at fixed guest addresses.
#include "mavlen_core/overlays.h"

#include "mavlen_core/error_handling.h"

#include <cstdio>
#include <unordered_map>

namespace mavlen::overlays {
namespace {

// The map is a function-local static, built on the first call, so a registration that runs during
// static initialisation still finds it constructed.
std::unordered_map<std::uint32_t, mavlen_func_t>& manual_patch_symbols() {
    static std::unordered_map<std::uint32_t, mavlen_func_t> map;
    return map;
}

} // namespace

// The list ends at the first entry with a null func, so a list without that terminator would be
// read past its end; an empty list is just the terminator.
void register_manual_patch_symbols(const mavlen_ManualPatchSymbol* list) {
    for (const mavlen_ManualPatchSymbol* e = list; e->func != nullptr; ++e) {
        const auto address = static_cast<std::uint32_t>(e->address);
        // emplace leaves an existing entry untouched and returns false in second, so one call both
        // inserts and detects a repeated address.
        if (!manual_patch_symbols().emplace(address, e->func).second) {
            std::printf("Duplicate manual patch symbol address: %08X\n", address);
            osmantle::error_handling::message_box("Duplicate manual patch symbol address (syms.ld)!");
            osmantle::error_handling::fatal_exit(__FILE__, __LINE__, "mavlen::overlays::register_manual_patch_symbols",
                                                 1);
        }
    }
}

// A range test only: true does not mean registered, and get_manual_patch_symbol may still return
// nullptr.
bool is_manual_patch_symbol(std::uint32_t address) { return address >= 0x8F000000u && address <= 0x8FFFFFFFu; }

mavlen_func_t get_manual_patch_symbol(std::uint32_t address) {
    auto it = manual_patch_symbols().find(address);
    return it == manual_patch_symbols().end() ? nullptr : it->second;
}

} // namespace mavlen::overlays
