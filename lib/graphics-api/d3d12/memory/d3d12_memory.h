#pragma once
// A small memory allocator for the Direct3D 12 back end: resources outside a
// pool are committed (each with its own implicit heap); pools own heaps of a
// fixed block size and place resources in them (linearly or first-fit, see
// D3D12BlockPlacement). Thread-safe: pools lock, committed creation needs no lock.
#include "d3d12_block_placement.h"
#include "d3d12_common.h"

#include <memory>
#include <mutex>
#include <vector>

namespace tavel {

class D3D12MemoryPool;

class D3D12Allocation {
public:
    ~D3D12Allocation();
    D3D12Allocation(const D3D12Allocation&) = delete;
    D3D12Allocation& operator=(const D3D12Allocation&) = delete;

    ID3D12Resource* resource() const { return resource_; }
    D3D12MemoryPool* pool() const { return pool_; }
    // The heap and offset of a placed resource (null heap for committed ones).
    ID3D12Heap* heap() const;
    uint64_t offset() const { return offset_; }
    uint64_t size() const { return size_; }

private:
    friend class D3D12MemoryAllocator;
    friend class D3D12MemoryPool;
    D3D12Allocation() = default;
    ID3D12Resource* resource_ = nullptr;
    D3D12MemoryPool* pool_ = nullptr;
    uint32_t block_ = 0;
    uint64_t offset_ = 0;
    uint64_t size_ = 0;
};

struct D3D12MemoryPoolDesc {
    D3D12_HEAP_PROPERTIES heapProperties = {};
    D3D12_HEAP_FLAGS heapFlags = D3D12_HEAP_FLAG_NONE;
    uint64_t blockSize = 0; // 0: DefaultBlockSize
    uint32_t minBlockCount = 0;
    uint32_t maxBlockCount = 0; // 0: no limit
    bool linear = false;
};

class D3D12MemoryPool {
public:
    static constexpr uint64_t DefaultBlockSize = 64ull << 20;

    ~D3D12MemoryPool(); // every allocation must be gone by then
    D3D12MemoryPool(const D3D12MemoryPool&) = delete;
    D3D12MemoryPool& operator=(const D3D12MemoryPool&) = delete;

    const D3D12MemoryPoolDesc& desc() const { return desc_; }
    uint32_t heapCount() const;

private:
    friend class D3D12MemoryAllocator;
    friend class D3D12Allocation;
    D3D12MemoryPool(ID3D12Device* device, const D3D12MemoryPoolDesc& desc);
    HRESULT createHeap(uint32_t block);
    HRESULT createResource(const D3D12_RESOURCE_DESC& resourceDesc, D3D12_RESOURCE_STATES initialState,
                           const D3D12_CLEAR_VALUE* clearValue, std::unique_ptr<D3D12Allocation>& out);
    void release(uint32_t block, uint64_t offset, uint64_t size);

    ID3D12Device* device_;
    D3D12MemoryPoolDesc desc_;
    D3D12BlockPlacement placement_;
    std::vector<ID3D12Heap*> heaps_; // by block index; null once released
    mutable std::mutex mutex_;
};

struct D3D12AllocationDesc {
    D3D12_HEAP_TYPE heapType = D3D12_HEAP_TYPE_DEFAULT;
    bool committed = false;
    D3D12MemoryPool* pool = nullptr; // takes precedence over heapType and committed
};

class D3D12MemoryAllocator {
public:
    // Works through the base device interface, so tests can use any device.
    explicit D3D12MemoryAllocator(ID3D12Device* device) : device_(device) {}

    HRESULT createResource(const D3D12AllocationDesc& allocationDesc, const D3D12_RESOURCE_DESC& resourceDesc,
                           D3D12_RESOURCE_STATES initialState, const D3D12_CLEAR_VALUE* clearValue,
                           std::unique_ptr<D3D12Allocation>& out);
    // Creates the pool's minimum blocks at once; fails when one cannot be made.
    HRESULT createPool(const D3D12MemoryPoolDesc& desc, std::unique_ptr<D3D12MemoryPool>& out);

    ID3D12Device* device() const { return device_; }

private:
    ID3D12Device* device_;
};

// Outside MSVC the headers return these structs through a pointer.
D3D12_RESOURCE_ALLOCATION_INFO d3d12ResourceAllocationInfo(ID3D12Device* device, const D3D12_RESOURCE_DESC& desc);
D3D12_HEAP_PROPERTIES d3d12CustomHeapProperties(ID3D12Device* device, D3D12_HEAP_TYPE type);

} // namespace tavel
