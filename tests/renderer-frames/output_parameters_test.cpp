// The output settings of a workload: aspect, resolution multiplier and target rate rules.
#include "frames/output_parameters.h"

#include <gtest/gtest.h>

using namespace Lumra;
using UC = UserConfiguration;

// Each row pins one rule with numbers. Integer scaling takes 1080 / 240 = 4.5 up to 5, a view
// height of 0 gives the same 5 as 240, and a height of 30 is replaced by 60, so 480 / 60 = 8.
TEST(OutputParameters, Table) {
    struct Case {
        const char* name;
        UC::Resolution resolution;
        UC::AspectRatio aspect;
        UC::RefreshRate refresh;
        std::int32_t refreshTarget;
        std::uint32_t window[2];
        // With a rate of 0 the manual 144 passes unchanged, while a display at 60 caps it to 60.
        std::uint32_t displayRate;
        std::int32_t view[2];
        // Expanding raises only the horizontal scale: 1600 x 900 over a 4:3 view gives (16/9) /
        // (4/3) = 4/3 in x and 1 in y. An 800 x 900 window is narrower than 4:3, so the native
        // aspect stays.
        float nativeAspect, targetAspect, scaleX, scaleY;
        std::uint32_t targetRate;
    } cases[] = {
        {"no view height", UC::Resolution::WindowIntegerScale, UC::AspectRatio::Original, UC::RefreshRate::Original, 60,
         {1920, 1080}, 60, {320, 0}, 4.0f / 3.0f, 4.0f / 3.0f, 5, 5, 0},
        {"integer scale 1080 over 240", UC::Resolution::WindowIntegerScale, UC::AspectRatio::Original,
         UC::RefreshRate::Original, 60, {1920, 1080}, 60, {320, 240}, 4.0f / 3.0f, 4.0f / 3.0f, 5, 5, 0},
        {"height 30 uses 60", UC::Resolution::WindowIntegerScale, UC::AspectRatio::Original, UC::RefreshRate::Display,
         60, {640, 480}, 75, {40, 30}, 40.0f / 30.0f, 40.0f / 30.0f, 8, 8, 75},
        {"expand to a wide window", UC::Resolution::Original, UC::AspectRatio::Expand, UC::RefreshRate::Manual, 144,
         {1600, 900}, 60, {320, 240}, 4.0f / 3.0f, 16.0f / 9.0f, 4.0f / 3.0f, 1, 60},
        {"expand never narrows", UC::Resolution::Original, UC::AspectRatio::Expand, UC::RefreshRate::Manual, 144,
         {800, 900}, 0, {320, 240}, 4.0f / 3.0f, 4.0f / 3.0f, 1, 1, 144},
        {"no window yet", UC::Resolution::WindowIntegerScale, UC::AspectRatio::Expand, UC::RefreshRate::Original, 60,
         {0, 0}, 0, {320, 240}, 4.0f / 3.0f, 4.0f / 3.0f, 1, 1, 0},
    };
    for (const Case& c : cases) {
        UC user;
        user.resolution = c.resolution;
        user.aspectRatio = c.aspect;
        user.refreshRate = c.refresh;
        user.refreshRateTarget = c.refreshTarget;
        EmulatorConfiguration emulator;
        // Set for every row, so the flag must reach the result whatever the other settings are.
        emulator.dither.postBlendNoiseNegative = true;
        OutputInputs in{&user, &emulator, c.window[0], c.window[1], c.displayRate, c.view[0], c.view[1]};
        const OutputParameters p = computeOutputParameters(in);
        EXPECT_FLOAT_EQ(p.nativeAspect, c.nativeAspect) << c.name;
        EXPECT_FLOAT_EQ(p.targetAspect, c.targetAspect) << c.name;
        EXPECT_FLOAT_EQ(p.resolutionScale[0], c.scaleX) << c.name;
        EXPECT_FLOAT_EQ(p.resolutionScale[1], c.scaleY) << c.name;
        EXPECT_EQ(p.targetRate, c.targetRate) << c.name;
        EXPECT_TRUE(p.postBlendNoiseNegative) << c.name;
    }
}

TEST(OutputParameters, ExtendedAspectPercentage) {
    UC user;
    user.aspectRatio = UC::AspectRatio::Expand;
    user.extAspectRatio = UC::AspectRatio::Manual;
    user.extAspectTarget = 1.5555556;  // halfway between 4:3 and 16:9
    // The inputs hold a pointer to user, so later changes to it reach the next call without
    // rebuilding them.
    OutputInputs in{&user, nullptr, 1600, 900, 60, 320, 240};
    EXPECT_NEAR(computeOutputParameters(in).extAspectPercentage, 0.5f, 1e-5f);
    user.extAspectTarget = 3.0;
    EXPECT_FLOAT_EQ(computeOutputParameters(in).extAspectPercentage, 1.0f);
    user.extAspectTarget = 1.0;  // narrower than native
    EXPECT_FLOAT_EQ(computeOutputParameters(in).extAspectPercentage, 0.0f);
    user.extAspectRatio = UC::AspectRatio::Expand;
    EXPECT_FLOAT_EQ(computeOutputParameters(in).extAspectPercentage, 1.0f);
    user.extAspectRatio = UC::AspectRatio::Original;
    EXPECT_FLOAT_EQ(computeOutputParameters(in).extAspectPercentage, 0.0f);
}
