/*
 * Records copy, resolve and query commands into a Vulkan command buffer on behalf of the generic
 * render interface. The methods cast the interface objects they are given to their Vulkan types,
 * fill in region structs and hand them to a vkCmd call, so the data moves when the command buffer
 * executes, not when the method returns. The buffer and texture copies first end the active render
 * pass, because Vulkan allows no copy commands inside one. Image layouts come from the state kept
 * on each texture, and the copies add no barriers, so a texture must already be in a layout fit
 * for the transfer.
 */
#include "vulkan_buffer.h"
#include "vulkan_command_list.h"
#include "vulkan_framebuffer.h"
#include "vulkan_texture.h"
#include "vulkan_translations.h"

#include <algorithm>

namespace tavel {

namespace {
// Rounds a texel count up to whole 4-texel blocks: 5 becomes 8, and 8 stays 8. Zero stays zero,
// which matters because Vulkan reads a zero row length or image height as tightly packed.
uint32_t roundUpToBlock(uint32_t value) {
    return (value + 3) & ~3u;
}

// The regions of a copy between a footprint and a subresource. A copy between a
// buffer and an image takes one aspect per region, so a depth-stencil texture
// gets two: the depth plane (4 bytes a texel) at the footprint's offset, the
// stencil plane (1 byte a texel) right after it.
struct FootprintRegions {
    // Only the first count entries are filled in. With a count of 1 the second entry is left
    // uninitialized, so readers must go by count.
    VkBufferImageCopy regions[2];
    uint32_t count = 1;
};

// Serves both copy directions, since VkBufferImageCopy names a buffer side and an image side
// rather than a source and a destination. The footprint is the buffer side and the subresource the
// image side, whichever way the data moves; textureOffset and extent apply to the image.
FootprintRegions footprintRegions(const RenderTextureCopyLocation& footprint,
                                  const RenderTextureCopyLocation& subresource, VkOffset3D textureOffset,
                                  VkExtent3D extent) {
    const VulkanTexture* texture = static_cast<const VulkanTexture*>(subresource.texture);
    const bool blocks = RenderFormatIsBlockCompressed(texture->desc.format);
    VkBufferImageCopy region = {};
    region.bufferOffset = footprint.placedFootprint.offset;
    // Vulkan counts the row length and image height in texels, not bytes, and wants multiples of
    // the block size for block-compressed formats. A row width of 10 thus becomes 12.
    region.bufferRowLength =
        blocks ? roundUpToBlock(footprint.placedFootprint.rowWidth) : footprint.placedFootprint.rowWidth;
    region.bufferImageHeight =
        blocks ? roundUpToBlock(footprint.placedFootprint.height) : footprint.placedFootprint.height;
    region.imageSubresource.aspectMask = vulkanTextureBarrierAspect(texture->desc);
    region.imageSubresource.mipLevel = subresource.subresource.mipLevel;
    region.imageSubresource.baseArrayLayer = subresource.subresource.arrayIndex;
    region.imageSubresource.layerCount = 1;
    region.imageOffset = textureOffset;
    region.imageExtent = extent;
    FootprintRegions out;
    out.regions[0] = region;
    const VkImageAspectFlags both = VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    // A texture with only one of these aspects, or with color, skips this and keeps its single
    // region.
    if ((region.imageSubresource.aspectMask & both) == both) {
        out.regions[0].imageSubresource.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
        out.regions[1] = region;
        out.regions[1].imageSubresource.aspectMask = VK_IMAGE_ASPECT_STENCIL_BIT;
        // Zero means tightly packed, so the extent gives the real row length. The 64-bit types
        // keep the product below from wrapping: 32768 by 32768 texels at 4 bytes each is already
        // 2^32.
        const uint64_t rowLength = region.bufferRowLength != 0 ? region.bufferRowLength : extent.width;
        const uint64_t imageHeight = region.bufferImageHeight != 0 ? region.bufferImageHeight : extent.height;
        // With a footprint offset of 0, a row length of 256, a height of 128 and a depth of 1, the
        // stencil plane starts at 256 * 128 * 1 * 4 = 131072.
        out.regions[1].bufferOffset = region.bufferOffset + rowLength * imageHeight * extent.depth * 4;
        out.count = 2;
    }
    return out;
}
} // namespace

void VulkanCommandList::copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer,
                                         uint64_t size) {
    endActiveRenderPass();
    // VkBufferCopy lists the source offset first, the reverse of this method's parameter order.
    // The size is in bytes, and Vulkan requires it to be above zero.
    VkBufferCopy region = {srcBuffer.offset, dstBuffer.offset, size};
    vkCmdCopyBuffer(vk, static_cast<const VulkanBuffer*>(srcBuffer.ref)->vk,
                    static_cast<const VulkanBuffer*>(dstBuffer.ref)->vk, 1, &region);
}

// Picks the Vulkan command from the pair of location types: footprint to subresource uploads, the
// reverse reads back, and two subresources copy image to image. Two footprints match no branch, so
// no copy is recorded for them.
void VulkanCommandList::copyTextureRegion(const RenderTextureCopyLocation& dstLocation,
                                          const RenderTextureCopyLocation& srcLocation, uint32_t dstX, uint32_t dstY,
                                          uint32_t dstZ, const RenderBox* srcBox) {
    endActiveRenderPass();
    const VkOffset3D dstOffset = {int32_t(dstX), int32_t(dstY), int32_t(dstZ)};
    if (dstLocation.type == RenderTextureCopyType::SUBRESOURCE &&
        srcLocation.type == RenderTextureCopyType::PLACED_FOOTPRINT) {
        const VulkanTexture* dstTexture = static_cast<const VulkanTexture*>(dstLocation.texture);
        // On upload the footprint's own size is the extent, and srcBox is not consulted.
        const VkExtent3D extent = {srcLocation.placedFootprint.width, srcLocation.placedFootprint.height,
                                   srcLocation.placedFootprint.depth};
        const FootprintRegions copy = footprintRegions(srcLocation, dstLocation, dstOffset, extent);
        vkCmdCopyBufferToImage(vk, static_cast<const VulkanBuffer*>(srcLocation.buffer)->vk, dstTexture->vk,
                               toVkImageLayout(dstTexture->textureLayout), copy.count, copy.regions);
    } else if (dstLocation.type == RenderTextureCopyType::PLACED_FOOTPRINT &&
               srcLocation.type == RenderTextureCopyType::SUBRESOURCE) {
        // Read back: the footprint receives the box of the source (or all of
        // its level) at its own origin.
        const VulkanTexture* srcTexture = static_cast<const VulkanTexture*>(srcLocation.texture);
        const uint32_t mip = srcLocation.subresource.mipLevel;
        VkOffset3D srcOffset = {0, 0, 0};
        // Each level halves the size but stops at 1: a 256x64 texture at mip 7 gives 2x1, since 64
        // >> 7 is 0.
        VkExtent3D extent = {std::max(srcTexture->desc.width >> mip, 1u), std::max(srcTexture->desc.height >> mip, 1u),
                             std::max(srcTexture->desc.depth >> mip, 1u)};
        if (srcBox != nullptr) {
            // The right, bottom and back edges are exclusive, so left 16 and right 48 give a width
            // of 32. No edge may lie before its opposite, or the cast to unsigned turns the
            // negative difference into a huge extent.
            srcOffset = {srcBox->left, srcBox->top, srcBox->front};
            extent = {uint32_t(srcBox->right - srcBox->left), uint32_t(srcBox->bottom - srcBox->top),
                      uint32_t(srcBox->back - srcBox->front)};
        }
        const FootprintRegions copy = footprintRegions(dstLocation, srcLocation, srcOffset, extent);
        vkCmdCopyImageToBuffer(vk, srcTexture->vk, toVkImageLayout(srcTexture->textureLayout),
                               static_cast<const VulkanBuffer*>(dstLocation.buffer)->vk, copy.count, copy.regions);
    } else if (dstLocation.type == RenderTextureCopyType::SUBRESOURCE &&
               srcLocation.type == RenderTextureCopyType::SUBRESOURCE) {
        const VulkanTexture* dstTexture = static_cast<const VulkanTexture*>(dstLocation.texture);
        const VulkanTexture* srcTexture = static_cast<const VulkanTexture*>(srcLocation.texture);
        VkImageCopy region = {};
        // Unlike a copy to or from a buffer, an image copy may name depth and stencil together, so
        // one region is enough.
        region.srcSubresource.aspectMask = vulkanTextureBarrierAspect(srcTexture->desc);
        region.srcSubresource.mipLevel = srcLocation.subresource.mipLevel;
        region.srcSubresource.baseArrayLayer = srcLocation.subresource.arrayIndex;
        region.srcSubresource.layerCount = 1;
        region.dstSubresource.aspectMask = vulkanTextureBarrierAspect(dstTexture->desc);
        region.dstSubresource.mipLevel = dstLocation.subresource.mipLevel;
        region.dstSubresource.baseArrayLayer = dstLocation.subresource.arrayIndex;
        region.dstSubresource.layerCount = 1;
        region.dstOffset = dstOffset;
        if (srcBox != nullptr) {
            region.srcOffset = {srcBox->left, srcBox->top, srcBox->front};
            region.extent = {uint32_t(srcBox->right - srcBox->left), uint32_t(srcBox->bottom - srcBox->top),
                             uint32_t(srcBox->back - srcBox->front)};
        } else {
            region.srcOffset = {0, 0, 0};
            region.extent = {srcTexture->desc.width, srcTexture->desc.height, srcTexture->desc.depth};
        }
        vkCmdCopyImage(vk, srcTexture->vk, toVkImageLayout(srcTexture->textureLayout), dstTexture->vk,
                       toVkImageLayout(dstTexture->textureLayout), 1, &region);
    }
}

// Copies from the start of both buffers for the full size of the destination. The source must be
// at least that large: a 1024-byte destination takes the first 1024 bytes of a 4096-byte source.
void VulkanCommandList::copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) {
    endActiveRenderPass();
    const VulkanBuffer* dst = static_cast<const VulkanBuffer*>(dstBuffer);
    const VulkanBuffer* src = static_cast<const VulkanBuffer*>(srcBuffer);
    VkBufferCopy region = {0, 0, dst->desc.size};
    vkCmdCopyBuffer(vk, src->vk, dst->vk, 1, &region);
}

// Copies one region per mip level, taking both the number of levels and their sizes from the
// destination. The source therefore needs at least as many levels, each at least as large.
void VulkanCommandList::copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    endActiveRenderPass();
    const VulkanTexture* dst = static_cast<const VulkanTexture*>(dstTexture);
    const VulkanTexture* src = static_cast<const VulkanTexture*>(srcTexture);
    // The vector comes back emptied, so regions from an earlier call cannot slip in. Nothing else
    // on this thread may ask for scratch of the same element type until the command below has read
    // it.
    std::vector<VkImageCopy>& regions = threadScratch<VkImageCopy>();
    for (uint32_t i = 0; i < dst->desc.mipLevels; i++) {
        VkImageCopy region = {};
        // The fields are aspect, mip level, first array layer and layer count.
        region.srcSubresource = {vulkanTextureBarrierAspect(src->desc), i, 0, 1};
        region.dstSubresource = {vulkanTextureBarrierAspect(dst->desc), i, 0, 1};
        region.extent = {std::max(dst->desc.width >> i, 1u), std::max(dst->desc.height >> i, 1u),
                         std::max(dst->desc.depth >> i, 1u)};
        regions.push_back(region);
    }
    vkCmdCopyImage(vk, src->vk, toVkImageLayout(src->textureLayout), dst->vk, toVkImageLayout(dst->textureLayout),
                   uint32_t(regions.size()), regions.data());
}

// The whole-texture case of resolveTextureRegion: no source rectangle and a destination offset of
// zero.
void VulkanCommandList::resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    resolveTextureRegion(dstTexture, 0, 0, srcTexture, nullptr, RenderResolveMode::AVERAGE);
}

// Resolves multisampled source texels into the destination, with one region per destination mip
// level. The size of srcRect also decides how much of the destination is written, starting at
// dstX, dstY.
void VulkanCommandList::resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                                             const RenderTexture* srcTexture, const RenderRect* srcRect,
                                             RenderResolveMode) {
    const VulkanTexture* dst = static_cast<const VulkanTexture*>(dstTexture);
    const VulkanTexture* src = static_cast<const VulkanTexture*>(srcTexture);
    std::vector<VkImageResolve>& regions = threadScratch<VkImageResolve>();
    for (uint32_t i = 0; i < dst->desc.mipLevels; i++) {
        VkImageResolve region = {};
        region.srcSubresource = {vulkanTextureBarrierAspect(src->desc), i, 0, 1};
        region.dstSubresource = {vulkanTextureBarrierAspect(dst->desc), i, 0, 1};
        region.dstOffset = {int32_t(dstX), int32_t(dstY), 0};
        if (srcRect != nullptr) {
            region.srcOffset = {srcRect->left, srcRect->top, 0};
            region.extent = {uint32_t(srcRect->right - srcRect->left), uint32_t(srcRect->bottom - srcRect->top),
                             dst->desc.depth};
        } else {
            // srcOffset keeps the zeros from the initializer. The extent is the destination's full
            // size, so without a rectangle dstX and dstY must be 0 for the region to fit.
            region.extent = {dst->desc.width, dst->desc.height, dst->desc.depth};
        }
        regions.push_back(region);
    }
    vkCmdResolveImage(vk, src->vk, toVkImageLayout(src->textureLayout), dst->vk, toVkImageLayout(dst->textureLayout),
                      uint32_t(regions.size()), regions.data());
}

// A first index of 4 and a count of 2 reset queries 4 and 5. Vulkan requires a query to be reset
// before it is written again.
void VulkanCommandList::resetQueryPool(const RenderQueryPool* queryPool, uint32_t queryFirstIndex,
                                       uint32_t queryCount) {
    vkCmdResetQueryPool(vk, static_cast<const VulkanQueryPool*>(queryPool)->vk, queryFirstIndex, queryCount);
}

// The bottom-of-pipe stage means the time is taken once earlier commands have finished, not when
// this one is reached. The difference between two such timestamps therefore covers the work
// recorded between them.
void VulkanCommandList::writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) {
    vkCmdWriteTimestamp(vk, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, static_cast<const VulkanQueryPool*>(queryPool)->vk,
                        queryIndex);
}

} // namespace tavel
