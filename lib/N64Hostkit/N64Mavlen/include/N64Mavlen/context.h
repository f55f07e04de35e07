#pragma once
// The translator's knowledge of one body of MIPS code: sections, functions and
// their words, relocations, referenced symbols, and a mod's imports, exports,
// events, replacements and hooks. A plain value: moved or reset as a whole.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace N64Mavlen {

// Section numbers with fixed meanings wherever a section number is held.
inline constexpr std::uint16_t SectionEvent = 0xFFFC;     // symbol index into event_symbols
inline constexpr std::uint16_t SectionImport = 0xFFFD;    // symbol index into import_symbols
inline constexpr std::uint16_t SectionAbsolute = 0xFFFE;  // target offset is an absolute address

// MIPS relocation types the translator handles.
inline constexpr std::uint8_t R_MIPS_32 = 2;
inline constexpr std::uint8_t R_MIPS_26 = 4;
inline constexpr std::uint8_t R_MIPS_HI16 = 5;
inline constexpr std::uint8_t R_MIPS_LO16 = 6;

struct SectionReloc {
    std::uint32_t address = 0;                // vram of the relocated instruction or word
    std::uint32_t target_section_offset = 0;  // for SectionAbsolute: the address
    std::uint32_t symbol_index = 0;           // for event and import targets
    std::uint16_t target_section = 0;
    std::uint8_t type = 0;
    bool reference_symbol = false;            // target outside this context's sections
};

struct TranslatedSection {
    std::uint32_t rom_addr = 0;  // offset of the contents in the image
    std::uint32_t ram_addr = 0;
    std::uint32_t size = 0;
    std::uint32_t bss_size = 0;
    std::vector<SectionReloc> relocs{};
    std::string name{};
    bool relocatable = false;
    bool fixed_address = false;
    bool globally_loaded = false;
    std::optional<std::uint32_t> gp_ram_addr{};  // for code that reaches jump tables through a GOT
};

struct TranslatedFunction {
    std::uint32_t vram = 0;
    std::uint32_t rom = 0;             // offset of the first instruction in the image
    std::vector<std::uint32_t> words{};  // big-endian, as stored in the image
    std::string name{};
    std::uint16_t section_index = 0;
    bool stubbed = false;
    std::unordered_map<std::int32_t, std::string> hook_texts{};  // by instruction index; -1 is the entry
};

// What a function may read and change of the register context, its callees
// included. Known only for code that runs as its own words translated: a
// native, a replacement, a stub, a trap or a call the translator cannot follow
// leaves it unknown, and a call to it stores and loads every register.
struct ContextEffects {
    bool known = false;
    std::bitset<32> gprs_read, gprs_changed;  // read includes changed
    std::bitset<32> fprs_read, fprs_changed;
};

struct RefSectionInfo {
    std::uint32_t rom_addr = 0;
    bool relocatable = false;
};

struct RefSymbol {
    std::string name{};
    std::uint16_t section_index = 0;
    std::uint32_t section_offset = 0;
    bool is_function = false;
};

struct SymbolRef {
    std::uint16_t section_index = 0;
    std::size_t symbol_index = 0;
};

struct ImportedSymbol : RefSymbol {
    std::size_t dependency_index = 0;
};

// A mod's own event; its index in event_symbols is its number within the mod.
struct ProvidedEvent : RefSymbol {};

struct ImportedEvent {
    std::size_t dependency_index = 0;
    std::string event_name{};
};

struct EventCallback {
    std::size_t function_index = 0;
    std::size_t dependency_event_index = 0;
};

struct ReplacementEntry {
    std::uint32_t function_index = 0;
    std::uint32_t target_section_vrom = 0;
    std::uint32_t target_vram = 0;
    std::uint32_t flags = 0;
};

struct HookEntry {
    std::uint32_t function_index = 0;
    std::uint32_t target_section_vrom = 0;
    std::uint32_t target_vram = 0;
    std::uint32_t flags = 0;
};

struct TranslationContext {
    std::vector<RefSectionInfo> ref_sections{};
    std::vector<RefSymbol> ref_symbols{};
    std::unordered_map<std::string, SymbolRef> ref_symbols_by_name{};
    bool all_ref_sections_relocatable = false;
    std::vector<TranslatedSection> sections{};
    std::vector<TranslatedFunction> functions{};
    std::vector<std::vector<std::size_t>> section_functions{};
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> functions_by_vram{};
    std::vector<std::uint8_t> image{};
    bool skip_ref_symbol_addend_check = true;
    bool lookup_all_calls = false;
    std::vector<std::string> dependencies{};
    std::unordered_map<std::string, std::size_t> dependencies_by_name{};
    std::vector<ImportedSymbol> import_symbols{};
    std::vector<ImportedEvent> dependency_events{};
    std::vector<std::unordered_map<std::string, std::size_t>> dependency_events_by_name{};
    std::vector<std::unordered_map<std::string, std::size_t>> dependency_imports_by_name{};
    std::vector<ReplacementEntry> replacements{};
    std::vector<std::size_t> exported_functions{};
    std::vector<EventCallback> callbacks{};
    std::vector<ProvidedEvent> event_symbols{};
    std::vector<HookEntry> hooks{};
    bool trace_mode = false;
    // Per function, or empty: filled by summarise_context_effects for a
    // program whose natives and replacements are known.
    std::vector<ContextEffects> context_effects{};

    // A name already present changes nothing. Returns the dependency's index.
    std::size_t add_dependency(const std::string& name);
    // Maps the name to the new symbol (a later import of a name replaces the
    // mapping, both symbols stay). False, and nothing added, for a dependency
    // index without a map.
    bool add_import_symbol(const std::string& name, std::size_t dependency_index);
    // False, and nothing added, for an unknown dependency index; a name the
    // dependency already has yields its existing index.
    bool add_dependency_event(const std::string& name, std::size_t dependency_index, std::size_t& event_index);
    void add_callback(std::size_t dependency_event_index, std::size_t function_index);
    // The name now refers to the new event; an earlier event of that name stays.
    void add_event_symbol(const std::string& name);
};

} // namespace N64Mavlen
