/*
 * Checks how version text is parsed, printed and compared. Parsing reports success by its return
 * value and fills a Version passed in by the caller, so the tests look at both, for good and
 * malformed text.
 */
#include "mavlen/version.h"

#include <gtest/gtest.h>

namespace {

TEST(Version, ParsesNumbersAndSuffix) {
    // 65535 is accepted as a part, leading zeros do not mean octal (08 gives 8), and the suffix
    // keeps its - or + sign.
    const struct { const char* text; int major, minor, patch; const char* suffix; } cases[] = {
        {"0.5.0", 0, 5, 0, ""},
        {"1.2.3", 1, 2, 3, ""},
        {"1.2.3-rc1", 1, 2, 3, "-rc1"},
        {"1.2.3+x", 1, 2, 3, "+x"},
        {"65535.0.65535", 65535, 0, 65535, ""},
        {"007.08.9", 7, 8, 9, ""},
    };
    for (const auto& c : cases) {
        mavlen::Version v;
        ASSERT_TRUE(mavlen::Version::from_string(c.text, v)) << c.text;
        EXPECT_EQ(v.major, c.major);
        EXPECT_EQ(v.minor, c.minor);
        EXPECT_EQ(v.patch, c.patch);
        EXPECT_EQ(v.suffix, c.suffix);
    }
}

TEST(Version, RejectsMalformedTextAndLeavesOutputUnchanged) {
    for (const char* text : {"", "1.2", "1.2.", ".1.2", "1..2", "1.2.3x", "1.70000.0", "1.2.-3", "a.b.c", "1.2.3 "}) {
        // Filled with values that no text here contains, so a parse that writes before it fails
        // shows up.
        mavlen::Version v{9, 9, 9, "-keep"};
        EXPECT_FALSE(mavlen::Version::from_string(text, v)) << '"' << text << '"';
        EXPECT_EQ(v.major, 9);
        EXPECT_EQ(v.suffix, "-keep");
    }
}

TEST(Version, TextRoundTripsAndOrderIgnoresSuffix) {
    mavlen::Version v{1, 2, 3, "-beta"};
    EXPECT_EQ(v.to_string(), "1.2.3-beta");
    mavlen::Version a, b;
    ASSERT_TRUE(mavlen::Version::from_string("1.2.3-a", a));
    ASSERT_TRUE(mavlen::Version::from_string("1.2.3", b));
    EXPECT_TRUE(a == b);
    // The inner parentheses keep the macro from splitting its arguments at the commas within the
    // braces.
    EXPECT_LT((mavlen::Version{1, 2, 3, ""}), (mavlen::Version{1, 3, 0, ""}));
    // The major number decides first: 2.0.0 is above 1.99.99 although its other parts are smaller.
    EXPECT_GT((mavlen::Version{2, 0, 0, ""}), (mavlen::Version{1, 99, 99, ""}));
}

} // namespace
