// Colour and depth conversions over their whole input range, against the RDP's
// documented formats: the 5-bit channels widened by bit replication (and back losslessly), and the depth
// decompression table (exponent -> shift and offset of the 18-bit depth).
#include "lumra/common/conversions.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>

namespace {

TEST(Conversions, Rgba5551WholeRange) {
    for (std::uint32_t v = 0; v <= 0xFFFF; ++v) {
        const Lumra::float4 f = Lumra::rgba5551ToFloat4(static_cast<std::uint16_t>(v));
        const std::uint32_t channels[3] = {(v >> 11) & 31, (v >> 6) & 31, (v >> 1) & 31};
        for (int c = 0; c < 3; ++c) {
            // 5 bits to 8 by repeating the channel's top bits below it.
            const double expected = (channels[c] * 8 + channels[c] / 4) / 255.0;
            ASSERT_NEAR(f[c], expected, 1e-6) << std::hex << v;
        }
        ASSERT_EQ(f.w, (v & 1) ? 1.0f : 0.0f);
        // Back again: every 16-bit value survives the round trip.
        ASSERT_EQ(Lumra::float4ToRGBA5551(f), v) << std::hex << v;
    }
    const auto c = Lumra::rgba5551ToFloat4(0x0842);
    EXPECT_FLOAT_EQ(c.x, 8.0f / 255.0f);
    EXPECT_FLOAT_EQ(c.w, 0.0f);
}

TEST(Conversions, Rgba8EveryChannelValue) {
    for (std::uint32_t b = 0; b < 256; ++b) {
        for (int shift : {24, 16, 8, 0}) {
            const std::uint32_t v = b << shift;
            const Lumra::float4 f = Lumra::rgba8ToFloat4(v);
            ASSERT_FLOAT_EQ(f[(24 - shift) / 8], static_cast<float>(b) / 255.0f);
            ASSERT_EQ(Lumra::float4ToRGBA8(f), v);
        }
    }
    EXPECT_EQ(Lumra::float4ToRGBA8({0.5f, 0.5f, 0.5f, 0.5f}), 0x7F7F7F7Fu);
    EXPECT_EQ(Lumra::float4ToRGBA8({2.0f, -1.0f, 0.0f, 1.0f}), 0xFF0000FFu);
    // Fractions above one half round up, one half itself goes down.
    EXPECT_EQ(Lumra::float4ToRGBA8({127.6f / 255.0f, 127.4f / 255.0f, 0, 0}) >> 16, 0x807Fu);
    const auto red = Lumra::rgba8ToFloat4(0x80FF0000);
    EXPECT_FLOAT_EQ(red.x, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(red.y, 1.0f);
}

TEST(Conversions, DepthWholeRange) {
    struct Entry {
        std::uint32_t shift, offset;
    };
    const Entry table[8] = {{6, 0x00000}, {5, 0x20000}, {4, 0x30000}, {3, 0x38000},
                            {2, 0x3C000}, {1, 0x3E000}, {0, 0x3F000}, {0, 0x3F800}};
    float previous = -1.0f;
    for (std::uint32_t z = 0; z <= 0xFFFF; ++z) {
        const std::uint32_t e = z >> 13, m = (z >> 2) & 0x7FF;
        const double expected = static_cast<double>((m << table[e].shift) + table[e].offset) / 262143.0;
        const float got = Lumra::depthToFloat(static_cast<std::uint16_t>(z));
        ASSERT_NEAR(got, expected, 1e-7) << std::hex << z;
        // Compressed depth is monotonic, and the two delta bits change nothing.
        ASSERT_GE(got, previous) << std::hex << z;
        previous = got;
        ASSERT_EQ(got, Lumra::depthToFloat(static_cast<std::uint16_t>(z & ~3u)));
    }
    EXPECT_EQ(Lumra::depthToFloat(0), 0.0f);
    EXPECT_EQ(Lumra::depthToFloat(0xFFFC), 1.0f);
}

} // namespace
