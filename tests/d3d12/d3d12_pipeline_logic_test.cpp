// Graphics pipeline state values: the translations of the layer's enumerations
// and golden descriptions of the pipelines the renderer makes.
#include "d3d12/d3d12_logic.h"
#include "d3d12/d3d12_pipeline_logic.h"

#include <gtest/gtest.h>

using namespace tavel;

namespace {

TEST(D3D12Pipelines, EnumerationTranslations) {
    // The numbers on the right are Direct3D's own enumeration values, written out so that the test
    // needs none of its headers. Mostly the ends of each table are checked, where a shifted entry
    // would show.
    EXPECT_EQ(d3d12Blend(RenderBlend::ZERO), 1u);
    EXPECT_EQ(d3d12Blend(RenderBlend::SRC_ALPHA_SAT), 11u);
    EXPECT_EQ(d3d12Blend(RenderBlend::BLEND_FACTOR), 14u);
    EXPECT_EQ(d3d12Blend(RenderBlend::INV_SRC1_ALPHA), 19u);
    EXPECT_EQ(d3d12Blend(RenderBlend::UNKNOWN), 1u);
    // A value outside the enumeration gets the same fallback as UNKNOWN, so a bad cast cannot read
    // past the end of a table.
    EXPECT_EQ(d3d12Blend(static_cast<RenderBlend>(40)), 1u);
    EXPECT_EQ(d3d12BlendOp(RenderBlendOperation::MAX), 5u);
    EXPECT_EQ(d3d12BlendOp(RenderBlendOperation::UNKNOWN), 1u);
    EXPECT_EQ(d3d12LogicOp(RenderLogicOperation::CLEAR), 0u);
    EXPECT_EQ(d3d12LogicOp(RenderLogicOperation::OR_INVERTED), 15u);
    EXPECT_EQ(d3d12LogicOp(RenderLogicOperation::UNKNOWN), 0u);
    EXPECT_EQ(d3d12StencilOp(RenderStencilOp::DECREMENT_AND_WRAP), 8u);
    EXPECT_EQ(d3d12StencilOp(RenderStencilOp::UNKNOWN), 1u);
    EXPECT_EQ(d3d12Topology(RenderPrimitiveTopology::TRIANGLE_STRIP), 5u);
    // Direct3D 12 has no fan here, so the topology is 0, undefined, while the topology type below
    // is still 3, triangle.
    EXPECT_EQ(d3d12Topology(RenderPrimitiveTopology::TRIANGLE_FAN), 0u);
    EXPECT_EQ(d3d12TopologyType(RenderPrimitiveTopology::LINE_STRIP), 2u);
    EXPECT_EQ(d3d12TopologyType(RenderPrimitiveTopology::TRIANGLE_FAN), 3u);
    EXPECT_EQ(d3d12TopologyType(RenderPrimitiveTopology::UNKNOWN), 0u);
    EXPECT_EQ(toD3D12ComparisonFunc(RenderComparisonFunction::ALWAYS), 8u);
    EXPECT_EQ(toD3D12ComparisonFunc(static_cast<RenderComparisonFunction>(9)), D3D12ComparisonNever);
}

TEST(D3D12Pipelines, DepthOnlyPipeline) {
    // Only the fields that matter are set. What is checked beyond them, such as the triangle list
    // topology of 4, comes from the description's defaults.
    RenderGraphicsPipelineDesc desc;
    desc.renderTargetCount = 0;
    desc.depthTargetFormat = RenderFormat::D32_FLOAT_S8_UINT;
    desc.depthEnabled = true;
    desc.depthWriteEnabled = true;
    desc.depthFunction = RenderComparisonFunction::LESS;
    desc.cullMode = RenderCullMode::BACK;
    desc.frontFace = RenderFrontFace::COUNTER_CLOCKWISE;
    desc.depthBias = -4;
    // The mask is wider than the 8 bits Direct3D keeps; the upper bit is cut off and 0x1F3 becomes
    // 0xF3.
    desc.stencilReadMask = 0x1F3;
    desc.stencilReference = 7;
    const D3D12GraphicsPipelineValues v = d3d12GraphicsPipelineValues(desc);
    EXPECT_TRUE(v.valid);
    EXPECT_EQ(v.renderTargetCount, 0u);
    EXPECT_EQ(v.depthStencilFormat, 20u); // D32_FLOAT_S8X24_UINT
    EXPECT_TRUE(v.depthEnable && v.depthWriteAll);
    EXPECT_EQ(v.depthFunc, 2u);
    EXPECT_EQ(v.cullMode, 3u);
    EXPECT_TRUE(v.frontCounterClockwise);
    EXPECT_EQ(v.depthBias, -4);
    EXPECT_EQ(v.stencilReadMask, 0xF3);
    EXPECT_EQ(v.stencilReference, 7u);
    EXPECT_EQ(v.topology, 4u);
    EXPECT_EQ(v.topologyType, 3u);
    // Strip cutting applies to strips only, so the default list topology leaves it off.
    EXPECT_EQ(v.stripCut, D3D12StripCutDisabled);
}

TEST(D3D12Pipelines, InstancedInputsBlendingAndStrips) {
    RenderInputSlot slots[] = {{0, 24, RenderInputSlotClassification::PER_VERTEX_DATA},
                               {1, 16, RenderInputSlotClassification::PER_INSTANCE_DATA}};
    // The fifth value of an element names its slot and the sixth its byte offset. COLOR uses slot
    // 1, which advances by instance; NORMAL names slot 5, which is not in the list above.
    RenderInputElement elements[] = {{"POSITION", 0, 0, RenderFormat::R32G32B32_FLOAT, 0, 0},
                                     {"TEXCOORD", 0, 1, RenderFormat::R32G32_FLOAT, 0, 12},
                                     {"COLOR", 1, 2, RenderFormat::R8G8B8A8_UNORM, 1, 0},
                                     {"NORMAL", 0, 3, RenderFormat::R16G16_FLOAT, 5, 0}};
    RenderGraphicsPipelineDesc desc;
    desc.inputSlots = slots;
    desc.inputSlotsCount = 2;
    desc.inputElements = elements;
    desc.inputElementsCount = 4;
    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_STRIP;
    desc.renderTargetCount = 2;
    desc.renderTargetFormat[0] = RenderFormat::B8G8R8A8_UNORM;
    desc.renderTargetFormat[1] = RenderFormat::R16G16B16A16_FLOAT;
    desc.renderTargetBlend[0].blendEnabled = true;
    desc.renderTargetBlend[0].srcBlend = RenderBlend::SRC_ALPHA;
    desc.renderTargetBlend[0].dstBlend = RenderBlend::INV_SRC_ALPHA;
    desc.renderTargetBlend[0].renderTargetWriteMask = 0x7;
    desc.logicOpEnabled = false;
    desc.cullMode = RenderCullMode::NONE;
    RenderMultisampling ms;
    ms.sampleCount = 4;
    desc.multisampling = ms;
    // Each face gets a single field here and the other face is left alone, so front and back
    // values that were swapped would show below.
    desc.stencilFrontFace.passOp = RenderStencilOp::REPLACE;
    desc.stencilBackFace.compareFunction = RenderComparisonFunction::EQUAL;

    const D3D12GraphicsPipelineValues v = d3d12GraphicsPipelineValues(desc);
    ASSERT_EQ(v.inputElements.size(), 4u);
    EXPECT_FALSE(v.inputElements[0].perInstance);
    EXPECT_EQ(v.inputElements[1].alignedByteOffset, 12u);
    EXPECT_EQ(v.inputElements[1].format, 16u);
    EXPECT_TRUE(v.inputElements[2].perInstance);
    // The rate is 1 for instance data and 0 for vertex data; Direct3D rejects any other rate for
    // vertex data.
    EXPECT_EQ(v.inputElements[2].instanceDataStepRate, 1u);
    EXPECT_EQ(v.inputElements[2].semanticIndex, 1u);
    // No slot with that index: per-vertex data.
    EXPECT_FALSE(v.inputElements[3].perInstance);
    EXPECT_EQ(v.inputElements[3].instanceDataStepRate, 0u);
    EXPECT_EQ(v.stripCut, D3D12StripCut0xFFFF);
    EXPECT_EQ(v.topology, 5u);
    EXPECT_EQ(v.renderTargetCount, 2u);
    // DXGI format numbers: 87 is B8G8R8A8_UNORM and 10 is R16G16B16A16_FLOAT.
    EXPECT_EQ(v.renderTargetFormats[0], 87u);
    EXPECT_EQ(v.renderTargetFormats[1], 10u);
    EXPECT_TRUE(v.blend[0].blendEnable);
    EXPECT_EQ(v.blend[0].srcBlend, 5u);
    EXPECT_EQ(v.blend[0].destBlend, 6u);
    EXPECT_EQ(v.blend[0].writeMask, 0x7);
    // The second target was given a format but no blend settings, so it shows the defaults:
    // blending off and a source factor of 2, which is one.
    EXPECT_FALSE(v.blend[1].blendEnable);
    EXPECT_EQ(v.blend[1].srcBlend, 2u);
    EXPECT_EQ(v.sampleCount, 4u);
    EXPECT_EQ(v.cullMode, 1u);
    EXPECT_EQ(v.frontFace.passOp, 3u);
    // The comparison of the front face was not set and keeps its default of 8, always; the back
    // face has the 3 for equal.
    EXPECT_EQ(v.frontFace.func, 8u);
    EXPECT_EQ(v.backFace.func, 3u);
}

TEST(D3D12Pipelines, UnknownCullModeMakesNoState) {
    RenderGraphicsPipelineDesc desc;
    desc.cullMode = RenderCullMode::UNKNOWN;
    // The result is marked invalid instead of falling back to a default as the other translations
    // do, so callers must test valid before they use the rest.
    EXPECT_FALSE(d3d12GraphicsPipelineValues(desc).valid);
    desc.cullMode = static_cast<RenderCullMode>(9);
    EXPECT_FALSE(d3d12GraphicsPipelineValues(desc).valid);
    desc.primitiveTopology = RenderPrimitiveTopology::LINE_STRIP;
    // The same description becomes valid once the cull mode is a known one, so nothing else in it
    // caused the refusals. A line strip gets the cut value too, not only a triangle strip.
    desc.cullMode = RenderCullMode::FRONT;
    const D3D12GraphicsPipelineValues v = d3d12GraphicsPipelineValues(desc);
    EXPECT_TRUE(v.valid);
    EXPECT_EQ(v.stripCut, D3D12StripCut0xFFFF);
    EXPECT_EQ(v.topologyType, 2u);
}

} // namespace
