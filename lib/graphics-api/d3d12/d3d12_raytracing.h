/*
 * Declares the two objects ray tracing adds, an acceleration structure placed inside a buffer and
 * a pipeline built on a state object, with the free functions that work on them. The functions
 * ending in Info write into a structure the caller passes. The build functions read the filled
 * build information back through a const reference, so it has to be filled before a build is
 * recorded.
 */
#pragma once
// Direct3D 12 ray tracing: state objects from DXIL libraries and hit groups,
// acceleration-structure build information, shader binding tables, and the
// recording of builds and dispatches. Only devices with ray tracing offer it.
#include "d3d12_common.h"
#include "d3d12_descriptor_set.h"
#include "d3d12_pipeline.h"
#include "raytracing_records.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace tavel {

// Describes a range inside a buffer it does not own. It keeps only the pointer, so the buffer has
// to outlive it.
struct D3D12AccelerationStructure : RenderAccelerationStructure {
    const RenderBuffer* buffer = nullptr; // the user's
    uint64_t offset = 0;
    uint64_t size = 0;
    RenderAccelerationStructureType type = RenderAccelerationStructureType::UNKNOWN;

    explicit D3D12AccelerationStructure(const RenderAccelerationStructureDesc& desc)
        : buffer(desc.buffer.ref), offset(desc.buffer.offset), size(desc.size), type(desc.type) {}
    // Dereferences the buffer, so the description must have named one. A buffer at 0x10000 with
    // offset 0x200 gives 0x10200; Direct3D 12 wants this address to be a multiple of 256.
    uint64_t address() const { return buffer->getDeviceAddress() + offset; }
};

struct D3D12RaytracingPipeline : D3D12Pipeline {
    ID3D12StateObject* stateObject = nullptr;
    ID3D12StateObjectProperties* stateObjectProperties = nullptr;
    // These are pointers, not copies of the identifier bytes, so the memory behind them must stay
    // alive while they are read.
    std::vector<const void*> shaderIdentifiers;
    std::unordered_map<std::string, uint32_t> programIndices;
    const D3D12PipelineLayout* pipelineLayout = nullptr;

    // The two dummy root signatures are the device's global and default local ones.
    D3D12RaytracingPipeline(ID3D12Device5* device, const RenderRaytracingPipelineDesc& desc,
                            const RenderPipeline* previousPipeline, ID3D12RootSignature* dummyGlobal,
                            ID3D12RootSignature* dummyLocal);
    ~D3D12RaytracingPipeline() override;
    // A copy would duplicate the raw interface pointers without adding a reference to them.
    D3D12RaytracingPipeline(const D3D12RaytracingPipeline&) = delete;
    D3D12RaytracingPipeline& operator=(const D3D12RaytracingPipeline&) = delete;
    void setName(const std::string& name) const override;
    RenderPipelineProgram getProgram(const std::string& name) const override;
};

void d3d12SetBottomLevelASBuildInfo(ID3D12Device5* device, RenderBottomLevelASBuildInfo& buildInfo,
                                    const RenderBottomLevelASMesh* meshes, uint32_t meshCount, bool preferFastBuild,
                                    bool preferFastTrace);
void d3d12SetTopLevelASBuildInfo(ID3D12Device5* device, RenderTopLevelASBuildInfo& buildInfo,
                                 const RenderTopLevelASInstance* instances, uint32_t instanceCount,
                                 bool preferFastBuild, bool preferFastTrace);
void d3d12SetShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo, const RenderShaderBindingGroups& groups,
                                    const RenderPipeline* pipeline, RenderDescriptorSet* const* descriptorSets,
                                    const D3D12DescriptorHeapAllocator& viewHeap,
                                    const D3D12DescriptorHeapAllocator& samplerHeap);

// Recording, on a version-4 command list.
void d3d12TraceRays(ID3D12GraphicsCommandList4* list, uint32_t width, uint32_t height, uint32_t depth,
                    RenderBufferReference shaderBindingTable, const RenderShaderBindingGroupsInfo& groupsInfo);
void d3d12BuildBottomLevelAS(ID3D12GraphicsCommandList4* list, const RenderAccelerationStructure* dst,
                             RenderBufferReference scratchBuffer, const RenderBottomLevelASBuildInfo& buildInfo);
// A top-level build reads the bottom-level structures its instances name, so an unordered-access
// barrier has to separate it from builds of those recorded just before.
void d3d12BuildTopLevelAS(ID3D12GraphicsCommandList4* list, const RenderAccelerationStructure* dst,
                          RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                          const RenderTopLevelASBuildInfo& buildInfo);

} // namespace tavel
