#pragma once
// The symbol file that comes with a mod's code file ("mod_syms.bin" beside
// "mod_binary.bin"): where the sections and functions lie in the code file, the
// relocations, and the mod's dependencies, imports, exports, events, callbacks,
// replacements and hooks. The reader fills a translation context; the writer
// serves the tools that build mods.
#include "N64Mavlen/context.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace N64Mavlen {

inline constexpr char mod_symbols_magic[8] = {'N', '6', '4', 'M', 'S', 'Y', 'M', 'S'};
inline constexpr std::uint32_t mod_symbols_version = 1;

// Relocation targets that name the mod's own symbol tables rather than a section.
inline constexpr std::uint32_t mod_symbols_event_target = 0xFFFFFFFD;
inline constexpr std::uint32_t mod_symbols_import_target = 0xFFFFFFFE;
// Bit 31 set (outside the two values above): a section of the same file.
inline constexpr std::uint32_t mod_symbols_local_target = 0x80000000;

// Section numbers stop below the special ones (event, import, absolute).
inline constexpr std::size_t mod_symbols_max_sections = SectionEvent;

enum class ModSymbolsError : int {
    Good = 0,
    NotASymbolFile = 1, // fewer than 12 bytes or a wrong magic
    UnknownVersion = 2,
    CorruptSymbolFile = 3,
    FunctionOutOfBounds = 4,    // a function's code lies outside the code file
    SectionOutOfBounds = 5,     // a section's contents lie outside the code file
    ReplacementOutOfBounds = 6, // a replacement names a function the file lacks
    HookOutOfBounds = 7,        // a hook names a function the file lacks
};

// Base section ROM address -> its section index, as the mod loader builds it.
using BaseSectionMap = std::unordered_map<std::uint32_t, std::uint16_t>;

// Checks the symbol file against the code file and fills the context with
// everything including the functions' words. On any result but Good the
// context is empty. Messages about what is wrong go to standard output.
ModSymbolsError parse_mod_symbols(std::span<const std::uint8_t> symbol_file, std::span<const std::uint8_t> code_file,
                                  const BaseSectionMap& base_sections, TranslationContext& context);

// Reads everything after the 12-byte file header; functions get zero words of
// their size. Without the code file it cannot bound function sizes: read
// untrusted files through parse_mod_symbols.
bool parse_mod_symbols_v1(std::span<const std::uint8_t> symbol_file, const BaseSectionMap& base_sections,
                          TranslationContext& context);

// The functions of each section come from section_functions, so a context
// straight from the reader gives sections without function records. Reference
// relocations name their base section through ref_sections. Empty on a
// context that cannot be written (the reason goes to standard output).
std::vector<std::uint8_t> write_mod_symbols_v1(const TranslationContext& context);

} // namespace N64Mavlen
