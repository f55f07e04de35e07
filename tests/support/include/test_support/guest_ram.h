#pragma once
// The emulated RAM of a test process, reserved once the way the runtime start
// reserves it, and guest bytes in the console's order in and out of it.
#include "mips_elf/elf_file.h"

#include <cstdint>
#include <span>
#include <vector>

namespace test_support {

// Reserved on first use; throws when it cannot be.
std::uint8_t* guest_ram();

void write_guest(std::uint8_t* ram, std::uint32_t address, std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> read_guest(std::uint8_t* ram, std::uint32_t address, std::uint32_t size);

// Every loadable section of the ELF at its address, bss zeroed.
void load_sections(std::uint8_t* ram, const mips_elf::ElfFile& elf);

} // namespace test_support
