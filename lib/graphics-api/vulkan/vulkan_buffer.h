/*
 * Declares owners of Vulkan handles: constructors create the object and destructors release it.
 * Device, pool and buffer pointers are borrowed and must stay valid for as long as the object
 * using them.
 */
#pragma once
// Buffers from the device's allocator, their typed views, and acceleration
// structures placed in buffers.
#include "vulkan_common.h"

namespace tavel {

class VulkanPool;

// The Vulkan usage a buffer description asks for (heap-type transfer bits and
// device address included).
VkBufferUsageFlags vulkanBufferUsage(const RenderBufferDesc& desc, bool bufferDeviceAddress);

class VulkanBuffer : public RenderBuffer {
public:
    VkBuffer vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    // Null means the allocation comes from the allocator's default pools.
    VulkanPool* pool = nullptr;
    VmaAllocation allocation = VK_NULL_HANDLE;
    VmaAllocationInfo allocationInfo = {};
    RenderBufferDesc desc;
    // Stages named by the last barrier recorded for this buffer. VulkanCommandList::barriers uses
    // them as the source of the next barrier and then overwrites them, so changing them elsewhere
    // alters what that barrier waits for.
    RenderBarrierStages barrierStages = RenderBarrierStage::NONE;

    VulkanBuffer(VulkanDevice* device, VulkanPool* pool, const RenderBufferDesc& desc);
    ~VulkanBuffer() override;
    void* map(uint32_t subresource, const RenderRange* readRange) override;
    void unmap(uint32_t subresource, const RenderRange* writtenRange) override;
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) override;
    void setName(const std::string& name) override;
    uint64_t getDeviceAddress() const override;
};

class VulkanBufferFormattedView : public RenderBufferFormattedView {
public:
    VkBufferView vk = VK_NULL_HANDLE;
    // Supplies the device for destruction, so it is needed until the view is gone.
    VulkanBuffer* buffer = nullptr;

    VulkanBufferFormattedView(VulkanBuffer* buffer, RenderFormat format);
    ~VulkanBufferFormattedView() override;
};

class VulkanAccelerationStructure : public RenderAccelerationStructure {
public:
    VkAccelerationStructureKHR vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    RenderAccelerationStructureType type = RenderAccelerationStructureType::UNKNOWN;

    VulkanAccelerationStructure(VulkanDevice* device, const RenderAccelerationStructureDesc& desc);
    ~VulkanAccelerationStructure() override;
};

} // namespace tavel
