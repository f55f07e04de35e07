/*
 * Checks a rectangle whose corners are integers in quarters of a pixel. A default rectangle is
 * null, so merging into it yields the other rectangle and intersecting with it yields null again.
 * An inverted rectangle counts as null too, which is how a disjoint intersection shows itself,
 * while one with no width is merely empty. The later tests fix how edges round to whole pixels.
 */
#include "lumra/common/fixed_rect.h"

#include <gtest/gtest.h>

namespace {

using Lumra::FixedRect;

TEST(FixedRect, NullAndEmpty) {
    FixedRect r;
    EXPECT_TRUE(r.isNull());
    EXPECT_TRUE(r.isEmpty());
    r.merge({0, 0, 4, 4});
    EXPECT_EQ(r, FixedRect(0, 0, 4, 4));
    EXPECT_FALSE(r.isNull());
    const FixedRect line(8, 8, 8, 20);
    EXPECT_TRUE(line.isEmpty());
    EXPECT_FALSE(line.isNull());
    EXPECT_TRUE(FixedRect(5, 0, 4, 10).isNull());  // any inverted rectangle is null
    r.reset();
    EXPECT_EQ(r, FixedRect());
}

TEST(FixedRect, MergeAndIntersection) {
    FixedRect a(0, 0, 8, 8);
    a.merge(FixedRect());  // null changes nothing
    EXPECT_EQ(a, FixedRect(0, 0, 8, 8));
    // The larger upper left and the smaller lower right are taken: max(0, 12) = 12 and min(8, 16)
    // = 8.
    const FixedRect disjoint = a.intersection({12, 12, 16, 16});
    EXPECT_EQ(disjoint, FixedRect(12, 12, 8, 8));
    EXPECT_TRUE(disjoint.isNull());
    EXPECT_EQ(a.intersection({4, -4, 20, 6}), FixedRect(4, 0, 8, 6));
    EXPECT_EQ(a.intersection(FixedRect()), FixedRect());
    EXPECT_EQ(FixedRect().intersection(a), FixedRect());
}

TEST(FixedRect, ContainsIncludesTheLowerRightCorner) {
    const FixedRect r(0, 0, 4, 4);
    EXPECT_TRUE(r.contains(4, 4));
    EXPECT_TRUE(r.contains(0, 0));
    EXPECT_FALSE(r.contains(5, 4));
    EXPECT_FALSE(FixedRect().contains(0, 0));
    EXPECT_TRUE(r.fullyContains({1, 1, 4, 4}));
    EXPECT_FALSE(r.fullyContains({1, 1, 5, 4}));
}

TEST(FixedRect, PixelEdges) {
    const struct {
        std::int32_t value;
        bool ceil;
        std::int32_t pixel;
    } cases[] = {{-1, false, -1}, {5, true, 2}, {5, false, 1}, {8, true, 2}, {8, false, 2}, {-5, true, -1},
                 {0x7FFFFFFF, true, 0x20000000}};
    // 5 is 1.25 pixels, so it rounds to 1 or 2. The largest value must round up without
    // overflowing, which adding 3 first would do.
    for (const auto& c : cases) {
        const FixedRect r(c.value, c.value, c.value, c.value);
        EXPECT_EQ(r.left(c.ceil), c.pixel) << c.value;
        EXPECT_EQ(r.bottom(c.ceil), c.pixel) << c.value;
    }
    EXPECT_EQ(FixedRect(1, 0, 9, 0).width(true, true), 2);
    EXPECT_EQ(FixedRect(1, 0, 9, 0).width(false, false), 2);
    EXPECT_EQ(FixedRect(0, 1, 0, 10).height(false, true), 3);
}

TEST(FixedRect, Scaled) {
    // Edges widen to whole pixels before and after scaling: 10 becomes 3 pixels, times 1.5 is 4.5,
    // then 5 pixels or 20.
    EXPECT_EQ(FixedRect(2, 2, 10, 10).scaled(1.5f, 1.5f), FixedRect(0, 0, 20, 20));
    EXPECT_EQ(FixedRect(4, 8, 16, 12).scaled(2.0f, 0.5f), FixedRect(8, 4, 32, 8));
}

} // namespace
