/*
 * Checks how VI register words turn into the values a renderer needs: pixel size, visibility,
 * gamma, field address, shown rectangle and refresh rate. The tests alter single registers of a
 * known picture and take a fresh one where earlier changes must not carry over.
 */
#include "lumra/common/vi.h"
#include "vi_picture.h"

#include <gtest/gtest.h>

namespace {

Lumra::VI picture320() { return renderer_test::picture320(0x0000320E, 0x00200000); }  // 16-bit, gamma on

TEST(VideoInterface, PixelSizeVisibilityGamma) {
    Lumra::VI vi;
    // The low two status bits decide alone: 0x10001 has type 1 and so size 0, whatever its upper
    // bits.
    const struct {
        std::uint32_t status, size;
    } sizes[] = {{0, 0}, {1, 0}, {2, 2}, {3, 3}, {0xFFFFFFF3u, 3}, {0x10001u, 0}};
    for (const auto& c : sizes) {
        vi.status = c.status;
        EXPECT_EQ(vi.pixelSize(), c.size) << c.status;
    }
    vi = picture320();
    EXPECT_TRUE(vi.isVisible());
    EXPECT_FLOAT_EQ(vi.gamma(), 0.45454544f);
    vi.status &= ~8u;
    EXPECT_FLOAT_EQ(vi.gamma(), 1.0f);
    vi.hStart &= 0xFFFF;
    EXPECT_FALSE(vi.isVisible());
    vi = picture320();
    vi.status &= ~3u;
    EXPECT_FALSE(vi.isVisible());
    EXPECT_FLOAT_EQ(picture320().xScale(), 2.0f);
    Lumra::VI offsets = picture320();
    offsets.yScaleRegister = (512u << 16) | 0x400;
    EXPECT_FLOAT_EQ(offsets.yOffset(), 0.5f);
}

TEST(VideoInterface, OriginForField) {
    Lumra::VI vi = picture320();
    // One line back: 320 pixels of 2 bytes are 640 bytes.
    EXPECT_EQ(vi.originForField(), 0x00200000u - 640u);
    vi.status |= 0x40;
    vi.current = 1;
    // With the serrate bit set and an odd current line, the step is two lines.
    EXPECT_EQ(vi.originForField(), 0x00200000u - 1280u);
    vi.origin = 1000;
    // Here 1000 - 1280 would wrap around, so the origin is returned unchanged.
    EXPECT_EQ(vi.originForField(), 1000u);
    vi.status = (vi.status & ~3u) | 1;
    vi.origin = 0x1234;
    EXPECT_EQ(vi.originForField(), 0x1234u);
}

TEST(VideoInterface, ViewRectangle) {
    Lumra::VI vi = picture320();
    // Across, (748 - 108) * 0x200 / 1024 = 320. Down, 511 - 37 = 474 half-lines make 237 lines,
    // raised to 240.
    EXPECT_EQ(vi.viewRectangle(), (std::array<std::int32_t, 4>{320, 240, 0, 0}));
    vi.yScaleRegister = 0;
    EXPECT_EQ(vi.viewRectangle(), (std::array<std::int32_t, 4>{0, 0, 0, 0}));
    vi = picture320();
    vi.vStart = (37u << 16) | 517u;  // 480 lines: h = 240 rounds up to 244
    EXPECT_EQ(vi.viewRectangle()[1], 244);
    vi.vStart = (37u << 16) | 507u;  // h = 235 -> 236
    EXPECT_EQ(vi.viewRectangle()[1], 236);
    // A serrated 640-wide framebuffer over a span that shows 320: both fields in one.
    vi = picture320();
    vi.status |= 0x40;
    vi.width = 640;
    vi.xScaleRegister = 0x400;
    vi.hStart = (108u << 16) | 428u;
    EXPECT_EQ(vi.viewRectangle()[0], 320);
}

TEST(VideoInterface, ComparisonsAndHistory) {
    const Lumra::VI a = picture320();
    Lumra::VI b = a;
    EXPECT_FALSE(a.differs(b));
    b.current = 5;
    EXPECT_TRUE(a.differs(b));
    EXPECT_TRUE(a.sameOutputGeometry(b));
    b.xScaleRegister = 0x201;
    EXPECT_FALSE(a.sameOutputGeometry(b));
    b = a;
    b.extra = 99;  // not a register
    EXPECT_FALSE(a.differs(b));

    Lumra::VIHistory history;
    EXPECT_EQ(history.current().origin, 0u);
    EXPECT_EQ(history.estimateRefreshRate(), 0u);
    history.push(a, 320);
    EXPECT_EQ(history.current().origin, a.origin);
    EXPECT_EQ(history.current().extra, 320u);
    EXPECT_EQ(history.entry(1).width, 320u);
    // The history isn't cleared between rows, so older counts must not leak in: 1, 1, 1 gives 60
    // right after three zeros. Mixed or zero counts give 0, and 60 / 7 is cut to 8.
    const struct {
        std::uint32_t counts[3];
        std::uint32_t rate;
    } rates[] = {{{2, 2, 2}, 30}, {{2, 2, 3}, 0}, {{0, 0, 0}, 0}, {{1, 1, 1}, 60}, {{7, 7, 7}, 8}};
    for (const auto& c : rates) {
        for (std::uint32_t n : c.counts) history.pushFrameCount(n);
        EXPECT_EQ(history.estimateRefreshRate(), c.rate);
    }
}

} // namespace
