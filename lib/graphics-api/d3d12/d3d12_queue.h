#pragma once
// Command queues, fences the CPU waits on, and semaphores that order submissions.
#include "d3d12_common.h"
#include "d3d12_logic.h"

#include <vector>

namespace tavel {

struct D3D12CommandFence {
    ID3D12Fence* d3d = nullptr;
    HANDLE fenceEvent = nullptr;
    uint64_t fenceValue = 1; // the value the next signal uses

    explicit D3D12CommandFence(ID3D12Device* device);
    ~D3D12CommandFence();
    D3D12CommandFence(const D3D12CommandFence&) = delete;
    D3D12CommandFence& operator=(const D3D12CommandFence&) = delete;
};

struct D3D12CommandSemaphore {
    ID3D12Fence* d3d = nullptr;
    uint64_t semaphoreValue = 1; // the last value signalled

    explicit D3D12CommandSemaphore(ID3D12Device* device);
    ~D3D12CommandSemaphore();
    D3D12CommandSemaphore(const D3D12CommandSemaphore&) = delete;
    D3D12CommandSemaphore& operator=(const D3D12CommandSemaphore&) = delete;
};

struct D3D12CommandQueue {
    ID3D12CommandQueue* d3d = nullptr;
    RenderCommandListType type = RenderCommandListType::UNKNOWN;

    D3D12CommandQueue(ID3D12Device* device, RenderCommandListType type);
    ~D3D12CommandQueue();
    D3D12CommandQueue(const D3D12CommandQueue&) = delete;
    D3D12CommandQueue& operator=(const D3D12CommandQueue&) = delete;

    void executeCommandLists(ID3D12CommandList* const* lists, uint32_t listCount,
                             D3D12CommandSemaphore* const* waitSemaphores, uint32_t waitCount,
                             D3D12CommandSemaphore* const* signalSemaphores, uint32_t signalCount,
                             D3D12CommandFence* signalFence);
    // False when the wait itself failed.
    bool waitForCommandFence(D3D12CommandFence* fence);
};

} // namespace tavel
