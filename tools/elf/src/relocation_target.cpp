/*
 * Works out what address a relocated word refers to, joining the two halves that MIPS splits
 * across a HI16 and a LO16 instruction. The constructor finds the following LO16 of each entry in
 * advance, while target() remembers the latest HI16 as it goes, so entries must be asked for in
 * list order. The relocation vector is held by reference and has to outlive the list.
 */
#include "mips_elf/relocation_target.h"

#include <unordered_map>

namespace mips_elf {

namespace {
// Sign-extends as the MIPS instruction does with its immediate: 0x8000 becomes -32768.
std::int32_t low_half(std::uint32_t word) { return std::int16_t(word & 0xFFFF); }
} // namespace

RelocationList::RelocationList(const std::vector<ElfRelocation>& relocations, std::size_t begin, std::size_t end)
    : relocations_(relocations), begin_(begin), end_(end), next_lo16_(end - begin, end) {
    // From the end: the LO16 last seen for a symbol is the next one after each entry.
    std::unordered_map<std::uint32_t, std::size_t> next;
    // The lookup comes before the entry is recorded, so a LO16 never pairs with itself. Indices
    // count from the start of the whole vector, not from `begin`.
    for (std::size_t i = end; i-- > begin;) {
        const auto it = next.find(relocations[i].symbol);
        if (it != next.end()) next_lo16_[i - begin] = it->second;
        if (relocations[i].type == r_mips_lo16) next[relocations[i].symbol] = i;
    }
}

std::uint32_t RelocationList::target(std::size_t index, std::uint32_t symbol_value,
                                     const std::function<std::uint32_t(std::uint32_t)>& word) {
    const ElfRelocation& r = relocations_[index];
    const std::uint32_t w = word(r.offset);
    switch (r.type) {
    case r_mips_32: return w;
    // A jump keeps the top four bits of the delay slot's address: the word 0x0C000400 at
    // 0x80001000 refers to 0x80001000.
    case r_mips_26: return ((r.offset + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
    case r_mips_hi16: {
        // Kept for the LO16 entries that follow, several of which may share this one HI16.
        last_hi_[r.symbol] = w & 0xFFFF;
        const std::size_t lo = paired_lo16(index);
        const std::int32_t low = lo < end_ ? low_half(word(relocations_[lo].offset)) : 0;
        // A negative low half borrows from the high one: 0x8001 with 0x8000 gives 0x80010000 -
        // 0x8000 = 0x80008000. Without a paired LO16 the low half counts as 0.
        return ((w & 0xFFFF) << 16) + std::uint32_t(low);
    }
    case r_mips_lo16: {
        const auto hi = last_hi_.find(r.symbol);
        // Adding 0x8000 rounds the high half up when the low half will be negative: for 0x80018000
        // it is 0x80020000, and the low half -0x8000 leads back to the value.
        const std::uint32_t high = hi != last_hi_.end() ? hi->second << 16 : ((symbol_value + 0x8000) & 0xFFFF0000u);
        return high + std::uint32_t(low_half(w));
    }
    default: return 0;
    }
}

} // namespace mips_elf
