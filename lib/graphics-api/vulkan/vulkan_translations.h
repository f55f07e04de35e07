/*
 * Declares stateless lookups that can be called in any order and need no device. The result has to
 * be checked by the caller, since failure shows only in the returned value.
 */
#pragma once
// The fixed translations from the interface's values to Vulkan's. Values
// outside a table give the table's stated fallback, usually VK_*_MAX_ENUM.
#include "vulkan_common.h"

namespace tavel {

// Equals the MAX_ENUM member of Vulkan's enums, so results can be compared with either.
constexpr uint32_t VulkanMaxEnum = 0x7FFFFFFF;

// Formats and layouts fall back to their UNDEFINED value, not to VulkanMaxEnum.
VkFormat toVkFormat(RenderFormat format);
VkImageLayout toVkImageLayout(RenderTextureLayout layout);
VkDescriptorType toVkDescriptorType(RenderDescriptorRangeType type);
// Both stage functions give 0 for input they do not know.
VkShaderStageFlags toVkShaderStageFlags(RenderShaderStageFlags flags);
VkShaderStageFlagBits toVkRaytracingShaderStage(RenderRaytracingPipelineLibrarySymbolType type);
VkImageType toVkImageType(RenderTextureDimension dimension);
VkImageTiling toVkImageTiling(RenderTextureArrangement arrangement);
// The two overloads differ only in the dimension type; cube views come only from the second.
VkImageViewType toVkImageViewType(RenderTextureDimension dimension, uint32_t arraySize);
VkImageViewType toVkImageViewType(RenderTextureViewDimension dimension, uint32_t arraySize);
VkImageAspectFlags toVkTextureAspect(RenderTextureFlags flags);
// Falls back to IDENTITY.
VkComponentSwizzle toVkComponentSwizzle(RenderSwizzle swizzle);
VkAccelerationStructureTypeKHR toVkAccelerationStructureType(RenderAccelerationStructureType type);
VkFilter toVkFilter(RenderFilter filter);
VkSamplerMipmapMode toVkMipmapMode(RenderMipmapMode mode);
VkSamplerAddressMode toVkAddressMode(RenderTextureAddressMode mode);
VkCompareOp toVkCompareOp(RenderComparisonFunction function);
VkBorderColor toVkBorderColor(RenderBorderColor color);
VkPrimitiveTopology toVkPrimitiveTopology(RenderPrimitiveTopology topology);
VkCullModeFlags toVkCullMode(RenderCullMode mode);
VkFrontFace toVkFrontFace(RenderFrontFace face);
VkVertexInputRate toVkVertexInputRate(RenderInputSlotClassification classification);
VkStencilOp toVkStencilOp(RenderStencilOp op);
VkBlendOp toVkBlendOp(RenderBlendOperation op);
VkBlendFactor toVkBlendFactor(RenderBlend blend);
VkLogicOp toVkLogicOp(RenderLogicOperation op);

} // namespace tavel
