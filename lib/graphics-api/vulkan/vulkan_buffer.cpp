/*
 * Creates Vulkan buffers backed by VMA allocations, along with typed buffer views and acceleration
 * structures that sit on top of such buffers. The buffer constructor derives usage bits from the
 * description, picks memory properties from the heap type, and then creates handle and memory in
 * one call. Views and acceleration structures are built from the finished buffer's handle, so they
 * must be destroyed before it. A failed creation is printed and leaves vk null, which is what the
 * destructors test and what a caller has to check.
 */
#include "vulkan_buffer.h"
#include "vulkan_device.h"
#include "vulkan_queue.h"
#include "vulkan_translations.h"

namespace tavel {

// Builds the mask by OR-ing bits, so flags combine freely. For example, VERTEX | STORAGE on a
// DEFAULT heap yields the vertex, storage, transfer source and transfer destination bits.
VkBufferUsageFlags vulkanBufferUsage(const RenderBufferDesc& desc, bool bufferDeviceAddress) {
    const RenderBufferFlags flags = desc.flags;
    VkBufferUsageFlags usage = 0;
    if (flags & RenderBufferFlag::VERTEX) usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (flags & RenderBufferFlag::INDEX) usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    if (flags & RenderBufferFlag::STORAGE) usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (flags & RenderBufferFlag::CONSTANT) usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    // These texel bits are what allow createBufferFormattedView to make a VkBufferView on the
    // buffer. Writable texel access is added only when STORAGE is set as well.
    if (flags & RenderBufferFlag::FORMATTED) {
        usage |= VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT;
        if (flags & RenderBufferFlag::STORAGE) usage |= VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT;
    }
    if (flags & RenderBufferFlag::ACCELERATION_STRUCTURE) {
        usage |= VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR;
    }
    if (flags & RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT) {
        usage |= VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR;
    }
    // Vulkan requires scratch memory for acceleration structure builds to have storage usage, so
    // the bit is set even without the STORAGE flag.
    if (flags & RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH) usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (flags & RenderBufferFlag::SHADER_BINDING_TABLE) usage |= VK_BUFFER_USAGE_SHADER_BINDING_TABLE_BIT_KHR;

    // Only buffers with one of these flags get the device address bit, and only if the device has
    // the capability. getDeviceAddress relies on that bit, so STORAGE or VERTEX alone does not
    // qualify a buffer for it.
    const RenderBufferFlags addressFlags = RenderBufferFlag::CONSTANT | RenderBufferFlag::ACCELERATION_STRUCTURE |
                                           RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT |
                                           RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH |
                                           RenderBufferFlag::SHADER_BINDING_TABLE;
    if ((flags & addressFlags) && bufferDeviceAddress) usage |= VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;

    // Transfer bits follow the direction of the GPU copy: upload memory is read by copies,
    // readback memory is written by them, and device-local heaps can be either side.
    switch (desc.heapType) {
    case RenderHeapType::DEFAULT:
    case RenderHeapType::GPU_UPLOAD:
        usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        break;
    case RenderHeapType::UPLOAD:
        usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
        break;
    case RenderHeapType::READBACK:
        usage |= VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        break;
    default:
        break;
    }
    return usage;
}

VulkanBuffer::VulkanBuffer(VulkanDevice* device, VulkanPool* pool, const RenderBufferDesc& desc)
    : device(device), pool(pool), desc(desc) {
    VkBufferCreateInfo bufferInfo = {};
    bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    bufferInfo.size = desc.size;
    bufferInfo.usage = vulkanBufferUsage(desc, device->capabilities.bufferDeviceAddress);
    bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;

    VmaAllocationCreateInfo allocationCreateInfo = {};
    // With AUTO, VMA chooses the memory type from the buffer usage and the host access flags
    // below. A buffer that will be mapped must therefore declare its host access here.
    allocationCreateInfo.usage = VMA_MEMORY_USAGE_AUTO;
    switch (desc.heapType) {
    case RenderHeapType::DEFAULT:
        // Preferred rather than required, so the allocation may fall back to other memory instead
        // of failing.
        allocationCreateInfo.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        break;
    case RenderHeapType::UPLOAD:
        // Sequential write may select write-combined memory, which the CPU should fill in order
        // and not read back. READBACK asks for random access instead, because there the CPU reads.
        allocationCreateInfo.flags |= VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
        break;
    case RenderHeapType::READBACK:
        allocationCreateInfo.flags |= VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
        break;
    case RenderHeapType::GPU_UPLOAD:
        allocationCreateInfo.flags |= VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
        // Both properties are required, so creation fails where no memory type is device-local and
        // host-visible at once.
        allocationCreateInfo.requiredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        break;
    default:
        break;
    }
    if (desc.committed) allocationCreateInfo.flags |= VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT;
    // CPU-visible buffers stay mapped for their whole life. The allocator
    // otherwise unmaps a memory block when its last map ends, and that write
    // races with other threads allocating from the same block.
    if (allocationCreateInfo.flags &
        (VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT)) {
        allocationCreateInfo.flags |= VMA_ALLOCATION_CREATE_MAPPED_BIT;
    }
    // With a custom pool, VMA takes the memory type from the pool and ignores the usage, required
    // and preferred flags chosen above.
    if (pool != nullptr) allocationCreateInfo.pool = pool->vk;

    const VkDeviceSize alignment = device->rtPipelineProperties.shaderGroupBaseAlignment;
    VkResult res;
    // Shader binding table addresses must be multiples of the group base alignment. Aligning the
    // allocation makes offset 0 valid: with an alignment of 64, a free spot at 96 would be moved
    // up to 128.
    if ((desc.flags & RenderBufferFlag::SHADER_BINDING_TABLE) && alignment != 0) {
        res = vmaCreateBufferWithAlignment(device->allocator, &bufferInfo, &allocationCreateInfo, alignment, &vk,
                                           &allocation, &allocationInfo);
    } else {
        res = vmaCreateBuffer(device->allocator, &bufferInfo, &allocationCreateInfo, &vk, &allocation, &allocationInfo);
    }
    if (res != VK_SUCCESS) {
        printVulkanError("vmaCreateBuffer", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanBuffer::~VulkanBuffer() {
    if (vk != VK_NULL_HANDLE) vmaDestroyBuffer(device->allocator, vk, allocation);
}

// Ignores both arguments and returns a pointer to the start of the buffer, or null on failure. VMA
// counts mappings, so each successful map needs exactly one unmap.
void* VulkanBuffer::map(uint32_t, const RenderRange*) {
    void* data = nullptr;
    VkResult res = vmaMapMemory(device->allocator, allocation, &data);
    if (res != VK_SUCCESS) {
        printVulkanError("vmaMapMemory", res);
        return nullptr;
    }
    return data;
}

void VulkanBuffer::unmap(uint32_t, const RenderRange*) {
    vmaUnmapMemory(device->allocator, allocation);
}

// The view keeps a plain pointer to this buffer and uses it again on destruction, so the buffer
// must outlive the view.
std::unique_ptr<RenderBufferFormattedView> VulkanBuffer::createBufferFormattedView(RenderFormat format) {
    return std::make_unique<VulkanBufferFormattedView>(this, format);
}

void VulkanBuffer::setName(const std::string&) {}

uint64_t VulkanBuffer::getDeviceAddress() const {
    VkBufferDeviceAddressInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO;
    info.buffer = vk;
    return vkGetBufferDeviceAddress(device->vk, &info);
}

VulkanBufferFormattedView::VulkanBufferFormattedView(VulkanBuffer* buffer, RenderFormat format) : buffer(buffer) {
    VkBufferViewCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO;
    createInfo.buffer = buffer->vk;
    createInfo.format = toVkFormat(format);
    createInfo.offset = 0;
    // The view spans the whole buffer, and Vulkan wants an explicit range to be a multiple of the
    // texel size. With R32_UINT, 256 bytes give 64 texels, while 258 bytes would not be valid.
    createInfo.range = buffer->desc.size;
    VkResult res = vkCreateBufferView(buffer->device->vk, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateBufferView", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanBufferFormattedView::~VulkanBufferFormattedView() {
    if (vk != VK_NULL_HANDLE) vkDestroyBufferView(buffer->device->vk, vk, nullptr);
}

// The buffer behind the description needs the ACCELERATION_STRUCTURE flag for its storage usage,
// and Vulkan requires the offset to be a multiple of 256. No pointer to the buffer is kept, so the
// caller must keep it alive.
VulkanAccelerationStructure::VulkanAccelerationStructure(VulkanDevice* device,
                                                         const RenderAccelerationStructureDesc& desc)
    : device(device), type(desc.type) {
    // Without the extension there is no entry point to call.
    if (vkCreateAccelerationStructureKHR == nullptr) {
        printVulkanError("vkCreateAccelerationStructureKHR", VK_ERROR_EXTENSION_NOT_PRESENT);
        return;
    }
    const VulkanBuffer* buffer = static_cast<const VulkanBuffer*>(desc.buffer.ref);
    VkAccelerationStructureCreateInfoKHR createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR;
    createInfo.buffer = buffer != nullptr ? buffer->vk : VK_NULL_HANDLE;
    createInfo.offset = desc.buffer.offset;
    createInfo.size = desc.size;
    createInfo.type = toVkAccelerationStructureType(desc.type);
    VkResult res = vkCreateAccelerationStructureKHR(device->vk, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateAccelerationStructureKHR", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanAccelerationStructure::~VulkanAccelerationStructure() {
    if (vk != VK_NULL_HANDLE) vkDestroyAccelerationStructureKHR(device->vk, vk, nullptr);
}

} // namespace tavel
