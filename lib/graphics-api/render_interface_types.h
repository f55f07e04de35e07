/*
 * Describes buffers, textures, samplers, pipelines, layouts and ray-tracing builds as plain data,
 * with small factories and format helpers beside them. Arrays are usually a pointer with a count,
 * and they nest: a pipeline layout points to descriptor sets, these to ranges, and a range may
 * point to samplers. Where an enumeration has UNKNOWN it is zero, so a field left at its default
 * can be told from a real choice. For ray tracing, meshes and instances describe the build inputs,
 * while pipeline programs are gathered into binding groups whose place in the table is given by
 * offset, size and stride.
 */
#pragma once
// Vocabulary of the graphics-API layer: enumerations with stable numbering and
// the plain description records that the interfaces take and return. Pointers
// inside records are borrowed for the duration of the call they are passed to.
#include <cstdint>
#include <string>
#include <vector>

// Declared outside the namespace on purpose: inside it, this would name a different type from
// SDL's own. The declaration also spares users of this header the SDL headers.
struct SDL_Window;

namespace tavel {

// Nothing below needs these types to be complete, because the records store only pointers to them.
class RenderBuffer;
class RenderTexture;
class RenderTextureView;
class RenderSampler;
class RenderShader;
class RenderPipeline;
class RenderPipelineLayout;

// The order carries meaning: the block-compressed formats must stay one unbroken run for
// RenderFormatIsBlockCompressed(), and a new entry also needs a case in renderFormatSize() and a
// new RenderFormatCount.
enum class RenderFormat : uint32_t {
    UNKNOWN,
    R32G32B32A32_TYPELESS,
    R32G32B32A32_FLOAT,
    R32G32B32A32_UINT,
    R32G32B32A32_SINT,
    R32G32B32_TYPELESS,
    R32G32B32_FLOAT,
    R32G32B32_UINT,
    R32G32B32_SINT,
    R16G16B16A16_TYPELESS,
    R16G16B16A16_FLOAT,
    R16G16B16A16_UNORM,
    R16G16B16A16_UINT,
    R16G16B16A16_SNORM,
    R16G16B16A16_SINT,
    R32G32_TYPELESS,
    R32G32_FLOAT,
    R32G32_UINT,
    R32G32_SINT,
    R8G8B8A8_TYPELESS,
    R8G8B8A8_UNORM,
    R8G8B8A8_UINT,
    R8G8B8A8_SNORM,
    R8G8B8A8_SINT,
    B8G8R8A8_UNORM,
    R16G16_TYPELESS,
    R16G16_FLOAT,
    R16G16_UNORM,
    R16G16_UINT,
    R16G16_SNORM,
    R16G16_SINT,
    R32_TYPELESS,
    D32_FLOAT,
    D32_FLOAT_S8_UINT,
    R32_FLOAT,
    R32_UINT,
    R32_SINT,
    R8G8_TYPELESS,
    R8G8_UNORM,
    R8G8_UINT,
    R8G8_SNORM,
    R8G8_SINT,
    R16_TYPELESS,
    R16_FLOAT,
    D16_UNORM,
    R16_UNORM,
    R16_UINT,
    R16_SNORM,
    R16_SINT,
    R8_TYPELESS,
    R8_UNORM,
    R8_UINT,
    R8_SNORM,
    R8_SINT,
    BC1_TYPELESS,
    BC1_UNORM,
    BC1_UNORM_SRGB,
    BC2_TYPELESS,
    BC2_UNORM,
    BC2_UNORM_SRGB,
    BC3_TYPELESS,
    BC3_UNORM,
    BC3_UNORM_SRGB,
    BC4_TYPELESS,
    BC4_UNORM,
    BC4_SNORM,
    BC5_TYPELESS,
    BC5_UNORM,
    BC5_SNORM,
    BC6H_TYPELESS,
    BC6H_UF16,
    BC6H_SF16,
    BC7_TYPELESS,
    BC7_UNORM,
    BC7_UNORM_SRGB,
    // Not a format: one past the last value, 75, the same number as RenderFormatCount.
    MAX
};

enum class RenderTextureDimension : uint32_t { UNKNOWN, TEXTURE_1D, TEXTURE_2D, TEXTURE_3D };

// A cube is a way to view a texture, so it has a view dimension here, while the texture itself is
// marked with RenderTextureFlag::CUBE.
enum class RenderTextureViewDimension : uint32_t { UNKNOWN, TEXTURE_1D, TEXTURE_2D, TEXTURE_3D, TEXTURE_CUBE };

enum class RenderTextureArrangement : uint32_t { UNKNOWN, ROW_MAJOR };

namespace RenderTextureFlag {
// Single bits to be combined with OR. The namespace keeps names such as NONE apart from those of
// the other flag sets, and the uint32_t alias is used for fields because the OR of two enumerators
// is an integer that does not convert back to the enum.
enum Bits : uint32_t {
    NONE = 0x0,
    RENDER_TARGET = 0x1,
    DEPTH_TARGET = 0x2,
    STORAGE = 0x4,
    UNORDERED_ACCESS = 0x8,
    CUBE = 0x10,
};
}
using RenderTextureFlags = uint32_t;

namespace RenderBufferFlag {
// The bits do not match the texture flags: UNORDERED_ACCESS is 0x200 here and 0x8 there. Both
// aliases are uint32_t, so the compiler does not notice when the two sets are mixed.
enum Bits : uint32_t {
    NONE = 0x0,
    VERTEX = 0x1,
    INDEX = 0x2,
    STORAGE = 0x4,
    CONSTANT = 0x8,
    FORMATTED = 0x10,
    ACCELERATION_STRUCTURE = 0x20,
    ACCELERATION_STRUCTURE_INPUT = 0x40,
    ACCELERATION_STRUCTURE_SCRATCH = 0x80,
    SHADER_BINDING_TABLE = 0x100,
    UNORDERED_ACCESS = 0x200,
};
}
using RenderBufferFlags = uint32_t;

// UPLOAD memory is written by the CPU and READBACK memory is read by it, while DEFAULT is meant
// for the GPU. GPU_UPLOAD has no factory in RenderBufferDesc and has to be set by hand.
enum class RenderHeapType : uint32_t { UNKNOWN, DEFAULT, UPLOAD, READBACK, GPU_UPLOAD };

enum class RenderTextureLayout : uint32_t {
    UNKNOWN,
    GENERAL,
    SHADER_READ,
    COLOR_WRITE,
    DEPTH_WRITE,
    DEPTH_READ,
    COPY_SOURCE,
    COPY_DEST,
    RESOLVE_SOURCE,
    RESOLVE_DEST,
    PRESENT,
};

namespace RenderBarrierStage {
// A mask, so work in several stages is named at once: GRAPHICS | COMPUTE is 0x3.
enum Bits : uint32_t { NONE = 0x0, GRAPHICS = 0x1, COMPUTE = 0x2, COPY = 0x4 };
}
using RenderBarrierStages = uint32_t;

namespace RenderBufferAccess {
enum Bits : uint32_t { NONE = 0x0, READ = 0x1, WRITE = 0x2 };
}
using RenderBufferAccessBits = uint32_t;

// Apart from UNKNOWN, each value has its own add function in RenderDescriptorSetBuilder; a new
// value needs one there too.
enum class RenderDescriptorRangeType : uint32_t {
    UNKNOWN,
    CONSTANT_BUFFER,
    FORMATTED_BUFFER,
    READ_WRITE_FORMATTED_BUFFER,
    TEXTURE,
    READ_WRITE_TEXTURE,
    SAMPLER,
    STRUCTURED_BUFFER,
    READ_WRITE_STRUCTURED_BUFFER,
    BYTE_ADDRESS_BUFFER,
    READ_WRITE_BYTE_ADDRESS_BUFFER,
    ACCELERATION_STRUCTURE,
};

enum class RenderRootDescriptorType : uint32_t { UNKNOWN, CONSTANT_BUFFER, SHADER_RESOURCE, UNORDERED_ACCESS };

namespace RenderShaderStageFlag {
// Bits for a mask of stages, unlike RenderShaderVisibility, which names one choice. The value
// 0x100 has no name, so the bits are not one unbroken run.
enum Bits : uint32_t {
    NONE = 0x0,
    VERTEX = 0x1,
    GEOMETRY = 0x2,
    PIXEL = 0x4,
    COMPUTE = 0x8,
    RAYGEN = 0x10,
    ANY_HIT = 0x20,
    CLOSEST_HIT = 0x40,
    MISS = 0x80,
    CALLABLE = 0x200,
};
}
using RenderShaderStageFlags = uint32_t;

enum class RenderShaderVisibility : uint32_t { UNKNOWN, ALL, VERTEX, GEOMETRY, PIXEL };

enum class RenderFilter : uint32_t { UNKNOWN, NEAREST, LINEAR };

enum class RenderMipmapMode : uint32_t { UNKNOWN, NEAREST, LINEAR };

enum class RenderTextureAddressMode : uint32_t { UNKNOWN, WRAP, MIRROR, CLAMP, BORDER, MIRROR_ONCE };

enum class RenderBorderColor : uint32_t { UNKNOWN, TRANSPARENT_BLACK, OPAQUE_BLACK, OPAQUE_WHITE };

// The values equal those of Direct3D 12 and lie one above Vulkan's, which has no unknown entry and
// starts with NEVER at 0. LESS is 2 here and 1 in Vulkan.
enum class RenderComparisonFunction : uint32_t {
    UNKNOWN,
    NEVER,
    LESS,
    EQUAL,
    LESS_EQUAL,
    GREATER,
    NOT_EQUAL,
    GREATER_EQUAL,
    ALWAYS,
};

// NONE is a real choice, to cull nothing, and differs from the zero value UNKNOWN.
enum class RenderCullMode : uint32_t { UNKNOWN, NONE, FRONT, BACK };

enum class RenderFrontFace : uint32_t { UNKNOWN, CLOCKWISE, COUNTER_CLOCKWISE };

enum class RenderPrimitiveTopology : uint32_t {
    UNKNOWN,
    POINT_LIST,
    LINE_LIST,
    LINE_STRIP,
    TRIANGLE_LIST,
    TRIANGLE_STRIP,
    TRIANGLE_FAN,
};

enum class RenderBlend : uint32_t {
    UNKNOWN,
    ZERO,
    ONE,
    SRC_COLOR,
    INV_SRC_COLOR,
    SRC_ALPHA,
    INV_SRC_ALPHA,
    DEST_ALPHA,
    INV_DEST_ALPHA,
    DEST_COLOR,
    INV_DEST_COLOR,
    // The colour factor is the smaller of source alpha and one minus destination alpha: 0.75 and
    // 0.5 give 0.5. For the alpha channel the factor is 1.
    SRC_ALPHA_SAT,
    BLEND_FACTOR,
    INV_BLEND_FACTOR,
    // The SRC1 factors read the pixel shader's second colour output, known as dual-source
    // blending.
    SRC1_COLOR,
    INV_SRC1_COLOR,
    SRC1_ALPHA,
    INV_SRC1_ALPHA,
};

// SUBTRACT is source minus destination and REV_SUBTRACT the reverse. MIN and MAX ignore the blend
// factors.
enum class RenderBlendOperation : uint32_t { UNKNOWN, ADD, SUBTRACT, REV_SUBTRACT, MIN, MAX };

enum class RenderLogicOperation : uint32_t {
    UNKNOWN,
    CLEAR,
    SET,
    COPY,
    COPY_INVERTED,
    NOOP,
    INVERT,
    AND,
    NAND,
    OR,
    NOR,
    XOR,
    EQUIV,
    // The REVERSE forms invert the destination, as in source AND NOT destination; the INVERTED
    // forms invert the source.
    AND_REVERSE,
    AND_INVERTED,
    OR_REVERSE,
    OR_INVERTED,
};

// CLAMP and WRAP differ only at the ends of the range: incrementing an 8-bit 255 stays at 255 with
// clamp and becomes 0 with wrap.
enum class RenderStencilOp : uint32_t {
    UNKNOWN,
    KEEP,
    ZERO,
    REPLACE,
    INCREMENT_AND_CLAMP,
    DECREMENT_AND_CLAMP,
    INVERT,
    INCREMENT_AND_WRAP,
    DECREMENT_AND_WRAP,
};

namespace RenderColorWriteEnable {
// One byte wide to fit renderTargetWriteMask. ALL is the OR of the four channels, 1 + 2 + 4 + 8 =
// 15.
enum Bits : uint8_t { RED = 0x1, GREEN = 0x2, BLUE = 0x4, ALPHA = 0x8, ALL = 0xF };
}

enum class RenderInputSlotClassification : uint32_t { UNKNOWN, PER_VERTEX_DATA, PER_INSTANCE_DATA };

enum class RenderCommandListType : uint32_t { UNKNOWN, DIRECT, COMPUTE, COPY };

enum class RenderPipelineType : uint32_t { UNKNOWN, COMPUTE, GRAPHICS, RAYTRACING };

enum class RenderShaderFormat : uint32_t { UNKNOWN, DXIL, SPIRV };

enum class RenderTextureCopyType : uint32_t { UNKNOWN, SUBRESOURCE, PLACED_FOOTPRINT };

// There is no UNKNOWN here, so a zeroed value means MIN.
enum class RenderResolveMode : uint32_t { MIN, MAX, AVERAGE };

// IDENTITY leaves a channel as it is, whichever position it stands in, so an all-default mapping
// changes nothing; R in the green position would copy red there.
enum class RenderSwizzle : uint8_t { IDENTITY, ZERO, ONE, R, G, B, A };

enum class RenderDeviceType : uint32_t { UNKNOWN, INTEGRATED, DISCRETE, VIRTUAL, CPU };

enum class RenderAccelerationStructureType : uint32_t { UNKNOWN, TOP_LEVEL, BOTTOM_LEVEL };

// The type decides how a symbol becomes a program: ray generation, miss and callable symbols stand
// alone, while closest-hit, any-hit and intersection symbols are reached through a hit group.
enum class RenderRaytracingPipelineLibrarySymbolType : uint32_t {
    UNKNOWN,
    RAYGEN,
    MISS,
    CLOSEST_HIT,
    ANY_HIT,
    INTERSECTION,
    CALLABLE,
};

namespace RenderSampleCount {
// Each bit has the value of the count it stands for, so a plain sample count of 4 is also the bit
// COUNT_4. A mask of supported counts such as 1, 2 and 4 is 7.
enum Bits : uint32_t {
    COUNT_0 = 0x0,
    COUNT_1 = 0x1,
    COUNT_2 = 0x2,
    COUNT_4 = 0x4,
    COUNT_8 = 0x8,
    COUNT_16 = 0x10,
    COUNT_32 = 0x20,
    COUNT_64 = 0x40,
};
}
using RenderSampleCounts = uint32_t;

// Small value records.

struct RenderColor {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    // Alpha starts at 1, so a default colour is opaque black and not transparent.
    float a = 1.0f;
};

// Stores edges, where RenderViewport stores an origin and a size; the last two values cannot be
// copied from one to the other.
struct RenderRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct RenderViewport {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float minDepth = 0.0f;
    float maxDepth = 1.0f;
};

struct RenderBox {
    int32_t left = 0;
    int32_t top = 0;
    int32_t front = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t back = 0;
};

struct RenderRange {
    uint64_t begin = 0;
    uint64_t end = 0;
};

struct RenderDepthStencilValue {
    // The far end of the default viewport's depth range of 0 to 1, the usual clear value for a
    // LESS or LESS_EQUAL depth test.
    float depth = 1.0f;
    uint32_t stencil = 0;
};

struct RenderClearValue {
    RenderFormat format = RenderFormat::UNKNOWN;
    // Only one member holds a value at a time. Nothing here records which, so it has to follow
    // from the format: depthStencil for a depth format, color otherwise.
    union {
        RenderColor color;
        RenderDepthStencilValue depthStencil;
    };

    // The members have default initialisers, so the compiler cannot construct the union by itself
    // and one member must be chosen. The result is opaque black.
    RenderClearValue() : color() {}
};

struct RenderMultisamplingLocation {
    int8_t x = 0;
    int8_t y = 0;
};

struct RenderMultisampling {
    uint32_t sampleCount = 1;
    // A fixed array, so copying the record copies the locations too and no pointer has to stay
    // valid.
    RenderMultisamplingLocation sampleLocations[16] = {};
    bool sampleLocationsEnabled = false;
};

struct RenderComponentMapping {
    RenderSwizzle r = RenderSwizzle::IDENTITY;
    RenderSwizzle g = RenderSwizzle::IDENTITY;
    RenderSwizzle b = RenderSwizzle::IDENTITY;
    RenderSwizzle a = RenderSwizzle::IDENTITY;
};

// A place inside a buffer that it does not own.
struct RenderBufferReference {
    const RenderBuffer* ref = nullptr;
    uint64_t offset = 0;

    // Declaring the other constructor removes the implicit default one, which records with a
    // reference member rely on.
    RenderBufferReference() = default;
    // Not explicit, so a buffer pointer alone can be passed where a reference is expected, with
    // offset 0. In each initialiser the outer name is the member and the inner one the parameter.
    RenderBufferReference(const RenderBuffer* ref, uint64_t offset = 0) : ref(ref), offset(offset) {}
};

struct RenderBufferStructuredView {
    uint32_t structureByteStride = 0;
    uint32_t firstElementIndex = 0;
};

// The window a swap chain presents to: on this platform the SDL window, from
// which the back end takes the native window-system handles.
struct RenderWindow {
    SDL_Window* window = nullptr;

    // Compares the window pointers, so two records are equal when they name the same SDL window.
    // The compiler derives != from it.
    bool operator==(const RenderWindow&) const = default;
};

// Resource descriptions.

struct RenderBufferDesc {
    uint64_t size = 0;
    RenderHeapType heapType = RenderHeapType::UNKNOWN;
    RenderBufferFlags flags = RenderBufferFlag::NONE;
    // The factories leave this false; a caller that wants it changes the returned record.
    bool committed = false;

    static RenderBufferDesc DefaultBuffer(uint64_t size, RenderBufferFlags flags = RenderBufferFlag::NONE) {
        // The values are matched by position, so the fields above must keep their order; the same
        // holds for the other two factories.
        return {size, RenderHeapType::DEFAULT, flags, false};
    }
    static RenderBufferDesc UploadBuffer(uint64_t size, RenderBufferFlags flags = RenderBufferFlag::NONE) {
        return {size, RenderHeapType::UPLOAD, flags, false};
    }
    static RenderBufferDesc ReadbackBuffer(uint64_t size, RenderBufferFlags flags = RenderBufferFlag::NONE) {
        return {size, RenderHeapType::READBACK, flags, false};
    }
};

struct RenderTextureDesc {
    RenderTextureDimension dimension = RenderTextureDimension::UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t mipLevels = 0;
    uint32_t arraySize = 0;
    RenderMultisampling multisampling;
    RenderFormat format = RenderFormat::UNKNOWN;
    RenderTextureArrangement textureArrangement = RenderTextureArrangement::UNKNOWN;
    // No factory sets this. It is a pointer, so the clear value must live at least until the
    // texture has been created.
    const RenderClearValue* optimizedClearValue = nullptr;
    RenderTextureFlags flags = RenderTextureFlag::NONE;
    bool committed = false;

    static RenderTextureDesc Texture1D(uint32_t width, uint32_t mipLevels, RenderFormat format,
                                       RenderTextureFlags flags = RenderTextureFlag::NONE) {
        // Reuses the 2D factory with a height of 1 and then corrects the dimension.
        RenderTextureDesc desc = Texture2D(width, 1, mipLevels, format, flags);
        desc.dimension = RenderTextureDimension::TEXTURE_1D;
        return desc;
    }
    // Fills in a single texture: depth and arraySize are 1. For an array, a cube or a 3D texture
    // the caller adjusts the returned record.
    static RenderTextureDesc Texture2D(uint32_t width, uint32_t height, uint32_t mipLevels, RenderFormat format,
                                       RenderTextureFlags flags = RenderTextureFlag::NONE) {
        RenderTextureDesc desc;
        desc.dimension = RenderTextureDimension::TEXTURE_2D;
        desc.width = width;
        desc.height = height;
        desc.depth = 1;
        desc.mipLevels = mipLevels;
        desc.arraySize = 1;
        desc.format = format;
        desc.flags = flags;
        return desc;
    }
    // Has exactly one mip level, which multisampled textures require. The default multisampling is
    // one sample per pixel.
    static RenderTextureDesc ColorTarget(uint32_t width, uint32_t height, RenderFormat format,
                                         RenderMultisampling multisampling = {}) {
        RenderTextureDesc desc = Texture2D(width, height, 1, format, RenderTextureFlag::RENDER_TARGET);
        desc.multisampling = multisampling;
        return desc;
    }
    static RenderTextureDesc DepthTarget(uint32_t width, uint32_t height, RenderFormat format,
                                         RenderMultisampling multisampling = {}) {
        RenderTextureDesc desc = Texture2D(width, height, 1, format, RenderTextureFlag::DEPTH_TARGET);
        desc.multisampling = multisampling;
        return desc;
    }
};

struct RenderTextureViewDesc {
    RenderFormat format = RenderFormat::UNKNOWN;
    RenderTextureViewDimension dimension = RenderTextureViewDimension::UNKNOWN;
    uint32_t mipLevels = 0;
    uint32_t mipSlice = 0;
    uint32_t arraySize = 0;
    uint32_t arrayIndex = 0;
    RenderComponentMapping componentMapping;
};

// The structure lives in a range of a buffer the caller supplies, starting at the reference's
// offset. The build infos below report the size it needs.
struct RenderAccelerationStructureDesc {
    RenderAccelerationStructureType type = RenderAccelerationStructureType::UNKNOWN;
    RenderBufferReference buffer;
    uint64_t size = 0;
};

struct RenderPoolDesc {
    RenderHeapType heapType = RenderHeapType::UNKNOWN;
    uint32_t minBlockCount = 0;
    uint32_t maxBlockCount = 0;
    bool useLinearAlgorithm = false;
    bool allowOnlyBuffers = false;
};

struct RenderFramebufferDesc {
    // One count covers both the textures and the views, so an array that is given needs
    // colorAttachmentsCount entries.
    const RenderTexture** colorAttachments = nullptr;
    const RenderTextureView** colorAttachmentViews = nullptr;
    uint32_t colorAttachmentsCount = 0;
    const RenderTexture* depthAttachment = nullptr;
    const RenderTextureView* depthAttachmentView = nullptr;
    bool depthAttachmentReadOnly = false;
};

struct RenderSwapChainDesc {
    RenderWindow renderWindow;
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t textureCount = 0;
    bool presentWaitEnabled = false;
    uint32_t maxFrameLatency = 0;
};

// Barrier and binding records.

struct RenderBufferBarrier {
    RenderBuffer* buffer = nullptr;
    RenderBufferAccessBits accessBits = RenderBufferAccess::NONE;
};

// Names only the layout to move to. The layout the texture is in now is not part of the record, so
// it has to be known elsewhere.
struct RenderTextureBarrier {
    RenderTexture* texture = nullptr;
    RenderTextureLayout layout = RenderTextureLayout::UNKNOWN;
};

struct RenderIndexBufferView {
    RenderBufferReference buffer;
    uint32_t size = 0;
    RenderFormat format = RenderFormat::UNKNOWN;
};

// Has no stride, unlike a Direct3D 12 vertex buffer view; the stride belongs to RenderInputSlot.
struct RenderVertexBufferView {
    RenderBufferReference buffer;
    uint32_t size = 0;
};

struct RenderInputSlot {
    uint32_t index = 0;
    uint32_t stride = 0;
    RenderInputSlotClassification classification = RenderInputSlotClassification::UNKNOWN;
};

struct RenderInputElement {
    // Direct3D 12 matches shader inputs by semantic name and index, Vulkan by location, so an
    // element meant for both needs all three.
    const char* semanticName = nullptr;
    uint32_t semanticIndex = 0;
    uint32_t location = 0;
    RenderFormat format = RenderFormat::UNKNOWN;
    // Refers to the slot's own index field, which need not be its position in the slot array.
    uint32_t slotIndex = 0;
    uint32_t alignedByteOffset = 0;
};

// One end of a copy, either part of a texture or texels laid out in a buffer. The type says which
// union member and which of the two pointers is in use, so all three must agree; the factories see
// to that.
struct RenderTextureCopyLocation {
    const RenderTexture* texture = nullptr;
    const RenderBuffer* buffer = nullptr;
    RenderTextureCopyType type = RenderTextureCopyType::UNKNOWN;
    union {
        struct {
            uint32_t mipLevel;
            uint32_t arrayIndex;
        } subresource;
        struct {
            RenderFormat format;
            uint32_t width;
            uint32_t height;
            uint32_t depth;
            uint32_t rowWidth;
            uint64_t offset;
        } placedFootprint;
    };

    // Zeroes the larger member. Without this the union would start with undefined contents.
    RenderTextureCopyLocation() : placedFootprint() {}

    // Leaves buffer null; PlacedFootprint() leaves texture null instead.
    static RenderTextureCopyLocation Subresource(const RenderTexture* texture, uint32_t mipLevel = 0,
                                                 uint32_t arrayIndex = 0) {
        RenderTextureCopyLocation loc;
        loc.texture = texture;
        loc.type = RenderTextureCopyType::SUBRESOURCE;
        loc.subresource.mipLevel = mipLevel;
        loc.subresource.arrayIndex = arrayIndex;
        return loc;
    }
    static RenderTextureCopyLocation PlacedFootprint(const RenderBuffer* buffer, RenderFormat format, uint32_t width,
                                                     uint32_t height, uint32_t depth, uint32_t rowWidth,
                                                     uint64_t offset = 0) {
        RenderTextureCopyLocation loc;
        loc.buffer = buffer;
        loc.type = RenderTextureCopyType::PLACED_FOOTPRINT;
        loc.placedFootprint.format = format;
        loc.placedFootprint.width = width;
        loc.placedFootprint.height = height;
        loc.placedFootprint.depth = depth;
        loc.placedFootprint.rowWidth = rowWidth;
        loc.placedFootprint.offset = offset;
        return loc;
    }
};

// Pipeline descriptions.

struct RenderSpecConstant {
    uint32_t index = 0;
    // Raw 32 bits. A float assigned here is converted, so 1.5f would become 1; to pass a float,
    // store its bit pattern.
    uint32_t value = 0;
};

struct RenderComputePipelineDesc {
    const RenderPipelineLayout* pipelineLayout = nullptr;
    const RenderShader* computeShader = nullptr;
    const RenderSpecConstant* specConstants = nullptr;
    uint32_t specConstantsCount = 0;
    uint32_t threadGroupSizeX = 0;
    uint32_t threadGroupSizeY = 0;
    uint32_t threadGroupSizeZ = 0;
};

// The defaults compute source times one plus destination times zero, so enabling blending without
// further changes gives the same picture as leaving it off.
struct RenderBlendDesc {
    bool blendEnabled = false;
    RenderBlend srcBlend = RenderBlend::ONE;
    RenderBlend dstBlend = RenderBlend::ZERO;
    RenderBlendOperation blendOp = RenderBlendOperation::ADD;
    RenderBlend srcBlendAlpha = RenderBlend::ONE;
    RenderBlend dstBlendAlpha = RenderBlend::ZERO;
    RenderBlendOperation blendOpAlpha = RenderBlendOperation::ADD;
    uint8_t renderTargetWriteMask = RenderColorWriteEnable::ALL;
};

// The defaults always pass and keep the stored value, so a face left untouched has no effect on
// the stencil test.
struct RenderStencilFaceDesc {
    RenderStencilOp passOp = RenderStencilOp::KEEP;
    RenderStencilOp failOp = RenderStencilOp::KEEP;
    RenderStencilOp depthFailOp = RenderStencilOp::KEEP;
    RenderComparisonFunction compareFunction = RenderComparisonFunction::ALWAYS;
};

struct RenderGraphicsPipelineDesc {
    // Sizes the two per-target arrays below, so renderTargetCount must not be larger than this.
    static constexpr uint32_t MaxRenderTargets = 8;

    const RenderPipelineLayout* pipelineLayout = nullptr;
    const RenderShader* vertexShader = nullptr;
    const RenderShader* geometryShader = nullptr;
    const RenderShader* pixelShader = nullptr;
    // With this default an enabled depth test rejects everything, so setting depthEnabled calls
    // for a function as well.
    RenderComparisonFunction depthFunction = RenderComparisonFunction::NEVER;
    bool depthClipEnabled = false;
    int32_t depthBias = 0;
    float depthBiasClamp = 0.0f;
    float slopeScaledDepthBias = 0.0f;
    bool dynamicDepthBiasEnabled = false;
    bool depthEnabled = false;
    bool depthWriteEnabled = false;
    bool stencilEnabled = false;
    uint32_t stencilReadMask = 0xFF;
    uint32_t stencilWriteMask = 0xFF;
    uint32_t stencilReference = 0;
    RenderStencilFaceDesc stencilFrontFace;
    RenderStencilFaceDesc stencilBackFace;
    RenderMultisampling multisampling;
    bool alphaToCoverageEnabled = false;
    RenderPrimitiveTopology primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    RenderCullMode cullMode = RenderCullMode::NONE;
    RenderFrontFace frontFace = RenderFrontFace::CLOCKWISE;
    RenderFormat renderTargetFormat[MaxRenderTargets] = {};
    // The empty braces still apply each element's own defaults, so the write masks start at ALL
    // and not at zero.
    RenderBlendDesc renderTargetBlend[MaxRenderTargets] = {};
    uint32_t renderTargetCount = 0;
    bool logicOpEnabled = false;
    // Keeps the destination as it is, so enabling logic operations without choosing one writes no
    // colour.
    RenderLogicOperation logicOp = RenderLogicOperation::NOOP;
    RenderFormat depthTargetFormat = RenderFormat::UNKNOWN;
    const RenderInputSlot* inputSlots = nullptr;
    uint32_t inputSlotsCount = 0;
    const RenderInputElement* inputElements = nullptr;
    uint32_t inputElementsCount = 0;
    const RenderSpecConstant* specConstants = nullptr;
    uint32_t specConstantsCount = 0;
};

struct RenderRaytracingPipelineLibrarySymbol {
    // The entry point inside the shader. It also serves as the symbol's public name when
    // exportName is null, so one entry point used twice needs different export names.
    const char* importName = nullptr;
    RenderRaytracingPipelineLibrarySymbolType type = RenderRaytracingPipelineLibrarySymbolType::UNKNOWN;
    const char* exportName = nullptr;
    const RenderSpecConstant* specConstants = nullptr;
    uint32_t specConstantsCount = 0;
};

// One compiled shader can hold several entry points, and each one to be used is listed as a
// symbol. The Vulkan layout refers to symbols by their position in these arrays.
struct RenderRaytracingPipelineLibrary {
    const RenderShader* shader = nullptr;
    const RenderRaytracingPipelineLibrarySymbol* symbols = nullptr;
    uint32_t symbolsCount = 0;
};

// Joins up to three symbols into one program, known by hitGroupName. A stage the group does not
// have keeps a null name.
struct RenderRaytracingPipelineHitGroup {
    const char* hitGroupName = nullptr;
    const char* closestHitName = nullptr;
    const char* anyHitName = nullptr;
    const char* intersectionName = nullptr;
};

struct RenderRaytracingPipelineDesc {
    const RenderRaytracingPipelineLibrary* libraries = nullptr;
    uint32_t librariesCount = 0;
    const RenderRaytracingPipelineHitGroup* hitGroups = nullptr;
    uint32_t hitGroupsCount = 0;
    const RenderPipelineLayout* pipelineLayout = nullptr;
    // The default allows no payload at all, so a pipeline whose rays carry data has to set the
    // size of its largest payload.
    uint32_t maxPayloadSize = 0;
    // Eight bytes, enough for the two barycentric coordinates that the built-in triangle
    // intersection reports.
    uint32_t maxAttributeSize = 2 * sizeof(float);
    // One level lets the ray generation shader trace rays; hit and miss shaders that trace further
    // rays need more.
    uint32_t maxRecursionDepth = 1;
    bool stateUpdateEnabled = false;
};

// The index depends on the back end: Vulkan numbers its groups in layout order, Direct3D 12 its
// names in sorted order. It should be looked up by name for each pipeline and not stored as a
// constant.
struct RenderPipelineProgram {
    uint32_t programIndex = 0;
};

// Layout descriptions.

struct RenderDescriptorRange {
    RenderDescriptorRangeType type = RenderDescriptorRangeType::UNKNOWN;
    uint32_t count = 0;
    uint32_t binding = 0;
    // An array of count sampler pointers, or null for a range whose descriptors are written later.
    const RenderSampler* const* immutableSampler = nullptr;
};

struct RenderDescriptorSetDesc {
    const RenderDescriptorRange* descriptorRanges = nullptr;
    uint32_t descriptorRangesCount = 0;
    // Only the last range can be open-ended, because whatever followed it would have no fixed
    // starting index.
    bool lastRangeIsBoundless = false;
    uint32_t boundlessRangeSize = 0;
};

// Vulkan addresses push constants by offset, size and stage, while Direct3D 12 root constants need
// a register and a space; the record has room for both.
struct RenderPushConstantRange {
    uint32_t binding = 0;
    uint32_t set = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    RenderShaderStageFlags stageFlags = RenderShaderStageFlag::NONE;
};

struct RenderRootDescriptorDesc {
    uint32_t shaderRegister = 0;
    uint32_t registerSpace = 0;
    RenderRootDescriptorType type = RenderRootDescriptorType::UNKNOWN;
};

struct RenderPipelineLayoutDesc {
    const RenderPushConstantRange* pushConstantRanges = nullptr;
    uint32_t pushConstantRangesCount = 0;
    const RenderDescriptorSetDesc* descriptorSetDescs = nullptr;
    uint32_t descriptorSetDescsCount = 0;
    const RenderRootDescriptorDesc* rootDescriptorDescs = nullptr;
    uint32_t rootDescriptorDescsCount = 0;
    // Marks a layout for the arguments stored in each shader record, which Direct3D 12 calls a
    // local root signature.
    bool isLocal = false;
    bool allowInputLayout = false;
};

struct RenderSamplerDesc {
    RenderFilter minFilter = RenderFilter::LINEAR;
    RenderFilter magFilter = RenderFilter::LINEAR;
    RenderMipmapMode mipmapMode = RenderMipmapMode::LINEAR;
    RenderTextureAddressMode addressU = RenderTextureAddressMode::WRAP;
    RenderTextureAddressMode addressV = RenderTextureAddressMode::WRAP;
    RenderTextureAddressMode addressW = RenderTextureAddressMode::WRAP;
    float mipLODBias = 0.0f;
    uint32_t maxAnisotropy = 16;
    // The maxAnisotropy of 16 is only a limit to apply once this is true; by default the sampler
    // is plain trilinear.
    bool anisotropyEnabled = false;
    RenderComparisonFunction comparisonFunc = RenderComparisonFunction::LESS_EQUAL;
    bool comparisonEnabled = false;
    RenderBorderColor borderColor = RenderBorderColor::OPAQUE_BLACK;
    float minLOD = 0.0f;
    // Far above any real mip chain: a texture 16384 texels wide has 15 levels. In effect there is
    // no upper limit.
    float maxLOD = 1000.0f;
    RenderShaderVisibility shaderVisibility = RenderShaderVisibility::ALL;
};

// Ray-tracing build records.

struct RenderBottomLevelASMesh {
    RenderBufferReference indexBuffer;
    RenderBufferReference vertexBuffer;
    RenderFormat indexFormat = RenderFormat::UNKNOWN;
    RenderFormat vertexFormat = RenderFormat::UNKNOWN;
    uint32_t indexCount = 0;
    uint32_t vertexCount = 0;
    uint32_t vertexStride = 0;
    // Opaque geometry skips the any-hit shader. In the Direct3D 12 record this makes the flags 3,
    // otherwise 2.
    bool isOpaque = false;
};

struct RenderBottomLevelASBuildInfo {
    uint32_t meshCount = 0;
    // Both APIs forbid asking for fast build and fast trace at the same time, so at most one of
    // the two may be set.
    bool preferFastBuild = false;
    bool preferFastTrace = false;
    uint64_t scratchSize = 0;
    uint64_t accelerationStructureSize = 0;
    std::vector<uint8_t> buildData;
    // Vulkan: each mesh's triangle count, for the build ranges.
    std::vector<uint32_t> primitiveCounts;
};

struct RenderAffineTransform {
    // Three rows of four, with the translation in the last column and a fourth row of 0 0 0 1
    // implied. The default is all zero and not the identity, which would collapse the instance to
    // a point, so it must be filled in.
    float matrix[3][4] = {};
};

struct RenderTopLevelASInstance {
    RenderBufferReference bottomLevelAS;
    // The packed record keeps 24 bits of this and of the hit-group contribution and 8 bits of the
    // mask, so the largest values are 0xFFFFFF and 0xFF.
    uint32_t instanceID = 0;
    // A ray tests the instance only if this shares a bit with the ray's own mask, so the default
    // of 0 hides it from every ray.
    uint32_t instanceMask = 0;
    uint32_t instanceContributionToHitGroupIndex = 0;
    uint32_t cullDisable = 0;
    RenderAffineTransform transform;
};

struct RenderTopLevelASBuildInfo {
    std::vector<uint8_t> instancesBufferData;
    // Cannot be worked out from the data size, since Direct3D 12 pads the bytes to 256: three
    // 64-byte records take 192 bytes on Vulkan and 256 there.
    uint32_t instanceCount = 0;
    bool preferFastBuild = false;
    bool preferFastTrace = false;
    uint64_t scratchSize = 0;
    uint64_t accelerationStructureSize = 0;
};

struct RenderShaderBindingGroup {
    const RenderPipelineProgram* pipelinePrograms = nullptr;
    uint32_t pipelineProgramsCount = 0;
};

struct RenderShaderBindingGroups {
    RenderShaderBindingGroup rayGen;
    RenderShaderBindingGroup miss;
    RenderShaderBindingGroup hitGroup;
    RenderShaderBindingGroup callable;
};

// Locates one group's records in the table. The offset counts from the start of the table, so it
// holds wherever the buffer ends up. An offset of 128 with a stride of 64 and a startIndex of 2
// begins 256 bytes in.
struct RenderShaderBindingGroupInfo {
    uint64_t offset = 0;
    // Zero marks an empty group, for which shaderBindingRegionAddress() returns 0 whatever the
    // other fields hold.
    uint64_t size = 0;
    uint32_t stride = 0;
    uint32_t startIndex = 0;
};

struct RenderShaderBindingGroupsInfo {
    RenderShaderBindingGroupInfo rayGen;
    RenderShaderBindingGroupInfo miss;
    RenderShaderBindingGroupInfo hitGroup;
    RenderShaderBindingGroupInfo callable;
};

// The bytes to place in the GPU buffer, together with the regions that describe them. The two
// belong together, as the offsets fit only this table.
struct RenderShaderBindingTableInfo {
    std::vector<uint8_t> tableBufferData;
    RenderShaderBindingGroupsInfo groups;
};

// Capability and description records.

struct RenderInterfaceCapabilities {
    RenderShaderFormat shaderFormat = RenderShaderFormat::UNKNOWN;
};

// Everything starts as unsupported, so a back end has to switch on each feature it finds.
struct RenderDeviceCapabilities {
    bool geometryShader = false;
    bool raytracing = false;
    bool raytracingStateUpdate = false;
    bool sampleLocations = false;
    bool resolveModes = false;
    bool descriptorIndexing = false;
    bool scalarBlockLayout = false;
    bool bufferDeviceAddress = false;
    // Vulkan offers the MIRROR_ONCE address mode only where this feature or extension is present.
    bool samplerMirrorClampToEdge = false;
    bool presentWait = false;
    bool displayTiming = false;
    bool preferHDR = false;
    // Descriptors a boundless last range can really hold, per type: the declared
    // bound when descriptor indexing is there, else the device's per-stage limit.
    // Shaders that declare a bindless array size it by these.
    uint32_t maxBoundlessTextures = 0;
    uint32_t maxBoundlessSamplers = 0;
};

struct RenderDeviceDescription {
    std::string name = "Unknown";
    RenderDeviceType type = RenderDeviceType::UNKNOWN;
    uint32_t vendor = 0;
    uint64_t driverVersion = 0;
    uint64_t dedicatedVideoMemory = 0;
};

// Sizes a table indexed by format: valid values run from 0 to 74. It must change together with
// RenderFormat::MAX.
constexpr uint32_t RenderFormatCount = 75;

// A range test over the enumeration's order, both ends included: 54 to 74. UNKNOWN and MAX give
// false.
constexpr bool RenderFormatIsBlockCompressed(RenderFormat format) {
    return format >= RenderFormat::BC1_TYPELESS && format <= RenderFormat::BC7_UNORM_SRGB;
}

// Bytes of one texel, or of one 4x4 block for the block-compressed formats.
constexpr uint32_t renderFormatSize(RenderFormat format) {
    switch (format) {
    case RenderFormat::R32G32B32A32_TYPELESS:
    case RenderFormat::R32G32B32A32_FLOAT:
    case RenderFormat::R32G32B32A32_UINT:
    case RenderFormat::R32G32B32A32_SINT:
        return 16;
    case RenderFormat::R32G32B32_TYPELESS:
    case RenderFormat::R32G32B32_FLOAT:
    case RenderFormat::R32G32B32_UINT:
    case RenderFormat::R32G32B32_SINT:
        return 12;
    case RenderFormat::R16G16B16A16_TYPELESS:
    case RenderFormat::R16G16B16A16_FLOAT:
    case RenderFormat::R16G16B16A16_UNORM:
    case RenderFormat::R16G16B16A16_UINT:
    case RenderFormat::R16G16B16A16_SNORM:
    case RenderFormat::R16G16B16A16_SINT:
    case RenderFormat::R32G32_TYPELESS:
    case RenderFormat::R32G32_FLOAT:
    case RenderFormat::R32G32_UINT:
    case RenderFormat::R32G32_SINT:
    // Four bytes of depth and one of stencil, padded to eight.
    case RenderFormat::D32_FLOAT_S8_UINT:
        return 8;
    case RenderFormat::R8G8B8A8_TYPELESS:
    case RenderFormat::R8G8B8A8_UNORM:
    case RenderFormat::R8G8B8A8_UINT:
    case RenderFormat::R8G8B8A8_SNORM:
    case RenderFormat::R8G8B8A8_SINT:
    case RenderFormat::B8G8R8A8_UNORM:
    case RenderFormat::R16G16_TYPELESS:
    case RenderFormat::R16G16_FLOAT:
    case RenderFormat::R16G16_UNORM:
    case RenderFormat::R16G16_UINT:
    case RenderFormat::R16G16_SNORM:
    case RenderFormat::R16G16_SINT:
    case RenderFormat::R32_TYPELESS:
    case RenderFormat::D32_FLOAT:
    case RenderFormat::R32_FLOAT:
    case RenderFormat::R32_UINT:
    case RenderFormat::R32_SINT:
        return 4;
    case RenderFormat::R8G8_TYPELESS:
    case RenderFormat::R8G8_UNORM:
    case RenderFormat::R8G8_UINT:
    case RenderFormat::R8G8_SNORM:
    case RenderFormat::R8G8_SINT:
    case RenderFormat::R16_TYPELESS:
    case RenderFormat::R16_FLOAT:
    case RenderFormat::D16_UNORM:
    case RenderFormat::R16_UNORM:
    case RenderFormat::R16_UINT:
    case RenderFormat::R16_SNORM:
    case RenderFormat::R16_SINT:
        return 2;
    case RenderFormat::R8_TYPELESS:
    case RenderFormat::R8_UNORM:
    case RenderFormat::R8_UINT:
    case RenderFormat::R8_SNORM:
    case RenderFormat::R8_SINT:
        return 1;
    // Eight bytes for 16 texels, half a byte each. A 256x256 image has 64 x 64 blocks and takes
    // 32768 bytes; multiplying this size by the texel count would give 16 times too much.
    case RenderFormat::BC1_TYPELESS:
    case RenderFormat::BC1_UNORM:
    case RenderFormat::BC1_UNORM_SRGB:
    case RenderFormat::BC4_TYPELESS:
    case RenderFormat::BC4_UNORM:
    case RenderFormat::BC4_SNORM:
        return 8;
    case RenderFormat::BC2_TYPELESS:
    case RenderFormat::BC2_UNORM:
    case RenderFormat::BC2_UNORM_SRGB:
    case RenderFormat::BC3_TYPELESS:
    case RenderFormat::BC3_UNORM:
    case RenderFormat::BC3_UNORM_SRGB:
    case RenderFormat::BC5_TYPELESS:
    case RenderFormat::BC5_UNORM:
    case RenderFormat::BC5_SNORM:
    case RenderFormat::BC6H_TYPELESS:
    case RenderFormat::BC6H_UF16:
    case RenderFormat::BC6H_SF16:
    case RenderFormat::BC7_TYPELESS:
    case RenderFormat::BC7_UNORM:
    case RenderFormat::BC7_UNORM_SRGB:
        return 16;
    // Reached by UNKNOWN and MAX. Returning 1 keeps a division by the size defined, but a new
    // format without a case would also land here unnoticed.
    default:
        return 1;
    }
}

} // namespace tavel
