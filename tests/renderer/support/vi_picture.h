#pragma once
// The VI registers of a 320-pixel-wide NTSC picture as games set them, for
// tests and benchmarks that need a VI showing an image.
#include "lumra/common/vi.h"

#include <cstdint>

namespace renderer_test {

inline Lumra::VI picture320(std::uint32_t status, std::uint32_t origin) {
    Lumra::VI vi;
    vi.status = status;
    vi.origin = origin;
    vi.width = 320;
    vi.hStart = (108u << 16) | 748u;
    vi.vStart = (37u << 16) | 511u;
    vi.xScaleRegister = 0x200;
    vi.yScaleRegister = 0x400;
    return vi;
}

} // namespace renderer_test
