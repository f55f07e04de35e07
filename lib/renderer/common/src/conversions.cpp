/*
 * Converts packed colours and depth to floats from 0 to 1, and colours back. Both packing
 * functions go through channelToByte(), which clamps and rounds; the 5551 one then drops the low
 * three bits, which undoes widen5(), so a 5551 colour survives the round trip.
 */
#include "lumra/common/conversions.h"

#include <algorithm>
#include <cmath>

namespace Lumra {

namespace {

std::uint32_t channelToByte(float c) {
    const float v = std::min(std::max(c * 255.0f, 0.0f), 255.0f);
    const float whole = std::trunc(v);
    // A fraction of exactly one half rounds down, anything above it up.
    return static_cast<std::uint32_t>(whole) + static_cast<std::uint32_t>(std::trunc((v - whole) * 1.9999999f));
}

float widen5(std::uint32_t c5) { return static_cast<float>((c5 << 3) | (c5 >> 2)) / 255.0f; }

} // namespace

float4 rgba5551ToFloat4(std::uint16_t v) {
    return {widen5((v >> 11) & 0x1F), widen5((v >> 6) & 0x1F), widen5((v >> 1) & 0x1F), (v & 1) ? 1.0f : 0.0f};
}

float4 rgba8ToFloat4(std::uint32_t v) {
    return {static_cast<float>((v >> 24) & 0xFF) / 255.0f, static_cast<float>((v >> 16) & 0xFF) / 255.0f,
            static_cast<float>((v >> 8) & 0xFF) / 255.0f, static_cast<float>(v & 0xFF) / 255.0f};
}

std::uint32_t float4ToRGBA8(const float4& c) {
    return channelToByte(c.x) << 24 | channelToByte(c.y) << 16 | channelToByte(c.z) << 8 | channelToByte(c.w);
}

std::uint16_t float4ToRGBA5551(const float4& c) {
    return static_cast<std::uint16_t>((channelToByte(c.x) >> 3) << 11 | (channelToByte(c.y) >> 3) << 6 |
                                      (channelToByte(c.z) >> 3) << 1 | (channelToByte(c.w) != 0 ? 1 : 0));
}

float depthToFloat(std::uint16_t z) {
    const std::uint32_t e = z >> 13;
    const std::uint32_t m = (z >> 2) & 0x7FF;
    // The exponent picks a segment whose step halves each time: e = 0 starts at 0 with steps of
    // 64, e = 1 at 0x20000 with steps of 32. Exponents 6 and 7 both step by 1, and the largest
    // input reaches 0x3FFFF, hence 1.0.
    const std::uint32_t depth = e <= 6 ? (m << (6 - e)) + 0x40000 - (0x40000 >> e) : m + 0x40000 - (0x40000 >> 7);
    return static_cast<float>(depth) / 262143.0f;
}

} // namespace Lumra
