// The present pass on lavapipe: the letterbox rules as numbers, and the pass drawn
// into a window-sized image at two sizes, where everything outside the fitted
// rectangle stays the clear colour and the image inside is the source, scaled.
#include "frames/present_pass.h"
#include "shader_gpu_support.h"
#include "vi_picture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Lumra;
using namespace tavel;

namespace {

// Only the size of the swap chain matters to the pass.
class SizedSwapChain : public RenderSwapChain {
public:
    SizedSwapChain(uint32_t w, uint32_t h) : w(w), h(h) {}
    bool present(uint32_t, RenderCommandSemaphore**, uint32_t) override { return true; }
    void wait() override {}
    bool resize() override { return true; }
    bool needsResize() const override { return false; }
    void setVsync(bool) override {}
    bool isVsyncEnabled() const override { return false; }
    uint32_t getWidth() const override { return w; }
    uint32_t getHeight() const override { return h; }
    RenderTexture* getTexture(uint32_t) override { return nullptr; }
    uint32_t getTextureCount() const override { return 0; }
    bool acquireTexture(RenderCommandSemaphore*, uint32_t*) override { return false; }
    RenderWindow getWindow() const override { return {}; }
    bool isEmpty() const override { return false; }
    uint32_t getRefreshRate() const override { return 60; }

private:
    uint32_t w, h;
};

// A 320 x 240 picture with gamma off.
VI picture320() { return renderer_test::picture320(0x00003206, 0x00200000); }

} // namespace

TEST(PresentPassLetterbox, FitsAndCentres) {
    struct Case {
        const char* name;
        uint32_t window[2];
        float scale[2];
        uint32_t m;
        RenderViewport viewport;
        RenderRect scissor;
    } cases[] = {
        {"landscape", {1920, 1080}, {4, 4}, 1, {240, 0, 1440, 1080}, {240, 0, 1680, 1080}},
        {"portrait", {1080, 1920}, {4, 4}, 1, {0, 555, 1080, 810}, {0, 555, 1080, 1365}},
        {"downsampled", {1920, 1080}, {4, 4}, 2, {240, 0, 1440, 1080}, {240, 0, 1680, 1080}},
        {"widescreen scale", {1920, 1080}, {16.0f / 3.0f, 4}, 1, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
        {"odd window", {641, 480}, {1, 1}, 1, {0.5f, 0, 640, 480}, {1, 0, 641, 480}},
    };
    const VI vi = picture320();
    for (const Case& c : cases) {
        RenderViewport v;
        RenderRect s;
        PresentPass::computeViewportAndScissor(c.window[0], c.window[1], vi, c.scale, c.m, false, v, s);
        EXPECT_NEAR(v.x, c.viewport.x, 1e-3f) << c.name;
        EXPECT_NEAR(v.y, c.viewport.y, 1e-3f) << c.name;
        EXPECT_NEAR(v.width, c.viewport.width, 1e-3f) << c.name;
        EXPECT_NEAR(v.height, c.viewport.height, 1e-3f) << c.name;
        EXPECT_EQ(s.left, c.scissor.left) << c.name;
        EXPECT_EQ(s.top, c.scissor.top) << c.name;
        EXPECT_EQ(s.right, c.scissor.right) << c.name;
        EXPECT_EQ(s.bottom, c.scissor.bottom) << c.name;
    }
    // Without black borders removed the content is always 320 x 240; with them, the
    // view rectangle of the VI (here 320 x 240 as well, so the result is the same).
    RenderViewport a, b;
    RenderRect sa, sb;
    const float one[2] = {1, 1};
    PresentPass::computeViewportAndScissor(800, 600, vi, one, 1, false, a, sa);
    PresentPass::computeViewportAndScissor(800, 600, vi, one, 1, true, b, sb);
    EXPECT_FLOAT_EQ(a.width, b.width);
    EXPECT_FLOAT_EQ(a.width, 800.0f);
    // A VI without a picture has no view size: the full frame is fitted, no NaN.
    PresentPass::computeViewportAndScissor(800, 600, VI(), one, 1, true, b, sb);
    EXPECT_FLOAT_EQ(b.width, 800.0f);
    EXPECT_FLOAT_EQ(b.height, 600.0f);
    EXPECT_EQ(sb.right, 800);
}

class PresentPassGpu : public shaders_test::ShaderGpuTest {
protected:
    static constexpr uint32_t TW = 320, TH = 240;

    // Left half red, right half blue, a green band across the top 40 rows.
    std::vector<uint8_t> sourceTexels() {
        std::vector<uint8_t> t(TW * TH * 4);
        for (uint32_t y = 0; y < TH; y++)
            for (uint32_t x = 0; x < TW; x++) {
                uint8_t* p = &t[(y * TW + x) * 4];
                const bool top = y < 40;
                p[0] = top ? 0 : (x < TW / 2 ? 255 : 0);
                p[1] = top ? 255 : 0;
                p[2] = top ? 0 : (x < TW / 2 ? 0 : 255);
                p[3] = 255;
            }
        return t;
    }

    // Draws the pass into a W x H image cleared to opaque black; BGRA bytes back.
    std::vector<uint8_t> present(PresentPass& pass, uint32_t W, uint32_t H, RenderTexture* source, uint32_t filtering) {
        auto target = device->createTexture(RenderTextureDesc::ColorTarget(W, H, RenderFormat::B8G8R8A8_UNORM));
        const RenderTexture* colors[] = {target.get()};
        RenderFramebufferDesc fd;
        fd.colorAttachments = colors;
        fd.colorAttachmentsCount = 1;
        auto framebuffer = device->createFramebuffer(fd);
        SizedSwapChain swapChain(W, H);
        Present slot;
        slot.vi = picture320();
        PresentPass::DrawParams p;
        p.device = device.get();
        p.texture = source;
        p.swapChain = &swapChain;
        p.shaderLibrary = library.get();
        p.textureWidth = TW;
        p.textureHeight = TH;
        p.filtering = filtering;
        p.present = &slot;
        run([&](RenderCommandList& cl) {
            cl.barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier{target.get(), RenderTextureLayout::COLOR_WRITE});
            cl.setFramebuffer(framebuffer.get());
            cl.clearColor(0, RenderColor{0, 0, 0, 1});
            p.commandList = &cl;
            pass.draw(p);
        });
        return readTexture<uint8_t>(target.get(), W, H, RenderFormat::B8G8R8A8_UNORM);
    }
};

TEST_F(PresentPassGpu, LetterboxAtTwoWindowSizes) {
    if (device == nullptr) GTEST_SKIP() << "no Vulkan device";
    const std::vector<uint8_t> texels = sourceTexels();
    auto source = texture2D(TW, TH, RenderFormat::R8G8B8A8_UNORM, texels.data());
    PresentPass pass;
    struct Size {
        uint32_t w, h;
    } sizes[] = {{640, 360}, {400, 600}};
    for (const Size& size : sizes) {
        const std::vector<uint8_t> got = present(pass, size.w, size.h, source.get(), 0);
        RenderViewport v;
        RenderRect s;
        const float one[2] = {1, 1};
        PresentPass::computeViewportAndScissor(size.w, size.h, picture320(), one, 1, false, v, s);
        const float g = v.width / float(TW);
        size_t wrong = 0;
        for (uint32_t y = 0; y < size.h; y++)
            for (uint32_t x = 0; x < size.w; x++) {
                const uint8_t* px = &got[(size_t(y) * size.w + x) * 4];  // B, G, R, A
                uint8_t expected[3] = {0, 0, 0};                           // B, G, R
                const bool inside = int(x) >= s.left && int(x) < s.right && int(y) >= s.top && int(y) < s.bottom;
                if (inside) {
                    // Nearest filtering: the source texel under the pixel centre.
                    const float sx = (float(x) + 0.5f - v.x) / g, sy = (float(y) + 0.5f - v.y) / g;
                    const uint32_t tx = std::min(TW - 1, uint32_t(sx)), ty = std::min(TH - 1, uint32_t(sy));
                    // Pixels whose centre sits on a texel edge may land on either side.
                    if (std::fabs(sx - std::round(sx)) < 0.01f || std::fabs(sy - std::round(sy)) < 0.01f) continue;
                    const uint8_t* t = &texels[(ty * TW + tx) * 4];
                    expected[0] = t[2];
                    expected[1] = t[1];
                    expected[2] = t[0];
                }
                if (px[0] != expected[0] || px[1] != expected[1] || px[2] != expected[2] || px[3] != 255) wrong++;
            }
        EXPECT_EQ(wrong, 0u) << size.w << "x" << size.h;
        // The bars are where they should be: 640 x 360 pillarboxes, 400 x 600 letterboxes.
        if (size.w == 640) {
            EXPECT_EQ(s.left, 80);
            EXPECT_EQ(s.right, 560);
        } else {
            EXPECT_EQ(s.top, 150);
            EXPECT_EQ(s.bottom, 450);
        }
    }
    EXPECT_EQ(gfx_test::takeValidationMessages(), "");
}

TEST_F(PresentPassGpu, DescriptorSetFollowsTheSampler) {
    if (device == nullptr) GTEST_SKIP() << "no Vulkan device";
    const std::vector<uint8_t> texels = sourceTexels();
    auto source = texture2D(TW, TH, RenderFormat::R8G8B8A8_UNORM, texels.data());
    PresentPass pass;
    present(pass, 64, 48, source.get(), 1);
    EXPECT_TRUE(pass.rebuiltSet());
    present(pass, 64, 48, source.get(), 2);  // pixel scaling shares the linear sampler
    EXPECT_FALSE(pass.rebuiltSet());
    const std::vector<uint8_t> got = present(pass, 64, 48, source.get(), 0);
    EXPECT_TRUE(pass.rebuiltSet());
    // 64 x 48 is 320 x 240 scaled by 0.2: the left half red, right half blue below the band.
    const uint8_t* left = &got[(40 * 64 + 10) * 4];
    const uint8_t* right = &got[(40 * 64 + 54) * 4];
    EXPECT_EQ(left[2], 255);
    EXPECT_EQ(right[0], 255);
    EXPECT_EQ(gfx_test::takeValidationMessages(), "");
}
