#pragma once
// Section headers as the cross toolchain's objdump -h lists them: the oracle
// for where a linker put each section, in memory (VMA) and in the load image (LMA).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mips_harness {

struct ListedSection {
    std::string name;
    std::uint32_t size = 0;
    std::uint32_t vma = 0;
    std::uint32_t lma = 0;
    std::uint32_t file_offset = 0;
    bool loaded = false;  // LOAD among its flags: its contents are in the load image
};

// The sections of an `objdump -h` listing, in its order.
std::vector<ListedSection> parse_section_listing(const std::string& listing);

const ListedSection* find_listed(const std::vector<ListedSection>& sections, const std::string& name);

// The image `objcopy -O binary` wrote for those sections, from load address 0:
// objcopy starts its file at the lowest load address. Empty when unreadable.
std::vector<std::uint8_t> load_image(const std::vector<ListedSection>& sections, const std::string& objcopy_file);

} // namespace mips_harness
