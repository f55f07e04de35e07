#pragma once
// A cross-compiled MIPS program as the translator sees it: one section holding
// the loaded image (code, read-only data, data, bss), its functions from the
// symbol table and its relocations, each resolved to the address it names.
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
    std::uint32_t begin = 0;   // first loaded address
    std::uint32_t end = 0;     // one past the last loaded byte (bss included)
    std::uint32_t data_begin = 0;  // first address after .text
    // Load address of the one section, for the section-address tables.
    std::vector<std::int32_t> section_addresses;

    std::size_t index(const std::string& name) const;
    std::uint32_t address(const std::string& name) const;  // any symbol
};

// Throws std::runtime_error when the file cannot be read. With `relocatable`
// the section may be placed elsewhere, so its relocations stay relocations.
Program load_program(const std::string& path, bool relocatable);

// Writes the C form of every function of the program: the support header,
// declarations, bodies and a table {vram, function} named `table`.
// Returns false (with the failing function printed) when one fails.
bool write_c_translation(const Program& program, const std::string& table, std::ostream& out);

} // namespace jit_test
