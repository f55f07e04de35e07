#pragma once
// Command queues, fences the CPU waits on, and semaphores that order submissions.
#include "d3d12_common.h"
#include "d3d12_logic.h"
#include "render_interface.h"

#include <memory>
#include <vector>

namespace tavel {

struct D3D12CommandFence : RenderCommandFence {
    ID3D12Fence* d3d = nullptr;
    HANDLE fenceEvent = nullptr;
    uint64_t fenceValue = 1; // the value the next signal uses

    explicit D3D12CommandFence(ID3D12Device* device);
    ~D3D12CommandFence() override;
    D3D12CommandFence(const D3D12CommandFence&) = delete;
    D3D12CommandFence& operator=(const D3D12CommandFence&) = delete;
};

struct D3D12CommandSemaphore : RenderCommandSemaphore {
    ID3D12Fence* d3d = nullptr;
    uint64_t semaphoreValue = 1; // the last value signalled

    explicit D3D12CommandSemaphore(ID3D12Device* device);
    ~D3D12CommandSemaphore() override;
    D3D12CommandSemaphore(const D3D12CommandSemaphore&) = delete;
    D3D12CommandSemaphore& operator=(const D3D12CommandSemaphore&) = delete;
};

class D3D12DescriptorHeapAllocator;

struct D3D12CommandQueue : RenderCommandQueue {
    ID3D12CommandQueue* d3d = nullptr;
    RenderCommandListType type = RenderCommandListType::UNKNOWN;
    ID3D12Device* device = nullptr;
    // The shader-visible heaps its lists bind descriptor sets from (may be null in tests).
    D3D12DescriptorHeapAllocator* viewHeap = nullptr;
    D3D12DescriptorHeapAllocator* samplerHeap = nullptr;
    // Swap chains are made through the interface's factory (null: none can be made).
    IDXGIFactory4* dxgiFactory = nullptr;
    bool tearingSupported = false;

    D3D12CommandQueue(ID3D12Device* device, RenderCommandListType type);
    ~D3D12CommandQueue() override;
    D3D12CommandQueue(const D3D12CommandQueue&) = delete;
    D3D12CommandQueue& operator=(const D3D12CommandQueue&) = delete;

    void executeCommandLists(ID3D12CommandList* const* lists, uint32_t listCount,
                             D3D12CommandSemaphore* const* waitSemaphores, uint32_t waitCount,
                             D3D12CommandSemaphore* const* signalSemaphores, uint32_t signalCount,
                             D3D12CommandFence* signalFence);
    // False when the wait itself failed.
    bool waitForCommandFence(RenderCommandFence* fence) override;

    std::unique_ptr<RenderCommandList> createCommandList() override;
    // An empty swap chain (isEmpty) when the window has no Win32 handle or creation fails.
    std::unique_ptr<RenderSwapChain> createSwapChain(const RenderSwapChainDesc& desc) override;
    void executeCommandLists(const RenderCommandList* const* commandLists, uint32_t commandListCount,
                             RenderCommandSemaphore* const* waitSemaphores, uint32_t waitSemaphoreCount,
                             RenderCommandSemaphore* const* signalSemaphores, uint32_t signalSemaphoreCount,
                             RenderCommandFence* signalFence) override;
};

} // namespace tavel
