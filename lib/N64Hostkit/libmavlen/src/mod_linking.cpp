// Linking one loaded mod to the game, the runtime and the other mods: its
// reference symbols, imports, event callbacks, hooks, section addresses and
// replacements of game functions.
#include "N64Mavlen/context.h"
#include "mavlen/mods/mod_code.h"
#include "mavlen/mods/mods.h"
#include "mavlen_core/overlays.h"
#include "mavlen_core/error_handling.h"

#include <fmt/format.h>

namespace mavlen::mods {

namespace {

// Turns the names and indices recorded in a mod's translated context into function pointers, table
// entries and jumps written over game functions. Linking stops at the first error and leaves what
// it has already registered or patched in place, so load_mods undoes it through unload_mods. An
// import from an absent optional dependency still links, but to a trampoline that ends in
// unmet_dependency_handler, so the failure comes only when the mod calls it.
std::string replacement_text(const N64Mavlen::ReplacementEntry& replacement) {
    return fmt::format("section: 0x{:x} func: 0x{:08x}", replacement.target_section_vrom, replacement.target_vram);
}

} // namespace

// Needs the mod's code handle, the sized event table and the sized hook table, which load_mods
// prepares for all code mods before it links the first. On failure error_param usually receives
// the name that goes into the error text.
CodeModLoadError ModManager::link_mod(ModHandle& mod, std::size_t mod_index, const PatchFunctionMap& patch_functions,
                                      std::string& error_param) {
    const N64Mavlen::TranslationContext& context = *mod.translation_context;
    ModCodeHandle& code = *mod.code_handle;

    if (CodeModLoadError e = code.link_reference_symbols(context, error_param); e != CodeModLoadError::Good) return e;

    const std::vector<std::string>& dependency_names = context.dependencies;
    const auto& manifest_dependencies = mod.manifest.dependencies_by_id;

    for (std::size_t i = 0; i < context.import_symbols.size(); ++i) {
        const N64Mavlen::ImportedSymbol& import = context.import_symbols[i];
        const std::string& dependency = dependency_names.at(import.dependency_index);
        GenericFunction func;
        bool found = false;
        // Three kinds of dependency name are told apart: "*" is the base program, "." is the mod
        // itself, and anything else is a mod id.
        if (dependency == "*") {
            if (mavlen_func_t base = overlays::get_base_export(import.name)) {
                func = base;
                found = true;
            } else if (overlays::ExtendedNative extended = overlays::get_ext_base_export(import.name)) {
                // An extended native takes a third argument besides rdram and the context. The
                // trampoline supplies the mod index there, so the mod can call it like an ordinary
                // function and the native learns who called.
                N64Mavlen::LiveTrampoline trampoline = N64Mavlen::compile_hook_trampoline(extended, mod_index);
                if (trampoline.entry == nullptr) return CodeModLoadError::InternalError;
                func = reinterpret_cast<ModFunction>(trampoline.entry);
                // The list keeps the trampoline alive for as long as the import points at its
                // entry; unload_mods frees it.
                trampolines.push_back(std::move(trampoline));
                found = true;
            }
        } else if (dependency == ".") {
            found = mod.find_export(import.name, func);
        } else if (const auto loaded = loaded_mods_by_id.find(dependency); loaded != loaded_mods_by_id.end()) {
            // The other mod may come later in the load order, which works because linking starts
            // only after the code handles have been made.
            found = opened_mods[loaded->second].find_export(import.name, func);
        } else if (!manifest_dependencies.contains(dependency)) {
            error_param = "Failed to find import dependency while loading code: " + dependency;
            return CodeModLoadError::InternalError;
        } else {
            // An optional dependency that is absent: calling the import is fatal.
            N64Mavlen::LiveTrampoline trampoline = N64Mavlen::compile_hook_trampoline(
                unmet_dependency_handler, (std::uint64_t(i) << 32) | std::uint64_t(mod_index));
            if (trampoline.entry == nullptr) return CodeModLoadError::InternalError;
            func = reinterpret_cast<ModFunction>(trampoline.entry);
            trampolines.push_back(std::move(trampoline));
            found = true;
        }
        if (!found) {
            error_param = dependency + ":" + import.name;
            return CodeModLoadError::InvalidImport;
        }
        // The position in import_symbols is the import's number, the same number the unmet
        // dependency trampoline carries.
        code.set_imported_function(i, func);
    }

    for (const N64Mavlen::EventCallback& callback : context.callbacks) {
        const N64Mavlen::ImportedEvent& event = context.dependency_events.at(callback.dependency_event_index);
        const std::string& dependency = dependency_names.at(event.dependency_index);
        const mavlen_func_t func = std::get<ModFunction>(code.get_function(callback.function_index));
        std::size_t event_index = overlays::no_event;
        if (dependency == "*") {
            event_index = overlays::get_base_event_index(event.event_name);
        } else if (dependency == ".") {
            if (!mod.find_event_index(event.event_name, event_index)) event_index = overlays::no_event;
        } else if (const auto loaded = loaded_mods_by_id.find(dependency); loaded != loaded_mods_by_id.end()) {
            if (!opened_mods[loaded->second].find_event_index(event.event_name, event_index))
                event_index = overlays::no_event;
        } else {
            const auto declared = manifest_dependencies.find(dependency);
            // An absent optional dependency merely drops the callback, as its event can never
            // fire. An undeclared or required one is an error.
            if (declared == manifest_dependencies.end() || !mod.manifest.dependencies[declared->second].optional) {
                error_param = "Failed to find callback dependency while loading code: " + dependency;
                return CodeModLoadError::InternalError;
            }
            continue;  // an optional dependency that is absent
        }
        // Bounded by the table as well: an index past it would be written out of range.
        if (event_index == overlays::no_event || event_index >= event_table_size()) {
            error_param = dependency + ":" + event.event_name;
            return CodeModLoadError::InvalidCallbackEvent;
        }
        register_event_callback(event_index, mod_index, func);
    }

    for (const N64Mavlen::HookEntry& hook : context.hooks) {
        // Bit 0 of the flags selects the return point. The key must be built exactly as in
        // load_mod_symbols, which assigned the slot, so a failed lookup is an internal error and
        // not a fault of the mod's target.
        const HookKey key{hook.target_section_vrom, hook.target_vram, (hook.flags & 1) != 0};
        const auto slot = hook_slots.find(key);
        if (slot == hook_slots.end()) {
            error_param = "Failed to register hook";
            return CodeModLoadError::InternalError;
        }
        add_hook(slot->second, mod_index, code.get_function(hook.function_index));
    }

    for (std::size_t j = 0; j < context.sections.size(); ++j) {
        // The cast gives the signed form of the address: 0x80400000 is passed as -2143289344.
        code.set_local_section_address(j, static_cast<std::int32_t>(mod.section_load_addresses.at(j)));
    }

    // Replacements come last, so an error in the steps above returns before this mod has
    // overwritten any game function.
    for (const N64Mavlen::ReplacementEntry& replacement : context.replacements) {
        mavlen_func_t target = overlays::get_function_by_section_rom(replacement.target_section_vrom,
                                                                     replacement.target_vram);
        if (target == nullptr) {
            error_param = replacement_text(replacement);
            return CodeModLoadError::InvalidFunctionReplacement;
        }
        // A function that the base program patches itself may be replaced only when bit 0 of the
        // flags is set.
        if ((replacement.flags & 1) == 0 && patch_functions.contains(target)) {
            error_param = replacement_text(replacement);
            return CodeModLoadError::ReplacingPatchedFunction;
        }
        // One replacement per game function: the first mod linked keeps it, and the error names
        // that mod.
        if (const auto first = patched_functions.find(target); first != patched_functions.end()) {
            error_param = first->second.mod_id;
            return CodeModLoadError::ModConflict;
        }
        const mavlen_func_t replacing = std::get<ModFunction>(code.get_function(replacement.function_index));
        if (replacing == nullptr) return CodeModLoadError::FailedToFindReplacement;
        // The original bytes must be saved before the jump is written, or unload_mods would
        // restore the jump instead of the game's code.
        patched_functions.emplace(target, PatchedFunction{save_patched_bytes(reinterpret_cast<const void*>(target)),
                                                          mod.manifest.mod_id});
        write_jump_patch(reinterpret_cast<void*>(target), reinterpret_cast<const void*>(replacing));
    }
    return CodeModLoadError::Good;
}

// Unpacks the number built in link_mod, with the import in the upper 32 bits and the mod in the
// lower: 0x0000000300000005 means import 3 of mod 5. It shows the message and then exits, since
// the mod's call has no function to go to.
void unmet_dependency_handler(std::uint8_t*, mavlen_context*, std::uint64_t packed) {
    const std::size_t mod_index = static_cast<std::uint32_t>(packed);
    const std::size_t import_index = static_cast<std::size_t>(packed >> 32);
    const std::string display_name = get_mod_display_name(mod_index);
    const auto [dependency, function] = get_mod_import_info(mod_index, import_index);
    osmantle::error_handling::message_box("Fatal error in mod \"" + display_name + "\": Called function \"" + function +
                                          "\" in unmet optional dependency \"" + dependency + "\".\n");
    osmantle::error_handling::fatal_exit("mods", __LINE__, "unmet_dependency_handler", 1);
}

} // namespace mavlen::mods
