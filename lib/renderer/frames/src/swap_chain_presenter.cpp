/*
 * Draws frames into swap chain images and hands them to the display for PresentQueue. A successful
 * drawFrame leaves the acquired image's index behind, and presentImage then presents that image,
 * so the two must be called in this order. What is shown comes from callbacks that choose and
 * supply the source, with the interface and inspector drawn on top. The swap chain is rebuilt when
 * its size is outdated or the caller reports it invalid, and framebuffers are made again on
 * demand.
 */
#include "frames/swap_chain_presenter.h"

#include "shader_library.h"

#include <algorithm>

namespace Lumra {

using namespace tavel;

SwapChainPresenter::SwapChainPresenter(const External& e) : ext(e) {
    // One acquire semaphore is enough because each frame is waited for before the next is begun.
    // Release semaphores are kept per image, as a present may still be waiting on one while
    // another image is drawn.
    acquireSemaphore = ext.device->createCommandSemaphore();
    while (releaseSemaphores.size() < ext.swapChain->getTextureCount())
        releaseSemaphores.push_back(ext.device->createCommandSemaphore());
}

SwapChainPresenter::~SwapChainPresenter() {
    // The last presents must have retired their semaphores before they go.
    ext.worker->commandQueue->executeCommandLists(nullptr, 0, nullptr, 0, nullptr, 0, ext.worker->commandFence.get());
    ext.worker->wait();
}

void SwapChainPresenter::refreshDisplayRate() {
    if (ext.window == nullptr) return;
    ext.window->detectRefreshRate();
    // The display rate is the lower of the window's and the swap chain's, so no rate is published
    // that one of them cannot reach.
    const std::uint32_t rate = std::min(ext.window->getRefreshRate(), lastSwapChainRate);
    std::lock_guard lock(ext.shared->configMutex);
    ext.shared->displayRefreshRate = rate;
}

bool SwapChainPresenter::updateSwapChain(bool swapChainValid) {
    if (!ext.swapChain->needsResize() && swapChainValid) {
        // A moved window may now be on a monitor with another refresh rate.
        if (ext.window != nullptr && ext.window->detectWindowMoved()) refreshDisplayRate();
        return true;
    }
    // The GPU goes idle before the images are replaced.
    ext.worker->commandList->begin();
    ext.worker->commandList->end();
    ext.worker->execute();
    ext.worker->wait();
    const bool valid = ext.swapChain->resize();
    // These refer to the replaced images. They are dropped even when the resize fails, and
    // drawFrame creates each one again at first use.
    framebuffers.clear();
    if (valid) {
        std::lock_guard lock(ext.shared->configMutex);
        ext.shared->setSwapChainSize(ext.swapChain->getWidth(), ext.swapChain->getHeight());
    }
    // A resize can bring more images than before. The list only grows, so every image index keeps
    // a semaphore.
    while (releaseSemaphores.size() < ext.swapChain->getTextureCount())
        releaseSemaphores.push_back(ext.device->createCommandSemaphore());
    refreshDisplayRate();
    return valid;
}

PresentTarget::Choice SwapChainPresenter::chooseImage(Present& slot, const InterpolationRecord& record,
                                                      std::unique_lock<std::mutex>& frameResources) {
    if (choose) return choose(slot, record, frameResources);
    return {};
}

bool SwapChainPresenter::drawFrame(Present& slot, bool hasSource, std::uint32_t sourceIndex) {
    // Fails before anything is recorded, which lets the caller rebuild the swap chain and simply
    // call again.
    if (!ext.swapChain->acquireTexture(acquireSemaphore.get(), &index)) return false;
    RenderTexture* texture = ext.swapChain->getTexture(index);
    if (framebuffers.size() != ext.swapChain->getTextureCount()) {
        framebuffers.clear();
        framebuffers.resize(ext.swapChain->getTextureCount());
    }
    if (framebuffers[index] == nullptr) {
        const RenderTexture* colors[] = {texture};
        RenderFramebufferDesc desc;
        desc.colorAttachments = colors;
        desc.colorAttachmentsCount = 1;
        framebuffers[index] = ext.device->createFramebuffer(desc);
    }
    RenderCommandList* list = ext.worker->commandList.get();
    list->begin();
    PresentSource s;
    if (hasSource && source) s = source(slot, sourceIndex);
    // Runs while the list is open but before the framebuffer is set, so copies or barriers it
    // records come ahead of the drawing.
    if (s.texture != nullptr && s.prepare) s.prepare(ext.worker);
    list->barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier{texture, RenderTextureLayout::COLOR_WRITE});
    list->setFramebuffer(framebuffers[index].get());
    // Without a source this black is the whole background; otherwise it forms the bars around the
    // picture.
    list->clearColor(0, RenderColor{0, 0, 0, 1});
    {
        if (s.texture != nullptr) {
            list->barriers(RenderBarrierStage::GRAPHICS,
                           RenderTextureBarrier{s.texture, RenderTextureLayout::SHADER_READ});
            PresentPass::DrawParams p;
            p.device = ext.device;
            p.commandList = list;
            p.texture = s.texture;
            p.swapChain = ext.swapChain;
            p.shaderLibrary = ext.shaderLibrary;
            p.resolutionScale[0] = s.resolutionScale[0];
            p.resolutionScale[1] = s.resolutionScale[1];
            p.downsampleMultiplier = s.downsampleMultiplier;
            p.textureWidth = s.width;
            p.textureHeight = s.height;
            p.present = &slot;
            {
                // Held just long enough to copy the two settings, so recording the draw does not
                // block threads that change the configuration.
                std::lock_guard lock(ext.shared->configMutex);
                p.filtering = std::uint32_t(ext.shared->userConfig.filtering);
                p.removeBlackBorders = ext.shared->enhancementConfig.presentation.removeBlackBorders;
            }
            pass.draw(p);
        }
    }
    if (drawUI) drawUI(list, framebuffers[index].get());
    // Declared at function level so that the inspector stays locked through submission and the
    // wait, not just while its commands are recorded.
    std::unique_lock<std::recursive_mutex> inspectorLock;
    if (inspectorMutex != nullptr) inspectorLock = std::unique_lock(*inspectorMutex);
    if (drawInspector) drawInspector(list);
    list->barriers(RenderBarrierStage::NONE, RenderTextureBarrier{texture, RenderTextureLayout::PRESENT});
    list->end();
    const RenderCommandList* lists[] = {list};
    RenderCommandSemaphore* waits[] = {acquireSemaphore.get()};
    RenderCommandSemaphore* signals[] = {releaseSemaphores[index].get()};
    // Drawing starts once the image is acquired and signals the image's release semaphore, on
    // which presentImage waits.
    ext.worker->commandQueue->executeCommandLists(lists, 1, waits, 1, signals, 1, ext.worker->commandFence.get());
    // The next frame reuses this command list and the acquire semaphore, so the GPU must have
    // finished with them.
    ext.worker->wait();
    return true;
}

bool SwapChainPresenter::presentImage() {
    RenderCommandSemaphore* waits[] = {releaseSemaphores[index].get()};
    return ext.swapChain->present(index, waits, 1);
}

} // namespace Lumra
