#pragma once
// Framebuffers with their own render pass that keeps attachment contents, and
// timestamp query pools read back in nanoseconds.
#include "vulkan_common.h"

#include <memory>
#include <vector>

namespace tavel {

class VulkanTexture;
class VulkanTextureView;

class VulkanFramebuffer : public RenderFramebuffer {
public:
    VulkanDevice* device = nullptr;
    VkFramebuffer vk = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    std::vector<const VulkanTexture*> colorAttachments;
    const VulkanTexture* depthAttachment = nullptr;
    std::unique_ptr<VulkanTextureView> ownedDepthAttachmentView;
    bool depthAttachmentReadOnly = false;
    uint32_t width = 0;
    uint32_t height = 0;

    VulkanFramebuffer(VulkanDevice* device, const RenderFramebufferDesc& desc);
    ~VulkanFramebuffer() override;
    uint32_t getWidth() const override;
    uint32_t getHeight() const override;
    const RenderTexture* getColorTexture(uint32_t index) const override;
};

class VulkanQueryPool : public RenderQueryPool {
public:
    VulkanDevice* device = nullptr;
    std::vector<uint64_t> results;
    VkQueryPool vk = VK_NULL_HANDLE;

    VulkanQueryPool(VulkanDevice* device, uint32_t queryCount);
    ~VulkanQueryPool() override;
    void queryResults() override;
    const uint64_t* getResults() const override;
    uint32_t getCount() const override;
};

// Ticks times the period in 48.16 fixed point, as the query pool converts them.
uint64_t timestampTicksToNanoseconds(uint64_t ticks, float timestampPeriod);

} // namespace tavel
