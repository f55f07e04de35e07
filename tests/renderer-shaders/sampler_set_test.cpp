// Every sampler of both sampler sets, sampled by a pixel program on lavapipe,
// against a CPU model of the address modes and filters.
#include "sample_points_ps.h"
#include "shader_gpu_support.h"
#include "shader_programs.h"

#include <cmath>
#include <random>

using namespace tavel;
using namespace Lumra;
using shaders_test::ShaderGpuTest;

namespace {

// The texture is 4 x 4 texels and the target 64 x 64 pixels. The coordinates cover 3.9 texture
// widths, so a pixel steps about a quarter of a texel and a texel is hit by several pixels.
constexpr int Size = 4;
constexpr uint32_t Target = 64;

// A texel index under an address mode; -1 for the border.
int address(int i, RenderTextureAddressMode mode) {
    switch (mode) {
    // The remainder of a negative number is negative in C++, so Size is added before the second
    // remainder: -1 gives -1, then 3, the last texel.
    case RenderTextureAddressMode::WRAP: return ((i % Size) + Size) % Size;
    case RenderTextureAddressMode::MIRROR: {
        // Mirroring repeats every 2 * Size texels, the second half running backwards: 4 stays 4
        // and becomes 3, while -1 becomes 7 and then 0, so edge texels appear twice in a row.
        const int t = ((i % (2 * Size)) + 2 * Size) % (2 * Size);
        return t < Size ? t : 2 * Size - 1 - t;
    }
    case RenderTextureAddressMode::CLAMP: return std::clamp(i, 0, Size - 1);
    default: return (i < 0 || i >= Size) ? -1 : i;
    }
}

// Predicts one channel of a sample on the CPU. It keeps a reference to the texels, so the vector
// has to outlive it, and u and v must be set before sampling.
struct Model {
    const std::vector<uint8_t>& texels;
    RenderTextureAddressMode u, v;
    double texel(int x, int y, int c) const {
        // Each axis is addressed by its own mode, and falling outside on either one is enough to
        // give the border.
        const int ax = address(x, u), ay = address(y, v);
        if (ax < 0 || ay < 0) return c == 3 ? 1.0 : 0.0; // opaque black border
        return texels[(ay * Size + ax) * 4 + c] / 255.0;
    }
    double nearest(double s, double t, int c) const {
        return texel(int(std::floor(s * Size)), int(std::floor(t * Size)), c);
    }
    double linear(double s, double t, int c) const {
        // Texel centres lie at half positions, hence the shift by 0.5: s = 0.5 gives x = 1.5,
        // which mixes texels 1 and 2 equally. The four neighbours are addressed one by one, so a
        // footprint across the edge mixes in wrapped, mirrored or border texels.
        const double x = s * Size - 0.5, y = t * Size - 0.5;
        const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
        const double fx = x - x0, fy = y - y0;
        return (1 - fx) * (1 - fy) * texel(x0, y0, c) + fx * (1 - fy) * texel(x0 + 1, y0, c) +
               (1 - fx) * fy * texel(x0, y0 + 1, c) + fx * fy * texel(x0 + 1, y0 + 1, c);
    }
};

// The coordinate at a pixel's centre, from about -1.27 at pixel 0 to 2.57 at pixel 63, so indices
// below zero and beyond the texture are both met. It has to agree with what the pixel program
// computes, or the comparison means nothing.
double coordinate(uint32_t pixel) { return -1.3 + (pixel + 0.5) / Target * 3.9; }

// Far enough from a texel edge that nearest sampling is unambiguous.
bool clearOfEdges(double s) {
    const double x = s * Size;
    return std::abs(x - std::round(x)) > 0.01;
}

} // namespace

class SamplerSetTest : public ShaderGpuTest {};

TEST_F(SamplerSetTest, EverySamplerOfBothSetsAddressesAndFiltersAsModelled) {
    // A fixed seed gives the same texels on every run, so a mismatch can be reproduced.
    std::mt19937 rng(9);
    std::vector<uint8_t> texels(Size * Size * 4);
    for (uint8_t& t : texels) t = uint8_t(rng());
    auto texture = texture2D(Size, Size, RenderFormat::R8G8B8A8_UNORM, texels.data());

    RenderDescriptorSetBuilder builder;
    builder.begin();
    // The binding numbers 1 and 2 must match the pixel program's declarations; the returned slots
    // are what the set is written through.
    const uint32_t imageSlot = builder.addTexture(1);
    const uint32_t samplerSlot = builder.addSampler(2);
    builder.end();
    auto set = builder.create(device.get());
    set->setTexture(imageSlot, texture.get(), RenderTextureLayout::SHADER_READ);
    RenderPipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin();
    layoutBuilder.addDescriptorSet(builder);
    layoutBuilder.end();
    auto layout = layoutBuilder.create(device.get());
    const ShaderProgramBytes vs = shaderProgramBytes(ShaderPrograms::fullScreenVS, RenderShaderFormat::SPIRV);
    auto vertex = device->createShader(vs.data, vs.size, "VSMain", RenderShaderFormat::SPIRV);
    auto pixel = device->createShader(sample_pointsSPIRV, sizeof(sample_pointsSPIRV), "PSMain", RenderShaderFormat::SPIRV);
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = layout.get();
    desc.vertexShader = vertex.get();
    desc.pixelShader = pixel.get();
    desc.renderTargetCount = 1;
    // A float target keeps the filtered value from being rounded to 8 bits, which the tight
    // tolerances below depend on.
    desc.renderTargetFormat[0] = RenderFormat::R32G32B32A32_FLOAT;
    auto pipeline = device->createGraphicsPipeline(desc);

    auto target = device->createTexture(RenderTextureDesc::ColorTarget(Target, Target, RenderFormat::R32G32B32A32_FLOAT));
    const RenderTexture* colors[] = {target.get()};
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = colors;
    framebufferDesc.colorAttachmentsCount = 1;
    auto framebuffer = device->createFramebuffer(framebufferDesc);

    // lavapipe's anisotropic filter strays far from bilinear even where the
    // footprint is isotropic (up to a fifth of the range here), so the linear set
    // is sampled through its own descriptions with only the anisotropy off.
    enum Pass { Nearest, LinearWithoutAnisotropy };
    for (const Pass pass : {Nearest, LinearWithoutAnisotropy}) {
        const bool linear = pass != Nearest;
        const SamplerSet& samplers = linear ? library->linearSamplers : library->nearestSamplers;
        for (uint32_t member = 0; member < SamplerSet::Count; member++) {
            Model model{texels, {}, {}};
            // Fills in the model's modes from the same member index that selects the sampler, so
            // the two stay paired.
            SamplerSet::addressModes(member, model.u, model.v);
            std::unique_ptr<RenderSampler> plain;
            if (pass == LinearWithoutAnisotropy) {
                // In the linear pass the library's own sampler is only checked to exist; the draw
                // uses the copy made here.
                ASSERT_NE(samplers.get(member), nullptr);
                RenderSamplerDesc desc = SamplerSet::samplerDesc(member, RenderFilter::LINEAR, true);
                EXPECT_TRUE(desc.anisotropyEnabled) << "the linear set filters anisotropically";
                desc.anisotropyEnabled = false;
                plain = device->createSampler(desc);
            }
            // One set is rewritten for each member, so the draw before must have finished with it.
            // The local sampler lives until the end of the iteration, past the draw and the
            // readback.
            set->setSampler(samplerSlot, plain != nullptr ? plain.get() : samplers.get(member));
            run([&](RenderCommandList& cl) {
                // Needed on each pass, because readTexture leaves the target in GENERAL.
                cl.barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier{target.get(), RenderTextureLayout::COLOR_WRITE});
                cl.setFramebuffer(framebuffer.get());
                cl.setViewports(RenderViewport{0, 0, float(Target), float(Target), 0, 1});
                cl.setScissors(RenderRect{0, 0, int32_t(Target), int32_t(Target)});
                cl.setPipeline(pipeline.get());
                cl.setGraphicsPipelineLayout(layout.get());
                cl.setGraphicsDescriptorSet(set.get(), 0);
                cl.drawInstanced(3, 1, 0, 0);
            });
            const std::vector<float> got = readTexture<float>(target.get(), Target, Target, RenderFormat::R32G32B32A32_FLOAT);
            int mismatches = 0;
            for (uint32_t y = 0; y < Target; y++) {
                for (uint32_t x = 0; x < Target; x++) {
                    const double s = coordinate(x), t = coordinate(y);
                    // Only nearest sampling jumps at a texel edge, where a tiny rounding
                    // difference picks another texel. Linear results are continuous there and need
                    // no gap.
                    if (!linear && (!clearOfEdges(s) || !clearOfEdges(t))) continue;
                    for (int c = 0; c < 4; c++) {
                        const double want = linear ? model.linear(s, t, c) : model.nearest(s, t, c);
                        // Filter weights have 8 fractional bits on lavapipe.
                        const double tolerance = pass == Nearest ? 1e-6 : 6e-3;
                        const double gotValue = got[(y * Target + x) * 4 + c];
                        // The count goes up only for values out of tolerance, and the first three
                        // are reported in detail, so a broken sampler doesn't flood the log.
                        if (std::abs(gotValue - want) > tolerance && mismatches++ < 3) {
 ADD_FAILURE() << "pass " << int(pass) << " member " << member << " at (" << s
                                          << ", " << t << ") channel " << c << ": got " << gotValue << " want " << want;
                        }
                    }
                }
            }
            EXPECT_EQ(mismatches, 0) << "pass " << int(pass) << " member " << member;
        }
    }
}
