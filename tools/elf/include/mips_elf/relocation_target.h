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

// For relocations[index], a R_MIPS_32, _26, _HI16 or _LO16 entry of the list that
// ends at list_end. `word` reads the relocated word at an address. A HI16 pairs
// with the next LO16 of its symbol in the list; a LO16 with the last HI16 of its
// symbol (kept in last_hi, symbol -> lui immediate), else with the symbol's
// rounded value. Other types give 0.
std::uint32_t relocation_target(const std::vector<ElfRelocation>& relocations, std::size_t index,
                                std::size_t list_end, std::uint32_t symbol_value,
                                const std::function<std::uint32_t(std::uint32_t)>& word,
                                std::map<std::uint32_t, std::uint32_t>& last_hi);

} // namespace mips_elf
