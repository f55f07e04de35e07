// The swap chain on an SDL window under Xvfb: solid colours and a pattern are
// presented and the window is captured with ImageMagick's `import` and
// compared; then the window is resized and presented again.
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_interface.h"
#include "vulkan/vulkan_queue.h"
#include "vulkan/vulkan_swap_chain.h"
#include "window_capture.h"
#include "window_test_fixture.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

using namespace tavel;
using gfx_test::WindowTest;

namespace {

// Presents frames through the swap chain and checks what the X server really shows. The window is
// opened once for the suite; a test builds its swap chain with resize(), records clears through
// presentFrame, and hands expectWindow a function that gives the wanted colour at a position.
// expectWindow captures the window until the pixels agree or the attempts run out. After a rebuild
// the fixture's framebuffers must be cleared before the next presentFrame.
struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// The result can differ in size from width * height when the capture fails, so check its size
// before indexing.
std::vector<Rgb> captureWindow(unsigned long windowId, uint32_t width, uint32_t height) {
    return gfx_test::captureX11Window<Rgb>(windowId, width, height);
}

} // namespace

class VulkanSwapChainTest : public WindowTest {
protected:
    // GoogleTest runs this once before the first test, so the tests share one window and its
    // current size.
    static void SetUpTestSuite() {
        // With SDL video on X11 the interface asks for the surface extensions.
        openWindow("swap chain test", 160, 120);
        // A fatal assertion inside openWindow returns only from openWindow, so without this check
        // the next line would use an interface that may not exist.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(static_cast<VulkanInterface*>(renderInterface.get())->presentation);
    }

    // Captures until the window shows `expected` (the server may lag behind
    // the present) and then compares every pixel.
    void expectWindow(uint32_t width, uint32_t height, const std::function<Rgb(uint32_t, uint32_t)>& expected) {
        std::vector<Rgb> pixels;
        // Reads `pixels` by reference, so each call judges the latest capture. The size is checked
        // first because the loops index without bounds checks.
        auto matches = [&] {
            if (pixels.size() != size_t(width) * height) return false;
            for (uint32_t y = 0; y < height; y++) {
                for (uint32_t x = 0; x < width; x++) {
                    if (!(pixels[y * width + x] == expected(x, y))) return false;
                }
            }
            return true;
        };
        // Forty tries with 50 ms sleeps give a lagging server at least two seconds before
        // differences are reported.
        for (int attempt = 0; attempt < 40; attempt++) {
            pixels = captureWindow(windowId(), width, height);
            if (matches()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Stops before the indexing below, but leaves only this function: the calling test goes
        // on.
        ASSERT_EQ(pixels.size(), size_t(width) * height) << "the window could not be captured";
        int reported = 0;
        for (uint32_t y = 0; y < height && reported < 5; y++) {
            for (uint32_t x = 0; x < width && reported < 5; x++) {
                const Rgb got = pixels[y * width + x], want = expected(x, y);
                if (!(got == want)) {
                    // A uint8_t would print as a character, hence the casts to int.
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): got " << int(got.r) << "," << int(got.g) << ","
                                  << int(got.b) << " want " << int(want.r) << "," << int(want.g) << "," << int(want.b);
                    reported++;
                }
            }
        }
    }
};

TEST_F(VulkanSwapChainTest, PresentsSolidColoursAndAPattern) {
    EXPECT_TRUE(swapChain->needsResize()) << "no swap chain exists before the first resize";
    EXPECT_TRUE(swapChain->isEmpty());
    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->isEmpty());
    EXPECT_FALSE(swapChain->needsResize());
    EXPECT_EQ(swapChain->getWidth(), 160u);
    EXPECT_EQ(swapChain->getHeight(), 120u);
    EXPECT_TRUE(swapChain->isVsyncEnabled());
    EXPECT_EQ(swapChain->getWindow().window, window);

    // The count follows the surface's limits, whatever was asked for.
    auto* vulkanSwapChain = static_cast<VulkanSwapChain*>(swapChain.get());
    VkSurfaceCapabilitiesKHR surfaceCapabilities = {};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(static_cast<VulkanDevice*>(device.get())->physicalDevice,
                                              vulkanSwapChain->surface, &surfaceCapabilities);
    // Vulkan may create more images than asked for, so the clamped request of 2 is a lower bound.
    EXPECT_GE(swapChain->getTextureCount(), VulkanSwapChain::clampTextureCount(2, surfaceCapabilities));

    // The last colour has three different middle values: it shows swapped channels, and also an
    // sRGB encoding, which leaves 0 and 255 unchanged.
    const Rgb colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {30, 60, 90}};
    for (const Rgb& colour : colours) {
        presentFrame([&](RenderCommandList& cl, RenderFramebuffer*) {
            cl.clearColor(0, RenderColor{colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, 1.0f});
        });
        expectWindow(160, 120, [&](uint32_t, uint32_t) { return colour; });
    }

    // Quadrants and a square across their corner.
    presentFrame([&](RenderCommandList& cl, RenderFramebuffer*) {
        // Rectangles are left, top, right, bottom with the right and bottom edges excluded, so the
        // four meet at (80, 60) without overlap.
        const RenderRect quadrants[4] = {{0, 0, 80, 60}, {80, 0, 160, 60}, {0, 60, 80, 120}, {80, 60, 160, 120}};
        const RenderColor quadrantColours[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
        for (int i = 0; i < 4; i++) cl.clearColor(0, quadrantColours[i], &quadrants[i], 1);
        const RenderRect square = {70, 50, 90, 70};
        cl.clearColor(0, RenderColor{1, 1, 0, 1}, &square, 1);
    });
    expectWindow(160, 120, [](uint32_t x, uint32_t y) -> Rgb {
        // Tested first because the square was cleared last, over the quadrants: in row 60, x = 89
        // is yellow and x = 90 is not.
        if (x >= 70 && x < 90 && y >= 50 && y < 70) return {255, 255, 0};
        if (y < 60) return x < 80 ? Rgb{255, 0, 0} : Rgb{0, 255, 0};
        return x < 80 ? Rgb{0, 0, 255} : Rgb{255, 255, 255};
    });
    // Present wait and display timing are not offered here.
    EXPECT_EQ(swapChain->getRefreshRate(), 0u);
    swapChain->wait();
}

TEST_F(VulkanSwapChainTest, RebuildsAfterResizeAndPresentModeChanges) {
    ASSERT_TRUE(swapChain->resize());
    presentFrame([](RenderCommandList& cl, RenderFramebuffer*) { cl.clearColor(0, RenderColor{0, 0, 1, 1}); });

    SDL_SetWindowSize(window, 200, 150);
    // The X server applies the new size asynchronously; pumping events lets SDL learn of it, for
    // about two seconds at most.
    for (int i = 0; i < 100; i++) {
        SDL_PumpEvents();
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(window, &w, &h);
        if (w == 200 && h == 150) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(swapChain->needsResize());
    ASSERT_TRUE(swapChain->resize());
    // The framebuffers were made for the earlier swap chain's textures, so presentFrame must not
    // reuse them.
    framebuffers.clear();
    EXPECT_EQ(swapChain->getWidth(), 200u);
    EXPECT_EQ(swapChain->getHeight(), 150u);
    // The rebuilt chain has new images, so layout tracking must start again from UNKNOWN.
    EXPECT_EQ(static_cast<VulkanTexture*>(swapChain->getTexture(0))->textureLayout, RenderTextureLayout::UNKNOWN);
    presentFrame([](RenderCommandList& cl, RenderFramebuffer*) {
        cl.clearColor(0, RenderColor{1, 0, 1, 1});
        const RenderRect band = {0, 100, 200, 150};
        cl.clearColor(0, RenderColor{0, 1, 1, 1}, &band, 1);
    });
    expectWindow(200, 150, [](uint32_t, uint32_t y) { return y < 100 ? Rgb{255, 0, 255} : Rgb{0, 255, 255}; });

    // Turning vsync off asks for a rebuild only where the surface offers an
    // immediate present mode.
    auto* vulkanSwapChain = static_cast<VulkanSwapChain*>(swapChain.get());
    swapChain->setVsync(false);
    EXPECT_EQ(swapChain->needsResize(), vulkanSwapChain->immediatePresentModeSupported);
    if (swapChain->needsResize()) {
        ASSERT_TRUE(swapChain->resize());
        framebuffers.clear();
        EXPECT_FALSE(swapChain->isVsyncEnabled());
        presentFrame([](RenderCommandList& cl, RenderFramebuffer*) { cl.clearColor(0, RenderColor{0, 1, 0, 1}); });
        expectWindow(200, 150, [](uint32_t, uint32_t) { return Rgb{0, 255, 0}; });
    }
    // Gives the shared window back the size the other test expects.
    SDL_SetWindowSize(window, 160, 120);
}
