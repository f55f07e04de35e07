#pragma once
// Mod symbol contexts shared by the symbol-file tests, the seed corpus and the
// fuzz target, with the base-section map they are read against.
//
// A fuzz input is a code file size (u32, little-endian, taken modulo
// max_code_size) followed by the symbol file; the code file holds
// code_pattern bytes of that size.
#include "N64Mavlen/context.h"
#include "N64Mavlen/symbol_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace symbol_file_samples {

inline constexpr std::size_t max_code_size = 0x10000;

// Base sections by ROM address; injective, so ref_sections can name them back.
inline const N64Mavlen::BaseSectionMap& base_sections() {
    static const N64Mavlen::BaseSectionMap map{{0x00001000, 0}, {0x000A0000, 1}, {0x00123450, 2}};
    return map;
}

inline std::vector<std::uint8_t> code_pattern(std::size_t size) {
    std::vector<std::uint8_t> code(size);
    for (std::size_t i = 0; i < size; i++) code[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8) + 1);
    return code;
}

// What the reader leaves out and the writer needs: each section's functions,
// and the base sections that reference relocations name by index.
inline void prepare_for_writing(N64Mavlen::TranslationContext& context) {
    context.section_functions.assign(context.sections.size(), {});
    for (std::size_t f = 0; f < context.functions.size(); f++) {
        const std::size_t section = context.functions[f].section_index;
        if (section < context.section_functions.size()) context.section_functions[section].push_back(f);
    }
    std::size_t ref_count = 0;
    for (const auto& [rom, index] : base_sections()) ref_count = std::max<std::size_t>(ref_count, index + 1u);
    context.ref_sections.assign(ref_count, {});
    for (const auto& [rom, index] : base_sections()) context.ref_sections[index] = {rom, true};
}

inline std::vector<std::uint8_t> fuzz_input(std::span<const std::uint8_t> symbol_file, std::uint32_t code_size) {
    std::vector<std::uint8_t> input;
    for (int shift = 0; shift < 32; shift += 8) input.push_back(static_cast<std::uint8_t>(code_size >> shift));
    input.insert(input.end(), symbol_file.begin(), symbol_file.end());
    return input;
}

// Appends a function of `words` instructions at `offset` in section `section`,
// with its words taken from the code file as the reader would.
inline std::size_t add_function(N64Mavlen::TranslationContext& c, std::uint16_t section, std::uint32_t offset,
                                std::size_t words, const std::vector<std::uint8_t>& code) {
    const N64Mavlen::TranslatedSection& s = c.sections.at(section);
    N64Mavlen::TranslatedFunction f;
    f.vram = s.ram_addr + offset;
    f.rom = s.rom_addr + offset;
    f.section_index = section;
    f.words.resize(words);
    if (words != 0) std::memcpy(f.words.data(), code.data() + f.rom, words * 4); // as stored
    c.functions.push_back(std::move(f));
    const std::size_t index = c.functions.size() - 1;
    c.functions_by_vram[c.functions.back().vram].push_back(index);
    return index;
}

inline N64Mavlen::TranslatedSection mod_section(std::size_t index, std::uint32_t rom, std::uint32_t vram,
                                                std::uint32_t size, std::uint32_t bss, bool fixed = false) {
    N64Mavlen::TranslatedSection s;
    s.rom_addr = rom;
    s.ram_addr = vram;
    s.size = size;
    s.bss_size = bss;
    s.name = "mod_section_" + std::to_string(index);
    s.relocatable = true;
    s.fixed_address = fixed;
    s.globally_loaded = fixed;
    return s;
}

struct Sample {
    std::string name;
    N64Mavlen::TranslationContext context; // as the reader fills it
    std::uint32_t code_size = 0;
};

// A mod with every kind of record: three sections (one at a fixed address),
// functions that share a vram, relocations of each type to each kind of
// target, dependencies with imports and events, callbacks, exports, events of
// its own, replacements and hooks.
inline Sample full_sample() {
    using namespace N64Mavlen;
    Sample sample{"full", {}, 0x400};
    const std::vector<std::uint8_t> code = code_pattern(sample.code_size);
    TranslationContext& c = sample.context;
    c.sections.push_back(mod_section(0, 0x000, 0x80000000, 0x200, 0x40));
    c.sections.push_back(mod_section(1, 0x200, 0x80100000, 0x100, 0));
    c.sections.push_back(mod_section(2, 0x300, 0x80000000, 0x100, 0x1000, true));
    add_function(c, 0, 0x00, 8, code);
    const std::uint32_t hooked = static_cast<std::uint32_t>(add_function(c, 0, 0x20, 16, code));
    add_function(c, 0, 0x60, 1, code);
    const std::uint32_t callback = static_cast<std::uint32_t>(add_function(c, 1, 0x00, 4, code));
    add_function(c, 2, 0x00, 2, code); // same vram as the first, another section
    add_function(c, 2, 0x08, 0, code); // empty function
    c.sections[0].relocs = {
        {0x80000004, 0x10, 0, 0, R_MIPS_HI16, false},       {0x80000008, 0x10, 0, 0, R_MIPS_LO16, false},
        {0x8000000C, 0, 1, SectionImport, R_MIPS_26, true}, {0x80000010, 0, 0, SectionEvent, R_MIPS_26, true},
        {0x80000014, 0x1234, 0, 1, R_MIPS_26, true}, // base section at ROM 0xA0000
        {0x80000100, 0x20, 0, 1, R_MIPS_32, false},
    };
    c.sections[1].relocs = {
        {0x80100000, 0x8, 0, 2, R_MIPS_HI16, false},
        {0x80100004, 0x8, 0, 2, R_MIPS_LO16, false},
        {0x80100008, 0xFFF0, 0, 2, R_MIPS_HI16, true}, // base section at ROM 0x123450
        {0x8010000C, 0, 0, SectionImport, R_MIPS_26, true},
    };
    const std::size_t base = c.add_dependency("*");
    const std::size_t self = c.add_dependency(".");
    const std::size_t other = c.add_dependency("other_mod");
    c.add_import_symbol("recomp_printf", base);
    c.add_import_symbol("helper", other);
    c.add_import_symbol("helper", other); // imported twice: two symbols
    std::size_t event = 0;
    c.add_dependency_event("on_frame", base, event);
    c.add_callback(event, callback);
    c.add_dependency_event("on_ready", other, event);
    c.add_callback(event, callback);
    c.add_dependency_event("my_event", self, event);
    c.add_callback(event, 0);
    c.functions[0].name = "mod_main";
    c.functions[hooked].name = "wrapped";
    c.exported_functions = {0, hooked};
    c.add_event_symbol("my_event");
    c.add_event_symbol("second_event");
    c.replacements = {{0, 0x1000, 0x80001230, 0}, {2, 0x000A0000, 0x80245670, 1}};
    c.hooks = {{hooked, 0x1000, 0x80001240, 0}, {callback, 0x1000, 0x80001240, 1}};
    return sample;
}

inline std::vector<Sample> samples() {
    using namespace N64Mavlen;
    std::vector<Sample> all;
    all.push_back({"empty", {}, 0});

    Sample one{"one_function", {}, 0x40};
    one.context.sections.push_back(mod_section(0, 0, 0x80000000, 0x40, 0));
    add_function(one.context, 0, 0x10, 4, code_pattern(one.code_size));
    all.push_back(std::move(one));

    Sample bss{"bss_only", {}, 0};
    bss.context.sections.push_back(mod_section(0, 0, 0x80400000, 0, 0x2000));
    bss.context.add_event_symbol("tick");
    all.push_back(std::move(bss));

    Sample events{"names", {}, 0};
    const std::size_t dep = events.context.add_dependency("a_dependency_with_a_longer_name");
    std::size_t event = 0;
    for (const char* name : {"x", "yy", "zzz", "wwww", ""}) {
        events.context.add_import_symbol(name, dep);
        events.context.add_dependency_event(name, dep, event);
        events.context.add_event_symbol(name);
    }
    all.push_back(std::move(events));

    all.push_back(full_sample());
    return all;
}

} // namespace symbol_file_samples
