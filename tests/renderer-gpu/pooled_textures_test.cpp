// The texture pool with its GPU factory on lavapipe: pooled textures are made on
// the device by kind and size class and handed out again once free; RDRAM
// images uploaded into them reach a render target as the console's pixels.
// The RAM check's upload of changed framebuffers makes WriteChanges operations
// or discards, by the bytes the CPU rewrote since the GPU drew.
#include "gpu/framebuffer_operations.h"
#include "gpu/pooled_textures.h"
#include "gpu_test_support.h"
#include "lumra/common/shared_records.h"

#include <random>

using namespace tavel;
using namespace Lumra;
using gpu_test::RendererGpuTest;

namespace {

void writeImageByte(std::vector<uint8_t>& rdram, uint32_t address, uint32_t k, uint8_t v) { rdram[(address + k) ^ 3] = v; }
uint8_t imageByte(const std::vector<uint8_t>& rdram, uint32_t address, uint32_t k) { return rdram[(address + k) ^ 3]; }

} // namespace

class PooledTexturesTest : public RendererGpuTest {};

TEST_F(PooledTexturesTest, TheFactoryMakesTexturesByKindAndSizeClass) {
    GPUPooledTextureFactory factory(device.get());
    TexturePool pool(&factory);
    PooledTexture* color = pool.acquire(worker.get(), false, 40, 20, false);
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->width, 64u);
    EXPECT_EQ(color->height, 32u);
    auto* gpu = dynamic_cast<GPUPooledTexture*>(color->resources.get());
    ASSERT_NE(gpu, nullptr);
    EXPECT_EQ(gpu->ref.valueTexture, gpu->color.get());
    EXPECT_EQ(gpu->ref.changedTexture, gpu->changed.get());
    EXPECT_EQ(gpu->ref.width, 64u);
    EXPECT_EQ(gpu->ref.height, 32u);
    PooledTexture* depth = pool.acquire(worker.get(), true, 40, 20, false);
    ASSERT_NE(depth, nullptr);
    EXPECT_NE(depth->id, color->id);
    auto* gpuDepth = dynamic_cast<GPUPooledTexture*>(depth->resources.get());
    ASSERT_NE(gpuDepth, nullptr);
    EXPECT_EQ(gpuDepth->ref.valueTexture, gpuDepth->depth.get());
    // The same size class comes back once free; another kind or size is new.
    const uint64_t colorId = color->id;
    EXPECT_NE(pool.acquire(worker.get(), false, 33, 1, false)->id, colorId) << "in use";
    clearPoolUsage(pool);
    EXPECT_EQ(pool.acquire(worker.get(), false, 64, 32, false)->id, colorId);
    EXPECT_NE(pool.acquire(worker.get(), false, 64, 32, true)->id, colorId) << "HDR is its own kind";
    EXPECT_NE(pool.acquire(worker.get(), false, 65, 32, false)->id, colorId);
    EXPECT_EQ(pool.size(), 5u);
    // The texel formats the upload pass writes: colour, 32-bit float depth, 8-bit flags.
    const std::vector<uint8_t> texels = readTexture<uint8_t>(gpu->color.get(), 64, 32, RenderFormat::R8G8B8A8_UNORM);
    const std::vector<float> depths = readTexture<float>(gpuDepth->depth.get(), 64, 32, RenderFormat::R32_FLOAT);
    const std::vector<uint8_t> flags = readTexture<uint8_t>(gpu->changed.get(), 64, 32, RenderFormat::R8_UINT);
    EXPECT_EQ(texels.size(), 64u * 32 * 4);
    EXPECT_EQ(depths.size(), 64u * 32);
    EXPECT_EQ(flags.size(), 64u * 32);
    EXPECT_EQ(gfx_test::takeValidationMessages(), "");
}

// RGBA5551 and 32-bit RGBA images through pooled textures into a render target:
// the target's texels are the channels widened as the formats define them
// (five bits to eight by repeating the top bits).
TEST_F(PooledTexturesTest, RDRAMImagesReachATargetThroughThePool) {
    struct Case { const char* what; uint8_t siz; };
    GPUPooledTextureFactory factory(device.get());
    TexturePool texturePool(&factory);
    PooledTextureProvider provider(texturePool, false);
    for (const Case c : {Case{"16-bit", 2}, Case{"32-bit", 3}}) {
        SCOPED_TRACE(c.what);
        constexpr uint32_t W = 40, H = 12, Address = 0x3000;
        std::vector<uint8_t> rdram(0x10000, 0);
        std::mt19937 rng(c.siz);
        const uint32_t bytes = imageByteCount(W, H, c.siz);
        for (uint32_t k = 0; k < bytes; k++) writeImageByte(rdram, Address, k, uint8_t(rng()));
        FramebufferManager manager;
        Framebuffer& fb = manager.get(Address, c.siz, W, H);
        RenderTargetManager targets(device.get());
        RenderTarget* target = targets.get({Address, W, c.siz, RenderTarget::UsageColor});
        target->resize(worker.get(), W, H);
        uint64_t id = 0;
        onWorker([&] {
            const NativeTexture* texture =
                fb.copyRAMToPooledTexture(worker.get(), provider, 1, 0, rdram.data() + Address, H, library.get(), &id);
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(provider.find(id), texture);
            target->copyFromTexture(worker.get(), *texture, W, H, 0, library.get());
        });
        const std::vector<uint8_t> texels = readTexture<uint8_t>(target->texture.get(), W, H, RenderFormat::R8G8B8A8_UNORM);
        for (uint32_t p = 0; p < W * H; p++) {
            std::array<int, 3> want{};
            if (c.siz == 2) {
                const uint32_t w = uint32_t(imageByte(rdram, Address, p * 2)) << 8 | imageByte(rdram, Address, p * 2 + 1);
                want = {gpu_test::expand5((w >> 11) & 31), gpu_test::expand5((w >> 6) & 31),
                        gpu_test::expand5((w >> 1) & 31)};
            } else {
                for (int ch = 0; ch < 3; ch++) want[size_t(ch)] = imageByte(rdram, Address, p * 4 + uint32_t(ch));
            }
            for (int ch = 0; ch < 3; ch++)
                ASSERT_EQ(int(texels[p * 4 + uint32_t(ch)]), want[size_t(ch)]) << "pixel " << p % W << "," << p / W;
        }
        clearPoolUsage(texturePool);
    }
    EXPECT_EQ(provider.find(12345), nullptr);
    EXPECT_EQ(gfx_test::takeValidationMessages(), "");
}

// The RAM check's upload of changed framebuffers. Each case draws an image,
// reads it back (as render to RAM does, so the next upload compares against
// what the GPU wrote), then the CPU changes `pixels` pixels once or twice; a
// total of a quarter of the drawn bytes or more discards the image when that
// is allowed, less becomes a WriteChanges with a pooled texture of its size.
TEST_F(PooledTexturesTest, UploadingChangesMakesWriteChangesOrDiscards) {
    constexpr uint32_t W = 32, H = 16, Address = 0x4000;
    // Drawn bytes 32 x 16 x 2 = 1024: a quarter is 256 bytes, 128 pixels.
    struct Case {
        const char* what;
        std::vector<uint32_t> changes;  // pixels changed before each check
        bool discardAllowed;
        std::vector<bool> discarded;  // per check
    };
    const Case cases[] = {
        {"a few pixels", {3}, true, {false}},
        {"one pixel short of a quarter", {127}, true, {false}},
        {"exactly a quarter", {128}, true, {true}},
        {"a quarter over two checks", {100, 28}, true, {false, true}},
        {"a quarter without discarding", {200}, false, {false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> rdram(0x10000, 0);
        std::mt19937 rng(11);
        for (uint32_t k = 0; k < W * H * 2; k++) writeImageByte(rdram, Address, k, uint8_t(rng()));
        FramebufferManager manager;
        Framebuffer& fb = manager.get(Address, 2, W, H);
        fb.drawnBytes = W * H * 2;
        fb.ditherCounts = {0, 0, 0, 1};
        RenderTargetManager targets(device.get());
        RenderTarget* target = targets.get({Address, W, 2, RenderTarget::UsageColor});
        target->resize(worker.get(), W, H);
        GPUPooledTextureFactory factory(device.get());
        TexturePool texturePool(&factory);
        PooledTextureProvider provider(texturePool, false);
        onWorker([&] {
            const NativeTexture* texture =
                fb.copyRAMToPooledTexture(worker.get(), provider, 1, 0, rdram.data() + Address, H, library.get());
            ASSERT_NE(texture, nullptr);
            target->copyFromTexture(worker.get(), *texture, W, H, 0, library.get());
            fb.queueReadback(worker.get(), target, 0, H, 0, 0, library.get());
        });
        manager.storeRAMHashes(rdram.data(), uint32_t(rdram.size()));
        uint32_t next = 0;
        for (size_t check = 0; check < c.changes.size(); check++) {
            SCOPED_TRACE(check);
            fb.gpuTransfer.resetReadbacks();
            for (uint32_t i = 0; i < c.changes[check]; i++, next++) {
                const uint32_t k = next * 2;
                writeImageByte(rdram, Address, k, uint8_t(imageByte(rdram, Address, k) ^ 0x80));
            }
            std::vector<Framebuffer*> changed;
            manager.detectRAMChanges(rdram.data(), uint32_t(rdram.size()), changed, true);
            ASSERT_EQ(changed.size(), 1u);
            std::vector<FramebufferOperation> operations;
            std::vector<uint32_t> discarded;
            RenderWorkerExecution execution(worker.get());
            manager.uploadRAM(worker.get(), changed, provider, rdram.data(), uint32_t(rdram.size()), c.discardAllowed,
                              operations, discarded, library.get());
            EXPECT_EQ(fb.cpuWrittenBytes, next * 2);
            if (c.discarded[check]) {
                EXPECT_TRUE(operations.empty());
                EXPECT_EQ(discarded, std::vector<uint32_t>{Address});
            } else {
                EXPECT_TRUE(discarded.empty());
                ASSERT_EQ(operations.size(), 1u);
                const WriteChangesOperation* op = asWriteChanges(operations[0]);
                ASSERT_NE(op, nullptr);
                EXPECT_EQ(op->address, Address);
                const NativeTexture* texture = provider.find(op->id);
                ASSERT_NE(texture, nullptr);
                EXPECT_GE(texture->width, W);
                EXPECT_GE(texture->height, H);
            }
        }
    }
    EXPECT_EQ(gfx_test::takeValidationMessages(), "");
}

// Only what lies inside RDRAM is uploaded: an image that runs past its end
// gives a pooled texture of the rows inside; one that starts past it none.
TEST_F(PooledTexturesTest, UploadingChangesReadsOnlyInsideRDRAM) {
    constexpr uint32_t W = 64, RDRAMSize = 0x2000;
    std::vector<uint8_t> rdram(RDRAMSize, 0x55);
    GPUPooledTextureFactory factory(device.get());
    TexturePool texturePool(&factory);
    PooledTextureProvider provider(texturePool, false);
    FramebufferManager manager;
    // 128 bytes a row: rows from 0x1C00 to the end are 8; the image claims 40.
    Framebuffer& inside = manager.get(0x1C00, 2, W, 40);
    inside.drawnBytes = W * 40 * 2;
    Framebuffer& outside = manager.get(0x3000, 2, W, 8);
    outside.drawnBytes = W * 8 * 2;
    std::vector<Framebuffer*> changed = {&inside, &outside};
    std::vector<FramebufferOperation> operations;
    std::vector<uint32_t> discarded;
    {
        RenderWorkerExecution execution(worker.get());
        manager.uploadRAM(worker.get(), changed, provider, rdram.data(), RDRAMSize, false, operations, discarded,
                          library.get());
    }
    ASSERT_EQ(operations.size(), 1u);
    const WriteChangesOperation* op = asWriteChanges(operations[0]);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->address, 0x1C00u);
    const NativeTexture* texture = provider.find(op->id);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->height, 32u) << "the size class of the 8 rows inside";
    EXPECT_EQ(inside.cpuWrittenBytes, W * 8 * 2) << "a first upload counts every pixel it read";
    EXPECT_EQ(outside.cpuWrittenBytes, 0u);
    EXPECT_EQ(gfx_test::takeValidationMessages(), "");
}
