// Resource descriptions, view clamps, barrier-state tables and target views of
// the Direct3D 12 back end.
#include "d3d12/d3d12_resource_logic.h"

#include <gtest/gtest.h>

using namespace tavel;
namespace S = D3D12State;

namespace {

// Each row pairs a buffer description with the values expected from d3d12BufferValues. Constant
// buffers alone are rounded up to a multiple of 256 bytes: 100 becomes 256, 256 stays, 257 becomes
// 512, while a vertex buffer of 100 bytes keeps its size.
TEST(D3D12Resources, BufferSizeStateAndFlags) {
    struct Case {
        RenderBufferDesc desc;
        uint64_t width;
        // The state follows the heap first: Direct3D 12 requires upload buffers to start in the
        // generic read state and readback buffers as copy destinations. A default buffer starts in
        // COMMON, except for acceleration structure storage, which must be created in its own
        // state and stay there.
        uint32_t state;
        // Acceleration structures and their scratch buffers need the unordered access flag because
        // the GPU builds them through unordered writes, even though their descriptions don't ask
        // for UNORDERED_ACCESS.
        uint32_t flags;
    } cases[] = {
        {RenderBufferDesc::DefaultBuffer(100, RenderBufferFlag::CONSTANT), 256, S::COMMON, 0},
        {RenderBufferDesc::DefaultBuffer(256, RenderBufferFlag::CONSTANT), 256, S::COMMON, 0},
        {RenderBufferDesc::DefaultBuffer(257, RenderBufferFlag::CONSTANT), 512, S::COMMON, 0},
        {RenderBufferDesc::DefaultBuffer(100, RenderBufferFlag::VERTEX), 100, S::COMMON, 0},
        {RenderBufferDesc::UploadBuffer(64), 64, S::GENERIC_READ_BITS, 0},
        {RenderBufferDesc::ReadbackBuffer(64), 64, S::COPY_DEST, 0},
        {RenderBufferDesc::DefaultBuffer(64, RenderBufferFlag::ACCELERATION_STRUCTURE), 64,
         S::RAYTRACING_ACCELERATION_STRUCTURE, D3D12ResourceFlag::ALLOW_UNORDERED_ACCESS},
        {RenderBufferDesc::DefaultBuffer(64, RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH), 64, S::COMMON,
         D3D12ResourceFlag::ALLOW_UNORDERED_ACCESS},
        {RenderBufferDesc::DefaultBuffer(64, RenderBufferFlag::UNORDERED_ACCESS), 64, S::COMMON,
         D3D12ResourceFlag::ALLOW_UNORDERED_ACCESS},
    };
    for (const Case& c : cases) {
        const D3D12ResourceValues v = d3d12BufferValues(c.desc);
        SCOPED_TRACE(c.desc.size);
        EXPECT_EQ(v.dimension, D3D12Dimension::BUFFER);
        EXPECT_EQ(v.width, c.width);
        EXPECT_EQ(v.initialState, c.state);
        EXPECT_EQ(v.flags, c.flags);
        // These hold for every row because Direct3D 12 accepts a buffer only as a row-major
        // resource of height 1 with one mip level and no format.
        EXPECT_TRUE(v.rowMajor);
        EXPECT_EQ(v.height, 1u);
        EXPECT_EQ(v.mipLevels, 1u);
        EXPECT_EQ(v.format, D3D12Dxgi::UNKNOWN);
    }
}

// Direct3D 12 has a single field for depth and layer count, so the conversion must pick the right
// source by dimension. The first two cases set both fields to different numbers to show which one
// is used.
TEST(D3D12Resources, TextureDescriptions) {
    RenderTextureDesc volume = RenderTextureDesc::Texture2D(32, 32, 1, RenderFormat::R8G8B8A8_UNORM);
    volume.dimension = RenderTextureDimension::TEXTURE_3D;
    volume.depth = 16;
    // The layer count of 4 is a decoy: for a volume, the shared field must hold the depth of 16.
    volume.arraySize = 4;
    D3D12ResourceValues v = d3d12TextureValues(volume);
    EXPECT_EQ(v.dimension, D3D12Dimension::TEXTURE3D);
    EXPECT_EQ(v.depthOrArraySize, 16u);
    // 28 is the DXGI number of R8G8B8A8_UNORM, written out so that the check doesn't depend on the
    // constants of the code under test.
    EXPECT_EQ(v.format, 28u);

    RenderTextureDesc layers =
        RenderTextureDesc::Texture2D(8, 8, 3, RenderFormat::R16G16B16A16_FLOAT, RenderTextureFlag::UNORDERED_ACCESS);
    layers.arraySize = 6;
    // The opposite decoy: a 2D texture must report its 6 layers and ignore the depth of 9.
    layers.depth = 9;
    layers.textureArrangement = RenderTextureArrangement::ROW_MAJOR;
    v = d3d12TextureValues(layers);
    EXPECT_EQ(v.dimension, D3D12Dimension::TEXTURE2D);
    EXPECT_EQ(v.depthOrArraySize, 6u);
    EXPECT_EQ(v.mipLevels, 3u);
    // Row-major layout comes from the requested arrangement; the depth target below, which asks
    // for none, must not get it.
    EXPECT_TRUE(v.rowMajor);
    EXPECT_EQ(v.flags, D3D12ResourceFlag::ALLOW_UNORDERED_ACCESS);
    EXPECT_EQ(v.initialState, S::COMMON);

    RenderMultisampling ms;
    ms.sampleCount = 4;
    v = d3d12TextureValues(RenderTextureDesc::DepthTarget(640, 480, RenderFormat::D32_FLOAT, ms));
    EXPECT_EQ(v.sampleCount, 4u);
    // A depth target gets the depth-stencil flag and a colour target the render target flag,
    // neither one both. Direct3D 12 rejects a resource that combines the two.
    EXPECT_EQ(v.flags, D3D12ResourceFlag::ALLOW_DEPTH_STENCIL);
    EXPECT_FALSE(v.rowMajor);
    v = d3d12TextureValues(RenderTextureDesc::ColorTarget(640, 480, RenderFormat::B8G8R8A8_UNORM));
    EXPECT_EQ(v.flags, D3D12ResourceFlag::ALLOW_RENDER_TARGET);
    EXPECT_EQ(v.format, 87u);
}

// A depth format can't be read by a shader as it is, so one render format maps to up to three DXGI
// formats: one for the resource, one for shader views and one for depth-stencil views. With
// stencil, the resource is typeless so that both kinds of view can be made on it.
TEST(D3D12Resources, FormatsOfViews) {
    EXPECT_EQ(d3d12DxgiFormat(RenderFormat::D32_FLOAT_S8_UINT), D3D12Dxgi::R32G8X24_TYPELESS);
    EXPECT_EQ(d3d12ShaderViewFormat(RenderFormat::D32_FLOAT), D3D12Dxgi::R32_FLOAT);
    // The typeless tail leaves the stencil bits out, so a shader view of the combined format reads
    // the 32-bit depth only.
    EXPECT_EQ(d3d12ShaderViewFormat(RenderFormat::D32_FLOAT_S8_UINT), D3D12Dxgi::R32_FLOAT_X8X24_TYPELESS);
    EXPECT_EQ(d3d12DepthStencilViewFormat(RenderFormat::D32_FLOAT_S8_UINT), D3D12Dxgi::D32_FLOAT_S8X24_UINT);
    EXPECT_EQ(d3d12DepthStencilViewFormat(RenderFormat::D32_FLOAT), D3D12Dxgi::D32_FLOAT);
    // UNKNOWN is a legal input and passes through, unlike the out-of-range values below, which
    // must give INVALID.
    EXPECT_EQ(d3d12DepthStencilViewFormat(RenderFormat::UNKNOWN), D3D12Dxgi::UNKNOWN);
    EXPECT_EQ(d3d12DxgiFormat(RenderFormat::BC7_UNORM_SRGB), 99u);
    EXPECT_EQ(d3d12DxgiFormat(RenderFormat::MAX), D3D12Dxgi::INVALID);
    // A value beyond the enum must be caught by a range check before any lookup, not just the MAX
    // marker itself.
    EXPECT_EQ(d3d12DxgiFormat(static_cast<RenderFormat>(200)), D3D12Dxgi::INVALID);
}

// A view may ask for more than the texture has. The counts are cut to what remains after the first
// level or layer, here out of 5 mip levels and 4 layers: 10 layers from layer 1 give 3.
TEST(D3D12Resources, ViewRangesAreClampedToTheTexture) {
    RenderTextureDesc texture = RenderTextureDesc::Texture2D(64, 64, 5, RenderFormat::R8G8B8A8_UNORM);
    texture.arraySize = 4;
    struct Case {
        uint32_t mipSlice, mipLevels, arrayIndex, arraySize;
        uint32_t wantMips, wantLayers;
    } cases[] = {
        {3, 10, 0, 1, 2, 1}, // 10 levels from level 3 of 5: 2
        {0, 5, 1, 10, 5, 3}, // layers past the end
        {0, 1, 3, 1, 1, 1},
        {6, 1, 5, 1, 0, 0}, // past the end: nothing, not a wrapped count
    };
    for (const Case& c : cases) {
        RenderTextureViewDesc view;
        view.format = RenderFormat::R8G8B8A8_UNORM;
        view.mipSlice = c.mipSlice;
        view.mipLevels = c.mipLevels;
        view.arrayIndex = c.arrayIndex;
        view.arraySize = c.arraySize;
        const D3D12TextureViewValues v = d3d12TextureViewValues(texture, view);
        EXPECT_EQ(v.mipLevels, c.wantMips) << c.mipSlice;
        EXPECT_EQ(v.arraySize, c.wantLayers) << c.arrayIndex;
        // The view sets no swizzle, so the default mapping is expected even when the range is
        // empty.
        EXPECT_EQ(v.componentMapping, D3D12DefaultComponentMapping);
    }
}

TEST(D3D12Resources, ComponentMappingEncoding) {
    // Direct3D 12's D3D12_ENCODE_SHADER_4_COMPONENT_MAPPING: 3 bits a component, bit 12 set.
    auto encode = [](uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
        // Worked through for the default mapping 0, 1, 2, 3: 0 + 8 + 128 + 1536 + 4096 = 5768. Bit
        // 12 keeps a mapping that is all zeros distinct from zeroed memory.
        return (r & 7) | ((g & 7) << 3) | ((b & 7) << 6) | ((a & 7) << 9) | (1u << 12);
    };
    using W = RenderSwizzle;
    EXPECT_EQ(d3d12ComponentMapping({}), encode(0, 1, 2, 3));
    EXPECT_EQ(d3d12ComponentMapping({W::A, W::B, W::G, W::R}), encode(3, 2, 1, 0));
    EXPECT_EQ(d3d12ComponentMapping({W::R, W::R, W::R, W::ONE}), encode(0, 0, 0, 5));
    // IDENTITY depends on its position: in the second place it selects green (1), in the fourth
    // alpha (3). ZERO and ONE are the constant sources 4 and 5.
    EXPECT_EQ(d3d12ComponentMapping({W::ZERO, W::IDENTITY, W::ONE, W::IDENTITY}), encode(4, 1, 5, 3));
}

// Stages, access and buffer flags together choose one state. Combinations without a dedicated
// state fall back to COMMON, such as a copy that both reads and writes a buffer without unordered
// access.
TEST(D3D12Barriers, BufferStates) {
    using namespace RenderBarrierStage;
    using namespace RenderBufferAccess;
    namespace F = RenderBufferFlag;
    struct Case {
        // The order of the checks matters for several rows. A vertex buffer read by graphics alone
        // is in the vertex state, but adding compute gives the two shader resource states instead.
        // With both CONSTANT and INDEX set, the constant buffer state wins over the index state.
        uint32_t stages, access, flags, state;
    } cases[] = {
        {COPY, WRITE, F::NONE, S::COPY_DEST},
        {COPY, READ, F::NONE, S::COPY_SOURCE},
        {COPY, READ | WRITE, F::NONE, S::COMMON},
        {COPY, READ | WRITE, F::UNORDERED_ACCESS, S::UNORDERED_ACCESS},
        {GRAPHICS, READ, F::ACCELERATION_STRUCTURE, S::RAYTRACING_ACCELERATION_STRUCTURE},
        {COMPUTE, WRITE, F::UNORDERED_ACCESS, S::UNORDERED_ACCESS},
        {COMPUTE, WRITE, F::NONE, S::COMMON},
        {GRAPHICS | COMPUTE, READ, F::VERTEX, S::NON_PIXEL_SHADER_RESOURCE | S::PIXEL_SHADER_RESOURCE},
        {GRAPHICS, READ, F::VERTEX, S::VERTEX_AND_CONSTANT_BUFFER},
        {GRAPHICS, READ, F::CONSTANT | F::INDEX, S::VERTEX_AND_CONSTANT_BUFFER},
        {GRAPHICS, READ, F::INDEX, S::INDEX_BUFFER},
        {GRAPHICS, READ, F::STORAGE, S::PIXEL_SHADER_RESOURCE},
        {COMPUTE, READ, F::STORAGE, S::COMMON},
        {GRAPHICS | COPY, READ, F::VERTEX, S::COMMON},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(d3d12BufferBarrierState(c.stages, c.access, c.flags), c.state)
            << c.stages << " " << c.access << " " << c.flags;
    }
}

// The layout decides most states by itself. GENERAL also looks at the flags, since the unordered
// access state is valid only for textures created with that flag, and SHADER_READ looks at the
// stages to choose pixel, non-pixel or both.
TEST(D3D12Barriers, TextureStates) {
    using namespace RenderBarrierStage;
    using L = RenderTextureLayout;
    namespace F = RenderTextureFlag;
    struct Case {
        uint32_t stages;
        L layout;
        // DEPTH_READ includes both shader resource states even for graphics alone, so a depth
        // texture can be tested against and sampled at the same time. PRESENT gives COMMON because
        // Direct3D 12 defines both as the same value, zero.
        uint32_t flags, state;
    } cases[] = {
        {GRAPHICS, L::GENERAL, F::UNORDERED_ACCESS, S::UNORDERED_ACCESS},
        {GRAPHICS, L::GENERAL, F::NONE, S::COMMON},
        {GRAPHICS, L::SHADER_READ, F::NONE, S::PIXEL_SHADER_RESOURCE},
        {COMPUTE, L::SHADER_READ, F::NONE, S::NON_PIXEL_SHADER_RESOURCE},
        {GRAPHICS | COMPUTE, L::SHADER_READ, F::NONE, S::PIXEL_SHADER_RESOURCE | S::NON_PIXEL_SHADER_RESOURCE},
        {GRAPHICS, L::COLOR_WRITE, F::RENDER_TARGET, S::RENDER_TARGET},
        {GRAPHICS, L::DEPTH_WRITE, F::DEPTH_TARGET, S::DEPTH_WRITE},
        {GRAPHICS, L::DEPTH_READ, F::DEPTH_TARGET,
         S::DEPTH_READ | S::NON_PIXEL_SHADER_RESOURCE | S::PIXEL_SHADER_RESOURCE},
        {COPY, L::COPY_SOURCE, F::NONE, S::COPY_SOURCE},
        {COPY, L::COPY_DEST, F::NONE, S::COPY_DEST},
        {GRAPHICS, L::RESOLVE_SOURCE, F::NONE, S::RESOLVE_SOURCE},
        {GRAPHICS, L::RESOLVE_DEST, F::NONE, S::RESOLVE_DEST},
        {GRAPHICS, L::PRESENT, F::RENDER_TARGET, S::COMMON},
        {GRAPHICS, L::UNKNOWN, F::RENDER_TARGET, S::COMMON},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(d3d12TextureBarrierState(c.stages, c.layout, c.flags), c.state)
            << c.stages << " " << uint32_t(c.layout);
    }
}

// The action is chosen from the remembered state, the wanted state, whether the texture has
// unordered access and whether the queue is a copy queue, in that argument order.
TEST(D3D12Barriers, ActionsFromRememberedStates) {
    using A = D3D12BarrierAction;
    const uint32_t read = d3d12TextureBarrierState(RenderBarrierStage::GRAPHICS, RenderTextureLayout::SHADER_READ, 0);
    // Already in the state: nothing, unless the texture has unordered access.
    EXPECT_EQ(d3d12BarrierAction(S::PIXEL_SHADER_RESOURCE, read, false, false), A::NONE);
    // Equal states need no transition, but unordered accesses before and after the barrier would
    // still be unordered with each other, so an unordered access barrier takes its place.
    EXPECT_EQ(d3d12BarrierAction(S::PIXEL_SHADER_RESOURCE, read, true, false), A::UNORDERED_ACCESS);
    EXPECT_EQ(d3d12BarrierAction(S::COMMON, read, false, false), A::TRANSITION);
    // Copy queues record nothing whatever the states.
    EXPECT_EQ(d3d12BarrierAction(S::COMMON, S::COPY_DEST, false, true), A::NONE);
    // The copy queue check must come before the unordered access one: the same arguments on
    // another queue would give a barrier.
    EXPECT_EQ(d3d12BarrierAction(S::UNORDERED_ACCESS, S::UNORDERED_ACCESS, true, true), A::NONE);
    // A swap-chain texture goes from present to render target and back.
    const uint32_t present = d3d12TextureBarrierState(RenderBarrierStage::GRAPHICS, RenderTextureLayout::PRESENT, 0);
    const uint32_t target = d3d12TextureBarrierState(RenderBarrierStage::GRAPHICS, RenderTextureLayout::COLOR_WRITE, 0);
    EXPECT_EQ(present, S::COMMON);
    EXPECT_EQ(target, S::RENDER_TARGET);
    EXPECT_EQ(d3d12BarrierAction(present, target, false, false), A::TRANSITION);
    EXPECT_EQ(d3d12BarrierAction(target, present, false, false), A::TRANSITION);
}

// Target views are chosen from the texture's dimension, layer count and sample count, plus an
// optional view that narrows the range. Without a view, the target covers mip level 0 and all
// layers.
TEST(D3D12Targets, ViewKindsAndRanges) {
    using K = D3D12TargetViewKind;
    RenderMultisampling ms4;
    ms4.sampleCount = 4;
    const RenderTextureDesc plain = RenderTextureDesc::ColorTarget(640, 480, RenderFormat::R8G8B8A8_UNORM);
    const RenderTextureDesc msaa = RenderTextureDesc::ColorTarget(640, 480, RenderFormat::R8G8B8A8_UNORM, ms4);
    RenderTextureDesc layered = plain;
    layered.arraySize = 6;
    RenderTextureDesc msLayered = msaa;
    msLayered.arraySize = 3;
    RenderTextureDesc volume = plain;
    volume.dimension = RenderTextureDimension::TEXTURE_3D;
    volume.depth = 8;
    RenderTextureDesc line = plain;
    line.dimension = RenderTextureDimension::TEXTURE_1D;
    RenderTextureDesc lines = line;
    lines.arraySize = 2;

    RenderTextureViewDesc view;
    view.dimension = RenderTextureViewDimension::TEXTURE_2D;
    // Mip level 2 and layers 1 to 2 differ from the defaults, so a result that ignores the view
    // shows up.
    view.mipSlice = 2;
    view.arrayIndex = 1;
    view.arraySize = 2;

    struct Case {
        const RenderTextureDesc* texture;
        const RenderTextureViewDesc* view;
        bool depth;
        K kind;
        // Fields that a view kind lacks stay 0. The plain texture takes mip level 2 from the view
        // but no layers, and the multisampled array takes layers 1 and 2 but no mip level. A
        // volume gives UNKNOWN as a depth target, since Direct3D 12 has no 3D depth-stencil views.
        uint32_t mip, first, count;
    } cases[] = {
        {&plain, nullptr, false, K::TEXTURE2D, 0, 0, 0},      {&plain, &view, false, K::TEXTURE2D, 2, 0, 0},
        {&msaa, nullptr, true, K::TEXTURE2DMS, 0, 0, 0},      {&layered, nullptr, false, K::TEXTURE2DARRAY, 0, 0, 6},
        {&layered, &view, false, K::TEXTURE2DARRAY, 2, 1, 2}, {&msLayered, &view, true, K::TEXTURE2DMSARRAY, 0, 1, 2},
        {&volume, nullptr, false, K::TEXTURE3D, 0, 0, 1},     {&volume, nullptr, true, K::UNKNOWN, 0, 0, 0},
        {&line, nullptr, false, K::TEXTURE1D, 0, 0, 0},       {&lines, nullptr, true, K::TEXTURE1DARRAY, 0, 0, 2},
    };
    for (const Case& c : cases) {
        const D3D12TargetViewValues v = d3d12TargetViewValues(*c.texture, c.view, c.depth);
        SCOPED_TRACE(uint32_t(c.kind));
        EXPECT_EQ(v.kind, c.kind);
        EXPECT_EQ(v.mipSlice, c.mip);
        EXPECT_EQ(v.firstArraySlice, c.first);
        EXPECT_EQ(v.arraySize, c.count);
    }
}

TEST(D3D12Copies, FootprintsAndSubresources) {
    // The last argument is the row width in texels, which may exceed the copied width: 64 texels
    // of 4 bytes make a pitch of 256, although only 30 are copied.
    D3D12FootprintValues f = d3d12FootprintValues(RenderFormat::R8G8B8A8_UNORM, 30, 7, 1, 64);
    EXPECT_EQ(f.width, 30u);
    EXPECT_EQ(f.height, 7u);
    EXPECT_EQ(f.rowPitch, 256u);
    f = d3d12FootprintValues(RenderFormat::BC1_UNORM, 30, 7, 1, 30);
    // Block formats cover whole 4x4 blocks, so 30 by 7 texels grow to 32 by 8.
    EXPECT_EQ(f.width, 32u);
    EXPECT_EQ(f.height, 8u);
    EXPECT_EQ(f.rowPitch, 8u * 8u); // eight 8-byte blocks a row
    f = d3d12FootprintValues(RenderFormat::BC7_UNORM, 4, 4, 1, 4);
    // One 16-byte block. The pitch is not padded, so any alignment has to come from the row width
    // passed in.
    EXPECT_EQ(f.rowPitch, 16u);
    // Mip level 2 of layer 3 with 5 levels per layer: 2 + 3 * 5 = 17.
    EXPECT_EQ(d3d12SubresourceIndex(2, 3, 5), 17u);
    // Root constants are counted in 32-bit values, so byte counts round up: 6 bytes take 2 values
    // and 16 bytes take 4. The offset of 6 rounds up the same way.
    EXPECT_EQ(d3d12PushConstantValues(6, 0), 2u);
    EXPECT_EQ(d3d12PushConstantValues(0, 16), 4u);
    EXPECT_EQ(d3d12PushConstantOffset(6), 2u);
}

} // namespace
