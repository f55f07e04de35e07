#pragma once
// The RDP's packed colours and compressed depth to and from floats.
#include "lumra/common/math.h"

#include <cstdint>

namespace Lumra {

float4 rgba5551ToFloat4(std::uint16_t v);
float4 rgba8ToFloat4(std::uint32_t v);
std::uint32_t float4ToRGBA8(const float4& c);
std::uint16_t float4ToRGBA5551(const float4& c);
float depthToFloat(std::uint16_t z);

} // namespace Lumra
