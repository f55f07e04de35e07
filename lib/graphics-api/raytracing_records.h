#pragma once
// Ray-tracing records both back ends lay out alike: instance records,
// shader-binding-table regions and the rounding of build sizes.
#include "render_interface_types.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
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

// The name a library symbol is exported and looked up by.
inline const char* raytracingSymbolName(const RenderRaytracingPipelineLibrarySymbol& symbol) {
    return symbol.exportName != nullptr ? symbol.exportName : symbol.importName;
}

// Vulkan: one stage per library symbol, one general group per ray-generation,
// miss or callable symbol, then one triangles group per hit group; program
// indices are group indices.
constexpr uint32_t vulkanShaderUnused = 0xFFFFFFFFu;

struct VulkanRaytracingStage {
    uint32_t library = 0;
    uint32_t symbol = 0;
    RenderRaytracingPipelineLibrarySymbolType type = RenderRaytracingPipelineLibrarySymbolType::UNKNOWN;
    const char* entryPoint = nullptr; // the symbol's import name
};

struct VulkanRaytracingGroup {
    bool general = true; // else a triangles hit group
    uint32_t generalShader = vulkanShaderUnused;
    uint32_t closestHitShader = vulkanShaderUnused;
    uint32_t anyHitShader = vulkanShaderUnused;
    uint32_t intersectionShader = vulkanShaderUnused;
};

struct VulkanRaytracingLayout {
    std::vector<VulkanRaytracingStage> stages;
    std::vector<VulkanRaytracingGroup> groups;
    std::map<std::string, uint32_t> nameProgramMap;
};

VulkanRaytracingLayout vulkanRaytracingLayout(const RenderRaytracingPipelineDesc& desc);

// Direct3D 12: the programs are the library symbols outside every hit group,
// and the hit groups; their indices follow the set's (sorted) order.
struct D3D12RaytracingPrograms {
    std::set<std::string> programNames;
    std::vector<std::string> symbolNames; // every library symbol, for the local root signature
};

D3D12RaytracingPrograms d3d12RaytracingPrograms(const RenderRaytracingPipelineDesc& desc);

// Shader-binding-table bytes of Direct3D 12: each record is the program's
// 32-byte identifier followed by the root arguments. `identifiers` holds 32
// bytes per program index.
// The table is cleared and sized to `totalBytes` first, zero-filled.
void writeD3D12ShaderBindingTable(std::vector<uint8_t>& table, uint64_t totalBytes,
                                  const RenderShaderBindingGroups& groups, const RenderShaderBindingGroupsInfo& layout,
                                  const uint8_t* identifiers, const std::vector<uint64_t>& rootArguments);

// Vulkan: each record is the group's handle (`handleSize` bytes per group).
void writeVulkanShaderBindingTable(std::vector<uint8_t>& table, uint64_t totalBytes,
                                   const RenderShaderBindingGroups& groups, const RenderShaderBindingGroupsInfo& layout,
                                   const uint8_t* handles, uint32_t handleSize);

// Direct3D 12's 56-byte triangle geometry description: type, flags (opaque 1,
// always no-duplicate-any-hit 2), no transform, the DXGI index and vertex
// formats, the counts, then the index and vertex addresses and the stride.
constexpr uint32_t d3d12GeometryDescSize = 56;
void writeD3D12TriangleGeometry(uint8_t* record, const RenderBottomLevelASMesh& mesh, uint32_t dxgiIndexFormat,
                                uint32_t dxgiVertexFormat, uint64_t indexAddress, uint64_t vertexAddress);

} // namespace tavel
