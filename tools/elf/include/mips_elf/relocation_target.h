#pragma once
// The address a MIPS relocation refers to, worked out from the relocated words
// of one section's relocation list.
#include "mips_elf/elf_file.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace mips_elf {

inline constexpr std::uint32_t r_mips_32 = 2;
inline constexpr std::uint32_t r_mips_26 = 4;
inline constexpr std::uint32_t r_mips_hi16 = 5;
inline constexpr std::uint32_t r_mips_lo16 = 6;

// One relocation section's list, relocations[begin, end). A HI16 pairs with
// the next LO16 of its symbol in the list; a LO16 with the last HI16 of its
// symbol before it, else with the symbol's rounded value. The pairs are found
// in one pass, so a list of any length costs time in proportion to it.
class RelocationList {
public:
    RelocationList(const std::vector<ElfRelocation>& relocations, std::size_t begin, std::size_t end);

    // The target of relocations[index], a R_MIPS_32, _26, _HI16 or _LO16 entry
    // of the list (other types give 0); `word` reads the relocated word at an
    // address. Entries are asked for in list order.
    std::uint32_t target(std::size_t index, std::uint32_t symbol_value,
                         const std::function<std::uint32_t(std::uint32_t)>& word);

    // The LO16 entry a HI16 at `index` pairs with, or the list's end.
    std::size_t paired_lo16(std::size_t index) const { return next_lo16_[index - begin_]; }

private:
    const std::vector<ElfRelocation>& relocations_;
    std::size_t begin_;
    std::size_t end_;
    std::vector<std::size_t> next_lo16_;         // per entry: the next LO16 of its symbol, or end_
    std::map<std::uint32_t, std::uint32_t> last_hi_;  // symbol -> lui immediate of its last HI16
};

} // namespace mips_elf
