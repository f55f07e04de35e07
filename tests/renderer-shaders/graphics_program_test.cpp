// The library's full-screen pipelines drawn on lavapipe against CPU models:
// texture copy, presentation, change drawing and the colour/depth copies.
#include "shader_gpu_support.h"

#include <cmath>
#include <random>

using namespace tavel;
using namespace Lumra;
using shaders_test::ShaderGpuTest;

namespace {

// Model of the 16-bit compressed depth word: bits 13 to 15 pick a segment, bits 2 to 12 are the
// mantissa, and the low two bits are ignored. Each segment starts where the one before it ends, so
// the result rises with the word, from 0 up to 0x3FFFF / 262143 = 1.0 for 0xFFFC. For 0x9ABC, e =
// 4 and m = 0x6AF, so (0x6AF << 2) + 0x3C000 = 0x3DABC, or about 0.96361.
double consoleDepth(uint32_t word) {
    static const struct { uint32_t shift, add; } table[8] = {{6, 0x00000}, {5, 0x20000}, {4, 0x30000}, {3, 0x38000},
                                                            {2, 0x3C000}, {1, 0x3E000}, {0, 0x3F000}, {0, 0x3F800}};
    const uint32_t e = (word >> 13) & 7, m = (word >> 2) & 0x7FF;
    return double((m << table[e].shift) + table[e].add) / 262143.0;
}

// Widens a 5-bit channel to 8 bits by repeating its top bits at the bottom, so 0 stays 0, 31
// becomes 255 and 16 becomes 132. The argument must already be masked to 5 bits, because the cast
// drops anything above 8.
uint8_t expand5(uint32_t c) { return uint8_t((c << 3) | (c >> 2)); }

} // namespace

// Fixture with the steps shared by the tests: make a cleared target, draw one pipeline over it,
// read it back. The draw helper moves the attachments into their write layouts itself, but input
// textures have to be readable already when they reach it.
class GraphicsProgramTest : public ShaderGpuTest {
protected:
    // The viewport, scissor, targets and readback all use this size, and the expected-value loops
    // index texels as y * W + x. The worked numbers in the tests assume 16, so a change here means
    // going through them again.
    static constexpr uint32_t W = 16, H = 16;

    // Returns a texture already cleared and left in COLOR_WRITE. The framebuffer used for the
    // clear is local, since the draw helper builds its own around the same texture.
    std::unique_ptr<RenderTexture> colorTarget(RenderFormat format, RenderColor clear) {
        auto target = device->createTexture(RenderTextureDesc::ColorTarget(W, H, format));
        auto framebuffer = framebufferFor(target.get(), nullptr);
        run([&](RenderCommandList& cl) {
            cl.barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier{target.get(), RenderTextureLayout::COLOR_WRITE});
            cl.setFramebuffer(framebuffer.get());
            cl.clearColor(0, clear);
        });
        return target;
    }
    // Returns a depth texture cleared to the given value and left in DEPTH_WRITE. The framebuffer
    // helper needs a colour attachment, so a temporary one is made just for the clear; its
    // contents are never set or read.
    std::unique_ptr<RenderTexture> depthTarget(float clear) {
        auto target = device->createTexture(RenderTextureDesc::DepthTarget(W, H, RenderFormat::D32_FLOAT));
        run([&](RenderCommandList& cl) {
            cl.barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier{target.get(), RenderTextureLayout::DEPTH_WRITE});
        });
        auto color = device->createTexture(RenderTextureDesc::ColorTarget(W, H, RenderFormat::R8G8B8A8_UNORM));
        auto framebuffer = framebufferFor(color.get(), target.get());
        run([&](RenderCommandList& cl) {
            cl.barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier{color.get(), RenderTextureLayout::COLOR_WRITE});
            cl.setFramebuffer(framebuffer.get());
            // The depth aspect is cleared and the stencil left out, because D32_FLOAT has no
            // stencil part.
            cl.clearDepthStencil(true, false, clear);
        });
        return target;
    }
    // The attachment count is fixed at one, so the colour texture must be a real one, while a null
    // depth means no depth attachment. The description points at a local array and is therefore
    // used up before this returns.
    std::unique_ptr<RenderFramebuffer> framebufferFor(const RenderTexture* color, const RenderTexture* depth) {
        const RenderTexture* colors[] = {color};
        RenderFramebufferDesc desc;
        desc.colorAttachments = colors;
        desc.colorAttachmentsCount = 1;
        desc.depthAttachment = depth;
        return device->createFramebuffer(desc);
    }
    // One full-screen triangle with a record of the library.
    template <typename Constants>
    void draw(const ShaderRecord& record, RenderTexture* color, RenderTexture* depth, const Constants* constants,
              RenderDescriptorSet* set) {
        // Made afresh for each draw, so a target can be drawn again later with a different partner
        // or none.
        auto framebuffer = framebufferFor(color, depth);
        run([&](RenderCommandList& cl) {
            cl.barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier{color, RenderTextureLayout::COLOR_WRITE});
            // Colour-only pipelines pass null here, and there is then no depth image to move.
            if (depth != nullptr) {
                cl.barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier{depth, RenderTextureLayout::DEPTH_WRITE});
            }
            cl.setFramebuffer(framebuffer.get());
            // Viewport and scissor cover the whole target and the full 0 to 1 depth range, so no
            // pixel keeps its clear value because of clipping at the edges.
            cl.setViewports(RenderViewport{0, 0, float(W), float(H), 0, 1});
            cl.setScissors(RenderRect{0, 0, int32_t(W), int32_t(H)});
            cl.setPipeline(record.pipeline.get());
            cl.setGraphicsPipelineLayout(record.pipelineLayout.get());
            // Just a pointer is handed over, with no size, so the caller's type has to match the
            // range declared in the record's layout. With a null pointer the template type cannot
            // be deduced, which is why such callers write draw<int>.
            if (constants != nullptr) cl.setGraphicsPushConstants(0, constants);
            cl.setGraphicsDescriptorSet(set, 0);
            // No vertex or index buffer is bound; the three corners have to come from the vertex
            // shader itself.
            cl.drawInstanced(3, 1, 0, 0);
        });
    }
    // T is the type of one channel, not of one texel, and must agree with the format: uint8_t for
    // the 8-bit formats, float for the 32-bit ones. The result holds four entries per pixel for
    // the RGBA and BGRA targets used here.
    template <typename T> std::vector<T> readTarget(RenderTexture* target, RenderFormat format) {
        return readTexture<T>(target, W, H, format);
    }
    // The count is in bytes, so an RGBA8 image needs W * H * 4. The standard fixes the output of
    // mt19937, so a seed gives the same texels on each run and platform, and a failing pixel can
    // be reproduced.
    std::vector<uint8_t> randomTexels(uint32_t count, uint32_t seed) {
        std::mt19937 rng(seed);
        std::vector<uint8_t> texels(count);
        for (uint8_t& t : texels) t = uint8_t(rng());
        return texels;
    }
};

// Draws with a scroll and a scale that select an 8 x 8 block of the input, then compares with a
// CPU model of the texel address. Each source texel should cover 2 x 2 target pixels.
TEST_F(GraphicsProgramTest, TextureCopyFetchesScaledAndScrolledTexels) {
    const std::vector<uint8_t> texels = randomTexels(W * H * 4, 1);
    auto input = texture2D(W, H, RenderFormat::R8G8B8A8_UNORM, texels.data());
    auto target = colorTarget(RenderFormat::R8G8B8A8_UNORM, {});
    RenderTargetResolveDescriptorSet set(device.get());
    set.descriptorSet->setTexture(set.gInput, input.get(), RenderTextureLayout::SHADER_READ);
    // With these values pixel x = 0 reads column 0.25 + 3 = 3.25, so 3, and x = 15 reads 7.75 + 3
    // = 10.75, so 10. Rows run from 5 to 12 in the same way, so the model never reads outside the
    // 16 x 16 input.
    const float constants[4] = {3.0f, 5.0f, 8.0f, 8.0f}; // uvScroll, uvScale
    draw(library->textureCopy, target.get(), nullptr, constants, set.descriptorSet.get());
    const std::vector<uint8_t> got = readTarget<uint8_t>(target.get(), RenderFormat::R8G8B8A8_UNORM);
    for (uint32_t y = 0; y < H; y++) {
        for (uint32_t x = 0; x < W; x++) {
            // TEXCOORD0 (0, 0) is the top-left corner of the viewport.
            const uint32_t sx = uint32_t((x + 0.5f) / W * 8.0f + 3.0f), sy = uint32_t((y + 0.5f) / H * 8.0f + 5.0f);
            for (int c = 0; c < 4; c++) {
                // Exact equality is right here: input and target are both 8-bit UNORM and a fetch
                // does no filtering, so the bytes must come through unchanged. A blend of two
                // texels would fail.
                ASSERT_EQ(got[(y * W + x) * 4 + c], texels[(sy * W + sx) * 4 + c]) << x << "," << y;
            }
        }
    }
}

// Presents the top-left 8 x 4 part of a 16 x 16 texture over the whole target, with nearest
// sampling and a gamma of 2.
TEST_F(GraphicsProgramTest, VideoInterfaceSamplesTheVideoAreaWithGamma) {
    const std::vector<uint8_t> texels = randomTexels(W * H * 4, 2);
    auto input = texture2D(W, H, RenderFormat::R8G8B8A8_UNORM, texels.data());
    auto target = colorTarget(RenderFormat::B8G8R8A8_UNORM, {});
    PresentDescriptorSet set(library->nearestSamplers.borderBorder.get(), device.get());
    set.descriptorSet->setTexture(set.gInput, input.get(), RenderTextureLayout::SHADER_READ);
    // The video size is smaller than the texture size on purpose: if the shader mixed the two up,
    // the picture would be scaled wrongly. Pixel x = 5 has its centre at 5.5 / 16 * 8 = 2.75,
    // which is texel 2.
    const float constants[5] = {8.0f, 4.0f, 16.0f, 16.0f, 2.0f}; // video, texture resolution, gamma
    draw(library->videoInterfaceNearest, target.get(), nullptr, constants, set.descriptorSet.get());
    const std::vector<uint8_t> got = readTarget<uint8_t>(target.get(), RenderFormat::B8G8R8A8_UNORM);
    for (uint32_t y = 0; y < H; y++) {
        for (uint32_t x = 0; x < W; x++) {
            // The 8 x 4 video area fills the screen: 2 x 4 screen pixels per texel.
            const uint32_t sx = x / 2, sy = y / 4;
            for (int c = 0; c < 3; c++) {
                // The model raises the normalised channel to the gamma: a byte of 128 gives (128 /
                // 255)^2 * 255, about 64.25. The tolerance lets the result be one 8-bit step off
                // through rounding.
                const double v = std::pow(texels[(sy * W + sx) * 4 + c] / 255.0, 2.0) * 255.0;
                // The target stores blue first, so channel c of the RGBA input is found at byte 2
                // - c.
                ASSERT_NEAR(got[(y * W + x) * 4 + (2 - c)], v, 1.01) << x << "," << y << " channel " << c;
            }
            // The input's alpha bytes are random, so this also shows that they do not reach the
            // output.
            ASSERT_EQ(got[(y * W + x) * 4 + 3], 255);
        }
    }
}

// Runs the colour and the depth variant with one descriptor set. Flagged pixels must take the
// input's value and the others must keep what the target was cleared to.
TEST_F(GraphicsProgramTest, ChangeDrawingLeavesUnflaggedPixelsAlone) {
    std::mt19937 rng(3);
    std::vector<float> colors(W * H * 4), depths(W * H);
    std::vector<uint32_t> flags(W * H);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (float& c : colors) c = unit(rng);
    for (float& d : depths) d = unit(rng);
    // Keeps the lowest bit, so each flag is 0 or 1 and both kinds of pixel are spread over the
    // image.
    for (uint32_t& f : flags) f = rng() & 1;
    auto colorInput = texture2D(W, H, RenderFormat::R32G32B32A32_FLOAT, colors.data());
    auto depthInput = texture2D(W, H, RenderFormat::R32_FLOAT, depths.data());
    auto flagInput = texture2D(W, H, RenderFormat::R32_UINT, flags.data());
    TexturePoolMSDescriptorSet set(device.get());
    set.descriptorSet->setTexture(set.gColor, colorInput.get(), RenderTextureLayout::SHADER_READ);
    set.descriptorSet->setTexture(set.gDepth, depthInput.get(), RenderTextureLayout::SHADER_READ);
    set.descriptorSet->setTexture(set.gBoolean, flagInput.get(), RenderTextureLayout::SHADER_READ);
    // Pushed as two unsigned integers, unlike the float constants of the copy and presentation
    // tests.
    const uint32_t resolution[2] = {W, H};

    const RenderColor clear = {0.25f, 0.5f, 0.75f, 1.0f};
    // The clear is what unflagged pixels must still show, so its four channels differ from one
    // another and a swapped channel would be noticed.
    auto target = colorTarget(RenderFormat::R8G8B8A8_UNORM, clear);
    draw(library->fbChangesDrawColor, target.get(), nullptr, resolution, set.descriptorSet.get());
    const std::vector<uint8_t> got = readTarget<uint8_t>(target.get(), RenderFormat::R8G8B8A8_UNORM);
    const float clearChannels[4] = {clear.r, clear.g, clear.b, clear.a};
    for (uint32_t i = 0; i < W * H; i++) {
        for (int c = 0; c < 4; c++) {
            const float want = flags[i] ? colors[i * 4 + c] : clearChannels[c];
            // Rounding to 8 bits costs at most half a step, and 0.51 allows just that. The clear's
            // green needs it: 0.5 * 255 = 127.5 may be stored as 127 or 128.
            ASSERT_NEAR(got[i * 4 + c], want * 255.0f, 0.51f) << "pixel " << i;
        }
    }

    // The random depths lie on both sides of 0.5, so a depth test that rejected nearer or farther
    // values would show up as flagged pixels still at 0.5.
    auto depth = depthTarget(0.5f);
    // Needed to complete the framebuffer; this half of the test checks nothing in it.
    auto depthColor = colorTarget(RenderFormat::R8G8B8A8_UNORM, clear);
    draw(library->fbChangesDrawDepth, depthColor.get(), depth.get(), resolution, set.descriptorSet.get());
    const std::vector<float> gotDepth = readTexture<float>(depth.get(), W, H, RenderFormat::D32_FLOAT);
    for (uint32_t i = 0; i < W * H; i++) {
        // Both formats hold 32-bit floats and 0.5 is exact in binary, so written and untouched
        // pixels alike can be compared without a tolerance.
        ASSERT_EQ(gotDepth[i], flags[i] ? depths[i] : 0.5f) << "pixel " << i;
    }
}

// Goes from depth to colour and back again. The colour read back from the first pass is the input
// of the second, so the last check covers the whole round trip.
TEST_F(GraphicsProgramTest, DepthAndColourCopiesGoThroughTheConsoleWords) {
    // Depth to colour: each depth becomes its compressed word read as RGBA16.
    std::vector<float> depths(W * H);
    // i * 257 repeats the byte i in both halves of a 16-bit word, so the 256 pixels reach all
    // eight exponents. Masking with 0xFFFC clears the two bits the depth decoder ignores.
    for (uint32_t i = 0; i < W * H; i++) depths[i] = float(consoleDepth((i * 257u) & 0xFFFC));
    // The first two pixels are replaced by the ends of the range. They should encode as 0xFFFC and
    // 0, and the expected word below treats these two indices separately for that reason.
    depths[0] = 1.0f;
    depths[1] = 0.0f;
    auto depthInput = texture2D(W, H, RenderFormat::R32_FLOAT, depths.data());
    RenderTargetCopyDescriptorSet set(device.get());
    set.descriptorSet->setTexture(set.gInput, depthInput.get(), RenderTextureLayout::SHADER_READ);
    // The expected channel values below hold for this flag at 0. It is the whole push constant
    // block, and both passes get it.
    const uint32_t usesHDR = 0;
    auto target = colorTarget(RenderFormat::R8G8B8A8_UNORM, {});
    draw(library->renderTargetCopyDepthToColor, target.get(), nullptr, &usesHDR, set.descriptorSet.get());
    const std::vector<uint8_t> got = readTarget<uint8_t>(target.get(), RenderFormat::R8G8B8A8_UNORM);
    for (uint32_t i = 0; i < W * H; i++) {
        // Rebuilds the word and splits it as 5-5-5-1. Pixel 128 has 0x8080: red is 16, widened to
        // 132, green is 2, widened to 16, and blue is 0.
        const uint32_t word = i == 0 ? 0xFFFC : i == 1 ? 0 : (i * 257u) & 0xFFFC;
        ASSERT_EQ(got[i * 4 + 0], expand5((word >> 11) & 31)) << "pixel " << i;
        ASSERT_EQ(got[i * 4 + 1], expand5((word >> 6) & 31)) << "pixel " << i;
        ASSERT_EQ(got[i * 4 + 2], expand5((word >> 1) & 31)) << "pixel " << i;
        ASSERT_EQ(got[i * 4 + 3], 0) << "the depth delta bits leave the alpha bit clear";
    }

    // Colour to depth: the colour's RGBA16 word read as a compressed depth.
    auto colorInput = texture2D(W, H, RenderFormat::R8G8B8A8_UNORM, got.data());
    // Reuses the set by writing the new input over the old one, so the second pass reads the
    // colours and no longer the depths.
    set.descriptorSet->setTexture(set.gInput, colorInput.get(), RenderTextureLayout::SHADER_READ);
    // Cleared to 0.5 so that pixels the pass failed to write would not match their expected depth.
    auto depth = depthTarget(0.5f);
    auto scratch = colorTarget(RenderFormat::R8G8B8A8_UNORM, {});
    draw(library->renderTargetCopyColorToDepth, scratch.get(), depth.get(), &usesHDR, set.descriptorSet.get());
    const std::vector<float> back = readTexture<float>(depth.get(), W, H, RenderFormat::D32_FLOAT);
    // Neighbouring depth words are at least 1 / 262143 apart, about 3.8e-6, so this tolerance
    // accepts no word but the right one and leaves room for float rounding. Nothing is lost on the
    // way, because the source depths were built from words with their low two bits clear.
    for (uint32_t i = 0; i < W * H; i++) ASSERT_NEAR(back[i], depths[i], 1e-7) << "pixel " << i;
}

// Checks two solid diffuse colours that differ in alpha alone. With alpha 0 the result is just the
// diffuse raised to g; with alpha 1 the diffuse is first multiplied by the light, and the other
// three layers are added after the power.
TEST_F(GraphicsProgramTest, ComposeAddsLightOnlyWhereTheDiffuseHasAlpha) {
    // About 1 / 2.2.
    const float g = 0.454545468f;
    struct Case {
        float diffuse[4];
        float expected[3];
    };
    // Direct and indirect light add up to 0.75, 0.5 and 1.0, the factors used in the second case.
    const float direct[4] = {0.5f, 0.25f, 1.0f, 1}, indirect[4] = {0.25f, 0.25f, 0.0f, 1};
    // Each layer puts 0.125 into a different channel, so a layer that is dropped or bound to the
    // wrong slot shows in its own channel.
    const float reflection[4] = {0.125f, 0, 0, 1}, refraction[4] = {0, 0.125f, 0, 1}, transparent[4] = {0, 0, 0.125f, 1};
    // Red in the second case: 0.6 * 0.75 = 0.45, raised to g is about 0.696, plus 0.125 gives
    // about 0.821.
    const Case cases[] = {
        {{0.6f, 0.3f, 0.9f, 0.0f}, {std::pow(0.6f, g), std::pow(0.3f, g), std::pow(0.9f, g)}},
        {{0.6f, 0.3f, 0.9f, 1.0f},
         {std::pow(0.6f * 0.75f, g) + 0.125f, std::pow(0.3f * 0.5f, g) + 0.125f, std::pow(0.9f * 1.0f, g) + 0.125f}},
    };
    // Fills a whole texture with one colour, so sampling position and filtering cannot change the
    // result.
    auto solid = [&](const float rgba[4]) {
        std::vector<float> texels(W * H * 4);
        for (uint32_t i = 0; i < W * H * 4; i++) texels[i] = rgba[i % 4];
        return texture2D(W, H, RenderFormat::R32G32B32A32_FLOAT, texels.data());
    };
    auto tDirect = solid(direct), tIndirect = solid(indirect), tReflection = solid(reflection),
         tRefraction = solid(refraction), tTransparent = solid(transparent);
    for (const Case& c : cases) {
        auto tDiffuse = solid(c.diffuse);
        ComposeDescriptorSet set(library.get(), device.get());
        RenderDescriptorSet* d = set.descriptorSet.get();
        // The direct light fills this slot as well, yet the expected colours count it once.
        d->setTexture(set.texture1, tDirect.get(), RenderTextureLayout::SHADER_READ);
        d->setTexture(set.gDiffuse, tDiffuse.get(), RenderTextureLayout::SHADER_READ);
        d->setTexture(set.gDirectLight, tDirect.get(), RenderTextureLayout::SHADER_READ);
        d->setTexture(set.gIndirectLight, tIndirect.get(), RenderTextureLayout::SHADER_READ);
        d->setTexture(set.gReflection, tReflection.get(), RenderTextureLayout::SHADER_READ);
        d->setTexture(set.gRefraction, tRefraction.get(), RenderTextureLayout::SHADER_READ);
        d->setTexture(set.gTransparent, tTransparent.get(), RenderTextureLayout::SHADER_READ);
        // A float target is needed because blue in the second case comes to about 1.078, which an
        // 8-bit format would clamp to 1.
        auto target = colorTarget(RenderFormat::R32G32B32A32_FLOAT, {});
        draw<int>(library->compose, target.get(), nullptr, nullptr, d);
        const std::vector<float> got = readTarget<float>(target.get(), RenderFormat::R32G32B32A32_FLOAT);
        for (uint32_t i = 0; i < W * H; i++) {
            for (int k = 0; k < 3; k++) ASSERT_NEAR(got[i * 4 + k], c.expected[k], 1e-4) << "alpha " << c.diffuse[3];
            // Output alpha is 1 in both cases, including the one whose diffuse alpha is 0.
            ASSERT_EQ(got[i * 4 + 3], 1.0f);
        }
    }
}

// Feeds solid colours through the pass and compares them with a CPU tone mapper. The parameters
// travel in a constant buffer here, not as push constants.
TEST_F(GraphicsProgramTest, PostProcessTonemapsByTheAverageLuminance) {
    // RaytracingParams: 612 bytes, only the tone-mapping fields and motion blur set.
    std::vector<uint8_t> params(612, 0);
    // Copies the float's bytes to a byte offset in the block. The offset is not checked, so it
    // must be 608 or less to stay inside the 612 bytes.
    auto putFloat = [&](uint32_t offset, float v) { std::memcpy(&params[offset], &v, 4); };
    // The target's width and height, stored as floats.
    putFloat(448, float(W));
    putFloat(452, float(H));
    putFloat(556, 0.0f);  // motionBlurStrength: off
    putFloat(560, 1.5f);  // tonemapExposure
    putFloat(564, 0.9f);  // tonemapWhite
    putFloat(568, 0.1f);  // tonemapBlack
    // Uploaded after the last field is set; a later change to the byte vector would not be seen in
    // the buffer.
    auto constantBuffer = uploadBuffer(params.data(), params.size(), RenderBufferFlag::CONSTANT);
    const std::vector<float> flow(W * H * 4, 0.0f);
    auto flowTexture = texture2D(W, H, RenderFormat::R32G32B32A32_FLOAT, flow.data());
    // The average luminance sits in the red channel of a single texel.
    const float luma[4] = {0.75f, 0, 0, 0};
    auto lumaTexture = texture2D(1, 1, RenderFormat::R32G32B32A32_FLOAT, luma);
    // Solid inputs: lavapipe's anisotropic filter (the linear set's) blurs
    // neighbouring texels even at their centres.
    const float inputs[][4] = {{-0.2f, 0.04f, 0.2f, 0.5f}, {0.3f, 0.45f, 0.6f, 0.0f}, {1.2f, 0.25f, 0.1f, 1.0f}};
    for (const auto& color : inputs) {
        std::vector<float> colors(W * H * 4);
        for (uint32_t i = 0; i < W * H * 4; i++) colors[i] = color[i % 4];
        auto input = texture2D(W, H, RenderFormat::R32G32B32A32_FLOAT, colors.data());
        PostProcessDescriptorSet set(library.get(), device.get());
        set.descriptorSet->setBuffer(set.RtParams, constantBuffer.get());
        set.descriptorSet->setTexture(set.gInput, input.get(), RenderTextureLayout::SHADER_READ);
        set.descriptorSet->setTexture(set.gFlow, flowTexture.get(), RenderTextureLayout::SHADER_READ);
        set.descriptorSet->setTexture(set.gLumaAvg, lumaTexture.get(), RenderTextureLayout::SHADER_READ);
        auto target = colorTarget(RenderFormat::R8G8B8A8_UNORM, {});
        draw<int>(library->postProcess, target.get(), nullptr, nullptr, set.descriptorSet.get());
        const std::vector<uint8_t> got = readTarget<uint8_t>(target.get(), RenderFormat::R8G8B8A8_UNORM);
        for (uint32_t i = 0; i < W * H; i++) {
            for (int c = 0; c < 3; c++) {
                // Negative input is cut to 0 before scaling. Exposure over luminance is 1.5 / 0.75
                // = 2, so 0.3 becomes 0.6.
                const double rgb = std::max(double(color[c]), 0.0) * 1.5 / 0.75;
                // Maps black to 0 and white to 1 and clamps outside them: 0.6 gives 0.5 / 0.8 =
                // 0.625, a byte of about 159. An input of 0.04 becomes 0.08, below black, and ends
                // at 0, while 0.6 becomes 1.2 and ends at 1.
                const double want = std::clamp((rgb - 0.1) / (0.9 - 0.1), 0.0, 1.0);
                ASSERT_NEAR(got[i * 4 + c], want * 255.0, 0.6) << "pixel " << i << " channel " << c;
            }
            // The inputs carry alphas of 0.5, 0 and 1, so the output does not take its alpha from
            // them.
            ASSERT_EQ(got[i * 4 + 3], 255) << "alpha is always 1";
        }
    }
}

// Clears a four-sample colour and depth pair, resolves the colour, then copies the depth into a
// four-sample colour target and resolves that too.
TEST_F(GraphicsProgramTest, FourSampleResolveAndDepthCopyRun) {
    // lavapipe has no programmable sample positions, so four plain samples stand in.
    ShaderLibrary four(false, false);
    // This library is separate from the fixture's, whose records stay as they were set up.
    four.setupCommonShaders(renderInterface.get(), device.get());
    RenderMultisampling multisampling;
    multisampling.sampleCount = 4;
    four.setupMultisamplingShaders(renderInterface.get(), device.get(), multisampling);

    // Textures and pipelines take the same multisampling description, because a pipeline can be
    // used only with attachments of its own sample count.
    auto msColor = device->createTexture(RenderTextureDesc::ColorTarget(W, H, RenderFormat::R8G8B8A8_UNORM, multisampling));
    auto msDepth = device->createTexture(RenderTextureDesc::DepthTarget(W, H, RenderFormat::D32_FLOAT, multisampling));
    {
        const RenderTexture* colors[] = {msColor.get()};
        RenderFramebufferDesc desc;
        desc.colorAttachments = colors;
        desc.colorAttachmentsCount = 1;
        desc.depthAttachment = msDepth.get();
        auto framebuffer = device->createFramebuffer(desc);
        run([&](RenderCommandList& cl) {
            cl.barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier{msColor.get(), RenderTextureLayout::COLOR_WRITE});
            cl.barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier{msDepth.get(), RenderTextureLayout::DEPTH_WRITE});
            cl.setFramebuffer(framebuffer.get());
            // These channels are exactly 51, 102 and 153 in 8 bits, so averaging four equal
            // samples brings in no rounding of its own.
            cl.clearColor(0, RenderColor{0.2f, 0.4f, 0.6f, 1.0f});
            cl.clearDepthStencil(true, false, float(consoleDepth(0x9ABC)));
            // Both images move to readable layouts after the clears, in the same list. The layouts
            // must agree with those named in the descriptor writes below.
            cl.barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier{msColor.get(), RenderTextureLayout::SHADER_READ});
            cl.barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier{msDepth.get(), RenderTextureLayout::DEPTH_READ});
        });
    }

    RenderTargetResolveDescriptorSet resolveSet(device.get());
    resolveSet.descriptorSet->setTexture(resolveSet.gInput, msColor.get(), RenderTextureLayout::SHADER_READ);
    auto resolved = colorTarget(RenderFormat::R8G8B8A8_UNORM, {});
    // No scroll and a scale equal to the target size, so each pixel reads the texel at its own
    // position.
    const float copy[4] = {0.0f, 0.0f, float(W), float(H)};
    draw(four.textureResolve, resolved.get(), nullptr, copy, resolveSet.descriptorSet.get());
    const std::vector<uint8_t> got = readTarget<uint8_t>(resolved.get(), RenderFormat::R8G8B8A8_UNORM);
    for (uint32_t i = 0; i < W * H; i++) {
        ASSERT_NEAR(got[i * 4 + 0], 0.2 * 255, 0.6);
        ASSERT_NEAR(got[i * 4 + 1], 0.4 * 255, 0.6);
        ASSERT_NEAR(got[i * 4 + 2], 0.6 * 255, 0.6);
    }

    // The multisampled depth copy draws into a four-sample colour target.
    RenderTargetCopyDescriptorSet copySet(device.get());
    copySet.descriptorSet->setTexture(copySet.gInput, msDepth.get(), RenderTextureLayout::DEPTH_READ);
    // Left uncleared, since the full-screen draw writes each pixel before anything reads it.
    auto msTarget = device->createTexture(RenderTextureDesc::ColorTarget(W, H, RenderFormat::R8G8B8A8_UNORM, multisampling));
    const uint32_t usesHDR = 0;
    draw(four.renderTargetCopyDepthToColorMS, msTarget.get(), nullptr, &usesHDR, copySet.descriptorSet.get());
    // Resolved by the library's own resolve: every sample holds the depth's word as RGBA16.
    resolveSet.descriptorSet->setTexture(resolveSet.gInput, msTarget.get(), RenderTextureLayout::SHADER_READ);
    // The draw leaves this target in COLOR_WRITE, while the descriptor just written promises
    // SHADER_READ, so the change has to come before the resolve.
    run([&](RenderCommandList& cl) {
        cl.barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier{msTarget.get(), RenderTextureLayout::SHADER_READ});
    });
    // Draws over the earlier result; the draw helper's barrier takes the target back to
    // COLOR_WRITE after the first readback.
    draw(four.textureResolve, resolved.get(), nullptr, copy, resolveSet.descriptorSet.get());
    const std::vector<uint8_t> words = readTarget<uint8_t>(resolved.get(), RenderFormat::R8G8B8A8_UNORM);
    const uint32_t word = 0x9ABC & 0xFFFC;
    for (uint32_t i = 0; i < W * H; i++) {
        // The word 0x9ABC splits into 19, 10 and 30, which widen to 156, 82 and 247. Equality can
        // be exact because all four samples hold the same byte and their average is that byte.
        ASSERT_EQ(words[i * 4 + 0], expand5((word >> 11) & 31));
        ASSERT_EQ(words[i * 4 + 1], expand5((word >> 6) & 31));
        ASSERT_EQ(words[i * 4 + 2], expand5((word >> 1) & 31));
    }
}
