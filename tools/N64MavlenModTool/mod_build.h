#pragma once
// A mod built from its MIPS ELF: the sections, functions and relocations of
// the ELF, with what the build description says the mod imports, exports,
// replaces, hooks and raises, as a translation context; the code image and
// the symbol file made from it; and the C of an ahead-of-time library.
#include "N64Mavlen/context.h"
#include "mips_elf/elf_file.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace N64Mavlen::modtool {

struct ModBuild {
    TranslationContext context;
    std::vector<std::uint8_t> code_image;  // "mod_binary.bin"
};

// The mod ELF must be linked with --emit-relocs; symbols it leaves undefined
// are imports or events (named in the description) or functions of the game
// ELF. The description (JSON):
//   "exports": [function names]
//   "imports": {dependency: [function names]}     "*" the base, or a mod id
//   "events": [event names]                        raised by calling them
//   "callbacks": [{"function", "dependency", "event"}]
//   "replacements": [{"function", "target", "flags"?}]   target: a game function
//   "hooks": [{"function", "target", "at_return"?}]
bool build_mod(const mips_elf::ElfFile& mod, const mips_elf::ElfFile& game, const nlohmann::json& description,
               ModBuild& out, std::string& error);

// The C source of the mod's code for a shared library: one exported function
// per mod function (its export name, or "mod_func_" and its index), and the
// variables through which the loader links it.
bool offline_library_source(const TranslationContext& context, std::string& source, std::string& error);

} // namespace N64Mavlen::modtool
