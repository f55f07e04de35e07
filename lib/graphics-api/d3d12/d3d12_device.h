/*
 * Holds the Direct3D device together with the heaps, memory allocator and capabilities that the
 * objects it creates draw on. One constructor borrows these from a D3D12DeviceCore, the other
 * makes its own heaps over a given device; the plain allocator pointers hide the difference from
 * the create methods. Callers should test isValid before using a device built through the first
 * constructor, since a failed core leaves the rest unset.
 */
#pragma once
// The Direct3D 12 device as the layer's RenderDevice: the chosen adapter's
// device, its allocator and heaps, and the factory of every other object.
#include "d3d12_interface.h"
#include "d3d12_pipeline_layout.h"
#include "d3d12_resources.h"

#include <memory>

namespace tavel {

struct D3D12Device : RenderDevice {
    std::unique_ptr<D3D12DeviceCore> core; // null for a device over a base interface
    // Not owned, and null for a device over a base interface.
    D3D12Interface* renderInterface = nullptr;
    ID3D12Device* d3d = nullptr;   // what every object is made with
    // Holds a reference of its own. Null means the ray-tracing methods refuse or return defaults.
    ID3D12Device5* d3d5 = nullptr; // ray tracing, when offered
    // A copy of the core's values, which finishCreation may lower when ID3D12Device5 is missing.
    RenderDeviceCapabilities capabilities;
    RenderDeviceDescription description;
    // Ticks per second of a direct queue, handed to each query pool; stays 1 when it could not be
    // read.
    uint64_t timestampFrequency = 1;
    std::unique_ptr<D3D12MemoryAllocator> allocator;
    // Its address is given to buffers, textures, pools and query pools, so this object must stay
    // at one place in memory for as long as they use it.
    D3D12ResourceDevice resourceDevice;
    // Filled only by the base-device constructor; otherwise the heaps belong to the core.
    std::unique_ptr<D3D12DescriptorHeapAllocator> ownViewHeap, ownSamplerHeap, ownColorHeap, ownDepthHeap;
    // This pointer and the three after it are not owned. They point into the core or at the own
    // heaps above, and stay null when the core is invalid.
    D3D12DescriptorHeapAllocator* viewHeapAllocator = nullptr;
    D3D12DescriptorHeapAllocator* samplerHeapAllocator = nullptr;
    D3D12DescriptorHeapAllocator* colorTargetHeapAllocator = nullptr;
    D3D12DescriptorHeapAllocator* depthTargetHeapAllocator = nullptr;
    // Present only when resourceDevice.gpuUploadHeapFallback is set; createBuffer places
    // GPU_UPLOAD buffers in it.
    std::unique_ptr<D3D12Pool> customUploadPool;
    // Empty global and local root signatures for ray-tracing pipelines, made only when d3d5 is
    // available.
    std::unique_ptr<D3D12PipelineLayout> rtDummyGlobalPipelineLayout;
    std::unique_ptr<D3D12PipelineLayout> rtDummyLocalPipelineLayout;

    D3D12Device(D3D12Interface& renderInterface, const std::string& preferredDeviceName);
    // For tests where no ID3D12Device8 exists: the layer over a base device,
    // with its own heaps and no ray tracing.
    explicit D3D12Device(ID3D12Device* baseDevice);
    ~D3D12Device() override;
    D3D12Device(const D3D12Device&) = delete;
    D3D12Device& operator=(const D3D12Device&) = delete;
    // The constructors do not throw on a missing adapter; a null d3d is the sign of failure.
    bool isValid() const { return d3d != nullptr; }

    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc& desc) override;
    std::unique_ptr<RenderShader> createShader(const void* data, uint64_t size, const char* entryPointName,
                                               RenderShaderFormat format) override;
    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc& desc) override;
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                             const RenderPipeline* previousPipeline) override;
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
    std::unique_ptr<RenderAccelerationStructure>
    createAccelerationStructure(const RenderAccelerationStructureDesc& desc) override;
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc& desc) override;
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc& desc) override;
    std::unique_ptr<RenderCommandFence> createCommandFence() override;
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override;
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc& desc) override;
    std::unique_ptr<RenderQueryPool> createQueryPool(uint32_t queryCount) override;
    void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo, const RenderBottomLevelASMesh* meshes,
                                   uint32_t meshCount, bool preferFastBuild, bool preferFastTrace) override;
    void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo, const RenderTopLevelASInstance* instances,
                                uint32_t instanceCount, bool preferFastBuild, bool preferFastTrace) override;
    void setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo, const RenderShaderBindingGroups& groups,
                                   const RenderPipeline* pipeline, RenderDescriptorSet* const* descriptorSets) override;
    const RenderDeviceCapabilities& getCapabilities() const override { return capabilities; }
    const RenderDeviceDescription& getDescription() const override { return description; }
    RenderSampleCounts getSampleCountsSupported(RenderFormat format) const override;
    bool reservedQueryA() const override { return false; }
    bool reservedQueryB() const override { return false; }

private:
    // Must run once, after d3d, the capabilities and the upload fallback flag are set.
    void finishCreation();
};

} // namespace tavel
