/*
 * Wraps SPIR-V modules and compute pipelines in objects that own their Vulkan handles. A compute
 * pipeline takes its module and entry point from a VulkanShader, its layout from the caller's
 * description and its constants from fillSpecializationInfo. Creation failures are printed, not
 * thrown: vk is then null, so a caller has to test it before use.
 */
#include "vulkan_pipeline.h"
#include "vulkan_descriptor_set.h"
#include "vulkan_device.h"

namespace tavel {

VulkanShader::VulkanShader(VulkanDevice* device, const void* data, uint64_t size, const char* entryPointName,
                           RenderShaderFormat format)
    : entryPointName(entryPointName != nullptr ? entryPointName : ""), device(device), format(format) {
    VkShaderModuleCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    // The code is read as 32-bit words while codeSize counts bytes, so size must be a multiple of
    // four and data aligned for uint32_t.
    createInfo.pCode = static_cast<const uint32_t*>(data);
    createInfo.codeSize = size;
    VkResult res = vkCreateShaderModule(device->vk, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateShaderModule", res);
        // Null marks the failed creation and keeps the destructor from destroying an undefined
        // handle.
        vk = VK_NULL_HANDLE;
    }
}

VulkanShader::~VulkanShader() {
    if (vk != VK_NULL_HANDLE) vkDestroyShaderModule(device->vk, vk, nullptr);
}

void VulkanShader::reservedOperation() {}

VulkanPipeline::VulkanPipeline(VulkanDevice* device, RenderPipelineType type) : device(device), type(type) {}

void VulkanPipeline::setName(const std::string&) const {}

// Returns program 0 whatever the name; VulkanRaytracingPipeline overrides this with a lookup.
RenderPipelineProgram VulkanPipeline::getProgram(const std::string&) const {
    return RenderPipelineProgram{0};
}

// The info points into the caller's arrays, so both must stay alive and unmoved until the pipeline
// is created. Values are packed four bytes apart: with three constants, the third has offset 8 and
// dataSize is 12.
void fillSpecializationInfo(const RenderSpecConstant* constants, uint32_t count, VkSpecializationMapEntry* mapEntries,
                            uint32_t* data, VkSpecializationInfo& info) {
    for (uint32_t i = 0; i < count; i++) {
        mapEntries[i].constantID = constants[i].index;
        mapEntries[i].offset = i * sizeof(uint32_t);
        mapEntries[i].size = sizeof(uint32_t);
        data[i] = constants[i].value;
    }
    info.mapEntryCount = count;
    info.pMapEntries = mapEntries;
    info.dataSize = count * sizeof(uint32_t);
    info.pData = data;
}

VulkanComputePipeline::VulkanComputePipeline(VulkanDevice* device, const RenderComputePipelineDesc& desc)
    : VulkanPipeline(device, RenderPipelineType::COMPUTE) {
    std::vector<VkSpecializationMapEntry>& mapEntries = threadScratch<VkSpecializationMapEntry>();
    std::vector<uint32_t>& data = threadScratch<uint32_t>();
    // Both are sized before their pointers are taken, since a later resize could move the storage.
    mapEntries.resize(desc.specConstantsCount);
    data.resize(desc.specConstantsCount);
    VkSpecializationInfo specInfo = {};
    fillSpecializationInfo(desc.specConstants, desc.specConstantsCount, mapEntries.data(), data.data(), specInfo);

    const VulkanShader* shader = static_cast<const VulkanShader*>(desc.computeShader);
    VkPipelineShaderStageCreateInfo stageInfo = {};
    stageInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stageInfo.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    stageInfo.module = shader->vk;
    stageInfo.pName = shader->entryPointName.c_str();
    // Without constants the stage gets no specialization info and the shader keeps its own
    // defaults.
    stageInfo.pSpecializationInfo = desc.specConstantsCount > 0 ? &specInfo : nullptr;

    VkComputePipelineCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    createInfo.stage = stageInfo;
    createInfo.layout = static_cast<const VulkanPipelineLayout*>(desc.pipelineLayout)->vk;
    createInfo.basePipelineIndex = -1;
    VkResult res = vkCreateComputePipelines(device->vk, VK_NULL_HANDLE, 1, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateComputePipelines", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanComputePipeline::~VulkanComputePipeline() {
    if (vk != VK_NULL_HANDLE) vkDestroyPipeline(device->vk, vk, nullptr);
}

} // namespace tavel
