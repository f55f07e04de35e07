#pragma once
// The emulated RAM as translated code sees it: a 32-bit guest word sits in host
// byte order at its own 4-aligned offset, so the byte at guest address A lives
// at host offset A XOR 3. Guest 0x80000000-0x8FFFFFFF maps directly.
#include <cstdint>

namespace mavlen::detail {

constexpr std::uint32_t direct_segment_base = 0x80000000u;
constexpr std::uint32_t direct_segment_size = 0x10000000u;

// Translates guest addresses outside the direct segment into it (the TLB
// lookup); null until the contract's lookup is installed.
using AddressTranslator = std::uint64_t (*)(std::uint64_t address);
extern AddressTranslator address_translator;

// Host byte of guest byte `address`, or null when the address cannot be mapped.
inline std::uint8_t* rdram_byte(std::uint8_t* rdram, std::uint32_t address) {
    if (address - direct_segment_base >= direct_segment_size) {
        if (address_translator == nullptr) return nullptr;
        address = static_cast<std::uint32_t>(
            address_translator(static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(address)))));
        if (address - direct_segment_base >= direct_segment_size) return nullptr;
    }
    return rdram + ((address - direct_segment_base) ^ 3u);
}

} // namespace mavlen::detail
