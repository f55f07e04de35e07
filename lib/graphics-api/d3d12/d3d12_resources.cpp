/*
 * Creates Direct3D 12 buffers, textures and memory pools from the render interface's descriptions,
 * and hands out views over them. A description is reduced to plain values by the logic functions,
 * turned into the API's struct by d3d12ResourceDesc, and passed to the device's allocator. The
 * resulting allocation owns the resource, while the wrapper keeps a raw pointer to it.
 * Constructors report failure on stderr and leave that pointer null, so a caller learns of it by
 * looking at resource (or at pool for a pool). The asserts at the top check at compile time the
 * numbers that the casts further down rely on.
 */
#include "d3d12_resources.h"

#include <cstdio>
#include <cstring>

namespace tavel {

// The host-independent logic names Direct3D 12's numbers; hold it to the headers.
static_assert(D3D12State::VERTEX_AND_CONSTANT_BUFFER == D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER);
static_assert(D3D12State::INDEX_BUFFER == D3D12_RESOURCE_STATE_INDEX_BUFFER);
static_assert(D3D12State::RENDER_TARGET == D3D12_RESOURCE_STATE_RENDER_TARGET);
static_assert(D3D12State::UNORDERED_ACCESS == D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
static_assert(D3D12State::DEPTH_WRITE == D3D12_RESOURCE_STATE_DEPTH_WRITE);
static_assert(D3D12State::DEPTH_READ == D3D12_RESOURCE_STATE_DEPTH_READ);
static_assert(D3D12State::NON_PIXEL_SHADER_RESOURCE == D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
static_assert(D3D12State::PIXEL_SHADER_RESOURCE == D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
static_assert(D3D12State::COPY_DEST == D3D12_RESOURCE_STATE_COPY_DEST);
static_assert(D3D12State::COPY_SOURCE == D3D12_RESOURCE_STATE_COPY_SOURCE);
static_assert(D3D12State::RESOLVE_DEST == D3D12_RESOURCE_STATE_RESOLVE_DEST);
static_assert(D3D12State::RESOLVE_SOURCE == D3D12_RESOURCE_STATE_RESOLVE_SOURCE);
static_assert(D3D12State::RAYTRACING_ACCELERATION_STRUCTURE == D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE);
static_assert(D3D12State::GENERIC_READ_BITS == D3D12_RESOURCE_STATE_GENERIC_READ);
static_assert(D3D12ResourceFlag::ALLOW_RENDER_TARGET == D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
static_assert(D3D12ResourceFlag::ALLOW_DEPTH_STENCIL == D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL);
static_assert(D3D12ResourceFlag::ALLOW_UNORDERED_ACCESS == D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
static_assert(D3D12Dimension::BUFFER == D3D12_RESOURCE_DIMENSION_BUFFER);
static_assert(D3D12Dimension::TEXTURE1D == D3D12_RESOURCE_DIMENSION_TEXTURE1D);
static_assert(D3D12Dimension::TEXTURE2D == D3D12_RESOURCE_DIMENSION_TEXTURE2D);
static_assert(D3D12Dimension::TEXTURE3D == D3D12_RESOURCE_DIMENSION_TEXTURE3D);
static_assert(D3D12HeapKind::DEFAULT == D3D12_HEAP_TYPE_DEFAULT && D3D12HeapKind::UPLOAD == D3D12_HEAP_TYPE_UPLOAD &&
              D3D12HeapKind::READBACK == D3D12_HEAP_TYPE_READBACK && D3D12HeapKind::CUSTOM == D3D12_HEAP_TYPE_CUSTOM);
static_assert(D3D12Dxgi::R32G8X24_TYPELESS == DXGI_FORMAT_R32G8X24_TYPELESS);
static_assert(D3D12Dxgi::D32_FLOAT_S8X24_UINT == DXGI_FORMAT_D32_FLOAT_S8X24_UINT);
static_assert(D3D12Dxgi::R32_FLOAT_X8X24_TYPELESS == DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS);
static_assert(D3D12Dxgi::R32_FLOAT == DXGI_FORMAT_R32_FLOAT && D3D12Dxgi::D32_FLOAT == DXGI_FORMAT_D32_FLOAT);
// These kinds follow the render-target-view numbering. The depth-stencil-view enum counts the same
// shapes one lower (TEXTURE1D is 2 for a render target view but 1 for a depth view), so a kind
// can't be cast straight to D3D12_DSV_DIMENSION.
static_assert(uint32_t(D3D12TargetViewKind::TEXTURE2DMSARRAY) == D3D12_RTV_DIMENSION_TEXTURE2DMSARRAY);
static_assert(uint32_t(D3D12TargetViewKind::TEXTURE3D) == D3D12_RTV_DIMENSION_TEXTURE3D);
static_assert(uint32_t(D3D12TargetViewKind::TEXTURE1D) == D3D12_RTV_DIMENSION_TEXTURE1D);
// Every format maps to the DXGI format of its name.
static_assert(d3d12DxgiFormat(RenderFormat::UNKNOWN) == DXGI_FORMAT_UNKNOWN);
static_assert(d3d12DxgiFormat(RenderFormat::R32G32B32A32_TYPELESS) == DXGI_FORMAT_R32G32B32A32_TYPELESS);
static_assert(d3d12DxgiFormat(RenderFormat::R32G32B32A32_FLOAT) == DXGI_FORMAT_R32G32B32A32_FLOAT);
static_assert(d3d12DxgiFormat(RenderFormat::R32G32B32A32_UINT) == DXGI_FORMAT_R32G32B32A32_UINT);
static_assert(d3d12DxgiFormat(RenderFormat::R32G32B32A32_SINT) == DXGI_FORMAT_R32G32B32A32_SINT);
static_assert(d3d12DxgiFormat(RenderFormat::R32G32B32_TYPELESS) == DXGI_FORMAT_R32G32B32_TYPELESS);
static_assert(d3d12DxgiFormat(RenderFormat::R32G32B32_FLOAT) == DXGI_FORMAT_R32G32B32_FLOAT);
static_assert(d3d12DxgiFormat(RenderFormat::R32G32B32_UINT) == DXGI_FORMAT_R32G32B32_UINT);
static_assert(d3d12DxgiFormat(RenderFormat::R32G32B32_SINT) == DXGI_FORMAT_R32G32B32_SINT);
static_assert(d3d12DxgiFormat(RenderFormat::R16G16B16A16_TYPELESS) == DXGI_FORMAT_R16G16B16A16_TYPELESS);
static_assert(d3d12DxgiFormat(RenderFormat::R16G16B16A16_FLOAT) == DXGI_FORMAT_R16G16B16A16_FLOAT);
static_assert(d3d12DxgiFormat(RenderFormat::R16G16B16A16_UNORM) == DXGI_FORMAT_R16G16B16A16_UNORM);
static_assert(d3d12DxgiFormat(RenderFormat::R16G16B16A16_UINT) == DXGI_FORMAT_R16G16B16A16_UINT);
static_assert(d3d12DxgiFormat(RenderFormat::R16G16B16A16_SNORM) == DXGI_FORMAT_R16G16B16A16_SNORM);
static_assert(d3d12DxgiFormat(RenderFormat::R16G16B16A16_SINT) == DXGI_FORMAT_R16G16B16A16_SINT);
static_assert(d3d12DxgiFormat(RenderFormat::R32G32_TYPELESS) == DXGI_FORMAT_R32G32_TYPELESS);
static_assert(d3d12DxgiFormat(RenderFormat::R32G32_FLOAT) == DXGI_FORMAT_R32G32_FLOAT);
static_assert(d3d12DxgiFormat(RenderFormat::R32G32_UINT) == DXGI_FORMAT_R32G32_UINT);
static_assert(d3d12DxgiFormat(RenderFormat::R32G32_SINT) == DXGI_FORMAT_R32G32_SINT);
static_assert(d3d12DxgiFormat(RenderFormat::R8G8B8A8_TYPELESS) == DXGI_FORMAT_R8G8B8A8_TYPELESS);
static_assert(d3d12DxgiFormat(RenderFormat::R8G8B8A8_UNORM) == DXGI_FORMAT_R8G8B8A8_UNORM);
static_assert(d3d12DxgiFormat(RenderFormat::R8G8B8A8_UINT) == DXGI_FORMAT_R8G8B8A8_UINT);
static_assert(d3d12DxgiFormat(RenderFormat::R8G8B8A8_SNORM) == DXGI_FORMAT_R8G8B8A8_SNORM);
static_assert(d3d12DxgiFormat(RenderFormat::R8G8B8A8_SINT) == DXGI_FORMAT_R8G8B8A8_SINT);
static_assert(d3d12DxgiFormat(RenderFormat::B8G8R8A8_UNORM) == DXGI_FORMAT_B8G8R8A8_UNORM);
static_assert(d3d12DxgiFormat(RenderFormat::R16G16_TYPELESS) == DXGI_FORMAT_R16G16_TYPELESS);
static_assert(d3d12DxgiFormat(RenderFormat::R16G16_FLOAT) == DXGI_FORMAT_R16G16_FLOAT);
static_assert(d3d12DxgiFormat(RenderFormat::R16G16_UNORM) == DXGI_FORMAT_R16G16_UNORM);
static_assert(d3d12DxgiFormat(RenderFormat::R16G16_UINT) == DXGI_FORMAT_R16G16_UINT);
static_assert(d3d12DxgiFormat(RenderFormat::R16G16_SNORM) == DXGI_FORMAT_R16G16_SNORM);
static_assert(d3d12DxgiFormat(RenderFormat::R16G16_SINT) == DXGI_FORMAT_R16G16_SINT);
static_assert(d3d12DxgiFormat(RenderFormat::R32_TYPELESS) == DXGI_FORMAT_R32_TYPELESS);
static_assert(d3d12DxgiFormat(RenderFormat::D32_FLOAT) == DXGI_FORMAT_D32_FLOAT);
// The one pair here whose names differ. The combined depth-stencil format maps to its typeless
// family, because a resource created typeless can be viewed both as D32_FLOAT_S8X24_UINT for depth
// writes and as R32_FLOAT_X8X24_TYPELESS for shader reads.
static_assert(d3d12DxgiFormat(RenderFormat::D32_FLOAT_S8_UINT) == DXGI_FORMAT_R32G8X24_TYPELESS);
static_assert(d3d12DxgiFormat(RenderFormat::R32_FLOAT) == DXGI_FORMAT_R32_FLOAT);
static_assert(d3d12DxgiFormat(RenderFormat::R32_UINT) == DXGI_FORMAT_R32_UINT);
static_assert(d3d12DxgiFormat(RenderFormat::R32_SINT) == DXGI_FORMAT_R32_SINT);
static_assert(d3d12DxgiFormat(RenderFormat::R8G8_TYPELESS) == DXGI_FORMAT_R8G8_TYPELESS);
static_assert(d3d12DxgiFormat(RenderFormat::R8G8_UNORM) == DXGI_FORMAT_R8G8_UNORM);
static_assert(d3d12DxgiFormat(RenderFormat::R8G8_UINT) == DXGI_FORMAT_R8G8_UINT);
static_assert(d3d12DxgiFormat(RenderFormat::R8G8_SNORM) == DXGI_FORMAT_R8G8_SNORM);
static_assert(d3d12DxgiFormat(RenderFormat::R8G8_SINT) == DXGI_FORMAT_R8G8_SINT);
static_assert(d3d12DxgiFormat(RenderFormat::R16_TYPELESS) == DXGI_FORMAT_R16_TYPELESS);
static_assert(d3d12DxgiFormat(RenderFormat::R16_FLOAT) == DXGI_FORMAT_R16_FLOAT);
static_assert(d3d12DxgiFormat(RenderFormat::D16_UNORM) == DXGI_FORMAT_D16_UNORM);
static_assert(d3d12DxgiFormat(RenderFormat::R16_UNORM) == DXGI_FORMAT_R16_UNORM);
static_assert(d3d12DxgiFormat(RenderFormat::R16_UINT) == DXGI_FORMAT_R16_UINT);
static_assert(d3d12DxgiFormat(RenderFormat::R16_SNORM) == DXGI_FORMAT_R16_SNORM);
static_assert(d3d12DxgiFormat(RenderFormat::R16_SINT) == DXGI_FORMAT_R16_SINT);
static_assert(d3d12DxgiFormat(RenderFormat::R8_TYPELESS) == DXGI_FORMAT_R8_TYPELESS);
static_assert(d3d12DxgiFormat(RenderFormat::R8_UNORM) == DXGI_FORMAT_R8_UNORM);
static_assert(d3d12DxgiFormat(RenderFormat::R8_UINT) == DXGI_FORMAT_R8_UINT);
static_assert(d3d12DxgiFormat(RenderFormat::R8_SNORM) == DXGI_FORMAT_R8_SNORM);
static_assert(d3d12DxgiFormat(RenderFormat::R8_SINT) == DXGI_FORMAT_R8_SINT);
static_assert(d3d12DxgiFormat(RenderFormat::BC1_TYPELESS) == DXGI_FORMAT_BC1_TYPELESS);
static_assert(d3d12DxgiFormat(RenderFormat::BC1_UNORM) == DXGI_FORMAT_BC1_UNORM);
static_assert(d3d12DxgiFormat(RenderFormat::BC1_UNORM_SRGB) == DXGI_FORMAT_BC1_UNORM_SRGB);
static_assert(d3d12DxgiFormat(RenderFormat::BC2_TYPELESS) == DXGI_FORMAT_BC2_TYPELESS);
static_assert(d3d12DxgiFormat(RenderFormat::BC2_UNORM) == DXGI_FORMAT_BC2_UNORM);
static_assert(d3d12DxgiFormat(RenderFormat::BC2_UNORM_SRGB) == DXGI_FORMAT_BC2_UNORM_SRGB);
static_assert(d3d12DxgiFormat(RenderFormat::BC3_TYPELESS) == DXGI_FORMAT_BC3_TYPELESS);
static_assert(d3d12DxgiFormat(RenderFormat::BC3_UNORM) == DXGI_FORMAT_BC3_UNORM);
static_assert(d3d12DxgiFormat(RenderFormat::BC3_UNORM_SRGB) == DXGI_FORMAT_BC3_UNORM_SRGB);
static_assert(d3d12DxgiFormat(RenderFormat::BC4_TYPELESS) == DXGI_FORMAT_BC4_TYPELESS);
static_assert(d3d12DxgiFormat(RenderFormat::BC4_UNORM) == DXGI_FORMAT_BC4_UNORM);
static_assert(d3d12DxgiFormat(RenderFormat::BC4_SNORM) == DXGI_FORMAT_BC4_SNORM);
static_assert(d3d12DxgiFormat(RenderFormat::BC5_TYPELESS) == DXGI_FORMAT_BC5_TYPELESS);
static_assert(d3d12DxgiFormat(RenderFormat::BC5_UNORM) == DXGI_FORMAT_BC5_UNORM);
static_assert(d3d12DxgiFormat(RenderFormat::BC5_SNORM) == DXGI_FORMAT_BC5_SNORM);
static_assert(d3d12DxgiFormat(RenderFormat::BC6H_TYPELESS) == DXGI_FORMAT_BC6H_TYPELESS);
static_assert(d3d12DxgiFormat(RenderFormat::BC6H_UF16) == DXGI_FORMAT_BC6H_UF16);
static_assert(d3d12DxgiFormat(RenderFormat::BC6H_SF16) == DXGI_FORMAT_BC6H_SF16);
static_assert(d3d12DxgiFormat(RenderFormat::BC7_TYPELESS) == DXGI_FORMAT_BC7_TYPELESS);
static_assert(d3d12DxgiFormat(RenderFormat::BC7_UNORM) == DXGI_FORMAT_BC7_UNORM);
static_assert(d3d12DxgiFormat(RenderFormat::BC7_UNORM_SRGB) == DXGI_FORMAT_BC7_UNORM_SRGB);
// Texture views start from this mapping, which passes the four components through in their own
// order.
static_assert(D3D12DefaultComponentMapping == D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING);

namespace {

// Constructors can't return an error code, so this message is the one place where the HRESULT
// shows up. The cast matches the %lX specifier; E_FAIL, for example, prints as 0x80004005.
void printCreateFailure(HRESULT res) {
    fprintf(stderr, "CreateResource failed with error code 0x%lX.\n", static_cast<unsigned long>(res));
}

// The cast holds only while the heap numbers equal the SDK's, which the D3D12HeapKind assert above
// checks.
D3D12_HEAP_TYPE heapTypeOf(RenderHeapType type) {
    return static_cast<D3D12_HEAP_TYPE>(d3d12HeapType(type));
}

} // namespace

// Shared by buffers and textures, which differ only in the values passed in. The enum fields are
// plain casts, so a number that doesn't match the SDK headers would go through unnoticed here; the
// asserts above are what catches it.
D3D12_RESOURCE_DESC d3d12ResourceDesc(const D3D12ResourceValues& values) {
    D3D12_RESOURCE_DESC desc = {};
    desc.Dimension = static_cast<D3D12_RESOURCE_DIMENSION>(values.dimension);
    // Zero asks Direct3D 12 to pick the default alignment for the kind of resource.
    desc.Alignment = 0;
    desc.Width = values.width;
    desc.Height = values.height;
    desc.DepthOrArraySize = values.depthOrArraySize;
    desc.MipLevels = values.mipLevels;
    desc.Format = static_cast<DXGI_FORMAT>(values.format);
    desc.SampleDesc.Count = values.sampleCount;
    desc.SampleDesc.Quality = 0;
    // Direct3D 12 requires row-major layout for buffers. UNKNOWN leaves the arrangement of texels
    // to the driver, so such a texture can't be addressed as linear memory.
    desc.Layout = values.rowMajor ? D3D12_TEXTURE_LAYOUT_ROW_MAJOR : D3D12_TEXTURE_LAYOUT_UNKNOWN;
    desc.Flags = static_cast<D3D12_RESOURCE_FLAGS>(values.flags);
    return desc;
}

// Ends in one of two states: allocation and resource both usable, or resource null after a message
// on stderr. The other methods test resource, so a failed buffer can still be mapped, named or
// queried without a crash. The device and pool pointers are borrowed, not owned.
D3D12Buffer::D3D12Buffer(D3D12ResourceDevice* device, D3D12Pool* pool, const RenderBufferDesc& desc)
    : device(device), pool(pool), desc(desc) {
    // A null pool is valid and means that the buffer belongs to no pool. A pool object whose inner
    // pool is empty failed in its own constructor; without this check it would reach the allocator
    // as a null pool, just like a buffer that asked for none.
    if (pool != nullptr && pool->pool == nullptr) {
        printCreateFailure(E_FAIL); // the pool itself failed
        return;
    }
    const D3D12ResourceValues values = d3d12BufferValues(desc);
    const D3D12_RESOURCE_DESC resourceDesc = d3d12ResourceDesc(values);
    D3D12AllocationDesc allocationDesc;
    allocationDesc.committed = desc.committed;
    allocationDesc.heapType = heapTypeOf(desc.heapType);
    allocationDesc.pool = pool != nullptr ? pool->pool.get() : nullptr;
    // The null argument is the optimized clear value, which Direct3D 12 accepts only for
    // render-target and depth-stencil textures.
    const HRESULT res = device->allocator->createResource(
        allocationDesc, resourceDesc, static_cast<D3D12_RESOURCE_STATES>(values.initialState), nullptr, allocation);
    if (FAILED(res)) {
        printCreateFailure(res);
        return;
    }
    // Borrowed from the allocation, so it is valid only as long as the allocation member is.
    resource = allocation->resource();
    // Must equal the state passed to createResource, since a later barrier needs the true current
    // state as its starting point. On failure the field keeps its COMMON default.
    resourceState = values.initialState;
}

D3D12Buffer::~D3D12Buffer() = default; // the allocation releases the resource

// Returns null both for a buffer that failed to create and for a failed Map, so callers have one
// value to test. A null readRange tells Direct3D 12 that the CPU may read the whole subresource; a
// range with begin equal to end says it will read nothing.
void* D3D12Buffer::map(uint32_t subresource, const RenderRange* readRange) {
    if (resource == nullptr) {
        return nullptr;
    }
    // Left uninitialized on purpose when there is no readRange: its address is passed on only if
    // both ends were filled in.
    D3D12_RANGE range;
    if (readRange != nullptr) {
        range.Begin = readRange->begin;
        range.End = readRange->end;
    }
    void* data = nullptr;
    if (FAILED(resource->Map(subresource, readRange != nullptr ? &range : nullptr, &data))) {
        return nullptr;
    }
    return data;
}

// Mirrors map, with the range now telling which bytes the CPU wrote; null means that the whole
// subresource may have changed. Does nothing on a buffer without a resource, whose map returned
// null.
void D3D12Buffer::unmap(uint32_t subresource, const RenderRange* writtenRange) {
    if (resource == nullptr) {
        return;
    }
    D3D12_RANGE range;
    if (writtenRange != nullptr) {
        range.Begin = writtenRange->begin;
        range.End = writtenRange->end;
    }
    resource->Unmap(subresource, writtenRange != nullptr ? &range : nullptr);
}

// The view records just this buffer's address and the format, and creates no Direct3D 12 object.
// The buffer must therefore outlive its views.
std::unique_ptr<RenderBufferFormattedView> D3D12Buffer::createBufferFormattedView(RenderFormat format) {
    return std::make_unique<D3D12BufferFormattedView>(this, format);
}

void D3D12Buffer::setName(const std::string& name) {
    if (resource != nullptr) {
        // SetName takes a wide string. The converted temporary lives until the end of this
        // statement, so the pointer is good for the whole call.
        resource->SetName(d3d12Utf16(name).c_str());
    }
}

// Zero stands for a buffer without a resource; it is the null GPU address.
uint64_t D3D12Buffer::getDeviceAddress() const {
    return resource != nullptr ? resource->GetGPUVirtualAddress() : 0;
}

// Follows the same steps as the buffer constructor, with three differences: the heap type is
// fixed, the starting state is COMMON, and an optimized clear value may be passed along.
D3D12Texture::D3D12Texture(D3D12ResourceDevice* device, D3D12Pool* pool, const RenderTextureDesc& desc)
    : device(device), pool(pool), desc(desc) {
    // The copied description still points at the caller's clear value, which may be gone once this
    // constructor returns. Only the member is cleared: the parameter of the same name hides it,
    // hence this->, and keeps its pointer for the code below.
    this->desc.optimizedClearValue = nullptr;
    if (pool != nullptr && pool->pool == nullptr) {
        printCreateFailure(E_FAIL);
        return;
    }
    const D3D12_RESOURCE_DESC resourceDesc = d3d12ResourceDesc(d3d12TextureValues(desc));
    D3D12_CLEAR_VALUE clearValue = {};
    if (desc.optimizedClearValue != nullptr) {
        clearValue.Format = static_cast<DXGI_FORMAT>(d3d12DxgiFormat(desc.optimizedClearValue->format));
        // The colour is copied as raw bytes, so both sides must have the same size: four floats,
        // 16 bytes. If RenderColor grew or shrank, the build would stop here rather than copy a
        // wrong length.
        static_assert(sizeof(clearValue.Color) == sizeof(RenderColor));
        memcpy(clearValue.Color, &desc.optimizedClearValue->color, sizeof(clearValue.Color));
    }
    D3D12AllocationDesc allocationDesc;
    allocationDesc.committed = desc.committed;
    // A texture description isn't consulted for a heap type; every texture created here asks for
    // the default heap.
    allocationDesc.heapType = D3D12_HEAP_TYPE_DEFAULT;
    allocationDesc.pool = pool != nullptr ? pool->pool.get() : nullptr;
    const HRESULT res =
        device->allocator->createResource(allocationDesc, resourceDesc, D3D12_RESOURCE_STATE_COMMON,
                                          desc.optimizedClearValue != nullptr ? &clearValue : nullptr, allocation);
    if (FAILED(res)) {
        printCreateFailure(res);
        return;
    }
    resource = allocation->resource();
}

// Wraps a resource without taking a reference. The allocation stays empty, so destroying the
// texture releases nothing, and the owner must keep the resource alive meanwhile. Tracking starts
// at COMMON, which has the same value as the PRESENT state of swap-chain buffers.
D3D12Texture::D3D12Texture(D3D12ResourceDevice* device, ID3D12Resource* resource, const RenderTextureDesc& desc)
    : resource(resource), device(device), desc(desc) {
    this->desc.optimizedClearValue = nullptr;
}

D3D12Texture::~D3D12Texture() = default; // swap-chain resources are released by the swap chain

// The view keeps a pointer to this texture, so it must not be used after the texture is gone.
std::unique_ptr<RenderTextureView> D3D12Texture::createTextureView(const RenderTextureViewDesc& viewDesc) {
    return std::make_unique<D3D12TextureView>(this, viewDesc);
}

void D3D12Texture::setName(const std::string& name) {
    if (resource != nullptr) {
        resource->SetName(d3d12Utf16(name).c_str());
    }
}

// Combines the texture's description with the requested view once and stores the results, so a
// later change to either description does not reach the view. The texture must not be null, but
// its resource isn't touched, so a view can be built even over a texture that failed to create.
D3D12TextureView::D3D12TextureView(D3D12Texture* texture, const RenderTextureViewDesc& desc)
    : texture(texture), desc(desc), dimension(desc.dimension) {
    const D3D12TextureViewValues values = d3d12TextureViewValues(texture->desc, desc);
    dxgiFormat = values.format;
    mipLevels = values.mipLevels;
    mipSlice = values.mipSlice;
    arraySize = values.arraySize;
    arrayIndex = values.arrayIndex;
    componentMapping = values.componentMapping;
}

D3D12Pool::D3D12Pool(D3D12ResourceDevice* device, const RenderPoolDesc& desc) : device(device), desc(desc) {
    D3D12MemoryPoolDesc poolDesc;
    poolDesc.linear = desc.useLinearAlgorithm;
    // With the fallback flag set, a GPU_UPLOAD pool uses custom heap properties that the device
    // derives from the upload type. Other pools just name their heap type and leave the remaining
    // properties at their defaults.
    if (desc.heapType == RenderHeapType::GPU_UPLOAD && device->gpuUploadHeapFallback) {
        poolDesc.heapProperties = d3d12CustomHeapProperties(device->d3d, D3D12_HEAP_TYPE_UPLOAD);
    } else {
        poolDesc.heapProperties.Type = heapTypeOf(desc.heapType);
    }
    if (desc.allowOnlyBuffers) {
        // Denying both classes of texture leaves buffers as the only resources the heap may hold,
        // which is the same combination as D3D12_HEAP_FLAG_ALLOW_ONLY_BUFFERS.
        poolDesc.heapFlags = D3D12_HEAP_FLAG_DENY_RT_DS_TEXTURES | D3D12_HEAP_FLAG_DENY_NON_RT_DS_TEXTURES;
    }
    poolDesc.minBlockCount = desc.minBlockCount;
    poolDesc.maxBlockCount = desc.maxBlockCount;
    const HRESULT res = device->allocator->createPool(poolDesc, pool);
    if (FAILED(res)) {
        fprintf(stderr, "CreatePool failed with error code 0x%lX.\n", static_cast<unsigned long>(res));
        // An empty inner pool is the failure mark that the buffer and texture constructors test,
        // so it is enforced here whatever createPool left behind.
        pool.reset();
    }
}

// The result is never null, even when creation fails; check the buffer's resource instead. Passing
// this makes the buffer point back at the pool.
std::unique_ptr<RenderBuffer> D3D12Pool::createBuffer(const RenderBufferDesc& bufferDesc) {
    return std::make_unique<D3D12Buffer>(device, this, bufferDesc);
}

// Reports failure the same way as createBuffer, through a null resource in the returned texture.
std::unique_ptr<RenderTexture> D3D12Pool::createTexture(const RenderTextureDesc& textureDesc) {
    return std::make_unique<D3D12Texture>(device, this, textureDesc);
}

} // namespace tavel
