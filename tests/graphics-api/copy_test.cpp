// Copies, uploads and queries: buffer-to-texture copies at offsets with row
// footprints, texture-to-texture copies of boxes and of whole mip chains,
// buffer copies, BC1 data decoded by the GPU against a CPU decoder, and
// timestamps.
#include "render_interface_builders.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_framebuffer.h"
#include "vulkan_test_fixture.h"

#include <algorithm>
#include <array>
#include <random>

using namespace tavel;
using gfx_test::VulkanTest;

namespace {

// RGBA8 texels of one level laid out as rows of `pitch` words.
struct Level {
    uint32_t width, height;
    // Once read() has filled this, the rows follow each other with no padding, so texel (x, y) is
    // at texels[y * width + x].
    std::vector<uint32_t> texels;
};

// std::mt19937 gives the same sequence for the same seed everywhere, so a failure repeats with the
// same data. Callers pass a different seed for each buffer whose contents must be told apart.
std::vector<uint32_t> randomWords(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint32_t> words(count);
    for (uint32_t& w : words) w = random();
    return words;
}

// The four colours of a BC1 block with colour0 > colour1, as RGBA8.
std::array<std::array<uint8_t, 4>, 4> bc1Palette(uint16_t c0, uint16_t c1) {
    // Widens 5 and 6 bit channels to 8 bits by repeating their top bits below, which maps the ends
    // of the range exactly: red 31 becomes 248 | 7 = 255, 0 stays 0, and 16 becomes 128 | 4 = 132.
    auto expand = [](uint16_t c) {
        const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
        return std::array<int, 3>{(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
    };
    const auto a = expand(c0), b = expand(c1);
    std::array<std::array<uint8_t, 4>, 4> palette;
    // Entries 0 and 1 are the end colours, 2 and 3 lie one third and two thirds of the way from
    // the first to the second. The division truncates: 255 and 8 give 518 / 3 = 172, so a decoder
    // that rounds can differ by one.
    for (int i = 0; i < 3; i++) {
        palette[0][i] = uint8_t(a[i]);
        palette[1][i] = uint8_t(b[i]);
        palette[2][i] = uint8_t((2 * a[i] + b[i]) / 3);
        palette[3][i] = uint8_t((a[i] + 2 * b[i]) / 3);
    }
    for (auto& entry : palette) entry[3] = 255;
    return palette;
}

} // namespace

class VulkanCopyTest : public VulkanTest {
protected:
    // Uploads `texels` (tightly packed, width x height) into `texture` level
    // `mip` at (x, y) through a footprint whose rows are 256 bytes apart.
    void upload(RenderCommandList& cl, std::vector<std::unique_ptr<RenderBuffer>>& keep, RenderTexture* texture,
                uint32_t mip, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                const std::vector<uint32_t>& texels) {
        // A row takes 64 words whatever the width, so width must not exceed 64. The extra 128
        // words are the gap in front of the footprint; a copy that ignored the offset would pick
        // up the zeros there.
        std::vector<uint32_t> staging(64 * height + 128, 0);
        const uint32_t offsetWords = 128; // the footprint starts 512 bytes in
        for (uint32_t row = 0; row < height; row++) {
            std::copy_n(&texels[row * width], width, &staging[offsetWords + row * 64]);
        }
        // The GPU reads the staging buffer when the commands execute, not while they are recorded,
        // so the caller's `keep` has to hold it until run() has returned.
        keep.push_back(uploadBuffer(staging.data(), staging.size() * 4));
        // No barrier is recorded here: the caller must have brought the texture to COPY_DEST. The
        // row length is given in texels (64) but the offset in bytes (128 * 4 = 512).
        cl.copyTextureRegion(RenderTextureCopyLocation::Subresource(texture, mip),
                             RenderTextureCopyLocation::PlacedFootprint(keep.back().get(), RenderFormat::R8G8B8A8_UNORM,
                                                                        width, height, 1, 64, offsetWords * 4),
                             x, y, 0);
    }

    // Records and runs commands of its own, so call it after the run() that wrote the texture, not
    // inside it. The texture is left in COPY_SOURCE.
    Level read(RenderTexture* texture, uint32_t mip, uint32_t width, uint32_t height) {
        auto readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(256 * height));
        run([&](RenderCommandList& cl) {
            cl.barriers(RenderBarrierStage::COPY, RenderTextureBarrier{texture, RenderTextureLayout::COPY_SOURCE});
            cl.copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(
                                     readback.get(), RenderFormat::R8G8B8A8_UNORM, width, height, 1, 64),
                                 RenderTextureCopyLocation::Subresource(texture, mip));
        });
        const std::vector<uint32_t> rows = readBuffer<uint32_t>(readback.get(), 64 * height);
        Level level{width, height, {}};
        // Drops the padding: of the 64 words in each row only the first `width` are kept, which
        // makes the result directly comparable with tightly packed reference data.
        for (uint32_t row = 0; row < height; row++) {
            level.texels.insert(level.texels.end(), rows.begin() + row * 64, rows.begin() + row * 64 + width);
        }
        return level;
    }
};

// Patches the first texture, copies a box of it into the second, and compares both with the same
// edits made on the CPU. The box and the patch share the texels [9, 12) x [6, 9), so the box copy
// must also see the patch upload that precedes it.
TEST_F(VulkanCopyTest, FootprintsAndBoxesLandWhereTheyAreAimed) {
    constexpr uint32_t W = 24, H = 16;
    auto texture = device->createTexture(RenderTextureDesc::Texture2D(W, H, 1, RenderFormat::R8G8B8A8_UNORM));
    auto second = device->createTexture(RenderTextureDesc::Texture2D(W, H, 1, RenderFormat::R8G8B8A8_UNORM));
    const std::vector<uint32_t> base = randomWords(W * H, 1);
    const std::vector<uint32_t> patch = randomWords(7 * 5, 2);
    std::vector<std::unique_ptr<RenderBuffer>> staging;
    run([&](RenderCommandList& cl) {
        RenderTextureBarrier toDest[2] = {{texture.get(), RenderTextureLayout::COPY_DEST},
                                          {second.get(), RenderTextureLayout::COPY_DEST}};
        cl.barriers(RenderBarrierStage::COPY, nullptr, 0, toDest, 2);
        upload(cl, staging, texture.get(), 0, 0, 0, W, H, base);
        upload(cl, staging, second.get(), 0, 0, 0, W, H, std::vector<uint32_t>(W * H, 0xFF00FF00u));
        // A 7 x 5 patch at (9, 6).
        upload(cl, staging, texture.get(), 0, 9, 6, 7, 5, patch);
        // Besides changing the layout, this orders the box copy after the uploads; without it the
        // copy could read texels that are not written yet. The second texture stays in COPY_DEST,
        // as it is still to be written.
        cl.barriers(RenderBarrierStage::COPY, RenderTextureBarrier{texture.get(), RenderTextureLayout::COPY_SOURCE});
        // The box [2, 12) x [3, 9) of the first texture to (14, 10) of the
        // second, reaching its bottom-right corner exactly.
        const RenderBox box = {2, 3, 0, 12, 9, 1};
        cl.copyTextureRegion(RenderTextureCopyLocation::Subresource(second.get()),
                             RenderTextureCopyLocation::Subresource(texture.get()), 14, 10, 0, &box);
    });

    std::vector<uint32_t> first = base;
    for (uint32_t y = 0; y < 5; y++) {
        for (uint32_t x = 0; x < 7; x++) first[(6 + y) * W + 9 + x] = patch[y * 7 + x];
    }
    EXPECT_EQ(read(texture.get(), 0, W, H).texels, first);

    std::vector<uint32_t> other(W * H, 0xFF00FF00u);
    for (uint32_t y = 0; y < 6; y++) {
        for (uint32_t x = 0; x < 10; x++) {
            // Taken from `first`, not from `base`, so the patched texels are expected too: x = 7,
            // y = 3 reads (9, 6), the patch's first texel, and expects it at (21, 13).
            other[(10 + y) * W + 14 + x] = first[(3 + y) * W + 2 + x];
        }
    }
    EXPECT_EQ(read(second.get(), 0, W, H).texels, other);
}

// The levels are 16 x 8, 8 x 4 and 4 x 2, each filled from its own seed, so a level that is
// skipped or copied to the wrong place does not match.
TEST_F(VulkanCopyTest, CopyTextureCopiesEveryMipLevel) {
    constexpr uint32_t W = 16, H = 8;
    auto source = device->createTexture(RenderTextureDesc::Texture2D(W, H, 3, RenderFormat::R8G8B8A8_UNORM));
    auto target = device->createTexture(RenderTextureDesc::Texture2D(W, H, 3, RenderFormat::R8G8B8A8_UNORM));
    std::vector<std::vector<uint32_t>> levels;
    std::vector<std::unique_ptr<RenderBuffer>> staging;
    run([&](RenderCommandList& cl) {
        cl.barriers(RenderBarrierStage::COPY, RenderTextureBarrier{source.get(), RenderTextureLayout::COPY_DEST});
        for (uint32_t mip = 0; mip < 3; mip++) {
            levels.push_back(randomWords((W >> mip) * (H >> mip), 10 + mip));
            // upload() copies the texels into its staging buffer at once, so it does no harm that
            // `levels` grows, and may move its elements, on the next pass.
            upload(cl, staging, source.get(), mip, 0, 0, W >> mip, H >> mip, levels.back());
        }
        RenderTextureBarrier barriers[2] = {{source.get(), RenderTextureLayout::COPY_SOURCE},
                                            {target.get(), RenderTextureLayout::COPY_DEST}};
        cl.barriers(RenderBarrierStage::COPY, nullptr, 0, barriers, 2);
        cl.copyTexture(target.get(), source.get());
    });
    for (uint32_t mip = 0; mip < 3; mip++) {
        EXPECT_EQ(read(target.get(), mip, W >> mip, H >> mip).texels, levels[mip]) << "mip " << mip;
    }
}

TEST_F(VulkanCopyTest, BufferCopiesHonourOffsetsAndTheDestinationSize) {
    const std::vector<uint32_t> words = randomWords(256, 3);
    auto source = uploadBuffer(words.data(), 1024);
    // Half the size of the source. copyBuffer() takes no length, so the first copy has to stop at
    // the end of the destination.
    auto middle = device->createBuffer(RenderBufferDesc::DefaultBuffer(512));
    auto target = device->createBuffer(RenderBufferDesc::ReadbackBuffer(512));
    run([&](RenderCommandList& cl) {
        // The whole of `middle` from the larger source, then bytes 64.. of
        // the source again over its bytes 128.. .
        cl.copyBuffer(middle.get(), source.get());
        // Both copies write bytes 128 to 227 of `middle`. Without a barrier between them their
        // order is undefined and either copy's bytes could remain.
        cl.barriers(RenderBarrierStage::COPY, RenderBufferBarrier{middle.get()});
        cl.copyBufferRegion(RenderBufferReference(middle.get(), 128), RenderBufferReference(source.get(), 64), 100);
        cl.barriers(RenderBarrierStage::COPY, RenderBufferBarrier{middle.get()});
        cl.copyBuffer(target.get(), middle.get());
    });
    // The same two steps in the same order: bytes 128 to 227 hold the source's bytes 64 to 163,
    // and everything around them still comes from the first copy.
    std::vector<uint8_t> expected(512);
    std::memcpy(expected.data(), words.data(), 512);
    std::memcpy(expected.data() + 128, reinterpret_cast<const uint8_t*>(words.data()) + 64, 100);
    EXPECT_EQ(readBuffer<uint8_t>(target.get(), 512), expected);
}

TEST_F(VulkanCopyTest, Bc1UploadsDecodeLikeTheCpuDecoder) {
    // An 8 x 8 BC1 texture with two mips: 2 x 2 blocks, then one block for
    // the 4 x 4 level; the last level (2 x 2) uploads from a footprint of
    // width 2 whose rows are counted in blocks.
    constexpr uint32_t W = 8, H = 8, Mips = 3;
    auto texture = device->createTexture(RenderTextureDesc::Texture2D(W, H, Mips, RenderFormat::BC1_UNORM));
    std::mt19937 random(7);
    struct Block {
        uint16_t c0, c1;
        uint32_t indices;
    };
    std::vector<std::vector<Block>> blocks(Mips);
    // Each level gets 512 bytes, room for two rows of blocks 256 bytes apart. Level 0 needs both
    // rows, the smaller levels use just the start of the first.
    std::vector<uint8_t> staging(3 * 512, 0);
    for (uint32_t mip = 0; mip < Mips; mip++) {
        // A level smaller than a block still occupies a whole one: at mip 2 the width 2 / 4 is 0
        // and is raised to 1.
        const uint32_t blocksWide = std::max((W >> mip) / 4, 1u), blocksHigh = std::max((H >> mip) / 4, 1u);
        for (uint32_t b = 0; b < blocksWide * blocksHigh; b++) {
            Block block;
            // Setting the top bit here and clearing it in c1 settles their order whatever the
            // generator returns. With c0 <= c1 the block would be in the three-colour mode, which
            // bc1Palette() does not model.
            block.c0 = uint16_t(random() | 0x8000);
            block.c1 = uint16_t(random() & 0x7FFF); // c0 > c1: four opaque colours
            block.indices = random();
            blocks[mip].push_back(block);
            const uint32_t row = b / blocksWide, column = b % blocksWide;
            // Block has the layout of a BC1 block in memory, two 16-bit colours and then 32 bits
            // of indices, 8 bytes without padding. Block 3 of level 0 is in row 1, column 1 and
            // goes to byte 256 + 8 = 264.
            std::memcpy(&staging[mip * 512 + row * 256 + column * 8], &block, 8);
        }
    }
    auto upload = uploadBuffer(staging.data(), staging.size());
    run([&](RenderCommandList& cl) {
        cl.barriers(RenderBarrierStage::COPY, RenderTextureBarrier{texture.get(), RenderTextureLayout::COPY_DEST});
        for (uint32_t mip = 0; mip < Mips; mip++) {
            // The row length is in texels even for a compressed format: 128 texels are 32 blocks
            // of 8 bytes, the 256 bytes used in `staging`.
            cl.copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get(), mip),
                                 RenderTextureCopyLocation::PlacedFootprint(upload.get(), RenderFormat::BC1_UNORM,
                                                                            W >> mip, H >> mip, 1, 128, mip * 512));
        }
        cl.barriers(RenderBarrierStage::COMPUTE, RenderTextureBarrier{texture.get(), RenderTextureLayout::SHADER_READ});
    });

    for (uint32_t mip = 0; mip < Mips; mip++) {
        SCOPED_TRACE("mip " + std::to_string(mip));
        const uint32_t width = W >> mip, height = H >> mip;
        const std::vector<float> texels = loadTexels(texture.get(), mip, width, height);
        const uint32_t blocksWide = std::max(width / 4, 1u);
        for (uint32_t y = 0; y < height; y++) {
            for (uint32_t x = 0; x < width; x++) {
                const Block& block = blocks[mip][(y / 4) * blocksWide + x / 4];
                const auto palette = bc1Palette(block.c0, block.c1);
                // Indices take two bits per texel, row by row from the lowest bit. Texel (1, 2) of
                // a block is number 2 * 4 + 1 = 9 and uses bits 18 and 19.
                const uint32_t index = (block.indices >> (2 * ((y % 4) * 4 + x % 4))) & 3;
                for (int c = 0; c < 4; c++) {
                    // The 1/3 and 2/3 colours may round either way.
                    EXPECT_NEAR(texels[(y * width + x) * 4 + c] * 255.0f, palette[index][c], 1.01f)
                        << "texel (" << x << ", " << y << ") channel " << c;
                }
            }
        }
    }
}

TEST_F(VulkanCopyTest, TimestampsIncreaseAndConvertToNanoseconds) {
    auto pool = device->createQueryPool(3);
    auto* vkPool = static_cast<VulkanQueryPool*>(pool.get());
    ASSERT_NE(vkPool->vk, VkQueryPool(VK_NULL_HANDLE));
    // The buffers are large so that the copies take measurable time, which the strict comparison
    // of the first and last timestamps needs. Their contents are not compared, so they are left
    // unwritten.
    auto source = device->createBuffer(RenderBufferDesc::UploadBuffer(8 << 20));
    auto target = device->createBuffer(RenderBufferDesc::DefaultBuffer(8 << 20));
    auto third = device->createBuffer(RenderBufferDesc::DefaultBuffer(8 << 20));
    run([&](RenderCommandList& cl) {
        // Vulkan requires a query to be reset before it is written, so this comes ahead of the
        // first timestamp.
        cl.resetQueryPool(pool.get(), 0, 3);
        cl.writeTimestamp(pool.get(), 0);
        cl.copyBuffer(target.get(), source.get());
        cl.writeTimestamp(pool.get(), 1);
        cl.barriers(RenderBarrierStage::COPY, RenderBufferBarrier{target.get()});
        cl.copyBuffer(third.get(), target.get());
        cl.writeTimestamp(pool.get(), 2);
    });
    pool->queryResults();
    const uint64_t* results = pool->getResults();
    EXPECT_GT(results[0], 0u);
    // Neighbouring timestamps may be equal, since a copy can finish within one tick of a coarse
    // clock. Only the first and the last have to differ.
    EXPECT_LE(results[0], results[1]);
    EXPECT_LE(results[1], results[2]);
    EXPECT_LT(results[0], results[2]);

    // Every query the pool was made with is read back, converted with the
    // device's period: the same as reading the Vulkan pool directly.
    auto* vkDevice = static_cast<VulkanDevice*>(device.get());
    // Called without the wait flag, this returns VK_NOT_READY if a result were missing, so
    // VK_SUCCESS also shows that all three queries were written.
    uint64_t ticks[3] = {};
    ASSERT_EQ(vkGetQueryPoolResults(vkDevice->vk, vkPool->vk, 0, 3, sizeof(ticks), ticks, sizeof(uint64_t),
                                    VK_QUERY_RESULT_64_BIT),
              VK_SUCCESS);
    const float period = vkDevice->physicalDeviceProperties.limits.timestampPeriod;
    for (uint32_t q = 0; q < 3; ++q)
        EXPECT_EQ(results[q], timestampTicksToNanoseconds(ticks[q], period)) << "query " << q;

    EXPECT_EQ(timestampTicksToNanoseconds(1000, 1.0f), 1000u);
    EXPECT_EQ(timestampTicksToNanoseconds(1000, 0.5f), 500u);
    // A period of 1 must not change even very large counts. 2^60 is far past the range in which a
    // double holds each integer, but as a power of two it is exactly representable.
    EXPECT_EQ(timestampTicksToNanoseconds(uint64_t(1) << 60, 1.0f), uint64_t(1) << 60);
}
