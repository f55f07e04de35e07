// Natives and port patch functions that mods import by name.
#include "mavlen_core/overlays.h"

#include <cstdio>
#include <unordered_map>

namespace mavlen::overlays {
namespace {

// The map is built on first use, so static initializers in other files can register before this
// file's own globals exist.
std::unordered_map<std::string, mavlen_func_t>& base_exports() {
    static std::unordered_map<std::string, mavlen_func_t> map;
    return map;
}

std::unordered_map<std::string, ExtendedNative>& ext_base_exports() {
    static std::unordered_map<std::string, ExtendedNative> map;
    return map;
}

} // namespace

// emplace keeps the first function registered under a name; a later duplicate is ignored.
void register_base_export(const std::string& name, mavlen_func_t native) { base_exports().emplace(name, native); }

void register_ext_base_export(const std::string& name, ExtendedNative native) {
    ext_base_exports().emplace(name, native);
}

// Works in two passes: it first indexes all patch functions by guest address, section base plus
// offset, then looks up each list entry there. Sections end at address 0xFFFFFFFF, functions at a
// null entry and the list at a null name, so a list without that last entry would be read past its
// end.
void register_patch_exports(const mavlen_PatchExport* list) {
    std::unordered_map<std::uint32_t, mavlen_func_t> by_address;
    for (std::uint16_t s = 0; get_patch_section_ram_addr(s) != 0xFFFFFFFFu; ++s) {
        const std::uint32_t base = get_patch_section_ram_addr(s);
        for (std::size_t f = 0; const FuncEntry* entry = get_patch_function_entry(s, f); ++f) {
            by_address.emplace(base + entry->offset, entry->func);
        }
    }
    for (const mavlen_PatchExport* e = list; e->name != nullptr; ++e) {
        auto it = by_address.find(static_cast<std::uint32_t>(e->address));
        if (it == by_address.end()) {
            // The list is generated from the patch symbols; a stray entry exports nothing.
            std::fprintf(stderr, "[WARN] Patch export %s at 0x%08X is not a patch function\n", e->name,
                         static_cast<std::uint32_t>(e->address));
            continue;
        }
        register_base_export(e->name, it->second);
    }
}

// Returns null for an unknown name, which callers must test before calling.
mavlen_func_t get_base_export(const std::string& name) {
    auto it = base_exports().find(name);
    return it == base_exports().end() ? nullptr : it->second;
}

ExtendedNative get_ext_base_export(const std::string& name) {
    auto it = ext_base_exports().find(name);
    return it == ext_base_exports().end() ? nullptr : it->second;
}

} // namespace mavlen::overlays
