/*
 * Turns an SDL window on X11 into a Vulkan surface and keeps the set of images that can be
 * presented to it. The constructor only settles the surface, alpha mode, image count and format;
 * the swap chain and its textures come from resize(), which must succeed before acquireTexture()
 * or present() is used. A frame acquires an index, renders to the texture at that index, then
 * presents it with the semaphores to wait on. A new vsync setting or window size takes effect at
 * the next resize(), and needsResize() tells when one is due. Failures are printed or returned as
 * false, not thrown.
 */
#include "vulkan_swap_chain.h"
#include "vulkan_device.h"
#include "vulkan_interface.h"
#include "vulkan_queue.h"
#include "vulkan_translations.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <vulkan/vulkan_xlib.h>

#include <algorithm>
#include <cmath>

namespace tavel {

namespace {
enum ScratchTag { PresentWaitTag = 30 };

// Gives VK_NULL_HANDLE on each failure, after printing an error. A window from another SDL back
// end, such as Wayland, is refused because only the X11 members of info are read below.
VkSurfaceKHR createWindowSurface(VkInstance instance, SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL compares this version with its own, so it must be filled in before SDL_GetWindowWMInfo
    // or the query fails.
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        printVulkanError("vkCreateXlibSurfaceKHR", VK_ERROR_INITIALIZATION_FAILED);
        return VK_NULL_HANDLE;
    }
    // An extension function is looked up through the instance; the result is null when the
    // instance was made without the Xlib surface extension.
    auto createXlibSurface =
        reinterpret_cast<PFN_vkCreateXlibSurfaceKHR>(vkGetInstanceProcAddr(instance, "vkCreateXlibSurfaceKHR"));
    if (createXlibSurface == nullptr) {
        printVulkanError("vkCreateXlibSurfaceKHR", VK_ERROR_EXTENSION_NOT_PRESENT);
        return VK_NULL_HANDLE;
    }
    VkXlibSurfaceCreateInfoKHR createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR;
    createInfo.dpy = info.info.x11.display;
    createInfo.window = info.info.x11.window;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkResult res = createXlibSurface(instance, &createInfo, nullptr, &surface);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateXlibSurfaceKHR", res);
        return VK_NULL_HANDLE;
    }
    return surface;
}
} // namespace

// Brings a request into the surface's limits: with a minimum of 2 and a maximum of 8, a request
// for 1 gives 2 and a request for 12 gives 8.
uint32_t VulkanSwapChain::clampTextureCount(uint32_t requested, const VkSurfaceCapabilitiesKHR& surfaceCapabilities) {
    uint32_t maxCount = surfaceCapabilities.maxImageCount;
    // std::clamp is undefined when its upper bound lies below its lower one, so the upper bound is
    // raised to the minimum first.
    if (maxCount == 0 || maxCount < surfaceCapabilities.minImageCount) maxCount = surfaceCapabilities.minImageCount;
    return std::clamp(requested, surfaceCapabilities.minImageCount, maxCount);
}

// Each early return leaves pickedSurfaceFormat at VK_FORMAT_UNDEFINED, which makes resize() refuse
// to build, so a half-made object stays empty. The queue is kept as a raw pointer and must outlive
// this object, since the destructor uses it.
VulkanSwapChain::VulkanSwapChain(VulkanCommandQueue* commandQueue, const RenderSwapChainDesc& desc)
    : desc(desc), commandQueue(commandQueue) {
    VulkanDevice* device = commandQueue->device;
    surface = createWindowSurface(device->renderInterface->instance, desc.renderWindow.window);
    if (surface == VK_NULL_HANDLE) return;

    // Present support belongs to a queue family and surface together, so it can be asked only once
    // the surface exists.
    VkBool32 presentSupported = VK_FALSE;
    VkResult res = vkGetPhysicalDeviceSurfaceSupportKHR(device->physicalDevice, commandQueue->familyIndex, surface,
                                                        &presentSupported);
    if (res != VK_SUCCESS) {
        printVulkanError("vkGetPhysicalDeviceSurfaceSupportKHR", res);
        return;
    }
    if (!presentSupported) {
        std::fprintf(stderr, "Command queue does not support present.\n");
        return;
    }

    VkSurfaceCapabilitiesKHR surfaceCapabilities = {};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device->physicalDevice, surface, &surfaceCapabilities);
    // Vulkan accepts only a composite alpha mode the surface lists. Opaque is preferred, so that
    // the window's alpha has no effect on the desktop; inherit is the fallback.
    if (surfaceCapabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) {
        pickedAlphaFlag = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    } else if (surfaceCapabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR) {
        pickedAlphaFlag = VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    } else {
        std::fprintf(stderr, "No known supported alpha compositing mode\n");
        return;
    }
    this->desc.textureCount = clampTextureCount(desc.textureCount, surfaceCapabilities);

    // Vulkan lists are read in two calls, first the count and then the data. The second call may
    // write fewer entries, so the vector is cut to the count it returns.
    uint32_t formatCount = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(device->physicalDevice, surface, &formatCount, nullptr);
    std::vector<VkSurfaceFormatKHR> surfaceFormats(formatCount);
    vkGetPhysicalDeviceSurfaceFormatsKHR(device->physicalDevice, surface, &formatCount, surfaceFormats.data());
    surfaceFormats.resize(formatCount);
    uint32_t modeCount = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(device->physicalDevice, surface, &modeCount, nullptr);
    std::vector<VkPresentModeKHR> presentModes(modeCount);
    vkGetPhysicalDeviceSurfacePresentModesKHR(device->physicalDevice, surface, &modeCount, presentModes.data());
    presentModes.resize(modeCount);
    // Must be known before setVsync() is called, which falls back to FIFO without it.
    immediatePresentModeSupported =
        std::find(presentModes.begin(), presentModes.end(), VK_PRESENT_MODE_IMMEDIATE_KHR) != presentModes.end();

    // The first entry with the requested format wins, and its colour space is taken along with it.
    const VkFormat wanted = toVkFormat(desc.format);
    auto picked = std::find_if(surfaceFormats.begin(), surfaceFormats.end(),
                               [&](const VkSurfaceFormatKHR& format) { return format.format == wanted; });
    if (picked == surfaceFormats.end()) {
        std::fprintf(stderr, "No compatible surface formats were found.\n");
        return;
    }
    pickedSurfaceFormat = *picked;
    // Only chooses the present mode; no swap chain is created here.
    setVsync(true);
    // Only a fully set-up swap chain is registered with the queue. The set holds a bare pointer,
    // which the destructor removes.
    commandQueue->swapChains.insert(this);
}

// Vulkan wants children destroyed first: image views, then the swap chain that owns the images,
// then the surface. Clearing the textures last is harmless, as their views are already gone and
// they do not own their images.
VulkanSwapChain::~VulkanSwapChain() {
    VulkanDevice* device = commandQueue->device;
    for (VulkanTexture& texture : textures) texture.releaseImageView();
    if (vk != VK_NULL_HANDLE) vkDestroySwapchainKHR(device->vk, vk, nullptr);
    if (surface != VK_NULL_HANDLE) vkDestroySurfaceKHR(device->renderInterface->instance, surface, nullptr);
    commandQueue->swapChains.erase(this);
    textures.clear();
}

void VulkanSwapChain::getWindowSize(uint32_t& windowWidth, uint32_t& windowHeight) const {
    windowWidth = 0;
    windowHeight = 0;
    SDL_Window* window = desc.renderWindow.window;
    if (window == nullptr || (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED)) return;
    int w = 0;
    int h = 0;
    // Asks for pixels, not window units, because the swap chain extent is in pixels and the two
    // differ on scaled displays.
    SDL_GetWindowSizeInPixels(window, &w, &h);
    // A negative size would turn into a huge unsigned one, so it becomes 0 first.
    windowWidth = uint32_t(std::max(w, 0));
    windowHeight = uint32_t(std::max(h, 0));
}

// Builds the swap chain for the current window size and present mode, replacing an earlier one.
// Nothing here waits for the GPU, so work that uses the old images must have finished. Pointers
// from getTexture() do not survive a successful call.
bool VulkanSwapChain::resize() {
    VulkanDevice* device = commandQueue->device;
    uint32_t windowWidth = 0;
    uint32_t windowHeight = 0;
    getWindowSize(windowWidth, windowHeight);
    // A swap chain cannot have a zero extent. Storing the zero size makes isEmpty() true and
    // leaves any existing swap chain in place; when the window returns, its size differs from the
    // stored one and needsResize() asks for a rebuild.
    if (windowWidth == 0 || windowHeight == 0) {
        width = windowWidth;
        height = windowHeight;
        return false;
    }
    if (surface == VK_NULL_HANDLE || pickedSurfaceFormat.format == VK_FORMAT_UNDEFINED) return false;

    // The views refer to images of the old swap chain, so they must go before it is destroyed.
    for (VulkanTexture& texture : textures) texture.releaseImageView();

    VkSurfaceCapabilitiesKHR surfaceCapabilities = {};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device->physicalDevice, surface, &surfaceCapabilities);
    // The limits are read again because they can change with the window, and Vulkan requires the
    // extent to lie within them.
    width = std::clamp(windowWidth, surfaceCapabilities.minImageExtent.width, surfaceCapabilities.maxImageExtent.width);
    height =
        std::clamp(windowHeight, surfaceCapabilities.minImageExtent.height, surfaceCapabilities.maxImageExtent.height);

    VkSwapchainKHR oldSwapChain = vk;
    swapchainCreateInfo = {};
    swapchainCreateInfo.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    swapchainCreateInfo.surface = surface;
    swapchainCreateInfo.minImageCount = desc.textureCount;
    swapchainCreateInfo.imageFormat = pickedSurfaceFormat.format;
    swapchainCreateInfo.imageColorSpace = pickedSurfaceFormat.colorSpace;
    swapchainCreateInfo.imageExtent = {width, height};
    swapchainCreateInfo.imageArrayLayers = 1;
    swapchainCreateInfo.imageUsage =
        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    swapchainCreateInfo.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    swapchainCreateInfo.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    swapchainCreateInfo.compositeAlpha = pickedAlphaFlag;
    swapchainCreateInfo.presentMode = requiredPresentMode;
    swapchainCreateInfo.clipped = VK_TRUE;
    // Passing the old swap chain lets the driver reuse its resources and hand over the surface,
    // which cannot serve two active swap chains.
    swapchainCreateInfo.oldSwapchain = oldSwapChain;
    VkResult res = vkCreateSwapchainKHR(device->vk, &swapchainCreateInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateSwapchainKHR", res);
        // The old swap chain was retired by the attempt; nothing can be presented now.
        if (oldSwapChain != VK_NULL_HANDLE) vkDestroySwapchainKHR(device->vk, oldSwapChain, nullptr);
        vk = VK_NULL_HANDLE;
        return false;
    }
    // Recorded only after success, so that needsResize() compares against the mode really in use.
    createdPresentMode = requiredPresentMode;
    if (oldSwapChain != VK_NULL_HANDLE) vkDestroySwapchainKHR(device->vk, oldSwapChain, nullptr);

    // The count requested was a minimum, so the driver may have made more images.
    uint32_t imageCount = 0;
    vkGetSwapchainImagesKHR(device->vk, vk, &imageCount, nullptr);
    if (imageCount < desc.textureCount) {
        vkDestroySwapchainKHR(device->vk, vk, nullptr);
        vk = VK_NULL_HANDLE;
        std::fprintf(stderr, "Image count differs from the texture count.\n");
        return false;
    }
    // The real count replaces the request and becomes the minimum for the next rebuild: asking for
    // 2 and getting 3 means the next one asks for 3.
    desc.textureCount = imageCount;
    std::vector<VkImage> images(imageCount);
    res = vkGetSwapchainImagesKHR(device->vk, vk, &imageCount, images.data());
    if (res != VK_SUCCESS) {
        vkDestroySwapchainKHR(device->vk, vk, nullptr);
        vk = VK_NULL_HANDLE;
        printVulkanError("vkGetSwapchainImagesKHR", res);
        return false;
    }

    textures.clear();
    textures.reserve(imageCount);
    for (uint32_t i = 0; i < imageCount; i++) {
        // This constructor wraps the image without owning it, since the swap chain destroys its
        // own images.
        VulkanTexture& texture = textures.emplace_back(device, images[i]);
        texture.desc.dimension = RenderTextureDimension::TEXTURE_2D;
        texture.desc.format = desc.format;
        texture.desc.width = width;
        texture.desc.height = height;
        texture.desc.depth = 1;
        texture.desc.mipLevels = 1;
        texture.desc.arraySize = 1;
        texture.desc.flags = RenderTextureFlag::RENDER_TARGET;
        // Copies the mip and layer counts out of desc, so it must follow the assignments above and
        // come before createImageView(), which reads the range.
        texture.fillSubresourceRange();
        texture.createImageView(pickedSurfaceFormat.format);
        // New swap chain images have no defined layout or contents yet.
        texture.textureLayout = RenderTextureLayout::UNKNOWN;
    }
    return true;
}

// Shows the image at an index obtained from acquireTexture(), once the given semaphores are
// signalled. Needs an existing swap chain, so isEmpty() should be false.
bool VulkanSwapChain::present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores,
                              uint32_t waitSemaphoreCount) {
    std::vector<VkSemaphore>& semaphores = threadScratch<VkSemaphore, PresentWaitTag>();
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        semaphores.push_back(static_cast<VulkanCommandSemaphore*>(waitSemaphores[i])->vk);
    }
    VkPresentInfoKHR presentInfo = {};
    presentInfo.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    presentInfo.waitSemaphoreCount = uint32_t(semaphores.size());
    presentInfo.pWaitSemaphores = semaphores.empty() ? nullptr : semaphores.data();
    presentInfo.swapchainCount = 1;
    presentInfo.pSwapchains = &vk;
    presentInfo.pImageIndices = &textureIndex;
    // Declared outside the branch because presentInfo.pNext points to it until the present call.
    VkPresentIdKHR presentId = {};
    if (desc.presentWaitEnabled) {
        // Raised before use, so the first identifier is 1; Vulkan reads 0 as no identifier.
        currentPresentId++;
        presentId.sType = VK_STRUCTURE_TYPE_PRESENT_ID_KHR;
        presentId.swapchainCount = 1;
        presentId.pPresentIds = &currentPresentId;
        presentInfo.pNext = &presentId;
    }
    VkResult res;
    {
        // Vulkan forbids using one queue from several threads at once, so the present takes the
        // queue's mutex.
        std::lock_guard<std::mutex> lock(*commandQueue->queue->mutex);
        res = vkQueuePresentKHR(commandQueue->queue->vk, &presentInfo);
    }
    // A suboptimal present still reached the screen and counts as success; an out-of-date swap
    // chain gives false.
    return res == VK_SUCCESS || res == VK_SUBOPTIMAL_KHR;
}

void VulkanSwapChain::wait() {
    // Present identifiers exist only with present wait; without it there is
    // nothing to wait for.
    if (desc.maxFrameLatency == 0 || vkWaitForPresentKHR == nullptr) return;
    // Waits for an earlier present so that at most maxFrameLatency frames are pending. With a
    // latency of 2 and a last identifier of 5 it waits for 5 - (2 - 1) = 4. The timeout is in
    // nanoseconds, here 100 ms, and the result is ignored, so a stalled display delays the caller
    // but does not block it for good.
    if (currentPresentId >= desc.maxFrameLatency) {
        vkWaitForPresentKHR(commandQueue->device->vk, vk, currentPresentId - (desc.maxFrameLatency - 1), 100000000);
    }
}

// Also true after a failed rebuild, because vk is then null.
bool VulkanSwapChain::needsResize() const {
    uint32_t windowWidth = 0;
    uint32_t windowHeight = 0;
    getWindowSize(windowWidth, windowHeight);
    return vk == VK_NULL_HANDLE || windowWidth != width || windowHeight != height ||
           requiredPresentMode != createdPresentMode;
}

// FIFO is the one mode every Vulkan surface must support, so it also serves when immediate mode is
// missing.
void VulkanSwapChain::setVsync(bool vsyncEnabled) {
    requiredPresentMode =
        (vsyncEnabled || !immediatePresentModeSupported) ? VK_PRESENT_MODE_FIFO_KHR : VK_PRESENT_MODE_IMMEDIATE_KHR;
}

// Reports the mode of the built swap chain, so after setVsync(false) it stays true until resize()
// succeeds.
bool VulkanSwapChain::isVsyncEnabled() const {
    return createdPresentMode == VK_PRESENT_MODE_FIFO_KHR || createdPresentMode == VK_PRESENT_MODE_MAILBOX_KHR;
}

uint32_t VulkanSwapChain::getWidth() const {
    return width;
}

uint32_t VulkanSwapChain::getHeight() const {
    return height;
}

// The index is not checked and must be below the number of images.
RenderTexture* VulkanSwapChain::getTexture(uint32_t textureIndex) {
    return &textures[textureIndex];
}

// Before the first successful resize() this is the clamped request, afterwards the real image
// count.
uint32_t VulkanSwapChain::getTextureCount() const {
    return desc.textureCount;
}

// Blocks without a time limit until an image is free. The semaphore must not be null; rendering
// has to wait on it, since the index can arrive before the image is ready. Suboptimal counts as
// success because the image was acquired all the same.
bool VulkanSwapChain::acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) {
    VkSemaphore semaphore = static_cast<VulkanCommandSemaphore*>(signalSemaphore)->vk;
    VkResult res =
        vkAcquireNextImageKHR(commandQueue->device->vk, vk, UINT64_MAX, semaphore, VK_NULL_HANDLE, textureIndex);
    return res == VK_SUCCESS || res == VK_SUBOPTIMAL_KHR;
}

RenderWindow VulkanSwapChain::getWindow() const {
    return desc.renderWindow;
}

bool VulkanSwapChain::isEmpty() const {
    return vk == VK_NULL_HANDLE || width == 0 || height == 0;
}

uint32_t VulkanSwapChain::getRefreshRate() const {
    // Display timing is an optional extension; without it the rate is unknown.
    if (vkGetRefreshCycleDurationGOOGLE == nullptr || vk == VK_NULL_HANDLE) return 0;
    VkRefreshCycleDurationGOOGLE duration = {};
    VkResult res = vkGetRefreshCycleDurationGOOGLE(commandQueue->device->vk, vk, &duration);
    if (res != VK_SUCCESS || duration.refreshDuration == 0) {
        printVulkanError("vkGetRefreshCycleDurationGOOGLE", res);
        return 0;
    }
    // The duration is nanoseconds per refresh: 16666667 gives about 59.99999999, which rounds to
    // 60.
    return uint32_t(std::lround(1e9 / double(duration.refreshDuration)));
}

} // namespace tavel
