/*
 * Creates, moves and destroys Vulkan images and the views onto them. A texture either allocates
 * its image through VMA and owns it, or wraps an image that belongs to someone else, such as a
 * swap chain; the ownership flag decides whether release() destroys it. Its default view is built
 * from desc and the subresource range derived from it, so those must be set first. Separate view
 * objects point back to their texture and need it alive. A failed creation is printed and leaves a
 * null handle.
 */
#include "vulkan_texture.h"
#include "vulkan_device.h"
#include "vulkan_queue.h"
#include "vulkan_translations.h"

#include <algorithm>
#include <utility>

namespace tavel {

// Chosen by the usage flag before the format: a D32_FLOAT_S8_UINT depth target gives depth and
// stencil together, because Vulkan by default wants both aspects in a layout barrier on a combined
// format.
VkImageAspectFlags vulkanTextureBarrierAspect(const RenderTextureDesc& desc) {
    if (desc.flags & RenderTextureFlag::DEPTH_TARGET) {
        VkImageAspectFlags aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
        if (desc.format == RenderFormat::D32_FLOAT_S8_UINT) aspect |= VK_IMAGE_ASPECT_STENCIL_BIT;
        return aspect;
    }
    return VK_IMAGE_ASPECT_COLOR_BIT;
}

VulkanTexture::VulkanTexture(VulkanDevice* device, VulkanPool* pool, const RenderTextureDesc& desc)
    : device(device), pool(pool), ownership(true), desc(desc) {
    // The clear value is borrowed for the call only.
    this->desc.optimizedClearValue = nullptr;

    VkImageCreateInfo imageInfo = {};
    imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    imageInfo.imageType = toVkImageType(desc.dimension);
    imageInfo.format = toVkFormat(desc.format);
    imageInfo.extent = {desc.width, desc.height, desc.depth};
    imageInfo.mipLevels = desc.mipLevels;
    imageInfo.arrayLayers = desc.arraySize;
    // Vulkan's sample flags have the value of the count, 4 samples being bit value 4, so a cast is
    // enough as long as the count is a power of two.
    imageInfo.samples = VkSampleCountFlagBits(desc.multisampling.sampleCount);
    imageInfo.tiling = toVkImageTiling(desc.textureArrangement);
    imageInfo.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    if (desc.flags & RenderTextureFlag::RENDER_TARGET) imageInfo.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (desc.flags & RenderTextureFlag::DEPTH_TARGET) imageInfo.usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    if (desc.flags & RenderTextureFlag::STORAGE) imageInfo.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    // Custom sample locations on a depth image must be announced at creation; Vulkan does not
    // allow them to be added later.
    if ((desc.flags & RenderTextureFlag::DEPTH_TARGET) && desc.multisampling.sampleLocationsEnabled) {
        imageInfo.flags |= VK_IMAGE_CREATE_SAMPLE_LOCATIONS_COMPATIBLE_DEPTH_BIT_EXT;
    }
    if (desc.flags & RenderTextureFlag::CUBE) imageInfo.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    imageInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;

    imageFormat = imageInfo.format;
    // Reads the desc member, which the initialiser list has already filled.
    fillSubresourceRange();

    // With usage unknown, VMA picks memory by the flags alone. Device-local is preferred, not
    // required, so allocation can fall back to other memory. If a pool is given, the pool
    // determines the memory type instead.
    VmaAllocationCreateInfo allocationCreateInfo = {};
    allocationCreateInfo.usage = VMA_MEMORY_USAGE_UNKNOWN;
    allocationCreateInfo.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    if (desc.committed) allocationCreateInfo.flags |= VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT;
    if (pool != nullptr) allocationCreateInfo.pool = pool->vk;

    VkResult res =
        vmaCreateImage(device->allocator, &imageInfo, &allocationCreateInfo, &vk, &allocation, &allocationInfo);
    // With a null handle, release() has nothing to destroy, and no view is attempted.
    if (res != VK_SUCCESS) {
        printVulkanError("vmaCreateImage", res);
        vk = VK_NULL_HANDLE;
        return;
    }
    createImageView(imageFormat);
}

// Wraps a foreign image. No view is made, because size, format and mips are still unknown; the
// caller fills desc, then calls fillSubresourceRange() and createImageView().
VulkanTexture::VulkanTexture(VulkanDevice* device, VkImage image) : vk(image), device(device), ownership(false) {
    desc = RenderTextureDesc();
    desc.multisampling.sampleCount = 1;
}

// Move assignment calls release() first, so the handles need null initial values before it runs.
VulkanTexture::VulkanTexture(VulkanTexture&& other) noexcept {
    *this = std::move(other);
}

// Frees what this texture held, then takes the other's handles. The source is left with null
// handles and no ownership, so its destructor destroys nothing. Texture views made from the source
// still point to the source object.
VulkanTexture& VulkanTexture::operator=(VulkanTexture&& other) noexcept {
    // On self-assignment, release() would destroy the very image being kept.
    if (this != &other) {
        release();
        vk = std::exchange(other.vk, VK_NULL_HANDLE);
        imageView = std::exchange(other.imageView, VK_NULL_HANDLE);
        imageFormat = other.imageFormat;
        imageSubresourceRange = other.imageSubresourceRange;
        device = other.device;
        pool = other.pool;
        allocation = std::exchange(other.allocation, VK_NULL_HANDLE);
        allocationInfo = other.allocationInfo;
        textureLayout = other.textureLayout;
        barrierStages = other.barrierStages;
        ownership = std::exchange(other.ownership, false);
        desc = other.desc;
    }
    return *this;
}

VulkanTexture::~VulkanTexture() {
    release();
}

// The view goes before the image it refers to. Handles are reset, so a second call does nothing.
void VulkanTexture::release() {
    releaseImageView();
    if (ownership && vk != VK_NULL_HANDLE) vmaDestroyImage(device->allocator, vk, allocation);
    vk = VK_NULL_HANDLE;
    ownership = false;
}

// Separate from release() so that a swap chain can drop its views before destroying the images
// itself.
void VulkanTexture::releaseImageView() {
    if (imageView != VK_NULL_HANDLE) {
        vkDestroyImageView(device->vk, imageView, nullptr);
        imageView = VK_NULL_HANDLE;
    }
}

// The view stores this texture's address, so the texture must neither move nor be destroyed while
// the view exists.
std::unique_ptr<RenderTextureView> VulkanTexture::createTextureView(const RenderTextureViewDesc& viewDesc) {
    return std::make_unique<VulkanTextureView>(this, viewDesc);
}

void VulkanTexture::setName(const std::string&) {}

// Covers all mips and layers. It is a snapshot of desc and must be run again after desc changes.
void VulkanTexture::fillSubresourceRange() {
    imageSubresourceRange.aspectMask = toVkTextureAspect(desc.flags);
    imageSubresourceRange.baseMipLevel = 0;
    imageSubresourceRange.levelCount = desc.mipLevels;
    imageSubresourceRange.baseArrayLayer = 0;
    imageSubresourceRange.layerCount = desc.arraySize;
}

// Overwrites imageView without destroying the old one, so an existing view has to be released
// first.
void VulkanTexture::createImageView(VkFormat format) {
    VkImageViewCreateInfo viewInfo = {};
    viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    viewInfo.image = vk;
    viewInfo.viewType = toVkImageViewType(desc.dimension, desc.arraySize);
    viewInfo.format = format;
    viewInfo.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                           VK_COMPONENT_SWIZZLE_IDENTITY};
    viewInfo.subresourceRange = imageSubresourceRange;
    VkResult res = vkCreateImageView(device->vk, &viewInfo, nullptr, &imageView);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateImageView", res);
        imageView = VK_NULL_HANDLE;
    }
}

// An aspect of 0 means that it is derived from the texture's flags.
VulkanTextureView::VulkanTextureView(VulkanTexture* texture, const RenderTextureViewDesc& desc,
                                     VkImageAspectFlags aspect)
    : texture(texture), desc(desc) {
    // Requests past the end are cut to what remains: 6 layers from index 4 with 10 requested gives
    // 2. The start index must lie inside the texture, as the subtraction is unchecked.
    const uint32_t layerCount = std::min(texture->desc.arraySize - desc.arrayIndex, desc.arraySize);
    const uint32_t mipCount = std::min(texture->desc.mipLevels - desc.mipSlice, desc.mipLevels);

    VkImageViewCreateInfo viewInfo = {};
    viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    viewInfo.image = texture->vk;
    // Uses the cut layer count, so the view type matches the layers really covered.
    viewInfo.viewType = toVkImageViewType(desc.dimension, layerCount);
    viewInfo.format = toVkFormat(desc.format);
    viewInfo.components.r = toVkComponentSwizzle(desc.componentMapping.r);
    viewInfo.components.g = toVkComponentSwizzle(desc.componentMapping.g);
    viewInfo.components.b = toVkComponentSwizzle(desc.componentMapping.b);
    viewInfo.components.a = toVkComponentSwizzle(desc.componentMapping.a);
    viewInfo.subresourceRange.aspectMask = aspect != 0 ? aspect : toVkTextureAspect(texture->desc.flags);
    viewInfo.subresourceRange.baseMipLevel = desc.mipSlice;
    viewInfo.subresourceRange.levelCount = mipCount;
    viewInfo.subresourceRange.baseArrayLayer = desc.arrayIndex;
    viewInfo.subresourceRange.layerCount = layerCount;
    VkResult res = vkCreateImageView(texture->device->vk, &viewInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateImageView", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanTextureView::~VulkanTextureView() {
    // Reaches the device through the texture, which must therefore still exist.
    if (vk != VK_NULL_HANDLE) vkDestroyImageView(texture->device->vk, vk, nullptr);
}

} // namespace tavel
