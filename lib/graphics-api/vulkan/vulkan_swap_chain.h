#pragma once
// The swap chain of an SDL window on X11: surface, image count, format,
// present mode and its rebuilds.
#include "vulkan_common.h"
#include "vulkan_texture.h"

#include <vector>

namespace tavel {

class VulkanCommandQueue;

class VulkanSwapChain : public RenderSwapChain {
public:
    RenderSwapChainDesc desc;
    VkSwapchainKHR vk = VK_NULL_HANDLE;
    VulkanCommandQueue* commandQueue = nullptr;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    uint32_t width = 0;
    uint32_t height = 0;
    VkSwapchainCreateInfoKHR swapchainCreateInfo = {};
    VkSurfaceFormatKHR pickedSurfaceFormat = {};
    VkPresentModeKHR createdPresentMode = VK_PRESENT_MODE_FIFO_KHR;
    VkPresentModeKHR requiredPresentMode = VK_PRESENT_MODE_FIFO_KHR;
    VkCompositeAlphaFlagBitsKHR pickedAlphaFlag = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    std::vector<VulkanTexture> textures;
    uint64_t currentPresentId = 0;
    bool immediatePresentModeSupported = false;

    VulkanSwapChain(VulkanCommandQueue* commandQueue, const RenderSwapChainDesc& desc);
    ~VulkanSwapChain() override;
    bool present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores, uint32_t waitSemaphoreCount) override;
    void wait() override;
    bool resize() override;
    bool needsResize() const override;
    void setVsync(bool vsyncEnabled) override;
    bool isVsyncEnabled() const override;
    uint32_t getWidth() const override;
    uint32_t getHeight() const override;
    RenderTexture* getTexture(uint32_t textureIndex) override;
    uint32_t getTextureCount() const override;
    bool acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) override;
    RenderWindow getWindow() const override;
    bool isEmpty() const override;
    uint32_t getRefreshRate() const override;

    // The window's drawable size now; 0 x 0 while it is minimised.
    void getWindowSize(uint32_t& windowWidth, uint32_t& windowHeight) const;
    // The texture count used for a request on a surface with these limits.
    static uint32_t clampTextureCount(uint32_t requested, const VkSurfaceCapabilitiesKHR& surfaceCapabilities);
};

} // namespace tavel
