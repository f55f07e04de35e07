#pragma once
// Images from the device's allocator with a default view over all levels and
// layers; also wraps swap-chain images, which it does not own.
#include "vulkan_common.h"

namespace tavel {

class VulkanPool;

// Aspect of a texture as barriers and copies see it: depth, plus stencil for
// the combined depth-stencil format; colour otherwise.
VkImageAspectFlags vulkanTextureBarrierAspect(const RenderTextureDesc& desc);

class VulkanTexture : public RenderTexture {
public:
    VkImage vk = VK_NULL_HANDLE;
    VkImageView imageView = VK_NULL_HANDLE;
    VkFormat imageFormat = VK_FORMAT_UNDEFINED;
    VkImageSubresourceRange imageSubresourceRange = {};
    VulkanDevice* device = nullptr;
    VulkanPool* pool = nullptr;
    VmaAllocation allocation = VK_NULL_HANDLE;
    VmaAllocationInfo allocationInfo = {};
    RenderTextureLayout textureLayout = RenderTextureLayout::UNKNOWN;
    RenderBarrierStages barrierStages = RenderBarrierStage::NONE;
    bool ownership = false;
    RenderTextureDesc desc;

    VulkanTexture() = default;
    VulkanTexture(VulkanDevice* device, VulkanPool* pool, const RenderTextureDesc& desc);
    VulkanTexture(VulkanDevice* device, VkImage image);
    VulkanTexture(VulkanTexture&& other) noexcept;
    VulkanTexture& operator=(VulkanTexture&& other) noexcept;
    ~VulkanTexture() override;

    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc& desc) override;
    void setName(const std::string& name) override;
    const RenderTextureDesc* getDesc() const override { return &desc; }
    void fillSubresourceRange();
    void createImageView(VkFormat format);
    void releaseImageView();

private:
    void release();
};

class VulkanTextureView : public RenderTextureView {
public:
    VkImageView vk = VK_NULL_HANDLE;
    VulkanTexture* texture = nullptr;
    RenderTextureViewDesc desc;

    // `aspect` 0 takes the texture's aspect (colour, or depth alone).
    VulkanTextureView(VulkanTexture* texture, const RenderTextureViewDesc& desc, VkImageAspectFlags aspect = 0);
    ~VulkanTextureView() override;
};

} // namespace tavel
