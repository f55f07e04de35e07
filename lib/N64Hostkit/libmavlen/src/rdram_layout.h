#pragma once
// The emulated RAM as translated code sees it: a 32-bit guest word sits in host
// byte order at its own 4-aligned offset, so the byte at guest address A lives
// at host offset A XOR 3. The direct segment (the whole emulated RAM) maps
// directly; the transfers of the runtime check every address against it.
#include "mavlen.h"

#include <cstdint>

namespace mavlen::detail {

constexpr std::uint32_t direct_segment_base = MAVLEN_DIRECT_BASE;
constexpr std::uint32_t direct_segment_size = MAVLEN_DIRECT_SIZE;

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

// Whether every byte of guest [address, address + size) reaches the RAM.
inline bool rdram_range_reachable(std::uint8_t* rdram, std::uint32_t address, std::uint64_t size) {
    for (std::uint64_t i = 0; i < size; ++i) {
        if (rdram_byte(rdram, address + static_cast<std::uint32_t>(i)) == nullptr) return false;
    }
    return true;
}

// Ends the program when a transfer of `what` cannot reach all of its guest range:
// half a transfer reported as done would corrupt the game silently.
void require_rdram_range(std::uint8_t* rdram, std::uint32_t address, std::uint64_t size, const char* what);

} // namespace mavlen::detail
