// Framebuffer operations on lavapipe: a tile copy of a render target refilled
// from the workload's RDRAM snapshot holds the console's pixels of its
// rectangle, CPU changes land in the target through WriteChanges, and the
// tile-copy and reinterpretation geometry follows the resolution scale.
#include "gpu/framebuffer_operations.h"
#include "gpu_test_support.h"
#include "lumra/common/shared_records.h"

#include <random>

using namespace tavel;
using namespace Lumra;
using gpu_test::RendererGpuTest;

// Drives FramebufferManager through batches of recorded operations on a real device and compares
// the resulting textures and tile-copy fields with values worked out on the CPU. The first test
// runs the whole path: snapshot bytes fill a render target, tile copies are taken from it, and a
// pooled texture then carries changed bytes back into it. The second feeds regions and
// reinterpretations through a manager and checks sizes, offsets and the invalid flag. The last
// needs no device and decodes operation records alone. Within a test, batches share the manager
// and target manager, so later checks depend on earlier batches having run on the worker.
class FramebufferOperationsTest : public RendererGpuTest {
protected:
    struct Pool : NativeTextureProvider {
        FramebufferOperationsTest* test = nullptr;
        std::vector<std::unique_ptr<Native>> images;
        std::vector<NativeTexture> refs;
        const NativeTexture* acquire(RenderWorker*, bool depth, uint32_t width, uint32_t rows, uint64_t& id) override {
            images.push_back(std::make_unique<Native>(test->native(width, rows, depth)));
            // acquire returns a pointer into refs, and growth of the vector would leave earlier
            // pointers dangling. Room for 64 entries keeps them stable through the 64th
            // acquisition; after the first call this line does nothing.
            refs.reserve(64);
            refs.push_back(images.back()->ref());
            id = refs.size() - 1;
            return &refs.back();
        }
        const NativeTexture* find(uint64_t id) override { return id < refs.size() ? &refs[id] : nullptr; }
    };
};

TEST_F(FramebufferOperationsTest, TileCopyOfARefilledTargetHoldsTheConsolePixels) {
    constexpr uint32_t W = 64, H = 32, Address = 0x8000;
    std::vector<uint8_t> rdram(0x20000, 0);
    std::mt19937 rng(2);
    // RDRAM is held as byte-swapped 32-bit words, so console byte k lives at index k ^ 3: byte
    // 0x8000 is stored at 0x8003. Any code reading or writing this array has to apply the same
    // swap.
    for (uint32_t k = 0; k < W * H * 2; k++) rdram[(Address + k) ^ 3] = uint8_t(rng());
    auto pixel = [&](uint32_t x, uint32_t y) {
        const uint32_t k = (y * W + x) * 2;
        // Rebuilds the big-endian 16-bit pixel, high byte first, from which five bits each of red,
        // green and blue and one alpha bit are taken. A word of 0xF801 gives red 31 expanded to
        // 255, green and blue 0, and alpha 255.
        const uint32_t w = uint32_t(rdram[(Address + k) ^ 3]) << 8 | rdram[(Address + k + 1) ^ 3];
        return std::array<uint8_t, 4>{gpu_test::expand5((w >> 11) & 31), gpu_test::expand5((w >> 6) & 31),
                                      gpu_test::expand5((w >> 1) & 31), uint8_t((w & 1) ? 255 : 0)};
    };

    FramebufferManager manager;
    manager.setDevice(device.get(), false);
    Framebuffer& fb = manager.get(Address, 2, W, H);
    fb.format = 0;
    ByteBuffer snapshot;
    fb.drawnBytes = W * H * 2;
    // The final argument is the snapshot's sequence number and matches sources.snapshotSequence
    // below. The copy is taken while rdram still holds the random pixels that pixel() computes its
    // expectations from.
    manager.copyRAMToBuffer(snapshot, rdram.data(), uint32_t(rdram.size()), 1);
    Pool pool;
    pool.refs.reserve(64);
    pool.test = this;
    FramebufferOperationSources sources;
    sources.textures = &pool;
    sources.snapshot = &snapshot;
    sources.snapshotSequence = 1;

    // Two copies: one inside the image, one running past its right edge.
    FramebufferTileRegion inside;
    FramebufferTileRegion edge;
    for (FramebufferTileRegion* r : {&inside, &edge}) {
        r->address = Address;
        r->siz = 2;
        r->ditherPattern = 0;
    }
    // Right and bottom are exclusive: 40 - 8 gives the 32 columns and 20 - 4 the 16 rows requested
    // from getTileCopy below.
    inside.left = 8, inside.top = 4, inside.right = 40, inside.bottom = 20, inside.width = 32;
    // Columns 50 to 79 are asked of an image 64 wide, so 64 - 50 = 14 of the 30 exist. The rows,
    // 10 to 29, all lie within the 32 available.
    edge.left = 50, edge.top = 10, edge.right = 80, edge.bottom = 30, edge.width = 30;
    const uint64_t first = manager.getTileCopy(32, 16), second = manager.getTileCopy(30, 20);
    const std::vector<FramebufferOperation> operations = {makeCreateTileCopy(first, inside),
                                                          makeCreateTileCopy(second, edge)};
    RenderTargetManager targets(device.get());
    std::unordered_set<RenderTarget*> resized;
    const float scale[2] = {1.0f, 1.0f};
    onWorker([&] {
        manager.performOperations(worker.get(), sources, library.get(), operations, targets, scale, resized);
    });
    // Looking up the same key after the batch yields the target that the batch sized itself; the
    // test never calls resize on it, which is why it must appear in resized.
    RenderTarget* color = targets.get({Address, W, 2, RenderTarget::UsageColor});
    EXPECT_EQ(resized.size(), 1u);
    EXPECT_TRUE(resized.count(color));
    EXPECT_EQ(color->width, W);

    TileCopy& a = manager.tileCopy(first);
    EXPECT_EQ(a.textureWidth, 32u);
    // The texture may be larger than the copy: 16 rows are held in a texture 32 high. Texel
    // offsets below therefore step by the texture's width, not the copy's.
    EXPECT_EQ(a.textureHeight, 32u);
    const std::vector<uint8_t> texels = readTexture<uint8_t>(a.texture.get(), 32, 32, RenderFormat::R8G8B8A8_UNORM);
    for (uint32_t y = 0; y < 16; y++) {
        for (uint32_t x = 0; x < 32; x++) {
            const auto want = pixel(8 + x, 4 + y);
            for (int c = 0; c < 4; c++)
                ASSERT_EQ(texels[(y * 32 + x) * 4 + c], want[c]) << "texel " << x << "," << y << " channel " << c;
        }
    }
    // The edge copy is clipped to the target: 14 columns of the image, the rest untouched.
    TileCopy& b = manager.tileCopy(second);
    const std::vector<uint8_t> clipped = readTexture<uint8_t>(b.texture.get(), 32, 32, RenderFormat::R8G8B8A8_UNORM);
    for (uint32_t y = 0; y < 20; y++) {
        for (uint32_t x = 0; x < 14; x++) {
            const auto want = pixel(50 + x, 10 + y);
            for (int c = 0; c < 4; c++) ASSERT_EQ(clipped[(y * 32 + x) * 4 + c], want[c]) << x << "," << y;
        }
    }

    // CPU changes through WriteChanges land on the target of the last write.
    fb.lastWriteKind = 1;
    std::vector<uint8_t> changed = rdram;
    // Eight bytes are two whole 32-bit words, so the swap stays inside them and exactly the first
    // four pixels of row 0 become 0xFFFF.
    for (uint32_t k = 0; k < 8; k++) changed[(Address + k) ^ 3] = 0xFF;
    uint64_t id = 0;
    onWorker([&] {
        // The pointer starts at the image rather than at RDRAM's base. That keeps the k ^ 3 layout
        // intact because Address is a multiple of 4. The call also fills in id, which the
        // WriteChanges record needs, so it has to run before the next batch.
        ASSERT_NE(fb.copyRAMToPooledTexture(worker.get(), pool, 1, 0, changed.data() + Address, H, library.get(), &id),
                  nullptr);
    });
    onWorker([&] {
        manager.performOperations(worker.get(), sources, library.get(), {makeWriteChanges(Address, id)}, targets,
                                  scale, resized);
    });
    const std::vector<uint8_t> target = readTexture<uint8_t>(color->texture.get(), W, H, RenderFormat::R8G8B8A8_UNORM);
    for (uint32_t x = 0; x < 4; x++) EXPECT_EQ(target[x * 4], 255) << "changed pixel " << x;
    // Pixel 4 is the first one past the changed bytes. Its expected value comes from the original
    // rdram, since the edits were made in a separate copy.
    EXPECT_EQ(target[4 * 4 + 0], pixel(4, 0)[0]);
}

TEST_F(FramebufferOperationsTest, TileCopyAndReinterpretGeometry) {
    FramebufferManager manager;
    manager.setDevice(device.get(), false);
    Framebuffer& fb = manager.get(0x1000, 2, 320, 240);
    RenderTargetManager targets(device.get());
    std::unordered_set<RenderTarget*> resized;
    FramebufferTileRegion region;
    region.address = 0x1000;
    region.siz = 2;
    region.left = 10, region.top = 20, region.right = 74, region.bottom = 52, region.width = 64;
    struct Case { float scale; uint32_t width, height, left, top, textureWidth, textureHeight; };
    // Offsets and sizes are multiplied by the scale: at 1.5, left 10 becomes 15, top 20 becomes
    // 30, and 64 by 32 becomes 96 by 48. The texture is then 96 by 64, as 48 rows are held in a
    // height of 64.
    for (const Case c : {Case{2.0f, 128, 64, 20, 40, 128, 64}, Case{1.5f, 96, 48, 15, 30, 96, 64}}) {
        // A new manager for each scale keeps copy 1 of the previous case from influencing this
        // one.
        FramebufferManager fresh;
        fresh.setDevice(device.get(), false);
        // The region's address must belong to a known framebuffer, or the copy would be marked
        // invalid, as the missing region below shows.
        fresh.get(0x1000, 2, 320, 240);
        const float scale[2] = {c.scale, c.scale};
        onWorker([&] {
            fresh.performTileOperations(worker.get(), {makeCreateTileCopy(1, region)}, scale, targets, resized);
        });
        const TileCopy& copy = fresh.tileCopy(1);
        EXPECT_EQ(copy.width, c.width) << c.scale;
        EXPECT_EQ(copy.height, c.height);
        EXPECT_EQ(copy.left, c.left);
        EXPECT_EQ(copy.top, c.top);
        EXPECT_EQ(copy.textureWidth, c.textureWidth);
        EXPECT_EQ(copy.textureHeight, c.textureHeight);
        EXPECT_FALSE(copy.invalid);
    }
    // A copy of a framebuffer that does not exist is invalid.
    FramebufferTileRegion missing = region;
    missing.address = 0x90000;
    const float one[2] = {1.0f, 1.0f};
    onWorker([&] {
        manager.performTileOperations(worker.get(), {makeCreateTileCopy(2, region), makeCreateTileCopy(3, missing)},
                                      one, targets, resized);
    });
    EXPECT_TRUE(manager.tileCopy(3).invalid);
    (void)fb;

    // 16-bit to 8-bit doubles the width and halves the sample scale; back again halves it.
    ReinterpretTileOperation to8{};
    to8.srcId = 2, to8.srcSiz = 2, to8.srcFmt = 0, to8.dstId = 4, to8.dstSiz = 1, to8.dstFmt = 2;
    to8.texelMask[0] = to8.texelMask[1] = 0xFFFFFFFFu;
    // Copied after the masks are set, so both reinterpretations share them.
    ReinterpretTileOperation to16 = to8;
    to16.dstId = 5, to16.srcSiz = 1, to16.dstSiz = 2, to16.dstFmt = 0;
    // Both operations read copy 2, which is 64 wide, instead of being chained. Treated as 8-bit
    // data it becomes 64 / 2 = 32 wide as 16-bit; starting from the 128-wide copy 4 would give a
    // different width.
    to16.srcId = 2;
    FramebufferOperationSources sources;
    onWorker([&] {
        // Copy 2 comes first in the list because both reinterpretations take their width from it.
        manager.performOperations(worker.get(), sources, library.get(),
                                  {makeCreateTileCopy(2, region), makeReinterpretTile(to8), makeReinterpretTile(to16)},
                                  targets, one, resized);
    });
    EXPECT_EQ(manager.tileCopy(4).width, 128u);
    EXPECT_EQ(manager.tileCopy(4).sampleScale, 0.5f);
    EXPECT_EQ(manager.tileCopy(5).width, 32u);
    EXPECT_EQ(manager.tileCopy(5).sampleScale, 2.0f);
    // A reinterpretation of a copy without a texture marks the source invalid.
    ReinterpretTileOperation orphan = to8;
    // No operation has created copy 77. The flag is expected on this source id, not on the
    // destination, which is still 4.
    orphan.srcId = 77;
    onWorker([&] { manager.performTileOperations(worker.get(), {makeReinterpretTile(orphan)}, one, targets, resized); });
    EXPECT_TRUE(manager.tileCopy(77).invalid);

    // Asking for a record as another type yields null instead of misreading its payload.
    EXPECT_EQ(asWriteChanges(makeCreateTileCopy(1, region)), nullptr);
    EXPECT_STREQ(framebufferOperationName(2), "CreateTileCopy");
}

// What the debugger shows of each record: its fields read back from the payload, and
// nothing (type 0) from a payload that is no record of its type.
TEST(FramebufferOperationFields, EachRecordReadsBackItsFields) {
    const FramebufferOperationFields w = framebufferOperationFields(makeWriteChanges(0x80100000u, 9));
    EXPECT_EQ(w.type, 1u);
    EXPECT_EQ(w.address, 0x80100000u);
    EXPECT_EQ(w.id, 9u);

    FramebufferTileRegion region;
    region.address = 0x00200000u, region.siz = 2, region.fmt = 3;
    region.left = 4, region.top = 8, region.right = 36, region.bottom = 40;
    const FramebufferOperationFields c = framebufferOperationFields(makeCreateTileCopy(12, region));
    EXPECT_EQ(c.type, 2u);
    EXPECT_EQ(c.address, 0x00200000u);
    EXPECT_EQ(c.id, 12u);
    // For a tile copy, the region's address is reported twice, as the general address and as the
    // tile address.
    EXPECT_EQ(c.tileAddress, 0x00200000u);
    EXPECT_EQ(std::vector<std::uint32_t>({c.left, c.top, c.right, c.bottom}), std::vector<std::uint32_t>({4, 8, 36, 40}));
    EXPECT_EQ(c.siz, 2);
    EXPECT_EQ(c.fmt, 3);

    ReinterpretTileOperation r{};
    r.srcId = 21, r.srcSiz = 3, r.srcFmt = 0, r.dstId = 22, r.dstSiz = 1, r.dstFmt = 2, r.ulScaleS = 0, r.ulScaleT = 1;
    r.texelShift[0] = 1, r.texelMask[0] = 0xFFFFFFFEu, r.texelMask[1] = 0xFFFFFFFFu, r.tlutHash = 0xABCDull;
    const FramebufferOperationFields t = framebufferOperationFields(makeReinterpretTile(r));
    EXPECT_EQ(t.type, 3u);
    EXPECT_EQ(t.srcId, 21u);
    EXPECT_EQ(t.srcSiz, 3);
    EXPECT_EQ(t.dstId, 22u);
    EXPECT_EQ(t.dstSiz, 1);
    EXPECT_EQ(t.dstFmt, 2);
    EXPECT_EQ(t.ulScaleS, 0);
    EXPECT_EQ(t.ulScaleT, 1);
    EXPECT_EQ(t.texelShift[0], 1u);
    EXPECT_EQ(t.texelMask[0], 0xFFFFFFFEu);
    EXPECT_EQ(t.tlutHash, 0xABCDull);

    // A short payload, and a record under another type.
    FramebufferOperation shortened = makeCreateTileCopy(12, region);
    // One missing byte is enough for the payload to be rejected.
    shortened.payload.pop_back();
    FramebufferOperation retyped = makeWriteChanges(1, 2);
    // Type 2 is the tile-copy number, so a WriteChanges payload is presented under the wrong
    // label. The third case below pairs an empty payload with type 7, which is none of the three
    // types used above.
    retyped.type = 2;
    for (const FramebufferOperation& bad : {shortened, retyped, FramebufferOperation{7, {}}})
        EXPECT_EQ(framebufferOperationFields(bad).type, 0u);
}
