// Framebuffer images from RDRAM into render targets and back on lavapipe: the
// round trip is exact for 16-bit and 32-bit colour and 16-bit depth, uploads
// after a readback find only the CPU's own changes, and readbacks of row
// ranges and growing images land where they belong.
#include "gpu/framebuffer_manager.h"
#include "gpu_test_support.h"
#include "lumra/common/shared_records.h"

#include <random>

using namespace tavel;
using namespace Lumra;
using gpu_test::RendererGpuTest;

namespace {

// RDRAM keeps 32-bit words in host order: byte k of an image lies at (address + k) ^ 3.
void writeImageByte(std::vector<uint8_t>& rdram, uint32_t address, uint32_t k, uint8_t v) {
    rdram[(address + k) ^ 3] = v;
}

} // namespace

class FramebufferTransferTest : public RendererGpuTest {
protected:
    // RDRAM → native image → render target → readback → a second RDRAM.
    std::vector<uint8_t> roundTrip(Framebuffer& fb, RenderTarget& target, const std::vector<uint8_t>& rdram,
                                   uint32_t rows, uint32_t fmt, Native& image, uint32_t* changed) {
        onWorker([&] {
            *changed = fb.copyRAMToNativeTexture(worker.get(), image.ref(), rdram.data() + fb.address, rows,
                                                 fmt, true, library.get());
            target.copyFromTexture(worker.get(), image.ref(), fb.width, rows, 0, library.get());
            fb.queueReadback(worker.get(), &target, 0, rows, fmt, 0, library.get());
        });
        std::vector<uint8_t> readback(imageByteCount(fb.width, rows, fb.siz));
        fb.gpuTransfer.readback(0, rows, fb.width, fb.siz, readback.data());
        std::vector<uint8_t> back(rdram.size(), 0);
        copyReadbackToRAM(readback.data(), readback.size(), back.data(), uint32_t(back.size()), fb.address,
                          fb.imageRowBytes(), 0, rows);
        return back;
    }
};

TEST_F(FramebufferTransferTest, RoundTripThroughARenderTargetIsExact) {
    struct Case { const char* what; uint8_t siz; uint32_t fmt; uint32_t usage; };
    for (const Case c : {Case{"16-bit RGBA", 2, 0, 1}, Case{"32-bit RGBA", 3, 0, 1}, Case{"16-bit depth", 2, 5, 2}}) {
        SCOPED_TRACE(c.what);
        constexpr uint32_t W = 48, H = 20, Address = 0x2000;
        std::vector<uint8_t> rdram(0x10000, 0);
        std::mt19937 rng(c.siz * 10 + c.fmt);
        const uint32_t bytes = imageByteCount(W, H, c.siz);
        for (uint32_t k = 0; k < bytes; k++) writeImageByte(rdram, Address, k, uint8_t(rng()));
        if (c.fmt == 5) {
            // Depth words keep no delta bits through a float depth.
            for (uint32_t k = 1; k < bytes; k += 2) rdram[(Address + k) ^ 3] &= 0xFC;
        }
        FramebufferManager manager;
        Framebuffer& fb = manager.get(Address, c.siz, W, H);
        fb.ditherCounts = {0, 0, 0, 1};  // no dither on the way back
        RenderTargetManager targets(device.get());
        RenderTarget* target = targets.get({Address, W, c.siz, c.usage});
        target->resize(worker.get(), W, H);
        Native image = native(W, H, c.fmt == 5);
        uint32_t changed = 0;
        const std::vector<uint8_t> back = roundTrip(fb, *target, rdram, H, c.fmt, image, &changed);
        EXPECT_EQ(changed, W * H) << "a first upload counts every pixel";
        for (uint32_t a = 0; a < rdram.size(); a++) ASSERT_EQ(back[a], rdram[a]) << "byte at " << std::hex << a;
        EXPECT_EQ(fb.gpuTransfer.uploadIndex(), 1u) << "the readback writes into the upload's slot";
    }
}

TEST_F(FramebufferTransferTest, UploadsAfterAReadbackCountOnlyTheCPUsChanges) {
    constexpr uint32_t W = 32, H = 16, Address = 0x4000;
    std::vector<uint8_t> rdram(0x10000, 0);
    std::mt19937 rng(5);
    for (uint32_t k = 0; k < imageByteCount(W, H, 2); k++) writeImageByte(rdram, Address, k, uint8_t(rng()));
    FramebufferManager manager;
    Framebuffer& fb = manager.get(Address, 2, W, H);
    fb.ditherCounts = {0, 0, 0, 1};
    RenderTargetManager targets(device.get());
    RenderTarget* target = targets.get({Address, W, 2, 1});
    target->resize(worker.get(), W, H);
    Native image = native(W, H, false);
    uint32_t changed = 0;
    std::vector<uint8_t> back = roundTrip(fb, *target, rdram, H, 0, image, &changed);

    // The next workload: RDRAM holds what the GPU wrote, then the CPU changes 3 pixels.
    fb.gpuTransfer.resetReadbacks();
    for (uint32_t pixel : {0u, 17u, W * H - 1}) writeImageByte(back, Address, pixel * 2, uint8_t(back[(Address + pixel * 2) ^ 3] ^ 0x80));
    onWorker([&] {
        changed = fb.copyRAMToNativeTexture(worker.get(), image.ref(), back.data() + Address, H, 0, false,
                                            library.get());
    });
    EXPECT_EQ(changed, 3u);
    // A second upload within the workload compares against the first: nothing new.
    onWorker([&] {
        changed = fb.copyRAMToNativeTexture(worker.get(), image.ref(), back.data() + Address, H, 0, false,
                                            library.get());
    });
    EXPECT_EQ(changed, 0u);
    EXPECT_EQ(fb.gpuTransfer.uploadIndex(), 3u);
    // The workload after that compares against the last slot used, which now comes first.
    fb.gpuTransfer.resetReadbacks();
    EXPECT_EQ(fb.gpuTransfer.uploadIndex(), 1u);
    onWorker([&] {
        changed = fb.copyRAMToNativeTexture(worker.get(), image.ref(), back.data() + Address, H, 0, false,
                                            library.get());
    });
    EXPECT_EQ(changed, 0u);
}

TEST_F(FramebufferTransferTest, ReadbackOfRowsAndOfAGrownImage) {
    EXPECT_EQ(imageByteCount(320, 240, 2), 153600u);
    EXPECT_EQ(imageByteCount(320, 240, 3), 307200u);
    EXPECT_EQ(imageByteCount(320, 240, 1), 76800u);

    constexpr uint32_t W = 40, Address = 0x1000;
    std::vector<uint8_t> rdram(0x10000, 0);
    std::mt19937 rng(9);
    for (uint32_t k = 0; k < imageByteCount(W, 30, 2); k++) writeImageByte(rdram, Address, k, uint8_t(rng()));
    FramebufferManager manager;
    Framebuffer& fb = manager.get(Address, 2, W, 10);
    fb.ditherCounts = {0, 0, 0, 1};
    RenderTargetManager targets(device.get());
    RenderTarget* target = targets.get({Address, W, 2, 1});
    target->resize(worker.get(), W, 30);
    Native small = native(W, 10, false), large = native(W, 30, false);
    uint32_t changed = 0;
    roundTrip(fb, *target, rdram, 10, 0, small, &changed);
    EXPECT_EQ(fb.gpuTransfer.uploadSlots()[0]->capacity, imageByteCount(W, 10, 2));

    // Rows 0 to 29 reach the target through another record, so this one's latest
    // slot stays at 10 rows; reading back [12, 30) needs a larger slot.
    Framebuffer other;
    other.address = Address;
    other.siz = 2;
    other.width = W;
    onWorker([&] {
        other.copyRAMToNativeTexture(worker.get(), large.ref(), rdram.data() + Address, 30, 0, true, library.get());
        target->copyFromTexture(worker.get(), large.ref(), W, 30, 0, library.get());
    });
    fb.gpuTransfer.resetReadbacks();
    onWorker([&] { fb.queueReadback(worker.get(), target, 12, 30, 0, 0, library.get()); });
    EXPECT_EQ(fb.gpuTransfer.uploadIndex(), 2u) << "moved on to a new slot";
    std::vector<uint8_t> rows(imageByteCount(W, 18, 2));
    fb.gpuTransfer.readback(12, 30, W, 2, rows.data());
    for (uint32_t k = 0; k < rows.size(); k++) {
        const uint32_t imageByte = imageByteCount(W, 12, 2) + k;
        ASSERT_EQ(rows[k], rdram[(Address + imageByte) ^ 3]) << "image byte " << imageByte;
    }
    // The new slot kept the old first 10 rows: an unchanged upload of them finds nothing.
    fb.gpuTransfer.resetReadbacks();
    onWorker([&] {
        changed = fb.copyRAMToNativeTexture(worker.get(), small.ref(), rdram.data() + Address, 10, 0, false,
                                            library.get());
    });
    EXPECT_EQ(changed, 0u);
}

TEST_F(FramebufferTransferTest, EmptyImagesTakeNoSlots) {
    FramebufferManager manager;
    Framebuffer& fb = manager.get(0x1000, 2, 40, 8);
    RenderTargetManager targets(device.get());
    RenderTarget* target = targets.get({0x1000, 40, 2, 1});
    target->resize(worker.get(), 40, 8);
    Native image = native(40, 8, false);
    std::vector<uint8_t> rdram(0x4000, 0);
    uint32_t changed = 1;
    onWorker([&] {
        changed = fb.copyRAMToNativeTexture(worker.get(), image.ref(), rdram.data() + 0x1000, 0, 0, true, library.get());
        fb.queueReadback(worker.get(), target, 5, 5, 0, 0, library.get());
    });
    EXPECT_EQ(changed, 0u);
    EXPECT_EQ(fb.gpuTransfer.uploadIndex(), 0u);
    EXPECT_EQ(fb.gpuTransfer.readbackCount(), 0u);
    uint8_t untouched = 0x5A;
    fb.gpuTransfer.readback(5, 5, 40, 2, &untouched);
    EXPECT_EQ(untouched, 0x5A);
}

TEST_F(FramebufferTransferTest, TheNextWorkloadComparesAgainstTheLastUsedSlot) {
    constexpr uint32_t W = 16, H = 8, Address = 0x1000;
    FramebufferManager manager;
    Framebuffer& fb = manager.get(Address, 2, W, H);
    Native image = native(W, H, false);
    std::vector<uint8_t> first(0x4000, 0x11), second(0x4000, 0x22);
    uint32_t changed = 0;
    auto upload = [&](const std::vector<uint8_t>& rdram, bool firstUpload) {
        onWorker([&] {
            changed = fb.copyRAMToNativeTexture(worker.get(), image.ref(), rdram.data() + Address, H, 0, firstUpload,
                                                library.get());
        });
        return changed;
    };
    // A workload with three uploads leaves three slots; the next uses only one.
    upload(first, true);
    upload(first, false);
    upload(first, false);
    fb.gpuTransfer.resetReadbacks();
    EXPECT_EQ(upload(second, false), W * H) << "every pixel differs from the first image";
    fb.gpuTransfer.resetReadbacks();
    // The reference is the second image, not the first one left in the list's last slot.
    EXPECT_EQ(upload(second, false), 0u);
    EXPECT_EQ(fb.gpuTransfer.uploadSlots().size(), 3u);
}
