/*
 * Translates the renderer's descriptions of buffers, textures, views and barriers into the plain
 * numbers Direct3D 12 expects. The functions depend only on their arguments and keep no state, so
 * they can be called in any order. For barriers, the buffer and texture state functions give the
 * new state, which d3d12BarrierAction compares with the remembered one. Inputs with no match
 * mostly end in a neutral value such as COMMON or UNKNOWN instead of an error.
 */
#include "d3d12/d3d12_resource_logic.h"

#include <algorithm>

namespace tavel {

namespace {

// Compares the whole mask instead of testing a bit: COPY | GRAPHICS is not exactly COPY.
bool exactly(uint32_t value, uint32_t bits) {
    return value == bits;
}

} // namespace

// A shader resource view cannot have a depth format, so depth is read through a red-channel format
// of the same bit layout.
uint32_t d3d12ShaderViewFormat(RenderFormat format) {
    switch (format) {
    case RenderFormat::D32_FLOAT:
        return D3D12Dxgi::R32_FLOAT;
    case RenderFormat::D32_FLOAT_S8_UINT:
        // Exposes the 32-bit depth part only; the stencil bits are the X part and cannot be read
        // through this view.
        return D3D12Dxgi::R32_FLOAT_X8X24_TYPELESS;
    default:
        return d3d12DxgiFormat(format);
    }
}

uint32_t d3d12DepthStencilViewFormat(RenderFormat format) {
    // The format table gives the typeless format for this one, which a depth-stencil view does not
    // accept, so the typed format is named here.
    return format == RenderFormat::D32_FLOAT_S8_UINT ? D3D12Dxgi::D32_FLOAT_S8X24_UINT : d3d12DxgiFormat(format);
}

uint32_t d3d12HeapType(RenderHeapType type) {
    switch (type) {
    case RenderHeapType::UPLOAD:
        return D3D12HeapKind::UPLOAD;
    case RenderHeapType::READBACK:
        return D3D12HeapKind::READBACK;
    case RenderHeapType::GPU_UPLOAD:
        return D3D12HeapKind::GPU_UPLOAD;
    default:
        return D3D12HeapKind::DEFAULT;
    }
}

D3D12ResourceValues d3d12BufferValues(const RenderBufferDesc& desc) {
    D3D12ResourceValues values;
    values.dimension = D3D12Dimension::BUFFER;
    // Constant buffer views are sized in steps of 256 bytes, so the buffer is rounded up to hold a
    // whole view: 300 becomes 512, while 256 stays 256.
    values.width = (desc.flags & RenderBufferFlag::CONSTANT) ? (desc.size + 255) & ~uint64_t(255) : desc.size;
    values.rowMajor = true;
    // Builds write acceleration structures and scratch memory through unordered access, so those
    // buffers need the resource flag even when the caller did not ask for UNORDERED_ACCESS.
    constexpr uint32_t unorderedFlags = RenderBufferFlag::UNORDERED_ACCESS |
                                        RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH |
                                        RenderBufferFlag::ACCELERATION_STRUCTURE;
    if (desc.flags & unorderedFlags) {
        values.flags |= D3D12ResourceFlag::ALLOW_UNORDERED_ACCESS;
    }
    // Direct3D 12 requires an acceleration structure buffer to be created in this state and to
    // stay in it; d3d12BufferBarrierState returns the same value for that reason.
    values.initialState = (desc.flags & RenderBufferFlag::ACCELERATION_STRUCTURE)
                              ? D3D12State::RAYTRACING_ACCELERATION_STRUCTURE
                              : D3D12State::COMMON;
    // Direct3D 12 fixes the starting state of upload and readback heaps. COMMON is zero, so for
    // ordinary buffers the |= gives exactly the required state.
    if (desc.heapType == RenderHeapType::UPLOAD) {
        values.initialState |= D3D12State::GENERIC_READ_BITS;
    } else if (desc.heapType == RenderHeapType::READBACK) {
        values.initialState |= D3D12State::COPY_DEST;
    }
    return values;
}

D3D12ResourceValues d3d12TextureValues(const RenderTextureDesc& desc) {
    D3D12ResourceValues values;
    switch (desc.dimension) {
    case RenderTextureDimension::TEXTURE_1D:
        values.dimension = D3D12Dimension::TEXTURE1D;
        break;
    case RenderTextureDimension::TEXTURE_2D:
        values.dimension = D3D12Dimension::TEXTURE2D;
        break;
    case RenderTextureDimension::TEXTURE_3D:
        values.dimension = D3D12Dimension::TEXTURE3D;
        break;
    default:
        values.dimension = D3D12Dimension::UNKNOWN;
        break;
    }
    values.width = desc.width;
    values.height = desc.height;
    // Direct3D 12 keeps depth and layer count in one 16-bit field, so only a 3D texture passes its
    // depth. The value must fit 16 bits.
    values.depthOrArraySize =
        static_cast<uint16_t>(desc.dimension == RenderTextureDimension::TEXTURE_3D ? desc.depth : desc.arraySize);
    values.mipLevels = static_cast<uint16_t>(desc.mipLevels);
    values.format = d3d12DxgiFormat(desc.format);
    values.sampleCount = desc.multisampling.sampleCount;
    values.rowMajor = desc.textureArrangement == RenderTextureArrangement::ROW_MAJOR;
    values.flags = 0;
    if (desc.flags & RenderTextureFlag::RENDER_TARGET) {
        values.flags |= D3D12ResourceFlag::ALLOW_RENDER_TARGET;
    }
    if (desc.flags & RenderTextureFlag::DEPTH_TARGET) {
        values.flags |= D3D12ResourceFlag::ALLOW_DEPTH_STENCIL;
    }
    if (desc.flags & RenderTextureFlag::UNORDERED_ACCESS) {
        values.flags |= D3D12ResourceFlag::ALLOW_UNORDERED_ACCESS;
    }
    values.initialState = D3D12State::COMMON;
    return values;
}

// Packs four 3-bit selectors, red lowest, and sets bit 12, which Direct3D 12 uses to tell a real
// mapping from zeroed memory. The identity mapping gives 0 + 8 + 128 + 1536 + 4096 = 0x1688, the
// default constant in the header.
uint32_t d3d12ComponentMapping(const RenderComponentMapping& mapping) {
    const auto encode = [](RenderSwizzle swizzle, uint32_t own) -> uint32_t {
        switch (swizzle) {
        case RenderSwizzle::ZERO:
            return 4;
        case RenderSwizzle::ONE:
            return 5;
        case RenderSwizzle::R:
            return 0;
        case RenderSwizzle::G:
            return 1;
        case RenderSwizzle::B:
            return 2;
        case RenderSwizzle::A:
            return 3;
        // Any other swizzle keeps the channel in its own place, which is why each call passes its
        // own index. Red as ONE with the rest untouched gives 0x168D.
        default:
            return own;
        }
    };
    return encode(mapping.r, 0) | (encode(mapping.g, 1) << 3) | (encode(mapping.b, 2) << 6) |
           (encode(mapping.a, 3) << 9) | (1u << 12);
}

D3D12TextureViewValues d3d12TextureViewValues(const RenderTextureDesc& texture, const RenderTextureViewDesc& view) {
    D3D12TextureViewValues values;
    values.format = d3d12ShaderViewFormat(view.format);
    values.mipSlice = view.mipSlice;
    values.arrayIndex = view.arrayIndex;
    // A slice past the end leaves nothing to view rather than wrapping around.
    const uint32_t mipsLeft = texture.mipLevels > view.mipSlice ? texture.mipLevels - view.mipSlice : 0;
    const uint32_t layersLeft = texture.arraySize > view.arrayIndex ? texture.arraySize - view.arrayIndex : 0;
    // With 10 mips, a view from mip 8 asking for 4 gets 2, and one from mip 10 gets 0. The start
    // indices are passed on unclamped, so a count of 0 is the only sign of an empty view.
    values.mipLevels = std::min(mipsLeft, view.mipLevels);
    values.arraySize = std::min(layersLeft, view.arraySize);
    values.componentMapping = d3d12ComponentMapping(view.componentMapping);
    return values;
}

// The first matching test wins, so the order of the tests matters: acceleration structures, pure
// copies, unordered writes, then pure reads.
uint32_t d3d12BufferBarrierState(RenderBarrierStages stages, RenderBufferAccessBits access, RenderBufferFlags flags) {
    using namespace D3D12State;
    // The state never changes for these buffers, so d3d12BarrierAction sees equal states and can
    // order builds with an unordered-access barrier instead of a transition.
    if (flags & RenderBufferFlag::ACCELERATION_STRUCTURE) {
        return RAYTRACING_ACCELERATION_STRUCTURE;
    }
    // A copy stage with both READ and WRITE matches neither case and goes on to the tests below.
    if (exactly(stages, RenderBarrierStage::COPY)) {
        if (exactly(access, RenderBufferAccess::WRITE)) {
            return COPY_DEST;
        }
        if (exactly(access, RenderBufferAccess::READ)) {
            return COPY_SOURCE;
        }
    }
    // Tests the write bit alone, so read-write access counts too. Without the buffer flag the
    // resource may not enter this state, and the write falls through to COMMON.
    if ((access & RenderBufferAccess::WRITE) && (flags & RenderBufferFlag::UNORDERED_ACCESS)) {
        return UNORDERED_ACCESS;
    }
    if (exactly(access, RenderBufferAccess::READ)) {
        if (exactly(stages, RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE)) {
            return NON_PIXEL_SHADER_RESOURCE | PIXEL_SHADER_RESOURCE;
        }
        if (exactly(stages, RenderBarrierStage::GRAPHICS)) {
            if (flags & (RenderBufferFlag::VERTEX | RenderBufferFlag::CONSTANT)) {
                return VERTEX_AND_CONSTANT_BUFFER;
            }
            if (flags & RenderBufferFlag::INDEX) {
                return INDEX_BUFFER;
            }
            return PIXEL_SHADER_RESOURCE;
        }
    }
    // Compute-only reads end here as well. Direct3D 12 can promote a buffer from COMMON to the
    // state its first use needs.
    return COMMON;
}

uint32_t d3d12TextureBarrierState(RenderBarrierStages stages, RenderTextureLayout layout, RenderTextureFlags flags) {
    using namespace D3D12State;
    switch (layout) {
    case RenderTextureLayout::GENERAL:
        // The unordered-access state is valid only for a texture created with the matching flag.
        return (flags & RenderTextureFlag::UNORDERED_ACCESS) ? UNORDERED_ACCESS : COMMON;
    case RenderTextureLayout::SHADER_READ:
        if (exactly(stages, RenderBarrierStage::GRAPHICS)) {
            return PIXEL_SHADER_RESOURCE;
        }
        if (exactly(stages, RenderBarrierStage::COMPUTE)) {
            return NON_PIXEL_SHADER_RESOURCE;
        }
        // Mixed or other stages get both bits, 0xC0, so that every shader stage may read.
        return PIXEL_SHADER_RESOURCE | NON_PIXEL_SHADER_RESOURCE;
    case RenderTextureLayout::COLOR_WRITE:
        return RENDER_TARGET;
    case RenderTextureLayout::DEPTH_WRITE:
        return DEPTH_WRITE;
    case RenderTextureLayout::DEPTH_READ:
        // Combining the bits, 0xE0, lets a depth buffer be tested against and sampled at once
        // without a barrier in between.
        return DEPTH_READ | NON_PIXEL_SHADER_RESOURCE | PIXEL_SHADER_RESOURCE;
    case RenderTextureLayout::COPY_SOURCE:
        return COPY_SOURCE;
    case RenderTextureLayout::COPY_DEST:
        return COPY_DEST;
    case RenderTextureLayout::RESOLVE_SOURCE:
        return RESOLVE_SOURCE;
    case RenderTextureLayout::RESOLVE_DEST:
        return RESOLVE_DEST;
    default:
        return COMMON;
    }
}

D3D12BarrierAction d3d12BarrierAction(uint32_t oldState, uint32_t newState, bool unorderedAccess, bool copyQueue) {
    if (copyQueue) {
        return D3D12BarrierAction::NONE;
    }
    // Direct3D 12 rejects a transition whose two states are equal. Equal states can still need
    // ordering between unordered writes, which the return below covers.
    if (oldState != newState) {
        return D3D12BarrierAction::TRANSITION;
    }
    return unorderedAccess ? D3D12BarrierAction::UNORDERED_ACCESS : D3D12BarrierAction::NONE;
}

D3D12TargetViewValues d3d12TargetViewValues(const RenderTextureDesc& texture, const RenderTextureViewDesc* view,
                                            bool depthStencil) {
    D3D12TargetViewValues values;
    RenderTextureDimension dimension = texture.dimension;
    // A view's dimension replaces the texture's; without a view, mip 0 is used.
    if (view != nullptr) {
        switch (view->dimension) {
        case RenderTextureViewDimension::TEXTURE_1D:
            dimension = RenderTextureDimension::TEXTURE_1D;
            break;
        case RenderTextureViewDimension::TEXTURE_2D:
            dimension = RenderTextureDimension::TEXTURE_2D;
            break;
        case RenderTextureViewDimension::TEXTURE_3D:
            dimension = RenderTextureDimension::TEXTURE_3D;
            break;
        default:
            dimension = RenderTextureDimension::UNKNOWN;
            break;
        }
        values.mipSlice = view->mipSlice;
    }
    // Taken from the texture, not the view: only the array kinds carry a first slice, so a view of
    // layer 2 alone in a 6-layer texture is still an array view with first slice 2 and size 1.
    const bool layered = texture.arraySize >= 2;
    const bool multisampled = texture.multisampling.sampleCount > 1;
    switch (dimension) {
    case RenderTextureDimension::TEXTURE_3D:
        // For a depth-stencil view the kind stays UNKNOWN, which tells the caller that no view
        // fits.
        if (!depthStencil) {
            values.kind = D3D12TargetViewKind::TEXTURE3D;
            values.arraySize = 1;
        }
        break;
    case RenderTextureDimension::TEXTURE_2D:
        if (!layered) {
            values.kind = multisampled ? D3D12TargetViewKind::TEXTURE2DMS : D3D12TargetViewKind::TEXTURE2D;
            // Multisampled textures have one mip level and their views have no mip field, so a
            // slice copied from the view is dropped.
            if (multisampled) {
                values.mipSlice = 0;
            }
        } else {
            values.kind = multisampled ? D3D12TargetViewKind::TEXTURE2DMSARRAY : D3D12TargetViewKind::TEXTURE2DARRAY;
            values.firstArraySlice = view != nullptr ? view->arrayIndex : 0;
            values.arraySize = view != nullptr ? view->arraySize : texture.arraySize;
            if (multisampled) {
                values.mipSlice = 0;
            }
        }
        break;
    case RenderTextureDimension::TEXTURE_1D:
        if (!layered) {
            values.kind = D3D12TargetViewKind::TEXTURE1D;
        } else {
            values.kind = D3D12TargetViewKind::TEXTURE1DARRAY;
            values.firstArraySlice = view != nullptr ? view->arrayIndex : 0;
            values.arraySize = view != nullptr ? view->arraySize : texture.arraySize;
        }
        break;
    default:
        break;
    }
    return values;
}

D3D12FootprintValues d3d12FootprintValues(RenderFormat format, uint32_t width, uint32_t height, uint32_t depth,
                                          uint32_t rowWidth) {
    D3D12FootprintValues values;
    values.format = d3d12DxgiFormat(format);
    values.depth = depth;
    // Compressed formats are stored in 4x4 blocks, so sizes round up to whole blocks: 10 by 5
    // becomes 12 by 8. The pitch counts blocks, so a row width of 10 takes 3 of them.
    if (RenderFormatIsBlockCompressed(format)) {
        values.width = (width + 3) & ~3u;
        values.height = (height + 3) & ~3u;
        values.rowPitch = renderFormatSize(format) * ((rowWidth + 3) / 4);
    } else {
        values.width = width;
        values.height = height;
        // The row width is in texels and may exceed the copied width. Direct3D 12 wants the pitch
        // to be a multiple of 256, so the caller has to choose it to fit: 64 texels of 4 bytes
        // give 256.
        values.rowPitch = renderFormatSize(format) * rowWidth;
    }
    return values;
}

} // namespace tavel
