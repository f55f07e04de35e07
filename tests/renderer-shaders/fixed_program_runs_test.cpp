// GPU runs of the fixed programs that were only created and reflected so far,
// each against a CPU computation of its documented algorithm: the G-buffer
// visualisation, bicubic scaling, the pixel-exact video interface and the
// multisampled depth write-back, vertex depth test and colour-to-depth copy
// (four plain samples: lavapipe has no programmable sample positions).
#include "shader_gpu_support.h"
#include "shader_programs.h"
#include "tea_random.h"

#include <cmath>
#include <random>

using namespace tavel;
using namespace Lumra;
using shaders_test::ShaderGpuTest;

namespace {

// Both helper dispatches and the loops assume this size: 16 pixels give (16 + 7) / 8 = 2 groups
// per axis, and the skipped motion vector mode in the last test relies on the image being smaller
// than a 32-pixel block. Change it only together with those.
constexpr uint32_t W = 16, H = 16;

// The documented conversions.
uint32_t depthWord(double d) {
    // Depth becomes an 18-bit integer, so 0x3FFFF is depth 1. The clamp comes first because
    // converting a negative double to uint32_t is undefined.
    const uint32_t z = uint32_t(std::nearbyint(std::clamp(d, 0.0, 1.0) * 262143.0));
    uint32_t ones = 0;
    while (ones < 18 && (z & (1u << (17 - ones))) != 0) ones++;
    // The exponent is the number of leading one bits, capped at 7 because it has three bits. Depth
    // 1 has 18 leading ones and still gets exponent 7.
    const uint32_t e = std::min(7u, ones);
    // The mantissa is the 11 bits kept by the mask below; a larger exponent shifts less and so
    // keeps finer steps near depth 1. For depth 0.5, z is 0x20000 with one leading one, the shift
    // is 5, the masked mantissa is 0 and the word is 0x2000.
    const uint32_t m = z >> (6 - std::min(6u, e));
    return (e << 13) | ((m << 2) & 0x1FFC);
}

// Inverse of depthWord up to the bits the word drops. Bits 0 and 1 of the word are ignored, so
// words that differ only there give the same depth.
double wordDepth(uint32_t w) {
    const uint32_t e = (w & 0xE000) >> 13, m = (w & 0x1FFC) >> 2;
    // The second term is the start of the exponent's range: 0 for 0, 0x20000 for 1, 0x30000 for 2.
    // Word 0x5A34 has exponent 2 and mantissa 0x68D, so z = 0x68D0 + 0x30000 = 0x368D0, a depth of
    // about 0.8524.
    const uint32_t z = (m << (6 - std::min(6u, e))) + (0x40000 - (0x40000 >> e));
    return z / 262143.0;
}

// Packs 5 bits each of red, green and blue above one alpha bit. Only the low three bits of the
// alpha byte count, and the alpha bit is set when they hold 4 or more: 0x05 gives 1, 0x00 gives 0.
uint32_t rgba16(const uint8_t c[4]) {
    const uint32_t coverage = c[3] & 7;
    return ((c[0] >> 3) << 11) | ((c[1] >> 3) << 6) | ((c[2] >> 3) << 1) | ((coverage & 4) ? 1 : 0);
}

// Exchanges the two low bytes and drops anything above them, so 0xFFFC becomes 0xFCFF.
uint32_t swap16(uint32_t w) { return ((w & 0xFF) << 8) | ((w >> 8) & 0xFF); }

// The exponent is 1 / 2.2 in single precision.
float gammaOf(float c) { return std::pow(c, 0.454545468f); }

} // namespace

// Shared drawing, clearing and readback steps for the tests below. The multisampled helpers build
// on each other: fourSampleLibrary fills in the sample description, splitDepth creates a matching
// depth texture, and writeBackDepth turns such a texture into words the CPU can compare.
class FixedProgramRunsTest : public ShaderGpuTest {
protected:
    // Either attachment may be null, which gives a depth-only or colour-only framebuffer. The
    // pointer array is a local, so the description must be used before this function returns.
    std::unique_ptr<RenderFramebuffer> framebufferFor(const RenderTexture* color, const RenderTexture* depth) {
        const RenderTexture* colors[] = {color};
        RenderFramebufferDesc desc;
        desc.colorAttachments = color != nullptr ? colors : nullptr;
        desc.colorAttachmentsCount = color != nullptr ? 1 : 0;
        desc.depthAttachment = depth;
        return device->createFramebuffer(desc);
    }
    // One full-screen triangle of a library record into a cleared target.
    void drawFullScreen(const ShaderRecord& record, RenderTexture* color, RenderTexture* depth, const void* constants,
                        RenderDescriptorSet* set) {
        // The colour target is required, since it is transitioned and cleared unconditionally,
        // while depth may be null. Depth is not cleared here: it keeps its contents until the draw
        // writes it. Both targets are left in their write layouts, so a caller that samples one
        // must add its own barrier.
        auto framebuffer = framebufferFor(color, depth);
        run([&](RenderCommandList& cl) {
            cl.barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier{color, RenderTextureLayout::COLOR_WRITE});
            if (depth != nullptr) {
                cl.barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier{depth, RenderTextureLayout::DEPTH_WRITE});
            }
            cl.setFramebuffer(framebuffer.get());
            cl.clearColor(0, RenderColor{0, 0, 0, 0});
            cl.setViewports(RenderViewport{0, 0, float(W), float(H), 0, 1});
            cl.setScissors(RenderRect{0, 0, int32_t(W), int32_t(H)});
            cl.setPipeline(record.pipeline.get());
            cl.setGraphicsPipelineLayout(record.pipelineLayout.get());
            // The pipeline layout decides how many bytes are read from the pointer, so the
            // caller's data must cover the whole declared range. Null is for programs without push
            // constants.
            if (constants != nullptr) cl.setGraphicsPushConstants(0, constants);
            cl.setGraphicsDescriptorSet(set, 0);
            cl.drawInstanced(3, 1, 0, 0);
        });
    }
    // A four-sample library: the multisampled programs' pipelines.
    static std::unique_ptr<ShaderLibrary> fourSampleLibrary(RenderMultisampling& multisampling) {
        auto four = std::make_unique<ShaderLibrary>(false, false);
        // The common shaders are set up before the multisampled ones, on the same library object.
        four->setupCommonShaders(renderInterface.get(), device.get());
        multisampling = RenderMultisampling();
        multisampling.sampleCount = 4;
        four->setupMultisamplingShaders(renderInterface.get(), device.get(), multisampling);
        return four;
    }
    // A four-sample depth target whose left half holds `left` and right half `right`.
    std::unique_ptr<RenderTexture> splitDepth(const RenderMultisampling& multisampling, float left, float right) {
        auto depth = device->createTexture(RenderTextureDesc::DepthTarget(W, H, RenderFormat::D32_FLOAT, multisampling));
        auto framebuffer = framebufferFor(nullptr, depth.get());
        run([&](RenderCommandList& cl) {
            cl.barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier{depth.get(), RenderTextureLayout::DEPTH_WRITE});
            cl.setFramebuffer(framebuffer.get());
            // The rectangles meet at x = 8 without overlapping: columns 0 to 7 get the left value
            // and 8 to 15 the right. A clear writes every sample of a pixel, so all four samples
            // agree and the expected value does not depend on which one is read.
            const RenderRect l{0, 0, int32_t(W / 2), int32_t(H)}, r{int32_t(W / 2), 0, int32_t(W), int32_t(H)};
            cl.clearDepthStencil(true, false, left, 0, &l, 1);
            cl.clearDepthStencil(true, false, right, 0, &r, 1);
            // Leaves the texture readable from both compute and graphics stages, in the layout
            // that writeBackDepth and the vertex test bind it with.
            cl.barriers(RenderBarrierStage::COMPUTE | RenderBarrierStage::GRAPHICS,
                        RenderTextureBarrier{depth.get(), RenderTextureLayout::DEPTH_READ});
        });
        return depth;
    }
    // The depth words fbWriteDepthMS writes for a multisampled depth texture.
    std::vector<uint32_t> writeBackDepth(const ShaderLibrary& lib, RenderTexture* depth) {
        OutputBuffer written = output(W * H * 4, RenderFormat::R32_UINT);
        RAMReadbackBufferDescriptorSet bufferSet(device.get());
        RAMReadbackTextureDescriptorSet textureSet(device.get());
        bufferSet.descriptorSet->setBuffer(bufferSet.gOutput, written.buffer.get(), 0, nullptr, written.view.get());
        textureSet.descriptorSet->setTexture(textureSet.gInput, depth, RenderTextureLayout::DEPTH_READ);
        // Nine tightly packed 32-bit values pushed as raw bytes, so the order and size of the
        // fields must stay as the program declares them.
        struct {
            uint32_t offset[2], resolution[2], fmt, siz, ditherPattern, ditherRandomSeed, usesHDR;
        } constants = {{0, 0}, {W, H}, 0, 2, 3, 0, 0};
        run([&](RenderCommandList& cl) {
            cl.barriers(RenderBarrierStage::COMPUTE, RenderBufferBarrier{written.buffer.get(), RenderBufferAccess::WRITE});
            // Group counts round up so that a size that is not a multiple of 8 would still be
            // covered.
            dispatch(cl, lib.fbWriteDepthMS, &constants, {bufferSet.descriptorSet.get(), textureSet.descriptorSet.get()},
                     (W + 7) / 8, (H + 7) / 8);
            copyOut(cl, written);
        });
        return readBuffer<uint32_t>(written.readback.get(), W * H);
    }
};

TEST_F(FixedProgramRunsTest, MultisampledDepthWriteBackVertexTestAndColourToDepthCopy) {
    RenderMultisampling multisampling;
    std::unique_ptr<ShaderLibrary> four = fourSampleLibrary(multisampling);
    // Ends the test here if building the library raised messages, before any of its pipelines are
    // used.
    ASSERT_EQ(gfx_test::takeValidationMessages(), "");

    // fbWriteDepthMS: sample 0 of every pixel as its depth word, bytes swapped.
    const float left = float(wordDepth(0x5A34 & 0xFFFC)), right = 1.0f;
    auto depth = splitDepth(multisampling, left, right);
    const std::vector<uint32_t> words = writeBackDepth(*four, depth.get());
    for (uint32_t y = 0; y < H; y++) {
        for (uint32_t x = 0; x < W; x++) {
            ASSERT_EQ(words[y * W + x], swap16(depthWord(x < W / 2 ? left : right))) << x << "," << y;
        }
    }
    // The last pixel of row 0 lies in the right half. This fixed value checks the result without
    // relying on depthWord, which the loop above uses.
    EXPECT_EQ(words[W - 1], swap16(0xFFFCu)) << "depth 1 is the word 0xFFFC";
    // A multisampled depth between the steps, where a single-sample program's
    // fraction would hold delta bits (3/10 and 1/5 of a step: bits 2 and 1):
    // the multisampled programs write no delta, so the words keep bits 0.
    {
        // A float near these depths resolves about 1/64 of a step, so the fractions survive the
        // conversion. Rounding then drops them: 0x2A7D1 has one leading one and gives word 0x34F8,
        // and 0x3F012 has six and gives 0xC048.
        const float third = float((double(0x2A7D1) + 0.3) / 262143.0), fifth = float((double(0x3F012) + 0.2) / 262143.0);
        auto between = splitDepth(multisampling, third, fifth);
        const std::vector<uint32_t> plain = writeBackDepth(*four, between.get());
        for (uint32_t y = 0; y < H; y++)
            for (uint32_t x = 0; x < W; x++)
                ASSERT_EQ(plain[y * W + x], swap16(depthWord(x < W / 2 ? third : fifth))) << x << "," << y;
    }

    // rspVertexTestZMS: a vertex at or behind the background's sample 0
    // collapses its faces onto itself, one in front copies them.
    const std::vector<float> screen = {2.5f, 3.5f, left + 0.01f, 1, 12.5f, 5.5f, 0.5f, 1, 3.5f, 9.5f, left, 1};
    auto bScreen = uploadBuffer(screen.data(), screen.size() * 4, RenderBufferFlag::STORAGE);
    std::vector<uint32_t> src(18);
    // Values from 500 up cannot be mistaken for the vertex numbers 0 to 2, so a copied index and a
    // collapsed one are told apart.
    for (uint32_t i = 0; i < src.size(); i++) src[i] = 500 + i;
    auto bSrc = uploadBuffer(src.data(), src.size() * 4, RenderBufferFlag::STORAGE);
    OutputBuffer dst = output(18 * 4);
    FramebufferRendererTransformDescriptorSet transform(device.get());
    FramebufferRendererDescriptorFramebufferSet framebuffer(device.get());
    transform.descriptorSet->setBuffer(transform.screenPos, bScreen.get());
    transform.descriptorSet->setBuffer(transform.srcFaceIndices, bSrc.get());
    transform.descriptorSet->setBuffer(transform.dstFaceIndices, dst.buffer.get());
    framebuffer.descriptorSet->setTexture(framebuffer.gBackgroundDepth, depth.get(), RenderTextureLayout::DEPTH_READ);
    // The three tests use separate ranges of six entries, 0 to 5, 6 to 11 and 12 to 17. No
    // dispatch touches another's output, so they can share one command list without barriers
    // between them.
    struct { float scale[2]; uint32_t vertex, srcStart, dstStart, count; } tests[3] = {
        {{1.0f, 1.0f}, 0, 0, 0, 6}, {{1.0f, 1.0f}, 1, 6, 6, 6}, {{1.0f, 1.0f}, 2, 12, 12, 6}};
    run([&](RenderCommandList& cl) {
        cl.barriers(RenderBarrierStage::COMPUTE, RenderBufferBarrier{dst.buffer.get(), RenderBufferAccess::WRITE});
        for (const auto& t : tests) {
            dispatch(cl, four->rspVertexTestZMS, &t, {transform.descriptorSet.get(), framebuffer.descriptorSet.get()}, 1);
        }
        copyOut(cl, dst);
    });
    const std::vector<uint32_t> faces = readBuffer<uint32_t>(dst.readback.get(), 18);
    for (uint32_t k = 0; k < 6; k++) EXPECT_EQ(faces[k], 0u) << "vertex 0 lies behind the left half";
    for (uint32_t k = 6; k < 12; k++) EXPECT_EQ(faces[k], 500 + k) << "vertex 1 lies in front of depth 1";
    // A tie counts as behind, so the vertex's own number, 2, fills the range.
    for (uint32_t k = 12; k < 18; k++) EXPECT_EQ(faces[k], 2u) << "vertex 2 at the background's depth collapses";

    // renderTargetCopyColorToDepthMS: each colour's RGBA16 word read as a
    // depth word, the minimum over the samples; read back through fbWriteDepthMS.
    const uint8_t colorLeft[4] = {0x9A, 0x31, 0xC4, 0x05}, colorRight[4] = {0x42, 0xF0, 0x18, 0x00};
    auto msColor = device->createTexture(RenderTextureDesc::ColorTarget(W, H, RenderFormat::R8G8B8A8_UNORM, multisampling));
    {
        auto fb = framebufferFor(msColor.get(), nullptr);
        run([&](RenderCommandList& cl) {
            cl.barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier{msColor.get(), RenderTextureLayout::COLOR_WRITE});
            cl.setFramebuffer(fb.get());
            const RenderRect l{0, 0, int32_t(W / 2), int32_t(H)}, r{int32_t(W / 2), 0, int32_t(W), int32_t(H)};
            // Dividing by 255 is undone when the 8-bit normalised format stores the value, so the
            // texture holds exactly the bytes that rgba16 packs on the CPU.
            auto unit = [](uint8_t v) { return float(v) / 255.0f; };
            cl.clearColor(0, RenderColor{unit(colorLeft[0]), unit(colorLeft[1]), unit(colorLeft[2]), unit(colorLeft[3])}, &l, 1);
            cl.clearColor(0, RenderColor{unit(colorRight[0]), unit(colorRight[1]), unit(colorRight[2]), unit(colorRight[3])}, &r, 1);
            cl.barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier{msColor.get(), RenderTextureLayout::SHADER_READ});
        });
    }
    RenderTargetCopyDescriptorSet copySet(device.get());
    copySet.descriptorSet->setTexture(copySet.gInput, msColor.get(), RenderTextureLayout::SHADER_READ);
    auto copiedDepth = device->createTexture(RenderTextureDesc::DepthTarget(W, H, RenderFormat::D32_FLOAT, multisampling));
    // Takes the colour attachment that drawFullScreen insists on; its contents are not looked at.
    // Its sample count must equal that of the depth target it shares a framebuffer with.
    auto scratch = device->createTexture(RenderTextureDesc::ColorTarget(W, H, RenderFormat::R8G8B8A8_UNORM, multisampling));
    const uint32_t usesHDR = 0;
    drawFullScreen(four->renderTargetCopyColorToDepthMS, scratch.get(), copiedDepth.get(), &usesHDR,
                   copySet.descriptorSet.get());
    // drawFullScreen leaves the depth in its write layout, and writeBackDepth binds it as
    // DEPTH_READ without a barrier of its own.
    run([&](RenderCommandList& cl) {
        cl.barriers(RenderBarrierStage::COMPUTE, RenderTextureBarrier{copiedDepth.get(), RenderTextureLayout::DEPTH_READ});
    });
    const std::vector<uint32_t> copied = writeBackDepth(*four, copiedDepth.get());
    for (uint32_t y = 0; y < H; y++) {
        for (uint32_t x = 0; x < W; x++) {
            const uint32_t word = rgba16(x < W / 2 ? colorLeft : colorRight);
            // Decoding and encoding again clears the two low bits, as the program's trip through a
            // depth value does: 0x99B1 becomes depth step 0x3D9B0, then word 0x99B0, read back as
            // 0xB099. All samples of a pixel hold one colour, so their minimum is that colour's
            // depth.
            ASSERT_EQ(copied[y * W + x], swap16(depthWord(wordDepth(word)))) << x << "," << y;
        }
    }
    EXPECT_EQ(gfx_test::takeValidationMessages(), "");
}

TEST_F(FixedProgramRunsTest, BicubicScalingWeighsFourNearestTaps) {
    // The output is twice the input in each direction, and the two dispatched groups per axis
    // cover its 16 pixels.
    constexpr uint32_t IW = 8, IH = 8, OW = 16, OH = 16;
    std::mt19937 rng(5);
    std::vector<float> texels(IW * IH * 4);
    // The fixed seed makes the texels repeat between runs; the division by 999 spreads them over 0
    // to 1 with both ends possible.
    for (float& t : texels) t = float(rng() % 1000) / 999.0f;
    auto input = texture2D(IW, IH, RenderFormat::R32G32B32A32_FLOAT, texels.data());
    auto out = storageTexture(OW, OH, RenderFormat::R32G32B32A32_FLOAT);
    BicubicScalingDescriptorSet set(library.get(), device.get());
    set.descriptorSet->setTexture(set.gInput, input.get(), RenderTextureLayout::SHADER_READ);
    set.descriptorSet->setTexture(set.gOutput, out.get(), RenderTextureLayout::GENERAL);
    const uint32_t constants[4] = {IW, IH, OW, OH};
    run([&](RenderCommandList& cl) { dispatch(cl, library->bicubicScaling, constants, {set.descriptorSet.get()}, 2, 2); });
    const std::vector<float> got = readTexture<float>(out.get(), OW, OH, RenderFormat::R32G32B32A32_FLOAT);
    // Nearest clamp-to-edge sampling at (x, y) / OutputResolution of the input.
    auto sample = [&](double x, double y, int c) {
        // Floor before the clamp matters for the first column: x0 = -0.1136 gives texel -1,
        // clamped to 0. At the other end x1 = 16.25 gives texel 8, clamped to 7.
        const int tx = std::clamp(int(std::floor(x / OW * IW)), 0, int(IW) - 1);
        const int ty = std::clamp(int(std::floor(y / OH * IH)), 0, int(IH) - 1);
        return double(texels[(ty * IW + tx) * 4 + c]);
    };
    // The weights add up to 1 apart from float rounding, so a flat area keeps its value.
    const double w0 = 0.916666687, w1 = 1.0 / 12.0;
    for (uint32_t y = 0; y < OH; y++) {
        for (uint32_t x = 0; x < OW; x++) {
            // Tap positions are in output pixels and sample() scales them to the input. For x = 4
            // they are 3.886 and 5.25, which halve to texels 1 and 2; for x = 5 they are 4.886 and
            // 6.25, giving texels 2 and 3.
            const double x0 = x - 0.113636345, x1 = x + 1.25, y0 = y - 0.113636345, y1 = y + 1.25;
            for (int c = 0; c < 4; c++) {
                const double want = w0 * (w0 * sample(x0, y0, c) + w1 * sample(x1, y0, c)) +
                                    w1 * (w0 * sample(x0, y1, c) + w1 * sample(x1, y1, c));
                ASSERT_NEAR(got[(y * OW + x) * 4 + c], want, 1e-5) << x << "," << y << " channel " << c;
            }
        }
    }
}

TEST_F(FixedProgramRunsTest, PixelExactVideoInterfaceBlendsOnlyTexelEdges) {
    constexpr uint32_t TW = 8, TH = 8;
    std::mt19937 rng(6);
    std::vector<uint8_t> texels(TW * TH * 4);
    for (uint8_t& t : texels) t = uint8_t(rng());
    auto input = texture2D(TW, TH, RenderFormat::R8G8B8A8_UNORM, texels.data());
    auto target = device->createTexture(RenderTextureDesc::ColorTarget(W, H, RenderFormat::B8G8R8A8_UNORM));
    // The library's linear samplers filter anisotropically, which lavapipe
    // applies even at an explicit level, blurring the flat texel interiors;
    // the program runs here with a plain bilinear sampler in the same layout.
    auto sampler = device->createSampler(SamplerSet::samplerDesc(9, RenderFilter::LINEAR, false));
    PresentDescriptorSet set(sampler.get(), device.get());
    set.descriptorSet->setTexture(set.gInput, input.get(), RenderTextureLayout::SHADER_READ);
    // Only the two members that drawFullScreen reads, the pipeline and its layout, are filled in.
    ShaderRecord record;
    {
        RenderPipelineLayoutBuilder builder;
        builder.begin(false, false);
        // The 20 bytes are the five floats of the constants array below; the two must change
        // together.
        builder.addPushConstant(0, 0, 20, RenderShaderStageFlag::PIXEL);
        builder.addDescriptorSet(set);
        builder.end();
        record.pipelineLayout = builder.create(device.get());
        const ShaderProgramBytes vs = shaderProgramBytes(ShaderPrograms::fullScreenVS, RenderShaderFormat::SPIRV);
        const ShaderProgramBytes ps = shaderProgramBytes(ShaderPrograms::videoInterfacePixel, RenderShaderFormat::SPIRV);
        // The description keeps raw pointers to both shaders, so they must live until the pipeline
        // is created. They are released at the end of this block, which the finished pipeline
        // allows.
        auto vertex = device->createShader(vs.data, vs.size, "VSMain", RenderShaderFormat::SPIRV);
        auto pixel = device->createShader(ps.data, ps.size, "PSMain", RenderShaderFormat::SPIRV);
        RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = record.pipelineLayout.get();
        desc.vertexShader = vertex.get();
        desc.pixelShader = pixel.get();
        desc.depthClipEnabled = false;
        desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
        desc.cullMode = RenderCullMode::NONE;
        desc.renderTargetCount = 1;
        // Must be the format of the target created above, and the unknown depth format matches the
        // null depth passed to the draw.
        desc.renderTargetFormat[0] = RenderFormat::B8G8R8A8_UNORM;
        desc.depthTargetFormat = RenderFormat::UNKNOWN;
        record.pipeline = device->createGraphicsPipeline(desc);
    }
    // Only a 6 x 6 part of the 8 x 8 texture is shown. One texel then covers 16 / 6, about 2.67,
    // screen pixels, so texel edges fall inside some pixels.
    const float video[2] = {6.0f, 6.0f}, textureSize[2] = {float(TW), float(TH)};
    const float constants[5] = {video[0], video[1], textureSize[0], textureSize[1], 1.0f};
    drawFullScreen(record, target.get(), nullptr, constants, set.descriptorSet.get());
    const std::vector<uint8_t> got = readTexture<uint8_t>(target.get(), W, H, RenderFormat::B8G8R8A8_UNORM);
    // Bilinear sampling with texel centres at (i + 0.5) / size.
    auto bilinear = [&](double u, double v, int c) {
        // Subtracting 0.5 puts texel centres on whole numbers, so the fraction is the weight of
        // the next texel and is 0 at a centre. Neighbours outside the texture are clamped to its
        // edge.
        const double sx = u * TW - 0.5, sy = v * TH - 0.5;
        const int x0 = int(std::floor(sx)), y0 = int(std::floor(sy));
        const double fx = sx - x0, fy = sy - y0;
        auto at = [&](int x, int y) {
            return double(texels[(std::clamp(y, 0, int(TH) - 1) * TW + std::clamp(x, 0, int(TW) - 1)) * 4 + c]);
        };
        return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) + (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
    };
    size_t blended = 0;
    for (uint32_t y = 0; y < H; y++) {
        for (uint32_t x = 0; x < W; x++) {
            const double t[2] = {(x + 0.5) / W, (y + 0.5) / H};
            double p[2];
            for (int a = 0; a < 2; a++) {
                // q is the position in texels and c the nearest texel edge.
                const double q = t[a] * video[a], c = std::floor(q + 0.5);
                const double fw = video[a] / W; // fwidth of q: one axis changes per screen pixel
                // Stretches the distance to the edge so that the blend spans one screen pixel, and
                // holds it at the texel centre elsewhere. With fw = 0.375, x = 0 has q = 0.1875
                // and lands on centre 0.5, while x = 2 has q = 0.9375 and gives 0.833, a blend of
                // 2/3 texel 0 and 1/3 texel 1.
                const double q2 = std::clamp((q - c) / fw + c, c - 0.5, c + 0.5);
                p[a] = q2 / textureSize[a];
                // A fraction of 0.5 is a texel centre, where nothing is blended. The count goes up
                // once per axis, so one pixel can add two.
                blended += std::abs(q2 - std::floor(q2) - 0.5) > 1e-6;
            }
            // The limits from the x axis serve both axes because the video area and the texture
            // are square. Staying half a texel inside, from 0.0625 to 0.6875, keeps the filter
            // from mixing in texel 6, just outside the shown part.
            const double limit = video[0] / textureSize[0], half = 0.5 / textureSize[0];
            for (int c = 0; c < 3; c++) {
                const double want = bilinear(std::clamp(p[0], half, limit - half), std::clamp(p[1], half, limit - half), c);
                // The target stores blue first, so channel c is byte 2 - c. The tolerance is two
                // steps of an 8-bit channel.
                ASSERT_NEAR(got[(y * W + x) * 4 + (2 - c)], want, 2.0) << x << "," << y << " channel " << c;
            }
            // The source alpha is random, yet the output must be opaque everywhere.
            ASSERT_EQ(got[(y * W + x) * 4 + 3], 255);
        }
    }
    // Without this check the comparison could pass on flat texel interiors alone and never
    // exercise the blend.
    EXPECT_GT(blended, 0u) << "no pixel fell on a texel edge";
}

TEST_F(FixedProgramRunsTest, GBufferVisualizationShowsEachImage) {
    const bool raytracing = device->getCapabilities().raytracing;
    FramebufferRendererDescriptorCommonSet common(library.get(), raytracing, device.get());
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Pairs a bound texture with the CPU copy of its texels, stored pixel by pixel with the
    // channels interleaved. It also owns the texture, so the vector must outlive the last draw.
    struct Image {
        uint32_t index;
        RenderFormat format;
        uint32_t channels;
        std::vector<float> values;
        std::unique_ptr<RenderTexture> texture;
    };
    std::vector<Image> images;
    // Returns a position in the vector rather than a reference, since later additions can move the
    // elements. The textures themselves stay in place when that happens, so the descriptors
    // already written remain valid.
    auto addImage = [&](uint32_t index, RenderFormat format, uint32_t channels) {
        Image image{index, format, channels, std::vector<float>(W * H * channels), nullptr};
        for (float& v : image.values) v = unit(rng);
        image.texture = storageTexture(W, H, format);
        upload(image.texture.get(), W, H, format, image.values.data(), RenderTextureLayout::GENERAL);
        common.descriptorSet->setTexture(index, image.texture.get(), RenderTextureLayout::GENERAL);
        images.push_back(std::move(image));
        return images.size() - 1;
    };
    const size_t position = addImage(common.gShadingPosition, RenderFormat::R32G32B32A32_FLOAT, 4);
    const size_t normal = addImage(common.gShadingNormal, RenderFormat::R32G32B32A32_FLOAT, 4);
    const size_t specular = addImage(common.gShadingSpecular, RenderFormat::R32G32B32A32_FLOAT, 4);
    const size_t diffuse = addImage(common.gDiffuse, RenderFormat::R32G32B32A32_FLOAT, 4);
    const size_t direct = addImage(common.gDirectLightAccum, RenderFormat::R32G32B32A32_FLOAT, 4);
    const size_t indirect = addImage(common.gIndirectLightAccum, RenderFormat::R32G32B32A32_FLOAT, 4);
    const size_t reflection = addImage(common.gReflection, RenderFormat::R32G32B32A32_FLOAT, 4);
    const size_t refraction = addImage(common.gRefraction, RenderFormat::R32G32B32A32_FLOAT, 4);
    const size_t transparent = addImage(common.gTransparent, RenderFormat::R32G32B32A32_FLOAT, 4);
    const size_t filteredDirect = addImage(common.gFilteredDirectLight, RenderFormat::R32G32B32A32_FLOAT, 4);
    const size_t filteredIndirect = addImage(common.gFilteredIndirectLight, RenderFormat::R32G32B32A32_FLOAT, 4);
    const size_t reactive = addImage(common.gReactiveMask, RenderFormat::R32_FLOAT, 1);
    const size_t lock = addImage(common.gLockMask, RenderFormat::R32_FLOAT, 1);
    const size_t depth = addImage(common.gDepth, RenderFormat::R32_FLOAT, 1);
    // The position is not kept because the one mode that draws the flow is skipped below, but the
    // descriptor is still filled.
    addImage(common.gFlow, RenderFormat::R32G32_FLOAT, 2);
    // Instance ids: negative ones and others.
    std::vector<int32_t> ids(W * H);
    // Every fifth pixel gets a negative id, for instance -11 at i = 10; others get i * 977, such
    // as 6839 at i = 7. The bits are uploaded unchanged into an unsigned format.
    for (uint32_t i = 0; i < W * H; i++) ids[i] = i % 5 == 0 ? -1 - int32_t(i) : int32_t(i * 977);
    auto instance = storageTexture(W, H, RenderFormat::R32_UINT);
    upload(instance.get(), W, H, RenderFormat::R32_UINT, ids.data(), RenderTextureLayout::GENERAL);
    common.descriptorSet->setTexture(common.gInstanceId, instance.get(), RenderTextureLayout::GENERAL);

    // A zeroed stand-alone parameter block in which only the resolution at byte 448 and the mode
    // at byte 608 are set. Both offsets have to follow the layout the program declares.
    std::vector<uint8_t> rtParams(1024, 0);
    const float resolution[4] = {float(W), float(H), 0, 0};
    std::memcpy(&rtParams[448], resolution, sizeof resolution);
    auto rtBuffer = uploadBuffer(rtParams.data(), rtParams.size(), RenderBufferFlag::CONSTANT);
    common.descriptorSet->setBuffer(common.RtParams, rtBuffer.get(), rtParams.size());
    auto target = device->createTexture(RenderTextureDesc::ColorTarget(W, H, colorBufferFormat(false)));

    // Meant for images with at least three channels; the single-channel ones go through grey
    // below.
    auto rgb = [&](size_t image, uint32_t i, int c) { return images[image].values[i * images[image].channels + c]; };
    // Modes 0 and 17 have no case in the switch and so expect the plain half grey.
    for (int32_t mode = 0; mode <= 17; mode++) {
        // The motion vectors (13) are drawn per 32 x 32 block: the centre of
        // the one block lies outside these 16 x 16 images.
        if (mode == 13) continue;
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        // The mode is patched into the CPU copy and the whole block uploaded again. The previous
        // mode's image has already been read back by then, so the buffer can be rewritten.
        std::memcpy(&rtParams[608], &mode, 4);
        std::memcpy(rtBuffer->map(), rtParams.data(), rtParams.size());
        rtBuffer->unmap();
        drawFullScreen(library->gBufferVisualization, target.get(), nullptr, nullptr, common.descriptorSet.get());
        const std::vector<uint8_t> got = readTexture<uint8_t>(target.get(), W, H, RenderFormat::R8G8B8A8_UNORM);
        for (uint32_t y = 0; y < H; y++) {
            for (uint32_t x = 0; x < W; x++) {
                const uint32_t i = y * W + x;
                // The alpha of 1 stays in place for every case but the negative ids. The random
                // alpha stored in the images therefore must not show in the result.
                float want[4] = {0.5f, 0.5f, 0.5f, 1.0f};
                auto take = [&](size_t image, bool gamma) {
                    for (int c = 0; c < 3; c++) want[c] = gamma ? gammaOf(rgb(image, i, c)) : rgb(image, i, c);
                };
                auto grey = [&](size_t image) { want[0] = want[1] = want[2] = images[image].values[i]; };
                switch (mode) {
                case 1: take(position, false); break;
                // Maps a component from -1..1 to 0..1; a stored 0.2 is expected as 0.6.
                case 2: for (int c = 0; c < 3; c++) want[c] = (rgb(normal, i, c) + 1.0f) * 0.5f; break;
                case 3: take(specular, false); break;
                case 4: take(diffuse, true); break;
                case 5:
                    if (ids[i] < 0) {
                        // With alpha also 0 the blend leaves the cleared target as it was.
                        want[0] = want[1] = want[2] = want[3] = 0.0f;
                    } else {
                        uint32_t s = teaRandom(uint32_t(ids[i]), 0);
                        for (int c = 0; c < 3; c++) {
                            // Relies on unsigned arithmetic wrapping at 32 bits. The state carries
                            // over from channel to channel, so red, green and blue must be
                            // produced in this order.
                            s = s * 1664525u + 1013904223u;
                            // The low 24 bits divided by 2^24 give a value in 0..1 that a float
                            // holds exactly.
                            want[c] = float(s & 0xFFFFFF) / 16777216.0f;
                        }
                    }
                    break;
                case 6: take(direct, true); break;
                case 7: take(filteredDirect, true); break;
                case 8: take(indirect, true); break;
                case 9: take(filteredIndirect, true); break;
                case 10: take(reflection, false); break;
                case 11: take(refraction, false); break;
                case 12: take(transparent, false); break;
                case 14: grey(reactive); break;
                case 15: grey(lock); break;
                case 16: grey(depth); break;
                default: break;
                }
                // Blended by source alpha over the cleared (zero) target.
                for (int c = 0; c < 3; c++) {
                    // Over a zero target the blend reduces to colour times alpha. Half grey comes
                    // to 127.5, so the tolerance of one step accepts either neighbouring byte. The
                    // target's alpha is not compared.
                    ASSERT_NEAR(got[i * 4 + c], want[c] * want[3] * 255.0f, 1.0f) << x << "," << y << " channel " << c;
                }
            }
        }
    }
    EXPECT_EQ(gfx_test::takeValidationMessages(), "");
}
