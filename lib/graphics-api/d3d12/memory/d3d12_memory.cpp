/*
 * Creates Direct3D 12 resources, either committed or placed in a pool's heaps, and hands each out
 * as an allocation whose destructor gives back the resource and its space. For a pool, placement_
 * picks the block and offset, a heap is made if the block is new, and the resource is placed
 * there. placement_ and heaps_ use the same block indices and must change together, which mutex_
 * ensures once a pool is in use.
 */
#include "d3d12_memory.h"

#include <cassert>

namespace tavel {

D3D12_RESOURCE_ALLOCATION_INFO d3d12ResourceAllocationInfo(ID3D12Device* device, const D3D12_RESOURCE_DESC& desc) {
#if defined(_MSC_VER)
    return device->GetResourceAllocationInfo(0, 1, &desc);
#else
    D3D12_RESOURCE_ALLOCATION_INFO info;
    device->GetResourceAllocationInfo(&info, 0, 1, &desc);
    return info;
#endif
}

D3D12_HEAP_PROPERTIES d3d12CustomHeapProperties(ID3D12Device* device, D3D12_HEAP_TYPE type) {
#if defined(_MSC_VER)
    return device->GetCustomHeapProperties(0, type);
#else
    D3D12_HEAP_PROPERTIES properties;
    device->GetCustomHeapProperties(&properties, 0, type);
    return properties;
#endif
}

// The resource goes first, so that its range is not offered to another thread while it still
// occupies it. Committed resources have no pool and skip the second step.
D3D12Allocation::~D3D12Allocation() {
    if (resource_ != nullptr) {
        resource_->Release();
    }
    if (pool_ != nullptr) {
        pool_->release(block_, offset_, size_);
    }
}

ID3D12Heap* D3D12Allocation::heap() const {
    if (pool_ == nullptr) {
        return nullptr;
    }
    // Another thread may be growing heaps_ in createHeap.
    std::lock_guard lock(pool_->mutex_);
    return pool_->heaps_[block_];
}

D3D12MemoryPool::D3D12MemoryPool(ID3D12Device* device, const D3D12MemoryPoolDesc& desc)
    : device_(device), desc_(desc), placement_(desc.blockSize != 0 ? desc.blockSize : DefaultBlockSize,
                                               desc.minBlockCount, desc.maxBlockCount, desc.linear) {
    // Stores the size really used, so createHeap never sees the 0 that selects the default of 64
    // MiB.
    desc_.blockSize = placement_.blockSize();
}

D3D12MemoryPool::~D3D12MemoryPool() {
    for (ID3D12Heap* heap : heaps_) {
        if (heap != nullptr) {
            heap->Release();
        }
    }
}

uint32_t D3D12MemoryPool::heapCount() const {
    std::lock_guard lock(mutex_);
    uint32_t count = 0;
    for (ID3D12Heap* heap : heaps_) {
        count += heap != nullptr;
    }
    return count;
}

// Needs mutex_ held, except in createPool, where no one else has the pool yet. On failure the
// entry stays null, which createResource relies on to tell a missing heap from a failed placement.
HRESULT D3D12MemoryPool::createHeap(uint32_t block) {
    D3D12_HEAP_DESC heapDesc = {};
    heapDesc.SizeInBytes = desc_.blockSize;
    heapDesc.Properties = desc_.heapProperties;
    heapDesc.Alignment = D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT;
    heapDesc.Flags = desc_.heapFlags;
    if (heaps_.size() <= block) {
        heaps_.resize(block + 1, nullptr);
    }
    assert(heaps_[block] == nullptr);
    return device_->CreateHeap(&heapDesc, IID_PPV_ARGS(&heaps_[block]));
}

HRESULT D3D12MemoryPool::createResource(const D3D12_RESOURCE_DESC& resourceDesc, D3D12_RESOURCE_STATES initialState,
                                        const D3D12_CLEAR_VALUE* clearValue, std::unique_ptr<D3D12Allocation>& out) {
    const D3D12_RESOURCE_ALLOCATION_INFO info = d3d12ResourceAllocationInfo(device_, resourceDesc);
    // Direct3D 12 reports this size for a description it finds invalid.
    if (info.SizeInBytes == UINT64_MAX) {
        return E_INVALIDARG;
    }
    // Held until the resource exists, so no other thread can be given space in a new block before
    // its heap is made.
    std::lock_guard lock(mutex_);
    const D3D12BlockPlacement::Placement placement = placement_.allocate(info.SizeInBytes, info.Alignment);
    if (!placement.placed) {
        return E_OUTOFMEMORY;
    }
    HRESULT res = S_OK;
    if (placement.newBlock) {
        res = createHeap(placement.block);
    }
    ID3D12Resource* resource = nullptr;
    if (SUCCEEDED(res)) {
        res = device_->CreatePlacedResource(heaps_[placement.block], placement.offset, &resourceDesc, initialState,
                                            clearValue, IID_PPV_ARGS(&resource));
    }
    if (FAILED(res)) {
        // Undoes the placement. If the heap exists and free keeps the block, the heap stays for
        // later resources.
        const bool released = placement_.free(placement.block, placement.offset, info.SizeInBytes);
        // A reference, so that setting it to null below changes heaps_ itself.
        ID3D12Heap*& heap = heaps_[placement.block];
        if (heap == nullptr) {
            // The heap was never made: the block must not take later resources.
            if (!released) {
                placement_.dropBlock(placement.block);
            }
        } else if (released) {
            heap->Release();
            heap = nullptr;
        }
        return res;
    }
    out.reset(new D3D12Allocation());
    out->resource_ = resource;
    out->pool_ = this;
    out->block_ = placement.block;
    out->offset_ = placement.offset;
    out->size_ = info.SizeInBytes;
    return S_OK;
}

// Locks the non-recursive mutex_, so an allocation of this pool must not be destroyed while that
// is held.
void D3D12MemoryPool::release(uint32_t block, uint64_t offset, uint64_t size) {
    std::lock_guard lock(mutex_);
    if (placement_.free(block, offset, size) && heaps_[block] != nullptr) {
        heaps_[block]->Release();
        heaps_[block] = nullptr;
    }
}

HRESULT D3D12MemoryAllocator::createResource(const D3D12AllocationDesc& allocationDesc,
                                             const D3D12_RESOURCE_DESC& resourceDesc,
                                             D3D12_RESOURCE_STATES initialState, const D3D12_CLEAR_VALUE* clearValue,
                                             std::unique_ptr<D3D12Allocation>& out) {
    // Beyond clearing the result for failures, this destroys an old allocation before the pool
    // locks. Were it left to the pool's own out.reset, an allocation from the same pool would try
    // to lock mutex_ twice.
    out.reset();
    if (allocationDesc.pool != nullptr) {
        return allocationDesc.pool->createResource(resourceDesc, initialState, clearValue, out);
    }
    D3D12_HEAP_PROPERTIES properties = {};
    properties.Type = allocationDesc.heapType;
    ID3D12Resource* resource = nullptr;
    const HRESULT res = device_->CreateCommittedResource(&properties, D3D12_HEAP_FLAG_NONE, &resourceDesc, initialState,
                                                         clearValue, IID_PPV_ARGS(&resource));
    if (FAILED(res)) {
        return res;
    }
    // pool_ stays null, which marks the resource as committed; offset and size stay 0.
    out.reset(new D3D12Allocation());
    out->resource_ = resource;
    return S_OK;
}

HRESULT D3D12MemoryAllocator::createPool(const D3D12MemoryPoolDesc& desc, std::unique_ptr<D3D12MemoryPool>& out) {
    std::unique_ptr<D3D12MemoryPool> pool(new D3D12MemoryPool(device_, desc));
    // placement_ already counts these blocks as existing, so their heaps must be there before the
    // first allocation. On failure the local pool is destroyed with the heaps made so far, and out
    // is left unchanged.
    for (uint32_t b = 0; b < pool->placement_.blockSlots(); b++) {
        const HRESULT res = pool->createHeap(b);
        if (FAILED(res)) {
            return res;
        }
    }
    out = std::move(pool);
    return S_OK;
}

} // namespace tavel
