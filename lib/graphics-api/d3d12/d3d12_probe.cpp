// Lists the adapters and creates a device, for runs under Wine. With --heap it
// also exercises a descriptor heap through the base device interface.
#include "d3d12_interface.h"
#include "d3d12_queue.h"

#include <cstdio>
#include <cstring>

using namespace tavel;

namespace {

// Returns 0 when the checks pass, 1 when one fails and 2 when no device could be made. queueCheck
// uses the same codes.
int heapCheck() {
    ID3D12Device* device = nullptr;
    HRESULT res = D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device));
    if (FAILED(res)) {
        printf("base device: failed 0x%lX\n", static_cast<unsigned long>(res));
        return 2;
    }
    int failures = 0;
    {
        // The inner scope destroys the heaps before the device is released below.
        D3D12DescriptorHeapAllocator heap(device, 64, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
        const int32_t a = heap.allocate(10), b = heap.allocate(20), c = heap.allocate(10);
        // The three allocations take offsets 0, 10 and 30. Freeing the first ten opens a gap at 0,
        // which the next request for ten must reuse.
        heap.free(0, 10);
        const int32_t d = heap.allocate(10);
        printf("heap: %d %d %d %d free %u increment %u\n", a, b, c, d, heap.freeCount(), heap.descriptorHandleIncrement);
        // 10 + 20 + 10 descriptors are in use at the end, so 64 - 40 = 24 remain. Each of these
        // sums adds at most 1, however many of its conditions hold.
        failures += heap.heap == nullptr || a != 0 || b != 10 || c != 30 || d != 0 || heap.freeCount() != 24;
        failures += heap.getCPUHandleAt(3).ptr != heap.cpuHandleStart.ptr + 3u * heap.descriptorHandleIncrement;
        failures += heap.gpuHandleStart.ptr == 0 || heap.descriptorHandleIncrement == 0;
        D3D12DescriptorHeapAllocator rtv(device, 16, D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
        // Render target heaps cannot be shader-visible, so the GPU start must stay zero, unlike
        // the heap above.
        failures += rtv.heap == nullptr || rtv.gpuHandleStart.ptr != 0;
    }
    device->Release();
    printf("heap check: %s\n", failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}

// Empty command lists, semaphores and fences on a direct queue; the fence's
// completed value shows the GPU got through every submission.
int queueCheck() {
    ID3D12Device* device = nullptr;
    HRESULT res = D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device));
    if (FAILED(res)) {
        printf("base device: failed 0x%lX\n", static_cast<unsigned long>(res));
        return 2;
    }
    int failures = 0;
    {
        // An unknown list type must leave the wrapper without a native queue.
        D3D12CommandQueue none(device, RenderCommandListType::UNKNOWN);
        failures += none.d3d != nullptr;
        D3D12CommandQueue queue(device, RenderCommandListType::DIRECT);
        D3D12CommandFence fence(device);
        D3D12CommandSemaphore semaphore(device);
        ID3D12CommandAllocator* allocator = nullptr;
        ID3D12GraphicsCommandList* list = nullptr;
        failures += queue.d3d == nullptr || fence.fenceEvent == nullptr || semaphore.d3d == nullptr;
        // The conditions run left to right and stop at the first failure. Close comes last because
        // a new list starts out recording, and only a closed one may be executed.
        if (failures == 0 &&
            SUCCEEDED(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(&allocator))) &&
            SUCCEEDED(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator, nullptr,
                                                IID_PPV_ARGS(&list))) &&
            SUCCEEDED(list->Close())) {
            ID3D12CommandList* lists[] = {list};
            D3D12CommandSemaphore* semaphores[] = {&semaphore};
            // The same closed list is submitted three times, which is allowed because each round
            // waits for the fence before the next begins.
            for (int i = 0; i < 3; i++) {
                // Waits for the value signalled by the previous round, then signals the next.
                queue.executeCommandLists(lists, 1, semaphores, i == 0 ? 0 : 1, semaphores, 1, &fence);
                failures += !queue.waitForCommandFence(&fence);
            }
            UINT64 frequency = 0;
            failures += FAILED(queue.d3d->GetTimestampFrequency(&frequency)) || frequency == 0;
            printf("queue: fence %llu next %llu semaphore %llu gpu %llu\n",
                   static_cast<unsigned long long>(fence.d3d->GetCompletedValue()),
                   static_cast<unsigned long long>(fence.fenceValue),
                   static_cast<unsigned long long>(semaphore.semaphoreValue),
                   static_cast<unsigned long long>(semaphore.d3d->GetCompletedValue()));
            // The fence signals 1, 2 and 3 and is left with 4 as its next value. The semaphore
            // starts at 1 and is raised before each signal, giving 2, 3 and 4. Its signal is
            // queued ahead of the fence's, so the finished fence wait proves that 4 was reached.
            failures += fence.d3d->GetCompletedValue() != 3 || fence.fenceValue != 4 ||
                        semaphore.semaphoreValue != 4 || semaphore.d3d->GetCompletedValue() != 4;
        } else {
            failures++;
        }
        // Either pointer is still null if an earlier step failed.
        if (list != nullptr) {
            list->Release();
        }
        if (allocator != nullptr) {
            allocator->Release();
        }
    }
    device->Release();
    printf("queue check: %s\n", failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}

} // namespace

// Only the first argument selects a check. Without one the adapters are listed, and the exit code
// is 0 even when no valid device results; 2 means there was no interface.
int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "--heap") == 0) {
        return heapCheck();
    }
    if (argc > 1 && strcmp(argv[1], "--queue") == 0) {
        return queueCheck();
    }
    auto renderInterface = createD3D12Interface();
    if (renderInterface == nullptr) {
        printf("interface: none\n");
        return 2;
    }
    printf("adapters: %zu\n", renderInterface->deviceNames.size());
    for (const std::string& name : renderInterface->deviceNames) {
        printf("adapter: %s\n", name.c_str());
    }
    // Pushes the adapter list out before device creation, so it is not lost if that step ends the
    // process.
    fflush(stdout);
    D3D12DeviceCore device(*renderInterface, "");
    printf("device: %s\n", device.isValid() ? device.description.name.c_str() : "none");
    return 0;
}
