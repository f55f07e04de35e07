// Compute work end to end: specialization constants, push constants,
// descriptor sets from the builders, and textures sampled at flat indices.
#include "render_interface_builders.h"
#include "shaders/sample_texture_bindless_cs.h"
#include "shaders/sample_texture_cs.h"
#include "shaders/spec_constants_cs.h"
#include "vulkan/vulkan_descriptor_set.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_pipeline.h"
#include "vulkan_test_fixture.h"

#include <array>
#include <cstring>

using namespace tavel;
using gfx_test::VulkanTest;

namespace {

// Runs compute shaders on the device and checks the values they write, read back through a buffer
// the CPU can see. Texture tests upload small images, place them in a descriptor set at the flat
// indices the set builder returned, and let a shader fetch one texel into a storage buffer. The
// sampling helper builds a new pipeline for each fetch but works on the caller's set, so that set
// and the builder passed with it must belong together. Barriers separate upload, shader work and
// copy back, because each step reads what the one before it wrote.
struct SampleParams {
    // Counts within the texture array, not from the start of the set: with the array at flat index
    // 2, element 1 is flat index 3 but is passed here as 1.
    uint32_t textureIndex;
    float u;
    float v;
    // Passed as 0 by the helper below, the one mip level the test textures have.
    float lod;
};

} // namespace

// Adds a texture upload to the device fixture, for the sampling tests that derive from it.
class VulkanComputeTest : public VulkanTest {
protected:
    // A 2x2 RGBA8 texture whose four texels are `texels`, in SHADER_READ.
    std::unique_ptr<RenderTexture> solidTexture(const std::array<uint32_t, 4>& texels) {
        auto texture = device->createTexture(RenderTextureDesc::Texture2D(2, 2, 1, RenderFormat::R8G8B8A8_UNORM));
        // Rows of the staging buffer are 256-byte aligned, as the renderer lays them out.
        std::vector<uint8_t> staging(512, 0);
        // Each row is two texels of 4 bytes. The second row starts at byte 256, which matches the
        // row width of 64 texels given to the copy below: 64 * 4 = 256.
        std::memcpy(&staging[0], &texels[0], 8);
        std::memcpy(&staging[256], &texels[2], 8);
        auto upload = uploadBuffer(staging.data(), staging.size());
        run([&](RenderCommandList& cl) {
            // The texture has to be in the copy layout before the copy and in the shader-read
            // layout after it, the layout the tests name when they put it into a set.
            cl.barriers(RenderBarrierStage::COPY, RenderTextureBarrier{texture.get(), RenderTextureLayout::COPY_DEST});
            cl.copyTextureRegion(
                RenderTextureCopyLocation::Subresource(texture.get()),
                RenderTextureCopyLocation::PlacedFootprint(upload.get(), RenderFormat::R8G8B8A8_UNORM, 2, 2, 1, 64));
            cl.barriers(RenderBarrierStage::COMPUTE,
                        RenderTextureBarrier{texture.get(), RenderTextureLayout::SHADER_READ});
        });
        return texture;
    }
};

TEST_F(VulkanComputeTest, SpecializationConstantsReachTheShaderBitExact) {
    // Each thread writes two 32-bit words, so the buffers hold 1000 * 8 = 8000 bytes. 1000 isn't a
    // multiple of 64, which makes the dispatch end in a partly used group.
    constexpr uint32_t count = 1000;
    auto output = device->createBuffer(
        RenderBufferDesc::DefaultBuffer(count * 8, RenderBufferFlag::STORAGE | RenderBufferFlag::UNORDERED_ACCESS));
    auto readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(count * 8));

    RenderDescriptorSetBuilder setBuilder;
    setBuilder.begin();
    const uint32_t outputSlot = setBuilder.addReadWriteStructuredBuffer(0);
    setBuilder.end();
    auto set = setBuilder.create(device.get());
    set->setBuffer(outputSlot, output.get(), 0, nullptr, nullptr);

    RenderPipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin();
    layoutBuilder.addPushConstant(0, 0, sizeof(uint32_t), RenderShaderStageFlag::COMPUTE);
    layoutBuilder.addDescriptorSet(setBuilder);
    layoutBuilder.end();
    auto layout = layoutBuilder.create(device.get());

    auto computeShader = shader(spec_constants_cs, sizeof(spec_constants_cs));
    // Listed out of ID order: the map entries follow the list, not the IDs.
    const RenderSpecConstant constants[] = {{3, 0x1234567u}, {0, 2654435761u}};
    RenderComputePipelineDesc pipelineDesc;
    pipelineDesc.pipelineLayout = layout.get();
    pipelineDesc.computeShader = computeShader.get();
    pipelineDesc.specConstants = constants;
    pipelineDesc.specConstantsCount = 2;
    auto pipeline = device->createComputePipeline(pipelineDesc);
    // An arbitrary name still yields program index 0.
    EXPECT_EQ(pipeline->getProgram("anything").programIndex, 0u);

    run([&](RenderCommandList& cl) {
        cl.barriers(RenderBarrierStage::COMPUTE, RenderBufferBarrier{output.get(), RenderBufferAccess::WRITE});
        cl.setPipeline(pipeline.get());
        cl.setComputePipelineLayout(layout.get());
        cl.setComputePushConstants(0, &count);
        cl.setComputeDescriptorSet(set.get(), 0);
        // Rounds up so the last partial group is dispatched too: (1000 + 63) / 64 = 16, where
        // plain division gives 15 groups and covers just 960 threads.
        cl.dispatch((count + 63) / 64, 1, 1);
        // Makes the shader's writes visible to the copy. Without it the copy could read the buffer
        // before they land.
        cl.barriers(RenderBarrierStage::COPY, RenderBufferBarrier{output.get(), RenderBufferAccess::READ});
        cl.copyBuffer(readback.get(), output.get());
    });

    const std::vector<uint32_t> words = readBuffer<uint32_t>(readback.get(), count * 2);
    for (uint32_t i = 0; i < count; i++) {
        // Unsigned arithmetic wraps at 32 bits. For thread 1 the sum is 0x9F5ABF18, and the xor
        // with 1 << 20 turns it into 0x9F4ABF18.
        const uint32_t pattern = (i * 2654435761u + 0x1234567u) ^ (i << 20);
        // Halves and quarters of such small numbers are exact in a float, so the bits can be
        // compared without a tolerance. Thread 3 expects 1.75.
        const float value = float(i) * 0.5f + 0.25f;
        uint32_t valueBits;
        std::memcpy(&valueBits, &value, 4);
        // The two words of a thread lie side by side, the pattern at the even index and the float
        // at the odd one.
        ASSERT_EQ(words[i * 2], pattern) << "thread " << i;
        ASSERT_EQ(words[i * 2 + 1], valueBits) << "thread " << i;
    }
}

TEST_F(VulkanComputeTest, SpecializationInfoFollowsTheListOrder) {
    const RenderSpecConstant constants[] = {{3, 7}, {0, 1}};
    // The Vulkan info structure holds pointers, not copies, so the entry and data arrays have to
    // outlive its use.
    VkSpecializationMapEntry entries[2];
    uint32_t data[2];
    VkSpecializationInfo info = {};
    fillSpecializationInfo(constants, 2, entries, data, info);
    EXPECT_EQ(entries[0].constantID, 3u);
    // Values are packed in list order, 4 bytes each: ID 3 sits at offset 0 and ID 0 at offset 4,
    // for 8 bytes in all.
    EXPECT_EQ(entries[0].offset, 0u);
    EXPECT_EQ(entries[1].constantID, 0u);
    EXPECT_EQ(entries[1].offset, 4u);
    EXPECT_EQ(entries[1].size, 4u);
    EXPECT_EQ(data[0], 7u);
    EXPECT_EQ(data[1], 1u);
    EXPECT_EQ(info.dataSize, 8u);
}

// Samples the texture at flat index `index` of a set built as output buffer,
// sampler and a texture array, and returns the texel the shader read.
class VulkanSampleTest : public VulkanComputeTest {
protected:
    // Needs the output buffer to be the set's first range, since it writes flat index 0. The set
    // builder must be the one that made the set, because the pipeline layout is built from its
    // description and has to be compatible with the set bound to it.
    std::array<float, 4> sampleThrough(RenderDescriptorSet* set, const RenderDescriptorSetBuilder& setBuilder,
                                       const uint32_t* code, size_t codeSize, uint32_t arrayIndex, float u, float v) {
        // The sampling shader takes the element as a specialization constant,
        // the loading one from the push constants.
        const RenderSpecConstant elementConstant = {0, arrayIndex};
        // Room for one texel of four floats.
        auto output = device->createBuffer(
            RenderBufferDesc::DefaultBuffer(16, RenderBufferFlag::STORAGE | RenderBufferFlag::UNORDERED_ACCESS));
        auto readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(16));
        // Done on each call, as the output buffer is local and the one from an earlier call no
        // longer exists. It comes before recording, because changing a set that a command buffer
        // has already bound can invalidate that command buffer.
        set->setBuffer(0, output.get(), 0, nullptr, nullptr);

        RenderPipelineLayoutBuilder layoutBuilder;
        layoutBuilder.begin();
        layoutBuilder.addPushConstant(0, 0, sizeof(SampleParams), RenderShaderStageFlag::COMPUTE);
        layoutBuilder.addDescriptorSet(setBuilder);
        layoutBuilder.end();
        auto layout = layoutBuilder.create(device.get());
        auto computeShader = shader(code, codeSize);
        RenderComputePipelineDesc pipelineDesc;
        pipelineDesc.pipelineLayout = layout.get();
        pipelineDesc.computeShader = computeShader.get();
        // Given to both kinds of shader. Vulkan ignores a map entry whose ID the shader doesn't
        // declare, so one that reads the push constants isn't affected.
        pipelineDesc.specConstants = &elementConstant;
        pipelineDesc.specConstantsCount = 1;
        auto pipeline = device->createComputePipeline(pipelineDesc);

        const SampleParams params = {arrayIndex, u, v, 0.0f};
        run([&](RenderCommandList& cl) {
            cl.barriers(RenderBarrierStage::COMPUTE, RenderBufferBarrier{output.get(), RenderBufferAccess::WRITE});
            cl.setPipeline(pipeline.get());
            cl.setComputePipelineLayout(layout.get());
            cl.setComputePushConstants(0, &params);
            cl.setComputeDescriptorSet(set, 0);
            // One group is enough, as a single texel is wanted.
            cl.dispatch(1, 1, 1);
            cl.barriers(RenderBarrierStage::COPY, RenderBufferBarrier{output.get(), RenderBufferAccess::READ});
            cl.copyBuffer(readback.get(), output.get());
        });
        const std::vector<float> texel = readBuffer<float>(readback.get(), 4);
        return {texel[0], texel[1], texel[2], texel[3]};
    }

    // Nearest filtering returns one stored texel without blending in its neighbours, so the tests
    // can compute the expected colour exactly. Clamping keeps coordinates from wrapping to the
    // opposite edge.
    std::unique_ptr<RenderSampler> pointSampler() {
        RenderSamplerDesc desc;
        desc.minFilter = desc.magFilter = RenderFilter::NEAREST;
        desc.mipmapMode = RenderMipmapMode::NEAREST;
        desc.addressU = desc.addressV = desc.addressW = RenderTextureAddressMode::CLAMP;
        return device->createSampler(desc);
    }
};

TEST_F(VulkanSampleTest, TextureBoundAtAFlatIndexIsTheOneSampled) {
    std::vector<std::unique_ptr<RenderTexture>> textures;
    for (uint32_t k = 0; k < 4; k++) {
        // Red is the lowest byte. For k = 1 red is 70, green 205 and blue 40, packed as
        // 0xFF28CD46; up to k = 3 each channel stays within its byte.
        const uint32_t c = 0xFF000000u | (k * 40u) << 16 | (255 - k * 50u) << 8 | (k * 60u + 10);
        // The second texel has its colour bits flipped and its alpha kept, so reading the wrong
        // texel of the right texture also fails.
        textures.push_back(solidTexture({c, c ^ 0x00FFFFFF, c, c}));
    }
    auto sampler = pointSampler();
    RenderDescriptorSetBuilder setBuilder;
    setBuilder.begin();
    setBuilder.addReadWriteStructuredBuffer(0);
    const uint32_t samplerSlot = setBuilder.addSampler(1);
    const uint32_t textureBase = setBuilder.addTexture(2, 4);
    setBuilder.end();
    EXPECT_EQ(samplerSlot, 1u);
    EXPECT_EQ(textureBase, 2u);
    auto set = setBuilder.create(device.get());
    set->setSampler(samplerSlot, sampler.get());
    // Written out of order, so a wrong element shows as a wrong colour.
    const uint32_t order[4] = {2, 0, 3, 1};
    // Writes use the flat index, textureBase + k, while the shader is later given k alone.
    for (uint32_t k : order) set->setTexture(textureBase + k, textures[k].get(), RenderTextureLayout::SHADER_READ);

    for (uint32_t k = 0; k < 4; k++) {
        // Texel (1, 0) holds the inverted colour.
        const std::array<float, 4> texel =
            sampleThrough(set.get(), setBuilder, sample_texture_cs, sizeof(sample_texture_cs), k, 0.75f, 0.25f);
        // Rebuilds the colour and inverts it. For k = 1 red becomes 255 - 70 = 185, so the shader
        // should read 185 / 255.
        const uint32_t c = (0xFF000000u | (k * 40u) << 16 | (255 - k * 50u) << 8 | (k * 60u + 10)) ^ 0x00FFFFFF;
        EXPECT_FLOAT_EQ(texel[0], float(c & 0xFF) / 255.0f) << "texture " << k;
        EXPECT_FLOAT_EQ(texel[1], float((c >> 8) & 0xFF) / 255.0f) << "texture " << k;
        EXPECT_FLOAT_EQ(texel[2], float((c >> 16) & 0xFF) / 255.0f) << "texture " << k;
        EXPECT_FLOAT_EQ(texel[3], 1.0f);
    }
}

TEST_F(VulkanSampleTest, BoundlessRangeWithinTheDeviceLimits) {
    // A bindless texture array of 8192 declared, 100 held per set and seen by
    // the shader. Without descriptor indexing the layer makes it a fixed array
    // within the device's per-stage limits.
    const RenderDeviceCapabilities& caps = device->getCapabilities();
    // The set is built with 100 textures and element 90 is read, so a device with a lower limit
    // can't run the rest.
    ASSERT_GE(caps.maxBoundlessTextures, 100u);
    RenderDescriptorSetBuilder setBuilder;
    setBuilder.begin();
    setBuilder.addReadWriteStructuredBuffer(0);
    const uint32_t samplerSlot = setBuilder.addSampler(1);
    // Added last, because Vulkan allows a variable-sized array only at the highest binding number
    // of a set.
    const uint32_t textureBase = setBuilder.addTexture(2, 8192);
    setBuilder.end(true, 100);
    auto set = setBuilder.create(device.get());
    auto* vulkanSet = static_cast<VulkanDescriptorSet*>(set.get());
    // Entry 2 is the texture array, after the buffer and the sampler. The reference points into
    // the layout the set holds, so the set has to stay alive while it is used.
    const VkDescriptorSetLayoutBinding& binding = vulkanSet->setLayout->setBindings[2];
    if (caps.descriptorIndexing) {
        EXPECT_EQ(binding.descriptorCount, 8192u);
    } else {
        EXPECT_EQ(binding.descriptorCount, caps.maxBoundlessTextures);
        // The buffer, the texture array and the colour attachments fit the resource limit.
        EXPECT_LE(binding.descriptorCount + 1 + 8,
                  static_cast<VulkanDevice*>(device.get())->physicalDeviceProperties.limits.maxPerStageResources);
    }

    auto sampler = pointSampler();
    set->setSampler(samplerSlot, sampler.get());
    auto background = solidTexture({0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u});
    // Opaque green against the black background: one channel, green, tells the marked element from
    // the others.
    auto marked = solidTexture({0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u});
    for (uint32_t i = 0; i < binding.descriptorCount; i++) {
        set->setTexture(textureBase + i, i == 90 ? marked.get() : background.get(), RenderTextureLayout::SHADER_READ);
    }
    // Read through a dynamic index, as bindless rendering does.
    const std::array<float, 4> hit = sampleThrough(set.get(), setBuilder, sample_texture_bindless_cs,
                                                   sizeof(sample_texture_bindless_cs), 90, 0.5f, 0.5f);
    // Exact comparison works here, as the stored bytes 255 and 0 convert to exactly 1.0 and 0.0.
    EXPECT_EQ(hit[1], 1.0f);
    EXPECT_EQ(hit[0], 0.0f);
    // Reading the neighbour shows that the index is followed. A shader that fetched element 90
    // regardless would pass the first check but not this one.
    const std::array<float, 4> miss = sampleThrough(set.get(), setBuilder, sample_texture_bindless_cs,
                                                    sizeof(sample_texture_bindless_cs), 89, 0.5f, 0.5f);
    EXPECT_EQ(miss[1], 0.0f);
}

TEST_F(VulkanSampleTest, TextureViewsSwizzleTheirComponents) {
    // Four different channel values, red 0x10, green 0x20, blue 0x40 and alpha 0x80, so each
    // swizzle leaves a visible trace.
    auto texture = solidTexture({0x80402010u, 0x80402010u, 0x80402010u, 0x80402010u});
    RenderTextureViewDesc viewDesc;
    viewDesc.format = RenderFormat::R8G8B8A8_UNORM;
    viewDesc.dimension = RenderTextureViewDimension::TEXTURE_2D;
    viewDesc.mipLevels = 0xFFFFFFFFu;
    viewDesc.arraySize = 0xFFFFFFFFu;
    // Listed as the sources for red, green, blue and alpha: red takes blue, green keeps its own,
    // blue takes red and alpha is fixed at one. The stored texel should read as 0x40, 0x20, 0x10
    // and full alpha.
    viewDesc.componentMapping = {RenderSwizzle::B, RenderSwizzle::IDENTITY, RenderSwizzle::R, RenderSwizzle::ONE};
    auto view = texture->createTextureView(viewDesc);
    auto sampler = pointSampler();
    RenderDescriptorSetBuilder setBuilder;
    setBuilder.begin();
    setBuilder.addReadWriteStructuredBuffer(0);
    const uint32_t samplerSlot = setBuilder.addSampler(1);
    const uint32_t textureBase = setBuilder.addTexture(2, 4);
    setBuilder.end();
    auto set = setBuilder.create(device.get());
    set->setSampler(samplerSlot, sampler.get());
    for (uint32_t k = 0; k < 4; k++) {
        // The same texture fills all four elements, and just element 1 goes through the view. Any
        // difference between the two reads below therefore comes from the view.
        set->setTexture(textureBase + k, texture.get(), RenderTextureLayout::SHADER_READ,
                        k == 1 ? view.get() : nullptr);
    }
    const std::array<float, 4> plain =
        sampleThrough(set.get(), setBuilder, sample_texture_cs, sizeof(sample_texture_cs), 0, 0.5f, 0.5f);
    const std::array<float, 4> swizzled =
        sampleThrough(set.get(), setBuilder, sample_texture_cs, sizeof(sample_texture_cs), 1, 0.5f, 0.5f);
    // The plain read fixes the unswizzled values first, since the swizzled ones are compared with
    // it.
    EXPECT_FLOAT_EQ(plain[0], 0x10 / 255.0f);
    EXPECT_FLOAT_EQ(plain[2], 0x40 / 255.0f);
    EXPECT_FLOAT_EQ(swizzled[0], plain[2]);
    EXPECT_FLOAT_EQ(swizzled[1], plain[1]);
    EXPECT_FLOAT_EQ(swizzled[2], plain[0]);
    // The stored alpha is 0x80, about 0.5, so 1.0 can only come from the view's constant one.
    EXPECT_FLOAT_EQ(swizzled[3], 1.0f);
}
