#pragma once
// A cross-compiled MIPS program as the build-time translation tool sees it:
// the same translation context (sections, functions, relocations) that its C
// form was generated from, so that both generators translate one context;
// plus what running it needs: its loaded bytes and its symbols.
#include "N64Mavlen/context.h"
#include "mips_harness/elf_file.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace jit_test {

struct Program {
    mips_harness::ElfFile elf;
    N64Mavlen::TranslationContext context;
    std::unordered_map<std::string, std::size_t> functions;  // symbol name -> function index
    std::uint32_t begin = 0;       // first loaded address
    std::uint32_t end = 0;         // one past the last loaded byte (bss included)
    std::uint32_t text_begin = 0;  // the code, where return addresses point
    std::uint32_t text_end = 0;
    std::vector<std::uint8_t> memory;  // the loaded range, bss zeroed
    // Link address of each context section: its entry in a section-address table.
    std::vector<std::int32_t> section_addresses;

    std::size_t index(const std::string& name) const;
    std::uint32_t address(const std::string& name) const;  // any symbol
};

// Throws std::runtime_error when the file cannot be read or prepared. The
// named sections may be placed elsewhere: their references stay relocations.
Program load_program(const std::string& path, const std::vector<std::string>& relocatable_sections = {});

} // namespace jit_test
