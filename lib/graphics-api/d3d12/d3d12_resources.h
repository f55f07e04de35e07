#pragma once
// Buffers, textures, their views and pools, with the Direct3D 12 state each
// resource was last transitioned to (barriers and the swap chain change it).
#include "d3d12_common.h"
#include "d3d12_resource_logic.h"
#include "memory/d3d12_memory.h"
#include "render_interface.h"

#include <memory>
#include <string>

namespace tavel {

struct D3D12Pool;

// What resources need of their device; the device fills it, tests make one
// over the base device interface.
struct D3D12ResourceDevice {
    ID3D12Device* d3d = nullptr;
    D3D12MemoryAllocator* allocator = nullptr;
    bool gpuUploadHeapFallback = false;
    D3D12Pool* customUploadPool = nullptr; // GPU_UPLOAD buffers on devices with the fallback
};

struct D3D12Buffer : RenderBuffer {
    ID3D12Resource* resource = nullptr;
    uint32_t resourceState = D3D12_RESOURCE_STATE_COMMON;
    D3D12ResourceDevice* device = nullptr;
    std::unique_ptr<D3D12Allocation> allocation;
    D3D12Pool* pool = nullptr;
    RenderBufferDesc desc;

    D3D12Buffer(D3D12ResourceDevice* device, D3D12Pool* pool, const RenderBufferDesc& desc);
    ~D3D12Buffer() override;
    void* map(uint32_t subresource, const RenderRange* readRange) override;
    void unmap(uint32_t subresource, const RenderRange* writtenRange) override;
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) override;
    void setName(const std::string& name) override;
    uint64_t getDeviceAddress() const override;
};

struct D3D12BufferFormattedView : RenderBufferFormattedView {
    RenderFormat format = RenderFormat::UNKNOWN;
    D3D12Buffer* buffer = nullptr;
    D3D12BufferFormattedView(D3D12Buffer* buffer, RenderFormat format) : format(format), buffer(buffer) {}
};

struct D3D12Texture : RenderTexture {
    ID3D12Resource* resource = nullptr;
    uint32_t resourceState = D3D12_RESOURCE_STATE_COMMON;
    RenderTextureLayout layout = RenderTextureLayout::UNKNOWN;
    D3D12ResourceDevice* device = nullptr;
    std::unique_ptr<D3D12Allocation> allocation;
    D3D12Pool* pool = nullptr;
    RenderTextureDesc desc; // its optimized clear value is not kept

    D3D12Texture(D3D12ResourceDevice* device, D3D12Pool* pool, const RenderTextureDesc& desc);
    // A texture over a resource someone else owns the memory of (swap-chain buffers).
    D3D12Texture(D3D12ResourceDevice* device, ID3D12Resource* resource, const RenderTextureDesc& desc);
    ~D3D12Texture() override;
    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc& desc) override;
    void setName(const std::string& name) override;
};

struct D3D12TextureView : RenderTextureView {
    D3D12Texture* texture = nullptr;
    uint32_t dxgiFormat = 0;
    RenderTextureViewDesc desc;
    RenderTextureViewDimension dimension = RenderTextureViewDimension::UNKNOWN;
    uint32_t mipLevels = 0;
    uint32_t mipSlice = 0;
    uint32_t arraySize = 0;
    uint32_t arrayIndex = 0;
    uint32_t componentMapping = D3D12DefaultComponentMapping;

    D3D12TextureView(D3D12Texture* texture, const RenderTextureViewDesc& desc);
};

struct D3D12Pool : RenderPool {
    std::unique_ptr<D3D12MemoryPool> pool;
    D3D12ResourceDevice* device = nullptr;
    RenderPoolDesc desc;

    D3D12Pool(D3D12ResourceDevice* device, const RenderPoolDesc& desc);
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
};

D3D12_RESOURCE_DESC d3d12ResourceDesc(const D3D12ResourceValues& values);

} // namespace tavel
