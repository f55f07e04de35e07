/*
 * Submits command lists to a native queue and orders them with Direct3D 12 fences. Fences and
 * semaphores wrap the same native object: a fence adds an event the CPU can sleep on, while a
 * semaphore is waited on by queues alone. Each keeps its own counter, which the queue advances as
 * it signals. The interface version of executeCommandLists unwraps its arguments and hands them to
 * the native version, which queues waits, lists, semaphore signals and the fence signal in that
 * order.
 */
#include "d3d12_queue.h"

#include "d3d12_command_list.h"
#include "d3d12_swap_chain.h"

#include <cstdio>

namespace tavel {

namespace {

// Reports a failure on standard error and returns null, which the owners' destructors accept.
ID3D12Fence* createFence(ID3D12Device* device, uint64_t initialValue) {
    ID3D12Fence* fence = nullptr;
    const HRESULT res = device->CreateFence(initialValue, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&fence));
    if (FAILED(res)) {
        fprintf(stderr, "CreateFence failed with error code 0x%lX.\n", static_cast<unsigned long>(res));
        return nullptr;
    }
    return fence;
}

} // namespace

D3D12CommandFence::D3D12CommandFence(ID3D12Device* device) {
    // Starts at 0 while fenceValue starts at 1, so the first signal is always a value not yet
    // reached.
    d3d = createFence(device, 0);
    if (d3d != nullptr) {
        // The event resets itself and starts unset, so each successful wait uses it up. It stays
        // null without a fence, which makes waitForCommandFence return false.
        fenceEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
}

D3D12CommandFence::~D3D12CommandFence() {
    if (fenceEvent != nullptr) {
        CloseHandle(fenceEvent);
    }
    if (d3d != nullptr) {
        d3d->Release();
    }
}

D3D12CommandSemaphore::D3D12CommandSemaphore(ID3D12Device* device) {
    // Starts at 1, equal to semaphoreValue, so waiting on a semaphore that was never signalled
    // passes at once.
    d3d = createFence(device, 1);
}

D3D12CommandSemaphore::~D3D12CommandSemaphore() {
    if (d3d != nullptr) {
        d3d->Release();
    }
}

D3D12CommandQueue::D3D12CommandQueue(ID3D12Device* device, RenderCommandListType listType)
    : type(listType), device(device) {
    D3D12_COMMAND_QUEUE_DESC desc = {};
    switch (listType) {
    case RenderCommandListType::DIRECT:
        desc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
        break;
    case RenderCommandListType::COMPUTE:
        desc.Type = D3D12_COMMAND_LIST_TYPE_COMPUTE;
        break;
    case RenderCommandListType::COPY:
        desc.Type = D3D12_COMMAND_LIST_TYPE_COPY;
        break;
    default:
        return; // no native queue, and nothing to report
    }
    desc.Priority = D3D12_COMMAND_QUEUE_PRIORITY_NORMAL;
    desc.Flags = D3D12_COMMAND_QUEUE_FLAG_NONE;
    desc.NodeMask = 0;
    const HRESULT res = device->CreateCommandQueue(&desc, IID_PPV_ARGS(&d3d));
    if (FAILED(res)) {
        fprintf(stderr, "CreateCommandQueue failed with error code 0x%lX.\n", static_cast<unsigned long>(res));
        d3d = nullptr;
    }
}

D3D12CommandQueue::~D3D12CommandQueue() {
    if (d3d != nullptr) {
        d3d->Release();
    }
}

void D3D12CommandQueue::executeCommandLists(ID3D12CommandList* const* lists, uint32_t listCount,
                                            D3D12CommandSemaphore* const* waitSemaphores, uint32_t waitCount,
                                            D3D12CommandSemaphore* const* signalSemaphores, uint32_t signalCount,
                                            D3D12CommandFence* signalFence) {
    for (uint32_t i = 0; i < waitCount; i++) {
        // This holds back the GPU queue, not the calling thread. The value is read now, so the
        // submission that signals the semaphore has to be made before the one that waits on it.
        d3d->Wait(waitSemaphores[i]->d3d, waitSemaphores[i]->semaphoreValue);
    }
    // A submission without lists still performs its waits and signals.
    if (listCount > 0) {
        d3d->ExecuteCommandLists(listCount, lists);
    }
    for (uint32_t i = 0; i < signalCount; i++) {
        // Raised before use: the first signal sends 2, and a later wait reads that same 2.
        d3d->Signal(signalSemaphores[i]->d3d, ++signalSemaphores[i]->semaphoreValue);
    }
    if (signalFence != nullptr) {
        d3d->Signal(signalFence->d3d, signalFence->fenceValue);
        // The event is tied to the value just signalled, so the counter may move on only
        // afterwards. Raising it first would make the event wait for a value not yet queued.
        signalFence->d3d->SetEventOnCompletion(signalFence->fenceValue, signalFence->fenceEvent);
        signalFence->fenceValue++;
    }
}

bool D3D12CommandQueue::waitForCommandFence(RenderCommandFence* renderFence) {
    auto* fence = static_cast<D3D12CommandFence*>(renderFence);
    // Blocks without a time limit, so the fence must have been given to a submission since the
    // last successful wait.
    return fence->fenceEvent != nullptr && WaitForSingleObject(fence->fenceEvent, INFINITE) == WAIT_OBJECT_0;
}

std::unique_ptr<RenderCommandList> D3D12CommandQueue::createCommandList() {
    return std::make_unique<D3D12CommandList>(device, this);
}

std::unique_ptr<RenderSwapChain> D3D12CommandQueue::createSwapChain(const RenderSwapChainDesc& desc) {
    // A Direct3D 12 swap chain is created on a command queue, hence the pointer to this one. The
    // constructor does not set dxgiFactory or tearingSupported, so they must be filled in
    // beforehand.
    return std::make_unique<D3D12SwapChain>(this, dxgiFactory, tearingSupported, desc,
                                            d3d12WindowHandle(desc.renderWindow));
}

void D3D12CommandQueue::executeCommandLists(const RenderCommandList* const* commandLists, uint32_t commandListCount,
                                            RenderCommandSemaphore* const* waitSemaphores, uint32_t waitSemaphoreCount,
                                            RenderCommandSemaphore* const* signalSemaphores,
                                            uint32_t signalSemaphoreCount, RenderCommandFence* signalFence) {
    // Per thread: the native lists of one submission.
    thread_local std::vector<ID3D12CommandList*> lists;
    thread_local std::vector<D3D12CommandSemaphore*> waits, signals;
    // Clearing keeps the capacity for the next submission on this thread. Without it, earlier
    // lists and semaphores would be submitted again.
    lists.clear();
    waits.clear();
    signals.clear();
    for (uint32_t i = 0; i < commandListCount; i++) {
        lists.push_back(static_cast<const D3D12CommandList*>(commandLists[i])->d3d);
    }
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        waits.push_back(static_cast<D3D12CommandSemaphore*>(waitSemaphores[i]));
    }
    for (uint32_t i = 0; i < signalSemaphoreCount; i++) {
        signals.push_back(static_cast<D3D12CommandSemaphore*>(signalSemaphores[i]));
    }
    // Casting a null fence gives null, so a submission without a fence stays that way.
    executeCommandLists(lists.data(), uint32_t(lists.size()), waits.data(), uint32_t(waits.size()), signals.data(),
                        uint32_t(signals.size()), static_cast<D3D12CommandFence*>(signalFence));
}

} // namespace tavel
