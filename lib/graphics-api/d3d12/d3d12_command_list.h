#pragma once
// Command lists: barriers from the states each resource remembers, copies,
// resolves and the fixed-function state, with the operations' own signatures
// from RenderCommandList. Pipelines, descriptor sets, framebuffers and
// queries are bound by the rest of the back end as it is built.
#include "d3d12_common.h"
#include "d3d12_framebuffer.h"
#include "d3d12_queue.h"
#include "d3d12_resources.h"

namespace tavel {

struct D3D12CommandList {
    ID3D12GraphicsCommandList* d3d = nullptr;
    ID3D12GraphicsCommandList1* d3d1 = nullptr;
    ID3D12GraphicsCommandList4* d3d4 = nullptr;
    ID3D12CommandAllocator* commandAllocator = nullptr;
    D3D12CommandQueue* queue = nullptr;
    const D3D12Framebuffer* targetFramebuffer = nullptr;
    bool open = false;
    bool activeSamplePositions = false;
    bool targetFramebufferSamplePositionsSet = false;
    uint32_t activeTopology = 0;
    uint32_t activeStencilReference = 0;

    D3D12CommandList(ID3D12Device* device, D3D12CommandQueue* queue);
    ~D3D12CommandList();
    D3D12CommandList(const D3D12CommandList&) = delete;
    D3D12CommandList& operator=(const D3D12CommandList&) = delete;
    bool isValid() const { return d3d != nullptr; }

    void begin();
    void end();
    void barriers(RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers, uint32_t bufferBarriersCount,
                  const RenderTextureBarrier* textureBarriers, uint32_t textureBarriersCount);
    void setViewports(const RenderViewport* viewports, uint32_t count);
    void setScissors(const RenderRect* scissorRects, uint32_t count);
    void copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer, uint64_t size);
    void copyTextureRegion(const RenderTextureCopyLocation& dstLocation, const RenderTextureCopyLocation& srcLocation,
                           uint32_t dstX = 0, uint32_t dstY = 0, uint32_t dstZ = 0, const RenderBox* srcBox = nullptr);
    void copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer);
    void copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture);
    void resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture);
    void resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                              const RenderTexture* srcTexture, const RenderRect* srcRect,
                              RenderResolveMode resolveMode);
    void discardTexture(const RenderTexture* texture);
    void setDepthBias(float, float, float) {}
    void setFramebuffer(const RenderFramebuffer* framebuffer);
    void clearColor(uint32_t attachmentIndex = 0, RenderColor colorValue = {}, const RenderRect* clearRects = nullptr,
                    uint32_t clearRectsCount = 0);
    void clearDepthStencil(bool clearDepth = true, bool clearStencil = false, float depthValue = 1.0f,
                           uint32_t stencilValue = 0, const RenderRect* clearRects = nullptr,
                           uint32_t clearRectsCount = 0);
    void resetQueryPool(const RenderQueryPool*, uint32_t, uint32_t) {}
    void writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex);
    // Before draws and clears: the bound depth target's sample positions.
    void applyFramebufferSamplePositions();

    // Programmable sample positions of multisampled depth targets.
    void setSamplePositions(const D3D12Texture* texture);
    void resetSamplePositions();
};

D3D12_TEXTURE_COPY_LOCATION d3d12CopyLocation(const RenderTextureCopyLocation& location);

} // namespace tavel
