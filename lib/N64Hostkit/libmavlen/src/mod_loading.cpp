// Loading the enabled mods of the game being started: selection, version and
// dependency checks, the ROM patch, placement and relocation of mod code in
// emulated RAM, code handles, linking, hooked functions translated again and
// the event table.
#include "N64Mavlen/context.h"
#include "N64Mavlen/symbol_file.h"
#include "mavlen/game.h"
#include "mavlen/mods/bps_patch.h"
#include "mavlen/mods/mod_code.h"
#include "mavlen/mods/mod_regeneration.h"
#include "mavlen_core/overlays.h"
#include "mavlen/pi.h"
#include "mavlen_core/rdram.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

namespace mavlen::mods {
namespace {

// Placed sections must lie in the read-write part of the emulated RAM.
constexpr std::uint64_t ram_start = 0x80000000u;
// Exclusive end, so a section may finish exactly here. Both limits are 64-bit to keep address sums
// from wrapping at 32 bits.
constexpr std::uint64_t ram_end = ram_start + rdram_accessible_size;

// Compares number by number, the most significant first, so 1.10.0 is not below 1.9.5. Equal
// versions are not below each other, which makes the needed version itself acceptable.
bool version_below(const Version& have, const Version& need) {
    if (have.major != need.major) return have.major < need.major;
    if (have.minor != need.minor) return have.minor < need.minor;
    return have.patch < need.patch;
}

std::string numbers(const Version& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

// Joins the detail with a colon: InvalidImport with "lib:foo" reads "Imported function not
// found:lib:foo".
std::string code_error_text(CodeModLoadError error, const std::string& detail) {
    std::string text = error_to_string(error);
    if (!detail.empty()) text += ":" + detail;
    return text;
}

bool ends_with(const std::string& text, std::string_view tail) {
    // The length test comes first because the subtraction is unsigned and would wrap for a text
    // shorter than the tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A plain function with the signature undo_load needs; load_mods stores it there.
void undo_loaded_mods(ModManager& manager) { manager.unload_mods(); }

// Zeroes guest bytes: whole words at once (their bytes are only swapped
// within the word), the ragged ends byte by byte.
void zero_guest_bytes(std::uint8_t* rdram, std::uint32_t address, std::uint32_t count) {
    // Ten bytes from 0x80001003 become one single byte, eight bytes by memset from 0x80001004, and
    // one single byte at 0x8000100C. A count that runs out before the boundary ends the loop, and
    // the rest does nothing.
    while (count > 0 && (address & 3) != 0) {
        write_u8(rdram, address++, 0);
        --count;
    }
    const std::uint32_t words = count & ~3u;
    std::memset(host_address(rdram, address), 0, words);
    address += words;
    for (std::uint32_t i = 0; i < (count & 3u); ++i) write_u8(rdram, address + i, 0);
}

// The error is the first member, so returning just an error code in braces yields a placement that
// used no bytes.
struct Placement {
    CodeModLoadError error = CodeModLoadError::Good;
    std::uint32_t bytes_used = 0;
};

// Reads the symbol file and the code image, places the sections from
// `load_address` and relocates their data words.
Placement load_mod_symbols(ModManager& manager, ModHandle& mod, std::uint8_t* rdram,
                           const overlays::SectionRomMap& section_rom_map, std::uint32_t load_address,
                           bool hooks_available) {
    Placement result;
    ModFileHandle& files = *mod.manifest.file_handle;
    bool has_syms = false;
    bool has_binary = false;
    std::vector<std::uint8_t> syms = files.read_file("mod_syms.bin", has_syms);
    std::vector<std::uint8_t> binary = files.read_file("mod_binary.bin", has_binary);
    if (has_syms && !has_binary) return {CodeModLoadError::HasSymsButNoCodeImage};
    if (has_binary && !has_syms) return {CodeModLoadError::HasCodeImageButNoSyms};

    N64Mavlen::TranslationContext& context = *mod.translation_context;
    if (N64Mavlen::parse_mod_symbols(syms, binary, section_rom_map, context) != N64Mavlen::ModSymbolsError::Good) {
        return {CodeModLoadError::FailedToParseSyms};
    }
    // Refused before any slot is assigned, because a hooked game function can only be translated
    // again from the game image.
    if (!hooks_available && !context.hooks.empty()) return {CodeModLoadError::HooksUnavailable};

    context.all_ref_sections_relocatable = true;
    context.skip_ref_symbol_addend_check = true;
    // The mod handle outlives a load, so names from an earlier one are dropped first. With emplace
    // the first function of a repeated name is kept.
    mod.exports_by_name.clear();
    for (std::size_t function : context.exported_functions) {
        mod.exports_by_name.emplace(context.functions[function].name, function);
    }
    mod.events_by_name.clear();
    for (std::size_t i = 0; i < context.event_symbols.size(); ++i) {
        mod.events_by_name.emplace(context.event_symbols[i].name, i);
    }

    // link_mod relies on this check: a name that is neither loaded nor in the manifest counts
    // there as an internal error.
    for (const std::string& dependency : context.dependencies) {
        if (dependency == "*" || dependency == ".") continue;
        if (!mod.manifest.dependencies_by_id.contains(dependency)) return {CodeModLoadError::MissingDependencyInManifest};
    }

    // Placement: each placed section on a 16-byte boundary, 1 KiB apart.
    mod.section_load_addresses.assign(context.sections.size(), 0);
    std::uint64_t addr = load_address;
    for (std::size_t i = 0; i < context.sections.size(); ++i) {
        const N64Mavlen::TranslatedSection& section = context.sections[i];
        // A fixed section stays at the address it was linked for. Nothing is copied for it and it
        // takes no space from the mod area.
        if (section.fixed_address) {
            mod.section_load_addresses[i] = section.ram_addr;
            continue;
        }
        // The contents must come from the code image and fit in the RAM.
        if (std::uint64_t(section.rom_addr) + section.size > binary.size()) return {CodeModLoadError::FailedToParseSyms};
        // The zeroed data after the contents counts towards the size in RAM, though it has no
        // bytes in the code image.
        const std::uint64_t end = addr + section.size + section.bss_size;
        if (addr < ram_start || end > ram_end) return {CodeModLoadError::FailedToParseSyms};
        mod.section_load_addresses[i] = static_cast<std::uint32_t>(addr);
        // Copied through write_u8 because guest bytes are stored swapped within each word, so a
        // plain memcpy would put them in the wrong places.
        for (std::uint32_t b = 0; b < section.size; ++b) {
            write_u8(rdram, static_cast<std::uint32_t>(addr + b), binary[section.rom_addr + b]);
        }
        zero_guest_bytes(rdram, static_cast<std::uint32_t>(addr + section.size), section.bss_size);
        // An end of 0x80400123 is rounded up to 0x80400130, and the gap makes the next section
        // start at 0x80400530.
        addr = ((end + 15) & ~std::uint64_t(15)) + 0x400;
    }

    // Data words that hold addresses of the mod's own sections move with them.
    for (std::size_t i = 0; i < context.sections.size(); ++i) {
        const N64Mavlen::TranslatedSection& section = context.sections[i];
        for (const N64Mavlen::SectionReloc& reloc : section.relocs) {
            // Only full 32-bit address words that refer to the mod's own sections are adjusted
            // here.
            if (reloc.type != N64Mavlen::R_MIPS_32 || reloc.reference_symbol) continue;
            if (reloc.target_section >= context.sections.size()) return {CodeModLoadError::FailedToParseSyms};
            // The relocation holds the linked address; this moves it to where the section was
            // placed. An address below the section would wrap in this unsigned sum, so the check
            // that follows tests for it separately.
            const std::uint64_t word = std::uint64_t(reloc.address) - section.ram_addr + mod.section_load_addresses[i];
            // An aligned word inside the section's own bytes, and so inside the RAM.
            if (word % 4 != 0 || reloc.address < section.ram_addr ||
                std::uint64_t(reloc.address) + 4 > std::uint64_t(section.ram_addr) + section.size + section.bss_size ||
                word < ram_start || word + 4 > ram_end) {
                return {CodeModLoadError::FailedToParseSyms};
            }
            const N64Mavlen::TranslatedSection& target = context.sections[reloc.target_section];
            // The difference may wrap, and the 32-bit addition undoes it: for a section linked at
            // 0x81000000 and placed at 0x80400000 it is 0xFF400000, which turns 0x81000010 into
            // 0x80400010. For a fixed section it is zero.
            const std::uint32_t delta = mod.section_load_addresses[reloc.target_section] - target.ram_addr;
            const auto at = static_cast<std::uint32_t>(word);
            write_u32(rdram, at, read_u32(rdram, at) + delta);
        }
    }

    // Includes the alignment and gap after the last placed section, so the next mod can start
    // right behind it.
    result.bytes_used = static_cast<std::uint32_t>(addr - load_address);
    manager.num_events += context.event_symbols.size();
    // Mods that hook the same point of the same function share a slot. A new key takes the current
    // map size as its number, so slots run from 0 without holes and can index the hook table.
    for (const N64Mavlen::HookEntry& hook : context.hooks) {
        manager.hook_slots.try_emplace(HookKey{hook.target_section_vrom, hook.target_vram, (hook.flags & 1) != 0},
                                       manager.hook_slots.size());
    }
    // Moved only now, since the section copies above still read from it.
    context.image = std::move(binary);
    return result;
}

// Makes the mod's code handle, binds its native libraries and registers its
// functions where they were placed.
CodeModLoadError create_code_handle(ModManager& manager, ModHandle& mod, std::uint32_t base_event_index,
                                    std::string& detail) {
    const N64Mavlen::TranslationContext& context = *mod.translation_context;
    std::unordered_map<std::uint64_t, std::uint64_t> entry_hooks;
    std::unordered_map<std::uint64_t, std::uint64_t> return_hooks;
    // If a mod replaces a function that is hooked, the original no longer runs, so the hook calls
    // must go into the replacement. Its slot is marked as processed to keep load_mods from
    // translating the original again for that hook.
    for (const N64Mavlen::ReplacementEntry& replacement : context.replacements) {
        for (bool at_return : {false, true}) {
            const auto slot =
                manager.hook_slots.find(HookKey{replacement.target_section_vrom, replacement.target_vram, at_return});
            if (slot == manager.hook_slots.end()) continue;
            (at_return ? return_hooks : entry_hooks)[replacement.function_index] = slot->second;
            manager.processed_hook_slots[slot->second] = true;
        }
    }
    const CodeHandleInputs inputs = runtime_code_inputs(base_event_index);
    const std::string path = mod.manifest.mod_root_path.string();
    mod.code_handle.reset();
    if (ends_with(path, ".offline.nmd")) {
        if (!entry_hooks.empty() || !return_hooks.empty()) return CodeModLoadError::OfflineModHooked;
        // Only the last extension is exchanged: "name.offline.nmd" becomes "name.offline" followed
        // by the native library suffix, in the same folder.
        std::filesystem::path library = mod.manifest.mod_root_path;
        library.replace_extension(std::string(native_library_suffix));
        mod.code_handle = std::make_unique<DynamicLibraryCodeHandle>(library, context, inputs);
        if (!mod.code_handle->good()) {
            mod.code_handle.reset();
            detail = library.string();
            return CodeModLoadError::FailedToLoadOfflineLibrary;
        }
        const int version = mod.code_handle->get_api_version();
        // Version 1 is the only one accepted. The value -1 stands for a library that states none,
        // so only the path is reported then.
        if (version != 1) {
            detail = version == -1 ? library.string() : library.string() + ":" + std::to_string(version);
            return version == -1 ? CodeModLoadError::NoSpecifiedApiVersion : CodeModLoadError::UnsupportedApiVersion;
        }
    } else {
        // The hook maps are moved into the handle, which builds the calls into the functions whose
        // indices they hold.
        mod.code_handle = std::make_unique<LiveMavlenizerCodeHandle>(context, inputs, std::move(entry_hooks),
                                                                     std::move(return_hooks),
                                                                     std::vector<std::uint64_t>{}, false);
        if (!mod.code_handle->good()) {
            mod.code_handle.reset();
            return CodeModLoadError::FailedToTranslate;
        }
    }

    // The libraries of an earlier load go first, so that every name is
    // bound once per load and a name two libraries share is reported.
    mod.native_exports.clear();
    mod.native_libraries.clear();
    for (const NativeLibraryManifest& library : mod.manifest.native_libraries) {
        if (CodeModLoadError e = open_mod_library(mod, library, detail); e != CodeModLoadError::Good) return e;
    }

    for (std::size_t i = 0; i < context.functions.size(); ++i) {
        const N64Mavlen::TranslatedFunction& function = context.functions[i];
        // Checked before the index is used on both the sections and their load addresses.
        if (function.section_index >= context.sections.size()) return CodeModLoadError::FailedToParseSyms;
        const N64Mavlen::TranslatedSection& section = context.sections[function.section_index];
        // Keeps the function's offset within its section: 0x81000040 in a section linked at
        // 0x81000000 and placed at 0x80400000 is registered at 0x80400040.
        const std::uint32_t address =
            function.vram - section.ram_addr + mod.section_load_addresses[function.section_index];
        overlays::add_loaded_function(address, std::get<ModFunction>(mod.code_handle->get_function(i)));
    }
    return CodeModLoadError::Good;
}

} // namespace

// Works in phases and returns the errors found. Within most phases it goes on to the next mod
// after an error, so the user sees several problems at once, but a later phase starts only when
// the earlier ones found none. An empty list means success, or that mods were already loaded.
// ram_used is the total RAM taken by placed mod code, including gaps.
std::vector<ModLoadErrorDetails> ModManager::load_mods(const GameEntry& game, const std::string& game_mode,
                                                       std::uint8_t* rdram, std::int32_t base_address,
                                                       std::int32_t& ram_used) {
    std::vector<ModLoadErrorDetails> errors;
    ram_used = 0;
    // Mod events are numbered after those of the base program.
    num_events = overlays::num_base_events();
    code_mods.clear();

    // The image hooked game functions are translated again from; it stays
    // valid until the load ends, whatever happens to the ROM image meanwhile.
    std::vector<std::uint8_t> game_image;
    if (game.has_compressed_code) {
        // Compressed code without a decompression routine leaves the image empty, which turns
        // hooks off but lets mods without hooks load.
        if (game.decompression_routine != nullptr) game_image = game.decompression_routine(get_rom());
    } else {
        const std::span<std::uint8_t> rom = get_rom();
        // Copied before the ROM patch is applied, so hooked functions are translated again from
        // the unpatched game.
        game_image.assign(rom.begin(), rom.end());
    }
    const bool hooks_available = !game_image.empty();

    const PatchFunctionMap patch_functions = overlays::build_patch_func_map();

    const auto game_found = mod_game_ids.find(game.mod_game_id);
    if (game_found == mod_game_ids.end()) {
        errors.push_back({game.mod_game_id, ModLoadError::InvalidGame, ""});
        return errors;
    }
    const std::size_t game_index = game_found->second;

    // Also after a load that replaced nothing: loading again would free code
    // that the function table, the events and the hooks still point into.
    if (!patched_functions.empty() || active_game != no_index) {
        std::printf("Mods already loaded!\n");
        // An empty list, so the caller sees no error. The loaded mods stay as they are, and
        // unload_mods must run before another load can take effect.
        return {};
    }
    undo_load = undo_loaded_mods;

    // Undoes whatever the earlier phases registered or patched, then hands back the collected
    // errors.
    auto fail = [&] {
        unload_mods();
        return errors;
    };

    // Selection, in the order the mods were opened.
    std::vector<std::size_t> load_list;
    const Version project_version = get_project_version();
    {
        std::lock_guard tables(mutex);
        for (std::size_t index = 0; index < opened_mods.size(); ++index) {
            ModHandle& mod = opened_mods[index];
            const std::string& id = mod.manifest.mod_id;
            if (!mod.is_for_game(game_index) || !is_mod_active(id)) continue;
            // A mod with its own game mode loads only when that mode was chosen, the mode's name
            // being the mod's id. Other mods load in any mode.
            if (mod.manifest.custom_gamemode && id != game_mode) continue;
            load_list.push_back(index);
            // The map is completed before dependencies are checked, so a mod may depend on one
            // that was opened after it.
            loaded_mods_by_id.emplace(id, index);
            std::printf("Loading mod %s\n", id.c_str());
            if (version_below(project_version, mod.manifest.minimum_mavlen_version)) {
                errors.push_back({id, ModLoadError::MinimumVersionNotMet, mod.manifest.minimum_mavlen_version.to_string()});
                continue;
            }
            run_content_callbacks(mod, true);
        }
    }
    if (!errors.empty()) return fail();

    // At most one ROM patch.
    std::optional<std::size_t> patch_mod;
    for (std::size_t index : load_list) {
        const ModHandle& mod = opened_mods[index];
        if (std::find(mod.content_types.begin(), mod.content_types.end(), rom_patch_content_type) ==
            mod.content_types.end()) {
            continue;
        }
        // The first patch mod is kept and later ones are reported against it: with A, B and C,
        // both B and C get an error that names A.
        if (!patch_mod) patch_mod = index;
        else
            errors.push_back({mod.manifest.mod_id, ModLoadError::RomPatchConflict,
                              "conflicts with " + opened_mods[*patch_mod].manifest.display_name});
    }
    if (!errors.empty()) return fail();
    if (patch_mod) {
        ModHandle& mod = opened_mods[*patch_mod];
        bool exists = false;
        const std::vector<std::uint8_t> patch = mod.manifest.file_handle->read_file("patch.bps", exists);
        if (!exists) {
            errors.push_back({mod.manifest.mod_id, ModLoadError::FailedToLoadPatch, "Internal error"});
            return errors;
        }
        std::vector<std::uint8_t> patched;
        // The result goes to a separate buffer, so the ROM in use changes only after the patch has
        // succeeded.
        if (apply_bps_patch(get_rom(), patch, patched) != BpsPatchResult::Success) {
            errors.push_back({mod.manifest.mod_id, ModLoadError::FailedToLoadPatch, ""});
            return errors;
        }
        set_rom_contents(std::move(patched));
    }

    // Dependencies.
    for (std::size_t index : load_list) {
        ModHandle& mod = opened_mods[index];
        // Having dependencies, even optional ones, rules out switching the mod on or off while the
        // game runs. The same is set below for a mod that another one requires.
        if (!mod.manifest.dependencies.empty()) mod.runtime_toggleable = false;
        for (const ModDependency& dependency : mod.manifest.dependencies) {
            // An absent optional dependency is no error here; link_mod deals with imports and
            // callbacks that name it.
            if (dependency.optional) continue;
            const auto loaded = loaded_mods_by_id.find(dependency.mod_id);
            if (loaded == loaded_mods_by_id.end()) {
                errors.push_back({mod.manifest.mod_id, ModLoadError::MissingDependency, dependency.mod_id});
                continue;
            }
            ModHandle& other = opened_mods[loaded->second];
            other.runtime_toggleable = false;
            if (version_below(other.manifest.version, dependency.version)) {
                errors.push_back({mod.manifest.mod_id, ModLoadError::WrongDependencyVersion,
                                  "requires mod \"" + dependency.mod_id + "\" " + numbers(dependency.version) +
                                      ", got " + numbers(other.manifest.version)});
            }
        }
    }
    if (!errors.empty()) return fail();

    // Symbols, placement and relocation.
    std::vector<std::uint32_t> base_event_indices(opened_mods.size(), 0);
    // The cast to unsigned keeps a negative base from being sign-extended: -2143289344 becomes
    // 0x80400000, not 0xFFFFFFFF80400000.
    std::uint64_t address = static_cast<std::uint32_t>(base_address);
    for (std::size_t index : code_mods) {
        ModHandle& mod = opened_mods[index];
        // Must be read before load_mod_symbols, which adds the mod's own events to the count.
        base_event_indices[index] = static_cast<std::uint32_t>(num_events);
        const Placement placed = load_mod_symbols(*this, mod, rdram, overlays::get_section_rom_map(),
                                                  static_cast<std::uint32_t>(address), hooks_available);
        if (placed.error != CodeModLoadError::Good) {
            errors.push_back({mod.manifest.mod_id, ModLoadError::FailedToLoadCode, code_error_text(placed.error, "")});
            continue;
        }
        ram_used += static_cast<std::int32_t>(placed.bytes_used);
        address += placed.bytes_used;
    }
    if (!errors.empty()) return fail();

    // The totals are final only after the last mod has been placed. Linking depends on these
    // sizes, both for its event bounds check and for adding hooks.
    resize_event_table(num_events);
    resize_hook_slots(hook_slots.size());
    processed_hook_slots.assign(hook_slots.size(), false);

    // Kept apart from the linking loop, because a mod can import from any other loaded mod and
    // that mod needs its code handle first.
    for (std::size_t index : code_mods) {
        ModHandle& mod = opened_mods[index];
        std::string detail;
        const CodeModLoadError e = create_code_handle(*this, mod, base_event_indices[index], detail);
        if (e != CodeModLoadError::Good) {
            errors.push_back({mod.manifest.mod_id, ModLoadError::FailedToLoadCode, code_error_text(e, detail)});
        }
    }
    if (!errors.empty()) return fail();

    for (std::size_t index : code_mods) {
        ModHandle& mod = opened_mods[index];
        std::string detail;
        const CodeModLoadError e = link_mod(mod, index, patch_functions, detail);
        if (e != CodeModLoadError::Good) {
            errors.push_back({mod.manifest.mod_id, ModLoadError::FailedToLoadCode, code_error_text(e, detail)});
        }
    }
    if (!errors.empty()) return fail();

    // Must come before sort_hooks, which reads the flag to choose the direction.
    for (const auto& [key, slot] : hook_slots) set_hook_slot_return(slot, key.at_return);
    // Hook points that no mod's own code carries: the hooked functions are
    // translated again with the hook calls built in.
    std::vector<RegenerationHook> unprocessed;
    for (const auto& [key, slot] : hook_slots) {
        if (!processed_hook_slots[slot]) unprocessed.push_back({key.section_rom, key.vram, key.at_return, slot});
    }
    if (!unprocessed.empty()) {
        // Brings the entry and return hooks of one function next to each other, grouped by
        // section.
        std::sort(unprocessed.begin(), unprocessed.end(), [](const RegenerationHook& a, const RegenerationHook& b) {
            return a.section_rom != b.section_rom ? a.section_rom < b.section_rom : a.vram < b.vram;
        });
        errors = regenerate_hooked_functions(unprocessed, overlays::get_section_rom_map(), patch_functions, game_image);
        if (!errors.empty()) return fail();
    }

    // Sorted last, once linking has added the callbacks and hooks in the order of code_mods.
    sort_event_callbacks(*this);
    sort_hooks(*this);
    // Set only on success. From here on load_mods refuses to load again until unload_mods clears
    // it.
    active_game = game_index;
    return errors;
}

// Also works after a load that failed halfway, when some of these tables are still empty. The
// game's own bytes are restored first, so that no game function still jumps into mod code when the
// tables and trampolines go. The code handles stay with their mods until the next load replaces
// them.
void ModManager::unload_mods() {
    for (const auto& [function, patch] : patched_functions) {
        restore_patched_bytes(reinterpret_cast<void*>(function), patch.saved);
    }
    patched_functions.clear();
    // Without the hook table the regenerated code's hook calls would be fatal.
    regenerated_patch_code.reset();
    regenerated_base_code.reset();
    loaded_mods_by_id.clear();
    hook_slots.clear();
    processed_hook_slots.clear();
    // Imports of the mods still point at these entries, so mod code must no longer run at this
    // point.
    for (N64Mavlen::LiveTrampoline& trampoline : trampolines) trampoline.free();
    trampolines.clear();
    clear_event_table();
    clear_hooks();
    num_events = overlays::num_base_events();
    active_game = no_index;
}

} // namespace mavlen::mods
