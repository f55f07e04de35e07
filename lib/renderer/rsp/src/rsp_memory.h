#pragma once
// Reads of the console's big-endian data through the host-word image of emulated RAM
// (byte k at k XOR 3), each range checked against the mapped RAM first.
#include "lumra/core/state.h"

#include <cstdint>

namespace Lumra::rsp_detail {

// Copies length console bytes at address in console order; false when unmapped.
inline bool readConsole(const State& state, std::uint32_t address, std::uint32_t length, std::uint8_t* out) {
    if (state.rdramPointer(address, length) == nullptr) return false;
    // The XOR can reach three bytes past the range within the same word.
    if (state.rdramPointer(address & ~3u, ((address + length + 3) & ~3u) - (address & ~3u)) == nullptr) return false;
    for (std::uint32_t i = 0; i < length; ++i) out[i] = state.rdram[(address + i) ^ 3];
    return true;
}

inline std::int16_t s16(const std::uint8_t* b) { return static_cast<std::int16_t>(b[0] << 8 | b[1]); }
inline std::uint32_t u32(const std::uint8_t* b) {
    return static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
           static_cast<std::uint32_t>(b[2]) << 8 | b[3];
}

} // namespace Lumra::rsp_detail
