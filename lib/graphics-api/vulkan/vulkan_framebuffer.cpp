/*
 * Builds the render pass and framebuffer for a set of colour and depth attachments, and turns GPU
 * timestamps into nanoseconds. The framebuffer constructor gathers image views, attachment
 * descriptions and references in matching order, colours first and depth last, then creates the
 * render pass and from it the framebuffer. A failed creation is printed and leaves its handle
 * null, which the destructors check. The query pool stands apart: it fetches raw ticks into its
 * own vector and converts them there in place.
 */
#include "vulkan_framebuffer.h"
#include "vulkan_device.h"
#include "vulkan_pipeline.h"
#include "vulkan_texture.h"
#include "vulkan_translations.h"

namespace tavel {

// Textures and caller-supplied views are borrowed: this object keeps raw pointers and handles to
// them, so they must outlive it.
VulkanFramebuffer::VulkanFramebuffer(VulkanDevice* device, const RenderFramebufferDesc& desc)
    : device(device), depthAttachmentReadOnly(desc.depthAttachmentReadOnly) {
    std::vector<VkImageView> imageViews;
    std::vector<VkAttachmentDescription> attachments;
    std::vector<VkAttachmentReference> colorReferences;

    for (uint32_t i = 0; i < desc.colorAttachmentsCount; i++) {
        const VulkanTexture* texture;
        VkImageView imageView;
        RenderFormat format;
        const VulkanTextureView* view = desc.colorAttachmentViews != nullptr
                                            ? static_cast<const VulkanTextureView*>(desc.colorAttachmentViews[i])
                                            : nullptr;
        // A view takes the place of the plain texture for its slot. The render pass must use the
        // view's format, which can differ from the texture's. A null entry in the view array falls
        // back to the texture at the same index.
        if (view != nullptr) {
            texture = view->texture;
            imageView = view->vk;
            format = view->desc.format;
        } else {
            texture = static_cast<const VulkanTexture*>(desc.colorAttachments[i]);
            imageView = texture->imageView;
            format = texture->desc.format;
        }
        colorAttachments.push_back(texture);
        imageViews.push_back(imageView);
        // The first colour attachment sets the framebuffer size; depth sets it only when there are
        // no colours.
        if (i == 0) {
            width = texture->desc.width;
            height = texture->desc.height;
        }
        colorReferences.push_back({i, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
        attachments.push_back(vulkanAttachment(
            toVkFormat(format), VkSampleCountFlagBits(texture->desc.multisampling.sampleCount),
            VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_STORE_OP_STORE, false));
    }

    VkAttachmentReference depthReference = {};
    const bool hasDepth = desc.depthAttachment != nullptr || desc.depthAttachmentView != nullptr;
    if (hasDepth) {
        VulkanTexture* texture;
        VkImageView imageView;
        RenderTextureViewDesc viewDesc;
        if (desc.depthAttachmentView != nullptr) {
            const VulkanTextureView* view = static_cast<const VulkanTextureView*>(desc.depthAttachmentView);
            texture = view->texture;
            imageView = view->vk;
            viewDesc = view->desc;
        } else {
            texture = const_cast<VulkanTexture*>(static_cast<const VulkanTexture*>(desc.depthAttachment));
            imageView = texture->imageView;
            // Apart from the format, the fields filled in here matter only if the combined-format
            // branch below builds a view from them.
            viewDesc.format = texture->desc.format;
            switch (texture->desc.dimension) {
            case RenderTextureDimension::TEXTURE_1D:
                viewDesc.dimension = RenderTextureViewDimension::TEXTURE_1D;
                break;
            case RenderTextureDimension::TEXTURE_2D:
                viewDesc.dimension = RenderTextureViewDimension::TEXTURE_2D;
                break;
            case RenderTextureDimension::TEXTURE_3D:
                viewDesc.dimension = RenderTextureViewDimension::TEXTURE_3D;
                break;
            default:
                viewDesc.dimension = RenderTextureViewDimension::UNKNOWN;
                break;
            }
            viewDesc.mipLevels = 0xFFFFFFFFu;
            viewDesc.arraySize = 0xFFFFFFFFu;
        }
        if (viewDesc.format == RenderFormat::D32_FLOAT_S8_UINT) {
            // The attachment of a combined format needs both aspects, or its
            // stencil could be neither cleared nor tested.
            ownedDepthAttachmentView = std::make_unique<VulkanTextureView>(
                texture, viewDesc, VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT);
            // This replaces even a view passed in by the caller, so the framebuffer then refers to
            // a view that this object has to keep alive.
            imageView = ownedDepthAttachmentView->vk;
        }
        depthAttachment = texture;
        imageViews.push_back(imageView);
        if (desc.colorAttachmentsCount == 0) {
            width = texture->desc.width;
            height = texture->desc.height;
        }
        const VkImageLayout depthLayout = depthAttachmentReadOnly ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
                                                                  : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        // Depth is pushed after the colours, so its index equals their count: with two colours at
        // 0 and 1, depth is attachment 2.
        depthReference = {desc.colorAttachmentsCount, depthLayout};
        // The none operations need both a read-only attachment and device support. A plain store
        // counts as a write to the image even when no draw changes it.
        const bool none = depthAttachmentReadOnly && device->loadStoreOpNoneSupported;
        attachments.push_back(vulkanAttachment(
            toVkFormat(viewDesc.format), VkSampleCountFlagBits(texture->desc.multisampling.sampleCount), depthLayout,
            none ? VK_ATTACHMENT_LOAD_OP_NONE_EXT : VK_ATTACHMENT_LOAD_OP_LOAD,
            none ? VK_ATTACHMENT_STORE_OP_NONE : VK_ATTACHMENT_STORE_OP_STORE, true));
    }

    renderPass = vulkanCreateRenderPass(device, attachments, colorReferences, hasDepth ? &depthReference : nullptr);
    // vk stays null on this path too, so a null vk covers a failure of either step.
    if (renderPass == VK_NULL_HANDLE) return;

    VkFramebufferCreateInfo framebufferInfo = {};
    framebufferInfo.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    framebufferInfo.renderPass = renderPass;
    framebufferInfo.attachmentCount = uint32_t(imageViews.size());
    framebufferInfo.pAttachments = imageViews.empty() ? nullptr : imageViews.data();
    framebufferInfo.width = width;
    framebufferInfo.height = height;
    framebufferInfo.layers = 1;
    VkResult res = vkCreateFramebuffer(device->vk, &framebufferInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateFramebuffer", res);
        vk = VK_NULL_HANDLE;
    }
}

// The framebuffer goes before the render pass and the owned view it was created from. Borrowed
// textures and views are left alone.
VulkanFramebuffer::~VulkanFramebuffer() {
    if (vk != VK_NULL_HANDLE) vkDestroyFramebuffer(device->vk, vk, nullptr);
    if (renderPass != VK_NULL_HANDLE) vkDestroyRenderPass(device->vk, renderPass, nullptr);
    ownedDepthAttachmentView.reset();
}

uint32_t VulkanFramebuffer::getWidth() const {
    return width;
}

uint32_t VulkanFramebuffer::getHeight() const {
    return height;
}

const RenderTexture* VulkanFramebuffer::getColorTexture(uint32_t index) const {
    return index < colorAttachments.size() ? colorAttachments[index] : nullptr;
}

uint64_t timestampTicksToNanoseconds(uint64_t ticks, float timestampPeriod) {
    const uint64_t multiplier = uint64_t(double(timestampPeriod) * 65536.0);
    return uint64_t((static_cast<unsigned __int128>(ticks) * multiplier) >> 16);
}

VulkanQueryPool::VulkanQueryPool(VulkanDevice* device, uint32_t queryCount) : device(device) {
    VkQueryPoolCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
    createInfo.queryType = VK_QUERY_TYPE_TIMESTAMP;
    createInfo.queryCount = queryCount;
    VkResult res = vkCreateQueryPool(device->vk, &createInfo, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateQueryPool", res);
        vk = VK_NULL_HANDLE;
        return;
    }
    // Sized only after the pool exists, so a failed pool reports a count of zero and queryResults
    // returns at once.
    results.resize(queryCount, 0);
}

VulkanQueryPool::~VulkanQueryPool() {
    if (vk != VK_NULL_HANDLE) vkDestroyQueryPool(device->vk, vk, nullptr);
}

// Does not wait for the GPU: if a query is not yet available, the call returns VK_NOT_READY, which
// takes the error path and skips the conversion. A successful fetch overwrites every entry with
// fresh ticks, so repeated calls do not convert a value twice.
void VulkanQueryPool::queryResults() {
    if (results.empty()) return;
    VkResult res = vkGetQueryPoolResults(device->vk, vk, 0, uint32_t(results.size()), results.size() * sizeof(uint64_t),
                                         results.data(), sizeof(uint64_t), VK_QUERY_RESULT_64_BIT);
    if (res != VK_SUCCESS) {
        printVulkanError("vkGetQueryPoolResults", res);
        return;
    }
    const float period = device->physicalDeviceProperties.limits.timestampPeriod;
    for (uint64_t& result : results) result = timestampTicksToNanoseconds(result, period);
}

// The pointer refers to this pool's own storage: it is valid for getCount() entries while the pool
// lives, and the next queryResults changes the values behind it.
const uint64_t* VulkanQueryPool::getResults() const {
    return results.data();
}

uint32_t VulkanQueryPool::getCount() const {
    return uint32_t(results.size());
}

} // namespace tavel
