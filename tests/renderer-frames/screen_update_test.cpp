// Screen updates: which vertical interrupts publish a present, the VI history, the
// id stamps, Present Early mode, the paused debugger's replay, and RDRAM copies at the
// end of memory. The queues are not started: their rings take the presents.
#include "frames/screen_update.h"
#include "vi_picture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Lumra;

namespace {

VI picture(std::uint32_t status = 0x00003202) {  // 16-bit
    return renderer_test::picture320(status, 0x1000);
}

struct Screen {
    std::vector<std::uint8_t> rdram = std::vector<std::uint8_t>(0x100000, 0x11);
    EnhancementConfiguration enhancement;
    WorkloadQueue workloads;
    PresentQueue presents;
    int ramWriteCalls = 0;
    bool ramWritten = false;
    ScreenUpdate update{{&workloads, &presents, rdram.data(), rdram.size(), &enhancement,
                         [this](Present&, std::uint32_t, std::uint32_t, std::uint32_t) {
                             ramWriteCalls++;
                             return ramWritten;
                         }}};
};

} // namespace

TEST(ScreenUpdate, PublishesOnlyWhatChanges) {
    Screen s;
    const VI vi = picture();
    EXPECT_TRUE(s.update.present(vi, false));   // new VI
    EXPECT_FALSE(s.update.present(vi, false));  // identical VI and image
    EXPECT_EQ(s.update.presentCounter, 1u);
    EXPECT_EQ(s.update.viCount, 1u);
    // The game draws into the displayed image with the CPU.
    s.rdram[vi.originForField() + 10] = 0x22;
    EXPECT_TRUE(s.update.present(vi, false));
    EXPECT_EQ(s.update.presentCounter, 2u);
    EXPECT_EQ(s.update.viCount, 0u);  // the image change ends a VI count
    // Counts pushed: 1 when the VI changed, then 2 (two VIs) when the image did.
    EXPECT_EQ(s.update.viHistory.frameCount(1), 1u);
    EXPECT_EQ(s.update.viHistory.frameCount(2), 2u);
    // The copy is the view's bytes: 320 x 240 at 2 bytes.
    const Present& slot = s.presents.slot(1);
    EXPECT_EQ(slot.ramCopy.size(), 320u * 240u * 2u);
    EXPECT_EQ(slot.ramCopy[10], 0x22);
    EXPECT_EQ(slot.presentId, 2u);
    // A CPU write the framebuffer manager reports publishes too.
    s.ramWritten = true;
    EXPECT_TRUE(s.update.present(vi, false));
    EXPECT_EQ(s.ramWriteCalls, 4);
}

TEST(ScreenUpdate, EightBitImagesAreNotCopied) {
    Screen s;
    const VI vi = picture(0x00003201);  // pixel type 1
    EXPECT_TRUE(s.update.present(vi, false));
    EXPECT_TRUE(s.presents.slot(0).ramCopy.empty());
    s.rdram[vi.originForField()] = 0x55;
    EXPECT_FALSE(s.update.present(vi, false));
}

TEST(ScreenUpdate, PresentEarlyLeavesPresentsToTheFlush) {
    Screen s;
    s.enhancement.presentation.mode = EnhancementConfiguration::PresentationMode::PresentEarly;
    const VI vi = picture();
    EXPECT_FALSE(s.update.present(vi, false));
    EXPECT_EQ(s.update.presentCounter, 0u);
    EXPECT_EQ(s.update.viHistory.current().width, 320u);  // the history still follows
    EXPECT_TRUE(s.update.present(vi, true));               // the flush's present
    EXPECT_EQ(s.update.presentCounter, 1u);
    // Showing RDRAM turns the mode off.
    s.presents.showRAMFramebuffer = true;
    VI other = picture();
    other.origin = 0x2000;
    EXPECT_TRUE(s.update.present(other, false));
}

TEST(ScreenUpdate, StampsTieWorkloadsAndPresents) {
    Screen s;
    Workload& w = s.workloads.writeSlot();
    s.update.debugger.weight = 0.25f;
    s.update.fillWorkloadEnd(w, false);
    EXPECT_EQ(w.workloadId, 1u);
    EXPECT_EQ(w.presentId, 0u);
    EXPECT_FLOAT_EQ(w.debugWeight, 0.25f);
    s.workloads.advanceCursor();
    s.update.debugger.viewedPair = 0;
    s.update.debugger.viewedAddress = 0x3000;
    EXPECT_TRUE(s.update.present(picture(), false));
    const Present& p = s.presents.slot(0);
    EXPECT_EQ(p.presentId, 1u);
    EXPECT_EQ(p.workloadId, 1u);
    EXPECT_TRUE(p.overrideValid);
    EXPECT_EQ(p.overrideAddress, 0x3000);

    // Paused: the last workload and present are replayed under fresh ids.
    s.update.debugger.paused = true;
    EXPECT_FALSE(s.update.present(picture(), false));
    EXPECT_EQ(s.update.workloadCounter, 2u);
    EXPECT_EQ(s.update.presentCounter, 2u);
    const Workload& replayed = s.workloads.slot(s.workloads.previousCursor());
    EXPECT_EQ(replayed.workloadId, 2u);
    EXPECT_EQ(replayed.repeated, 1);
    const Present& again = s.presents.slot(s.presents.previousCursor());
    EXPECT_EQ(again.presentId, 2u);
    EXPECT_EQ(again.workloadId, 2u);
    EXPECT_TRUE(again.repeated);
}

TEST(ScreenUpdate, AnOriginAtTheEndOfMemoryCopiesOnlyWhatExists) {
    Screen s;
    VI vi = picture();
    vi.origin = std::uint32_t(s.rdram.size() - 100 + 640);  // the copy starts one line earlier
    ASSERT_EQ(vi.originForField(), s.rdram.size() - 100);
    EXPECT_TRUE(s.update.present(vi, false));
    const Present& slot = s.presents.slot(0);
    ASSERT_EQ(slot.ramCopy.size(), 320u * 240u * 2u);
    EXPECT_EQ(slot.ramCopy[99], 0x11);
    EXPECT_EQ(slot.ramCopy[100], 0);  // beyond RDRAM reads as zero
    vi.origin = 0xFFFFFF00u;          // far outside
    EXPECT_TRUE(s.update.present(vi, false));
}
