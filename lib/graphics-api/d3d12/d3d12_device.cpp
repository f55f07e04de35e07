/*
 * Sets up a Direct3D 12 device by one of two paths, from the adapter the core picked or over an
 * existing base interface, and both end in finishCreation. The create methods then pass the shared
 * d3d pointer, the descriptor heaps or the address of resourceDevice to the objects they make. A
 * framebuffer, for instance, gives its slots back to these heaps when it dies, so such objects
 * must be destroyed before this device. The ray-tracing methods depend on d3d5 and do no work
 * while it is null.
 */
#include "d3d12_device.h"

#include "d3d12_command_list.h"
#include "d3d12_descriptor_set.h"
#include "d3d12_framebuffer.h"
#include "d3d12_pipeline.h"
#include "d3d12_queue.h"
#include "d3d12_raytracing.h"

#include <cstdio>

namespace tavel {

// Returns null when the core found no usable adapter, so callers need only a null check. The
// device keeps a pointer to this interface and reads it again in createCommandQueue, so the
// interface must stay alive while the device is in use.
std::unique_ptr<RenderDevice> D3D12Interface::createDevice(const std::string& preferredDeviceName) {
    auto device = std::make_unique<D3D12Device>(*this, preferredDeviceName);
    if (!device->isValid()) {
        return nullptr;
    }
    return device;
}

// Copies the core's values and borrows its pointers. No reference is added to d3d, because the
// core holds one until it is destroyed. With an invalid core the body returns early, d3d stays
// null and isValid reports false.
D3D12Device::D3D12Device(D3D12Interface& renderInterface, const std::string& preferredDeviceName)
    : core(std::make_unique<D3D12DeviceCore>(renderInterface, preferredDeviceName)), renderInterface(&renderInterface) {
    if (!core->isValid()) {
        return;
    }
    d3d = core->d3d;
    capabilities = core->capabilities;
    description = core->description;
    timestampFrequency = core->timestampFrequency;
    viewHeapAllocator = core->viewHeapAllocator.get();
    samplerHeapAllocator = core->samplerHeapAllocator.get();
    colorTargetHeapAllocator = core->colorTargetHeapAllocator.get();
    depthTargetHeapAllocator = core->depthTargetHeapAllocator.get();
    // finishCreation reads this flag and the capabilities, so both must be set before it is
    // called.
    resourceDevice.gpuUploadHeapFallback = core->gpuUploadHeapFallback;
    finishCreation();
}

// Takes its own reference on the caller's device, which the destructor gives back because core is
// null on this path. The heaps belong to this object, and the shared allocator pointers are aimed
// at them so that the create methods work the same for both constructors.
D3D12Device::D3D12Device(ID3D12Device* baseDevice) : d3d(baseDevice) {
    d3d->AddRef();
    ownViewHeap = std::make_unique<D3D12DescriptorHeapAllocator>(d3d, 4096, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    ownSamplerHeap = std::make_unique<D3D12DescriptorHeapAllocator>(d3d, 256, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
    ownColorHeap = std::make_unique<D3D12DescriptorHeapAllocator>(d3d, 256, D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    ownDepthHeap = std::make_unique<D3D12DescriptorHeapAllocator>(d3d, 256, D3D12_DESCRIPTOR_HEAP_TYPE_DSV);
    viewHeapAllocator = ownViewHeap.get();
    samplerHeapAllocator = ownSamplerHeap.get();
    colorTargetHeapAllocator = ownColorHeap.get();
    depthTargetHeapAllocator = ownDepthHeap.get();
    description.name = "base device";
    ID3D12CommandQueue* queue = nullptr;
    D3D12_COMMAND_QUEUE_DESC queueDesc = {};
    queueDesc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
    // The queue lives just long enough to read the tick rate. If that fails or yields zero,
    // timestampFrequency keeps its initial 1.
    if (SUCCEEDED(d3d->CreateCommandQueue(&queueDesc, IID_PPV_ARGS(&queue)))) {
        UINT64 frequency = 0;
        if (SUCCEEDED(queue->GetTimestampFrequency(&frequency)) && frequency != 0) {
            timestampFrequency = frequency;
        }
        queue->Release();
    }
    finishCreation();
}

// Last step of both constructors; d3d must already be set. The device and allocator go into
// resourceDevice first, because the pool at the end is built from its address.
void D3D12Device::finishCreation() {
    allocator = std::make_unique<D3D12MemoryAllocator>(d3d);
    resourceDevice.d3d = d3d;
    resourceDevice.allocator = allocator.get();
    if (capabilities.raytracing) {
        // QueryInterface adds a reference, which the destructor releases. The two empty layouts
        // are made only together with a non-null d3d5, so a check of d3d5 covers them too.
        if (SUCCEEDED(d3d->QueryInterface(IID_PPV_ARGS(&d3d5)))) {
            rtDummyGlobalPipelineLayout = std::make_unique<D3D12PipelineLayout>(d3d, RenderPipelineLayoutDesc());
            RenderPipelineLayoutDesc local;
            local.isLocal = true;
            rtDummyLocalPipelineLayout = std::make_unique<D3D12PipelineLayout>(d3d, local);
        } else {
            // The adapter reported ray tracing but the interface for it is not there, so the
            // capabilities are withdrawn to agree with the null d3d5.
            d3d5 = nullptr;
            capabilities.raytracing = false;
            capabilities.raytracingStateUpdate = false;
        }
    }
    if (resourceDevice.gpuUploadHeapFallback) {
        RenderPoolDesc poolDesc;
        poolDesc.heapType = RenderHeapType::GPU_UPLOAD;
        customUploadPool = std::make_unique<D3D12Pool>(&resourceDevice, poolDesc);
        resourceDevice.customUploadPool = customUploadPool.get();
    }
}

// Members are reset by hand because they must be gone before the device is released below; their
// automatic destruction would come only after this body. The pool goes before the allocator that
// resourceDevice refers to. The core, when there is one, is destroyed after the body and, being
// declared first, after the other members.
D3D12Device::~D3D12Device() {
    rtDummyGlobalPipelineLayout.reset();
    rtDummyLocalPipelineLayout.reset();
    customUploadPool.reset();
    allocator.reset();
    ownViewHeap.reset();
    ownSamplerHeap.reset();
    ownColorHeap.reset();
    ownDepthHeap.reset();
    if (d3d5 != nullptr) {
        d3d5->Release();
    }
    // The core owns its device; a base device was referenced here.
    if (core == nullptr && d3d != nullptr) {
        d3d->Release();
    }
}

std::unique_ptr<RenderDescriptorSet> D3D12Device::createDescriptorSet(const RenderDescriptorSetDesc& desc) {
    return std::make_unique<D3D12DescriptorSet>(d3d, viewHeapAllocator, samplerHeapAllocator, desc);
}

std::unique_ptr<RenderShader> D3D12Device::createShader(const void* data, uint64_t size, const char* entryPointName,
                                                        RenderShaderFormat format) {
    return std::make_unique<D3D12Shader>(data, size, entryPointName, format);
}

// Only the description is passed on, so creating a sampler takes no slot from the sampler heap.
std::unique_ptr<RenderSampler> D3D12Device::createSampler(const RenderSamplerDesc& desc) {
    return std::make_unique<D3D12Sampler>(desc);
}

std::unique_ptr<RenderPipeline> D3D12Device::createComputePipeline(const RenderComputePipelineDesc& desc) {
    return std::make_unique<D3D12ComputePipeline>(d3d, desc);
}

std::unique_ptr<RenderPipeline> D3D12Device::createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) {
    return std::make_unique<D3D12GraphicsPipeline>(d3d, desc);
}

std::unique_ptr<RenderPipeline> D3D12Device::createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                                      const RenderPipeline* previousPipeline) {
    // This check also guards the two dummy layouts dereferenced below, which are null whenever
    // d3d5 is.
    if (d3d5 == nullptr) {
        fprintf(stderr, "createRaytracingPipeline: the device offers no ray tracing.\n");
        return nullptr;
    }
    return std::make_unique<D3D12RaytracingPipeline>(d3d5, desc, previousPipeline,
                                                     rtDummyGlobalPipelineLayout->rootSignature,
                                                     rtDummyLocalPipelineLayout->rootSignature);
}

// The queue borrows both shader-visible heap allocators. Over a base device renderInterface is
// null, and the queue's factory and tearing fields keep their own initial values.
std::unique_ptr<RenderCommandQueue> D3D12Device::createCommandQueue(RenderCommandListType type) {
    auto queue = std::make_unique<D3D12CommandQueue>(d3d, type);
    queue->viewHeap = viewHeapAllocator;
    queue->samplerHeap = samplerHeapAllocator;
    if (renderInterface != nullptr) {
        queue->dxgiFactory = renderInterface->dxgiFactory;
        queue->tearingSupported = renderInterface->tearingSupported;
    }
    return queue;
}

std::unique_ptr<RenderBuffer> D3D12Device::createBuffer(const RenderBufferDesc& desc) {
    // Only GPU_UPLOAD buffers go to the custom pool, and that pool exists only when the fallback
    // was asked for; in the other cases the buffer gets a null pool.
    D3D12Pool* pool = desc.heapType == RenderHeapType::GPU_UPLOAD ? customUploadPool.get() : nullptr;
    return std::make_unique<D3D12Buffer>(&resourceDevice, pool, desc);
}

std::unique_ptr<RenderTexture> D3D12Device::createTexture(const RenderTextureDesc& desc) {
    return std::make_unique<D3D12Texture>(&resourceDevice, static_cast<D3D12Pool*>(nullptr), desc);
}

std::unique_ptr<RenderAccelerationStructure>
D3D12Device::createAccelerationStructure(const RenderAccelerationStructureDesc& desc) {
    return std::make_unique<D3D12AccelerationStructure>(desc);
}

std::unique_ptr<RenderPool> D3D12Device::createPool(const RenderPoolDesc& desc) {
    return std::make_unique<D3D12Pool>(&resourceDevice, desc);
}

std::unique_ptr<RenderPipelineLayout> D3D12Device::createPipelineLayout(const RenderPipelineLayoutDesc& desc) {
    return std::make_unique<D3D12PipelineLayout>(d3d, desc);
}

std::unique_ptr<RenderCommandFence> D3D12Device::createCommandFence() {
    return std::make_unique<D3D12CommandFence>(d3d);
}

std::unique_ptr<RenderCommandSemaphore> D3D12Device::createCommandSemaphore() {
    return std::make_unique<D3D12CommandSemaphore>(d3d);
}

std::unique_ptr<RenderFramebuffer> D3D12Device::createFramebuffer(const RenderFramebufferDesc& desc) {
    return std::make_unique<D3D12Framebuffer>(d3d, colorTargetHeapAllocator, depthTargetHeapAllocator, desc);
}

std::unique_ptr<RenderQueryPool> D3D12Device::createQueryPool(uint32_t queryCount) {
    return std::make_unique<D3D12QueryPool>(&resourceDevice, timestampFrequency, queryCount);
}

void D3D12Device::setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo,
                                            const RenderBottomLevelASMesh* meshes, uint32_t meshCount,
                                            bool preferFastBuild, bool preferFastTrace) {
    // Without ray tracing the result is reset to its defaults, so sizes from an earlier call
    // cannot be mistaken for new ones.
    if (d3d5 == nullptr) {
        buildInfo = RenderBottomLevelASBuildInfo();
        return;
    }
    d3d12SetBottomLevelASBuildInfo(d3d5, buildInfo, meshes, meshCount, preferFastBuild, preferFastTrace);
}

void D3D12Device::setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo,
                                         const RenderTopLevelASInstance* instances, uint32_t instanceCount,
                                         bool preferFastBuild, bool preferFastTrace) {
    if (d3d5 == nullptr) {
        buildInfo = RenderTopLevelASBuildInfo();
        return;
    }
    d3d12SetTopLevelASBuildInfo(d3d5, buildInfo, instances, instanceCount, preferFastBuild, preferFastTrace);
}

void D3D12Device::setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo,
                                            const RenderShaderBindingGroups& groups, const RenderPipeline* pipeline,
                                            RenderDescriptorSet* const* descriptorSets) {
    // Unlike the two build-info methods, this one leaves tableInfo as the caller passed it. A null
    // pipeline is what createRaytracingPipeline returns on a device without ray tracing.
    if (d3d5 == nullptr || pipeline == nullptr) {
        return;
    }
    d3d12SetShaderBindingTableInfo(tableInfo, groups, pipeline, descriptorSets, *viewHeapAllocator,
                                   *samplerHeapAllocator);
}

// Tries the powers of two from 1 to 64 and sets the bit equal to each count that has at least one
// quality level. Support for 1, 2, 4 and 8 samples gives 1 + 2 + 4 + 8 = 15. A failed query counts
// as unsupported, so the result can be 0.
RenderSampleCounts D3D12Device::getSampleCountsSupported(RenderFormat format) const {
    RenderSampleCounts counts = 0;
    for (uint32_t count = 1; count <= 64; count *= 2) {
        D3D12_FEATURE_DATA_MULTISAMPLE_QUALITY_LEVELS levels = {};
        levels.Format = static_cast<DXGI_FORMAT>(d3d12DxgiFormat(format));
        levels.SampleCount = count;
        if (SUCCEEDED(d3d->CheckFeatureSupport(D3D12_FEATURE_MULTISAMPLE_QUALITY_LEVELS, &levels, sizeof(levels))) &&
            levels.NumQualityLevels > 0) {
            counts |= count;
        }
    }
    return counts;
}

} // namespace tavel
