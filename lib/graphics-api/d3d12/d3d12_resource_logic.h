#pragma once
// Resource descriptions, view clamps and the barrier-state tables of the
// Direct3D 12 back end, without Windows headers so that they are tested on any
// host. Every constant carries the number Direct3D 12 gives it; the cross
// build checks them against the real headers.
#include "render_interface_types.h"

#include <cstdint>

namespace tavel {

// DXGI formats the back end names outside the one-to-one table.
namespace D3D12Dxgi {
constexpr uint32_t UNKNOWN = 0;
constexpr uint32_t R32G8X24_TYPELESS = 19;
constexpr uint32_t D32_FLOAT_S8X24_UINT = 20;
constexpr uint32_t R32_FLOAT_X8X24_TYPELESS = 21;
constexpr uint32_t D32_FLOAT = 40;
constexpr uint32_t R32_FLOAT = 41;
constexpr uint32_t D16_UNORM = 55;
constexpr uint32_t R16_UNORM = 56;
constexpr uint32_t INVALID = 0xFFFFFFFFu;
} // namespace D3D12Dxgi

// Index = RenderFormat value.
// clang-format off
inline constexpr uint32_t D3D12DxgiFormats[RenderFormatCount] = {
    0,                  // UNKNOWN
    1,  2,  3,  4,      // R32G32B32A32 TYPELESS, FLOAT, UINT, SINT
    5,  6,  7,  8,      // R32G32B32
    9,  10, 11, 12, 13, 14, // R16G16B16A16 TYPELESS, FLOAT, UNORM, UINT, SNORM, SINT
    15, 16, 17, 18,     // R32G32
    27, 28, 30, 31, 32, // R8G8B8A8 TYPELESS, UNORM, UINT, SNORM, SINT
    87,                 // B8G8R8A8_UNORM
    33, 34, 35, 36, 37, 38, // R16G16
    39,                 // R32_TYPELESS
    40,                 // D32_FLOAT
    19,                 // D32_FLOAT_S8_UINT as R32G8X24_TYPELESS
    41, 42, 43,         // R32 FLOAT, UINT, SINT
    48, 49, 50, 51, 52, // R8G8
    53, 54,             // R16 TYPELESS, FLOAT
    55,                 // D16_UNORM
    56, 57, 58, 59,     // R16 UNORM, UINT, SNORM, SINT
    60, 61, 62, 63, 64, // R8
    70, 71, 72,         // BC1
    73, 74, 75,         // BC2
    76, 77, 78,         // BC3
    79, 80, 81,         // BC4
    82, 83, 84,         // BC5
    94, 95, 96,         // BC6H
    97, 98, 99,         // BC7
};
// clang-format on

// The DXGI format of the same name; D32_FLOAT_S8_UINT is R32G8X24_TYPELESS so
// that it can be viewed both as depth and as shader input. Invalid past MAX.
constexpr uint32_t d3d12DxgiFormat(RenderFormat format) {
    const uint32_t index = static_cast<uint32_t>(format);
    return index < RenderFormatCount ? D3D12DxgiFormats[index] : D3D12Dxgi::INVALID;
}
// What shaders read a texture of `format` as.
uint32_t d3d12ShaderViewFormat(RenderFormat format);
// The format of a depth-stencil view of `format` (UNKNOWN: none).
uint32_t d3d12DepthStencilViewFormat(RenderFormat format);

namespace D3D12State {
constexpr uint32_t COMMON = 0;
constexpr uint32_t VERTEX_AND_CONSTANT_BUFFER = 0x1;
constexpr uint32_t INDEX_BUFFER = 0x2;
constexpr uint32_t RENDER_TARGET = 0x4;
constexpr uint32_t UNORDERED_ACCESS = 0x8;
constexpr uint32_t DEPTH_WRITE = 0x10;
constexpr uint32_t DEPTH_READ = 0x20;
constexpr uint32_t NON_PIXEL_SHADER_RESOURCE = 0x40;
constexpr uint32_t PIXEL_SHADER_RESOURCE = 0x80;
constexpr uint32_t COPY_DEST = 0x400;
constexpr uint32_t COPY_SOURCE = 0x800;
constexpr uint32_t RESOLVE_DEST = 0x1000;
constexpr uint32_t RESOLVE_SOURCE = 0x2000;
constexpr uint32_t RAYTRACING_ACCELERATION_STRUCTURE = 0x400000;
constexpr uint32_t GENERIC_READ_BITS = 0xAC3;
} // namespace D3D12State

namespace D3D12ResourceFlag {
constexpr uint32_t ALLOW_RENDER_TARGET = 0x1;
constexpr uint32_t ALLOW_DEPTH_STENCIL = 0x2;
constexpr uint32_t ALLOW_UNORDERED_ACCESS = 0x4;
} // namespace D3D12ResourceFlag

namespace D3D12Dimension {
constexpr uint32_t UNKNOWN = 0;
constexpr uint32_t BUFFER = 1;
constexpr uint32_t TEXTURE1D = 2;
constexpr uint32_t TEXTURE2D = 3;
constexpr uint32_t TEXTURE3D = 4;
} // namespace D3D12Dimension

namespace D3D12HeapKind {
constexpr uint32_t DEFAULT = 1;
constexpr uint32_t UPLOAD = 2;
constexpr uint32_t READBACK = 3;
constexpr uint32_t CUSTOM = 4;
constexpr uint32_t GPU_UPLOAD = 5;
} // namespace D3D12HeapKind

uint32_t d3d12HeapType(RenderHeapType type);

// The fields of a D3D12_RESOURCE_DESC and the state a resource is created in.
struct D3D12ResourceValues {
    uint32_t dimension = D3D12Dimension::UNKNOWN;
    uint64_t width = 0;
    uint32_t height = 1;
    uint16_t depthOrArraySize = 1;
    uint16_t mipLevels = 1;
    uint32_t format = D3D12Dxgi::UNKNOWN;
    uint32_t sampleCount = 1;
    bool rowMajor = false; // else the driver's layout (buffers are always row-major)
    uint32_t flags = 0;
    uint32_t initialState = D3D12State::COMMON;
};

D3D12ResourceValues d3d12BufferValues(const RenderBufferDesc& desc);
D3D12ResourceValues d3d12TextureValues(const RenderTextureDesc& desc);

// A shader view's ranges clamped to the texture, and its component mapping.
struct D3D12TextureViewValues {
    uint32_t format = D3D12Dxgi::UNKNOWN;
    uint32_t mipLevels = 0;
    uint32_t mipSlice = 0;
    uint32_t arraySize = 0;
    uint32_t arrayIndex = 0;
    uint32_t componentMapping = 0;
};

constexpr uint32_t D3D12DefaultComponentMapping = 0x1688;
uint32_t d3d12ComponentMapping(const RenderComponentMapping& mapping);
D3D12TextureViewValues d3d12TextureViewValues(const RenderTextureDesc& texture, const RenderTextureViewDesc& view);

// Barrier states.
uint32_t d3d12BufferBarrierState(RenderBarrierStages stages, RenderBufferAccessBits access, RenderBufferFlags flags);
uint32_t d3d12TextureBarrierState(RenderBarrierStages stages, RenderTextureLayout layout, RenderTextureFlags flags);

// What a barrier on one resource records, given its remembered state.
enum class D3D12BarrierAction : uint32_t { NONE, TRANSITION, UNORDERED_ACCESS };
// `unorderedAccess`: the resource has the flag that makes equal states still
// need an unordered-access barrier (buffers: UNORDERED_ACCESS or
// ACCELERATION_STRUCTURE; textures: UNORDERED_ACCESS). Copy queues record nothing.
D3D12BarrierAction d3d12BarrierAction(uint32_t oldState, uint32_t newState, bool unorderedAccess, bool copyQueue);

// Render-target and depth-stencil view kinds, numbered as Direct3D 12 numbers
// the render-target ones (depth-stencil views have no 3D kind).
enum class D3D12TargetViewKind : uint32_t {
    UNKNOWN = 0,
    TEXTURE1D = 2,
    TEXTURE1DARRAY = 3,
    TEXTURE2D = 4,
    TEXTURE2DARRAY = 5,
    TEXTURE2DMS = 6,
    TEXTURE2DMSARRAY = 7,
    TEXTURE3D = 8,
};

struct D3D12TargetViewValues {
    D3D12TargetViewKind kind = D3D12TargetViewKind::UNKNOWN;
    uint32_t mipSlice = 0;
    uint32_t firstArraySlice = 0;
    uint32_t arraySize = 0; // layers, or depth slices for 3D
};

// `view` is null for a view over the whole texture.
D3D12TargetViewValues d3d12TargetViewValues(const RenderTextureDesc& texture, const RenderTextureViewDesc* view,
                                            bool depthStencil);

// A buffer location of a texture copy: the footprint's sizes and row pitch.
struct D3D12FootprintValues {
    uint32_t format = D3D12Dxgi::UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t rowPitch = 0;
};
D3D12FootprintValues d3d12FootprintValues(RenderFormat format, uint32_t width, uint32_t height, uint32_t depth,
                                          uint32_t rowWidth);

constexpr uint32_t d3d12SubresourceIndex(uint32_t mipLevel, uint32_t arrayIndex, uint32_t mipLevels) {
    return mipLevel + arrayIndex * mipLevels;
}

// Push constants: 32-bit values of a range, and the destination offset in values.
constexpr uint32_t d3d12PushConstantValues(uint32_t size, uint32_t rangeSize) {
    return ((size == 0 ? rangeSize : size) + 3) / 4;
}
constexpr uint32_t d3d12PushConstantOffset(uint32_t offset) {
    return (offset + 3) / 4;
}

} // namespace tavel
