// Lists the adapters and creates a device, for runs under Wine. With --heap it
// also exercises a descriptor heap through the base device interface.
#include "d3d12_command_list.h"
#include "d3d12_descriptor_set.h"
#include "d3d12_device.h"
#include "d3d12_framebuffer.h"
#include "d3d12_interface.h"
#include "d3d12_pipeline_layout.h"
#include "d3d12_queue.h"
#include "d3d12_resources.h"
#include "d3d12_swap_chain.h"
#include "render_interface_builders.h"

#include <cstdio>
#include <cstring>

using namespace tavel;

namespace {

// Prints a check's verdict and turns its failure count into the exit status.
int verdict(const char* check, int failures) {
    // Failure counts are sums of bools, so one step can add more than one and the total only
    // matters as zero or not. The text and the exit status both depend on that test alone.
    printf("%s check: %s\n", check, failures == 0 ? "ok" : "FAILED");
    // Status 1 means a check ran and failed. The callers return 2 themselves when the window,
    // interface or device needed to run it could not be made.
    return failures == 0 ? 0 : 1;
}

// Runs a check on a device over the base interface, the only one Wine offers;
// the check's objects are gone before the device is released.
int onBaseDevice(const char* check, int (*failures)(ID3D12Device*)) {
    ID3D12Device* device = nullptr;
    // The null adapter asks Direct3D 12 for the default one, and 11_0 is the lowest feature level
    // accepted. The caller owns the returned reference and drops it below.
    HRESULT res = D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device));
    if (FAILED(res)) {
        printf("base device: failed 0x%lX\n", static_cast<unsigned long>(res));
        return 2;
    }
    // The count is held in a variable so that the release falls between the check's return, when
    // its locals have been destroyed, and the printing of the verdict.
    const int count = failures(device);
    device->Release();
    return verdict(check, count);
}

// The allocator layer over a base device.
struct ProbeResources {
    // The device is given the address of the allocator inside the same object, so a ProbeResources
    // must stay where it was built: a copy would still point at the first one's allocator.
    explicit ProbeResources(ID3D12Device* d3d) : allocator(d3d) {
        device.d3d = d3d;
        device.allocator = &allocator;
    }
    // Declared before the device that points at it, so it is constructed first and destroyed last.
    // Swapping the two members would reverse that.
    D3D12MemoryAllocator allocator;
    D3D12ResourceDevice device;
};

// Submits one recorded list with a fence and waits for it.
bool submitAndWait(D3D12CommandQueue& queue, D3D12CommandList& list, D3D12CommandFence& fence) {
    ID3D12CommandList* lists[] = {list.d3d};
    // There are no semaphores to wait for or signal; the fence alone marks the end of the list.
    queue.executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, &fence);
    // Blocks until the fence is reached, so callers may map read-back buffers and let the list go
    // once this returns. False means the wait failed, and callers count that as a failure.
    return queue.waitForCommandFence(&fence);
}

// Checks the run allocator's placement and bookkeeping on a heap of 64 views, then that a render
// target heap is made without a GPU address.
int heapFailures(ID3D12Device* device) {
    int failures = 0;
    D3D12DescriptorHeapAllocator heap(device, 64, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    // Runs are expected back to back: a takes 0 to 9, b takes 10 to 29 and c takes 30 to 39.
    const int32_t a = heap.allocate(10), b = heap.allocate(20), c = heap.allocate(10);
    // Opens a hole at the front while b and c stay in use. The next request for 10 must land in it
    // at offset 0, not after c at 40, which shows that freed runs are used again.
    heap.free(0, 10);
    const int32_t d = heap.allocate(10);
    printf("heap: %d %d %d %d free %u increment %u\n", a, b, c, d, heap.freeCount(), heap.descriptorHandleIncrement);
    // Runs b, c and d hold 20 + 10 + 10 = 40 of the 64 descriptors, so 24 must be left. The whole
    // line adds at most one, since the joined conditions give a single bool.
    failures += heap.heap == nullptr || a != 0 || b != 10 || c != 30 || d != 0 || heap.freeCount() != 24;
    // Handles are byte addresses: descriptor 3 lies three increments past the start, and the
    // increment is the device's own, which is why it is read from the heap and not assumed.
    failures += heap.getCPUHandleAt(3).ptr != heap.cpuHandleStart.ptr + 3u * heap.descriptorHandleIncrement;
    failures += heap.gpuHandleStart.ptr == 0 || heap.descriptorHandleIncrement == 0;
    D3D12DescriptorHeapAllocator rtv(device, 16, D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    // Direct3D 12 does not allow render target heaps to be shader visible, so a zero GPU handle is
    // the right result here, unlike for the view heap above.
    failures += rtv.heap == nullptr || rtv.gpuHandleStart.ptr != 0;
    return failures;
}

// Empty command lists, semaphores and fences on a direct queue; the fence's
// completed value shows the GPU got through every submission.
int queueFailures(ID3D12Device* device) {
    int failures = 0;
    D3D12CommandQueue none(device, RenderCommandListType::UNKNOWN);
    // An unknown list type has no Direct3D 12 counterpart, so this queue object must exist without
    // a queue behind it.
    failures += none.d3d != nullptr;
    D3D12CommandQueue queue(device, RenderCommandListType::DIRECT);
    D3D12CommandFence fence(device);
    D3D12CommandSemaphore semaphore(device);
    // Both pointers start null so that the releases at the end work however far the chain of
    // creation calls got.
    ID3D12CommandAllocator* allocator = nullptr;
    ID3D12GraphicsCommandList* list = nullptr;
    failures += queue.d3d == nullptr || fence.fenceEvent == nullptr || semaphore.d3d == nullptr;
    // The && chain stops at the first failure, so the list is only created with a valid allocator.
    // A new list is open for recording, and it must be closed before a queue may execute it.
    if (failures == 0 &&
        SUCCEEDED(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(&allocator))) &&
        SUCCEEDED(
            device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator, nullptr, IID_PPV_ARGS(&list))) &&
        SUCCEEDED(list->Close())) {
        ID3D12CommandList* lists[] = {list};
        D3D12CommandSemaphore* semaphores[] = {&semaphore};
        // The same closed list is submitted three times. The first round waits on no semaphore
        // because nothing has signalled it yet; rounds two and three wait on the value left by the
        // one before.
        for (int i = 0; i < 3; i++) {
            // Waits for the value signalled by the previous round, then signals the next.
            queue.executeCommandLists(lists, 1, semaphores, i == 0 ? 0 : 1, semaphores, 1, &fence);
            // Waiting in each round keeps the single list from being submitted again while the GPU
            // may still be running it.
            failures += !queue.waitForCommandFence(&fence);
        }
        UINT64 frequency = 0;
        failures += FAILED(queue.d3d->GetTimestampFrequency(&frequency)) || frequency == 0;
        printf("queue: fence %llu next %llu semaphore %llu gpu %llu\n",
               static_cast<unsigned long long>(fence.d3d->GetCompletedValue()),
               static_cast<unsigned long long>(fence.fenceValue),
               static_cast<unsigned long long>(semaphore.semaphoreValue),
               static_cast<unsigned long long>(semaphore.d3d->GetCompletedValue()));
        // Three rounds must complete fence value 3 and leave 4 as the next to signal. The
        // semaphore counts differently: its stored value is the last one signalled, so both of its
        // numbers must be 4.
        failures += fence.d3d->GetCompletedValue() != 3 || fence.fenceValue != 4 || semaphore.semaphoreValue != 4 ||
                    semaphore.d3d->GetCompletedValue() != 4;
    } else {
        // Also reached when an object above was missing, in which case the GPU work was skipped.
        failures++;
    }
    if (list != nullptr) {
        list->Release();
    }
    if (allocator != nullptr) {
        allocator->Release();
    }
    return failures;
}

uint64_t resourceWidth(ID3D12Resource* resource) {
    D3D12_RESOURCE_DESC desc;
    // The description is written through a pointer. For a buffer, its width is the size in bytes.
    resource->GetDesc(&desc);
    return desc.Width;
}

// Buffers and a texture through the allocator layer: an upload buffer is
// written through its mapping, copied into two buffers placed in one pool heap
// (halves swapped on the way), and into a texture and back out through a
// placed footprint; read-back buffers must hold the bytes written.
int resourceFailures(ID3D12Device* device) {
    int failures = 0;
    // Declared first so that the buffers, pool and texture below, which hold a pointer to its
    // device, are destroyed before it.
    ProbeResources resources(device);

    // Large enough for both uses: bytes 0 to 255 feed the buffer copies, and the texture rows
    // start at 512, the last of them ending at 512 + 7 * 256 + 32 = 2336.
    D3D12Buffer upload(&resources.device, nullptr, RenderBufferDesc::UploadBuffer(4096));
    D3D12Buffer readback(&resources.device, nullptr, RenderBufferDesc::ReadbackBuffer(256));
    // Eight rows at a pitch of 256 bytes make 2048.
    D3D12Buffer textureReadback(&resources.device, nullptr, RenderBufferDesc::ReadbackBuffer(2048));
    RenderPoolDesc poolDesc;
    poolDesc.heapType = RenderHeapType::DEFAULT;
    poolDesc.useLinearAlgorithm = true;
    poolDesc.allowOnlyBuffers = true;
    // With a single block, both buffers must share one heap, and the oversized request at the end
    // has nowhere else to go.
    poolDesc.maxBlockCount = 1;
    D3D12Pool pool(&resources.device, poolDesc);
    auto first = pool.createBuffer(RenderBufferDesc::DefaultBuffer(256));
    // Only 100 bytes are asked for, yet the copies below fill 256 bytes of this buffer. They rely
    // on constant buffers being widened to a multiple of 256, and the printed width shows the
    // result.
    auto second = pool.createBuffer(RenderBufferDesc::DefaultBuffer(100, RenderBufferFlag::CONSTANT));
    auto* a = static_cast<D3D12Buffer*>(first.get());
    auto* b = static_cast<D3D12Buffer*>(second.get());
    D3D12Texture texture(&resources.device, static_cast<D3D12Pool*>(nullptr),
                         RenderTextureDesc::Texture2D(8, 8, 1, RenderFormat::R8G8B8A8_UNORM));
    failures += upload.resource == nullptr || readback.resource == nullptr || a->resource == nullptr ||
                b->resource == nullptr || texture.resource == nullptr || pool.pool == nullptr;
    // Everything after this uses the resources directly, so the rest is skipped if one is missing.
    if (failures != 0) {
        printf("resources: creation failed\n");
    } else {
        printf("resources: states %X %X %X pool heaps %u offsets %llu %llu width %llu\n", upload.resourceState,
               readback.resourceState, a->resourceState, pool.pool->heapCount(),
               static_cast<unsigned long long>(a->allocation->offset()),
               static_cast<unsigned long long>(b->allocation->offset()),
               static_cast<unsigned long long>(resourceWidth(b->resource)));
        // Equal heap pointers prove that the two buffers were placed in the same pool block;
        // distinct GPU addresses, tested next, prove that they do not start at the same place in
        // it.
        failures += a->allocation->heap() == nullptr || a->allocation->heap() != b->allocation->heap();
        failures +=
            a->getDeviceAddress() == 0 || b->getDeviceAddress() == 0 || a->getDeviceAddress() == b->getDeviceAddress();

        auto* bytes = static_cast<uint8_t*>(upload.map(0, nullptr));
        failures += bytes == nullptr;
        for (uint32_t i = 0; bytes != nullptr && i < 4096; i++) {
            // Since 7 is odd, 256 bytes in a row all differ before the pattern repeats, so a
            // shifted copy shows up. Byte 0 holds 3, byte 1 holds 10, and byte 37 wraps from 262
            // to 6.
            bytes[i] = uint8_t(i * 7 + 3);
        }
        upload.unmap(0, nullptr);

        D3D12CommandQueue queue(device, RenderCommandListType::DIRECT);
        D3D12CommandList list(device, &queue);
        D3D12CommandFence fence(device);
        failures += !list.isValid() || list.d3d1 == nullptr;
        list.begin();
        using namespace RenderBarrierStage;
        using namespace RenderBufferAccess;
        // The temporary vector lives until the end of this full expression, so its data pointer
        // holds for the call but must not be kept beyond it.
        list.barriers(COPY, std::vector<RenderBufferBarrier>{{a, WRITE}, {b, WRITE}}.data(), 2, nullptr, 0);
        list.copyBufferRegion({a, 0}, {&upload, 0}, 256);
        // Buffer a was just written and is read next, so it has to change from copy destination to
        // copy source between the two copies.
        RenderBufferBarrier toSource{a, READ};
        list.barriers(COPY, &toSource, 1, nullptr, 0);
        // The first half of a goes to the second half of b and the next line does the reverse, so
        // b ends up as source bytes 128 to 255 followed by 0 to 127.
        list.copyBufferRegion({b, 128}, {a, 0}, 128);
        list.copyBufferRegion({b, 0}, {a, 128}, 128);
        RenderBufferBarrier bSource{b, READ};
        list.barriers(COPY, &bSource, 1, nullptr, 0);
        list.copyBufferRegion({&readback, 0}, {b, 0}, 256);

        // Textures carry a layout as well as a state, so they take their own barrier type. The
        // texture must be a copy destination before it is filled.
        RenderTextureBarrier toDest{&texture, RenderTextureLayout::COPY_DEST};
        list.barriers(COPY, nullptr, 0, &toDest, 1);
        // The footprint is 8 by 8 texels with rows 64 texels apart. At 4 bytes a texel that gives
        // a pitch of 256, the alignment Direct3D 12 demands, and the offset of 512 meets its
        // placement alignment too.
        list.copyTextureRegion(
            RenderTextureCopyLocation::Subresource(&texture),
            RenderTextureCopyLocation::PlacedFootprint(&upload, RenderFormat::R8G8B8A8_UNORM, 8, 8, 1, 64, 512));
        RenderTextureBarrier toCopySource{&texture, RenderTextureLayout::COPY_SOURCE};
        list.barriers(COPY, nullptr, 0, &toCopySource, 1);
        // Same footprint in the other direction, but from offset 0, so texel row r starts at byte
        // r * 256 of the read-back buffer.
        list.copyTextureRegion(
            RenderTextureCopyLocation::PlacedFootprint(&textureReadback, RenderFormat::R8G8B8A8_UNORM, 8, 8, 1, 64),
            RenderTextureCopyLocation::Subresource(&texture));
        // Leaves the texture ready for pixel shaders. The barrier stage matters, since the
        // resulting state is compared with the pixel shader state further down.
        RenderTextureBarrier toRead{&texture, RenderTextureLayout::SHADER_READ};
        list.barriers(GRAPHICS, nullptr, 0, &toRead, 1);
        list.end();
        failures += !submitAndWait(queue, list, fence);

        auto* out = static_cast<const uint8_t*>(readback.map(0, nullptr));
        // A failed mapping counts every byte as wrong and skips the loop, so it cannot pass for a
        // match.
        uint32_t wrong = out == nullptr ? 256 : 0;
        for (uint32_t i = 0; out != nullptr && i < 256; i++) {
            // Undoes the half swap: output byte 0 must be source byte 128, where 128 * 7 + 3 = 899
            // wraps to 131, and output byte 128 must be source byte 0, which is 3.
            wrong += out[i] != uint8_t(((i + 128) % 256) * 7 + 3);
        }
        readback.unmap(0, nullptr);
        auto* texels = static_cast<const uint8_t*>(textureReadback.map(0, nullptr));
        uint32_t wrongTexels = texels == nullptr ? 2048 : 0;
        for (uint32_t i = 0; texels != nullptr && i < 2048; i++) {
            // Rows of 32 bytes at a pitch of 256.
            const uint32_t row = i / 256, column = i % 256;
            // Only 8 texels * 4 bytes = 32 bytes of each row belong to the texture. The rest of
            // the pitch is padding that the copy need not write, so it is not compared.
            if (column < 32) {
                // Byte 258 is row 1, column 2, which came from upload byte 512 + 256 + 2 = 770.
                // There 770 * 7 + 3 = 5393 wraps to 17.
                wrongTexels += texels[i] != uint8_t((512 + row * 256 + column) * 7 + 3);
            }
        }
        textureReadback.unmap(0, nullptr);
        printf("resources: copied wrong %u texels wrong %u states %X %X %X layout %u\n", wrong, wrongTexels,
               a->resourceState, b->resourceState, texture.resourceState, uint32_t(texture.layout));
        failures += wrong != 0 || wrongTexels != 0;
        failures += texture.resourceState != D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;

        // Copy queues only remember states.
        D3D12CommandQueue copyQueue(device, RenderCommandListType::COPY);
        D3D12CommandList copyList(device, &copyQueue);
        copyList.begin();
        RenderBufferBarrier copyWrite{a, WRITE};
        copyList.barriers(COPY, &copyWrite, 1, nullptr, 0);
        copyList.end();
        // The earlier list left this buffer as a copy source. The copy list is closed but never
        // submitted, so the new value shows that the state is tracked while recording and not on
        // execution.
        failures += a->resourceState != D3D12_RESOURCE_STATE_COPY_DEST;

        // The pool's one block is full: a buffer larger than what is left fails.
        auto tooLarge = pool.createBuffer(RenderBufferDesc::DefaultBuffer(64ull << 20));
        // The request is for 64 MiB. A failed creation still returns a buffer object, with no
        // resource behind it, and mapping such a buffer must give null.
        failures += static_cast<D3D12Buffer*>(tooLarge.get())->resource != nullptr ||
                    static_cast<D3D12Buffer*>(tooLarge.get())->map(0, nullptr) != nullptr;
    }
    return failures;
}

// Root signatures made from layouts; the serialised example layout is read
// back through Direct3D 12's own deserialiser and compared with its values.
int layoutFailures(ID3D12Device* device) {
    int failures = 0;
    RenderSamplerDesc samplerDesc;
    // These two settings and register 3 are looked for again in the deserialised static sampler.
    samplerDesc.borderColor = RenderBorderColor::OPAQUE_WHITE;
    samplerDesc.addressU = RenderTextureAddressMode::CLAMP;
    D3D12Sampler sampler(samplerDesc);

    RenderDescriptorSetBuilder set0;
    set0.begin();
    set0.addTexture(0, 2);
    set0.addSampler(2);
    // The layout keeps a pointer to this sampler, and the callback below reads its description
    // through it, so the sampler must outlive both uses.
    set0.addImmutableSampler(3, &sampler);
    set0.end();
    // vkd3d on lavapipe has no unbounded ranges: the layout created there
    // bounds the last range, the serialised one keeps it boundless.
    const auto buildLayout = [&set0](RenderDescriptorSetBuilder& set1, RenderPipelineLayoutBuilder& layout,
                                     bool boundless) {
        // Both variants are built by the same steps, so they differ only in how the last range of
        // set1 ends.
        set1.begin();
        set1.addConstantBuffer(0);
        set1.addTexture(1, 1024);
        set1.end(boundless, boundless ? 1024 : 0);
        layout.begin(false, true);
        layout.addPushConstant(0, 0, 6, RenderShaderStageFlag::PIXEL);
        layout.addPushConstant(1, 0, 16, RenderShaderStageFlag::VERTEX);
        layout.addDescriptorSet(set0);
        layout.addDescriptorSet(set1);
        layout.addRootDescriptor(2, 0, RenderRootDescriptorType::CONSTANT_BUFFER);
        layout.end();
    };
    RenderDescriptorSetBuilder set1, set1Bounded;
    RenderPipelineLayoutBuilder builder, bounded;
    buildLayout(set1, builder, true);
    buildLayout(set1Bounded, bounded, false);
    D3D12PipelineLayout layout(device, bounded.layoutDesc);
    // An empty layout must still produce a root signature, since having no parameters is valid in
    // Direct3D 12.
    D3D12PipelineLayout empty(device, RenderPipelineLayoutDesc());
    failures += layout.rootSignature == nullptr || empty.rootSignature == nullptr;
    printf("layout: root %u views %u %u samplers %u %u root descriptor %u\n", layout.rootCount,
           layout.setViewRootIndices[0], layout.setViewRootIndices[1], layout.setSamplerRootIndices[0],
           layout.setSamplerRootIndices[1], layout.rootDescriptorRootIndicesAndTypes[0].first);

    // The values are worked out without a device, which is how the boundless variant can be tested
    // where the device could not create it.
    const D3D12RootSignatureValues values =
        d3d12RootSignatureValues(builder.layoutDesc, [](const RenderSampler* s) -> const RenderSamplerDesc& {
            // The layout stores samplers as the interface type. The cast holds because the only
            // one added here is a D3D12Sampler.
            return static_cast<const D3D12Sampler*>(s)->desc;
        });
    ID3DBlob* blob = d3d12SerializeRootSignature(values);
    ID3D12RootSignatureDeserializer* deserializer = nullptr;
    // The null test comes first, so the blob is only read when serialising succeeded.
    if (blob == nullptr || FAILED(D3D12CreateRootSignatureDeserializer(blob->GetBufferPointer(), blob->GetBufferSize(),
                                                                       IID_PPV_ARGS(&deserializer)))) {
        failures++;
    } else {
        const D3D12_ROOT_SIGNATURE_DESC* desc = deserializer->GetRootSignatureDesc();
        // Starts from the counts. The loop runs only while there are no mismatches, so equal
        // counts are certain before the index reaches into the expected parameters.
        uint32_t mismatches = desc->NumParameters != values.parameters.size() ||
                              desc->NumStaticSamplers != values.staticSamplers.size() || desc->Flags != values.flags;
        for (uint32_t i = 0; mismatches == 0 && i < desc->NumParameters; i++) {
            const D3D12_ROOT_PARAMETER& p = desc->pParameters[i];
            const D3D12RootParameterValues& want = values.parameters[i];
            mismatches += uint32_t(p.ParameterType) != want.kind;
            // The fields of a root parameter share a union, so the type decides which member may
            // be read.
            if (p.ParameterType == D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS) {
                mismatches += p.Constants.Num32BitValues != want.num32BitValues ||
                              p.Constants.ShaderRegister != want.shaderRegister;
            } else if (p.ParameterType == D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE) {
                // A different range count raises the total and keeps the inner loop from starting,
                // so both arrays are indexed within their bounds.
                mismatches += p.DescriptorTable.NumDescriptorRanges != want.ranges.size();
                for (uint32_t r = 0; mismatches == 0 && r < want.ranges.size(); r++) {
                    const D3D12_DESCRIPTOR_RANGE& range = p.DescriptorTable.pDescriptorRanges[r];
                    mismatches +=
                        uint32_t(range.RangeType) != want.ranges[r].rangeType ||
                        range.NumDescriptors != want.ranges[r].numDescriptors ||
                        range.BaseShaderRegister != want.ranges[r].baseShaderRegister ||
                        range.RegisterSpace != want.ranges[r].registerSpace ||
                        range.OffsetInDescriptorsFromTableStart != want.ranges[r].offsetInDescriptorsFromTableStart;
                }
            } else {
                // The types left over are root descriptors, which hold a register directly and not
                // a table.
                mismatches += p.Descriptor.ShaderRegister != want.shaderRegister;
            }
        }
        if (desc->NumStaticSamplers == 1) {
            const D3D12_STATIC_SAMPLER_DESC& s = desc->pStaticSamplers[0];
            mismatches += s.BorderColor != D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE ||
                          s.AddressU != D3D12_TEXTURE_ADDRESS_MODE_CLAMP || s.ShaderRegister != 3 ||
                          s.RegisterSpace != 0;
        }
        printf("layout: deserialised %u parameters %u static samplers, mismatches %u\n", desc->NumParameters,
               desc->NumStaticSamplers, mismatches);
        failures += mismatches != 0;
        // The description and all its arrays belong to the deserializer, so it may go only after
        // the last comparison and print.
        deserializer->Release();
    }
    if (blob != nullptr) {
        blob->Release();
    }

    // More than 64 root values: Direct3D 12 refuses it, and the layout has no root signature.
    RenderPushConstantRange huge;
    // The size is in bytes: 65 values of 4 bytes each is one more than the 64 a root signature may
    // hold.
    huge.size = 65 * 4;
    RenderPipelineLayoutDesc hugeDesc;
    hugeDesc.pushConstantRanges = &huge;
    hugeDesc.pushConstantRangesCount = 1;
    // Pushes out the buffered lines before a call that is expected to fail, so they come ahead of
    // whatever that failure prints.
    fflush(stdout);
    D3D12PipelineLayout tooLarge(device, hugeDesc);
    // The outcome is only reported here and does not change the count.
    printf("layout: oversized %s\n", tooLarge.rootSignature == nullptr ? "refused" : "created");
    return failures;
}

// Framebuffers cleared through their views (whole and a rectangle), copied
// out through placed footprints, with timestamps around the work.
int framebufferFailures(ID3D12Device* device) {
    int failures = 0;
    // Built before the textures, buffers and query pool that refer to it, so it outlives them.
    ProbeResources resources(device);
    D3D12DescriptorHeapAllocator colorHeap(device, 16, D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    D3D12DescriptorHeapAllocator depthHeap(device, 16, D3D12_DESCRIPTOR_HEAP_TYPE_DSV);
    D3D12Texture color(&resources.device, static_cast<D3D12Pool*>(nullptr),
                       RenderTextureDesc::ColorTarget(64, 32, RenderFormat::R8G8B8A8_UNORM));
    D3D12Texture depth(&resources.device, static_cast<D3D12Pool*>(nullptr),
                       RenderTextureDesc::DepthTarget(64, 32, RenderFormat::D32_FLOAT));
    // Has its own size so that the depth-only framebuffer must take its width and height from the
    // depth attachment: 16 by 8, not 64 by 32.
    D3D12Texture smallDepth(&resources.device, static_cast<D3D12Pool*>(nullptr),
                            RenderTextureDesc::DepthTarget(16, 8, RenderFormat::D32_FLOAT));
    // Both formats use 4 bytes a texel, so a row of 64 texels is exactly 256 bytes, already a
    // legal pitch, and 32 rows fit without padding.
    D3D12Buffer colorReadback(&resources.device, nullptr, RenderBufferDesc::ReadbackBuffer(256 * 32));
    D3D12Buffer depthReadback(&resources.device, nullptr, RenderBufferDesc::ReadbackBuffer(256 * 32));
    D3D12CommandQueue queue(device, RenderCommandListType::DIRECT);
    UINT64 frequency = 0;
    queue.d3d->GetTimestampFrequency(&frequency);
    // Two slots, one for the start and one for the end. The queue's tick frequency is passed in
    // because raw timestamps count ticks.
    D3D12QueryPool queries(&resources.device, frequency, 2);
    failures += color.resource == nullptr || depth.resource == nullptr || queries.queryHeap == nullptr;

    const RenderTexture* colors[] = {&color};
    RenderFramebufferDesc both;
    both.colorAttachments = colors;
    both.colorAttachmentsCount = 1;
    both.depthAttachment = &depth;
    RenderFramebufferDesc depthOnly;
    depthOnly.depthAttachment = &smallDepth;
    {
        // The framebuffers live in an inner block so that their descriptors are given back at its
        // end. The free counts printed here and after the block show the difference.
        D3D12Framebuffer framebuffer(device, &colorHeap, &depthHeap, both);
        D3D12Framebuffer depthFramebuffer(device, &colorHeap, &depthHeap, depthOnly);
        printf("framebuffer: %ux%u depth only %ux%u heaps %u %u\n", framebuffer.getWidth(), framebuffer.getHeight(),
               depthFramebuffer.getWidth(), depthFramebuffer.getHeight(), colorHeap.freeCount(), depthHeap.freeCount());

        D3D12CommandList list(device, &queue);
        D3D12CommandFence fence(device);
        list.begin();
        list.writeTimestamp(&queries, 0);
        RenderTextureBarrier targets[] = {{&color, RenderTextureLayout::COLOR_WRITE},
                                          {&depth, RenderTextureLayout::DEPTH_WRITE}};
        // The textures must be in their writable layouts before the clears, which go through the
        // attachment views.
        list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, targets, 2);
        list.setFramebuffer(&framebuffer);
        list.clearColor(0, RenderColor{1.0f, 0.5f, 0.0f, 1.0f});
        RenderRect corner{0, 0, 8, 8};
        // Comes after the full clear, which would otherwise overwrite it. Only texels 0 to 7 in
        // each direction turn blue.
        list.clearColor(0, RenderColor{0.0f, 0.0f, 1.0f, 1.0f}, &corner, 1);
        // Clears depth and leaves stencil out, as D32_FLOAT has none. The value 0.25 is exact in a
        // float, so the read-back can be compared with no tolerance.
        list.clearDepthStencil(true, false, 0.25f);
        // The attachments are unbound before the next barriers turn them into copy sources.
        list.setFramebuffer(nullptr);
        RenderTextureBarrier sources[] = {{&color, RenderTextureLayout::COPY_SOURCE},
                                          {&depth, RenderTextureLayout::COPY_SOURCE}};
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, sources, 2);
        list.copyTextureRegion(
            RenderTextureCopyLocation::PlacedFootprint(&colorReadback, RenderFormat::R8G8B8A8_UNORM, 64, 32, 1, 64),
            RenderTextureCopyLocation::Subresource(&color));
        list.copyTextureRegion(
            RenderTextureCopyLocation::PlacedFootprint(&depthReadback, RenderFormat::D32_FLOAT, 64, 32, 1, 64),
            RenderTextureCopyLocation::Subresource(&depth));
        list.writeTimestamp(&queries, 1);
        list.end();
        // Has to finish inside the block, while the list, fence and framebuffers still exist, and
        // before the read-back buffers are mapped.
        failures += !submitAndWait(queue, list, fence);
    }
    const auto* pixels = static_cast<const uint8_t*>(colorReadback.map(0, nullptr));
    const auto* depths = static_cast<const float*>(depthReadback.map(0, nullptr));
    if (pixels == nullptr || depths == nullptr) {
        failures++;
    } else {
        // Inside the cleared rectangle, so 0 0 255 255 is the expected colour.
        const uint8_t* corner = pixels + 4 * 4;             // (4, 0)
        // Outside the rectangle, so it keeps the full clear: row 20 * 256 + column 40 * 4 = byte
        // 5280.
        const uint8_t* middle = pixels + 20 * 256 + 40 * 4; // (40, 20)
        uint32_t wrongDepths = 0;
        for (uint32_t y = 0; y < 32; y++) {
            for (uint32_t x = 0; x < 64; x++) {
                // Rows are tightly packed, 256 bytes or 64 floats each, so a plain index works
                // here.
                wrongDepths += depths[y * 64 + x] != 0.25f;
            }
        }
        // Green was cleared to 0.5, and 0.5 * 255 = 127.5 may round either way, so 127 and 128 are
        // both printed as half. The colours and depth count are reported, not added to the
        // failures.
        printf("framebuffer: corner %u %u %u %u middle %u %s %u %u depths wrong %u\n", corner[0], corner[1], corner[2],
               corner[3], middle[0], middle[1] == 127 || middle[1] == 128 ? "half" : "other", middle[2], middle[3],
               wrongDepths);
    }
    colorReadback.unmap(0, nullptr);
    depthReadback.unmap(0, nullptr);
    // Results are fetched only now because both timestamps are written by the GPU, which the wait
    // above has let finish.
    queries.queryResults();
    const uint64_t* times = queries.getResults();
    printf("framebuffer: heaps after %u %u timestamps %u %s\n", colorHeap.freeCount(), depthHeap.freeCount(),
           queries.getCount(), times[1] >= times[0] && times[1] > 0 ? "ordered" : "unordered");
    return failures;
}

// The back end used only through the layer's interfaces, on a device over the
// base interface: buffers, a descriptor set and a layout bound while
// recording, a copy through a queue with a fence, read back.
int deviceFailures(ID3D12Device* base) {
    int failures = 0;
    std::unique_ptr<RenderDevice> device = std::make_unique<D3D12Device>(base);
    // The concrete type is needed only to look at the descriptor heaps.
    auto* d3d12Device = static_cast<D3D12Device*>(device.get());
    // Taken before any set exists, as the baseline that later free counts must return to.
    const uint32_t viewsFree = d3d12Device->viewHeapAllocator->freeCount();
    auto upload = device->createBuffer(RenderBufferDesc::UploadBuffer(1024));
    auto target = device->createBuffer(RenderBufferDesc::DefaultBuffer(1024, RenderBufferFlag::CONSTANT));
    auto readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(1024));
    auto* words = static_cast<uint32_t*>(upload->map(0, nullptr));
    failures += words == nullptr;
    for (uint32_t i = 0; words != nullptr && i < 256; i++) {
        // The 1024 bytes hold 256 words, each carrying its own index, so a misplaced block can be
        // recognised from its contents.
        words[i] = 0x01000000u + i;
    }
    upload->unmap(0, nullptr);

    RenderDescriptorSetBuilder setBuilder;
    setBuilder.begin();
    setBuilder.addConstantBuffer(0);
    setBuilder.addTexture(1, 3);
    setBuilder.addSampler(0);
    setBuilder.end();
    auto set = device->createDescriptorSet(setBuilder.descriptorSetDesc);
    set->setBuffer(0, target.get(), 0, nullptr, nullptr);
    set->setTexture(1, nullptr, RenderTextureLayout::SHADER_READ, nullptr); // a null view reads zeros
    auto sampler = device->createSampler(RenderSamplerDesc());
    // Descriptor indices run on across the set's ranges: 0 is the constant buffer, 1 to 3 are the
    // textures, and so the sampler is 4 although its register is 0.
    set->setSampler(4, sampler.get());
    RenderPipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin(false, true);
    layoutBuilder.addPushConstant(0, 0, 16, RenderShaderStageFlag::VERTEX);
    layoutBuilder.addDescriptorSet(setBuilder);
    layoutBuilder.end();
    auto layout = device->createPipelineLayout(layoutBuilder.layoutDesc);
    printf("device: views taken %u samples %X raytracing %d pipeline %s\n",
           viewsFree - d3d12Device->viewHeapAllocator->freeCount(),
           device->getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM) & 1u,
           int(device->getCapabilities().raytracing),
           device->createRaytracingPipeline(RenderRaytracingPipelineDesc(), nullptr) == nullptr ? "none" : "made");

    auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    auto fence = device->createCommandFence();
    list->begin();
    // The layout goes first because the descriptor set and push constants are bound to root
    // indices that it defines. Nothing is drawn; the calls only have to record and execute.
    list->setGraphicsPipelineLayout(layout.get());
    list->setGraphicsDescriptorSet(set.get(), 0);
    // Four 32-bit values fill the 16 bytes declared for this range.
    const uint32_t constants[4] = {1, 2, 3, 4};
    list->setGraphicsPushConstants(0, constants);
    list->setViewports(RenderViewport{0, 0, 64, 64});
    list->setScissors(RenderRect{0, 0, 64, 64});
    list->barriers(RenderBarrierStage::COPY, RenderBufferBarrier{target.get(), RenderBufferAccess::WRITE});
    // Together the two copies rotate the buffer: words 0 to 191 move up by 64, and words 192 to
    // 255 go to the front.
    list->copyBufferRegion({target.get(), 256}, {upload.get(), 0}, 768);
    list->copyBufferRegion({target.get(), 0}, {upload.get(), 768}, 256);
    list->barriers(RenderBarrierStage::COPY, RenderBufferBarrier{target.get(), RenderBufferAccess::READ});
    list->copyBuffer(readback.get(), target.get());
    list->end();
    const RenderCommandList* lists[] = {list.get()};
    queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    failures += !queue->waitForCommandFence(fence.get());
    const auto* out = static_cast<const uint32_t*>(readback->map(0, nullptr));
    uint32_t wrong = out == nullptr ? 256 : 0;
    for (uint32_t i = 0; out != nullptr && i < 256; i++) {
        // Reads the rotation back: word 0 must be source word 192, and word 64 must be source word
        // (64 + 192) % 256 = 0.
        wrong += out[i] != 0x01000000u + (i + 192) % 256;
    }
    readback->unmap(0, nullptr);
    printf("device: copied wrong %u\n", wrong);
    failures += wrong != 0;
    // The fence wait has shown that the GPU is done with the list that bound this set, so its
    // descriptors can be returned and the count compared with the baseline.
    set.reset();
    failures += d3d12Device->viewHeapAllocator->freeCount() != viewsFree;

    // A set whose samplers do not fit gets no run at all (its view run is
    // given back), and writes into it are ignored.
    RenderDescriptorSetBuilder hugeBuilder;
    hugeBuilder.begin();
    hugeBuilder.addTexture(0, 2);
    hugeBuilder.addSampler(2, 300); // the test device's sampler heap holds 256
    hugeBuilder.end();
    // Read while the small set is gone, so the comparison below shows whether the failed set kept
    // anything in either heap.
    const uint32_t samplersFree = d3d12Device->samplerHeapAllocator->freeCount();
    fflush(stdout);
    auto huge = device->createDescriptorSet(hugeBuilder.descriptorSetDesc);
    fprintf(stderr, "\n");
    huge->setTexture(0, nullptr, RenderTextureLayout::SHADER_READ, nullptr);
    huge->setSampler(2, sampler.get());
    const auto* hugeSet = static_cast<const D3D12DescriptorSet*>(huge.get());
    printf("device: oversized set views %d samplers %d heaps kept %d\n", int(hugeSet->hasViews()),
           int(hugeSet->hasSamplers()),
           int(d3d12Device->viewHeapAllocator->freeCount() == viewsFree &&
               d3d12Device->samplerHeapAllocator->freeCount() == samplersFree));
    return failures;
}

// A swap chain on a Win32 window: two frames cleared through framebuffers on
// its back buffers, the second read back before it is presented, then a resize
// to the same size.
int swapChainCheck() {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"mavlen_probe";
    RegisterClassW(&windowClass);
    RECT rect = {0, 0, 320, 240};
    // Grows the rectangle by the frame and title bar so that the client area, which the swap chain
    // fills, is 320 by 240. Left and top can become negative, hence the differences below.
    AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
    HWND hwnd = CreateWindowW(L"mavlen_probe", L"probe", WS_OVERLAPPEDWINDOW, 0, 0, rect.right - rect.left,
                              rect.bottom - rect.top, nullptr, nullptr, windowClass.hInstance, nullptr);
    ShowWindow(hwnd, SW_SHOW);
    auto renderInterface = createD3D12Interface();
    ID3D12Device* base = nullptr;
    // Tested in order, so the device is only asked for once the window and interface exist.
    if (hwnd == nullptr || renderInterface == nullptr ||
        FAILED(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&base)))) {
        printf("swap chain: no window or device\n");
        return 2;
    }
    int failures = 0;
    {
        // Everything made from the device lives in this block, so the swap chain and queue are
        // gone before the base device is released and the window destroyed.
        D3D12Device device(base);
        auto queue = device.createCommandQueue(RenderCommandListType::DIRECT);
        auto* d3d12Queue = static_cast<D3D12CommandQueue*>(queue.get());
        // The device was built straight from a base device, not by the interface, so the queue is
        // handed the interface's factory here.
        d3d12Queue->dxgiFactory = renderInterface->dxgiFactory;
        RenderSwapChainDesc desc;
        desc.format = RenderFormat::B8G8R8A8_UNORM;
        desc.textureCount = 2;
        desc.presentWaitEnabled = true;
        desc.maxFrameLatency = 1;
        D3D12SwapChain swapChain(d3d12Queue, renderInterface->dxgiFactory, renderInterface->tearingSupported, desc,
                                 hwnd);
        printf("swap chain: %ux%u textures %u empty %d\n", swapChain.getWidth(), swapChain.getHeight(),
               swapChain.getTextureCount(), int(swapChain.isEmpty()));
        failures += swapChain.isEmpty();
        // Rows of 320 texels take 1280 bytes, a multiple of 256, so the image needs no row
        // padding.
        auto readback = device.createBuffer(RenderBufferDesc::ReadbackBuffer(320 * 4 * 240));
        auto list = queue->createCommandList();
        auto fence = device.createCommandFence();
        uint32_t presented = 0;
        const RenderColor colors[2] = {{0.0f, 1.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 1.0f, 1.0f}};
        for (int frame = 0; frame < 2 && !swapChain.isEmpty(); frame++) {
            // Waits for the swap chain to be ready for another frame before a back buffer is
            // acquired; the latency limit is one frame.
            swapChain.wait();
            uint32_t index = 0;
            failures += !swapChain.acquireTexture(nullptr, &index);
            // The acquired index decides which back buffer is drawn, and the same index must be
            // given to present.
            RenderTexture* backBuffer = swapChain.getTexture(index);
            const RenderTexture* targets[] = {backBuffer};
            RenderFramebufferDesc framebufferDesc;
            framebufferDesc.colorAttachments = targets;
            framebufferDesc.colorAttachmentsCount = 1;
            // Made anew for each frame, as the back buffer can change. It lasts until the end of
            // the iteration, after the fence wait.
            auto framebuffer = device.createFramebuffer(framebufferDesc);
            list->begin();
            list->barriers(RenderBarrierStage::GRAPHICS,
                           RenderTextureBarrier{backBuffer, RenderTextureLayout::COLOR_WRITE});
            list->setFramebuffer(framebuffer.get());
            list->clearColor(0, colors[frame]);
            // The copy must be recorded before the barrier to PRESENT, while the contents are
            // still this frame's; after presenting they can no longer be relied on.
            if (frame == 1) {
                list->barriers(RenderBarrierStage::COPY,
                               RenderTextureBarrier{backBuffer, RenderTextureLayout::COPY_SOURCE});
                list->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(
                                            readback.get(), RenderFormat::B8G8R8A8_UNORM, 320, 240, 1, 320),
                                        RenderTextureCopyLocation::Subresource(backBuffer));
            }
            // A back buffer has to be in the present state when it is presented, whichever state
            // the frame left it in.
            list->barriers(RenderBarrierStage::GRAPHICS,
                           RenderTextureBarrier{backBuffer, RenderTextureLayout::PRESENT});
            list->end();
            const RenderCommandList* lists[] = {list.get()};
            queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
            presented += swapChain.present(index, nullptr, 0);
            // The next round records into the same list, so the GPU must have finished with it
            // first.
            failures += !queue->waitForCommandFence(fence.get());
        }
        const auto* pixels = static_cast<const uint8_t*>(readback->map(0, nullptr));
        // The texel at (160, 120), at byte (120 * 320 + 160) * 4 = 154240. The second frame is
        // magenta, so 255 0 255 255 is expected, in blue, green, red, alpha order.
        const uint8_t* middle = pixels != nullptr ? pixels + (120 * 320 + 160) * 4 : nullptr;
        printf("swap chain: presented %u pixel %u %u %u %u\n", presented, middle ? middle[0] : 0u,
               middle ? middle[1] : 0u, middle ? middle[2] : 0u, middle ? middle[3] : 0u);
        readback->unmap(0, nullptr);
        failures += presented != 2;
        // Direct3D 12 swap chains can only be resized once no back buffer is in use. Both frames
        // have been waited for and their framebuffers destroyed by now.
        const bool resized = swapChain.resize();
        printf("swap chain: resized %d needs resize %d %ux%u state %X\n", int(resized), int(swapChain.needsResize()),
               swapChain.getWidth(), swapChain.getHeight(),
               static_cast<D3D12Texture*>(swapChain.getTexture(0))->resourceState);
        failures += !resized;
    }
    base->Release();
    DestroyWindow(hwnd);
    return verdict("swap chain", failures);
}

} // namespace

int main(int argc, char** argv) {
    // Every check with this signature shares one way of getting a device, so adding one takes only
    // a new row here.
    const struct {
        const char* flag;
        const char* check;
        int (*failures)(ID3D12Device*);
    } checks[] = {{"--heap", "heap", heapFailures},       {"--queue", "queue", queueFailures},
                  {"--device", "device", deviceFailures}, {"--framebuffer", "framebuffer", framebufferFailures},
                  {"--layout", "layout", layoutFailures}, {"--resources", "resource", resourceFailures}};
    for (const auto& check : checks) {
        // Only the first argument is looked at, and a match ends the program with that check's
        // status.
        if (argc > 1 && strcmp(argv[1], check.flag) == 0) {
            return onBaseDevice(check.check, check.failures);
        }
    }
    // Kept out of the table because it needs a window and an interface and creates its own device.
    if (argc > 1 && strcmp(argv[1], "--swapchain") == 0) {
        return swapChainCheck();
    }
    // Runs with no argument, and also with one that matched nothing above.
    auto renderInterface = createD3D12Interface();
    if (renderInterface == nullptr) {
        printf("interface: none\n");
        return 2;
    }
    printf("adapters: %zu\n", renderInterface->deviceNames.size());
    for (const std::string& name : renderInterface->deviceNames) {
        printf("adapter: %s\n", name.c_str());
    }
    // Gets the adapter list out before device creation, so it is not lost in the buffer if that
    // call ends the process.
    fflush(stdout);
    // Through the layer's interface, as the renderer asks: null means fall back.
    std::unique_ptr<RenderDevice> device = renderInterface->createDevice("");
    // Having no device is a valid answer here, so it is printed and the status stays 0; only a
    // missing interface gives 2.
    printf("device: %s\n", device != nullptr ? device->getDescription().name.c_str() : "none");
    return 0;
}
