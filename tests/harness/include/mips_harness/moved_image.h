#pragma once
// An ELF's loaded sections, each moved by a distance of its own, with the
// relocations the link kept (--emit-relocs) applied as the MIPS ELF ABI
// describes them: what a loader that places sections apart leaves in memory,
// for running the original code in unicorn at the places translated code runs.
#include "mips_harness/elf_file.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mips_harness {

struct MovedSection {
    std::string name;
    std::uint32_t link_address = 0;
    std::uint32_t address = 0;       // where it now lies
    std::vector<std::uint8_t> bytes;  // its contents, relocated; zeros for NOBITS
};

// `distance` gives each allocated section with contents or bss its move, a
// multiple of 0x10000, so that a HI16 half moves by the upper half of the
// distance and its LO16 halves stay. Throws std::runtime_error for another
// distance, a relocation type other than 32, 26, HI16 and LO16, or a jump
// that the move takes out of its 256 MiB region.
std::vector<MovedSection> move_sections(const ElfFile& elf,
                                        const std::function<std::uint32_t(const ElfSection&)>& distance);

} // namespace mips_harness
