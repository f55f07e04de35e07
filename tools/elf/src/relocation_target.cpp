#include "mips_elf/relocation_target.h"

namespace mips_elf {

namespace {
std::int32_t low_half(std::uint32_t word) { return std::int16_t(word & 0xFFFF); }
} // namespace

std::uint32_t relocation_target(const std::vector<ElfRelocation>& relocations, std::size_t index,
                                std::size_t list_end, std::uint32_t symbol_value,
                                const std::function<std::uint32_t(std::uint32_t)>& word,
                                std::map<std::uint32_t, std::uint32_t>& last_hi) {
    const ElfRelocation& r = relocations[index];
    const std::uint32_t w = word(r.offset);
    switch (r.type) {
    case r_mips_32: return w;
    case r_mips_26: return ((r.offset + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
    case r_mips_hi16: {
        last_hi[r.symbol] = w & 0xFFFF;
        std::int32_t low = 0;
        for (std::size_t j = index + 1; j < list_end; ++j) {
            if (relocations[j].type == r_mips_lo16 && relocations[j].symbol == r.symbol) {
                low = low_half(word(relocations[j].offset));
                break;
            }
        }
        return ((w & 0xFFFF) << 16) + std::uint32_t(low);
    }
    case r_mips_lo16: {
        const auto hi = last_hi.find(r.symbol);
        const std::uint32_t high = hi != last_hi.end() ? hi->second << 16 : ((symbol_value + 0x8000) & 0xFFFF0000u);
        return high + std::uint32_t(low_half(w));
    }
    default: return 0;
    }
}

} // namespace mips_elf
