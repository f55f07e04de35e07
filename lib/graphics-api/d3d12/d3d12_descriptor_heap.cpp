/*
 * Creates one descriptor heap and hands out runs of consecutive descriptors from it. Callers
 * reserve a run by index, turn indices into CPU or GPU handles, and later give the run back. A
 * mutex guards the run bookkeeping, while the handle functions only read values that the
 * constructor fills in.
 */
#include "d3d12_descriptor_heap.h"

#include <cstdio>

namespace tavel {

D3D12DescriptorHeapAllocator::D3D12DescriptorHeapAllocator(ID3D12Device* device, uint32_t descriptorCount,
                                                           D3D12_DESCRIPTOR_HEAP_TYPE heapType) {
    // Direct3D 12 accepts the shader-visible flag for these two heap types only. Render target and
    // depth heaps would fail to be created with it.
    const bool shaderVisible =
        heapType == D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV || heapType == D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER;
    D3D12_DESCRIPTOR_HEAP_DESC desc = {};
    desc.Type = heapType;
    desc.NumDescriptors = descriptorCount;
    desc.Flags = shaderVisible ? D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE : D3D12_DESCRIPTOR_HEAP_FLAG_NONE;
    desc.NodeMask = 0;
    HRESULT res = device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(&heap));
    if (FAILED(res)) {
        // No free block: every allocation fails.
        fprintf(stderr, "CreateDescriptorHeap failed with error code 0x%lX.\n", static_cast<unsigned long>(res));
        heap = nullptr;
        return;
    }
    size = descriptorCount;
    runs_ = D3D12DescriptorRunAllocator(descriptorCount);
    cpuHandleStart = d3d12CpuHeapStart(heap);
    if (shaderVisible) {
        // Other heaps have no GPU address, so their start handle stays zero and getGPUHandleAt has
        // no meaning for them.
        gpuHandleStart = d3d12GpuHeapStart(heap);
    }
    // The descriptor size depends on the device and the heap type, so it has to be asked for.
    descriptorHandleIncrement = device->GetDescriptorHandleIncrementSize(heapType);
}

D3D12DescriptorHeapAllocator::~D3D12DescriptorHeapAllocator() {
    if (heap != nullptr) {
        heap->Release();
    }
}

// Gives the index of the first descriptor in the run, or a negative value when no run fits.
int32_t D3D12DescriptorHeapAllocator::allocate(uint32_t count) {
    std::lock_guard<std::mutex> lock(allocationMutex_);
    return runs_.allocate(count);
}

// Pass the offset and count of the earlier allocation; the heap keeps no link to its holder.
void D3D12DescriptorHeapAllocator::free(uint32_t offset, uint32_t count) {
    std::lock_guard<std::mutex> lock(allocationMutex_);
    runs_.free(offset, count);
}

uint32_t D3D12DescriptorHeapAllocator::freeCount() const {
    std::lock_guard<std::mutex> lock(allocationMutex_);
    return runs_.freeCount();
}

D3D12_CPU_DESCRIPTOR_HANDLE D3D12DescriptorHeapAllocator::getCPUHandleAt(uint32_t index) const {
    D3D12_CPU_DESCRIPTOR_HANDLE handle = cpuHandleStart;
    // With an increment of 32, index 3 lies 96 bytes after the start. The index is not checked
    // against the heap size.
    handle.ptr += SIZE_T(index) * descriptorHandleIncrement;
    return handle;
}

D3D12_GPU_DESCRIPTOR_HANDLE D3D12DescriptorHeapAllocator::getGPUHandleAt(uint32_t index) const {
    D3D12_GPU_DESCRIPTOR_HANDLE handle = gpuHandleStart;
    handle.ptr += UINT64(index) * descriptorHandleIncrement;
    return handle;
}

} // namespace tavel
