/*
 * Creates ray tracing pipelines, measures and records acceleration structure builds, fills shader
 * binding tables and records traces. For a build, the device's set...BuildInfo methods first
 * describe the inputs and ask for sizes; the caller then provides the buffers, and the command
 * list's build methods record the same description with real addresses. For a trace, the
 * pipeline's group handles go into the table data, and traceRays turns the table's address and
 * group layout into regions. Entry points of the extension are checked before use where the device
 * may lack ray tracing.
 */
#include "vulkan_raytracing.h"

#include "raytracing_records.h"
#include "vulkan_buffer.h"
#include "vulkan_command_list.h"
#include "vulkan_descriptor_set.h"
#include "vulkan_device.h"
#include "vulkan_translations.h"

#include <cstring>

namespace tavel {

// Build information carries these records as raw bytes, and buildBottomLevelAS checks the byte
// count against the mesh count: two meshes give 192 bytes.
static_assert(sizeof(VkAccelerationStructureGeometryKHR) == 96, "the build data holds 96-byte records");
// Shader indices of a group are copied into the Vulkan records unchanged, so the constant for an
// absent shader has to equal Vulkan's.
static_assert(vulkanShaderUnused == VK_SHADER_UNUSED_KHR);

// Flattens the libraries into a list of stages and a list of groups that refer to stages by index,
// then creates the pipeline from both. On failure vk stays null and groupCount is not set;
// setShaderBindingTableInfo tests vk for this.
VulkanRaytracingPipeline::VulkanRaytracingPipeline(VulkanDevice* device, const RenderRaytracingPipelineDesc& desc)
    : VulkanPipeline(device, RenderPipelineType::RAYTRACING) {
    const VulkanRaytracingLayout layout = vulkanRaytracingLayout(desc);
    nameProgramMap = layout.nameProgramMap;

    // Every array the stage records point into is sized before any pointer is taken.
    uint32_t constantCount = 0, symbolsWithConstants = 0;
    // Counts per stage, exactly as the loop below consumes them. Stages with 2, 0 and 3 constants
    // give five constants and two infos.
    for (const VulkanRaytracingStage& stage : layout.stages) {
        const RenderRaytracingPipelineLibrarySymbol& symbol = desc.libraries[stage.library].symbols[stage.symbol];
        constantCount += symbol.specConstantsCount;
        symbolsWithConstants += symbol.specConstantsCount > 0;
    }
    std::vector<VkSpecializationMapEntry> mapEntries(constantCount);
    std::vector<uint32_t> data(constantCount);
    std::vector<VkSpecializationInfo> specInfos(symbolsWithConstants);
    // Cursors into the shared arrays. In the example of 2, 0 and 3 constants, the first stage
    // starts at constant 0 with info 0, the second takes nothing, and the third starts at constant
    // 2 with info 1.
    uint32_t nextConstant = 0, nextInfo = 0;

    std::vector<VkPipelineShaderStageCreateInfo> stages;
    stages.reserve(layout.stages.size());
    for (const VulkanRaytracingStage& stage : layout.stages) {
        const RenderRaytracingPipelineLibrary& library = desc.libraries[stage.library];
        const RenderRaytracingPipelineLibrarySymbol& symbol = library.symbols[stage.symbol];
        VkPipelineShaderStageCreateInfo info = {};
        info.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        info.stage = toVkRaytracingShaderStage(stage.type);
        info.module = static_cast<const VulkanShader*>(library.shader)->vk;
        info.pName = stage.entryPoint;
        if (symbol.specConstantsCount > 0) {
            // Each info gets its own start in the data, so the offsets inside it begin at 0 again
            // for every stage.
            fillSpecializationInfo(symbol.specConstants, symbol.specConstantsCount, mapEntries.data() + nextConstant,
                                   data.data() + nextConstant, specInfos[nextInfo]);
            info.pSpecializationInfo = &specInfos[nextInfo];
            nextConstant += symbol.specConstantsCount;
            nextInfo++;
        }
        stages.push_back(info);
    }

    std::vector<VkRayTracingShaderGroupCreateInfoKHR> groups;
    groups.reserve(layout.groups.size());
    for (const VulkanRaytracingGroup& group : layout.groups) {
        VkRayTracingShaderGroupCreateInfoKHR info = {};
        info.sType = VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR;
        // A general group holds a single ray generation, miss or callable shader. The others are
        // hit groups for triangles, the only geometry the bottom-level builds below produce.
        info.type = group.general ? VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR
                                  : VK_RAY_TRACING_SHADER_GROUP_TYPE_TRIANGLES_HIT_GROUP_KHR;
        info.generalShader = group.generalShader;
        info.closestHitShader = group.closestHitShader;
        info.anyHitShader = group.anyHitShader;
        info.intersectionShader = group.intersectionShader;
        groups.push_back(info);
    }

    const auto* pipelineLayout = static_cast<const VulkanPipelineLayout*>(desc.pipelineLayout);
    // Remembers how many descriptor sets the layout has, or zero when the description names no
    // layout.
    descriptorSetCount = pipelineLayout != nullptr ? uint32_t(pipelineLayout->descriptorSetLayouts.size()) : 0;

    VkRayTracingPipelineCreateInfoKHR createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_RAY_TRACING_PIPELINE_CREATE_INFO_KHR;
    createInfo.stageCount = uint32_t(stages.size());
    createInfo.pStages = stages.data();
    createInfo.groupCount = uint32_t(groups.size());
    createInfo.pGroups = groups.data();
    createInfo.maxPipelineRayRecursionDepth = desc.maxRecursionDepth;
    createInfo.layout = pipelineLayout != nullptr ? pipelineLayout->vk : VK_NULL_HANDLE;
    // The function is a loaded pointer that can be null without the extension, and calling it
    // would crash.
    if (vkCreateRayTracingPipelinesKHR == nullptr) {
        printVulkanError("vkCreateRayTracingPipelinesKHR", VK_ERROR_EXTENSION_NOT_PRESENT);
        return;
    }
    const VkResult res =
        vkCreateRayTracingPipelinesKHR(device->vk, VK_NULL_HANDLE, VK_NULL_HANDLE, 1, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateRayTracingPipelinesKHR", res);
        vk = VK_NULL_HANDLE;
        return;
    }
    // Set only after success, since the handle query sizes its buffer by this count.
    groupCount = uint32_t(groups.size());
}

VulkanRaytracingPipeline::~VulkanRaytracingPipeline() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyPipeline(device->vk, vk, nullptr);
    }
}

// A name that is not in the map yields program 0, with no error reported.
RenderPipelineProgram VulkanRaytracingPipeline::getProgram(const std::string& name) const {
    const auto it = nameProgramMap.find(name);
    return RenderPipelineProgram{it != nameProgramMap.end() ? it->second : 0};
}

// Other formats give VK_INDEX_TYPE_MAX_ENUM, which is no usable index type, so an indexed mesh
// must have one of these three formats. The 8-bit type also needs device support.
VkIndexType vulkanIndexType(RenderFormat format) {
    switch (format) {
    case RenderFormat::R32_UINT:
        return VK_INDEX_TYPE_UINT32;
    case RenderFormat::R16_UINT:
        return VK_INDEX_TYPE_UINT16;
    case RenderFormat::R8_UINT:
        return VK_INDEX_TYPE_UINT8_EXT;
    default:
        return VK_INDEX_TYPE_MAX_ENUM;
    }
}

// With neither preference the result is 0 and the driver decides. Vulkan does not allow both bits
// together, so a caller should set at most one.
VkBuildAccelerationStructureFlagsKHR vulkanBuildFlags(bool preferFastBuild, bool preferFastTrace) {
    return (preferFastBuild ? VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR : 0) |
           (preferFastTrace ? VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR : 0);
}

// The offset counts bytes: a buffer at 0x10000 with offset 256 gives 0x10100. A reference without
// a buffer gives 0, whatever its offset.
uint64_t vulkanBufferReferenceAddress(const RenderBufferReference& reference) {
    return reference.ref != nullptr ? reference.ref->getDeviceAddress() + reference.offset : 0;
}

// Turns each mesh into one triangle geometry and writes its triangle count at the same index of
// primitiveCounts, replacing the old contents. Addresses come from the addressOf callback, so the
// conversion itself does not touch a buffer.
std::vector<VkAccelerationStructureGeometryKHR>
vulkanBottomLevelGeometries(const RenderBottomLevelASMesh* meshes, uint32_t meshCount,
                            uint64_t (*addressOf)(const RenderBufferReference&),
                            std::vector<uint32_t>& primitiveCounts) {
    std::vector<VkAccelerationStructureGeometryKHR> geometries(meshCount);
    primitiveCounts.assign(meshCount, 0);
    for (uint32_t i = 0; i < meshCount; i++) {
        const RenderBottomLevelASMesh& mesh = meshes[i];
        VkAccelerationStructureGeometryKHR& geometry = geometries[i];
        geometry = {};
        geometry.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR;
        geometry.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
        // The first flag limits the any-hit shader to one call per primitive and ray. Opaque
        // meshes skip that shader altogether unless the ray or instance overrides it.
        geometry.flags =
            VK_GEOMETRY_NO_DUPLICATE_ANY_HIT_INVOCATION_BIT_KHR | (mesh.isOpaque ? VK_GEOMETRY_OPAQUE_BIT_KHR : 0);
        VkAccelerationStructureGeometryTrianglesDataKHR& triangles = geometry.geometry.triangles;
        // The transform address stays zero from the reset above, so vertices are used as they are
        // stored.
        triangles.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR;
        triangles.vertexFormat = toVkFormat(mesh.vertexFormat);
        triangles.vertexData.deviceAddress = addressOf(mesh.vertexBuffer);
        triangles.vertexStride = mesh.vertexStride;
        // Vulkan wants the highest vertex index, not the count: 300 vertices give 299. The test
        // keeps an empty mesh from wrapping round to 4294967295.
        triangles.maxVertex = mesh.vertexCount > 0 ? mesh.vertexCount - 1 : 0;
        const bool indexed = mesh.indexBuffer.ref != nullptr;
        if (indexed) {
            triangles.indexType = vulkanIndexType(mesh.indexFormat);
            triangles.indexData.deviceAddress = addressOf(mesh.indexBuffer);
        } else {
            // Without indices, each three consecutive vertices form a triangle.
            triangles.indexType = VulkanIndexTypeNone;
        }
        // Thirty-six indices make 12 triangles. The division drops an incomplete last one, so ten
        // vertices make 3.
        primitiveCounts[i] = (indexed ? mesh.indexCount : mesh.vertexCount) / 3;
    }
    return geometries;
}

namespace {

// A build of `count` geometries, as the size query and the recorded build both describe it.
VkAccelerationStructureBuildGeometryInfoKHR buildGeometryInfo(VkAccelerationStructureTypeKHR type, bool preferFastBuild,
                                                              bool preferFastTrace,
                                                              const VkAccelerationStructureGeometryKHR* geometries,
                                                              uint32_t count) {
    // Destination and scratch address stay null: the size query does not need them, and the
    // recording methods fill them in. The geometries are only pointed at and must outlive the use
    // of the result.
    VkAccelerationStructureBuildGeometryInfoKHR build = {};
    build.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR;
    build.type = type;
    build.flags = vulkanBuildFlags(preferFastBuild, preferFastTrace);
    build.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    build.geometryCount = count;
    build.pGeometries = geometries;
    return build;
}

// The one geometry of a top-level structure: its instances, as one array.
VkAccelerationStructureGeometryKHR instancesGeometry(uint64_t instancesAddress) {
    VkAccelerationStructureGeometryKHR geometry = {};
    geometry.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR;
    geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    geometry.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
    // The address leads to the instance records themselves, packed one after another, and not to a
    // list of pointers to them.
    geometry.geometry.instances.arrayOfPointers = VK_FALSE;
    geometry.geometry.instances.data.deviceAddress = instancesAddress;
    return geometry;
}

// The sizes the device asks for the build, aligned as the layer promises.
void storeSizes(VkDevice vk, const VkAccelerationStructureBuildGeometryInfoKHR& build, const uint32_t* primitiveCounts,
                uint64_t& scratchSize, uint64_t& structureSize) {
    VkAccelerationStructureBuildSizesInfoKHR sizes = {};
    sizes.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR;
    // The query takes the largest primitive count per geometry, so primitiveCounts needs as many
    // entries as the build has geometries.
    vkGetAccelerationStructureBuildSizesKHR(vk, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &build,
                                            primitiveCounts, &sizes);
    scratchSize = alignUp(sizes.buildScratchSize, raytracingSizeAlignment);
    structureSize = alignUp(sizes.accelerationStructureSize, raytracingSizeAlignment);
}

} // namespace

// Keeps the geometry records and triangle counts for buildBottomLevelAS and asks the device for
// the buffer sizes. The records are filled in even without ray tracing, but both sizes are then 0.
void VulkanDevice::setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo,
                                             const RenderBottomLevelASMesh* meshes, uint32_t meshCount,
                                             bool preferFastBuild, bool preferFastTrace) {
    std::vector<uint32_t> primitiveCounts;
    const std::vector<VkAccelerationStructureGeometryKHR> geometries =
        vulkanBottomLevelGeometries(meshes, meshCount, vulkanBufferReferenceAddress, primitiveCounts);
    // The records already contain the device addresses of the vertex and index buffers, so those
    // buffers must exist now and stay in place until the build has run.
    buildInfo.buildData.assign(reinterpret_cast<const uint8_t*>(geometries.data()),
                               reinterpret_cast<const uint8_t*>(geometries.data() + geometries.size()));
    buildInfo.primitiveCounts = primitiveCounts;
    buildInfo.meshCount = meshCount;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    // Cleared first, so that the early return leaves no sizes from an earlier use of the
    // structure.
    buildInfo.scratchSize = 0;
    buildInfo.accelerationStructureSize = 0;
    if (!capabilities.raytracing) {
        return; // no sizes without the extension
    }
    const VkAccelerationStructureBuildGeometryInfoKHR build =
        buildGeometryInfo(VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR, preferFastBuild, preferFastTrace,
                          geometries.data(), meshCount);
    storeSizes(vk, build, primitiveCounts.data(), buildInfo.scratchSize, buildInfo.accelerationStructureSize);
}

// Produces the instance records as bytes, which the caller has to place in the buffer later given
// to buildTopLevelAS, together with the sizes for the build.
void VulkanDevice::setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo,
                                          const RenderTopLevelASInstance* instances, uint32_t instanceCount,
                                          bool preferFastBuild, bool preferFastTrace) {
    std::vector<uint64_t> addresses(instanceCount);
    for (uint32_t i = 0; i < instanceCount; i++) {
        // Bottom-level structures are referred to by address, so their buffers must already exist.
        // An instance without one gets address 0.
        addresses[i] = vulkanBufferReferenceAddress(instances[i].bottomLevelAS);
    }
    buildInfo.instancesBufferData =
        raytracingInstancesData(instances, instanceCount, addresses.data(), RaytracingBackend::VULKAN);
    buildInfo.instanceCount = instanceCount;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    buildInfo.scratchSize = 0;
    buildInfo.accelerationStructureSize = 0;
    if (!capabilities.raytracing) {
        return;
    }
    // The instance buffer need not exist yet: the sizes depend on the number of instances and not
    // on their address, so 0 will do here.
    const VkAccelerationStructureGeometryKHR geometry = instancesGeometry(0);
    const VkAccelerationStructureBuildGeometryInfoKHR build =
        buildGeometryInfo(VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR, preferFastBuild, preferFastTrace, &geometry, 1);
    // To Vulkan each instance is one primitive of the single geometry, so five instances mean one
    // geometry with a count of 5.
    storeSizes(vk, build, &instanceCount, buildInfo.scratchSize, buildInfo.accelerationStructureSize);
}

// Reads the pipeline's group handles and arranges them as table data for the caller to upload. The
// early returns leave tableInfo as it was. The descriptor sets are not used.
void VulkanDevice::setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo,
                                             const RenderShaderBindingGroups& groups, const RenderPipeline* pipeline,
                                             RenderDescriptorSet* const*) {
    // Without ray tracing the pipeline is not a VulkanRaytracingPipeline at all.
    if (!capabilities.raytracing || pipeline == nullptr) {
        std::fprintf(stderr, "setShaderBindingTableInfo: the device offers no ray tracing.\n");
        return;
    }
    // The cast is unchecked, so the caller must pass a ray tracing pipeline and no other kind.
    const auto* raytracingPipeline = static_cast<const VulkanRaytracingPipeline*>(pipeline);
    if (raytracingPipeline->vk == VK_NULL_HANDLE) {
        std::fprintf(stderr, "setShaderBindingTableInfo: the pipeline has no shader groups.\n");
        return;
    }
    const uint32_t handleSize = rtPipelineProperties.shaderGroupHandleSize;
    std::vector<uint8_t>& handles = threadScratch<uint8_t>();
    // Vulkan returns the handles packed without gaps, in group order: five groups with 32-byte
    // handles need 160 bytes. The cast widens the product before it is computed.
    handles.resize(size_t(handleSize) * raytracingPipeline->groupCount);
    const VkResult res = vkGetRayTracingShaderGroupHandlesKHR(
        vk, raytracingPipeline->vk, 0, raytracingPipeline->groupCount, handles.size(), handles.data());
    if (res != VK_SUCCESS) {
        printVulkanError("vkGetRayTracingShaderGroupHandlesKHR", res);
        return;
    }
    // In the table, records lie one stride apart, which follows from the handle size and both
    // alignments, unlike the packed handles just read.
    const uint32_t stride = vulkanShaderRecordStride(handleSize, rtPipelineProperties.shaderGroupHandleAlignment,
                                                     rtPipelineProperties.shaderGroupBaseAlignment);
    uint64_t total = 0;
    // The layout has to come first, as it yields the total size and the place of each group that
    // the writer needs.
    tableInfo.groups = layoutShaderBindingGroups(groups, stride, total);
    writeVulkanShaderBindingTable(tableInfo.tableBufferData, total, groups, tableInfo.groups, handles.data(),
                                  handleSize);
}

// Records only the trace: the pipeline and its descriptor sets must be bound beforehand, and
// groupsInfo must be the layout with which the table was written.
void VulkanCommandList::traceRays(uint32_t width, uint32_t height, uint32_t depth,
                                  RenderBufferReference shaderBindingTable,
                                  const RenderShaderBindingGroupsInfo& groupsInfo) {
    if (vkCmdTraceRaysKHR == nullptr) {
        std::fprintf(stderr, "traceRays: the device offers no ray tracing.\n");
        return;
    }
    const uint64_t base = vulkanBufferReferenceAddress(shaderBindingTable);
    const auto region = [base](const RenderShaderBindingGroupInfo& info) {
        VkStridedDeviceAddressRegionKHR out = {};
        out.deviceAddress = shaderBindingRegionAddress(base, info);
        out.stride = info.stride;
        out.size = info.size;
        return out;
    };
    // Vulkan demands that the size of the ray generation region equal its stride. With a stride of
    // 64 and a size of 128 it is cut to 64, and the first record of the group is used.
    VkStridedDeviceAddressRegionKHR rayGen = region(groupsInfo.rayGen);
    rayGen.size = rayGen.stride; // one record
    const VkStridedDeviceAddressRegionKHR miss = region(groupsInfo.miss);
    const VkStridedDeviceAddressRegionKHR hit = region(groupsInfo.hitGroup);
    const VkStridedDeviceAddressRegionKHR callable = region(groupsInfo.callable);
    vkCmdTraceRaysKHR(vk, &rayGen, &miss, &hit, &callable, width, height, depth);
}

// Records the build that setBottomLevelASBuildInfo described. The destination and scratch buffers
// must be at least as large as the sizes it reported for the same information.
void VulkanCommandList::buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                           RenderBufferReference scratchBuffer,
                                           const RenderBottomLevelASBuildInfo& buildInfo) {
    // The size checks come before the bytes are read as Vulkan records; three meshes must bring
    // 288 bytes and three counts.
    if (vkCmdBuildAccelerationStructuresKHR == nullptr ||
        buildInfo.buildData.size() != size_t(buildInfo.meshCount) * sizeof(VkAccelerationStructureGeometryKHR) ||
        buildInfo.primitiveCounts.size() != buildInfo.meshCount) {
        std::fprintf(stderr, "buildBottomLevelAS: no ray tracing, or build information of another back end.\n");
        return;
    }
    VkAccelerationStructureBuildGeometryInfoKHR build = buildGeometryInfo(
        VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR, buildInfo.preferFastBuild, buildInfo.preferFastTrace,
        reinterpret_cast<const VkAccelerationStructureGeometryKHR*>(buildInfo.buildData.data()), buildInfo.meshCount);
    build.dstAccelerationStructure = static_cast<const VulkanAccelerationStructure*>(dstAccelerationStructure)->vk;
    build.scratchData.deviceAddress = vulkanBufferReferenceAddress(scratchBuffer);
    std::vector<VkAccelerationStructureBuildRangeInfoKHR>& ranges =
        threadScratch<VkAccelerationStructureBuildRangeInfoKHR>();
    for (uint32_t count : buildInfo.primitiveCounts) {
        // The three zeros are the primitive offset, first vertex and transform offset. Buffer
        // offsets are already part of the addresses, so nothing is added here.
        ranges.push_back(VkAccelerationStructureBuildRangeInfoKHR{count, 0, 0, 0});
    }
    // The command takes one pointer to ranges per build. There is a single build, so the address
    // of this one pointer serves as the array.
    const VkAccelerationStructureBuildRangeInfoKHR* rangePointer = ranges.data();
    vkCmdBuildAccelerationStructuresKHR(vk, 1, &build, &rangePointer);
}

// Records the build over the instances in instancesBuffer, which must hold the bytes from
// setTopLevelASBuildInfo when the commands run. No barrier is recorded here, so the caller has to
// make this build wait for the bottom-level builds it refers to.
void VulkanCommandList::buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                        RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                                        const RenderTopLevelASBuildInfo& buildInfo) {
    if (vkCmdBuildAccelerationStructuresKHR == nullptr) {
        std::fprintf(stderr, "buildTopLevelAS: the device offers no ray tracing.\n");
        return;
    }
    // The same geometry as in the size query, now with the real address.
    const VkAccelerationStructureGeometryKHR geometry =
        instancesGeometry(vulkanBufferReferenceAddress(instancesBuffer));
    VkAccelerationStructureBuildGeometryInfoKHR build =
        buildGeometryInfo(VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR, buildInfo.preferFastBuild,
                          buildInfo.preferFastTrace, &geometry, 1);
    build.dstAccelerationStructure = static_cast<const VulkanAccelerationStructure*>(dstAccelerationStructure)->vk;
    build.scratchData.deviceAddress = vulkanBufferReferenceAddress(scratchBuffer);
    // One range covers the one geometry, with the instance count as its primitive count.
    const VkAccelerationStructureBuildRangeInfoKHR range = {buildInfo.instanceCount, 0, 0, 0};
    const VkAccelerationStructureBuildRangeInfoKHR* rangePointer = &range;
    vkCmdBuildAccelerationStructuresKHR(vk, 1, &build, &rangePointer);
}

} // namespace tavel
