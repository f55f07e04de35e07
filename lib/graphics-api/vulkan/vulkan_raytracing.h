#pragma once
// The ray-tracing half of the Vulkan back end: pipelines from libraries and
// hit groups, acceleration-structure build records, shader binding tables.
// Offered only on devices with both ray-tracing extensions and features.
#include "vulkan_common.h"
#include "vulkan_pipeline.h"

#include <map>
#include <string>
#include <vector>

namespace tavel {

class VulkanRaytracingPipeline : public VulkanPipeline {
public:
    VkPipeline vk = VK_NULL_HANDLE;
    std::map<std::string, uint32_t> nameProgramMap;
    uint32_t groupCount = 0;
    uint32_t descriptorSetCount = 0;

    VulkanRaytracingPipeline(VulkanDevice* device, const RenderRaytracingPipelineDesc& desc);
    ~VulkanRaytracingPipeline() override;
    void setName(const std::string&) const override {}
    // Names the pipeline was not made with give program 0.
    RenderPipelineProgram getProgram(const std::string& name) const override;
    VkPipeline handle() const override { return vk; }
};

// The 96-byte triangle geometry records of a bottom-level build, and each
// mesh's primitive count. `addressOf` gives a buffer reference's device address.
constexpr VkIndexType VulkanIndexTypeNone = VK_INDEX_TYPE_NONE_KHR;
VkIndexType vulkanIndexType(RenderFormat format);
std::vector<VkAccelerationStructureGeometryKHR>
vulkanBottomLevelGeometries(const RenderBottomLevelASMesh* meshes, uint32_t meshCount,
                            uint64_t (*addressOf)(const RenderBufferReference&),
                            std::vector<uint32_t>& primitiveCounts);
VkBuildAccelerationStructureFlagsKHR vulkanBuildFlags(bool preferFastBuild, bool preferFastTrace);

// Device address of a buffer reference (0 without a buffer).
uint64_t vulkanBufferReferenceAddress(const RenderBufferReference& reference);

} // namespace tavel
