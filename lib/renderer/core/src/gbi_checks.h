#pragma once
// Checks the 3D command families share on values that come from display-list
// data: a refused command is logged and ignored, never run out of range.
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

} // namespace Lumra::gbi_checks
