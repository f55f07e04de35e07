/*
 * Turns attachment descriptions into render-target and depth-stencil views, and reads GPU
 * timestamps back as nanoseconds. A framebuffer takes one heap slot for each view, writes the view
 * there and remembers the slot index so that its destructor can free it. A query pool pairs a
 * timestamp heap with a read-back buffer of the same number of entries; queryResults copies that
 * buffer into CPU memory and converts it. Failures are printed to stderr and leave the object
 * partly filled instead of throwing.
 */
#include "d3d12_framebuffer.h"

#include <cstdio>
#include <cstring>

namespace tavel {

namespace {

// Casts the kind straight to the Direct3D dimension, so the kinds must keep the numbering of
// D3D12_RTV_DIMENSION. The switch then fills the one union member that belongs to that dimension.
void fillColorView(D3D12_RENDER_TARGET_VIEW_DESC& desc, const D3D12TargetViewValues& v) {
    desc.ViewDimension = static_cast<D3D12_RTV_DIMENSION>(v.kind);
    switch (v.kind) {
    case D3D12TargetViewKind::TEXTURE1D:
        desc.Texture1D.MipSlice = v.mipSlice;
        break;
    case D3D12TargetViewKind::TEXTURE1DARRAY:
        desc.Texture1DArray = {v.mipSlice, v.firstArraySlice, v.arraySize};
        break;
    case D3D12TargetViewKind::TEXTURE2D:
        // The second value is the plane slice, fixed at the first plane.
        desc.Texture2D = {v.mipSlice, 0};
        break;
    case D3D12TargetViewKind::TEXTURE2DARRAY:
        desc.Texture2DArray = {v.mipSlice, v.firstArraySlice, v.arraySize, 0};
        break;
    case D3D12TargetViewKind::TEXTURE2DMSARRAY:
        // Multisampled textures have a single mip level, so this view carries no mip slice.
        desc.Texture2DMSArray = {v.firstArraySlice, v.arraySize};
        break;
    case D3D12TargetViewKind::TEXTURE3D:
        // For a volume the array size is used as the number of depth slices, counted from slice 0.
        desc.Texture3D = {v.mipSlice, 0, v.arraySize};
        break;
    default:
        break;
    }
}

// Works like fillColorView, with the dimension shifted down by one. A 1D texture is 2 among the
// render-target dimensions and 1 among the depth-stencil ones. UNKNOWN is 0 in both, so it is
// handled apart; subtracting one would wrap around.
void fillDepthView(D3D12_DEPTH_STENCIL_VIEW_DESC& desc, const D3D12TargetViewValues& v) {
    // The depth-stencil kinds are numbered one below the render-target ones (no buffer kind).
    desc.ViewDimension = v.kind == D3D12TargetViewKind::UNKNOWN
                             ? D3D12_DSV_DIMENSION_UNKNOWN
                             : static_cast<D3D12_DSV_DIMENSION>(uint32_t(v.kind) - 1);
    switch (v.kind) {
    case D3D12TargetViewKind::TEXTURE1D:
        desc.Texture1D.MipSlice = v.mipSlice;
        break;
    case D3D12TargetViewKind::TEXTURE1DARRAY:
        desc.Texture1DArray = {v.mipSlice, v.firstArraySlice, v.arraySize};
        break;
    case D3D12TargetViewKind::TEXTURE2D:
        desc.Texture2D.MipSlice = v.mipSlice;
        break;
    case D3D12TargetViewKind::TEXTURE2DARRAY:
        desc.Texture2DArray = {v.mipSlice, v.firstArraySlice, v.arraySize};
        break;
    case D3D12TargetViewKind::TEXTURE2DMSARRAY:
        desc.Texture2DMSArray = {v.firstArraySlice, v.arraySize};
        break;
    default:
        break;
    }
}

// Checks both ends of the range that fillDepthView shifts: 1 + 1 = 2 for 1D textures and 6 + 1 = 7
// for multisampled 2D arrays.
static_assert(D3D12_DSV_DIMENSION_TEXTURE2DMSARRAY + 1 == D3D12_RTV_DIMENSION_TEXTURE2DMSARRAY &&
              D3D12_DSV_DIMENSION_TEXTURE1D + 1 == D3D12_RTV_DIMENSION_TEXTURE1D);

void printNoSpace() {
    fprintf(stderr, "Allocator was unable to find free space for the set.");
}

} // namespace

D3D12Framebuffer::D3D12Framebuffer(ID3D12Device* device, D3D12DescriptorHeapAllocator* colorHeap,
                                   D3D12DescriptorHeapAllocator* depthHeap, const RenderFramebufferDesc& desc)
    : colorHeap(colorHeap), depthHeap(depthHeap) {
    for (uint32_t i = 0; i < desc.colorAttachmentsCount; i++) {
        const auto* view = desc.colorAttachmentViews != nullptr
                               ? static_cast<const D3D12TextureView*>(desc.colorAttachmentViews[i])
                               : nullptr;
        // A view, when given, decides the texture, format and subresources; without one the
        // attachment texture is used with its own format.
        const D3D12Texture* texture =
            view != nullptr ? view->texture : static_cast<const D3D12Texture*>(desc.colorAttachments[i]);
        const int32_t index = colorHeap->allocate(1);
        // A negative index means the heap is full. The attachment is left out of all three
        // vectors, so they stay the same length and one position refers to the same target in
        // each.
        if (index < 0) {
            printNoSpace();
            continue;
        }
        D3D12_RENDER_TARGET_VIEW_DESC viewDesc = {};
        viewDesc.Format =
            static_cast<DXGI_FORMAT>(d3d12DxgiFormat(view != nullptr ? view->desc.format : texture->desc.format));
        fillColorView(viewDesc, d3d12TargetViewValues(texture->desc, view != nullptr ? &view->desc : nullptr, false));
        const D3D12_CPU_DESCRIPTOR_HANDLE handle = colorHeap->getCPUHandleAt(uint32_t(index));
        device->CreateRenderTargetView(texture->resource, &viewDesc, handle);
        // The first colour target that gets a view sets the framebuffer size; later ones are not
        // compared with it.
        if (colorTargets.empty()) {
            width = texture->desc.width;
            height = texture->desc.height;
        }
        colorTargets.push_back(texture);
        colorHandles.push_back(handle);
        colorHandleAllocatorIndices.push_back(uint32_t(index));
    }
    // Having no depth attachment is normal: depthTarget stays null and depthHandleAllocatorIndex
    // stays -1.
    if (desc.depthAttachmentView == nullptr && desc.depthAttachment == nullptr) {
        return;
    }
    const auto* view = static_cast<const D3D12TextureView*>(desc.depthAttachmentView);
    const D3D12Texture* texture =
        view != nullptr ? view->texture : static_cast<const D3D12Texture*>(desc.depthAttachment);
    const int32_t index = depthHeap->allocate(1);
    if (index < 0) {
        printNoSpace();
        return;
    }
    D3D12_DEPTH_STENCIL_VIEW_DESC viewDesc = {};
    viewDesc.Format = static_cast<DXGI_FORMAT>(
        d3d12DepthStencilViewFormat(view != nullptr ? view->desc.format : texture->desc.format));
    fillDepthView(viewDesc, d3d12TargetViewValues(texture->desc, view != nullptr ? &view->desc : nullptr, true));
    // A read-only depth view lets the same texture be tested against and read by shaders at once.
    if (desc.depthAttachmentReadOnly) {
        viewDesc.Flags = D3D12_DSV_FLAG_READ_ONLY_DEPTH;
    }
    depthHandle = depthHeap->getCPUHandleAt(uint32_t(index));
    // Recording the index is what makes the destructor free this slot.
    depthHandleAllocatorIndex = index;
    device->CreateDepthStencilView(texture->resource, &viewDesc, depthHandle);
    depthTarget = texture;
    // Only a framebuffer without colour targets takes its size from the depth texture.
    if (colorTargets.empty()) {
        width = texture->desc.width;
        height = texture->desc.height;
    }
}

// Frees slots one at a time, as they were allocated. Both heaps must still exist here, and the GPU
// must be done with the framebuffer's targets; nothing in this destructor waits for it.
D3D12Framebuffer::~D3D12Framebuffer() {
    for (uint32_t index : colorHandleAllocatorIndices) {
        colorHeap->free(index, 1);
    }
    if (depthHandleAllocatorIndex >= 0) {
        depthHeap->free(uint32_t(depthHandleAllocatorIndex), 1);
    }
}

// If the heap cannot be created, readbackBuffer stays null and results stays empty, so getCount
// returns 0 and queryResults does nothing.
D3D12QueryPool::D3D12QueryPool(D3D12ResourceDevice* device, uint64_t timestampFrequency, uint32_t queryCount)
    : timestampFrequency(timestampFrequency) {
    D3D12_QUERY_HEAP_DESC desc = {};
    desc.Type = D3D12_QUERY_HEAP_TYPE_TIMESTAMP;
    desc.Count = queryCount;
    desc.NodeMask = 0;
    const HRESULT res = device->d3d->CreateQueryHeap(&desc, IID_PPV_ARGS(&queryHeap));
    if (FAILED(res)) {
        fprintf(stderr, "CreateQueryHeap failed with error code 0x%lX.\n", static_cast<unsigned long>(res));
        queryHeap = nullptr;
        return;
    }
    // Each timestamp is a 64-bit tick count, so 256 queries need 256 * 8 = 2048 bytes. The count
    // is widened first so that the product cannot overflow 32 bits.
    readbackBuffer =
        std::make_unique<D3D12Buffer>(device, nullptr, RenderBufferDesc::ReadbackBuffer(uint64_t(queryCount) * 8));
    results.assign(queryCount, 0);
}

D3D12QueryPool::~D3D12QueryPool() {
    if (queryHeap != nullptr) {
        queryHeap->Release();
    }
}

// Does not wait for the GPU: the ticks must have been resolved into the read-back buffer, and that
// work finished, before this call.
void D3D12QueryPool::queryResults() {
    if (readbackBuffer == nullptr || results.empty()) {
        return;
    }
    const void* data = readbackBuffer->map(0, nullptr);
    if (data == nullptr) {
        return; // the results keep their last values
    }
    // Raw ticks are copied afresh on each call, so the conversion below is not applied twice to
    // the same value.
    memcpy(results.data(), data, results.size() * sizeof(uint64_t));
    readbackBuffer->unmap(0, nullptr);
    for (uint64_t& value : results) {
        value = d3d12TimestampNanoseconds(value, timestampFrequency);
    }
}

} // namespace tavel
