// The shared frame resources: size and configuration flags, display candidates, and
// the interpolation-record hand-over between a producer and a presenting thread.
#include "lumra/core/shared_resources.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

TEST(SharedResources, SizeAndConfigurationFlags) {
    Lumra::SharedResources shared;
    EXPECT_TRUE(shared.configChanged);
    EXPECT_TRUE(shared.configNeedsReset);
    EXPECT_FALSE(shared.configApplied);
    std::lock_guard lock(shared.configMutex);
    shared.setSwapChainSize(1280, 720);
    EXPECT_TRUE(shared.sizeChanged);
    // Cleared by hand, so that the second call with the same size can be seen to leave it alone.
    shared.sizeChanged = false;
    shared.setSwapChainSize(1280, 720);
    EXPECT_FALSE(shared.sizeChanged);
    Lumra::UserConfiguration c;
    c.antialiasing = Lumra::UserConfiguration::Antialiasing::MSAA4X;
    shared.configApplied = true;
    shared.updateUserConfiguration(c, false);
    // The flag has been true since construction, so the update overwrites it with its argument
    // instead of only ever raising it.
    EXPECT_FALSE(shared.configNeedsReset);  // render targets survive it
    EXPECT_FALSE(shared.configApplied);
    EXPECT_EQ(shared.userConfig.antialiasing, Lumra::UserConfiguration::Antialiasing::MSAA4X);
    shared.updateUserConfiguration(c, true);
    EXPECT_TRUE(shared.configNeedsReset);
}

TEST(SharedResources, DisplayCandidatesAreListedOnce) {
    Lumra::SharedResources shared;
    std::lock_guard lock(shared.renderTargetMutex);
    // 0x300000 comes twice and keeps its first place in the list; after the clear it is accepted
    // again.
    for (std::uint32_t a : {0x300000u, 0x200000u, 0x300000u, 0x100000u}) shared.addDisplayCandidate(a);
    EXPECT_EQ(shared.displayCandidates, (std::vector<std::uint32_t>{0x300000, 0x200000, 0x100000}));
    shared.clearDisplayCandidates();
    shared.addDisplayCandidate(0x300000);
    EXPECT_EQ(shared.displayCandidates.size(), 1u);
}

TEST(SharedResources, FreshRecordWaitsForItsFirstFrameOrFinal) {
    Lumra::SharedResources shared;
    shared.beginInterpolation(true, 3);
    const auto fresh = shared.currentInterpolation();
    EXPECT_EQ(fresh.presented, 0u);
    EXPECT_EQ(fresh.ready, 0u);
    EXPECT_EQ(fresh.total, 3u);

    std::vector<std::uint32_t> shown;
    std::thread presenter([&] {
        for (std::uint32_t k = 0; k < 3; ++k) {
            // The wait fails for k = 2, as the record is final with two frames ready. Frames 0 and
            // 1 must be handed out even when final is set before the presenter reaches them, so
            // shown is the same however the threads interleave.
            if (!shared.waitForFrame(k)) break;
            shown.push_back(k);
            // The argument is a count of frames presented, not an index, hence k + 1.
            shared.framePresented(k + 1);
        }
    });
    shared.frameReady();
    shared.frameReady();
    shared.finishInterpolation(true);  // the third frame is abandoned
    // The join has to come before shown is read, because the presenter fills it without a lock.
    presenter.join();
    EXPECT_EQ(shown, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_TRUE(shared.currentInterpolation().final);
    // Reusing the record waits until what was ready has been presented (it has).
    shared.beginInterpolation(false, 1);
    EXPECT_EQ(shared.currentInterpolation().ready, 0u);
    EXPECT_FALSE(shared.currentInterpolation().final);
}

} // namespace
