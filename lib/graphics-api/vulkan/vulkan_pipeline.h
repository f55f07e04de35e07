#pragma once
// Shader modules and pipelines; specialization constants become one
// VkSpecializationInfo shared by every stage of a pipeline.
#include "vulkan_common.h"

#include <string>
#include <vector>

namespace tavel {

class VulkanShader : public RenderShader {
public:
    VkShaderModule vk = VK_NULL_HANDLE;
    std::string entryPointName;
    VulkanDevice* device = nullptr;
    RenderShaderFormat format = RenderShaderFormat::UNKNOWN;

    VulkanShader(VulkanDevice* device, const void* data, uint64_t size, const char* entryPointName,
                 RenderShaderFormat format);
    ~VulkanShader() override;
    void reservedOperation() override;
};

class VulkanPipeline : public RenderPipeline {
public:
    VulkanDevice* device = nullptr;
    RenderPipelineType type = RenderPipelineType::UNKNOWN;

    VulkanPipeline(VulkanDevice* device, RenderPipelineType type);
    void setName(const std::string& name) const override;
    RenderPipelineProgram getProgram(const std::string& name) const override;
    // The pipeline handle of the subclass, for binding.
    virtual VkPipeline handle() const = 0;
};

class VulkanComputePipeline : public VulkanPipeline {
public:
    VkPipeline vk = VK_NULL_HANDLE;

    VulkanComputePipeline(VulkanDevice* device, const RenderComputePipelineDesc& desc);
    ~VulkanComputePipeline() override;
    VkPipeline handle() const override { return vk; }
};

// Fills `mapEntries` and `data` (each `count` long) and the info pointing at them.
void fillSpecializationInfo(const RenderSpecConstant* constants, uint32_t count, VkSpecializationMapEntry* mapEntries,
                            uint32_t* data, VkSpecializationInfo& info);

// An attachment whose layout stays the same before, during and after the
// render pass; depth attachments use the same operations for stencil,
// colour attachments leave stencil alone.
VkAttachmentDescription vulkanAttachment(VkFormat format, VkSampleCountFlagBits samples, VkImageLayout layout,
                                         VkAttachmentLoadOp loadOp, VkAttachmentStoreOp storeOp, bool depth);

// A render pass of one graphics subpass; prints its failure and returns null.
VkRenderPass vulkanCreateRenderPass(VulkanDevice* device, const std::vector<VkAttachmentDescription>& attachments,
                                    const std::vector<VkAttachmentReference>& colorReferences,
                                    const VkAttachmentReference* depthReference);

class VulkanGraphicsPipeline : public VulkanPipeline {
public:
    VkPipeline vk = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;

    VulkanGraphicsPipeline(VulkanDevice* device, const RenderGraphicsPipelineDesc& desc);
    ~VulkanGraphicsPipeline() override;
    VkPipeline handle() const override { return vk; }

    static VkRenderPass createRenderPass(VulkanDevice* device, const VkFormat* colorFormats, uint32_t colorCount,
                                         VkFormat depthFormat, VkSampleCountFlagBits sampleCount);
};

} // namespace tavel
