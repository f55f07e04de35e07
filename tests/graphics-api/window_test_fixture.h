#pragma once
// A fixture for tests that present: an SDL window on the X server (Xvfb under
// run_with_xvfb.sh) opened before the Vulkan interface, so the interface asks
// for the surface extensions, and a swap chain on it.
#include "vulkan_test_fixture.h"

#include <SDL2/SDL.h>

#include <functional>

namespace gfx_test {

class WindowTest : public VulkanTest {
protected:
    // Opens the window and then the interface; call from SetUpTestSuite.
    // `sdlSubsystems` are started besides video.
    static void openWindow(const char* title, int width, int height, uint32_t sdlSubsystems = 0);
    static void TearDownTestSuite();
    // The swap chain (B8G8R8A8, two textures, a latency of two; not yet
    // resized) and the semaphores of a frame.
    void SetUp() override;
    void TearDown() override;

    // An empty submission after the last present: once its fence is
    // signalled, the queue has retired the presents and their semaphores.
    void waitForPresents();
    // One frame: acquire, record `draw` into the back buffer's framebuffer,
    // submit, present.
    void presentFrame(const std::function<void(tavel::RenderCommandList&, tavel::RenderFramebuffer*)>& draw);
    // The window's X11 id, for capturing it.
    static unsigned long windowId();

    static SDL_Window* window;
    std::unique_ptr<tavel::RenderSwapChain> swapChain;
    std::unique_ptr<tavel::RenderCommandSemaphore> acquired;
    std::unique_ptr<tavel::RenderCommandSemaphore> drawn;
    std::vector<std::unique_ptr<tavel::RenderFramebuffer>> framebuffers;
};

} // namespace gfx_test
