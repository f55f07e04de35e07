/*
 * Records rendering, compute, copy and ray tracing work into one Direct3D 12 command list behind
 * the RenderCommandList interface. Recording sits between begin and end. Direct3D 12 binds root
 * arguments against the current root signature, so a pipeline layout goes first, then push
 * constants and descriptor sets, then the draw or dispatch. The active members hold the layouts,
 * pipeline and fixed state in force on the list, and two private helpers take a layout and a
 * graphics flag so that both bind points can share them.
 */
#pragma once
// Command lists: barriers from the states each resource remembers, root
// signatures and descriptor tables over the device's two shader-visible heaps,
// small caches of pipeline state, copies, resolves, queries and ray tracing.
#include "d3d12_common.h"
#include "d3d12_framebuffer.h"
#include "d3d12_queue.h"
#include "d3d12_resources.h"

namespace tavel {

// Held only by pointer here, so the header does not need their definitions.
struct D3D12PipelineLayout;
struct D3D12GraphicsPipeline;

// Direct3D 12 lets only one thread at a time record into a list, and the cached state below has no
// lock of its own, so the same rule holds for the whole object.
struct D3D12CommandList : RenderCommandList {
    ID3D12GraphicsCommandList* d3d = nullptr;
    // Later revisions of the same interface: sample positions and region resolves need
    // ID3D12GraphicsCommandList1, while ray tracing dispatches and acceleration structure builds
    // need ID3D12GraphicsCommandList4.
    ID3D12GraphicsCommandList1* d3d1 = nullptr;
    ID3D12GraphicsCommandList4* d3d4 = nullptr;
    // Backs the recorded commands. Direct3D 12 forbids resetting an allocator while the GPU may
    // still execute commands recorded from it.
    ID3D12CommandAllocator* commandAllocator = nullptr;
    D3D12CommandQueue* queue = nullptr;
    const D3D12Framebuffer* targetFramebuffer = nullptr;
    bool targetFramebufferSamplePositionsSet = false;
    bool open = false;
    // Only two layouts are tracked, because Direct3D 12 has two sets of root arguments. Ray
    // tracing dispatches read the compute set.
    const D3D12PipelineLayout* activeComputePipelineLayout = nullptr;
    const D3D12PipelineLayout* activeGraphicsPipelineLayout = nullptr;
    const D3D12GraphicsPipeline* activeGraphicsPipeline = nullptr;
    // Direct3D 12 starts each recording with no descriptor heaps bound, and descriptor tables can
    // only be set once the heaps are.
    bool descriptorHeapsSet = false;
    // Zero is the undefined primitive topology, which is also what a freshly reset Direct3D 12
    // list has.
    uint32_t activeTopology = 0;
    uint32_t activeStencilReference = 0;
    bool activeSamplePositions = false;

    D3D12CommandList(ID3D12Device* device, D3D12CommandQueue* queue);
    ~D3D12CommandList() override;
    // A copy would share the raw interface pointers and the allocator while its cached state
    // drifted apart from the real list.
    D3D12CommandList(const D3D12CommandList&) = delete;
    D3D12CommandList& operator=(const D3D12CommandList&) = delete;
    // The pointer starts out null, so this is false until a command list has been stored. Check it
    // after construction.
    bool isValid() const { return d3d != nullptr; }

    void begin() override;
    void end() override;
    void barriers(RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers, uint32_t bufferBarriersCount,
                  const RenderTextureBarrier* textureBarriers, uint32_t textureBarriersCount) override;
    void dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) override;
    void traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferReference shaderBindingTable,
                   const RenderShaderBindingGroupsInfo& shaderBindingGroupsInfo) override;
    void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
                       uint32_t startInstanceLocation) override;
    // Direct3D 12 adds baseVertexLocation to each index before fetching: with a base of 100, index
    // 3 reads vertex 103. It is signed, so it may also shift indices down.
    void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndexLocation,
                              int32_t baseVertexLocation, uint32_t startInstanceLocation) override;
    void setPipeline(const RenderPipeline* pipeline) override;
    void setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    // A root descriptor is a bare GPU address without a heap slot or a size, so the hardware
    // cannot clamp reads past the end of the buffer.
    void setGraphicsRootDescriptor(RenderBufferReference bufferReference, uint32_t rootDescriptorIndex) override;
    void setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setIndexBuffer(const RenderIndexBufferView* view) override;
    void setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                          const RenderInputSlot* inputSlots) override;
    void setViewports(const RenderViewport* viewports, uint32_t count) override;
    void setScissors(const RenderRect* scissorRects, uint32_t count) override;
    void setFramebuffer(const RenderFramebuffer* framebuffer) override;
    // Calls have no effect here. The bias used by a draw comes from its pipeline state.
    void setDepthBias(float, float, float) override {}
    // Defaults as in RenderCommandList, for calls on this class.
    void clearColor(uint32_t attachmentIndex = 0, RenderColor colorValue = {}, const RenderRect* clearRects = nullptr,
                    uint32_t clearRectsCount = 0) override;
    void clearDepthStencil(bool clearDepth = true, bool clearStencil = false, float depthValue = 1.0f,
                           uint32_t stencilValue = 0, const RenderRect* clearRects = nullptr,
                           uint32_t clearRectsCount = 0) override;
    void copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer, uint64_t size) override;
    // For Direct3D 12 a null source box stands for the whole source subresource.
    void copyTextureRegion(const RenderTextureCopyLocation& dstLocation, const RenderTextureCopyLocation& srcLocation,
                           uint32_t dstX = 0, uint32_t dstY = 0, uint32_t dstZ = 0,
                           const RenderBox* srcBox = nullptr) override;
    void copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) override;
    void copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) override;
    void resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) override;
    void resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                              const RenderTexture* srcTexture, const RenderRect* srcRect,
                              RenderResolveMode resolveMode) override;
    void buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                            RenderBufferReference scratchBuffer,
                            const RenderBottomLevelASBuildInfo& buildInfo) override;
    void buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                         RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                         const RenderTopLevelASBuildInfo& buildInfo) override;
    void discardTexture(const RenderTexture* texture) override;
    // Direct3D 12 queries have no reset step, so callers may keep the call for other back ends and
    // nothing is recorded.
    void resetQueryPool(const RenderQueryPool*, uint32_t, uint32_t) override {}
    void writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) override;

    // Programmable sample positions of multisampled depth targets.
    void setSamplePositions(const D3D12Texture* texture);
    // Sample positions are state of the command list and outlast a single draw, so custom ones
    // must be reset before work that expects the standard pattern.
    void resetSamplePositions();
    // Before draws and clears: the bound depth target's sample positions.
    void applyFramebufferSamplePositions();

private:
    // The flag chooses between the graphics and compute root arguments, and the layout must be the
    // one active on that same side, since root parameter indices only have meaning within their
    // own root signature.
    void setDescriptorSet(bool graphics, const D3D12PipelineLayout* layout, RenderDescriptorSet* descriptorSet,
                          uint32_t setIndex);
    void setPushConstants(bool graphics, const D3D12PipelineLayout* layout, uint32_t rangeIndex, const void* data,
                          uint32_t offset, uint32_t size);
    // Takes no arguments, so all it can work from is the state held by the list. Framebuffer,
    // layout and pipeline therefore have to be set before a draw.
    void prepareDraw();
};

// A Direct3D 12 copy location names either a subresource of a texture or a placed footprint in a
// buffer. It holds a plain resource pointer and no reference, so the resource must outlive its
// use.
D3D12_TEXTURE_COPY_LOCATION d3d12CopyLocation(const RenderTextureCopyLocation& location);

} // namespace tavel
