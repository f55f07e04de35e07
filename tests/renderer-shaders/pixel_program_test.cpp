// The pixel-format programs on lavapipe against CPU models written from the
// console's documented formats: compressed depth, RGBA16 with dither and
// coverage, TMEM images from an independent encoder, the box filter.
#include "shader_cases.h"
#include "shader_gpu_support.h"
#include "tea_random.h"

#include <cmath>
#include <random>

using namespace tavel;
using namespace Lumra;
using shaders_test::ShaderGpuTest;

namespace {

// Push constants of the fbChanges and fbWrite dispatches. The tests fill them by position, so a
// reordered field would shift values silently; the size check below catches only an added or
// removed one.
struct FbCommonCB {
    uint32_t offset[2];
    uint32_t resolution[2];
    uint32_t fmt, siz, ditherPattern, ditherRandomSeed, usesHDR;
};
static_assert(sizeof(FbCommonCB) == 36);

// Works on the low 16 bits and drops the rest: 0x1234 becomes 0x3412. It is its own inverse, so
// the same call turns a word into its stored form and back.
uint32_t swap16(uint32_t v) { return ((v & 0xFF) << 8) | ((v >> 8) & 0xFF); }

// The RDP's 18-bit depth from its 16-bit compressed form: the 3-bit exponent
// picks a shift of the 11-bit mantissa and an offset.
double consoleDepth(uint32_t word) {
    // Each offset continues where the previous exponent's range ends: exponent 0 reaches 0x7FF <<
    // 6 = 0x1FFC0 and exponent 1 starts one step later at 0x20000. Depth therefore rises strictly
    // with exponent and mantissa, up to 0x3F800 + 0x7FF = 262143, which divides to exactly 1.
    static const struct { uint32_t shift, add; } table[8] = {{6, 0x00000}, {5, 0x20000}, {4, 0x30000}, {3, 0x38000},
                                                            {2, 0x3C000}, {1, 0x3E000}, {0, 0x3F000}, {0, 0x3F800}};
    // Bits 0 and 1 take no part, so four neighbouring words share one depth. Word 0x2004 has
    // exponent 1 and mantissa 1, giving (1 << 5) + 0x20000 = 131104 before the division.
    const uint32_t e = (word >> 13) & 7, m = (word >> 2) & 0x7FF;
    return double((m << table[e].shift) + table[e].add) / 262143.0;
}

} // namespace

class PixelProgramTest : public ShaderGpuTest {};

// Runs in stages that feed each other: compare and decode, decode everything, encode the decoded
// depths, then encode depths moved by a fraction of a step. The image has one pixel per 16-bit
// word, so a pixel's linear index is the word it holds in all stages.
TEST_F(PixelProgramTest, EveryCompressedDepthWordDecodesAndEncodesBack) {
    constexpr uint32_t W = 256, H = 256;
    std::vector<uint32_t> words(W * H), current(W * H);
    // Big-endian in RDRAM; every other word also in the current copy, unchanged.
    for (uint32_t i = 0; i < W * H; i++) {
        words[i] = swap16(i);
        // The XOR mask is nonzero, so an even word can never match its current copy. It also flips
        // bits above the lowest two, so the decoded depths differ as well as the raw words.
        current[i] = (i & 1) ? words[i] : swap16(i ^ 0x5555);
    }
    InputBuffer newInput = input(words), curInput = input(current);
    OutputBuffer count = output(16);
    auto depthImage = storageTexture(W, H, RenderFormat::R32_FLOAT);
    auto colorImage = storageTexture(W, H, RenderFormat::R32G32B32A32_FLOAT);
    auto flags = storageTexture(W, H, RenderFormat::R32_UINT);

    RAMUploadBufferDescriptorSet countSet(device.get());
    RAMUploadDescriptorSet uploadSet(device.get());
    TexturePoolDescriptorSet poolSet(device.get());
    countSet.descriptorSet->setBuffer(countSet.gOutputCount, count.buffer.get());
    uploadSet.descriptorSet->setBuffer(uploadSet.gNewInput, newInput.buffer.get(), 0, nullptr, newInput.view.get());
    uploadSet.descriptorSet->setBuffer(uploadSet.gCurInput, curInput.buffer.get(), 0, nullptr, curInput.view.get());
    uploadSet.descriptorSet->setBuffer(uploadSet.gOutputCount, count.buffer.get());
    poolSet.descriptorSet->setTexture(poolSet.gOutputChangeColor, colorImage.get(), RenderTextureLayout::GENERAL);
    poolSet.descriptorSet->setTexture(poolSet.gOutputChangeDepth, depthImage.get(), RenderTextureLayout::GENERAL);
    poolSet.descriptorSet->setTexture(poolSet.gOutputChangeBoolean, flags.get(), RenderTextureLayout::GENERAL);

    const FbCommonCB constants = {{0, 0}, {W, H}, 5, 2, 0, 0, 0};
    run([&](RenderCommandList& cl) {
        dispatch<FbCommonCB>(cl, library->fbChangesClear, nullptr, {countSet.descriptorSet.get()}, 1);
        // The compare pass counts in the buffer that the clear has just written. Without the
        // barrier it could start from a value other than zero.
        cl.barriers(RenderBarrierStage::COMPUTE, RenderBufferBarrier{count.buffer.get(), RenderBufferAccess::WRITE});
        dispatch(cl, library->fbChangesDecodeCompare, &constants,
                 {uploadSet.descriptorSet.get(), poolSet.descriptorSet.get()}, (W + 7) / 8, (H + 7) / 8);
        copyOut(cl, count);
    });
    EXPECT_EQ(readBuffer<uint32_t>(count.readback.get(), 1)[0], W * H / 2) << "changed words counted";
    // Read before the next run, which binds the same images again.
    const std::vector<uint32_t> changed = readTexture<uint32_t>(flags.get(), W, H, RenderFormat::R32_UINT);
    for (uint32_t i = 0; i < W * H; i++) ASSERT_EQ(changed[i], (i & 1) ? 0u : 1u) << "word " << i;

    // The plain form decodes every word.
    run([&](RenderCommandList& cl) {
        dispatch(cl, library->fbChangesDecode, &constants, {uploadSet.descriptorSet.get(), poolSet.descriptorSet.get()},
                 (W + 7) / 8, (H + 7) / 8);
    });
    const std::vector<float> depths = readTexture<float>(depthImage.get(), W, H, RenderFormat::R32_FLOAT);
    // One depth step is 1 / 262143, about 3.8e-6, so this tolerance allows for float rounding but
    // not for a neighbouring step.
    for (uint32_t w = 0; w < W * H; w++) ASSERT_NEAR(depths[w], consoleDepth(w), 1e-7) << "word " << w;
    EXPECT_EQ(depths[0xFFFC], 1.0f);
    EXPECT_EQ(depths[0], 0.0f);

    // Written back, each depth is its word again with the delta bits clear.
    auto depthTexture = texture2D(W, H, RenderFormat::R32_FLOAT, depths.data());
    // Four bytes per pixel: each 16-bit word comes back in a 32-bit element of its own.
    OutputBuffer written = output(W * H * 4, RenderFormat::R32_UINT);
    RAMReadbackBufferDescriptorSet bufferSet(device.get());
    RAMReadbackTextureDescriptorSet textureSet(device.get());
    bufferSet.descriptorSet->setBuffer(bufferSet.gOutput, written.buffer.get(), 0, nullptr, written.view.get());
    textureSet.descriptorSet->setTexture(textureSet.gInput, depthTexture.get(), RenderTextureLayout::SHADER_READ);
    run([&](RenderCommandList& cl) {
        cl.barriers(RenderBarrierStage::COMPUTE, RenderBufferBarrier{written.buffer.get(), RenderBufferAccess::WRITE});
        dispatch(cl, library->fbWriteDepth, &constants, {bufferSet.descriptorSet.get(), textureSet.descriptorSet.get()},
                 (W + 7) / 8, (H + 7) / 8);
        copyOut(cl, written);
    });
    const std::vector<uint32_t> back = readBuffer<uint32_t>(written.readback.get(), W * H);
    // Words 4 to 7 decode to the same depth, so all four must come back as 4.
    for (uint32_t w = 0; w < W * H; w++) ASSERT_EQ(back[w], swap16(w & 0xFFFC)) << "word " << w;

    // A drawn depth lies (bits + 1) / 10 of a step past its step, bits being its
    // word's delta bits: every word's depth with each of the four fractions
    // comes back as the word with those bits.
    for (uint32_t bits = 0; bits < 4; bits++) {
        std::vector<float> drawn(W * H);
        // Rounding restores the whole 18-bit step before the fraction is added. The fractions run
        // from 0.1 to 0.4, and since floats just below 1 lie about 0.016 of a unit apart, they
        // stay distinct even where a mantissa step is a single unit.
        for (uint32_t w = 0; w < W * H; w++)
            drawn[w] = float((std::nearbyint(consoleDepth(w) * 262143.0) + 0.1 * (bits + 1)) / 262143.0);
        drawn[0xFFFC] = 1.0f;  // the far plane's step has no room above it
        auto drawnTexture = texture2D(W, H, RenderFormat::R32_FLOAT, drawn.data());
        // The texture of the previous pass has gone out of scope, so the set must point to the new
        // one before the dispatch.
        textureSet.descriptorSet->setTexture(textureSet.gInput, drawnTexture.get(), RenderTextureLayout::SHADER_READ);
        run([&](RenderCommandList& cl) {
            cl.barriers(RenderBarrierStage::COMPUTE, RenderBufferBarrier{written.buffer.get(), RenderBufferAccess::WRITE});
            dispatch(cl, library->fbWriteDepth, &constants,
                     {bufferSet.descriptorSet.get(), textureSet.descriptorSet.get()}, (W + 7) / 8, (H + 7) / 8);
            copyOut(cl, written);
        });
        const std::vector<uint32_t> withBits = readBuffer<uint32_t>(written.readback.get(), W * H);
        for (uint32_t w = 0; w < W * H; w++) {
            // Words 0xFFFC to 0xFFFF all decode to the far plane, where no fraction fits below 1,
            // so none of the four is compared.
            if ((w & 0xFFFC) == 0xFFFC) continue;
            ASSERT_EQ(withBits[w], swap16((w & 0xFFFC) | bits)) << "word " << w << ", bits " << bits;
        }
    }
}

namespace {

// RGBA16 from a colour as the console's 5-5-5-1 format stores it: 8-bit
// channels plus the dither, truncated to 5 bits; the alpha bit is bit 2 of
// the 3-bit coverage the alpha carries.
uint16_t consoleRgba16(const float c[4], uint32_t dither, bool hdr) {
    // The clamp comes before the conversion because converting a negative float to an unsigned
    // integer is undefined.
    auto channel8 = [](float v) { return uint32_t(std::nearbyint(std::clamp(v * 255.0f, 0.0f, 255.0f))); };
    // Takes the low three bits of the rounded alpha, not its top bits. An alpha of 4/255 gives 4,
    // or 1028 & 7 = 4 at the HDR scale, and sets the stored bit; 3/255 gives 3 at either scale and
    // leaves it clear.
    const uint32_t coverage = uint32_t(std::nearbyint(std::clamp(c[3], 0.0f, 1.0f) * (hdr ? 65535.0f : 255.0f))) & 7;
    uint32_t w = (coverage & 4) ? 1 : 0;
    // Red lands in bits 11 to 15, green in 6 to 10, blue in 1 to 5. The cap at 255 keeps a sum
    // such as 250 + 7 = 257 from becoming 32 after the shift and carrying into the field above.
    for (int i = 0; i < 3; i++) w |= (std::min(channel8(c[i]) + dither, 255u) >> 3) << (11 - 5 * i);
    return uint16_t(w);
}


// Returns 0 to 7. Patterns 0 and 1 repeat a 4 by 4 cell over the image: pattern 0 at x 5, y 2
// reads entry 2 * 4 + 1 = 9, which is 5. Pattern 2 ignores the position and depends on seed and
// index alone; any other pattern adds nothing.
uint32_t ditherAt(uint32_t pattern, uint32_t x, uint32_t y, uint32_t seed, uint32_t index) {
    static const uint32_t magic[16] = {0, 6, 1, 7, 4, 2, 5, 3, 3, 5, 2, 4, 7, 1, 6, 0};
    static const uint32_t bayer[16] = {0, 4, 1, 5, 4, 0, 5, 1, 3, 7, 2, 6, 7, 3, 6, 2};
    const uint32_t cell = (y & 3) * 4 + (x & 3);
    switch (pattern) {
    case 0: return magic[cell];
    case 1: return bayer[cell];
    case 2: return teaRandom(seed, index) & 7;
    default: return 0;
    }
}

} // namespace

TEST_F(PixelProgramTest, ColourWriteBackToRgba16WithDitherAndCoverage) {
    constexpr uint32_t W = 16, H = 16;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> texels(W * H * 4);
    for (float& v : texels) v = unit(rng);
    // Alphas on the coverage boundaries and channels that saturate with dither.
    texels[3] = 4.0f / 255.0f;
    texels[7] = 3.0f / 255.0f;
    // Red of the third pixel is already 255, so every nonzero dither pushes it past 8 bits and
    // exercises the cap.
    texels[8] = 1.0f;
    auto colorTexture = texture2D(W, H, RenderFormat::R32G32B32A32_FLOAT, texels.data());
    OutputBuffer written = output(W * H * 4, RenderFormat::R32_UINT);
    RAMReadbackBufferDescriptorSet bufferSet(device.get());
    RAMReadbackTextureDescriptorSet textureSet(device.get());
    bufferSet.descriptorSet->setBuffer(bufferSet.gOutput, written.buffer.get(), 0, nullptr, written.view.get());
    textureSet.descriptorSet->setTexture(textureSet.gInput, colorTexture.get(), RenderTextureLayout::SHADER_READ);

    for (uint32_t pattern : {0u, 1u, 2u, 3u}) {
        for (uint32_t hdr : {0u, 1u}) {
            const FbCommonCB constants = {{0, 0}, {W, H}, 0, 2, pattern, 0x1234u + pattern, hdr};
            run([&](RenderCommandList& cl) {
                cl.barriers(RenderBarrierStage::COMPUTE, RenderBufferBarrier{written.buffer.get(), RenderBufferAccess::WRITE});
                dispatch(cl, library->fbWriteColor, &constants,
                         {bufferSet.descriptorSet.get(), textureSet.descriptorSet.get()}, 2, 2);
                copyOut(cl, written);
            });
            const std::vector<uint32_t> words = readBuffer<uint32_t>(written.readback.get(), W * H);
            for (uint32_t y = 0; y < H; y++) {
                for (uint32_t x = 0; x < W; x++) {
                    const uint32_t i = y * W + x;
                    // The noise index is the linear pixel index, so the program has to number its
                    // pixels row by row for pattern 2 to agree.
                    const uint16_t expected =
                        consoleRgba16(&texels[i * 4], ditherAt(pattern, x, y, constants.ditherRandomSeed, i), hdr != 0);
                    // The whole 32-bit element is compared, so its upper half must be zero too.
                    ASSERT_EQ(words[i], swap16(expected)) << "pattern " << pattern << " hdr " << hdr << " at " << x << "," << y;
                }
            }
        }
    }
}

namespace {
// Filled by position from the case's fields, so the order of members matters.
struct TextureDecodeCB {
    uint32_t Resolution[2];
    uint32_t fmt, siz, address, stride, tlut, palette;
};
} // namespace

TEST_F(PixelProgramTest, TmemImagesFromAnIndependentEncoderDecode) {
    TextureDecodeDescriptorSet set(device.get());
    for (const cases::TmemCase& c : cases::tmemCases) {
        SCOPED_TRACE(c.name);
        auto tmem = tmemTexture(c.tmem);
        auto out = storageTexture(c.width, c.height, RenderFormat::R32G32B32A32_FLOAT);
        set.descriptorSet->setTexture(set.TMEM, tmem.get(), RenderTextureLayout::SHADER_READ);
        set.descriptorSet->setTexture(set.RGBA32, out.get(), RenderTextureLayout::GENERAL);
        const TextureDecodeCB constants = {{c.width, c.height}, c.fmt, c.siz, c.address, c.stride, c.tlut, c.palette};
        run([&](RenderCommandList& cl) {
            // Group counts round up so that a partial block at the right or bottom edge is still
            // decoded; a width below 8 would otherwise dispatch nothing.
            dispatch(cl, library->textureDecode, &constants, {set.descriptorSet.get()}, (c.width + 7) / 8,
                     (c.height + 7) / 8);
        });
        const std::vector<float> texels = readTexture<float>(out.get(), c.width, c.height, RenderFormat::R32G32B32A32_FLOAT);
        // Walks channels, not texels: at width 8, index 37 is channel 1 of texel 9, reported as
        // 1,1.
        for (uint32_t i = 0; i < c.width * c.height * 4; i++) {
            ASSERT_NEAR(texels[i] * 255.0f, float(c.expected[i]), 1e-3f)
                << "texel " << i / 4 % c.width << "," << i / 4 / c.width << " channel " << i % 4;
        }
    }
}

namespace {
// Signed because the misalignment may be negative, as it is on the y axis below.
struct BoxFilterCB {
    int32_t Resolution[2];
    int32_t ResolutionScale[2];
    int32_t Misalignment[2];
};
} // namespace

TEST_F(PixelProgramTest, BoxFilterAveragesClampedBlocks) {
    constexpr int32_t W = 13, H = 9;
    const BoxFilterCB constants = {{W, H}, {2, 3}, {1, -1}};
    // The output size is the input divided by the scale, rounded up: 13 / 2 gives 7 and 9 / 3
    // gives 3.
    constexpr int32_t OW = 7, OH = 3;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> texels(W * H * 4);
    for (float& v : texels) v = unit(rng);
    auto in = texture2D(W, H, RenderFormat::R32G32B32A32_FLOAT, texels.data());
    // Into a float image, and into an 8-bit one as the renderer's targets are:
    // the program's images take any format.
    for (const RenderFormat format : {RenderFormat::R32G32B32A32_FLOAT, RenderFormat::R8G8B8A8_UNORM}) {
        auto out = storageTexture(OW, OH, format);
        TextureDownsampleDescriptorSet set(device.get());
        set.descriptorSet->setTexture(set.gInput, in.get(), RenderTextureLayout::SHADER_READ);
        set.descriptorSet->setTexture(set.gOutput, out.get(), RenderTextureLayout::GENERAL);
        run([&](RenderCommandList& cl) { dispatch(cl, library->boxFilter, &constants, {set.descriptorSet.get()}, 1, 1); });
        std::vector<float> result;
        if (format == RenderFormat::R8G8B8A8_UNORM) {
            for (uint8_t v : readTexture<uint8_t>(out.get(), OW, OH, format)) result.push_back(v / 255.0f);
        } else {
            result = readTexture<float>(out.get(), OW, OH, format);
        }
        // The 8-bit target may be off by half a level from rounding, plus a small margin; the
        // float target only by arithmetic error.
        const double tolerance = format == RenderFormat::R8G8B8A8_UNORM ? 0.51 / 255.0 : 1e-5;
        for (int32_t qy = 0; qy < OH; qy++) {
            for (int32_t qx = 0; qx < OW; qx++) {
                for (int ch = 0; ch < 4; ch++) {
                    double sum = 0;
                    // The loop bounds, the block strides, the offsets 1 and -1 and the divisor 6
                    // repeat the scale and misalignment in the constants, and must change along
                    // with them.
                    for (int j = 0; j < 3; j++) {
                        for (int i = 0; i < 2; i++) {
                            // Both edges get clamped. In the last column the x positions 13 and 14
                            // both become 12, and in the first row of blocks the y positions -1,
                            // 0, 1 become 0, 0, 1.
                            const int x = std::clamp(qx * 2 + i + 1, 0, W - 1), y = std::clamp(qy * 3 + j - 1, 0, H - 1);
                            sum += texels[(y * W + x) * 4 + ch];
                        }
                    }
                    // The divisor stays 6 at the edges, because a clamped position still counts
                    // and its texel is weighted again.
                    ASSERT_NEAR(result[(qy * OW + qx) * 4 + ch], sum / 6.0, tolerance) << qx << "," << qy;
                }
            }
        }
    }
}
