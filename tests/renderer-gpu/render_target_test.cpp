// Render targets on lavapipe: clears, native images drawn in through their
// changed flags, colour/depth conversion copies checked against the console's
// 16-bit formats, the box-filter downsample against a CPU box filter, and the
// growth, key and cache rules.
#include "gpu_test_support.h"

#include <random>

using namespace tavel;
using namespace Lumra;
using gpu_test::RendererGpuTest;

namespace {

// Both helpers build keys of pixel size 2 (16-bit) and differ only in usage, so a colour and a
// depth target can be asked for at the same address.
RenderTargetKey colorKey(uint32_t address, uint32_t width) { return {address, width, 2, RenderTarget::UsageColor}; }
RenderTargetKey depthKey(uint32_t address, uint32_t width) { return {address, width, 2, RenderTarget::UsageDepth}; }

} // namespace

class RenderTargetTest : public RendererGpuTest {};

// Follows one colour target through its life: sized, cleared, partly overwritten by a native
// image, then grown and cleared again. The depth target only checks its format and clear value.
TEST_F(RenderTargetTest, ClearsGrowthAndChangedPixelsOnly) {
    RenderTargetManager manager(device.get());
    RenderTarget* color = manager.get(colorKey(0x100000, 40));
    RenderTarget* depth = manager.get(depthKey(0x200000, 40));
    // A target from the manager starts without a size; resize has to run before anything is
    // cleared or drawn.
    EXPECT_EQ(color->width, 0u);
    EXPECT_TRUE(color->resize(worker.get(), 40, 30));
    EXPECT_TRUE(depth->resize(worker.get(), 40, 30));
    EXPECT_FALSE(color->resize(worker.get(), 20, 30)) << "a target never shrinks";
    // The refused resize to 20 x 30 made no new texture, so the revision still counts only the
    // first creation.
    EXPECT_EQ(color->textureRevision, 1u);
    EXPECT_EQ(color->format, RenderFormat::R8G8B8A8_UNORM);
    EXPECT_EQ(depth->format, RenderFormat::D32_FLOAT);
    EXPECT_EQ(color->getResolvedTexture(), color->texture.get()) << "one sample: nothing to resolve";

    onWorker([&] {
        color->clearColor(worker.get());
        depth->clearDepth(worker.get());
    });
    EXPECT_TRUE(color->dirty);
    std::vector<uint8_t> pixels = readTexture<uint8_t>(color->texture.get(), 40, 30, RenderFormat::R8G8B8A8_UNORM);
    // Every fourth byte is alpha, so the colour clear is opaque black.
    for (size_t i = 0; i < pixels.size(); i++) ASSERT_EQ(pixels[i], (i % 4) == 3 ? 255 : 0) << i;
    std::vector<float> depths = readTexture<float>(depth->texture.get(), 40, 30, RenderFormat::D32_FLOAT);
    for (float d : depths) ASSERT_EQ(d, 1.0f);

    // A 16 x 8 native image drawn at native row 4; only flagged pixels change.
    constexpr uint32_t W = 16, H = 8, Row = 4;
    // The fixed seed makes a failing pixel reproducible.
    std::mt19937 rng(3);
    std::vector<uint8_t> rgba(W * H * 4), flags(W * H);
    for (uint8_t& b : rgba) b = uint8_t(rng());
    // About a third of the pixels are left unflagged, so both outcomes occur inside the image.
    for (uint8_t& f : flags) f = uint8_t(rng() % 3 == 0 ? 0 : 1);
    Native image = native(W, H, false, &rgba, nullptr, &flags);
    onWorker([&] { color->copyFromTexture(worker.get(), image.ref(), W, H, Row, library.get()); });
    pixels = readTexture<uint8_t>(color->texture.get(), 40, 30, RenderFormat::R8G8B8A8_UNORM);
    for (uint32_t y = 0; y < 30; y++) {
        for (uint32_t x = 0; x < 40; x++) {
            const bool inside = x < W && y >= Row && y < Row + H;
            // Row is subtracted only inside the image, which keeps the unsigned difference from
            // wrapping above it. Pixel (3, 5) gives (5 - 4) * 16 + 3 = 19. Outside, n is
            // meaningless, and the test of inside below keeps it from being used as an index.
            const size_t n = (size_t(y - (inside ? Row : 0)) * W + x);
            for (uint32_t c = 0; c < 4; c++) {
                const uint8_t want = inside && flags[n] ? rgba[n * 4 + c] : (c == 3 ? 255 : 0);
                ASSERT_EQ(pixels[(size_t(y) * 40 + x) * 4 + c], want) << x << "," << y << " channel " << c;
            }
        }
    }

    // Growing in width only keeps the height and makes every texture anew: a
    // new revision whose texture holds all 64 columns.
    EXPECT_TRUE(color->resize(worker.get(), 64, 10));
    EXPECT_EQ(color->width, 64u);
    // The requested height of 10 is below the current 30, so the larger value stays: each
    // dimension grows on its own.
    EXPECT_EQ(color->height, 30u);
    EXPECT_EQ(color->textureRevision, 2u);
    // No framebuffer made for the replaced texture may remain after the growth.
    EXPECT_EQ(color->textureFramebuffer, nullptr);
    onWorker([&] { color->clearColor(worker.get()); });
    pixels = readTexture<uint8_t>(color->texture.get(), 64, 30, RenderFormat::R8G8B8A8_UNORM);
    ASSERT_EQ(pixels.size(), size_t(64) * 30 * 4);
    for (size_t i = 0; i < pixels.size(); i++) ASSERT_EQ(pixels[i], (i % 4) == 3 ? 255 : 0) << i;
    EXPECT_EQ(gfx_test::takeValidationMessages(), "");
}

// Sends known depth words along a chain: native image to depth target, depth to colour, colour to
// a second depth target. Each stage is read back separately, so a failure shows which conversion
// broke. The round trip is possible because 5-5-5-1 colour has room for all sixteen bits of a
// depth word.
TEST_F(RenderTargetTest, DepthAndColourConvertThroughTheConsoleWords) {
    // Every 4th compressed depth word (delta bits clear), 64 x 64 of them.
    constexpr uint32_t W = 64, H = 64;
    std::vector<float> depths(W * H);
    std::vector<uint32_t> words(W * H);
    for (uint32_t i = 0; i < W * H; i++) {
        // i ends at 4095, so the words run from 0 to 0x3FFC in steps of 4.
        words[i] = (i * 4) & 0xFFFC;
        depths[i] = float(gpu_test::consoleDepth(words[i]));
    }
    // Every pixel is flagged, so the native image replaces the whole cleared target.
    const std::vector<uint8_t> allFlags(W * H, 1);
    Native image = native(W, H, true, nullptr, &depths, &allFlags);

    RenderTargetManager manager(device.get());
    RenderTarget* depth = manager.get(depthKey(0x300000, W));
    RenderTarget* color = manager.get(colorKey(0x300000, W));
    RenderTarget* depthAgain = manager.get(depthKey(0x310000, W));
    for (RenderTarget* t : {depth, color, depthAgain}) t->resize(worker.get(), W, H);
    // The order matters, as each copy reads what the one before it wrote: depth must hold the
    // image before color copies it, and color must be filled before depthAgain reads it.
    onWorker([&] {
        depth->clearDepth(worker.get());
        depth->copyFromTexture(worker.get(), image.ref(), W, H, 0, library.get());
        color->copyFromTarget(worker.get(), depth, 0, 0, W, H, library.get());
        depthAgain->clearDepth(worker.get());
        depthAgain->copyFromTarget(worker.get(), color, 0, 0, W, H, library.get());
    });
    const std::vector<float> drawn = readTexture<float>(depth->texture.get(), W, H, RenderFormat::D32_FLOAT);
    for (uint32_t i = 0; i < W * H; i++) ASSERT_EQ(drawn[i], depths[i]) << "depth drawn from the native image, " << i;
    // The depth word read as RGBA 5-5-5-1.
    const std::vector<uint8_t> pixels = readTexture<uint8_t>(color->texture.get(), W, H, RenderFormat::R8G8B8A8_UNORM);
    for (uint32_t i = 0; i < W * H; i++) {
        const uint32_t w = words[i];
        // Word 0x3FFC splits into red 7, green 31, blue 30 and a clear low bit. Bit 0 is clear in
        // all the words used here, so the expected alpha is always 0.
        const uint8_t want[4] = {gpu_test::expand5((w >> 11) & 31), gpu_test::expand5((w >> 6) & 31),
                                 gpu_test::expand5((w >> 1) & 31), uint8_t((w & 1) ? 255 : 0)};
        for (int c = 0; c < 4; c++) ASSERT_EQ(pixels[i * 4 + c], want[c]) << "word " << std::hex << w << " channel " << c;
    }
    const std::vector<float> back = readTexture<float>(depthAgain->texture.get(), W, H, RenderFormat::D32_FLOAT);
    for (uint32_t i = 0; i < W * H; i++)
        ASSERT_NEAR(back[i], depths[i], 1e-7) << "colour back to depth (the shader divides in 32 bits), word " << words[i];
    EXPECT_EQ(gfx_test::takeValidationMessages(), "");
}

// Compares the downsampled texture with a box average worked out on the CPU from the same random
// bytes, using the same edge clamping and horizontal misalignment.
TEST_F(RenderTargetTest, DownsampleMatchesABoxFilter) {
    struct Case { uint32_t width, height, multiplier, misalignment; };
    // The sizes pick the edge cases: 100 / 3 leaves a column over, the second case shifts its
    // boxes one pixel right, and the third is narrower than its multiplier.
    for (const Case c : {Case{100, 72, 3, 0}, Case{64, 48, 2, 1}, Case{2, 5, 3, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " / " << c.multiplier);
        std::mt19937 rng(c.width);
        std::vector<uint8_t> rgba(size_t(c.width) * c.height * 4), flags(size_t(c.width) * c.height, 1);
        for (uint8_t& b : rgba) b = uint8_t(rng());
        Native image = native(c.width, c.height, false, &rgba, nullptr, &flags);
        RenderTargetManager manager(device.get());
        RenderTarget* target = manager.get(colorKey(0x400000, c.width));
        target->resize(worker.get(), c.width, c.height);
        // Both fields must be set before downsampleTarget runs, since the call itself receives
        // neither of them.
        target->downsampleMultiplier = c.multiplier;
        target->downsampleMisalignment = c.misalignment;
        onWorker([&] {
            target->copyFromTexture(worker.get(), image.ref(), c.width, c.height, 0, library.get());
            target->downsampleTarget(worker.get(), library.get());
        });
        // The division drops leftover pixels (100 / 3 gives 33) but never goes below one: a width
        // of 2 with multiplier 3 gives 1.
        const uint32_t w = c.width < c.multiplier ? 1 : c.width / c.multiplier;
        const uint32_t h = c.height < c.multiplier ? 1 : c.height / c.multiplier;
        ASSERT_NE(target->downsampledTexture, nullptr);
        EXPECT_EQ(target->downsampledMultiplier, c.multiplier);
        const std::vector<uint8_t> got =
            readTexture<uint8_t>(target->downsampledTexture.get(), w, h, RenderFormat::R8G8B8A8_UNORM);
        for (uint32_t y = 0; y < h; y++) {
            for (uint32_t x = 0; x < w; x++) {
                for (uint32_t ch = 0; ch < 4; ch++) {
                    double sum = 0;
                    for (uint32_t j = 0; j < c.multiplier; j++) {
                        for (uint32_t i = 0; i < c.multiplier; i++) {
                            // Columns past the edge repeat the last one. In the 64-wide case the
                            // last box starts at 31 * 2 + 1 = 63, and its second column, 64, is
                            // clamped back to 63.
                            const uint32_t px = std::min(x * c.multiplier + i + c.misalignment, c.width - 1);
                            const uint32_t py = std::min(y * c.multiplier + j, c.height - 1);
                            sum += rgba[(size_t(py) * c.width + px) * 4 + ch];
                        }
                    }
                    const double want = sum / (c.multiplier * c.multiplier);
                    // Rounding to a whole byte can be off by half a level; the extra 0.01 leaves
                    // room for float error in the shader.
                    ASSERT_NEAR(got[(size_t(y) * w + x) * 4 + ch], want, 0.51) << x << "," << y << " channel " << ch;
                }
            }
        }
    }
    EXPECT_EQ(gfx_test::takeValidationMessages(), "");
}

// Checks the size arithmetic without a device, hence the plain TEST.
TEST(RenderTargetSizes, ScaledSizeEvenScaleAndKeys) {
    struct Case { float sx, sy; uint32_t w, h, misalign; };
    // All cases scale 320 x 240. A scale of 0.001 would give less than one pixel and is raised to
    // 1, while 100 would give 32000 columns and is capped at 16384. The two cases with a
    // horizontal scale of 2.5 differ in misalignX, so it does not follow from that scale alone.
    for (const Case c : {Case{2.0f, 2.0f, 640, 480, 0}, Case{2.5f, 2.0f, 800, 480, 0}, Case{2.5f, 3.0f, 800, 720, 1},
                         Case{0.001f, 0.001f, 1, 1, 0}, Case{100.0f, 1.0f, 16384, 240, 0}}) {
        const float scale[2] = {c.sx, c.sy};
        const ScaledSize s = RenderTarget::computeScaledSize(320, 240, scale);
        EXPECT_EQ(s.width, c.w) << c.sx;
        EXPECT_EQ(s.height, c.h) << c.sy;
        EXPECT_EQ(s.misalignX, c.misalign) << c.sx << "," << c.sy;
    }
    const float scale[2] = {1.503f, 1.5f};
    float even[2];
    RenderTarget::computeEvenScale(320, scale, even);
    // 320 * 1.503 is 480.96 columns; the horizontal scale is raised until the width is the even
    // number 482, while the vertical scale passes through unchanged.
    EXPECT_FLOAT_EQ(even[0], 482.0f / 320.0f);
    EXPECT_EQ(even[1], 1.5f);

    // A key is null when its width or its usage is zero, whatever its address.
    EXPECT_TRUE((RenderTargetKey{0x100, 0, 2, 1}.isNull()));
    EXPECT_TRUE((RenderTargetKey{0x100, 320, 2, 0}.isNull()));
    EXPECT_FALSE((RenderTargetKey{0x100, 320, 2, 1}.isNull()));
}

// Covers two lookups: the manager's, where an override can stand in for the owned target, and the
// framebuffer cache's, whose entries depend on the targets they were built from.
TEST_F(RenderTargetTest, OverridesAndTheFramebufferCache) {
    RenderTargetManager manager(device.get());
    const RenderTargetKey key = colorKey(0x500000, 32);
    RenderTarget* owned = manager.get(key);
    EXPECT_EQ(manager.get(key), owned);
    RenderTarget external(0, RenderTarget::UsageColor, {}, false);
    // The override hides the owned target without replacing it: get with true still reaches the
    // owned one, and removing the override brings the same pointer back. It is removed while
    // external still exists, as the manager was handed only its address.
    manager.setOverride(key, &external);
    EXPECT_EQ(manager.get(key), &external);
    EXPECT_EQ(manager.get(key, true), owned);
    manager.removeOverride(key);
    EXPECT_EQ(manager.get(key), owned);

    RenderTarget* depth = manager.get(depthKey(0x600000, 32));
    owned->resize(worker.get(), 32, 16);
    depth->resize(worker.get(), 32, 16);
    RenderFramebufferManager cache(device.get());
    const RenderFramebufferKey pairKey{key, depthKey(0x600000, 32), 0};
    RenderFramebufferStorage& entry = cache.get(pairKey, owned, depth);
    ASSERT_NE(entry.framebuffer, nullptr);
    ASSERT_NE(entry.readOnlyDepthFramebuffer, nullptr);
    EXPECT_EQ(&cache.get(pairKey, owned, depth), &entry);
    RenderFramebufferStorage& colourOnly = cache.get(RenderFramebufferKey{key, {}, 0}, owned, nullptr);
    // Without a depth target there is no depth to bind read-only, so only the plain framebuffer
    // can exist.
    EXPECT_EQ(colourOnly.readOnlyDepthFramebuffer, nullptr);
    EXPECT_EQ(cache.size(), 2u);
    // Only the entry that uses depth goes; the colour-only one stays. This comes before the
    // resize, which replaces the depth texture that the dropped framebuffers were made with.
    cache.destroyAllWithRenderTarget(depth);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_TRUE(depth->resize(worker.get(), 64, 16));
    RenderFramebufferStorage& again = cache.get(pairKey, owned, depth);
    // The rebuilt entry records the depth target's second revision, the one made by growing it
    // from 32 to 64 columns.
    EXPECT_EQ(again.depthRevision, 2u);
    EXPECT_EQ(cache.size(), 2u);
    manager.destroyAll();
    EXPECT_EQ(manager.size(), 0u);
    cache.reset();
    EXPECT_EQ(gfx_test::takeValidationMessages(), "");
}
