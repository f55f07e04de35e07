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
};

// The sections of an `objdump -h` listing, in its order.
std::vector<ListedSection> parse_section_listing(const std::string& listing);

const ListedSection* find_listed(const std::vector<ListedSection>& sections, const std::string& name);

} // namespace mips_harness
