#pragma once
// What the command families share on values that come from display-list data:
// the checks (a refused command is logged and ignored, never run out of range)
// and the decoding of the image commands.
#include "lumra/core/state.h"

#include <cstdint>
#include <cstdio>
#include <initializer_list>

namespace Lumra::gbi_checks {

constexpr std::uint32_t rspLightCount = 8;
constexpr std::uint32_t rspClipRatioCount = 4;

inline void refuse(State& state, const char* text, std::uint32_t value) {
    char buffer[200];
    std::snprintf(buffer, sizeof buffer, "Display list at 0x%08X: %s (%u); the command is ignored.",
                  state.displayListAddress, text, value);
    state.message(buffer);
}

inline bool verticesLoaded(State& state, std::initializer_list<std::uint32_t> indices) {
    for (std::uint32_t index : indices) {
        if (!state.vertexLoaded(index)) {
            refuse(state, "a command names a vertex slot that holds no vertex of this workload", index);
            return false;
        }
    }
    return true;
}

// The format, pixel size and width of a texture, colour or depth image command.
struct ImageArgs {
    std::uint8_t format, size;
    std::uint16_t width;
};
inline ImageArgs imageArgs(const DisplayList& c) {
    return {static_cast<std::uint8_t>(c.w0Bits(21, 3)), static_cast<std::uint8_t>(c.w0Bits(19, 2)),
            static_cast<std::uint16_t>(c.w0Bits(0, 12) + 1)};
}

} // namespace Lumra::gbi_checks
