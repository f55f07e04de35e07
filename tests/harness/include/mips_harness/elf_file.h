#pragma once
// The harness reads ELF files with the tools' reader.
#include "mips_elf/elf_file.h"

namespace mips_harness {

using mips_elf::ElfFile;
using mips_elf::ElfProgramHeader;
using mips_elf::ElfRelocation;
using mips_elf::ElfSection;
using mips_elf::ElfSymbol;

} // namespace mips_harness
