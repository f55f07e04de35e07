/*
 * Lets several command queues share one Vulkan queue, with the shared VulkanQueue holding the
 * mutex that orders their submissions. A failed submission travels through the fence:
 * executeCommandLists stores the error there, and waitForCommandFence reports it in place of
 * waiting. Fences, semaphores and pools own their Vulkan handle but only borrow the device, which
 * must outlive them.
 */
#pragma once
// Virtual command queues over the device's few queues, fences, semaphores and
// memory pools.
#include "vulkan_common.h"

#include <set>

namespace tavel {

class VulkanSwapChain;
struct VulkanQueue;

class VulkanCommandQueue : public RenderCommandQueue {
public:
    // Borrowed from the device's family list and possibly shared with other command queues.
    VulkanQueue* queue = nullptr;
    VulkanDevice* device = nullptr;
    uint32_t familyIndex = 0;
    // Position within the family, fixed at construction along with the pointer above.
    uint32_t queueIndex = 0;
    std::set<VulkanSwapChain*> swapChains;
    RenderCommandListType type = RenderCommandListType::UNKNOWN;

    VulkanCommandQueue(VulkanDevice* device, RenderCommandListType type);
    ~VulkanCommandQueue() override;
    std::unique_ptr<RenderCommandList> createCommandList() override;
    std::unique_ptr<RenderSwapChain> createSwapChain(const RenderSwapChainDesc& desc) override;
    void executeCommandLists(const RenderCommandList* const* commandLists, uint32_t commandListCount,
                             RenderCommandSemaphore* const* waitSemaphores, uint32_t waitSemaphoreCount,
                             RenderCommandSemaphore* const* signalSemaphores, uint32_t signalSemaphoreCount,
                             RenderCommandFence* signalFence) override;
    // Resets the fence after a successful wait, so one submission can be waited for only once.
    bool waitForCommandFence(RenderCommandFence* fence) override;
    using RenderCommandQueue::executeCommandLists;
};

class VulkanCommandFence : public RenderCommandFence {
public:
    // Null when creation failed, and the destructor then skips it.
    VkFence vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    // The error of the last submission that was to signal this fence.
    VkResult submitError = VK_SUCCESS;

    explicit VulkanCommandFence(VulkanDevice* device);
    ~VulkanCommandFence() override;
};

class VulkanCommandSemaphore : public RenderCommandSemaphore {
public:
    VkSemaphore vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;

    explicit VulkanCommandSemaphore(VulkanDevice* device);
    ~VulkanCommandSemaphore() override;
};

class VulkanPool : public RenderPool {
public:
    VmaPool vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;

    VulkanPool(VulkanDevice* device, const RenderPoolDesc& desc);
    ~VulkanPool() override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
};

} // namespace tavel
