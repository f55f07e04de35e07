#pragma once
// Game and patch functions that mods hook, translated again at load time with
// the hook calls built in; their ahead-of-time versions jump to the new code.
#include "mavlen.h"
#include "mavlen/mods/mod_manager.h"
#include "mavlen_core/overlays.h"

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace N64Mavlen {
struct TranslationContext;
}

namespace mavlen::mods {

// A hook point that no mod's own code carries.
struct RegenerationHook {
    std::uint32_t section_rom = 0;
    std::uint32_t vram = 0;
    bool at_return = false;
    std::uint64_t slot = 0;
};

struct RegenerationInputs {
    struct Section {
        std::uint32_t rom_addr = 0;
        std::uint32_t vram = 0;
        std::uint16_t index = 0;  // position in its table
        std::uint64_t first_function = 0;
        std::uint64_t first_reloc = 0;
        bool relocatable = false;
    };
    struct Function {
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
    };
    struct Reloc {
        std::uint32_t offset = 0;
        std::uint32_t target_section = 0;
        std::uint32_t target_offset = 0;
        std::uint32_t type = 0;
    };
    // A hook on a game function that a port patch replaces: it goes to the patch.
    struct PatchedHook {
        std::uint64_t patch_section = 0;
        std::uint64_t patch_function = 0;
        std::uint32_t section_rom = 0;
        std::uint32_t vram = 0;
        bool at_return = false;
        std::uint64_t slot = 0;
    };

    std::vector<Section> sections;
    std::vector<Function> functions;
    std::vector<Reloc> relocs;
    std::vector<mavlen_func_t> redirected_functions;  // same order as functions
    std::unordered_map<std::uint64_t, std::uint64_t> entry_hooks;   // function index -> slot
    std::unordered_map<std::uint64_t, std::uint64_t> return_hooks;  // function index -> slot
    std::vector<PatchedHook> patched_hooks;
};

// From hooks sorted by section ROM address, then vram. At most one error, with
// an empty mod id.
std::optional<ModLoadErrorDetails> build_game_regeneration_inputs(std::span<const RegenerationHook> hooks,
                                                                  const overlays::SectionRomMap& section_rom_map,
                                                                  const PatchFunctionMap& patch_functions,
                                                                  RegenerationInputs& out);
std::optional<ModLoadErrorDetails> build_patch_regeneration_inputs(std::span<const RegenerationHook> hooks,
                                                                   const overlays::SectionRomMap& section_rom_map,
                                                                   RegenerationInputs& out);

// False when a function's words lie outside the image.
bool build_regeneration_context(const RegenerationInputs& inputs, std::span<const std::uint8_t> image,
                                N64Mavlen::TranslationContext& context);

// Translates, links and redirects; nothing when any step fails (and then
// nothing was redirected).
std::optional<RegeneratedCode> regenerate_functions(const RegenerationInputs& inputs,
                                                    std::span<const std::uint8_t> image);

} // namespace mavlen::mods
