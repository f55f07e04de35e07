/*
 * Declares two owners of GPU-side slots that do their Direct3D creation in the constructor and
 * release it in the destructor. Copying is deleted for both, since a copy would free the same heap
 * slots or release the same query heap twice.
 */
#pragma once
// Framebuffers (render-target and depth-stencil views in the device's two
// CPU-only heaps) and timestamp query pools with their read-back buffer.
#include "d3d12_common.h"
#include "d3d12_descriptor_heap.h"
#include "d3d12_resources.h"

#include <memory>
#include <vector>

namespace tavel {

struct D3D12Framebuffer : RenderFramebuffer {
    D3D12DescriptorHeapAllocator* colorHeap = nullptr;
    D3D12DescriptorHeapAllocator* depthHeap = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    // Textures are referenced, not owned. This vector, colorHandles and
    // colorHandleAllocatorIndices run in parallel.
    std::vector<const D3D12Texture*> colorTargets;
    const D3D12Texture* depthTarget = nullptr;
    std::vector<D3D12_CPU_DESCRIPTOR_HANDLE> colorHandles;
    std::vector<uint32_t> colorHandleAllocatorIndices;
    D3D12_CPU_DESCRIPTOR_HANDLE depthHandle = {};
    // Signed so that -1 can mean no depth slot is held.
    int32_t depthHandleAllocatorIndex = -1;

    D3D12Framebuffer(ID3D12Device* device, D3D12DescriptorHeapAllocator* colorHeap,
                     D3D12DescriptorHeapAllocator* depthHeap, const RenderFramebufferDesc& desc);
    ~D3D12Framebuffer() override;
    D3D12Framebuffer(const D3D12Framebuffer&) = delete;
    D3D12Framebuffer& operator=(const D3D12Framebuffer&) = delete;
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
};

struct D3D12QueryPool : RenderQueryPool {
    ID3D12QueryHeap* queryHeap = nullptr;
    // Nanoseconds after a successful queryResults, zeros before the first one.
    std::vector<uint64_t> results;
    std::unique_ptr<D3D12Buffer> readbackBuffer;
    uint64_t timestampFrequency = 1;

    D3D12QueryPool(D3D12ResourceDevice* device, uint64_t timestampFrequency, uint32_t queryCount);
    ~D3D12QueryPool() override;
    D3D12QueryPool(const D3D12QueryPool&) = delete;
    D3D12QueryPool& operator=(const D3D12QueryPool&) = delete;
    void queryResults() override;
    // The pointer refers to the pool's own storage, and its values change with the next
    // queryResults.
    const uint64_t* getResults() const override { return results.data(); }
    uint32_t getCount() const override { return uint32_t(results.size()); }
};

} // namespace tavel
