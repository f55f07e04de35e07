#pragma once
// A descriptor set: one run in the device's view heap and one in its sampler
// heap; writing a descriptor creates the view at its place in the run.
#include "d3d12_common.h"
#include "d3d12_descriptor_heap.h"
#include "render_interface.h"

namespace tavel {

struct D3D12Buffer;

struct D3D12DescriptorSet : RenderDescriptorSet {
    struct Run {
        uint32_t offset = 0;
        uint32_t count = 0;
    };
    ID3D12Device* device = nullptr;
    D3D12DescriptorHeapAllocator* viewHeap = nullptr;
    D3D12DescriptorHeapAllocator* samplerHeap = nullptr;
    D3D12DescriptorSetLayout layout;
    Run viewAllocation;
    Run samplerAllocation;

    D3D12DescriptorSet(ID3D12Device* device, D3D12DescriptorHeapAllocator* viewHeap,
                       D3D12DescriptorHeapAllocator* samplerHeap, const RenderDescriptorSetDesc& desc);
    ~D3D12DescriptorSet() override;
    D3D12DescriptorSet(const D3D12DescriptorSet&) = delete;
    D3D12DescriptorSet& operator=(const D3D12DescriptorSet&) = delete;

    void setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                   const RenderBufferStructuredView* structuredView,
                   const RenderBufferFormattedView* formattedView) override;
    void setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout textureLayout,
                    const RenderTextureView* textureView) override;
    void setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) override;
    void setAccelerationStructure(uint32_t descriptorIndex,
                                  const RenderAccelerationStructure* accelerationStructure) override;

    // False for an empty set or one whose runs could not be allocated.
    bool hasViews() const { return viewAllocation.count > 0; }
    bool hasSamplers() const { return samplerAllocation.count > 0; }

private:
    // The CPU handle of descriptor `index`, or false when the set has no run for it.
    bool handleOf(uint32_t index, D3D12_CPU_DESCRIPTOR_HANDLE& handle, RenderDescriptorRangeType& type) const;
};

} // namespace tavel
