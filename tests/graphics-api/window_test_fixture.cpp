/*
 * Adds an SDL window and a swap chain to the Vulkan fixture and presents frames through them. The
 * window is opened before the suite's interface and destroyed after it, while the swap chain and
 * semaphores belong to one test. In a frame, acquiring signals `acquired`, the submission waits
 * for it and signals `drawn`, and the present waits for `drawn`.
 */
#include "window_test_fixture.h"

#include <SDL2/SDL_syswm.h>

using namespace tavel;

namespace gfx_test {

SDL_Window* WindowTest::window = nullptr;

void WindowTest::openWindow(const char* title, int width, int height, uint32_t sdlSubsystems) {
    // SDL picks its video driver during SDL_Init, so the hint must come first; windowId relies on
    // the driver being X11.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | sdlSubsystems), 0) << SDL_GetError();
    window = SDL_CreateWindow(title, 0, 0, width, height, SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    VulkanTest::SetUpTestSuite();
}

void WindowTest::TearDownTestSuite() {
    VulkanTest::TearDownTestSuite();
    if (window != nullptr) SDL_DestroyWindow(window);
    window = nullptr;
    SDL_Quit();
}

void WindowTest::SetUp() {
    VulkanTest::SetUp();
    RenderSwapChainDesc desc;
    desc.renderWindow.window = window;
    desc.format = RenderFormat::B8G8R8A8_UNORM;
    desc.textureCount = 2;
    desc.maxFrameLatency = 2;
    swapChain = queue->createSwapChain(desc);
    acquired = device->createCommandSemaphore();
    drawn = device->createCommandSemaphore();
}

void WindowTest::TearDown() {
    // The fence in presentFrame covers the drawing but not the present, which may still be using
    // `drawn` and the swap chain. Framebuffers refer to the swap chain's textures, so they go
    // before it.
    waitForPresents();
    framebuffers.clear();
    swapChain.reset();
    drawn.reset();
    acquired.reset();
    VulkanTest::TearDown();
}

void WindowTest::waitForPresents() {
    queue->executeCommandLists(nullptr, 0, nullptr, 0, nullptr, 0, fence.get());
    queue->waitForCommandFence(fence.get());
}

void WindowTest::presentFrame(const std::function<void(RenderCommandList&, RenderFramebuffer*)>& draw) {
    uint32_t index = 0;
    ASSERT_TRUE(swapChain->acquireTexture(acquired.get(), &index));
    RenderTexture* texture = swapChain->getTexture(index);
    if (framebuffers.size() != swapChain->getTextureCount()) {
        framebuffers.clear();
        framebuffers.resize(swapChain->getTextureCount());
    }
    // Made the first time an index is acquired and reused in later frames.
    if (framebuffers[index] == nullptr) {
        const RenderTexture* colors[] = {texture};
        RenderFramebufferDesc desc;
        desc.colorAttachments = colors;
        desc.colorAttachmentsCount = 1;
        framebuffers[index] = device->createFramebuffer(desc);
    }
    list->begin();
    list->barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier{texture, RenderTextureLayout::COLOR_WRITE});
    list->setFramebuffer(framebuffers[index].get());
    draw(*list, framebuffers[index].get());
    // Stage NONE suffices, as nothing later in the list touches the texture and the present is
    // ordered by `drawn`.
    list->barriers(RenderBarrierStage::NONE, RenderTextureBarrier{texture, RenderTextureLayout::PRESENT});
    list->end();
    const RenderCommandList* lists[] = {list.get()};
    RenderCommandSemaphore* waits[] = {acquired.get()};
    RenderCommandSemaphore* signals[] = {drawn.get()};
    queue->executeCommandLists(lists, 1, waits, 1, signals, 1, fence.get());
    // Lets the next frame record into the same list and reuse the fence.
    queue->waitForCommandFence(fence.get());
    RenderCommandSemaphore* presentWaits[] = {drawn.get()};
    ASSERT_TRUE(swapChain->present(index, presentWaits, 1));
}

unsigned long WindowTest::windowId() {
    SDL_SysWMinfo info;
    // SDL checks this version before filling the struct, so it must be set first. A failed query
    // gives 0.
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(window, &info) ? static_cast<unsigned long>(info.info.x11.window) : 0;
}

} // namespace gfx_test
