#pragma once
// Checks of an ELF and the options against each other before anything is
// translated: what the tool would otherwise accept silently, translate wrongly
// or allocate without bound for.
#include "program.h"

#include <string>
#include <string_view>
#include <vector>

namespace N64Mavlen::tool {

// False with the reason in `error` when the ELF cannot be translated as asked;
// `warnings` gets what is doubtful but still translatable.
bool validate_elf(const mips_elf::ElfFile& elf, const Options& options, std::string& error,
                  std::vector<std::string>& warnings);

// A name that the C library (through the runtime header) or the language
// already takes: a function named after its symbol must not use it as it stands.
bool is_reserved_c_name(std::string_view name);

// A --prefix names files in --out and C identifiers: letters, digits, '_' and
// '-' only, not starting with '-'.
bool is_valid_prefix(const std::string& prefix);

} // namespace N64Mavlen::tool
