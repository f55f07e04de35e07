// Textures of several formats and mip levels uploaded from footprints laid out
// as the renderer stages them (512-byte mip offsets, 256-byte row pitches) and
// read back through the same layout.
#include "vulkan/vulkan_buffer.h"
#include "vulkan/vulkan_texture.h"
#include "vulkan_test_fixture.h"

#include <algorithm>
#include <random>

using namespace tavel;
using gfx_test::VulkanTest;

namespace {

// Checks Vulkan textures and buffers in three ways: data surviving a trip through the copy
// commands, the ranges of views, and buffer usage bits. For the trip, footprints lays the mips out
// in one buffer, random bytes are copied by that layout into the texture and out to a readback
// buffer, and the rows are compared. One MipFootprint list drives upload, readback and comparison,
// so the offsets agree throughout. The other tests create objects and then read the back end's own
// fields or call its helper functions directly.
uint64_t alignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// One mip level of a staging buffer.
struct MipFootprint {
    uint32_t width, height; // in texels
    uint32_t rowBytes;      // bytes of one row of texels or blocks
    uint32_t rows;          // rows of texels or blocks
    uint32_t rowPitch;      // bytes between rows in the buffer
    uint32_t rowWidth;      // texels per buffer row
    // bytes from the start of the buffer, a multiple of 512
    uint64_t offset;
};

// Places the mips one after another and returns the buffer size through totalSize. For 40 x 20
// RGBA8 with 4 mips the pitch is 256 throughout, the row counts are 20, 10, 5 and 2, the offsets
// are 0, 5120, 7680 and 9216, and the total is 9728.
std::vector<MipFootprint> footprints(const RenderTextureDesc& desc, uint64_t& totalSize) {
    std::vector<MipFootprint> mips;
    const bool blocks = RenderFormatIsBlockCompressed(desc.format);
    const uint32_t unit = renderFormatSize(desc.format);
    uint64_t offset = 0;
    for (uint32_t mip = 0; mip < desc.mipLevels; mip++) {
        MipFootprint f;
        // The shorter side of a long texture shifts down to 0 first, but a mip is never less than
        // one texel wide or high.
        f.width = std::max(desc.width >> mip, 1u);
        f.height = std::max(desc.height >> mip, 1u);
        // Compressed formats are stored as 4 x 4 blocks, and a partly covered block counts whole:
        // a 5 x 2 mip takes 2 columns and 1 row.
        const uint32_t columns = blocks ? (f.width + 3) / 4 : f.width;
        f.rows = blocks ? (f.height + 3) / 4 : f.height;
        f.rowBytes = columns * unit;
        f.rowPitch = uint32_t(alignUp(f.rowBytes, 256));
        // Converts the pitch back to texels: a 256-byte pitch is 64 texels of a 4-byte format, or
        // 128 texels of BC1 with its 8-byte blocks. The division is exact only if the unit divides
        // the pitch, which a 12-byte texel would not.
        f.rowWidth = f.rowPitch / unit * (blocks ? 4 : 1);
        f.offset = alignUp(offset, 512);
        offset = f.offset + uint64_t(f.rowPitch) * f.rows;
        mips.push_back(f);
    }
    totalSize = alignUp(offset, 512);
    return mips;
}

} // namespace

class VulkanTextureTest : public VulkanTest {};

TEST_F(VulkanTextureTest, FormatsAndMipsRoundTripThroughFootprints) {
    // Texels of 1, 4, 8 and 16 bytes and blocks of 8 and 16 bytes, so both paths of footprints are
    // used.
    const RenderFormat formats[] = {RenderFormat::R8G8B8A8_UNORM,     RenderFormat::B8G8R8A8_UNORM,
                                    RenderFormat::R16G16B16A16_FLOAT, RenderFormat::R32_FLOAT,
                                    RenderFormat::R16G16_UINT,        RenderFormat::R8_UNORM,
                                    RenderFormat::R32G32B32A32_UINT,  RenderFormat::BC1_UNORM,
                                    RenderFormat::BC3_UNORM,          RenderFormat::BC7_UNORM};
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(1234);
    for (RenderFormat format : formats) {
        SCOPED_TRACE("format " + std::to_string(uint32_t(format)));
        const RenderTextureDesc desc = RenderTextureDesc::Texture2D(40, 20, 4, format);
        uint64_t size = 0;
        const std::vector<MipFootprint> mips = footprints(desc, size);
        std::vector<uint8_t> source(size);
        for (uint8_t& byte : source) byte = uint8_t(random());

        auto texture = device->createTexture(desc);
        auto upload = uploadBuffer(source.data(), size);
        auto readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(size));
        run([&](RenderCommandList& cl) {
            // The uploads need the image in COPY_DEST. Its earlier contents do not matter, as
            // every mip is overwritten in full.
            cl.barriers(RenderBarrierStage::COPY, RenderTextureBarrier{texture.get(), RenderTextureLayout::COPY_DEST});
            for (uint32_t mip = 0; mip < desc.mipLevels; mip++) {
                const MipFootprint& f = mips[mip];
                cl.copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get(), mip),
                                     RenderTextureCopyLocation::PlacedFootprint(upload.get(), format, f.width, f.height,
                                                                                1, f.rowWidth, f.offset));
            }
            // Separates writes from reads: the uploads must be finished and visible before the
            // same mips are copied out.
            cl.barriers(RenderBarrierStage::COPY,
                        RenderTextureBarrier{texture.get(), RenderTextureLayout::COPY_SOURCE});
            for (uint32_t mip = 0; mip < desc.mipLevels; mip++) {
                const MipFootprint& f = mips[mip];
                cl.copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), format, f.width,
                                                                                f.height, 1, f.rowWidth, f.offset),
                                     RenderTextureCopyLocation::Subresource(texture.get(), mip));
            }
        });
        EXPECT_EQ(static_cast<VulkanTexture*>(texture.get())->textureLayout, RenderTextureLayout::COPY_SOURCE);

        const std::vector<uint8_t> result = readBuffer<uint8_t>(readback.get(), size);
        for (uint32_t mip = 0; mip < desc.mipLevels; mip++) {
            const MipFootprint& f = mips[mip];
            for (uint32_t row = 0; row < f.rows; row++) {
                const uint64_t at = f.offset + uint64_t(row) * f.rowPitch;
                // Only rowBytes of a row are compared, because the copy does not write the padding
                // up to rowPitch. An R8 row of mip 0 has 40 bytes of texels in a 256-byte pitch.
                ASSERT_TRUE(std::equal(source.begin() + at, source.begin() + at + f.rowBytes, result.begin() + at))
                    << "mip " << mip << " row " << row;
            }
        }
    }
}

TEST_F(VulkanTextureTest, ViewsClampTheirRangesAndDefaultViewsCoverEverything) {
    RenderTextureDesc desc = RenderTextureDesc::Texture2D(32, 32, 5, RenderFormat::R8G8B8A8_UNORM);
    desc.arraySize = 12;
    desc.flags = RenderTextureFlag::CUBE;
    auto texture = device->createTexture(desc);
    auto* vulkanTexture = static_cast<VulkanTexture*>(texture.get());
    EXPECT_NE(vulkanTexture->imageView, VkImageView(VK_NULL_HANDLE));
    EXPECT_EQ(vulkanTexture->imageSubresourceRange.levelCount, 5u);
    EXPECT_EQ(vulkanTexture->imageSubresourceRange.layerCount, 12u);

    RenderTextureViewDesc viewDesc;
    viewDesc.format = RenderFormat::R8G8B8A8_UNORM;
    viewDesc.dimension = RenderTextureViewDimension::TEXTURE_CUBE;
    viewDesc.mipSlice = 2;
    // Asks for far more mips than remain: from mip 2 of 5 the view can hold 3. Vulkan does not
    // allow a view range past the end of the image, so the request has to be clamped; the same
    // goes for the layers.
    viewDesc.mipLevels = 0xFFFFFFFFu;
    viewDesc.arrayIndex = 0;
    viewDesc.arraySize = 0xFFFFFFFFu;
    viewDesc.componentMapping.r = RenderSwizzle::B;
    auto view = texture->createTextureView(viewDesc);
    EXPECT_NE(static_cast<VulkanTextureView*>(view.get())->vk, VkImageView(VK_NULL_HANDLE));

    // A render target and a depth target get their attachment usage.
    auto target = device->createTexture(RenderTextureDesc::ColorTarget(8, 8, RenderFormat::R8G8B8A8_UNORM));
    auto depth = device->createTexture(RenderTextureDesc::DepthTarget(8, 8, RenderFormat::D32_FLOAT_S8_UINT));
    EXPECT_NE(static_cast<VulkanTexture*>(target.get())->imageView, VkImageView(VK_NULL_HANDLE));
    // The default view leaves stencil out, because a view used for sampling may name just one of
    // the two aspects. A barrier on the combined format covers both.
    EXPECT_EQ(static_cast<VulkanTexture*>(depth.get())->imageSubresourceRange.aspectMask,
              VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT));
    EXPECT_EQ(vulkanTextureBarrierAspect(static_cast<VulkanTexture*>(depth.get())->desc),
              VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT));
}

TEST_F(VulkanTextureTest, BufferUsageFollowsFlagsAndHeap) {
    using F = RenderBufferFlag::Bits;
    struct Case {
        RenderBufferDesc desc;
        bool deviceAddress;
        VkBufferUsageFlags usage;
    };
    const VkBufferUsageFlags transfer = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    // The heap decides the transfer bits: both for default, source for upload, destination for
    // readback, none for UNKNOWN. The flags add the rest. The readback case asks for a device
    // address and still expects neither that bit nor one for UNORDERED_ACCESS.
    const Case cases[] = {
        {RenderBufferDesc::DefaultBuffer(64, F::VERTEX), false, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | transfer},
        {RenderBufferDesc::DefaultBuffer(64, F::FORMATTED | F::STORAGE), false,
         VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT |
             VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT | transfer},
        {RenderBufferDesc::UploadBuffer(64, F::CONSTANT), false,
         VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT},
        {RenderBufferDesc::UploadBuffer(64, F::CONSTANT), true,
         VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT |
             VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT},
        {RenderBufferDesc::ReadbackBuffer(64, F::UNORDERED_ACCESS), true, VK_BUFFER_USAGE_TRANSFER_DST_BIT},
        {RenderBufferDesc::DefaultBuffer(64, F::ACCELERATION_STRUCTURE_SCRATCH), true,
         VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT | transfer},
        {{64, RenderHeapType::UNKNOWN, F::INDEX, false}, false, VK_BUFFER_USAGE_INDEX_BUFFER_BIT},
    };
    for (const Case& c : cases) {
        // Compares the whole mask, so an extra bit fails as well as a missing one.
        EXPECT_EQ(vulkanBufferUsage(c.desc, c.deviceAddress), c.usage)
            << "flags 0x" << std::hex << c.desc.flags << " heap " << uint32_t(c.desc.heapType);
    }
    // A committed readback buffer gets memory of its own and stays mapped.
    RenderBufferDesc committed = RenderBufferDesc::ReadbackBuffer(4096);
    committed.committed = true;
    auto buffer = device->createBuffer(committed);
    auto* vulkanBuffer = static_cast<VulkanBuffer*>(buffer.get());
    EXPECT_NE(vulkanBuffer->vk, VkBuffer(VK_NULL_HANDLE));
    EXPECT_NE(vulkanBuffer->allocationInfo.pMappedData, nullptr);
}
