/*
 * Gives one descriptor set its place in the shared view and sampler heaps and writes views and
 * samplers there. The constructor turns the description into a layout and reserves at most one run
 * in each heap; the destructor hands them back. The setters go through handleOf, which maps a
 * descriptor index to a CPU handle and the type declared in the layout. Descriptors are written
 * straight into the heap, so one must not be changed while the GPU may still read it.
 */
#include "d3d12_descriptor_set.h"

#include "d3d12_pipeline_layout.h"
#include "d3d12_raytracing.h"
#include "d3d12_resources.h"

#include <cstdio>

namespace tavel {

namespace {

// Shared by both heaps, so the message does not tell which of them ran out.
void printNoSpace() {
    fprintf(stderr, "Allocator was unable to find free space for the set.");
}

} // namespace

// Nothing is thrown when a heap is full. The set is then left with both runs empty, handleOf
// refuses each index, and the setters do nothing.
D3D12DescriptorSet::D3D12DescriptorSet(ID3D12Device* device, D3D12DescriptorHeapAllocator* viewHeap,
                                       D3D12DescriptorHeapAllocator* samplerHeap, const RenderDescriptorSetDesc& desc)
    : device(device), viewHeap(viewHeap), samplerHeap(samplerHeap), layout(d3d12DescriptorSetLayout(desc)) {
    if (layout.viewCount > 0) {
        // The whole set takes one consecutive run per heap, so that a descriptor table can address
        // it from a single start handle.
        const int32_t offset = viewHeap->allocate(layout.viewCount);
        if (offset < 0) {
            printNoSpace();
            return;
        }
        // Stored only after success: a count above zero is what tells the destructor and handleOf
        // that the run is really held.
        viewAllocation = {uint32_t(offset), layout.viewCount};
    }
    if (layout.samplerCount > 0) {
        const int32_t offset = samplerHeap->allocate(layout.samplerCount);
        if (offset < 0) {
            printNoSpace();
            // No allocations at all: the view run goes back too.
            if (viewAllocation.count > 0) {
                viewHeap->free(viewAllocation.offset, viewAllocation.count);
                // Clearing the count keeps the destructor from freeing the same run a second time.
                viewAllocation = {};
            }
            return;
        }
        samplerAllocation = {uint32_t(offset), layout.samplerCount};
    }
}

// The heaps are plain pointers and must outlive the set. Destroy a set only when the GPU has
// finished with it, because its run can go to another set at once and be overwritten.
D3D12DescriptorSet::~D3D12DescriptorSet() {
    if (viewAllocation.count > 0) {
        viewHeap->free(viewAllocation.offset, viewAllocation.count);
    }
    if (samplerAllocation.count > 0) {
        samplerHeap->free(samplerAllocation.offset, samplerAllocation.count);
    }
}

// Finds where a descriptor lives and what type the layout gives it. Both outputs are written only
// when the result is true, so callers must test it before using them.
bool D3D12DescriptorSet::handleOf(uint32_t index, D3D12_CPU_DESCRIPTOR_HANDLE& handle,
                                  RenderDescriptorRangeType& type) const {
    // Without any declared types there is nothing to look the index up in.
    if (layout.descriptorTypes.empty()) {
        return false;
    }
    const D3D12DescriptorSetLayout::Place place = layout.place(index);
    // Views and samplers live in separate heaps, so the place counts within its own run and not
    // across the set.
    const Run& run = place.inSamplerRun ? samplerAllocation : viewAllocation;
    // Writes past the run would land in another set's descriptors.
    if (run.count == 0 || place.indexInRun >= run.count) {
        return false;
    }
    type = place.type;
    // For a run at offset 40 with 8 descriptors, place 3 becomes heap index 43, while place 8 has
    // already been turned away above.
    handle = (place.inSamplerRun ? samplerHeap : viewHeap)->getCPUHandleAt(run.offset + place.indexInRun);
    return true;
}

// The type in the layout, not the caller, decides which kind of view is made. A type that is not a
// buffer falls to the default case and leaves the descriptor as it was.
void D3D12DescriptorSet::setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                                   const RenderBufferStructuredView* structuredView,
                                   const RenderBufferFormattedView* formattedView) {
    D3D12_CPU_DESCRIPTOR_HANDLE handle;
    RenderDescriptorRangeType type;
    if (buffer == nullptr || !handleOf(descriptorIndex, handle, type)) {
        return;
    }
    const auto* d3d12Buffer = static_cast<const D3D12Buffer*>(buffer);
    ID3D12Resource* resource = d3d12Buffer->resource;
    // A size of zero means the whole buffer.
    const uint64_t size = bufferSize != 0 ? bufferSize : d3d12Buffer->desc.size;
    using T = RenderDescriptorRangeType;
    // Zeroed descriptions matter below: fields left alone mean first element 0, no flags and an
    // unknown format.
    D3D12_SHADER_RESOURCE_VIEW_DESC srv = {};
    srv.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
    srv.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    D3D12_UNORDERED_ACCESS_VIEW_DESC uav = {};
    uav.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
    switch (type) {
    case T::CONSTANT_BUFFER: {
        D3D12_CONSTANT_BUFFER_VIEW_DESC cbv = {};
        // A buffer without a resource gets address 0 instead of a call through a null pointer.
        cbv.BufferLocation = resource != nullptr ? resource->GetGPUVirtualAddress() : 0;
        // Direct3D 12 only takes constant buffer views whose size is a multiple of 256 bytes, so
        // the byte count passes through the helper first.
        cbv.SizeInBytes = UINT(d3d12ConstantBufferViewSize(size));
        device->CreateConstantBufferView(&cbv, handle);
        return;
    }
    case T::FORMATTED_BUFFER:
    case T::READ_WRITE_FORMATTED_BUFFER: {
        // The element format comes only from the view, so without one the descriptor keeps its old
        // contents.
        if (formattedView == nullptr) {
            return;
        }
        const RenderFormat format = static_cast<const D3D12BufferFormattedView*>(formattedView)->format;
        const uint32_t elementSize = renderFormatSize(format);
        // Typed views count elements, not bytes: 256 bytes of a 16-byte format give 16. A format
        // with size 0 gives no elements and avoids a division by zero.
        const UINT elements = elementSize > 0 ? UINT(size / elementSize) : 0;
        if (type == T::FORMATTED_BUFFER) {
            srv.Format = static_cast<DXGI_FORMAT>(d3d12DxgiFormat(format));
            srv.Buffer.NumElements = elements;
            device->CreateShaderResourceView(resource, &srv, handle);
        } else {
            uav.Format = static_cast<DXGI_FORMAT>(d3d12DxgiFormat(format));
            uav.Buffer.NumElements = elements;
            // The null second argument means that the view has no append or consume counter.
            device->CreateUnorderedAccessView(resource, nullptr, &uav, handle);
        }
        return;
    }
    case T::STRUCTURED_BUFFER:
    case T::READ_WRITE_STRUCTURED_BUFFER: {
        // The stride is the divisor below, so zero must be stopped here.
        if (structuredView == nullptr || structuredView->structureByteStride == 0) {
            return;
        }
        // Rounds down to whole structures: 1024 bytes with a stride of 48 give 21 elements, and
        // the last 16 bytes stay outside the view.
        const UINT elements = UINT(size / structuredView->structureByteStride);
        if (type == T::STRUCTURED_BUFFER) {
            // The format stays unknown, as Direct3D 12 requires for structured buffers; the stride
            // describes the element instead.
            srv.Buffer.FirstElement = structuredView->firstElementIndex;
            srv.Buffer.NumElements = elements;
            srv.Buffer.StructureByteStride = structuredView->structureByteStride;
            device->CreateShaderResourceView(resource, &srv, handle);
        } else {
            uav.Buffer.FirstElement = structuredView->firstElementIndex;
            uav.Buffer.NumElements = elements;
            uav.Buffer.StructureByteStride = structuredView->structureByteStride;
            device->CreateUnorderedAccessView(resource, nullptr, &uav, handle);
        }
        return;
    }
    case T::BYTE_ADDRESS_BUFFER:
        // Raw views must use this typeless format together with the raw flag, and they count
        // 4-byte words: 1000 bytes give 250 elements.
        srv.Format = DXGI_FORMAT_R32_TYPELESS;
        srv.Buffer.Flags = D3D12_BUFFER_SRV_FLAG_RAW;
        srv.Buffer.NumElements = UINT(size / 4);
        device->CreateShaderResourceView(resource, &srv, handle);
        return;
    case T::READ_WRITE_BYTE_ADDRESS_BUFFER:
        uav.Format = DXGI_FORMAT_R32_TYPELESS;
        uav.Buffer.Flags = D3D12_BUFFER_UAV_FLAG_RAW;
        uav.Buffer.NumElements = UINT(size / 4);
        device->CreateUnorderedAccessView(resource, nullptr, &uav, handle);
        return;
    default:
        return;
    }
}

// The layout argument is ignored, since a Direct3D 12 descriptor does not record a resource state.
// As with buffers, the declared type chooses between a read-only and a read-write view.
void D3D12DescriptorSet::setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout,
                                    const RenderTextureView* textureView) {
    D3D12_CPU_DESCRIPTOR_HANDLE handle;
    RenderDescriptorRangeType type;
    if (!handleOf(descriptorIndex, handle, type)) {
        return;
    }
    const auto* d3d12Texture = static_cast<const D3D12Texture*>(texture);
    const auto* view = static_cast<const D3D12TextureView*>(textureView);
    if (type == RenderDescriptorRangeType::TEXTURE) {
        if (d3d12Texture == nullptr) {
            // Shaders read zeros from an unbound texture.
            D3D12_SHADER_RESOURCE_VIEW_DESC null = {};
            // With no resource to take them from, a null descriptor still needs a format and a
            // dimension spelled out.
            null.Format = DXGI_FORMAT_R32_FLOAT;
            null.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
            null.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
            device->CreateShaderResourceView(nullptr, &null, handle);
            return;
        }
        if (view == nullptr) {
            // A null description makes Direct3D 12 view the whole resource in its own format,
            // which therefore must not be typeless.
            device->CreateShaderResourceView(d3d12Texture->resource, nullptr, handle);
            return;
        }
        D3D12_SHADER_RESOURCE_VIEW_DESC srv = {};
        srv.Format = static_cast<DXGI_FORMAT>(view->dxgiFormat);
        // The channel swizzle is taken from the view, unlike for buffers, which use the default
        // mapping.
        srv.Shader4ComponentMapping = view->componentMapping;
        const bool layered = view->arraySize > 1;
        // Sample count belongs to the texture and not to the view, and Direct3D 12 has separate
        // view dimensions for multisampled textures.
        const bool multisampled = d3d12Texture->desc.multisampling.sampleCount > 1;
        switch (view->dimension) {
        case RenderTextureViewDimension::TEXTURE_1D:
            if (layered) {
                srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE1DARRAY;
                // The initializers below are positional: first mip, mip count, first layer, layer
                // count, then plane for 2D views, then the lowest mip level allowed. Changing
                // their order would still compile.
                srv.Texture1DArray = {view->mipSlice, view->mipLevels, view->arrayIndex, view->arraySize, 0.0f};
            } else {
                srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE1D;
                srv.Texture1D = {view->mipSlice, view->mipLevels, 0.0f};
            }
            break;
        case RenderTextureViewDimension::TEXTURE_2D:
            if (multisampled) {
                if (layered) {
                    srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DMSARRAY;
                    // Multisampled textures have a single mip level, so these views carry no mip
                    // fields.
                    srv.Texture2DMSArray = {view->arrayIndex, view->arraySize};
                } else {
                    srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DMS;
                }
            } else if (layered) {
                srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DARRAY;
                srv.Texture2DArray = {view->mipSlice, view->mipLevels, view->arrayIndex, view->arraySize, 0, 0.0f};
            } else {
                srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
                srv.Texture2D = {view->mipSlice, view->mipLevels, 0, 0.0f};
            }
            break;
        case RenderTextureViewDimension::TEXTURE_3D:
            srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE3D;
            srv.Texture3D = {view->mipSlice, view->mipLevels, 0.0f};
            break;
        case RenderTextureViewDimension::TEXTURE_CUBE:
            // Layers are faces here, six to a cube. An array size of 12 becomes a cube array of 2,
            // while 6 or fewer use the plain cube view.
            if (view->arraySize >= 7) {
                srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURECUBEARRAY;
                srv.TextureCubeArray = {view->mipSlice, view->mipLevels, view->arrayIndex, view->arraySize / 6, 0.0f};
            } else {
                srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURECUBE;
                srv.TextureCube = {view->mipSlice, view->mipLevels, 0.0f};
            }
            break;
        default:
            // An unknown dimension leaves the descriptor unwritten.
            return;
        }
        device->CreateShaderResourceView(d3d12Texture->resource, &srv, handle);
    } else if (type == RenderDescriptorRangeType::READ_WRITE_TEXTURE) {
        // Unlike the read-only case, no null descriptor is written, so the previous contents stay.
        if (d3d12Texture == nullptr) {
            return;
        }
        if (view == nullptr) {
            device->CreateUnorderedAccessView(d3d12Texture->resource, nullptr, nullptr, handle);
            return;
        }
        // A read-write view covers exactly one mip level, so only the view's first mip is used and
        // its mip count plays no part.
        D3D12_UNORDERED_ACCESS_VIEW_DESC uav = {};
        uav.Format = static_cast<DXGI_FORMAT>(view->dxgiFormat);
        const bool layered = view->arraySize > 1;
        switch (view->dimension) {
        case RenderTextureViewDimension::TEXTURE_3D:
            uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE3D;
            // Starts at depth slice 0; a size of -1 stands for all slices from there to the end.
            uav.Texture3D = {view->mipSlice, 0, UINT(-1)};
            break;
        case RenderTextureViewDimension::TEXTURE_2D:
            if (layered) {
                uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2DARRAY;
                uav.Texture2DArray = {view->mipSlice, view->arrayIndex, view->arraySize, 0};
            } else {
                uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2D;
                uav.Texture2D = {view->mipSlice, 0};
            }
            break;
        case RenderTextureViewDimension::TEXTURE_1D:
            if (layered) {
                uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE1DARRAY;
                uav.Texture1DArray = {view->mipSlice, view->arrayIndex, view->arraySize};
            } else {
                uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE1D;
                uav.Texture1D = {view->mipSlice};
            }
            break;
        // Direct3D 12 has no cube dimension for read-write views, so a cube view ends here without
        // a write.
        default:
            return;
        }
        device->CreateUnorderedAccessView(d3d12Texture->resource, nullptr, &uav, handle);
    }
}

void D3D12DescriptorSet::setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) {
    D3D12_CPU_DESCRIPTOR_HANDLE handle;
    RenderDescriptorRangeType type;
    if (sampler == nullptr || !handleOf(descriptorIndex, handle, type)) {
        return;
    }
    // The sampler description is written into the heap itself, so the descriptor does not depend
    // on the sampler object afterwards.
    device->CreateSampler(&static_cast<const D3D12Sampler*>(sampler)->samplerDesc, handle);
}

void D3D12DescriptorSet::setAccelerationStructure(uint32_t descriptorIndex,
                                                  const RenderAccelerationStructure* accelerationStructure) {
    D3D12_CPU_DESCRIPTOR_HANDLE handle;
    RenderDescriptorRangeType type;
    if (accelerationStructure == nullptr || !handleOf(descriptorIndex, handle, type)) {
        return;
    }
    const auto* structure = static_cast<const D3D12AccelerationStructure*>(accelerationStructure);
    D3D12_SHADER_RESOURCE_VIEW_DESC srv = {};
    srv.ViewDimension = D3D12_SRV_DIMENSION_RAYTRACING_ACCELERATION_STRUCTURE;
    srv.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    // The structure may start partway into its buffer: a buffer at address 0x10000 and an offset
    // of 0x400 give 0x10400.
    srv.RaytracingAccelerationStructure.Location = structure->buffer->getDeviceAddress() + structure->offset;
    // The resource must be null for this kind of view, because Direct3D 12 finds the structure
    // through the address in the description alone.
    device->CreateShaderResourceView(nullptr, &srv, handle);
}

} // namespace tavel
