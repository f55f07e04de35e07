// Hooked game and patch functions translated again from their MIPS code with
// the hook calls built in, and the ahead-of-time versions redirected to them.
#include "mavlen/mods/mod_regeneration.h"

#include "N64Mavlen/context.h"
#include "mavlen/mods/mod_code.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace mavlen::mods {
namespace {

// The runtime's tables of one pass: game sections or patch sections.
struct SectionLookups {
    // Takes the section's position in the runtime's table, not its rom address. build_inputs
    // subtracts the result from a hook's vram to get the function's offset.
    std::uint32_t (*vram)(std::uint16_t position);
    // The entries have to be in ascending order of offset, because build_inputs walks them with a
    // cursor that only moves forward.
    std::span<const RelocEntry> (*relocs)(std::uint16_t position);
    // Looks for a function by its offset within the section. It returns false when there is none,
    // which build_inputs turns into InvalidHook.
    bool (*function_at)(std::uint16_t position, std::uint32_t offset, FuncEntry& out);
    // True for the game's sections, where a section with relocations is marked relocatable. In the
    // patch pass no section is.
    bool game_pass;
};

// The section is printed without padding and the function with eight digits, as in "section:
// 0x1000 func: 0x80000400", after the error's own text and a colon.
ModLoadErrorDetails hook_error(CodeModLoadError error, const RegenerationHook& hook) {
    return {"", ModLoadError::FailedToLoadCode,
            error_to_string(error) + ":" + fmt::format("section: 0x{:x} func: 0x{:08x}", hook.section_rom, hook.vram)};
}

ModLoadErrorDetails internal_error() {
    return {"", ModLoadError::FailedToLoadCode, error_to_string(CodeModLoadError::InternalError)};
}

// Turns the hook list into flat arrays in one walk. Each section records only where its functions
// and relocations start, and its range ends where the next section's begins. Hooks must therefore
// be grouped by section and then by function, with functions in ascending order. Hooks out of that
// order would add a section or function twice or miss relocations the cursor has already passed.
// On an error, out is left partly filled.
std::optional<ModLoadErrorDetails> build_inputs(std::span<const RegenerationHook> hooks,
                                                const overlays::SectionRomMap& section_rom_map,
                                                const PatchFunctionMap* patch_functions, const SectionLookups& lookups,
                                                RegenerationInputs& out) {
    bool have_section = false;
    bool have_function = false;
    std::uint32_t section_rom = 0;
    std::uint32_t section_vram = 0;
    std::uint32_t function_vram = 0;
    std::span<const RelocEntry> section_relocs;
    std::size_t reloc_cursor = 0;
    // Set while the current function's hooks go to the patch that replaces it.
    std::optional<overlays::PatchFuncIndex> patch;
    // The regenerated code reads relocated addresses from the runtime's table
    // of code sections. The tables also list relocations against data
    // sections and absolute targets, which have no entry there: for those the
    // instruction's own immediate is the address, as the ahead-of-time code has it.
    std::unordered_set<std::uint32_t> code_sections;
    for (const auto& [rom, position] : overlays::get_section_rom_map()) code_sections.insert(position);

    for (const RegenerationHook& hook : hooks) {
        // have_section is tested first because section_rom starts at 0, which could also be the
        // rom address of a real section.
        if (!have_section || hook.section_rom != section_rom) {
            const auto found = section_rom_map.find(hook.section_rom);
            if (found == section_rom_map.end()) return hook_error(CodeModLoadError::InvalidHook, hook);
            const std::uint16_t position = found->second;
            section_rom = hook.section_rom;
            section_vram = lookups.vram(position);
            section_relocs = lookups.relocs(position);
            reloc_cursor = 0;
            have_section = true;
            // Two sections may share a vram, so the next hook has to look its function up again
            // even if its address equals the last one.
            have_function = false;
            // The current array sizes become the section's first function and first relocation. If
            // the sections before it added 2 functions and 5 relocations, this one starts at 2 and
            // 5. A section whose hooks all go to patches keeps an empty range.
            out.sections.push_back({section_rom, section_vram, position, out.functions.size(), out.relocs.size(),
                                    lookups.game_pass && !section_relocs.empty()});
        }
        // Several hooks on one function, such as one at entry and one at return, share a single
        // entry. Only the first of them does the lookup.
        if (!have_function || hook.vram != function_vram) {
            FuncEntry entry{};
            // A vram below the section wraps to an offset no function has.
            if (!lookups.function_at(out.sections.back().index, hook.vram - section_vram, entry)) {
                return hook_error(CodeModLoadError::InvalidHook, hook);
            }
            // With a size of zero there is no MIPS code to translate again, so the hook is refused
            // and not given an empty function.
            if (entry.rom_size == 0) return hook_error(CodeModLoadError::CannotBeHooked, hook);
            function_vram = hook.vram;
            have_function = true;
            // Without the reset, a function that no patch replaces would inherit the patch of the
            // function before it.
            patch.reset();
            if (patch_functions != nullptr) {
                if (const auto replaced = patch_functions->find(entry.func); replaced != patch_functions->end())
                    patch = replaced->second;
            }
            if (!patch) {
                // functions and redirected_functions grow together, so one index names both the
                // code to translate and the ahead-of-time function that will jump to it.
                // regenerate_functions depends on this.
                out.functions.push_back({entry.offset, entry.rom_size});
                out.redirected_functions.push_back(entry.func);
                // The sum is made in 64 bits so that an offset near the top of the 32-bit range
                // cannot wrap and end the function too early.
                const std::uint64_t end = std::uint64_t(entry.offset) + entry.rom_size;
                // First skips relocations that lie before this function, then takes those up to
                // its end. For offset 0x40 and size 0x20, one at 0x3c is skipped, those from 0x40
                // to 0x5c are taken, and one at 0x60 is left for a later function.
                while (reloc_cursor < section_relocs.size() && section_relocs[reloc_cursor].offset < entry.offset)
                    ++reloc_cursor;
                for (; reloc_cursor < section_relocs.size() && section_relocs[reloc_cursor].offset < end; ++reloc_cursor) {
                    const RelocEntry& r = section_relocs[reloc_cursor];
                    if (!code_sections.contains(r.target_section)) continue;
                    out.relocs.push_back({r.offset, r.target_section, r.target_section_offset, r.type});
                }
            }
        }
        if (patch) {
            // The hook keeps the rom address and vram of the game function as well as the patch's
            // section and function numbers. regenerate_hooked_functions uses the numbers to find
            // the patch function in its second pass.
            out.patched_hooks.push_back(
                {patch->section, patch->function, hook.section_rom, hook.vram, hook.at_return, hook.slot});
            // A patched hook must not reach the assignment below, which stores the slot for the
            // function added last. That would be a different function, or with none added yet the
            // index would wrap below zero. For hooks that do reach it, a second one of the same
            // kind on the same function replaces the slot of the first.
            continue;
        }
        (hook.at_return ? out.return_hooks : out.entry_hooks)[out.functions.size() - 1] = hook.slot;
    }
    return std::nullopt;
}

// Gives the lookup the exact signature that the vram pointer in SectionLookups needs.
std::uint32_t game_section_vram(std::uint16_t position) { return overlays::get_section_ram_addr(position); }

} // namespace

// The game pass. Hooks on functions found in patch_functions come out in patched_hooks and are not
// translated here.
std::optional<ModLoadErrorDetails> build_game_regeneration_inputs(std::span<const RegenerationHook> hooks,
                                                                  const overlays::SectionRomMap& section_rom_map,
                                                                  const PatchFunctionMap& patch_functions,
                                                                  RegenerationInputs& out) {
    const SectionLookups lookups{game_section_vram, overlays::get_section_relocs, overlays::get_base_function_entry,
                                 true};
    return build_inputs(hooks, section_rom_map, &patch_functions, lookups, out);
}

// The patch pass. It has no map of replacements, so each hook stays with the function it names and
// patched_hooks remains empty.
std::optional<ModLoadErrorDetails> build_patch_regeneration_inputs(std::span<const RegenerationHook> hooks,
                                                                   const overlays::SectionRomMap& section_rom_map,
                                                                   RegenerationInputs& out) {
    const SectionLookups lookups{overlays::get_patch_section_ram_addr, overlays::get_patch_section_relocs,
                                 overlays::get_patch_function_entry_by_offset, false};
    return build_inputs(hooks, section_rom_map, nullptr, lookups, out);
}

// Expands the flat inputs into the context the translator works on, reading each function's code
// from image at its rom address. It returns false when a function reaches past the end of image.
// The context is then only partly built and must not be used.
bool build_regeneration_context(const RegenerationInputs& inputs, std::span<const std::uint8_t> image,
                                N64Mavlen::TranslationContext& context) {
    context = N64Mavlen::TranslationContext{};
    context.image.assign(image.begin(), image.end());
    context.all_ref_sections_relocatable = true;
    context.lookup_all_calls = true;
    context.sections.resize(inputs.sections.size());
    context.section_functions.resize(inputs.sections.size());
    for (std::size_t i = 0; i < inputs.sections.size(); ++i) {
        const RegenerationInputs::Section& in = inputs.sections[i];
        N64Mavlen::TranslatedSection& section = context.sections[i];
        section.rom_addr = in.rom_addr;
        section.ram_addr = in.vram;
        section.name = "patch_section_" + std::to_string(i);
        section.relocatable = in.relocatable;
        // The last section has no successor to mark its end, so its range runs to the end of the
        // array. The function range below works in the same way.
        const std::uint64_t last =
            i + 1 < inputs.sections.size() ? inputs.sections[i + 1].first_reloc : inputs.relocs.size();
        for (std::uint64_t r = in.first_reloc; r < last; ++r) {
            const RegenerationInputs::Reloc& reloc = inputs.relocs[r];
            N64Mavlen::SectionReloc& entry = section.relocs.emplace_back();
            entry.address = in.vram + reloc.offset;
            entry.target_section_offset = reloc.target_offset;
            // For a SectionEvent target, the offset field carries the symbol's index. For other
            // targets it is an offset into the section and the index stays 0.
            entry.symbol_index = reloc.target_section == N64Mavlen::SectionEvent ? reloc.target_offset : 0;
            entry.target_section = static_cast<std::uint16_t>(reloc.target_section);
            entry.type = static_cast<std::uint8_t>(reloc.type);
            entry.reference_symbol = true;
        }
        const std::uint64_t first_function = in.first_function;
        const std::uint64_t end_function =
            i + 1 < inputs.sections.size() ? inputs.sections[i + 1].first_function : inputs.functions.size();
        for (std::uint64_t j = first_function; j < end_function; ++j) {
            const RegenerationInputs::Function& f = inputs.functions[j];
            // Both the address and the end check are computed in 64 bits, so a large rom address
            // cannot wrap around and pass the test.
            const std::uint64_t rom = std::uint64_t(in.rom_addr) + f.offset;
            // Only whole instructions are taken: a size of 22 bytes gives 5 words, and the last 2
            // bytes are dropped.
            const std::uint32_t words = f.size / 4;
            if (rom + std::uint64_t(words) * 4 > image.size()) return false;
            N64Mavlen::TranslatedFunction function;
            function.vram = in.vram + f.offset;
            function.rom = static_cast<std::uint32_t>(rom);
            function.words.resize(words);
            // The words keep the byte order of the image, as nothing is swapped here. The test
            // avoids handing memcpy the pointer of an empty vector, which may be null.
            if (words != 0) std::memcpy(function.words.data(), image.data() + rom, std::size_t(words) * 4);
            function.name = "patch_function_" + std::to_string(j);
            function.section_index = static_cast<std::uint16_t>(i);
            // The size before the push is the index the function is about to get, so both index
            // lists have to be filled before it is added. Functions are added in the order of
            // inputs.functions, which keeps index j the same in both.
            context.section_functions[i].push_back(context.functions.size());
            context.functions_by_vram[function.vram].push_back(context.functions.size());
            context.functions.push_back(std::move(function));
        }
    }
    return true;
}

// Translates the functions, links them, and only then overwrites the ahead-of-time versions with
// jumps. Each failure returns before the first jump is written, so an empty result means the
// running code is unchanged.
std::optional<RegeneratedCode> regenerate_functions(const RegenerationInputs& inputs,
                                                    std::span<const std::uint8_t> image) {
    N64Mavlen::TranslationContext context;
    if (!build_regeneration_context(inputs, image, context)) return std::nullopt;
    std::vector<std::uint64_t> section_indices;
    // These are the positions in the runtime's section table. The context numbers its sections
    // from 0 in the order of the inputs, so the two must be passed separately.
    for (const RegenerationInputs::Section& section : inputs.sections) section_indices.push_back(section.index);
    auto handle = std::make_unique<LiveMavlenizerCodeHandle>(context, runtime_code_inputs(0), inputs.entry_hooks,
                                                             inputs.return_hooks, std::move(section_indices), true);
    if (!handle->good()) return std::nullopt;
    std::string detail;
    // The code has to be linked before its functions are handed out as jump targets below.
    if (handle->link_reference_symbols(context, detail) != CodeModLoadError::Good) return std::nullopt;
    RegeneratedCode code;
    for (std::size_t j = 0; j < inputs.redirected_functions.size(); ++j) {
        const ModFunction target = std::get<ModFunction>(handle->get_function(j));
        if (target == nullptr) return std::nullopt;  // nothing redirected yet: `code` restores what was
    }
    for (std::size_t j = 0; j < inputs.redirected_functions.size(); ++j) {
        void* function = reinterpret_cast<void*>(inputs.redirected_functions[j]);
        // The original bytes must be saved before the jump is written over them, or there would be
        // nothing to put back.
        code.redirected.emplace_back(function, save_patched_bytes(function));
        write_jump_patch(function, reinterpret_cast<const void*>(std::get<ModFunction>(handle->get_function(j))));
    }
    // The jumps lead into code owned by the handle, so it has to live as long as they are in
    // place. It therefore travels with the list of redirected functions.
    code.handle = std::move(handle);
    return code;
}

// Works in two passes. The first translates hooked game functions and sets aside the hooks whose
// function a patch replaces. The second translates those patch functions. An empty result means
// success. An empty hook list therefore only undoes the earlier regeneration.
std::vector<ModLoadErrorDetails> ModManager::regenerate_hooked_functions(
    const std::vector<RegenerationHook>& hooks, const overlays::SectionRomMap& section_rom_map,
    const PatchFunctionMap& patch_functions, std::span<const std::uint8_t> game_image) {
    // What an earlier regeneration redirected goes back first, so that saved
    // starts are always the ahead-of-time code's own.
    regenerated_patch_code.reset();
    regenerated_base_code.reset();
    RegenerationInputs game;
    if (auto error = build_game_regeneration_inputs(hooks, section_rom_map, patch_functions, game)) return {*error};

    // There may be nothing to translate here even with hooks present, when patches replace all the
    // hooked functions.
    if (!game.functions.empty()) {
        std::optional<RegeneratedCode> code = regenerate_functions(game, game_image);
        if (!code) return {internal_error()};
        regenerated_base_code = std::move(*code);
    }
    if (game.patched_hooks.empty()) return {};

    std::vector<RegenerationHook> patch_hooks;
    for (const RegenerationInputs::PatchedHook& hook : game.patched_hooks) {
        const auto section = static_cast<std::uint16_t>(hook.patch_section);
        const FuncEntry* function = overlays::get_patch_function_entry(section, hook.patch_function);
        if (function == nullptr) return {internal_error()};
        // The hook is rewritten to name the patch function: the section's rom address, and the
        // section's address plus the function's offset. build_inputs subtracts the section's
        // address again to find the function.
        patch_hooks.push_back({overlays::get_patch_section_rom_addr(section),
                               overlays::get_patch_section_ram_addr(section) + function->offset, hook.at_return,
                               hook.slot});
    }
    // The hooks arrive in the order of the game functions, which says nothing about where their
    // patches lie. build_inputs needs them grouped by section with rising addresses. A stable sort
    // also keeps hooks on the same function in their given order, which decides which slot stays
    // when two are of the same kind.
    std::stable_sort(patch_hooks.begin(), patch_hooks.end(), [](const RegenerationHook& a, const RegenerationHook& b) {
        return a.section_rom != b.section_rom ? a.section_rom < b.section_rom : a.vram < b.vram;
    });
    RegenerationInputs patch;
    if (auto error = build_patch_regeneration_inputs(patch_hooks, overlays::get_patch_section_rom_map(), patch))
        return {*error};
    // In this pass the patch data is the image, so the rom addresses of patch sections are offsets
    // into it.
    const auto [data, size] = overlays::get_patch_data();
    std::optional<RegeneratedCode> code = regenerate_functions(patch, std::span<const std::uint8_t>(data, size));
    if (!code) {
        // Game functions redirected above go back to their own code with it.
        regenerated_base_code.reset();
        regenerated_patch_code.reset();
        return {internal_error()};
    }
    // Storing the result in the manager keeps the translated code alive, and lets the next call
    // put the original functions back.
    regenerated_patch_code = std::move(*code);
    return {};
}

} // namespace mavlen::mods
