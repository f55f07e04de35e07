#pragma once
// One display-list command: 8 bytes of emulated RAM read in place. RAM holds 32-bit
// words in host order, so w0 is the first word as the game wrote it and its top byte
// (the byte at offset 3 of the record) is the command byte.
#include <cstdint>

namespace Lumra {

struct DisplayList {
    std::uint32_t w0;
    std::uint32_t w1;

    static std::uint32_t bits(std::uint32_t word, std::uint8_t position, std::uint8_t width) {
        if (width == 0) return 0;
        const std::uint32_t mask = width >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu << (width % 32));
        return (word >> (position % 32)) & mask;
    }
    std::uint32_t w0Bits(std::uint8_t position, std::uint8_t width) const { return bits(w0, position, width); }
    std::uint32_t w1Bits(std::uint8_t position, std::uint8_t width) const { return bits(w1, position, width); }
    std::uint8_t command() const { return static_cast<std::uint8_t>(w0 >> 24); }
};
static_assert(sizeof(DisplayList) == 8);

class State;
using GBIHandler = void (*)(State& state, DisplayList*& cursor);
using GBIResetHook = void (*)(State& state);

} // namespace Lumra
