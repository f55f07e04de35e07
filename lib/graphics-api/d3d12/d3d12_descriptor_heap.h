#pragma once
// One Direct3D 12 descriptor heap and the runs handed out of it.
#include "d3d12_common.h"
#include "d3d12_logic.h"

#include <mutex>

namespace tavel {

class D3D12DescriptorHeapAllocator {
public:
    // Works through the base device interface, so tests can use any device.
    D3D12DescriptorHeapAllocator(ID3D12Device* device, uint32_t descriptorCount, D3D12_DESCRIPTOR_HEAP_TYPE heapType);
    ~D3D12DescriptorHeapAllocator();
    D3D12DescriptorHeapAllocator(const D3D12DescriptorHeapAllocator&) = delete;
    D3D12DescriptorHeapAllocator& operator=(const D3D12DescriptorHeapAllocator&) = delete;

    int32_t allocate(uint32_t count);
    void free(uint32_t offset, uint32_t count);
    D3D12_CPU_DESCRIPTOR_HANDLE getCPUHandleAt(uint32_t index) const;
    D3D12_GPU_DESCRIPTOR_HANDLE getGPUHandleAt(uint32_t index) const;

    ID3D12DescriptorHeap* heap = nullptr;
    uint32_t size = 0;
    uint32_t freeCount() const;
    D3D12_CPU_DESCRIPTOR_HANDLE cpuHandleStart = {};
    D3D12_GPU_DESCRIPTOR_HANDLE gpuHandleStart = {};
    uint32_t descriptorHandleIncrement = 0;

private:
    D3D12DescriptorRunAllocator runs_;
    mutable std::mutex allocationMutex_;
};

} // namespace tavel
