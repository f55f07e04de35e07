// Descriptor-set and pipeline-layout builders, and the flat descriptor index
// tables the Vulkan set layout derives from their descriptions.
#include "render_interface_builders.h"
#include "vulkan/vulkan_descriptor_set.h"
#include "vulkan/vulkan_device.h"
#include "vulkan_test_fixture.h"

using namespace tavel;
using gfx_test::VulkanTest;

// Checks the descriptor-set and pipeline-layout builders by comparing the descriptions they gather
// with the Vulkan objects made from them. A set builder is driven in the order begin, add calls,
// end, create, and each add returns the flat index of its range's first descriptor. The layout
// keeps one table entry per flat index, which leads back to the binding and the element inside it.
// The layout builder takes whole set descriptions in the same way and has to own copies of them,
// since callers may pass short-lived ones.
class VulkanBuilderTest : public VulkanTest {};

TEST_F(VulkanBuilderTest, FlatIndicesFollowRangeOrderAndRestartOnBegin) {
    auto sampler = device->createSampler(RenderSamplerDesc());
    RenderDescriptorSetBuilder builder;
    builder.begin();
    // A range takes as many flat indices as it has descriptors: the buffer gets 0, the four
    // textures 1 to 4, the read-write texture 5 and the sampler 6.
    EXPECT_EQ(builder.addConstantBuffer(0), 0u);
    EXPECT_EQ(builder.addTexture(1, 4), 1u);
    EXPECT_EQ(builder.addReadWriteTexture(2), 5u);
    EXPECT_EQ(builder.addImmutableSampler(3, sampler.get()), 6u);
    builder.end();
    ASSERT_EQ(builder.descriptorSetDesc.descriptorRangesCount, 4u);
    EXPECT_EQ(builder.descriptorSetDesc.descriptorRanges[1].binding, 1u);
    EXPECT_EQ(builder.descriptorSetDesc.descriptorRanges[3].immutableSampler[0], sampler.get());

    // The Vulkan layout turns flat index 3 back into binding 1, element 2.
    VulkanDescriptorSetLayout layout(static_cast<VulkanDevice*>(device.get()), builder.descriptorSetDesc);
    // One entry per descriptor, not per range: 1 + 4 + 1 + 1 = 7. The lookups below index up to 6,
    // so a shorter table must stop the test here.
    ASSERT_EQ(layout.descriptorIndexBases.size(), 7u);
    EXPECT_EQ(layout.setBindings[layout.descriptorBindingIndices[3]].binding, 1u);
    // The base stored for flat index 3 is 1, where the texture range starts, so the element is 3 -
    // 1 = 2.
    EXPECT_EQ(3 - layout.descriptorIndexBases[3], 2u);
    EXPECT_EQ(layout.setBindings[layout.descriptorBindingIndices[6]].binding, 3u);
    EXPECT_EQ(layout.setBindings[layout.descriptorBindingIndices[6]].descriptorType, VK_DESCRIPTOR_TYPE_SAMPLER);
    EXPECT_NE(layout.setBindings[3].pImmutableSamplers, nullptr);

    // A second begin drops the four earlier ranges. The texture then gets index 0 although its
    // binding is 7, as flat indices depend on the order of adding and not on binding numbers.
    builder.begin();
    EXPECT_EQ(builder.addTexture(7), 0u);
    builder.end();
    EXPECT_EQ(builder.descriptorSetDesc.descriptorRangesCount, 1u);
    EXPECT_NE(builder.create(device.get()), nullptr);
}

TEST_F(VulkanBuilderTest, EachImmutableSamplerRangePointsAtItsOwnSamplers) {
    RenderSamplerDesc nearest;
    nearest.minFilter = nearest.magFilter = RenderFilter::NEAREST;
    auto samplerA = device->createSampler(nearest);
    auto samplerB = device->createSampler(RenderSamplerDesc());
    RenderDescriptorSetBuilder builder;
    builder.begin();
    builder.addImmutableSampler(0, samplerA.get());
    builder.addImmutableSampler(1, samplerB.get());
    builder.end();
    VulkanDescriptorSetLayout layout(static_cast<VulkanDevice*>(device.get()), builder.descriptorSetDesc);
    // The pointer check below reads both entries, so their number has to be right first.
    ASSERT_EQ(layout.setBindings.size(), 2u);
    // Both bindings point into one scratch list of the layout's thread; each at its own entry.
    EXPECT_EQ(layout.setBindings[1].pImmutableSamplers - layout.setBindings[0].pImmutableSamplers, 1);
    EXPECT_NE(layout.vk, VkDescriptorSetLayout(VK_NULL_HANDLE));
}

TEST_F(VulkanBuilderTest, LayoutBuilderKeepsCopiesOfTemporaryDescriptions) {
    auto sampler = device->createSampler(RenderSamplerDesc());
    RenderPipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin();
    EXPECT_EQ(layoutBuilder.addPushConstant(0, 0, 16, RenderShaderStageFlag::COMPUTE), 0u);
    // Many sets from temporaries, enough to make the range storage grow.
    for (uint32_t set = 0; set < 8; set++) {
        // A range points to an array of sampler pointers, so a copy of the range alone would still
        // refer to this loop-local array. The builder has to copy the array too.
        const RenderSampler* samplers[1] = {sampler.get()};
        std::vector<RenderDescriptorRange> ranges(3);
        ranges[0].type = RenderDescriptorRangeType::TEXTURE;
        // The count differs for each set, 1 to 8, so a copy that ended up with another set's
        // ranges is noticed below.
        ranges[0].count = set + 1;
        ranges[0].binding = 0;
        ranges[1].type = RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER;
        ranges[1].count = 1;
        ranges[1].binding = 1;
        ranges[2].type = RenderDescriptorRangeType::SAMPLER;
        ranges[2].count = 1;
        ranges[2].binding = 2;
        ranges[2].immutableSampler = samplers;
        RenderDescriptorSetDesc desc;
        desc.descriptorRanges = ranges.data();
        desc.descriptorRangesCount = 3;
        EXPECT_EQ(layoutBuilder.addDescriptorSet(desc), set);
        // The caller's ranges and sampler array die here.
        ranges.assign(3, RenderDescriptorRange());
        // With the entry cleared, a builder that had kept the caller's pointer can't pass by
        // finding the old value still in place.
        samplers[0] = nullptr;
    }
    layoutBuilder.end();
    const RenderPipelineLayoutDesc& desc = layoutBuilder.layoutDesc;
    ASSERT_EQ(desc.descriptorSetDescsCount, 8u);
    // No root descriptor was added, so the description holds a null pointer with a zero count.
    EXPECT_EQ(desc.rootDescriptorDescs, nullptr);
    EXPECT_EQ(desc.rootDescriptorDescsCount, 0u);
    for (uint32_t set = 0; set < 8; set++) {
        const RenderDescriptorSetDesc& copy = desc.descriptorSetDescs[set];
        ASSERT_EQ(copy.descriptorRangesCount, 3u);
        EXPECT_EQ(copy.descriptorRanges[0].count, set + 1);
        EXPECT_EQ(copy.descriptorRanges[1].type, RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER);
        EXPECT_EQ(copy.descriptorRanges[2].immutableSampler[0], sampler.get());
    }
    auto layout = layoutBuilder.create(device.get());
    EXPECT_NE(static_cast<VulkanPipelineLayout*>(layout.get())->vk, VkPipelineLayout(VK_NULL_HANDLE));

    // A builder with nothing added must give null and zero for its push constants.
    RenderPipelineLayoutBuilder empty;
    empty.begin();
    empty.end();
    EXPECT_EQ(empty.layoutDesc.pushConstantRanges, nullptr);
    EXPECT_EQ(empty.layoutDesc.pushConstantRangesCount, 0u);
}

TEST_F(VulkanBuilderTest, DescriptorPoolsAreSizedPerType) {
    RenderDescriptorSetBuilder builder;
    builder.begin();
    // Textures come in two ranges, 2 and 3, with a buffer between them, so the set needs five
    // texture descriptors and one constant buffer from its pool.
    builder.addTexture(0, 2);
    builder.addConstantBuffer(1);
    builder.addTexture(2, 3);
    builder.end();
    auto set = builder.create(device.get());
    auto* vulkanSet = static_cast<VulkanDescriptorSet*>(set.get());
    EXPECT_NE(vulkanSet->vk, VkDescriptorSet(VK_NULL_HANDLE));
    // 2 + 1 + 3 = 6 flat indices over the three ranges.
    EXPECT_EQ(vulkanSet->setLayout->descriptorIndexBases.size(), 6u);

    // Each set gets a pool of its own sized type by type: large counts of
    // every type fit (the validation layer checks the allocation against it).
    RenderDescriptorSetBuilder large;
    large.begin();
    large.addTexture(0, 48);
    large.addConstantBuffer(1, 12);
    large.addStructuredBuffer(2, 20);
    large.end();
    auto big = large.create(device.get());
    auto* bigSet = static_cast<VulkanDescriptorSet*>(big.get());
    ASSERT_NE(bigSet->vk, VkDescriptorSet(VK_NULL_HANDLE));
    EXPECT_NE(bigSet->descriptorPool, VkDescriptorPool(VK_NULL_HANDLE));
    // The first set is still held here, so the two pools are compared while both sets exist.
    EXPECT_NE(bigSet->descriptorPool, vulkanSet->descriptorPool);
}
