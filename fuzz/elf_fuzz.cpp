// fuzz-libs: N64MavlenTranslateLib
// The translation tool's ELF input: the reader, the checks of symbols,
// sections and relocations against each other, and the translation context
// built from what passes them. None may crash, hang or allocate without bound.
#include "program.h"
#include "validate.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    auto elf = mips_elf::ElfFile::parse(std::vector<std::uint8_t>(data, data + size), "input.elf", &error);
    if (!elf) return 0;
    N64Mavlen::tool::Options options;
    options.elf_path = "input.elf";
    options.symbol_names = size % 2 == 0;
    if (const auto* text = elf->section(".text"); text != nullptr && size % 3 == 0) options.relocatable.insert(".text");
    std::vector<std::string> warnings;
    if (!N64Mavlen::tool::validate_elf(*elf, options, error, warnings)) return 0;
    N64Mavlen::tool::Program program;
    N64Mavlen::tool::build_context(*elf, options, program, error);
    return 0;
}
