/*
 * Records the renderer's commands into a Direct3D 12 command list, between begin() and end().
 * Bound layouts, graphics pipeline and framebuffer are remembered, and later calls rely on them:
 * push constants and descriptor sets need their layout first, clears need the framebuffer, and
 * draws apply topology, stencil reference and sample positions at the last moment. Sample
 * positions are state of the whole list, so copies, resolves and depth barriers set those of their
 * texture and reset them afterwards. Resource states are tracked on the resources themselves and
 * advance when a barrier is recorded, not when the GPU runs it.
 */
#include "d3d12_command_list.h"

#include "d3d12_descriptor_set.h"
#include "d3d12_pipeline.h"
#include "d3d12_raytracing.h"

#include <cstdio>
#include <vector>

namespace tavel {

namespace {

// Shared by every list recorded on a thread; cleared by each operation.
thread_local std::vector<D3D12_RESOURCE_BARRIER> barrierScratch;
thread_local std::vector<D3D12_VIEWPORT> viewportScratch;
thread_local std::vector<D3D12_RECT> scissorScratch;
thread_local std::vector<D3D12_SAMPLE_POSITION> samplePositionScratch;
thread_local std::vector<D3D12_RECT> colorClearScratch;
thread_local std::vector<D3D12_RECT> depthClearScratch;

// A null result stands for the whole view, and both callers then pass a count of 0 to Direct3D.
// Otherwise the pointer leads into the scratch vector and holds only until the next call with that
// vector on this thread.
const D3D12_RECT* clearRectangles(std::vector<D3D12_RECT>& scratch, const RenderRect* rects, uint32_t count) {
    if (count == 0 || rects == nullptr) {
        return nullptr;
    }
    scratch.clear();
    for (uint32_t i = 0; i < count; i++) {
        scratch.push_back(D3D12_RECT{rects[i].left, rects[i].top, rects[i].right, rects[i].bottom});
    }
    return scratch.data();
}

// Moves all subresources together, which matches the single resourceState kept per buffer or
// texture. The before state must be the one the resource really has at this point of the command
// stream.
D3D12_RESOURCE_BARRIER transition(ID3D12Resource* resource, uint32_t before, uint32_t after) {
    D3D12_RESOURCE_BARRIER barrier = {};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition.pResource = resource;
    barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    barrier.Transition.StateBefore = static_cast<D3D12_RESOURCE_STATES>(before);
    barrier.Transition.StateAfter = static_cast<D3D12_RESOURCE_STATES>(after);
    return barrier;
}

// Leaves the state as it is but makes earlier unordered writes finish before later accesses, which
// a transition between equal states could not express.
D3D12_RESOURCE_BARRIER unorderedAccess(ID3D12Resource* resource) {
    D3D12_RESOURCE_BARRIER barrier = {};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV;
    barrier.UAV.pResource = resource;
    return barrier;
}

// Writes to out only when it returns true, so callers must not read the barrier after false. False
// means that no barrier is to be recorded.
bool hasBarrier(D3D12BarrierAction action, ID3D12Resource* resource, uint32_t before, uint32_t after,
                D3D12_RESOURCE_BARRIER& out) {
    switch (action) {
    case D3D12BarrierAction::TRANSITION:
        out = transition(resource, before, after);
        return true;
    case D3D12BarrierAction::UNORDERED_ACCESS:
        out = unorderedAccess(resource);
        return true;
    default:
        return false;
    }
}

// True only for a multisampled depth target with its own sample locations; other textures can have
// their barriers batched.
bool needsSamplePositions(const D3D12Texture* texture) {
    return (texture->desc.flags & RenderTextureFlag::DEPTH_TARGET) && texture->desc.multisampling.sampleCount > 1 &&
           texture->desc.multisampling.sampleLocationsEnabled;
}

// The downcast is unchecked, so the object must have been created by this Direct3D 12 backend. The
// same goes for asBuffer.
const D3D12Texture* asTexture(const RenderTexture* texture) {
    return static_cast<const D3D12Texture*>(texture);
}
const D3D12Buffer* asBuffer(const RenderBuffer* buffer) {
    return static_cast<const D3D12Buffer*>(buffer);
}

} // namespace

// The list and its allocator take the type of the queue, as Direct3D 12 requires all three to
// match. A failing step returns early, leaving the pointers of the later steps unassigned; a
// missing newer interface only gives up the features built on it.
D3D12CommandList::D3D12CommandList(ID3D12Device* device, D3D12CommandQueue* queue) : queue(queue) {
    D3D12_COMMAND_LIST_TYPE type;
    switch (queue->type) {
    case RenderCommandListType::DIRECT:
        type = D3D12_COMMAND_LIST_TYPE_DIRECT;
        break;
    case RenderCommandListType::COMPUTE:
        type = D3D12_COMMAND_LIST_TYPE_COMPUTE;
        break;
    case RenderCommandListType::COPY:
        type = D3D12_COMMAND_LIST_TYPE_COPY;
        break;
    default:
        return;
    }
    HRESULT res = device->CreateCommandAllocator(type, IID_PPV_ARGS(&commandAllocator));
    if (FAILED(res)) {
        fprintf(stderr, "CreateCommandAllocator failed with error code 0x%lX.\n", static_cast<unsigned long>(res));
        commandAllocator = nullptr;
        return;
    }
    res = device->CreateCommandList(0, type, commandAllocator, nullptr, IID_PPV_ARGS(&d3d));
    if (FAILED(res)) {
        fprintf(stderr, "CreateCommandList failed with error code 0x%lX.\n", static_cast<unsigned long>(res));
        d3d = nullptr;
        return;
    }
    // Sample positions and region resolves need version 1, ray tracing version 4.
    if (FAILED(d3d->QueryInterface(IID_PPV_ARGS(&d3d1)))) {
        d3d1 = nullptr;
    }
    if (FAILED(d3d->QueryInterface(IID_PPV_ARGS(&d3d4)))) {
        d3d4 = nullptr;
    }
    // Direct3D 12 creates a command list in the open state, while begin() starts with a reset,
    // which needs a closed list.
    d3d->Close();
}

// d3d1 and d3d4 are further references to the same list, gained through QueryInterface, so each
// needs its own Release. The allocator goes last, after the list that records into it.
D3D12CommandList::~D3D12CommandList() {
    if (d3d4 != nullptr) {
        d3d4->Release();
    }
    if (d3d1 != nullptr) {
        d3d1->Release();
    }
    if (d3d != nullptr) {
        d3d->Release();
    }
    if (commandAllocator != nullptr) {
        commandAllocator->Release();
    }
}

// Resetting the allocator reuses the memory of the previous recording, so the GPU must have
// finished executing it before this call.
void D3D12CommandList::begin() {
    commandAllocator->Reset();
    d3d->Reset(commandAllocator, nullptr);
    open = true;
}

void D3D12CommandList::end() {
    // Resetting sample positions is itself a recorded command, so it has to come before Close.
    resetSamplePositions();
    d3d->Close();
    targetFramebuffer = nullptr;
    targetFramebufferSamplePositionsSet = false;
    open = false;
    // The cached bindings are dropped because a reset list starts without them. Keeping them would
    // make the next recording skip calls it needs, such as setting the descriptor heaps.
    activeComputePipelineLayout = nullptr;
    activeGraphicsPipelineLayout = nullptr;
    activeGraphicsPipeline = nullptr;
    descriptorHeapsSet = false;
    // Zero is Direct3D's undefined topology, and zero is also the default stencil reference, so
    // both caches agree with a freshly reset list.
    activeTopology = 0;
    activeStencilReference = 0;
}

// Compares each resource's tracked state with the wanted one and records what d3d12BarrierAction
// asks for. The tracked state moves on at recording time, so lists that share a resource must be
// executed in the order in which they were recorded.
void D3D12CommandList::barriers(RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers,
                                uint32_t bufferBarriersCount, const RenderTextureBarrier* textureBarriers,
                                uint32_t textureBarriersCount) {
    const bool copyQueue = queue->type == RenderCommandListType::COPY;
    barrierScratch.clear();
    for (uint32_t i = 0; i < bufferBarriersCount; i++) {
        D3D12Buffer* buffer = static_cast<D3D12Buffer*>(bufferBarriers[i].buffer);
        const uint32_t state = d3d12BufferBarrierState(stages, bufferBarriers[i].accessBits, buffer->desc.flags);
        // Acceleration structure buffers count as unordered too, since the GPU builds them through
        // unordered writes and those need a barrier even when the state stays the same.
        const bool unordered =
            buffer->desc.flags & (RenderBufferFlag::UNORDERED_ACCESS | RenderBufferFlag::ACCELERATION_STRUCTURE);
        D3D12_RESOURCE_BARRIER barrier;
        if (hasBarrier(d3d12BarrierAction(buffer->resourceState, state, unordered, copyQueue), buffer->resource,
                       buffer->resourceState, state, barrier)) {
            barrierScratch.push_back(barrier);
        }
        buffer->resourceState = state; // also on copy queues: the next queue starts from it
    }
    bool issuedAtOnce = false;
    for (uint32_t i = 0; i < textureBarriersCount; i++) {
        D3D12Texture* texture = static_cast<D3D12Texture*>(textureBarriers[i].texture);
        const uint32_t state = d3d12TextureBarrierState(stages, textureBarriers[i].layout, texture->desc.flags);
        const bool unordered = texture->desc.flags & RenderTextureFlag::UNORDERED_ACCESS;
        D3D12_RESOURCE_BARRIER barrier;
        // Has to run before the two assignments below, because the barrier needs the state the
        // texture is leaving.
        const bool recorded = hasBarrier(d3d12BarrierAction(texture->resourceState, state, unordered, copyQueue),
                                         texture->resource, texture->resourceState, state, barrier);
        // Updated even when no barrier is recorded, so that the next call compares against the
        // state last asked for.
        texture->resourceState = state;
        texture->layout = textureBarriers[i].layout;
        if (!recorded) {
            continue;
        }
        // A depth target's contents are laid out by its sample positions: move it with them set.
        if (needsSamplePositions(texture)) {
            setSamplePositions(texture);
            // Issued on its own because sample positions differ per texture. These barriers
            // therefore land in the list ahead of the batch, whatever their place in the input.
            d3d->ResourceBarrier(1, &barrier);
            issuedAtOnce = true;
        } else {
            barrierScratch.push_back(barrier);
        }
    }
    // One reset after the loop is enough, as each depth target sets its own positions first. It
    // also makes the next draw or clear apply the framebuffer's positions again.
    if (issuedAtOnce) {
        resetSamplePositions();
    }
    // Direct3D 12 does not accept an empty barrier batch, and a call may well find nothing to
    // change.
    if (!barrierScratch.empty()) {
        d3d->ResourceBarrier(UINT(barrierScratch.size()), barrierScratch.data());
    }
}

// Makes the texture's sample positions the active ones of the list. A texture without its own
// positions, or a list without version 1, falls back to the standard pattern, so positions from an
// earlier texture do not linger.
void D3D12CommandList::setSamplePositions(const D3D12Texture* texture) {
    if (!texture->desc.multisampling.sampleLocationsEnabled || d3d1 == nullptr) {
        resetSamplePositions();
        return;
    }
    const uint32_t count = texture->desc.multisampling.sampleCount;
    samplePositionScratch.clear();
    // Direct3D 12 accepts at most 16 positions in one call, which bounds the loop besides the
    // sample count.
    for (uint32_t i = 0; i < count && i < 16; i++) {
        const RenderMultisamplingLocation& location = texture->desc.multisampling.sampleLocations[i];
        samplePositionScratch.push_back({location.x, location.y});
    }
    // The 1 is the number of pixels the pattern covers, so every pixel uses the same positions.
    d3d1->SetSamplePositions(UINT(samplePositionScratch.size()), 1, samplePositionScratch.data());
    activeSamplePositions = true;
}

// Does nothing when the standard pattern is already active, so calling it freely costs no command.
// d3d1 needs no check here: the flag becomes true only after setSamplePositions has found it
// present.
void D3D12CommandList::resetSamplePositions() {
    if (!activeSamplePositions) {
        return;
    }
    // Zero counts with a null pointer are how Direct3D 12 restores the standard pattern.
    d3d1->SetSamplePositions(0, 0, nullptr);
    activeSamplePositions = false;
    // The framebuffer's positions were lost with the reset, so applyFramebufferSamplePositions has
    // to set them again before the next draw or clear.
    targetFramebufferSamplePositionsSet = false;
}

// Each call replaces the whole set, so viewports beyond count do not survive from an earlier call.
// The common single viewport is converted on the stack without touching the scratch vector.
void D3D12CommandList::setViewports(const RenderViewport* viewports, uint32_t count) {
    const auto convert = [](const RenderViewport& v) {
        return D3D12_VIEWPORT{v.x, v.y, v.width, v.height, v.minDepth, v.maxDepth};
    };
    if (count == 1) {
        const D3D12_VIEWPORT viewport = convert(viewports[0]);
        d3d->RSSetViewports(1, &viewport);
        return;
    }
    viewportScratch.clear();
    for (uint32_t i = 0; i < count; i++) {
        viewportScratch.push_back(convert(viewports[i]));
    }
    d3d->RSSetViewports(count, viewportScratch.data());
}

// Replaces all scissors at once, like setViewports. Right and bottom are exclusive: {0, 0, 320,
// 240} covers 320 by 240 pixels.
void D3D12CommandList::setScissors(const RenderRect* scissorRects, uint32_t count) {
    const auto convert = [](const RenderRect& r) { return D3D12_RECT{r.left, r.top, r.right, r.bottom}; };
    if (count == 1) {
        const D3D12_RECT rect = convert(scissorRects[0]);
        d3d->RSSetScissorRects(1, &rect);
        return;
    }
    scissorScratch.clear();
    for (uint32_t i = 0; i < count; i++) {
        scissorScratch.push_back(convert(scissorRects[i]));
    }
    d3d->RSSetScissorRects(count, scissorScratch.data());
}

// Offsets and size are in bytes. No barrier is recorded here, so both buffers must already be in
// states that allow the copy.
void D3D12CommandList::copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer,
                                        uint64_t size) {
    d3d->CopyBufferRegion(asBuffer(dstBuffer.ref)->resource, dstBuffer.offset, asBuffer(srcBuffer.ref)->resource,
                          srcBuffer.offset, size);
}

// Starts from an all-zero structure, so a location of neither type comes out with a null resource.
// A texture is addressed by subresource, a buffer by the layout of the image stored inside it.
D3D12_TEXTURE_COPY_LOCATION d3d12CopyLocation(const RenderTextureCopyLocation& location) {
    D3D12_TEXTURE_COPY_LOCATION out = {};
    if (location.type == RenderTextureCopyType::SUBRESOURCE) {
        const D3D12Texture* texture = asTexture(location.texture);
        out.pResource = texture->resource;
        out.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
        // Direct3D 12 numbers all mip levels of one array layer before the next layer: level 1 of
        // layer 2 in a texture with 5 levels is 1 + 2 * 5 = 11.
        out.SubresourceIndex = d3d12SubresourceIndex(location.subresource.mipLevel, location.subresource.arrayIndex,
                                                     texture->desc.mipLevels);
    } else if (location.type == RenderTextureCopyType::PLACED_FOOTPRINT) {
        const auto& footprint = location.placedFootprint;
        const D3D12FootprintValues values = d3d12FootprintValues(footprint.format, footprint.width, footprint.height,
                                                                 footprint.depth, footprint.rowWidth);
        out.pResource = asBuffer(location.buffer)->resource;
        out.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
        // Passed on as given; Direct3D 12 expects the offset of a placed footprint to be a
        // multiple of 512 bytes.
        out.PlacedFootprint.Offset = footprint.offset;
        out.PlacedFootprint.Footprint.Format = static_cast<DXGI_FORMAT>(values.format);
        out.PlacedFootprint.Footprint.Width = values.width;
        out.PlacedFootprint.Footprint.Height = values.height;
        out.PlacedFootprint.Footprint.Depth = values.depth;
        // In bytes, not texels, and Direct3D 12 requires a multiple of 256, so a buffer's rows may
        // be longer than the image is wide.
        out.PlacedFootprint.Footprint.RowPitch = values.rowPitch;
    }
    return out;
}

// Copies between textures and buffers in either direction. When the destination is a texture, its
// sample positions are active for the copy only.
void D3D12CommandList::copyTextureRegion(const RenderTextureCopyLocation& dstLocation,
                                         const RenderTextureCopyLocation& srcLocation, uint32_t dstX, uint32_t dstY,
                                         uint32_t dstZ, const RenderBox* srcBox) {
    // Buffer destinations have no sample positions.
    const D3D12Texture* dstTexture =
        dstLocation.type == RenderTextureCopyType::SUBRESOURCE ? asTexture(dstLocation.texture) : nullptr;
    if (dstTexture != nullptr) {
        setSamplePositions(dstTexture);
    }
    const D3D12_TEXTURE_COPY_LOCATION dst = d3d12CopyLocation(dstLocation);
    const D3D12_TEXTURE_COPY_LOCATION src = d3d12CopyLocation(srcLocation);
    // Stays uninitialized without a source box; the call below then passes null, which copies the
    // whole source subresource. Right, bottom and back are exclusive, so a box from 0 to 64 is 64
    // texels wide.
    D3D12_BOX box;
    if (srcBox != nullptr) {
        box = D3D12_BOX{UINT(srcBox->left),  UINT(srcBox->top),    UINT(srcBox->front),
                        UINT(srcBox->right), UINT(srcBox->bottom), UINT(srcBox->back)};
    }
    d3d->CopyTextureRegion(&dst, dstX, dstY, dstZ, &src, srcBox != nullptr ? &box : nullptr);
    if (dstTexture != nullptr) {
        resetSamplePositions();
    }
}

// Copies the entire resource, so both buffers must have the same size; copyBufferRegion serves
// partial copies.
void D3D12CommandList::copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) {
    d3d->CopyResource(asBuffer(dstBuffer)->resource, asBuffer(srcBuffer)->resource);
}

// Copies all mip levels and layers, so the textures must agree in dimensions and have compatible
// formats. The destination's sample positions apply during the copy.
void D3D12CommandList::copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    setSamplePositions(asTexture(dstTexture));
    d3d->CopyResource(asTexture(dstTexture)->resource, asTexture(srcTexture)->resource);
    resetSamplePositions();
}

// Resolves only subresource 0 of each texture, that is the first mip level of the first layer, and
// interprets the samples in the destination's format.
void D3D12CommandList::resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    const D3D12Texture* dst = asTexture(dstTexture);
    setSamplePositions(dst);
    d3d->ResolveSubresource(dst->resource, 0, asTexture(srcTexture)->resource, 0,
                            static_cast<DXGI_FORMAT>(d3d12DxgiFormat(dst->desc.format)));
    resetSamplePositions();
}

// Needs version 1 of the list interface and records nothing without it. As in resolveTexture, only
// subresource 0 takes part.
void D3D12CommandList::resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                                            const RenderTexture* srcTexture, const RenderRect* srcRect,
                                            RenderResolveMode resolveMode) {
    if (d3d1 == nullptr) {
        return;
    }
    const D3D12Texture* dst = asTexture(dstTexture);
    setSamplePositions(dst);
    // Filled in only when a source rectangle is given; otherwise null is passed and the whole
    // source is resolved.
    D3D12_RECT rect;
    if (srcRect != nullptr) {
        rect = D3D12_RECT{srcRect->left, srcRect->top, srcRect->right, srcRect->bottom};
    }
    // Modes other than MIN and MAX end up as averaging, the usual color resolve.
    const D3D12_RESOLVE_MODE mode = resolveMode == RenderResolveMode::MIN   ? D3D12_RESOLVE_MODE_MIN
                                    : resolveMode == RenderResolveMode::MAX ? D3D12_RESOLVE_MODE_MAX
                                                                            : D3D12_RESOLVE_MODE_AVERAGE;
    d3d1->ResolveSubresourceRegion(dst->resource, 0, dstX, dstY, asTexture(srcTexture)->resource, 0,
                                   srcRect != nullptr ? &rect : nullptr,
                                   static_cast<DXGI_FORMAT>(d3d12DxgiFormat(dst->desc.format)), mode);
    resetSamplePositions();
}

// The contents are undefined afterwards, so the texture has to be cleared or fully overwritten
// before it is read. Null for the region means the whole resource.
void D3D12CommandList::discardTexture(const RenderTexture* texture) {
    d3d->DiscardResource(asTexture(texture)->resource, nullptr);
}

// Binds the color targets and, if there is one, the depth target; a negative depth handle index
// means none. A null framebuffer unbinds everything, after which clears return without recording.
void D3D12CommandList::setFramebuffer(const RenderFramebuffer* framebuffer) {
    const auto* target = static_cast<const D3D12Framebuffer*>(framebuffer);
    if (target == nullptr) {
        d3d->OMSetRenderTargets(0, nullptr, FALSE, nullptr);
    } else {
        d3d->OMSetRenderTargets(UINT(target->colorHandles.size()),
                                target->colorHandles.empty() ? nullptr : target->colorHandles.data(), FALSE,
                                target->depthHandleAllocatorIndex >= 0 ? &target->depthHandle : nullptr);
    }
    targetFramebuffer = target;
    // The new target's sample positions are not set yet. The first clear or draw does it, so
    // barriers and copies recorded in between cannot disturb them.
    targetFramebufferSamplePositionsSet = false;
}

// Runs before each clear and draw but does its work once per binding, or again after
// resetSamplePositions has dropped the positions.
void D3D12CommandList::applyFramebufferSamplePositions() {
    if (targetFramebufferSamplePositionsSet || targetFramebuffer == nullptr) {
        return;
    }
    if (targetFramebuffer->depthTarget != nullptr) {
        setSamplePositions(targetFramebuffer->depthTarget);
    }
    // Must follow setSamplePositions, which may itself reset the positions and clear this flag.
    targetFramebufferSamplePositionsSet = true;
}

// Needs a framebuffer with a color target at that index. Without rectangles the whole target is
// cleared.
void D3D12CommandList::clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect* clearRects,
                                  uint32_t clearRectsCount) {
    if (targetFramebuffer == nullptr || attachmentIndex >= targetFramebuffer->colorHandles.size()) {
        return; // nothing bound there to clear
    }
    applyFramebufferSamplePositions();
    const FLOAT color[4] = {colorValue.r, colorValue.g, colorValue.b, colorValue.a};
    const D3D12_RECT* rects = clearRectangles(colorClearScratch, clearRects, clearRectsCount);
    d3d->ClearRenderTargetView(targetFramebuffer->colorHandles[attachmentIndex], color,
                               rects != nullptr ? clearRectsCount : 0, rects);
}

// Needs a bound framebuffer with a depth target. Depth and stencil are chosen independently, so
// one can be cleared while the other keeps its contents.
void D3D12CommandList::clearDepthStencil(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                                         const RenderRect* clearRects, uint32_t clearRectsCount) {
    if (targetFramebuffer == nullptr || targetFramebuffer->depthHandleAllocatorIndex < 0) {
        return;
    }
    applyFramebufferSamplePositions();
    D3D12_CLEAR_FLAGS flags = D3D12_CLEAR_FLAGS(0);
    if (clearDepth) {
        flags |= D3D12_CLEAR_FLAG_DEPTH;
    }
    if (clearStencil) {
        flags |= D3D12_CLEAR_FLAG_STENCIL;
    }
    const D3D12_RECT* rects = clearRectangles(depthClearScratch, clearRects, clearRectsCount);
    // The stencil buffer has 8 bits per pixel, so the value is masked: 0x1FF clears to 0xFF.
    d3d->ClearDepthStencilView(targetFramebuffer->depthHandle, flags, depthValue, UINT8(stencilValue & 0xFF),
                               rects != nullptr ? clearRectsCount : 0, rects);
}

// A timestamp query has no beginning, so EndQuery alone records the time. The value is resolved
// right away into the readback buffer, where it can be read once the GPU has executed the list.
void D3D12CommandList::writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) {
    const auto* pool = static_cast<const D3D12QueryPool*>(queryPool);
    if (pool->queryHeap == nullptr) {
        return;
    }
    d3d->EndQuery(pool->queryHeap, D3D12_QUERY_TYPE_TIMESTAMP, queryIndex);
    // Each timestamp takes 8 bytes, so query 3 is written at byte 24.
    d3d->ResolveQueryData(pool->queryHeap, D3D12_QUERY_TYPE_TIMESTAMP, queryIndex, 1, pool->readbackBuffer->resource,
                          uint64_t(queryIndex) * 8);
}

// Takes numbers of thread groups, not threads. It skips prepareDraw, since topology, stencil
// reference and sample positions concern drawing only.
void D3D12CommandList::dispatch(uint32_t x, uint32_t y, uint32_t z) {
    d3d->Dispatch(x, y, z);
}

// Ray tracing commands exist from version 4 of the list interface. Without it a message is printed
// and nothing is recorded; the two build functions below behave the same way.
void D3D12CommandList::traceRays(uint32_t width, uint32_t height, uint32_t depth,
                                 RenderBufferReference shaderBindingTable,
                                 const RenderShaderBindingGroupsInfo& shaderBindingGroupsInfo) {
    if (d3d4 == nullptr) {
        fprintf(stderr, "traceRays: the device offers no ray tracing.\n");
        return;
    }
    d3d12TraceRays(d3d4, width, height, depth, shaderBindingTable, shaderBindingGroupsInfo);
}

// The scratch buffer is working memory for the GPU while it builds, so it must stay alive until
// the list has finished executing, not merely until this returns.
void D3D12CommandList::buildBottomLevelAS(const RenderAccelerationStructure* dst, RenderBufferReference scratch,
                                          const RenderBottomLevelASBuildInfo& buildInfo) {
    if (d3d4 == nullptr) {
        fprintf(stderr, "buildBottomLevelAS: the device offers no ray tracing.\n");
        return;
    }
    d3d12BuildBottomLevelAS(d3d4, dst, scratch, buildInfo);
}

// The instances buffer is read when the GPU executes the build, so its contents must remain
// unchanged until then.
void D3D12CommandList::buildTopLevelAS(const RenderAccelerationStructure* dst, RenderBufferReference scratch,
                                       RenderBufferReference instances, const RenderTopLevelASBuildInfo& buildInfo) {
    if (d3d4 == nullptr) {
        fprintf(stderr, "buildTopLevelAS: the device offers no ray tracing.\n");
        return;
    }
    d3d12BuildTopLevelAS(d3d4, dst, scratch, instances, buildInfo);
}

// Applies what setPipeline and setFramebuffer left pending. Topology and stencil reference are
// compared with the last values sent, so consecutive draws with the same pipeline record no
// redundant commands.
void D3D12CommandList::prepareDraw() {
    if (activeGraphicsPipeline != nullptr) {
        if (activeGraphicsPipeline->topology != activeTopology) {
            d3d->IASetPrimitiveTopology(static_cast<D3D12_PRIMITIVE_TOPOLOGY>(activeGraphicsPipeline->topology));
            activeTopology = activeGraphicsPipeline->topology;
        }
        if (activeGraphicsPipeline->stencilReference != activeStencilReference) {
            d3d->OMSetStencilRef(activeGraphicsPipeline->stencilReference);
            activeStencilReference = activeGraphicsPipeline->stencilReference;
        }
    }
    applyFramebufferSamplePositions();
}

void D3D12CommandList::drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount,
                                     uint32_t startVertexLocation, uint32_t startInstanceLocation) {
    prepareDraw();
    d3d->DrawInstanced(vertexCountPerInstance, instanceCount, startVertexLocation, startInstanceLocation);
}

// The base vertex is signed and added to each index read: index 5 with a base of -2 fetches vertex
// 3. startIndexLocation counts indices, not bytes.
void D3D12CommandList::drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
                                            uint32_t startIndexLocation, int32_t baseVertexLocation,
                                            uint32_t startInstanceLocation) {
    prepareDraw();
    d3d->DrawIndexedInstanced(indexCountPerInstance, instanceCount, startIndexLocation, baseVertexLocation,
                              startInstanceLocation);
}

// The type field selects the downcast, so it must agree with the object's real class. A list has a
// single pipeline slot for all kinds: after a compute or ray tracing pipeline, the graphics
// pipeline must be set again before drawing.
void D3D12CommandList::setPipeline(const RenderPipeline* pipeline) {
    const auto* d3d12Pipeline = static_cast<const D3D12Pipeline*>(pipeline);
    switch (d3d12Pipeline->type) {
    case RenderPipelineType::COMPUTE: {
        ID3D12PipelineState* state = static_cast<const D3D12ComputePipeline*>(pipeline)->d3d;
        if (state != nullptr) {
            d3d->SetPipelineState(state);
        }
        break;
    }
    case RenderPipelineType::GRAPHICS: {
        const auto* graphics = static_cast<const D3D12GraphicsPipeline*>(pipeline);
        // A pipeline whose creation failed binds no state.
        if (graphics->d3d != nullptr) {
            d3d->SetPipelineState(graphics->d3d);
        }
        // Topology and stencil reference are not pipeline state objects' business in Direct3D 12,
        // so the pipeline is remembered for prepareDraw to send them.
        activeGraphicsPipeline = graphics;
        break;
    }
    case RenderPipelineType::RAYTRACING: {
        ID3D12StateObject* stateObject = static_cast<const D3D12RaytracingPipeline*>(pipeline)->stateObject;
        // State objects are bound through version 4 of the interface, so without it, or without a
        // created object, the previous pipeline stays bound.
        if (d3d4 != nullptr && stateObject != nullptr) {
            d3d4->SetPipelineState1(stateObject);
        }
        break;
    }
    default:
        break;
    }
}

// The layout must not be null, as it is dereferenced at once. Changing the root signature
// invalidates the root arguments set before, so descriptor sets and push constants have to follow
// this call.
void D3D12CommandList::setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeComputePipelineLayout = static_cast<const D3D12PipelineLayout*>(pipelineLayout);
    d3d->SetComputeRootSignature(activeComputePipelineLayout->rootSignature);
}

// Graphics and compute keep separate root signatures and arguments, so this leaves the compute
// bindings intact.
void D3D12CommandList::setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeGraphicsPipelineLayout = static_cast<const D3D12PipelineLayout*>(pipelineLayout);
    d3d->SetGraphicsRootSignature(activeGraphicsPipelineLayout->rootSignature);
}

// Direct3D 12 ray tracing uses the compute root signature for its global arguments, so setting
// this layout replaces the compute one. The ray tracing push constants and descriptor sets go the
// same way.
void D3D12CommandList::setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    setComputePipelineLayout(pipelineLayout);
}

// The range index doubles as the root parameter index, so a layout must place its push constant
// ranges first in the root signature, in order.
void D3D12CommandList::setPushConstants(bool graphics, const D3D12PipelineLayout* layout, uint32_t rangeIndex,
                                        const void* data, uint32_t offset, uint32_t size) {
    if (layout == nullptr || rangeIndex >= layout->pushConstantRanges.size()) {
        return; // no such range on the bound layout
    }
    // Direct3D 12 counts root constants in 32-bit values, so the byte size and offset are
    // converted; the range's declared size goes into the count as well.
    const uint32_t values = d3d12PushConstantValues(size, layout->pushConstantRanges[rangeIndex].size);
    const uint32_t destination = d3d12PushConstantOffset(offset);
    if (graphics) {
        d3d->SetGraphicsRoot32BitConstants(rangeIndex, values, data, destination);
    } else {
        d3d->SetComputeRoot32BitConstants(rangeIndex, values, data, destination);
    }
}

// Uses the layout last given to setComputePipelineLayout or its ray tracing counterpart; before
// either call there is none, and nothing is recorded.
void D3D12CommandList::setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    setPushConstants(false, activeComputePipelineLayout, rangeIndex, data, offset, size);
}

void D3D12CommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    setPushConstants(true, activeGraphicsPipelineLayout, rangeIndex, data, offset, size);
}

void D3D12CommandList::setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                                  uint32_t size) {
    setComputePushConstants(rangeIndex, data, offset, size);
}

// Binds up to two descriptor tables for one set, because Direct3D 12 keeps views and samplers in
// separate heaps. An index beyond the layout's sets, or a missing layout or heap, makes the call
// do nothing.
void D3D12CommandList::setDescriptorSet(bool graphics, const D3D12PipelineLayout* layout,
                                        RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    if (layout == nullptr || setIndex >= layout->setCount || queue->viewHeap == nullptr ||
        queue->samplerHeap == nullptr) {
        return;
    }
    // All sets are allocated from the queue's two heaps, so binding the heaps once per recording
    // is enough. It must come before the first table, whose handles point into them.
    if (!descriptorHeapsSet) {
        ID3D12DescriptorHeap* heaps[] = {queue->viewHeap->heap, queue->samplerHeap->heap};
        d3d->SetDescriptorHeaps(2, heaps);
        descriptorHeapsSet = true;
    }
    const auto* set = static_cast<const D3D12DescriptorSet*>(descriptorSet);
    const auto bind = [&](uint32_t rootIndex, D3D12_GPU_DESCRIPTOR_HANDLE handle) {
        if (graphics) {
            d3d->SetGraphicsRootDescriptorTable(rootIndex, handle);
        } else {
            d3d->SetComputeRootDescriptorTable(rootIndex, handle);
        }
    };
    // A set without views or samplers has no table of that kind to bind, so its root index is not
    // looked up. The allocation offset locates the set's first descriptor in the heap.
    if (set->hasViews()) {
        bind(layout->setViewRootIndices[setIndex], queue->viewHeap->getGPUHandleAt(set->viewAllocation.offset));
    }
    if (set->hasSamplers()) {
        bind(layout->setSamplerRootIndices[setIndex],
             queue->samplerHeap->getGPUHandleAt(set->samplerAllocation.offset));
    }
}

void D3D12CommandList::setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    setDescriptorSet(false, activeComputePipelineLayout, descriptorSet, setIndex);
}

void D3D12CommandList::setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    setDescriptorSet(true, activeGraphicsPipelineLayout, descriptorSet, setIndex);
}

void D3D12CommandList::setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    setComputeDescriptorSet(descriptorSet, setIndex);
}

// Binds a buffer by GPU address directly, without a descriptor in a heap. The index counts root
// descriptors only; the layout maps it to the real root parameter and its type.
void D3D12CommandList::setGraphicsRootDescriptor(RenderBufferReference bufferReference, uint32_t rootDescriptorIndex) {
    const D3D12PipelineLayout* layout = activeGraphicsPipelineLayout;
    if (layout == nullptr || rootDescriptorIndex >= layout->rootDescriptorRootIndicesAndTypes.size()) {
        return;
    }
    const auto [rootIndex, type] = layout->rootDescriptorRootIndicesAndTypes[rootDescriptorIndex];
    // The offset is added to the buffer's base: base 0x10000 with offset 256 binds 0x10100. A
    // reference without a buffer gives address 0.
    const uint64_t address =
        bufferReference.ref != nullptr ? bufferReference.ref->getDeviceAddress() + bufferReference.offset : 0;
    switch (type) {
    case RenderRootDescriptorType::CONSTANT_BUFFER:
        d3d->SetGraphicsRootConstantBufferView(rootIndex, address);
        break;
    case RenderRootDescriptorType::SHADER_RESOURCE:
        d3d->SetGraphicsRootShaderResourceView(rootIndex, address);
        break;
    case RenderRootDescriptorType::UNORDERED_ACCESS:
        d3d->SetGraphicsRootUnorderedAccessView(rootIndex, address);
        break;
    default:
        break;
    }
}

// A null view unbinds the index buffer. The size is in bytes and limits what the GPU may read, and
// the format decides between 16-bit and 32-bit indices.
void D3D12CommandList::setIndexBuffer(const RenderIndexBufferView* view) {
    if (view == nullptr) {
        d3d->IASetIndexBuffer(nullptr);
        return;
    }
    D3D12_INDEX_BUFFER_VIEW indexView = {};
    indexView.BufferLocation =
        view->buffer.ref != nullptr ? view->buffer.ref->getDeviceAddress() + view->buffer.offset : 0;
    indexView.SizeInBytes = view->size;
    indexView.Format = static_cast<DXGI_FORMAT>(d3d12DxgiFormat(view->format));
    d3d->IASetIndexBuffer(&indexView);
}

// Null views unbind viewCount slots from startSlot on. Otherwise the views fill consecutive slots,
// and each takes its stride from the input slot descriptions, since a view does not carry one.
void D3D12CommandList::setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                                        const RenderInputSlot* inputSlots) {
    if (views == nullptr) {
        d3d->IASetVertexBuffers(startSlot, viewCount, nullptr);
        return;
    }
    // Keeps its capacity between calls on the same thread, and is cleared first so that views of
    // an earlier call are not bound again.
    thread_local std::vector<D3D12_VERTEX_BUFFER_VIEW> vertexViews;
    vertexViews.clear();
    for (uint32_t i = 0; i < viewCount; i++) {
        const RenderVertexBufferView& view = views[i];
        D3D12_VERTEX_BUFFER_VIEW out = {};
        out.BufferLocation = view.buffer.ref != nullptr ? view.buffer.ref->getDeviceAddress() + view.buffer.offset : 0;
        out.SizeInBytes = view.size;
        // Matches by slot number, not position: with startSlot 2, view 1 looks for the entry whose
        // index is 3. The array must hold at least viewCount entries. Without a match the stride
        // stays 0, so every vertex reads the same element.
        for (uint32_t s = 0; inputSlots != nullptr && s < viewCount; s++) {
            if (inputSlots[s].index == startSlot + i) {
                out.StrideInBytes = inputSlots[s].stride;
                break;
            }
        }
        vertexViews.push_back(out);
    }
    d3d->IASetVertexBuffers(startSlot, viewCount, vertexViews.data());
}

} // namespace tavel
