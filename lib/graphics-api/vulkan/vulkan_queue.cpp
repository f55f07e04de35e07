/*
 * Spreads command queues over the device's Vulkan queues, submits command lists and waits for
 * their fences. A command queue picks its VulkanQueue once, at construction, and locks that
 * queue's mutex around each submission, because other command queues may share it. The fence
 * carries the outcome from executeCommandLists to waitForCommandFence, including a submission
 * error. Memory pools are created here too and hand out buffers and textures. Vulkan failures are
 * printed; failed constructors leave a null handle.
 */
#include "vulkan_queue.h"
#include "vulkan_buffer.h"
#include "vulkan_command_list.h"
#include "vulkan_device.h"
#include "vulkan_swap_chain.h"
#include "vulkan_texture.h"

#include <cstdint>

namespace tavel {

VulkanCommandQueue::VulkanCommandQueue(VulkanDevice* device, RenderCommandListType type) : device(device), type(type) {
    // The type selects a family slot, and the slot gives the real family index, so two types may
    // end up in the same family.
    familyIndex = device->queueFamilyIndices[queueFamilySlot(type)];
    std::vector<VulkanQueue>& queues = device->queueFamilies[familyIndex].queues;
    // The least used queue of the family; the lowest index on a tie.
    uint32_t best = 0;
    // The scan starts at 1 with queue 0 as the candidate, so the family must have at least one
    // queue. With 2, 1 and 1 users it picks index 1, as the strict comparison keeps the earlier of
    // two equals.
    for (uint32_t i = 1; i < queues.size(); i++) {
        if (queues[i].virtualQueues.size() < queues[best].virtualQueues.size()) best = i;
    }
    VulkanQueue& chosen = queues[best];
    // The mutex is made by the first user and then shared by the later ones, so that they all lock
    // the same object.
    if (chosen.mutex == nullptr) chosen.mutex = std::make_unique<std::mutex>();
    // This points into the device's vector, which must not be resized while the command queue
    // lives.
    queue = &chosen;
    queueIndex = best;
    chosen.virtualQueues.insert(this);
}

VulkanCommandQueue::~VulkanCommandQueue() {
    // Leaving the set lowers the user count by which later command queues choose.
    queue->virtualQueues.erase(this);
}

std::unique_ptr<RenderCommandList> VulkanCommandQueue::createCommandList() {
    return std::make_unique<VulkanCommandList>(this);
}

std::unique_ptr<RenderSwapChain> VulkanCommandQueue::createSwapChain(const RenderSwapChainDesc& desc) {
    return std::make_unique<VulkanSwapChain>(this, desc);
}

void VulkanCommandQueue::executeCommandLists(const RenderCommandList* const* commandLists, uint32_t commandListCount,
                                             RenderCommandSemaphore* const* waitSemaphores, uint32_t waitSemaphoreCount,
                                             RenderCommandSemaphore* const* signalSemaphores,
                                             uint32_t signalSemaphoreCount, RenderCommandFence* signalFence) {
    // The tags 0 and 1 keep the two semaphore lists in separate vectors although their element
    // type is the same. Elements are appended without clearing, so this relies on getting the
    // vectors empty.
    std::vector<VkSemaphore>& waits = threadScratch<VkSemaphore, 0>();
    std::vector<VkSemaphore>& signals = threadScratch<VkSemaphore, 1>();
    std::vector<VkCommandBuffer>& buffers = threadScratch<VkCommandBuffer>();
    std::vector<VkPipelineStageFlags>& waitStages = threadScratch<VkPipelineStageFlags>();
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        waits.push_back(static_cast<const VulkanCommandSemaphore*>(waitSemaphores[i])->vk);
        // Vulkan wants one stage mask per wait semaphore, at the same index. Work before colour
        // output may start early; only colour writes and later stages wait, which suits a
        // swap-chain image that is still being acquired.
        waitStages.push_back(VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    }
    for (uint32_t i = 0; i < signalSemaphoreCount; i++) {
        signals.push_back(static_cast<const VulkanCommandSemaphore*>(signalSemaphores[i])->vk);
    }
    for (uint32_t i = 0; i < commandListCount; i++) {
        buffers.push_back(static_cast<const VulkanCommandList*>(commandLists[i])->vk);
    }

    VkSubmitInfo submitInfo = {};
    submitInfo.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submitInfo.waitSemaphoreCount = uint32_t(waits.size());
    submitInfo.pWaitSemaphores = waits.empty() ? nullptr : waits.data();
    submitInfo.pWaitDstStageMask = waitStages.empty() ? nullptr : waitStages.data();
    submitInfo.commandBufferCount = uint32_t(buffers.size());
    submitInfo.pCommandBuffers = buffers.empty() ? nullptr : buffers.data();
    submitInfo.signalSemaphoreCount = uint32_t(signals.size());
    submitInfo.pSignalSemaphores = signals.empty() ? nullptr : signals.data();
    // A null fence is allowed and means that nobody waits for this submission.
    VkFence fence = signalFence != nullptr ? static_cast<VulkanCommandFence*>(signalFence)->vk : VK_NULL_HANDLE;

    VkResult res;
    {
        // Vulkan requires external synchronization of a VkQueue, so the lock covers just the
        // submit call and not the gathering above.
        std::lock_guard<std::mutex> lock(*queue->mutex);
        res = vkQueueSubmit(queue->vk, 1, &submitInfo, fence);
    }
    if (res != VK_SUCCESS) {
        printVulkanError("vkQueueSubmit", res);
        // The fence will never be signalled: its next wait must not hang.
        if (signalFence != nullptr) static_cast<VulkanCommandFence*>(signalFence)->submitError = res;
    }
}

// Blocks without a timeout until the fence is signalled. True means the work finished and the
// fence is ready for another submission; false means the submission or the wait failed.
bool VulkanCommandQueue::waitForCommandFence(RenderCommandFence* fence) {
    VulkanCommandFence* vulkanFence = static_cast<VulkanCommandFence*>(fence);
    if (vulkanFence->submitError != VK_SUCCESS) {
        printVulkanError("vkWaitForFences after a failed vkQueueSubmit", vulkanFence->submitError);
        // The error is reported once. The fence was not signalled, so it needs no reset and can be
        // submitted again.
        vulkanFence->submitError = VK_SUCCESS;
        return false;
    }
    VkFence vkFence = vulkanFence->vk;
    VkResult res = vkWaitForFences(device->vk, 1, &vkFence, VK_TRUE, UINT64_MAX);
    if (res != VK_SUCCESS) {
        printVulkanError("vkWaitForFences", res);
        return false;
    }
    // A fence must be unsignalled when it is submitted, so the reset here makes it reusable.
    vkResetFences(device->vk, 1, &vkFence);
    return true;
}

VulkanCommandFence::VulkanCommandFence(VulkanDevice* device) : device(device) {
    VkFenceCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    VkResult res = vkCreateFence(device->vk, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateFence", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanCommandFence::~VulkanCommandFence() {
    if (vk != VK_NULL_HANDLE) vkDestroyFence(device->vk, vk, nullptr);
}

VulkanCommandSemaphore::VulkanCommandSemaphore(VulkanDevice* device) : device(device) {
    VkSemaphoreCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VkResult res = vkCreateSemaphore(device->vk, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateSemaphore", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanCommandSemaphore::~VulkanCommandSemaphore() {
    if (vk != VK_NULL_HANDLE) vkDestroySemaphore(device->vk, vk, nullptr);
}

VulkanPool::VulkanPool(VulkanDevice* device, const RenderPoolDesc& desc) : device(device) {
    VmaAllocationCreateInfo memoryInfo = {};
    switch (desc.heapType) {
    case RenderHeapType::DEFAULT:
        memoryInfo.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        break;
    case RenderHeapType::UPLOAD:
        memoryInfo.flags = VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
        break;
    case RenderHeapType::READBACK:
        memoryInfo.flags = VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
        break;
    default:
        break;
    }
    uint32_t memoryTypeIndex = 0;
    // UINT32_MAX admits every memory type, leaving the choice to memoryInfo. On failure the
    // constructor returns with vk still null.
    VkResult res = vmaFindMemoryTypeIndex(device->allocator, UINT32_MAX, &memoryInfo, &memoryTypeIndex);
    if (res != VK_SUCCESS) {
        printVulkanError("vmaFindMemoryTypeIndex", res);
        return;
    }
    VmaPoolCreateInfo createInfo = {};
    createInfo.memoryTypeIndex = memoryTypeIndex;
    if (desc.useLinearAlgorithm) createInfo.flags |= VMA_POOL_CREATE_LINEAR_ALGORITHM_BIT;
    // Zero lets the allocator choose the block size and grow the pool between the two block
    // counts.
    createInfo.blockSize = 0;
    createInfo.minBlockCount = desc.minBlockCount;
    createInfo.maxBlockCount = desc.maxBlockCount;
    res = vmaCreatePool(device->allocator, &createInfo, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vmaCreatePool", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanPool::~VulkanPool() {
    // VMA expects the pool's allocations to be freed by now, so its buffers and textures must go
    // first.
    if (vk != VK_NULL_HANDLE) vmaDestroyPool(device->allocator, vk);
}

std::unique_ptr<RenderBuffer> VulkanPool::createBuffer(const RenderBufferDesc& desc) {
    return std::make_unique<VulkanBuffer>(device, this, desc);
}

std::unique_ptr<RenderTexture> VulkanPool::createTexture(const RenderTextureDesc& desc) {
    return std::make_unique<VulkanTexture>(device, this, desc);
}

} // namespace tavel
