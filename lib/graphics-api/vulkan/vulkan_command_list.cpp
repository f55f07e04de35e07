/*
 * Records draws, dispatches, clears, bindings and barriers into a single primary command buffer
 * that the list owns together with its pool. Render passes open lazily: setFramebuffer only stores
 * the target, draws and clears open the pass through checkActiveRenderPass, and barriers,
 * setFramebuffer and end close it. Push constants and descriptor sets use the pipeline layout
 * stored for their bind point, so the layout must be set first; without one they are ignored.
 * Barrier source state lives on the resources and changes while recording, so lists that share a
 * resource must execute in the order they were recorded.
 */
#include "vulkan_command_list.h"
#include "vulkan_buffer.h"
#include "vulkan_descriptor_set.h"
#include "vulkan_device.h"
#include "vulkan_framebuffer.h"
#include "vulkan_pipeline.h"
#include "vulkan_queue.h"
#include "vulkan_texture.h"
#include "vulkan_translations.h"

namespace tavel {

namespace {
// Different tags select different instantiations of threadScratch for the same element type, which
// keeps the rectangles of colour clears apart from those of depth clears.
enum ScratchTag { ColorClearTag = 20, DepthClearTag };

// These masks narrow a push constant range to the stages of one bind point; see pushConstants.
constexpr VkShaderStageFlags ComputeStages = VK_SHADER_STAGE_COMPUTE_BIT;
constexpr VkShaderStageFlags GraphicsStages = VK_SHADER_STAGE_ALL_GRAPHICS;
constexpr VkShaderStageFlags RaytracingStages = 0x3F00;

// Converts edges to offset and extent: left 10, top 20, right 110, bottom 70 becomes offset (10,
// 20) and extent 100 by 50. Right and bottom must not be smaller than left and top, since a
// negative difference would wrap to a huge unsigned extent.
VkRect2D toVkRect(const RenderRect& rect) {
    return {{rect.left, rect.top}, {uint32_t(rect.right - rect.left), uint32_t(rect.bottom - rect.top)}};
}
} // namespace

// Expands the coarse barrier stages into Vulkan stage bits. NONE gives 0, which is why barriers
// adds a top or bottom of pipe bit to the result.
VkPipelineStageFlags toVkPipelineStages(RenderBarrierStages stages, const RenderDeviceCapabilities& capabilities) {
    VkPipelineStageFlags flags = 0;
    if (stages & RenderBarrierStage::GRAPHICS) {
        flags |= VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_VERTEX_INPUT_BIT |
                 VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                 VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT |
                 VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        // Vulkan forbids naming the geometry stage in a barrier when that feature is not enabled;
        // the ray tracing stages below are guarded for the same reason.
        if (capabilities.geometryShader) flags |= VK_PIPELINE_STAGE_GEOMETRY_SHADER_BIT;
    }
    if (stages & RenderBarrierStage::COMPUTE) {
        flags |= VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
        // COMPUTE also stands for ray tracing shaders and acceleration structure builds, so a
        // COMPUTE barrier orders that work too.
        if (capabilities.raytracing) {
            flags |=
                VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR | VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR;
        }
    }
    // COPY includes the host stage, so CPU access to mapped memory is covered along with GPU
    // transfers.
    if (stages & RenderBarrierStage::COPY) flags |= VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT;
    return flags;
}

// Creates a pool for this list alone. Vulkan pools need external synchronization, so not sharing
// one means that two lists can record on different threads without locking a pool. On failure the
// handles stay null, and the destructor skips them. The queue pointer is borrowed and must outlive
// the list, because the device is reached through it.
VulkanCommandList::VulkanCommandList(VulkanCommandQueue* commandQueue) : commandQueue(commandQueue) {
    VulkanDevice* vulkanDevice = device();
    VkCommandPoolCreateInfo poolInfo = {};
    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Needed because begin resets the command buffer individually instead of resetting the pool.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    // A command buffer can be submitted only to queues of its pool's family, so the family has to
    // match the queue this list was created for.
    poolInfo.queueFamilyIndex = vulkanDevice->queueFamilyIndices[queueFamilySlot(commandQueue->type)];
    VkResult res = vkCreateCommandPool(vulkanDevice->vk, &poolInfo, nullptr, &commandPool);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateCommandPool", res);
        commandPool = VK_NULL_HANDLE;
        return;
    }
    VkCommandBufferAllocateInfo allocateInfo = {};
    allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocateInfo.commandPool = commandPool;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocateInfo.commandBufferCount = 1;
    res = vkAllocateCommandBuffers(vulkanDevice->vk, &allocateInfo, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkAllocateCommandBuffers", res);
        vk = VK_NULL_HANDLE;
    }
}

VulkanCommandList::~VulkanCommandList() {
    VulkanDevice* vulkanDevice = device();
    // The command buffer goes back to the pool before the pool itself is destroyed; afterwards its
    // handle would no longer be valid.
    if (vk != VK_NULL_HANDLE) vkFreeCommandBuffers(vulkanDevice->vk, commandPool, 1, &vk);
    if (commandPool != VK_NULL_HANDLE) vkDestroyCommandPool(vulkanDevice->vk, commandPool, nullptr);
}

VulkanDevice* VulkanCommandList::device() const {
    return commandQueue->device;
}

// Discards the previous recording and starts a new one. The GPU must have finished with the
// command buffer, since Vulkan does not allow resetting one that is still pending.
void VulkanCommandList::begin() {
    vkResetCommandBuffer(vk, 0);
    VkCommandBufferBeginInfo beginInfo = {};
    beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    // One-time submit means that the list has to be recorded again before each submission.
    beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    VkResult res = vkBeginCommandBuffer(vk, &beginInfo);
    if (res != VK_SUCCESS) printVulkanError("vkBeginCommandBuffer", res);
}

void VulkanCommandList::end() {
    // Vulkan does not allow a command buffer to end inside a render pass, so one left open by the
    // last draw or clear is closed first.
    endActiveRenderPass();
    VkResult res = vkEndCommandBuffer(vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkEndCommandBuffer", res);
        return;
    }
    // Bindings do not carry over into the next recording, so the stored target and layouts are
    // dropped. After begin, the caller has to set the framebuffer and pipeline layouts again.
    targetFramebuffer = nullptr;
    activeComputePipelineLayout = nullptr;
    activeGraphicsPipelineLayout = nullptr;
    activeRaytracingPipelineLayout = nullptr;
}

// Opens a render pass on the stored framebuffer unless one is already open, so consecutive draws
// share a single pass. Without a framebuffer it does nothing.
void VulkanCommandList::checkActiveRenderPass() {
    if (activeRenderPass != VK_NULL_HANDLE || targetFramebuffer == nullptr) return;
    VkRenderPassBeginInfo beginInfo = {};
    beginInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    beginInfo.renderPass = targetFramebuffer->renderPass;
    beginInfo.framebuffer = targetFramebuffer->vk;
    beginInfo.renderArea.offset = {0, 0};
    // The pass covers the whole framebuffer. No clear values are passed, because clears are
    // recorded as separate commands inside the pass.
    beginInfo.renderArea.extent = {targetFramebuffer->width, targetFramebuffer->height};
    vkCmdBeginRenderPass(vk, &beginInfo, VK_SUBPASS_CONTENTS_INLINE);
    activeRenderPass = targetFramebuffer->renderPass;
}

// Safe to call at any time: without an open pass it returns at once. The target framebuffer is
// kept, so the next draw or clear reopens a pass on it.
void VulkanCommandList::endActiveRenderPass() {
    if (activeRenderPass == VK_NULL_HANDLE) return;
    vkCmdEndRenderPass(vk);
    activeRenderPass = VK_NULL_HANDLE;
}

// Makes later work in the given stages wait for the stages each resource was last used in, and
// moves textures to their new layouts. For example, a new buffer starts at NONE; after a COPY
// barrier, a COMPUTE barrier on it waits for the transfer and host stages.
void VulkanCommandList::barriers(RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers,
                                 uint32_t bufferBarriersCount, const RenderTextureBarrier* textureBarriers,
                                 uint32_t textureBarriersCount) {
    if (bufferBarriersCount == 0 && textureBarriersCount == 0) return;
    // General barriers do not belong inside a render pass, where Vulkan permits them only for
    // declared subpass self-dependencies. The next draw or clear reopens the pass.
    endActiveRenderPass();

    const RenderDeviceCapabilities& capabilities = device()->capabilities;
    // The broadest access masks are used on both sides, so the stage masks alone decide how narrow
    // the dependency is.
    constexpr VkAccessFlags allAccess = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    // Keeps the source mask non-zero when no resource has been used yet, as core Vulkan barriers
    // do not accept an empty stage mask.
    VkPipelineStageFlags srcStages = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;

    // Entries are only appended and the count is taken from size(), so this relies on
    // threadScratch handing back an empty vector.
    std::vector<VkBufferMemoryBarrier>& vkBufferBarriers = threadScratch<VkBufferMemoryBarrier>();
    for (uint32_t i = 0; i < bufferBarriersCount; i++) {
        VulkanBuffer* buffer = static_cast<VulkanBuffer*>(bufferBarriers[i].buffer);
        VkBufferMemoryBarrier barrier = {};
        barrier.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
        barrier.srcAccessMask = allAccess;
        barrier.dstAccessMask = allAccess;
        // Ignored family indices mean that no queue ownership is transferred.
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.buffer = buffer->vk;
        barrier.offset = 0;
        barrier.size = buffer->desc.size;
        vkBufferBarriers.push_back(barrier);
        // The old stages must be read before the next line replaces them, otherwise the barrier
        // would wait for its own destination stages.
        srcStages |= toVkPipelineStages(buffer->barrierStages, capabilities);
        buffer->barrierStages = stages;
    }

    std::vector<VkImageMemoryBarrier>& vkImageBarriers = threadScratch<VkImageMemoryBarrier>();
    for (uint32_t i = 0; i < textureBarriersCount; i++) {
        VulkanTexture* texture = static_cast<VulkanTexture*>(textureBarriers[i].texture);
        VkImageMemoryBarrier barrier = {};
        barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        barrier.srcAccessMask = allAccess;
        barrier.dstAccessMask = allAccess;
        // The old layout comes from the state tracked on the texture. It has to match the image's
        // real layout when the command runs, or the contents are not preserved.
        barrier.oldLayout = toVkImageLayout(texture->textureLayout);
        barrier.newLayout = toVkImageLayout(textureBarriers[i].layout);
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = texture->vk;
        barrier.subresourceRange.aspectMask = vulkanTextureBarrierAspect(texture->desc);
        barrier.subresourceRange.baseMipLevel = 0;
        // All mip levels and array layers change together, because the texture tracks one layout
        // for the whole image.
        barrier.subresourceRange.levelCount = texture->desc.mipLevels;
        barrier.subresourceRange.baseArrayLayer = 0;
        barrier.subresourceRange.layerCount = texture->desc.arraySize;
        vkImageBarriers.push_back(barrier);
        srcStages |= toVkPipelineStages(texture->barrierStages, capabilities);
        texture->textureLayout = textureBarriers[i].layout;
        texture->barrierStages = stages;
    }

    // The bottom of pipe bit keeps the destination mask non-zero when stages is NONE.
    const VkPipelineStageFlags dstStages =
        toVkPipelineStages(stages, capabilities) | VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    vkCmdPipelineBarrier(vk, srcStages, dstStages, 0, 0, nullptr, uint32_t(vkBufferBarriers.size()),
                         vkBufferBarriers.empty() ? nullptr : vkBufferBarriers.data(), uint32_t(vkImageBarriers.size()),
                         vkImageBarriers.empty() ? nullptr : vkImageBarriers.data());
}

void VulkanCommandList::dispatch(uint32_t threadGroupCountX, uint32_t threadGroupCountY, uint32_t threadGroupCountZ) {
    vkCmdDispatch(vk, threadGroupCountX, threadGroupCountY, threadGroupCountZ);
}

// Opens the render pass on demand, so a framebuffer must have been set since begin. Bindings made
// earlier stay in effect, as they belong to the command buffer and not to the pass.
void VulkanCommandList::drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount,
                                      uint32_t startVertexLocation, uint32_t startInstanceLocation) {
    checkActiveRenderPass();
    vkCmdDraw(vk, vertexCountPerInstance, instanceCount, startVertexLocation, startInstanceLocation);
}

void VulkanCommandList::drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
                                             uint32_t startIndexLocation, int32_t baseVertexLocation,
                                             uint32_t startInstanceLocation) {
    checkActiveRenderPass();
    vkCmdDrawIndexed(vk, indexCountPerInstance, instanceCount, startIndexLocation, baseVertexLocation,
                     startInstanceLocation);
}

// Binds to the point given by the pipeline's own type. The matching pipeline layout is not taken
// from the pipeline; the caller sets it separately through the set...PipelineLayout methods.
void VulkanCommandList::setPipeline(const RenderPipeline* pipeline) {
    const VulkanPipeline* vulkanPipeline = static_cast<const VulkanPipeline*>(pipeline);
    switch (vulkanPipeline->type) {
    case RenderPipelineType::COMPUTE:
        vkCmdBindPipeline(vk, VK_PIPELINE_BIND_POINT_COMPUTE, vulkanPipeline->handle());
        break;
    case RenderPipelineType::GRAPHICS:
        vkCmdBindPipeline(vk, VK_PIPELINE_BIND_POINT_GRAPHICS, vulkanPipeline->handle());
        break;
    case RenderPipelineType::RAYTRACING:
        vkCmdBindPipeline(vk, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, vulkanPipeline->handle());
        break;
    default:
        break;
    }
}

// Writes relative to the chosen range. For a range at offset 16 with 32 bytes, offset 4 and size 8
// write bytes 20 to 27, while offset 0 and size 0 write all 32 bytes from 16. rangeIndex is not
// checked and must exist in the layout.
void VulkanCommandList::pushConstants(const VulkanPipelineLayout* layout, VkShaderStageFlags bindPointStages,
                                      uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    if (layout == nullptr) return;
    const VkPushConstantRange& range = layout->pushConstantRanges[rangeIndex];
    // Only stages that are both in the range and in the current bind point are updated.
    vkCmdPushConstants(vk, layout->vk, range.stageFlags & bindPointStages, range.offset + offset,
                       size != 0 ? size : range.size, data);
}

// Shared by the three bind points. The descriptor set is dereferenced and must not be null, while
// a missing layout makes the call do nothing.
void VulkanCommandList::bindDescriptorSet(VkPipelineBindPoint bindPoint, const VulkanPipelineLayout* layout,
                                          RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    if (layout == nullptr) return;
    VkDescriptorSet set = static_cast<VulkanDescriptorSet*>(descriptorSet)->vk;
    vkCmdBindDescriptorSets(vk, bindPoint, layout->vk, setIndex, 1, &set, 0, nullptr);
}

// Only stores the layout, since Vulkan has no command for it; later push constant and descriptor
// set calls pass it along. The pointer is borrowed and must stay valid while it is in use here.
void VulkanCommandList::setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeComputePipelineLayout = static_cast<const VulkanPipelineLayout*>(pipelineLayout);
}

void VulkanCommandList::setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    pushConstants(activeComputePipelineLayout, ComputeStages, rangeIndex, data, offset, size);
}

void VulkanCommandList::setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(VK_PIPELINE_BIND_POINT_COMPUTE, activeComputePipelineLayout, descriptorSet, setIndex);
}

void VulkanCommandList::setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeGraphicsPipelineLayout = static_cast<const VulkanPipelineLayout*>(pipelineLayout);
}

void VulkanCommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                                 uint32_t size) {
    pushConstants(activeGraphicsPipelineLayout, GraphicsStages, rangeIndex, data, offset, size);
}

void VulkanCommandList::setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, activeGraphicsPipelineLayout, descriptorSet, setIndex);
}

void VulkanCommandList::setGraphicsRootDescriptor(RenderBufferReference, uint32_t) {}

void VulkanCommandList::setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeRaytracingPipelineLayout = static_cast<const VulkanPipelineLayout*>(pipelineLayout);
}

void VulkanCommandList::setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                                   uint32_t size) {
    pushConstants(activeRaytracingPipelineLayout, RaytracingStages, rangeIndex, data, offset, size);
}

void VulkanCommandList::setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, activeRaytracingPipelineLayout, descriptorSet, setIndex);
}

void VulkanCommandList::setIndexBuffer(const RenderIndexBufferView* view) {
    // A null view leaves the current index buffer bound.
    if (view == nullptr) return;
    const VulkanBuffer* buffer = static_cast<const VulkanBuffer*>(view->buffer.ref);
    VkIndexType indexType;
    switch (view->format) {
    case RenderFormat::R32_UINT:
        indexType = VK_INDEX_TYPE_UINT32;
        break;
    case RenderFormat::R16_UINT:
        indexType = VK_INDEX_TYPE_UINT16;
        break;
    case RenderFormat::R8_UINT:
        // Eight-bit indices depend on the indexTypeUint8 device feature.
        indexType = VK_INDEX_TYPE_UINT8_EXT;
        break;
    default:
        indexType = VK_INDEX_TYPE_MAX_ENUM;
        break;
    }
    vkCmdBindIndexBuffer(vk, buffer != nullptr ? buffer->vk : VK_NULL_HANDLE, view->buffer.offset, indexType);
}

// Binds viewCount consecutive slots from startSlot on. Empty views still add an entry, because
// buffers and offsets are matched to slots by position.
void VulkanCommandList::setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                                         const RenderInputSlot*) {
    if (views == nullptr || viewCount == 0) return;
    VulkanDevice* vulkanDevice = device();
    std::vector<VkBuffer>& buffers = threadScratch<VkBuffer>();
    std::vector<VkDeviceSize>& offsets = threadScratch<VkDeviceSize>();
    for (uint32_t i = 0; i < viewCount; i++) {
        const VulkanBuffer* buffer = static_cast<const VulkanBuffer*>(views[i].buffer.ref);
        if (buffer != nullptr) {
            buffers.push_back(buffer->vk);
        } else if (!vulkanDevice->nullDescriptorSupported && vulkanDevice->nullBuffer != nullptr) {
            buffers.push_back(static_cast<const VulkanBuffer*>(vulkanDevice->nullBuffer.get())->vk);
        } else {
            buffers.push_back(VK_NULL_HANDLE);
        }
        offsets.push_back(views[i].buffer.offset);
    }
    vkCmdBindVertexBuffers(vk, startSlot, viewCount, buffers.data(), offsets.data());
}

void VulkanCommandList::setViewports(const RenderViewport* viewports, uint32_t count) {
    // The single-viewport path below passes the caller's memory straight to Vulkan, so the two
    // structs must agree in size and also in field order, which this check cannot tell.
    static_assert(sizeof(RenderViewport) == sizeof(VkViewport));
    if (count == 1) {
        vkCmdSetViewport(vk, 0, 1, reinterpret_cast<const VkViewport*>(viewports));
        return;
    }
    std::vector<VkViewport>& vkViewports = threadScratch<VkViewport>();
    for (uint32_t i = 0; i < count; i++) {
        const RenderViewport& v = viewports[i];
        vkViewports.push_back({v.x, v.y, v.width, v.height, v.minDepth, v.maxDepth});
    }
    vkCmdSetViewport(vk, 0, count, vkViewports.data());
}

// A single rectangle is converted on the stack; several go through the scratch vector. Each one
// follows the edge order that toVkRect requires.
void VulkanCommandList::setScissors(const RenderRect* scissorRects, uint32_t count) {
    if (count == 1) {
        const VkRect2D rect = toVkRect(scissorRects[0]);
        vkCmdSetScissor(vk, 0, 1, &rect);
        return;
    }
    std::vector<VkRect2D>& rects = threadScratch<VkRect2D>();
    for (uint32_t i = 0; i < count; i++) rects.push_back(toVkRect(scissorRects[i]));
    vkCmdSetScissor(vk, 0, count, rects.data());
}

void VulkanCommandList::setFramebuffer(const RenderFramebuffer* framebuffer) {
    // The open pass belongs to the previous framebuffer and must end before the target changes.
    // The new pass starts only with the next draw or clear, which leaves room for barriers in
    // between.
    endActiveRenderPass();
    targetFramebuffer = static_cast<const VulkanFramebuffer*>(framebuffer);
}

void VulkanCommandList::setDepthBias(float depthBias, float depthBiasClamp, float slopeScaledDepthBias) {
    vkCmdSetDepthBias(vk, depthBias, depthBiasClamp, slopeScaledDepthBias);
}

namespace {
// Builds the clear areas; a count of zero means the whole framebuffer. Each entry covers one layer
// starting at layer 0. The returned reference is to scratch storage, so it should be used before
// the same tag is requested again.
template <int Tag>
std::vector<VkClearRect>& clearRectangles(const VulkanFramebuffer* framebuffer, const RenderRect* rects,
                                          uint32_t count) {
    std::vector<VkClearRect>& clearRects = threadScratch<VkClearRect, Tag>();
    if (count == 0) {
        clearRects.push_back({{{0, 0}, {framebuffer->width, framebuffer->height}}, 0, 1});
    } else {
        for (uint32_t i = 0; i < count; i++) clearRects.push_back({toVkRect(rects[i]), 0, 1});
    }
    return clearRects;
}
} // namespace

// Clears through vkCmdClearAttachments, which is valid only inside a render pass, so the pass is
// opened first. A framebuffer must be set. attachmentIndex counts the colour attachments of the
// subpass, not all attachments of the framebuffer.
void VulkanCommandList::clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect* clearRects,
                                   uint32_t clearRectsCount) {
    checkActiveRenderPass();
    std::vector<VkClearRect>& rects = clearRectangles<ColorClearTag>(targetFramebuffer, clearRects, clearRectsCount);
    VkClearAttachment attachment = {};
    attachment.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    attachment.colorAttachment = attachmentIndex;
    attachment.clearValue.color = {{colorValue.r, colorValue.g, colorValue.b, colorValue.a}};
    vkCmdClearAttachments(vk, 1, &attachment, uint32_t(rects.size()), rects.data());
}

// Works like clearColor, but for the chosen aspects of the depth attachment. At least one of
// clearDepth and clearStencil must be true, since Vulkan requires a non-empty aspect mask.
void VulkanCommandList::clearDepthStencil(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                                          const RenderRect* clearRects, uint32_t clearRectsCount) {
    checkActiveRenderPass();
    std::vector<VkClearRect>& rects = clearRectangles<DepthClearTag>(targetFramebuffer, clearRects, clearRectsCount);
    VkClearAttachment attachment = {};
    if (clearDepth) attachment.aspectMask |= VK_IMAGE_ASPECT_DEPTH_BIT;
    if (clearStencil) attachment.aspectMask |= VK_IMAGE_ASPECT_STENCIL_BIT;
    // Both values are always filled in, but Vulkan uses only those whose aspect is selected, so
    // clearing depth alone leaves the stencil contents as they are.
    attachment.clearValue.depthStencil = {depthValue, stencilValue};
    vkCmdClearAttachments(vk, 1, &attachment, uint32_t(rects.size()), rects.data());
}

void VulkanCommandList::discardTexture(const RenderTexture*) {}

} // namespace tavel
