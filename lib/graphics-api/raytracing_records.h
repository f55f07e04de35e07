#pragma once
// Ray-tracing records both back ends lay out alike: instance records,
// shader-binding-table regions and the rounding of build sizes.
#include "render_interface_types.h"

#include <cstdint>
#include <vector>

namespace tavel {

constexpr uint64_t alignUp(uint64_t value, uint64_t alignment) {
    return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}

// Build sizes and table totals are kept as multiples of 256.
constexpr uint64_t raytracingSizeAlignment = 256;
constexpr uint32_t raytracingInstanceRecordSize = 64;
constexpr uint32_t d3d12ShaderIdentifierSize = 32;

// The 64-byte instance record of both APIs: the row-major 3x4 transform, the
// instance ID (24 bits) under the mask (8 bits), the hit-group contribution
// (24 bits) under the instance flags (8 bits), then the bottom-level address.
void writeRaytracingInstanceRecord(uint8_t* record, const RenderTopLevelASInstance& instance, uint8_t instanceFlags,
                                   uint64_t bottomLevelAddress);

// The instance bytes of a top-level build: one record per instance, the flags
// byte 1 for `cullDisable`. Direct3D 12 rounds the bytes up to 256, Vulkan does not.
enum class RaytracingBackend { D3D12, VULKAN };
std::vector<uint8_t> raytracingInstancesData(const RenderTopLevelASInstance* instances, uint32_t instanceCount,
                                             const uint64_t* bottomLevelAddresses, RaytracingBackend backend);

// Shader records: identifier and 8 bytes per local root parameter, in steps of 64.
constexpr uint32_t d3d12ShaderRecordStride(uint32_t localRootParameterCount) {
    return uint32_t(alignUp(d3d12ShaderIdentifierSize + 8ull * localRootParameterCount, 64));
}

constexpr uint32_t vulkanShaderRecordStride(uint32_t handleSize, uint32_t handleAlignment, uint32_t baseAlignment) {
    return uint32_t(alignUp(alignUp(handleSize, handleAlignment), baseAlignment));
}

// Regions in the order ray generation, miss, hit group, callable; an empty one
// is all zero. `totalBytes` is the table size rounded up to 256.
RenderShaderBindingGroupsInfo layoutShaderBindingGroups(const RenderShaderBindingGroups& groups, uint32_t recordStride,
                                                        uint64_t& totalBytes);

// Start address of a region for traceRays: 0 for an empty region.
constexpr uint64_t shaderBindingRegionAddress(uint64_t tableAddress, const RenderShaderBindingGroupInfo& info) {
    return info.size == 0 ? 0 : tableAddress + info.offset + uint64_t(info.stride) * info.startIndex;
}

} // namespace tavel
