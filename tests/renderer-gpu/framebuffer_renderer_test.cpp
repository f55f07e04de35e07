// The framebuffer renderer: placement of rectangles by scale, squeeze and
// origins, the preparation walk (null scissors, budget, fill colours), and
// fill rectangles drawn into a render target and read back into RDRAM
// byte-exact against a CPU model of the RDP's fill mode.
#include "gpu/framebuffer_manager.h"
#include "gpu/framebuffer_renderer.h"
#include "gpu_test_support.h"

#include <random>

using namespace tavel;
using namespace Lumra;
using gpu_test::RendererGpuTest;

namespace {

FixedRect pixels(int32_t l, int32_t t, int32_t r, int32_t b) { return FixedRect(l * 4, t * 4, r * 4, b * 4); }

// A fill rectangle as the RDP records it: the lower-right pixel is included.
DrawCall fill(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint32_t color) {
    DrawCall call;
    call.rect = FixedRect(ulx * 4, uly * 4, lrx * 4 | 3, lry * 4 | 3);
    call.scissor = pixels(0, 0, 320, 240);
    call.rectLeftOrigin = call.rectRightOrigin = 2048;
    call.scissorLeftOrigin = call.scissorRightOrigin = 2048;
    call.otherMode = uint64_t(3u << 20) << 32;
    call.fillColor = color;
    return call;
}

} // namespace

TEST(FramebufferPlacement, ScissorsAndViewportsFollowScaleSqueezeAndOrigins) {
    const float one[2] = {1, 1}, two[2] = {2, 2};
    EXPECT_EQ(fixedRectToScissor(FixedRect(), two, 320, 1, 1, 0, 2048, 2048), (std::array<int32_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(fixedRectToScissor(pixels(10, 20, 30, 40), one, 320, 1, 1, 0, 2048, 2048),
              (std::array<int32_t, 4>{10, 20, 30, 40}));
    EXPECT_EQ(fixedRectToScissor(pixels(10, 20, 30, 40), two, 320, 1, 1, 0, 2048, 2048),
              (std::array<int32_t, 4>{20, 40, 60, 80}));
    // Squeezed by 0.75 about the screen centre (160) without origins.
    EXPECT_EQ(fixedRectToScissor(pixels(0, 0, 320, 240), one, 320, 0.75f, 1, 0, 2048, 2048),
              (std::array<int32_t, 4>{40, 0, 280, 240}));
    // A left origin of 0 anchors the left edge at the screen's left; 2047 is
    // still an origin (the right edge), 2048 is not.
    EXPECT_EQ(fixedRectToScissor(pixels(0, 0, 320, 240), one, 320, 0.75f, 1, 0, 0, 2048)[0], 0);
    EXPECT_EQ(fixedRectToScissor(pixels(300, 0, 320, 240), one, 320, 0.5f, 1, 0, 2048, 1024)[2], 320);
    EXPECT_EQ(fixedRectToScissor(pixels(300, 0, 320, 240), one, 320, 0.5f, 1, 0, 2048, 2047)[2],
              int32_t(std::ceil(((320.0f - 639.0f) * 0.5f + 639.0f))));
    const RenderViewport v = fixedRectToViewport(pixels(10, 20, 30, 40), two, 320, 1, 1, 0.0f, 2048, 2048);
    EXPECT_EQ(v.x, 20.0f);
    EXPECT_EQ(v.y, 40.0f);
    EXPECT_EQ(v.width, 40.0f);
    EXPECT_EQ(v.height, 40.0f);
    EXPECT_EQ(clampScissorToViewport({0, 0, 100, 100}, RenderViewport{10.5f, 5, 20, 30, 0, 1}),
              (std::array<int32_t, 4>{10, 5, 31, 35}));
}

TEST(FramebufferPreparation, NullScissorsBudgetAndFillValues) {
    Workload workload;
    workload.addFramebufferPair(0x1000, 0, 2, 320, 0);
    FramebufferPair& pair = workload.currentFramebufferPair();
    pair.scissorArea = pixels(0, 0, 320, 240);
    pair.addProjection(0, 3);
    DrawCall whole = fill(0, 0, 319, 239, 0xF801F801);
    whole.rect = pixels(0, 0, 320, 240);  // spans the scissor area: not squeezed
    pair.addDrawCall(whole);
    pair.addDrawCall(fill(40, 10, 59, 29, 0x07C107C1));
    pair.addProjection(0, 3);  // no calls, so a null scissor: skipped
    FramebufferRenderer renderer;
    RenderTarget target(0x1000, RenderTarget::UsageColor, {}, false);
    FramebufferPairInputs in;
    in.workload = &workload;
    in.colorTarget = &target;
    in.targetWidth = 640, in.targetHeight = 480;
    in.scale[0] = 2, in.scale[1] = 2;
    in.targetAspect = 16.0f / 9.0f;  // the scissor area is 4:3, so partial fills are squeezed
    renderer.resetFramebuffers();
    renderer.addFramebuffer(in);
    ASSERT_EQ(renderer.drawCommands.size(), 2u);
    EXPECT_EQ(renderer.renderIndices.size(), 2u);
    const DrawCommand& full = renderer.drawCommands[0];
    EXPECT_EQ(full.type, DrawCommandType::Fill);
    EXPECT_EQ(full.fillRect, (std::array<int32_t, 4>{0, 0, 640, 480}));
    EXPECT_EQ(full.fillColor, (std::array<float, 4>{1, 0, 0, 1}));
    const DrawCommand& part = renderer.drawCommands[1];
    const float l = (4.0f / 3.0f) / (16.0f / 9.0f);
    EXPECT_EQ(part.fillRect[0], int32_t(std::floor(((40 - 160) * l + 160) * 2)));
    EXPECT_EQ(part.fillRect[1], 20);
    EXPECT_EQ(part.fillColor[1], 1.0f);
    ASSERT_EQ(renderer.framebufferEntries[0].commandRuns.size(), 1u);

    // A budget of 0 gives the pair an entry but no run; depth fills take the depth value.
    in.budget = 0;
    renderer.addFramebuffer(in);
    EXPECT_EQ(renderer.framebufferEntryCount, 2u);
    EXPECT_TRUE(renderer.framebufferEntries[1].commandRuns.empty());
    in.budget = 0xFFFFFFFFu;
    in.colorTarget = nullptr;
    renderer.addFramebuffer(in);
    EXPECT_NEAR(renderer.drawCommands[2].fillDepth, gpu_test::consoleDepth(0xF801), 1e-6) << "the compressed depth word";
}

class FramebufferRendererTest : public RendererGpuTest {};

TEST_F(FramebufferRendererTest, FillsReachRDRAMByteExact) {
    struct Case { uint8_t siz; uint32_t colors[3]; };
    for (const Case c : {Case{2, {0x00010001, 0xF83EF83E, 0x07C107C1}}, Case{3, {0x000000FF, 0x12345678, 0xFFFFFFFF}}}) {
        SCOPED_TRACE(int(c.siz));
        constexpr uint32_t W = 96, H = 40, Address = 0x10000;
        Workload workload;
        workload.addFramebufferPair(Address, 0, c.siz, W, 0);
        FramebufferPair& pair = workload.currentFramebufferPair();
        pair.scissorArea = pixels(0, 0, W, H);
        pair.addProjection(0, 3);
        struct Rect { int32_t l, t, r, b; };
        const Rect rects[3] = {{0, 0, W - 1, H - 1}, {5, 3, 40, 20}, {30, 10, 90, 35}};
        for (int i = 0; i < 3; i++) pair.addDrawCall(fill(rects[i].l, rects[i].t, rects[i].r, rects[i].b, c.colors[i]));

        RenderTargetManager targets(device.get());
        RenderTarget* color = targets.get({Address, W, c.siz, RenderTarget::UsageColor});
        color->resize(worker.get(), W, H);
        RenderFramebufferManager framebuffers(device.get());
        RenderFramebufferStorage& storage = framebuffers.get({{Address, W, c.siz, 1}, {}, 0}, color, nullptr);
        FramebufferRenderer renderer;
        FramebufferPairInputs in;
        in.workload = &workload;
        in.colorTarget = color;
        in.framebuffer = storage.framebuffer.get();
        in.nativeWidth = W;
        in.targetWidth = W, in.targetHeight = H;
        renderer.resetFramebuffers();
        renderer.addFramebuffer(in);

        FramebufferManager manager;
        Framebuffer& fb = manager.get(Address, c.siz, W, H);
        fb.ditherCounts = {0, 0, 0, 1};
        onWorker([&] {
            renderer.recordFramebuffer(worker.get(), 0);
            fb.queueReadback(worker.get(), color, 0, H, 0, 0, library.get());
        });
        std::vector<uint8_t> readback(imageByteCount(W, H, c.siz));
        fb.gpuTransfer.readback(0, H, W, c.siz, readback.data());
        std::vector<uint8_t> rdram(0x20000, 0xAA);
        copyReadbackToRAM(readback.data(), readback.size(), rdram.data(), uint32_t(rdram.size()), Address,
                          fb.imageRowBytes(), 0, H);

        // The RDP's fill mode: the last fill covering a pixel gives it the fill
        // colour's word (16-bit: the low half, both halves being equal here).
        for (uint32_t y = 0; y < H; y++) {
            for (uint32_t x = 0; x < W; x++) {
                uint32_t word = 0;
                for (int i = 0; i < 3; i++) {
                    const Rect& r = rects[i];
                    if (int32_t(x) >= r.l && int32_t(x) <= r.r && int32_t(y) >= r.t && int32_t(y) <= r.b)
                        word = c.siz == 3 ? c.colors[i] : (c.colors[i] & 0xFFFF);
                }
                const uint32_t bytes = c.siz == 3 ? 4 : 2;
                for (uint32_t b = 0; b < bytes; b++) {
                    const uint32_t k = (y * W + x) * bytes + b;
                    const uint8_t want = uint8_t(word >> (8 * (bytes - 1 - b)));
                    ASSERT_EQ(rdram[(Address + k) ^ 3], want) << "pixel " << x << "," << y << " byte " << b;
                }
            }
        }
        EXPECT_TRUE(color->dirty);
    }
}
