// Root signatures as values: golden descriptions of the layouts the back end
// builds, and the root indices command lists bind by.
#include "d3d12/d3d12_root_signature_logic.h"
#include "render_interface_builders.h"

#include <gtest/gtest.h>

#include <map>

using namespace tavel;

namespace {

namespace K = D3D12RootKind;
namespace R = D3D12RangeKind;
using Type = RenderDescriptorRangeType;

// Immutable samplers in tests are tags that name their descriptions.
struct FakeSampler : RenderSampler {
    RenderSamplerDesc desc;
};
// Passed to d3d12RootSignatureValues as a callback, so the logic can read a sampler's description
// without knowing its concrete type. The cast is unchecked: every immutable sampler in these tests
// must be a FakeSampler.
const RenderSamplerDesc& descOf(const RenderSampler* sampler) {
    return static_cast<const FakeSampler*>(sampler)->desc;
}

D3D12RootParameterValues constants(uint32_t reg, uint32_t space, uint32_t values) {
    return {K::CONSTANTS_32BIT, reg, space, values, {}};
}
// A table has no register or space of its own; those belong to its ranges. Hence the three zeros.
D3D12RootParameterValues table(std::vector<D3D12RangeValues> ranges) {
    return {K::DESCRIPTOR_TABLE, 0, 0, 0, std::move(ranges)};
}

// Root parameters have a fixed order: push constants, then for each set its view table and its
// sampler table, then root descriptors. Command lists bind by these indices, so a change of order
// must reach the recorded indices too.
TEST(D3D12RootSignature, PushConstantsThenSetTablesThenRootDescriptors) {
    // P0, P1; S0 with textures and samplers; S1 with only a constant buffer; one root CBV.
    RenderPushConstantRange push[2];
    push[0].binding = 0;
    push[0].set = 0;
    // 6 bytes round up to 2 root constants, and the 64 bytes below make 16. The binding becomes
    // the register and the set becomes the space.
    push[0].size = 6;
    push[1].binding = 1;
    push[1].set = 2;
    push[1].size = 64;
    // Views and samplers alternate on purpose. Direct3D 12 doesn't allow samplers in a table with
    // other descriptors, so the set must be split in two.
    RenderDescriptorRange s0[] = {{Type::TEXTURE, 4, 0, nullptr},
                                  {Type::SAMPLER, 2, 4, nullptr},
                                  {Type::READ_WRITE_TEXTURE, 1, 6, nullptr},
                                  {Type::SAMPLER, 1, 7, nullptr}};
    RenderDescriptorRange s1[] = {{Type::CONSTANT_BUFFER, 1, 0, nullptr}};
    RenderDescriptorSetDesc sets[2];
    sets[0].descriptorRanges = s0;
    sets[0].descriptorRangesCount = 4;
    sets[1].descriptorRanges = s1;
    sets[1].descriptorRangesCount = 1;
    RenderRootDescriptorDesc roots[] = {{3, 1, RenderRootDescriptorType::CONSTANT_BUFFER},
                                        {5, 0, RenderRootDescriptorType::UNORDERED_ACCESS}};
    RenderPipelineLayoutDesc desc;
    desc.pushConstantRanges = push;
    desc.pushConstantRangesCount = 2;
    desc.descriptorSetDescs = sets;
    desc.descriptorSetDescsCount = 2;
    desc.rootDescriptorDescs = roots;
    desc.rootDescriptorDescsCount = 2;
    desc.allowInputLayout = true;

    const D3D12RootSignatureValues v = d3d12RootSignatureValues(desc, descOf);
    // The last number of a range is its offset within its own table. The read-write texture
    // follows 4 textures, so its offset is 4; the second sampler range follows 2 samplers, so its
    // offset is 2, whatever stood between them in the set.
    const std::vector<D3D12RootParameterValues> want = {
        constants(0, 0, 2),
        constants(1, 2, 16),
        table({{R::SRV, 4, 0, 0, 0}, {R::UAV, 1, 6, 0, 4}}),
        table({{R::SAMPLER, 2, 4, 0, 0}, {R::SAMPLER, 1, 7, 0, 2}}),
        table({{R::CBV, 1, 0, 1, 0}}),
        {K::CBV, 3, 1, 0, {}},
        {K::UAV, 5, 0, 0, {}},
    };
    EXPECT_EQ(v.parameters, want);
    EXPECT_EQ(v.setViewRootIndices, (std::vector<uint32_t>{2, 4}));
    // Set 1 has no samplers, yet 5 is recorded: the index that its sampler table would have had.
    // That slot belongs to the first root descriptor, so an entry here doesn't prove that a
    // sampler table exists.
    EXPECT_EQ(v.setSamplerRootIndices, (std::vector<uint32_t>{3, 5}));
    ASSERT_EQ(v.rootDescriptorRootIndicesAndTypes.size(), 2u);
    // Two push constants and three tables come first, so root descriptors start at index 5.
    EXPECT_EQ(v.rootDescriptorRootIndicesAndTypes[0].first, 5u);
    EXPECT_EQ(v.rootDescriptorRootIndicesAndTypes[1].first, 6u);
    EXPECT_EQ(v.rootDescriptorRootIndicesAndTypes[1].second, RenderRootDescriptorType::UNORDERED_ACCESS);
    EXPECT_EQ(v.rootCount, 7u);
    EXPECT_EQ(v.setCount, 2u);
    EXPECT_EQ(v.flags, D3D12RootFlagAllowInputLayout);
    EXPECT_TRUE(v.staticSamplers.empty());
    ASSERT_EQ(v.pushConstantRanges.size(), 2u);
    // The stored ranges keep their size in bytes, not the 16 values used in the parameter.
    EXPECT_EQ(v.pushConstantRanges[1].size, 64u);
}

TEST(D3D12RootSignature, EmptyDescriptionHasNoParameters) {
    RenderPipelineLayoutDesc desc;
    desc.isLocal = true;
    const D3D12RootSignatureValues v = d3d12RootSignatureValues(desc, descOf);
    EXPECT_TRUE(v.parameters.empty());
    EXPECT_TRUE(v.staticSamplers.empty());
    EXPECT_EQ(v.rootCount, 0u);
    EXPECT_EQ(v.flags, D3D12RootFlagLocal);
}

// Samplers given with the layout are baked into the root signature. They take no descriptor heap
// space and therefore no table, but keep the register and space they would have had.
TEST(D3D12RootSignature, ImmutableSamplersBecomeStaticSamplersWithoutTables) {
    FakeSampler white, clamp;
    white.desc.borderColor = RenderBorderColor::OPAQUE_WHITE;
    white.desc.shaderVisibility = RenderShaderVisibility::PIXEL;
    clamp.desc.addressU = RenderTextureAddressMode::CLAMP;
    clamp.desc.borderColor = RenderBorderColor::TRANSPARENT_BLACK;
    clamp.desc.shaderVisibility = RenderShaderVisibility::VERTEX;
    const RenderSampler* both[] = {&white, &clamp};

    RenderDescriptorRange onlyImmutable[] = {{Type::SAMPLER, 2, 3, both}};
    // The range count limits how many samplers are read: with a count of 1, only the first of the
    // two is used.
    RenderDescriptorRange withTextures[] = {{Type::TEXTURE, 2, 0, nullptr}, {Type::SAMPLER, 1, 9, both}};
    RenderDescriptorSetDesc sets[2];
    sets[0].descriptorRanges = onlyImmutable;
    sets[0].descriptorRangesCount = 1;
    sets[1].descriptorRanges = withTextures;
    sets[1].descriptorRangesCount = 2;
    RenderPipelineLayoutDesc desc;
    desc.descriptorSetDescs = sets;
    desc.descriptorSetDescsCount = 2;

    const D3D12RootSignatureValues v = d3d12RootSignatureValues(desc, descOf);
    // Set 0 adds no parameter, so set 1 starts at index 0 as well. Its texture table takes that
    // slot, which leaves 1 as the next index for samplers.
    EXPECT_EQ(v.setViewRootIndices, (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(v.setSamplerRootIndices, (std::vector<uint32_t>{0, 1}));
    ASSERT_EQ(v.parameters.size(), 1u);
    EXPECT_EQ(v.parameters[0], table({{R::SRV, 2, 0, 1, 0}}));
    // Two from the first set and one from the second. They share one list across sets, told apart
    // by register and space.
    ASSERT_EQ(v.staticSamplers.size(), 3u);
    EXPECT_EQ(v.staticSamplers[0].borderColor, D3D12StaticBorderOpaqueWhite);
    // 5 is the Direct3D 12 value for pixel visibility, 1 below is vertex visibility, and address
    // mode 3 is clamp.
    EXPECT_EQ(v.staticSamplers[0].visibility, 5u);
    EXPECT_EQ(v.staticSamplers[0].shaderRegister, 3u);
    EXPECT_EQ(v.staticSamplers[0].registerSpace, 0u);
    EXPECT_EQ(v.staticSamplers[1].borderColor, D3D12StaticBorderTransparentBlack);
    EXPECT_EQ(v.staticSamplers[1].visibility, 1u);
    EXPECT_EQ(v.staticSamplers[1].sampler.addressU, 3u);
    EXPECT_EQ(v.staticSamplers[2].shaderRegister, 9u);
    EXPECT_EQ(v.staticSamplers[2].registerSpace, 1u);
    EXPECT_EQ(v.staticSamplers[2].sampler.maxAnisotropy, 1u);
}

// In a boundless set the last range loses its fixed count of 8192 and becomes unbounded. Only the
// last range can be open-ended, because nothing could be placed after it at a known offset.
TEST(D3D12RootSignature, BoundlessLastRangeIsUnbounded) {
    RenderDescriptorSetBuilder set;
    set.begin();
    set.addConstantBuffer(0);
    set.addTexture(1, 8192);
    set.end(true, 8192);
    RenderPipelineLayoutBuilder layout;
    layout.begin(false, true);
    layout.addPushConstant(0, 0, 6, RenderShaderStageFlag::PIXEL);
    layout.addDescriptorSet(set);
    layout.end();

    const D3D12RootSignatureValues v = d3d12RootSignatureValues(layout.layoutDesc, descOf);
    ASSERT_EQ(v.parameters.size(), 2u);
    EXPECT_EQ(v.parameters[0], constants(0, 0, 2));
    // The texture range still starts at offset 1, behind the one constant buffer.
    EXPECT_EQ(v.parameters[1], table({{R::CBV, 1, 0, 0, 0}, {R::SRV, D3D12RangeUnbounded, 1, 0, 1}}));
    EXPECT_EQ(v.flags, D3D12RootFlagAllowInputLayout);
}

} // namespace
