// The ubershader set and the raster shader cache on the validated lavapipe
// device: the builder lists, the variant index, the layout shared with the
// specialised shaders, and the cache building
// real specialised shaders after setup and again after an antialiasing change.
#include "raster_modes.h"
#include "raster_shader_cache.h"

#include <chrono>
#include <thread>

using namespace tavel;
using namespace Lumra;
using namespace shaders_test;
using namespace std::chrono_literals;

// Variant i goes to list i % count, so consecutive entries in a list are as far apart as there are
// lists: with three, list 0 gets 0, 3 and 6, and list 2 gets only 2 and 5. The number of lists is
// capped at the eight variants, so asking for 12 gives eight lists of one variant and no empty
// list.
TEST(RasterShaderUberLists, VariantsSpreadOverAtMostEightBuilders) {
    using Lists = std::vector<std::vector<uint32_t>>;
    EXPECT_EQ(RasterShaderUber::variantLists(1), (Lists{{0, 1, 2, 3, 4, 5, 6, 7}}));
    EXPECT_EQ(RasterShaderUber::variantLists(3), (Lists{{0, 3, 6}, {1, 4, 7}, {2, 5}}));
    EXPECT_EQ(RasterShaderUber::variantLists(12), (Lists{{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}}));
    // The three flags are the bits of the index, the first argument the lowest: true, false, true
    // is 1 + 4 = 5, and false, true, false is 2.
    EXPECT_EQ(RasterShaderUber::pipelineIndex(true, false, true), 5u);
    EXPECT_EQ(RasterShaderUber::pipelineIndex(false, true, false), 2u);
}

TEST(RasterShaderSources, DescriptionsPickTheirSources) {
    ShaderDescription smooth;
    smooth.flags = ShaderDescriptionBits::FlagSmoothColorOnly;
    ShaderDescription flat;
    // Smooth shading picks the lower vertex slot and the lower pixel pair, 2 and 3 against 8 and 9
    // for flat; the second argument adds one within the pair.
    EXPECT_EQ(RasterShader::vertexSourceIndex(smooth), 0u);
    EXPECT_EQ(RasterShader::pixelSourceIndex(smooth, true), 3u);
    EXPECT_EQ(RasterShader::pixelSourceIndex(smooth, false), 2u);
    EXPECT_EQ(RasterShader::vertexSourceIndex(flat), 1u);
    EXPECT_EQ(RasterShader::pixelSourceIndex(flat, false), 8u);
    EXPECT_EQ(RasterShader::pixelSourceIndex(flat, true), 9u);
    RasterShader::SpecializationShaders sources;
    ASSERT_TRUE(RasterShader::loadSpecializationShaders(sources));
    for (uint32_t i : {4u, 5u, 6u, 7u}) EXPECT_EQ(sources[i].wordCount, 0u) << "slot " << i;
}

// Adds no state of its own; the device, library, ubershader and drawing helpers are inherited.
class RasterUberTest : public RasterTest {};

TEST_F(RasterUberTest, EveryVariantAndPostBlendPipelineExists) {
    for (uint32_t i = 0; i < RasterShaderUber::VariantCount; i++) EXPECT_NE(uber->pipelines[i], nullptr) << i;
    for (uint32_t i = 0; i < RasterShaderUber::PostBlendCount; i++) EXPECT_NE(uber->postBlendPipelines[i], nullptr);
    EXPECT_NE(uber->pipelineLayout, nullptr);
    EXPECT_EQ(uber->vertexShader, nullptr) << "the ubershader's programs go once the pipelines exist";
    uber->waitForPipelineCreation(); // a second wait returns at once
    EXPECT_TRUE(uber->pipelinesCreated);
}

TEST_F(RasterUberTest, ACacheAfterSetupBuildsSpecialisedShadersAndRebuildsAfterAnAntialiasingChange) {
    RasterShaderCache cache(2, 3);
    const RenderMultisampling single = Multisampling(1, false).multisampling;
    cache.setup(device.get(), RenderShaderFormat::SPIRV, library.get(), single);
    ASSERT_NE(cache.getGPUShaderUber(), nullptr);
    cache.getGPUShaderUber()->waitForPipelineCreation();

    // A documented mode drawn with the cache's shader matches the model.
    using namespace cc;
    // Colour and alpha both compute (texel0 - 0) * shade + 0, and the same selectors serve both
    // cycles.
    const CombinerSelectors modulate{Texel0, ZeroB, Shade, ZeroD, Texel0, AlphaZero, Shade, AlphaZero};
    ShaderDescription d;
    combineWords(modulate, modulate, d.ccL, d.ccH);
    d.omL = blenderWord(0, 0, 1, 0, 0, 0, 1, 0) | om::ForceBlend | om::ImageRead;
    d.flags = ShaderDescriptionBits::FlagSmoothColorOnly;
    ShaderDescription other = d;
    other.ccL ^= 1; // another alpha D input, another shader
    // The second submit of d repeats a description already submitted, so three submits have to end
    // as two shaders.
    cache.submit(d);
    cache.submit(other);
    cache.submit(d);
    // One deadline covers both waits in this test: time spent on the first two shaders is no
    // longer there for the rebuild.
    const auto deadline = std::chrono::steady_clock::now() + 300s;
    while (cache.shaderCount() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    // Fatal on purpose: after a timeout the lookups below could return null and are dereferenced.
    ASSERT_EQ(cache.shaderCount(), 2u);
    RasterShader* shader = cache.getGPUShader(d);
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(shader->pipeline(), nullptr);
    EXPECT_NE(cache.getGPUShader(other)->pipeline(), shader->pipeline());

    RasterScene scene;
    setColor(scene.rdp.blendColor, {0, 0, 0, 0});
    scene.shade = {200, 100, 50, 128};
    scene.memory = {10, 20, 250, 255};
    scene.texels[0].assign(W * H, 0x80FF8040u);
    scene.texels[1] = scene.texels[0];
    const std::vector<uint8_t> pixels = draw(scene, d, shader->pipeline());
    RdpModel::Color want;
    // Shade, memory and texels are uniform over the scene, so the model's value for pixel 0,0
    // holds for the whole target. A difference of one level is allowed for rounding.
    ASSERT_TRUE(expectedPixel(scene, d, 0, 0, want));
    for (uint32_t i = 0; i < W * H; i++) {
        ASSERT_NEAR(pixels[i * 4 + 0], want.r, 1);
        ASSERT_NEAR(pixels[i * 4 + 1], want.g, 1);
        ASSERT_NEAR(pixels[i * 4 + 2], want.b, 1);
    }

    // The antialiasing change: drop the queue, destroy the shaders, set up
    // again; a description met afterwards is built again.
    cache.discardQueueAndWait();
    cache.destroyAll();
    // Lookups must come back null once the shaders are destroyed; the pointer taken earlier is not
    // used past this point.
    EXPECT_EQ(cache.getGPUShader(d), nullptr);
    cache.setup(device.get(), RenderShaderFormat::SPIRV, library.get(), single);
    cache.getGPUShaderUber()->waitForPipelineCreation();
    cache.submit(d);
    while (cache.shaderCount() < 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_NE(cache.getGPUShader(d), nullptr);
    EXPECT_NE(cache.getGPUShader(d)->pipeline(), nullptr);
    // Waiting here stops the builds before the messages are read and before the cache goes out of
    // scope.
    cache.discardQueueAndWait();
    EXPECT_EQ(gfx_test::takeValidationMessages(), "");
}
