/*
 * Turns the renderer's own enum and flag values into the Vulkan values that stand for them. Apart
 * from a few one-line choices and the shader-stage mask, which is built bit by bit, each function
 * is a switch over one input, with no shared state, no Vulkan call and no error report. A value
 * without a case comes back as a fallback the caller must recognise, so a new interface value
 * needs a case here before it can reach Vulkan. The functions stand alone, except that the view
 * type of a texture dimension is worked out by the overload for view dimensions.
 */
#include "vulkan_translations.h"

namespace tavel {

namespace {
// Gives the out-of-table marker in the enum type the caller returns. Vulkan's headers end each
// enum with a MAX_ENUM member of 0x7FFFFFFF, so the cast stays within the enum's range and the
// result equals that member. It marks a failed lookup and is no valid argument to a Vulkan call.
template <typename T> constexpr T maxEnum() {
    return T(VulkanMaxEnum);
}
} // namespace

// Vulkan has no typeless formats, so each typeless value listed here shares the case of one
// concrete format: float for the 32-bit and 16-bit channel layouts, UNORM for the 8-bit ones and
// for the block formats other than BC6H. A view that needs another reading of the same bits has to
// name its format itself.
VkFormat toVkFormat(RenderFormat format) {
    using F = RenderFormat;
    switch (format) {
    case F::R32G32B32A32_TYPELESS:
    case F::R32G32B32A32_FLOAT:
        return VK_FORMAT_R32G32B32A32_SFLOAT;
    case F::R32G32B32A32_UINT:
        return VK_FORMAT_R32G32B32A32_UINT;
    case F::R32G32B32A32_SINT:
        return VK_FORMAT_R32G32B32A32_SINT;
    case F::R32G32B32_TYPELESS:
    case F::R32G32B32_FLOAT:
        return VK_FORMAT_R32G32B32_SFLOAT;
    case F::R32G32B32_UINT:
        return VK_FORMAT_R32G32B32_UINT;
    case F::R32G32B32_SINT:
        return VK_FORMAT_R32G32B32_SINT;
    case F::R16G16B16A16_TYPELESS:
    case F::R16G16B16A16_FLOAT:
        return VK_FORMAT_R16G16B16A16_SFLOAT;
    case F::R16G16B16A16_UNORM:
        return VK_FORMAT_R16G16B16A16_UNORM;
    case F::R16G16B16A16_UINT:
        return VK_FORMAT_R16G16B16A16_UINT;
    case F::R16G16B16A16_SNORM:
        return VK_FORMAT_R16G16B16A16_SNORM;
    case F::R16G16B16A16_SINT:
        return VK_FORMAT_R16G16B16A16_SINT;
    case F::R32G32_TYPELESS:
    case F::R32G32_FLOAT:
        return VK_FORMAT_R32G32_SFLOAT;
    case F::R32G32_UINT:
        return VK_FORMAT_R32G32_UINT;
    case F::R32G32_SINT:
        return VK_FORMAT_R32G32_SINT;
    case F::R8G8B8A8_TYPELESS:
    case F::R8G8B8A8_UNORM:
        return VK_FORMAT_R8G8B8A8_UNORM;
    case F::R8G8B8A8_UINT:
        return VK_FORMAT_R8G8B8A8_UINT;
    case F::R8G8B8A8_SNORM:
        return VK_FORMAT_R8G8B8A8_SNORM;
    case F::R8G8B8A8_SINT:
        return VK_FORMAT_R8G8B8A8_SINT;
    case F::B8G8R8A8_UNORM:
        return VK_FORMAT_B8G8R8A8_UNORM;
    case F::R16G16_TYPELESS:
    case F::R16G16_FLOAT:
        return VK_FORMAT_R16G16_SFLOAT;
    case F::R16G16_UNORM:
        return VK_FORMAT_R16G16_UNORM;
    case F::R16G16_UINT:
        return VK_FORMAT_R16G16_UINT;
    case F::R16G16_SNORM:
        return VK_FORMAT_R16G16_SNORM;
    case F::R16G16_SINT:
        return VK_FORMAT_R16G16_SINT;
    // The typeless form becomes a colour format. Vulkan keeps depth formats apart from colour
    // ones, so a depth target has to ask for D32_FLOAT by name; the same holds for R16_TYPELESS
    // and D16_UNORM below.
    case F::R32_TYPELESS:
    case F::R32_FLOAT:
        return VK_FORMAT_R32_SFLOAT;
    case F::D32_FLOAT:
        return VK_FORMAT_D32_SFLOAT;
    case F::D32_FLOAT_S8_UINT:
        return VK_FORMAT_D32_SFLOAT_S8_UINT;
    case F::R32_UINT:
        return VK_FORMAT_R32_UINT;
    case F::R32_SINT:
        return VK_FORMAT_R32_SINT;
    case F::R8G8_TYPELESS:
    case F::R8G8_UNORM:
        return VK_FORMAT_R8G8_UNORM;
    case F::R8G8_UINT:
        return VK_FORMAT_R8G8_UINT;
    case F::R8G8_SNORM:
        return VK_FORMAT_R8G8_SNORM;
    case F::R8G8_SINT:
        return VK_FORMAT_R8G8_SINT;
    case F::R16_TYPELESS:
    case F::R16_FLOAT:
        return VK_FORMAT_R16_SFLOAT;
    case F::D16_UNORM:
        return VK_FORMAT_D16_UNORM;
    case F::R16_UNORM:
        return VK_FORMAT_R16_UNORM;
    case F::R16_UINT:
        return VK_FORMAT_R16_UINT;
    case F::R16_SNORM:
        return VK_FORMAT_R16_SNORM;
    case F::R16_SINT:
        return VK_FORMAT_R16_SINT;
    case F::R8_TYPELESS:
    case F::R8_UNORM:
        return VK_FORMAT_R8_UNORM;
    case F::R8_UINT:
        return VK_FORMAT_R8_UINT;
    case F::R8_SNORM:
        return VK_FORMAT_R8_SNORM;
    case F::R8_SINT:
        return VK_FORMAT_R8_SINT;
    // The RGBA variants of BC1 are chosen over Vulkan's RGB ones, so the one-bit alpha a block can
    // carry is kept when sampled.
    case F::BC1_TYPELESS:
    case F::BC1_UNORM:
        return VK_FORMAT_BC1_RGBA_UNORM_BLOCK;
    case F::BC1_UNORM_SRGB:
        return VK_FORMAT_BC1_RGBA_SRGB_BLOCK;
    case F::BC2_TYPELESS:
    case F::BC2_UNORM:
        return VK_FORMAT_BC2_UNORM_BLOCK;
    case F::BC2_UNORM_SRGB:
        return VK_FORMAT_BC2_SRGB_BLOCK;
    case F::BC3_TYPELESS:
    case F::BC3_UNORM:
        return VK_FORMAT_BC3_UNORM_BLOCK;
    case F::BC3_UNORM_SRGB:
        return VK_FORMAT_BC3_SRGB_BLOCK;
    case F::BC4_TYPELESS:
    case F::BC4_UNORM:
        return VK_FORMAT_BC4_UNORM_BLOCK;
    case F::BC4_SNORM:
        return VK_FORMAT_BC4_SNORM_BLOCK;
    case F::BC5_TYPELESS:
    case F::BC5_UNORM:
        return VK_FORMAT_BC5_UNORM_BLOCK;
    case F::BC5_SNORM:
        return VK_FORMAT_BC5_SNORM_BLOCK;
    // BC6H has no UNORM form, so the typeless value takes the unsigned float one; data with
    // negative values must be named BC6H_SF16.
    case F::BC6H_TYPELESS:
    case F::BC6H_UF16:
        return VK_FORMAT_BC6H_UFLOAT_BLOCK;
    case F::BC6H_SF16:
        return VK_FORMAT_BC6H_SFLOAT_BLOCK;
    case F::BC7_TYPELESS:
    case F::BC7_UNORM:
        return VK_FORMAT_BC7_UNORM_BLOCK;
    case F::BC7_UNORM_SRGB:
        return VK_FORMAT_BC7_SRGB_BLOCK;
    // UNDEFINED is the fallback here instead of a MAX_ENUM value, so a caller checks for an
    // unsupported format by comparing with VK_FORMAT_UNDEFINED.
    default:
        return VK_FORMAT_UNDEFINED;
    }
}

// Several interface layouts can share one Vulkan layout, so the mapping cannot be reversed: a
// transition from COPY_SOURCE to RESOLVE_SOURCE has the same old and new layout in Vulkan.
VkImageLayout toVkImageLayout(RenderTextureLayout layout) {
    using L = RenderTextureLayout;
    switch (layout) {
    case L::GENERAL:
        return VK_IMAGE_LAYOUT_GENERAL;
    case L::SHADER_READ:
        return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    case L::COLOR_WRITE:
        return VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    case L::DEPTH_WRITE:
        return VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    case L::DEPTH_READ:
        return VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
    // Vulkan's resolve command is a transfer operation and takes its images in the transfer
    // layouts, so resolves need no layouts of their own.
    case L::COPY_SOURCE:
    case L::RESOLVE_SOURCE:
        return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    case L::COPY_DEST:
    case L::RESOLVE_DEST:
        return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    case L::PRESENT:
        return VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    // UNKNOWN ends here as well. As the old layout of a barrier UNDEFINED is legal but lets the
    // driver discard the image's contents; as the new layout Vulkan forbids it.
    default:
        return VK_IMAGE_LAYOUT_UNDEFINED;
    }
}

// Picks the descriptor type from how the shader reaches the resource. Textures and samplers stay
// separate descriptors; no range type here gives Vulkan's combined image sampler.
VkDescriptorType toVkDescriptorType(RenderDescriptorRangeType type) {
    using T = RenderDescriptorRangeType;
    switch (type) {
    case T::CONSTANT_BUFFER:
        return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    // Formatted buffers are read through a texel format, so they become texel buffers, which
    // Vulkan binds through a buffer view instead of a plain buffer range.
    case T::FORMATTED_BUFFER:
        return VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
    case T::READ_WRITE_FORMATTED_BUFFER:
        return VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
    case T::TEXTURE:
        return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    case T::READ_WRITE_TEXTURE:
        return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    case T::SAMPLER:
        return VK_DESCRIPTOR_TYPE_SAMPLER;
    // Structured and byte-address buffers, read-only or not, all become storage buffers, because
    // Vulkan's descriptor type does not record whether the shader writes. Code that needs the
    // difference must look at the range type, not at this result.
    case T::STRUCTURED_BUFFER:
    case T::READ_WRITE_STRUCTURED_BUFFER:
    case T::BYTE_ADDRESS_BUFFER:
    case T::READ_WRITE_BYTE_ADDRESS_BUFFER:
        return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    case T::ACCELERATION_STRUCTURE:
        return VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR;
    default:
        return maxEnum<VkDescriptorType>();
    }
}

// Builds the mask by testing each flag in turn, so any combination works: VERTEX with PIXEL gives
// 0x1 | 0x10 = 0x11. Bits without a test here are dropped without notice, and an input with none
// of these flags gives 0.
VkShaderStageFlags toVkShaderStageFlags(RenderShaderStageFlags flags) {
    VkShaderStageFlags stages = 0;
    if (flags & RenderShaderStageFlag::VERTEX) stages |= VK_SHADER_STAGE_VERTEX_BIT;
    if (flags & RenderShaderStageFlag::GEOMETRY) stages |= VK_SHADER_STAGE_GEOMETRY_BIT;
    if (flags & RenderShaderStageFlag::PIXEL) stages |= VK_SHADER_STAGE_FRAGMENT_BIT;
    if (flags & RenderShaderStageFlag::COMPUTE) stages |= VK_SHADER_STAGE_COMPUTE_BIT;
    if (flags & RenderShaderStageFlag::RAYGEN) stages |= VK_SHADER_STAGE_RAYGEN_BIT_KHR;
    if (flags & RenderShaderStageFlag::ANY_HIT) stages |= VK_SHADER_STAGE_ANY_HIT_BIT_KHR;
    if (flags & RenderShaderStageFlag::CLOSEST_HIT) stages |= VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR;
    if (flags & RenderShaderStageFlag::MISS) stages |= VK_SHADER_STAGE_MISS_BIT_KHR;
    if (flags & RenderShaderStageFlag::CALLABLE) stages |= VK_SHADER_STAGE_CALLABLE_BIT_KHR;
    return stages;
}

// Names the single stage of one shader in a ray tracing library, where toVkShaderStageFlags gives
// a mask of many. An unlisted type gives 0, which is no stage at all, so the check for failure
// differs from the MAX_ENUM functions.
VkShaderStageFlagBits toVkRaytracingShaderStage(RenderRaytracingPipelineLibrarySymbolType type) {
    using T = RenderRaytracingPipelineLibrarySymbolType;
    switch (type) {
    case T::RAYGEN:
        return VK_SHADER_STAGE_RAYGEN_BIT_KHR;
    case T::MISS:
        return VK_SHADER_STAGE_MISS_BIT_KHR;
    case T::CLOSEST_HIT:
        return VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR;
    case T::ANY_HIT:
        return VK_SHADER_STAGE_ANY_HIT_BIT_KHR;
    case T::INTERSECTION:
        return VK_SHADER_STAGE_INTERSECTION_BIT_KHR;
    case T::CALLABLE:
        return VK_SHADER_STAGE_CALLABLE_BIT_KHR;
    default:
        return VkShaderStageFlagBits(0);
    }
}

VkImageType toVkImageType(RenderTextureDimension dimension) {
    switch (dimension) {
    case RenderTextureDimension::TEXTURE_1D:
        return VK_IMAGE_TYPE_1D;
    case RenderTextureDimension::TEXTURE_2D:
        return VK_IMAGE_TYPE_2D;
    case RenderTextureDimension::TEXTURE_3D:
        return VK_IMAGE_TYPE_3D;
    default:
        return maxEnum<VkImageType>();
    }
}

// UNKNOWN is a real case here, not a failure: the caller has no wish about the memory layout, so
// the driver may choose its own with optimal tiling. Only ROW_MAJOR asks for linear rows, for
// which Vulkan guarantees far fewer formats and uses.
VkImageTiling toVkImageTiling(RenderTextureArrangement arrangement) {
    switch (arrangement) {
    case RenderTextureArrangement::UNKNOWN:
        return VK_IMAGE_TILING_OPTIMAL;
    case RenderTextureArrangement::ROW_MAJOR:
        return VK_IMAGE_TILING_LINEAR;
    default:
        return maxEnum<VkImageTiling>();
    }
}

// Passes on to the view-dimension overload below, so the rule for array views lives in one place.
// A texture dimension has no cube value, so this overload never gives a cube view; a cube has to
// be asked for through a view dimension.
VkImageViewType toVkImageViewType(RenderTextureDimension dimension, uint32_t arraySize) {
    switch (dimension) {
    case RenderTextureDimension::TEXTURE_1D:
        return toVkImageViewType(RenderTextureViewDimension::TEXTURE_1D, arraySize);
    case RenderTextureDimension::TEXTURE_2D:
        return toVkImageViewType(RenderTextureViewDimension::TEXTURE_2D, arraySize);
    case RenderTextureDimension::TEXTURE_3D:
        return toVkImageViewType(RenderTextureViewDimension::TEXTURE_3D, arraySize);
    default:
        return maxEnum<VkImageViewType>();
    }
}

// The view type depends on the layer count as well as the dimension, since Vulkan has separate
// types for arrays. Sizes 0 and 1 both give the plain type, so a 2D texture of one layer is a 2D
// view and one of two layers a 2D array view.
VkImageViewType toVkImageViewType(RenderTextureViewDimension dimension, uint32_t arraySize) {
    switch (dimension) {
    case RenderTextureViewDimension::TEXTURE_1D:
        return arraySize < 2 ? VK_IMAGE_VIEW_TYPE_1D : VK_IMAGE_VIEW_TYPE_1D_ARRAY;
    case RenderTextureViewDimension::TEXTURE_2D:
        return arraySize < 2 ? VK_IMAGE_VIEW_TYPE_2D : VK_IMAGE_VIEW_TYPE_2D_ARRAY;
    // The array size is ignored, because a 3D image in Vulkan has a single layer and no array view
    // type.
    case RenderTextureViewDimension::TEXTURE_3D:
        return VK_IMAGE_VIEW_TYPE_3D;
    case RenderTextureViewDimension::TEXTURE_CUBE:
        // The size counts faces, not cubes: 6 layers make one cube and give CUBE, while 12 make
        // two and give CUBE_ARRAY. That the count is a multiple of six, as Vulkan requires, is
        // left to the caller.
        return arraySize < 7 ? VK_IMAGE_VIEW_TYPE_CUBE : VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
    default:
        return maxEnum<VkImageViewType>();
    }
}

// Gives depth alone even when the format also has stencil, which suits views read by shaders, as
// those may select only one of the two aspects. Barriers and copies that must cover stencil too
// use vulkanTextureBarrierAspect.
VkImageAspectFlags toVkTextureAspect(RenderTextureFlags flags) {
    return (flags & RenderTextureFlag::DEPTH_TARGET) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

// Anything but the six explicit choices becomes IDENTITY, which leaves the channel as it is, so an
// unlisted value is harmless here instead of a marked failure.
VkComponentSwizzle toVkComponentSwizzle(RenderSwizzle swizzle) {
    switch (swizzle) {
    case RenderSwizzle::ZERO:
        return VK_COMPONENT_SWIZZLE_ZERO;
    case RenderSwizzle::ONE:
        return VK_COMPONENT_SWIZZLE_ONE;
    case RenderSwizzle::R:
        return VK_COMPONENT_SWIZZLE_R;
    case RenderSwizzle::G:
        return VK_COMPONENT_SWIZZLE_G;
    case RenderSwizzle::B:
        return VK_COMPONENT_SWIZZLE_B;
    case RenderSwizzle::A:
        return VK_COMPONENT_SWIZZLE_A;
    default:
        return VK_COMPONENT_SWIZZLE_IDENTITY;
    }
}

VkAccelerationStructureTypeKHR toVkAccelerationStructureType(RenderAccelerationStructureType type) {
    switch (type) {
    case RenderAccelerationStructureType::TOP_LEVEL:
        return VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
    case RenderAccelerationStructureType::BOTTOM_LEVEL:
        return VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    default:
        return maxEnum<VkAccelerationStructureTypeKHR>();
    }
}

VkFilter toVkFilter(RenderFilter filter) {
    switch (filter) {
    case RenderFilter::NEAREST:
        return VK_FILTER_NEAREST;
    case RenderFilter::LINEAR:
        return VK_FILTER_LINEAR;
    default:
        return maxEnum<VkFilter>();
    }
}

VkSamplerMipmapMode toVkMipmapMode(RenderMipmapMode mode) {
    switch (mode) {
    case RenderMipmapMode::NEAREST:
        return VK_SAMPLER_MIPMAP_MODE_NEAREST;
    case RenderMipmapMode::LINEAR:
        return VK_SAMPLER_MIPMAP_MODE_LINEAR;
    default:
        return maxEnum<VkSamplerMipmapMode>();
    }
}

// MIRROR_ONCE is the one mode that core Vulkan does not always offer: the device must have the
// mirror-clamp-to-edge feature or extension enabled.
VkSamplerAddressMode toVkAddressMode(RenderTextureAddressMode mode) {
    using M = RenderTextureAddressMode;
    switch (mode) {
    case M::WRAP:
        return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case M::MIRROR:
        return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    case M::CLAMP:
        return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    case M::BORDER:
        return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    case M::MIRROR_ONCE:
        return VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE;
    default:
        return maxEnum<VkSamplerAddressMode>();
    }
}

VkCompareOp toVkCompareOp(RenderComparisonFunction function) {
    using C = RenderComparisonFunction;
    switch (function) {
    case C::NEVER:
        return VK_COMPARE_OP_NEVER;
    case C::LESS:
        return VK_COMPARE_OP_LESS;
    case C::EQUAL:
        return VK_COMPARE_OP_EQUAL;
    case C::LESS_EQUAL:
        return VK_COMPARE_OP_LESS_OR_EQUAL;
    case C::GREATER:
        return VK_COMPARE_OP_GREATER;
    case C::NOT_EQUAL:
        return VK_COMPARE_OP_NOT_EQUAL;
    case C::GREATER_EQUAL:
        return VK_COMPARE_OP_GREATER_OR_EQUAL;
    case C::ALWAYS:
        return VK_COMPARE_OP_ALWAYS;
    default:
        return maxEnum<VkCompareOp>();
    }
}

// All three are the float variants, which Vulkan pairs with formats that shaders read as floating
// point. The colour matters only where an address mode is BORDER.
VkBorderColor toVkBorderColor(RenderBorderColor color) {
    switch (color) {
    case RenderBorderColor::TRANSPARENT_BLACK:
        return VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    case RenderBorderColor::OPAQUE_BLACK:
        return VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
    case RenderBorderColor::OPAQUE_WHITE:
        return VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    default:
        return maxEnum<VkBorderColor>();
    }
}

VkPrimitiveTopology toVkPrimitiveTopology(RenderPrimitiveTopology topology) {
    using T = RenderPrimitiveTopology;
    switch (topology) {
    case T::POINT_LIST:
        return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case T::LINE_LIST:
        return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case T::LINE_STRIP:
        return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    case T::TRIANGLE_LIST:
        return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    case T::TRIANGLE_STRIP:
        return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    case T::TRIANGLE_FAN:
        return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN;
    default:
        return maxEnum<VkPrimitiveTopology>();
    }
}

VkCullModeFlags toVkCullMode(RenderCullMode mode) {
    switch (mode) {
    case RenderCullMode::NONE:
        return VK_CULL_MODE_NONE;
    case RenderCullMode::FRONT:
        return VK_CULL_MODE_FRONT_BIT;
    case RenderCullMode::BACK:
        return VK_CULL_MODE_BACK_BIT;
    default:
        // VkCullModeFlags is a plain integer mask and not an enum, so the constant is returned
        // without the cast. It has nearly every bit set, so test for it by equality, not by
        // masking.
        return VulkanMaxEnum;
    }
}

// There is no failure value: whatever is not COUNTER_CLOCKWISE counts as clockwise.
VkFrontFace toVkFrontFace(RenderFrontFace face) {
    return face == RenderFrontFace::COUNTER_CLOCKWISE ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
}

VkVertexInputRate toVkVertexInputRate(RenderInputSlotClassification classification) {
    switch (classification) {
    case RenderInputSlotClassification::PER_VERTEX_DATA:
        return VK_VERTEX_INPUT_RATE_VERTEX;
    case RenderInputSlotClassification::PER_INSTANCE_DATA:
        return VK_VERTEX_INPUT_RATE_INSTANCE;
    default:
        return maxEnum<VkVertexInputRate>();
    }
}

// The clamp and wrap forms differ only at the ends of the range: with 8 stencil bits, incrementing
// 255 stays at 255 when clamped and becomes 0 when wrapped.
VkStencilOp toVkStencilOp(RenderStencilOp op) {
    using S = RenderStencilOp;
    switch (op) {
    case S::KEEP:
        return VK_STENCIL_OP_KEEP;
    case S::ZERO:
        return VK_STENCIL_OP_ZERO;
    case S::REPLACE:
        return VK_STENCIL_OP_REPLACE;
    case S::INCREMENT_AND_CLAMP:
        return VK_STENCIL_OP_INCREMENT_AND_CLAMP;
    case S::DECREMENT_AND_CLAMP:
        return VK_STENCIL_OP_DECREMENT_AND_CLAMP;
    case S::INVERT:
        return VK_STENCIL_OP_INVERT;
    case S::INCREMENT_AND_WRAP:
        return VK_STENCIL_OP_INCREMENT_AND_WRAP;
    case S::DECREMENT_AND_WRAP:
        return VK_STENCIL_OP_DECREMENT_AND_WRAP;
    default:
        return maxEnum<VkStencilOp>();
    }
}

// SUBTRACT is source minus destination and REV_SUBTRACT the other way round: weighted values of
// 0.75 and 0.25 give 0.5 and -0.5. MIN and MAX ignore the blend factors.
VkBlendOp toVkBlendOp(RenderBlendOperation op) {
    using B = RenderBlendOperation;
    switch (op) {
    case B::ADD:
        return VK_BLEND_OP_ADD;
    case B::SUBTRACT:
        return VK_BLEND_OP_SUBTRACT;
    case B::REV_SUBTRACT:
        return VK_BLEND_OP_REVERSE_SUBTRACT;
    case B::MIN:
        return VK_BLEND_OP_MIN;
    case B::MAX:
        return VK_BLEND_OP_MAX;
    default:
        return maxEnum<VkBlendOp>();
    }
}

// The factor that scales the source or the destination before the blend operation joins them. The
// INV_ names are Vulkan's ONE_MINUS_ ones, so INV_SRC_ALPHA with a source alpha of 0.25 weighs by
// 0.75.
VkBlendFactor toVkBlendFactor(RenderBlend blend) {
    using B = RenderBlend;
    switch (blend) {
    case B::ZERO:
        return VK_BLEND_FACTOR_ZERO;
    case B::ONE:
        return VK_BLEND_FACTOR_ONE;
    case B::SRC_COLOR:
        return VK_BLEND_FACTOR_SRC_COLOR;
    case B::INV_SRC_COLOR:
        return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case B::SRC_ALPHA:
        return VK_BLEND_FACTOR_SRC_ALPHA;
    case B::INV_SRC_ALPHA:
        return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case B::DEST_ALPHA:
        return VK_BLEND_FACTOR_DST_ALPHA;
    case B::INV_DEST_ALPHA:
        return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case B::DEST_COLOR:
        return VK_BLEND_FACTOR_DST_COLOR;
    case B::INV_DEST_COLOR:
        return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case B::SRC_ALPHA_SAT:
        return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
    // The blend factor is the constant set on the pipeline or command buffer. In the alpha
    // equation Vulkan reads the constant's alpha from this same value, so the separate
    // CONSTANT_ALPHA factors are not used.
    case B::BLEND_FACTOR:
        return VK_BLEND_FACTOR_CONSTANT_COLOR;
    case B::INV_BLEND_FACTOR:
        return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
    // The SRC1 factors read the pixel shader's second colour output, which needs the device's
    // dual-source blending feature.
    case B::SRC1_COLOR:
        return VK_BLEND_FACTOR_SRC1_COLOR;
    case B::INV_SRC1_COLOR:
        return VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR;
    case B::SRC1_ALPHA:
        return VK_BLEND_FACTOR_SRC1_ALPHA;
    case B::INV_SRC1_ALPHA:
        return VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA;
    default:
        return maxEnum<VkBlendFactor>();
    }
}

// Logic operations work on the bits of source and destination and need the device's logicOp
// feature.
VkLogicOp toVkLogicOp(RenderLogicOperation op) {
    using L = RenderLogicOperation;
    switch (op) {
    case L::CLEAR:
        return VK_LOGIC_OP_CLEAR;
    case L::SET:
        return VK_LOGIC_OP_SET;
    case L::COPY:
        return VK_LOGIC_OP_COPY;
    case L::COPY_INVERTED:
        return VK_LOGIC_OP_COPY_INVERTED;
    case L::NOOP:
        return VK_LOGIC_OP_NO_OP;
    case L::INVERT:
        return VK_LOGIC_OP_INVERT;
    case L::AND:
        return VK_LOGIC_OP_AND;
    case L::NAND:
        return VK_LOGIC_OP_NAND;
    case L::OR:
        return VK_LOGIC_OP_OR;
    case L::NOR:
        return VK_LOGIC_OP_NOR;
    case L::XOR:
        return VK_LOGIC_OP_XOR;
    case L::EQUIV:
        return VK_LOGIC_OP_EQUIVALENT;
    // REVERSE inverts the destination and INVERTED the source. With source 1100 and destination
    // 1010, AND_REVERSE gives 0100, AND_INVERTED 0010, OR_REVERSE 1101 and OR_INVERTED 1011.
    case L::AND_REVERSE:
        return VK_LOGIC_OP_AND_REVERSE;
    case L::AND_INVERTED:
        return VK_LOGIC_OP_AND_INVERTED;
    case L::OR_REVERSE:
        return VK_LOGIC_OP_OR_REVERSE;
    case L::OR_INVERTED:
        return VK_LOGIC_OP_OR_INVERTED;
    default:
        return maxEnum<VkLogicOp>();
    }
}

} // namespace tavel
