/*
 * Turns a renderer pipeline description into plain Direct3D 12 numbers without touching a device.
 * The small converters each map one enum and answer an unexpected value with a fixed fallback, so
 * none of them can report an error. d3d12GraphicsPipelineValues calls them field by field; the
 * cull mode is the one input that makes it give up, and it signals that through the valid flag.
 * The result borrows the semantic name strings from the description, so those must outlive it.
 */
#include "d3d12/d3d12_pipeline_logic.h"

#include "d3d12/d3d12_logic.h"
#include "d3d12/d3d12_resource_logic.h"

#include <algorithm>

namespace tavel {

uint32_t d3d12Blend(RenderBlend blend) {
    const uint32_t value = uint32_t(blend);
    // 1 to 11 carry the same number on both sides. From 12 on the result moves up by two, so 12
    // becomes 14 and 17 becomes 19.
    if (value >= 1 && value <= 11) {
        return value;
    }
    if (value >= 12 && value <= 17) {
        return value + 2; // Direct3D 12 leaves 12 and 13 unused
    }
    return 1; // ZERO
}

uint32_t d3d12BlendOp(RenderBlendOperation op) {
    const uint32_t value = uint32_t(op);
    // Out of range falls back to 1, which is ADD.
    return value >= 1 && value <= 5 ? value : 1;
}

uint32_t d3d12LogicOp(RenderLogicOperation op) {
    const uint32_t value = uint32_t(op);
    // The renderer counts from 1 and Direct3D 12 from 0, so 1 becomes 0 and 16 becomes 15. An
    // out-of-range value also gives 0, the same result as 1.
    return value >= 1 && value <= 16 ? value - 1 : 0;
}

uint32_t d3d12StencilOp(RenderStencilOp op) {
    const uint32_t value = uint32_t(op);
    // The fallback 1 is KEEP, which leaves the stencil value as it was.
    return value >= 1 && value <= 8 ? value : 1;
}

uint32_t d3d12Topology(RenderPrimitiveTopology topology) {
    const uint32_t value = uint32_t(topology);
    return value >= 1 && value <= 5 ? value : 0;
}

uint32_t d3d12TopologyType(RenderPrimitiveTopology topology) {
    switch (topology) {
    case RenderPrimitiveTopology::POINT_LIST:
        return 1;
    case RenderPrimitiveTopology::LINE_LIST:
    case RenderPrimitiveTopology::LINE_STRIP:
        return 2;
    // A fan counts as a triangle type here, although d3d12Topology gives it 0.
    case RenderPrimitiveTopology::TRIANGLE_LIST:
    case RenderPrimitiveTopology::TRIANGLE_STRIP:
    case RenderPrimitiveTopology::TRIANGLE_FAN:
        return 3;
    default:
        return 0;
    }
}

namespace {

D3D12StencilFaceValues stencilFace(const RenderStencilFaceDesc& face) {
    D3D12StencilFaceValues v;
    v.failOp = d3d12StencilOp(face.failOp);
    v.depthFailOp = d3d12StencilOp(face.depthFailOp);
    v.passOp = d3d12StencilOp(face.passOp);
    v.func = toD3D12ComparisonFunc(face.compareFunction);
    return v;
}

} // namespace

D3D12GraphicsPipelineValues d3d12GraphicsPipelineValues(const RenderGraphicsPipelineDesc& desc) {
    D3D12GraphicsPipelineValues v;
    switch (desc.cullMode) {
    case RenderCullMode::NONE:
        v.cullMode = 1;
        break;
    case RenderCullMode::FRONT:
        v.cullMode = 2;
        break;
    case RenderCullMode::BACK:
        v.cullMode = 3;
        break;
    default:
        // Returns with valid still false and the other fields at their defaults, so callers must
        // test valid before using anything else.
        return v;
    }
    v.valid = true;
    v.sampleCount = desc.multisampling.sampleCount;
    v.frontCounterClockwise = desc.frontFace == RenderFrontFace::COUNTER_CLOCKWISE;
    v.depthBias = desc.depthBias;
    v.depthBiasClamp = desc.depthBiasClamp;
    v.slopeScaledDepthBias = desc.slopeScaledDepthBias;
    v.depthClipEnable = desc.depthClipEnabled;
    v.alphaToCoverageEnable = desc.alphaToCoverageEnabled;
    // A larger count is cut to the size of the fixed arrays, and the cut count is what
    // renderTargetCount reports. Entries past it keep their zero defaults.
    const uint32_t targets = std::min(desc.renderTargetCount, RenderGraphicsPipelineDesc::MaxRenderTargets);
    for (uint32_t i = 0; i < targets; i++) {
        const RenderBlendDesc& blend = desc.renderTargetBlend[i];
        D3D12BlendTargetValues& out = v.blend[i];
        out.blendEnable = blend.blendEnabled;
        out.srcBlend = d3d12Blend(blend.srcBlend);
        out.destBlend = d3d12Blend(blend.dstBlend);
        out.blendOp = d3d12BlendOp(blend.blendOp);
        out.srcBlendAlpha = d3d12Blend(blend.srcBlendAlpha);
        out.destBlendAlpha = d3d12Blend(blend.dstBlendAlpha);
        out.blendOpAlpha = d3d12BlendOp(blend.blendOpAlpha);
        // The description holds one logic operation for the whole pipeline, so it is repeated for
        // each target.
        out.logicOpEnable = desc.logicOpEnabled;
        out.logicOp = d3d12LogicOp(desc.logicOp);
        out.writeMask = blend.renderTargetWriteMask;
        v.renderTargetFormats[i] = d3d12DxgiFormat(desc.renderTargetFormat[i]);
    }
    v.renderTargetCount = targets;
    v.depthEnable = desc.depthEnabled;
    v.depthWriteAll = desc.depthWriteEnabled;
    v.depthFunc = toD3D12ComparisonFunc(desc.depthFunction);
    v.stencilEnable = desc.stencilEnabled;
    // Direct3D 12 stencil masks are 8 bits wide: 0x1FF becomes 0xFF.
    v.stencilReadMask = uint8_t(desc.stencilReadMask & 0xFF);
    v.stencilWriteMask = uint8_t(desc.stencilWriteMask & 0xFF);
    v.frontFace = stencilFace(desc.stencilFrontFace);
    v.backFace = stencilFace(desc.stencilBackFace);
    for (uint32_t i = 0; i < desc.inputElementsCount; i++) {
        const RenderInputElement& element = desc.inputElements[i];
        D3D12InputElementValues out;
        out.semanticName = element.semanticName;
        out.semanticIndex = element.semanticIndex;
        out.format = d3d12DxgiFormat(element.format);
        out.inputSlot = element.slotIndex;
        out.alignedByteOffset = element.alignedByteOffset;
        // The first slot whose index matches decides the step class. An element whose slot is not
        // listed stays per vertex.
        for (uint32_t s = 0; s < desc.inputSlotsCount; s++) {
            if (desc.inputSlots[s].index == element.slotIndex) {
                out.perInstance = desc.inputSlots[s].classification == RenderInputSlotClassification::PER_INSTANCE_DATA;
                break;
            }
        }
        // Direct3D 12 requires a step rate of 0 for per-vertex data; 1 moves to the next element
        // with each instance.
        out.instanceDataStepRate = out.perInstance ? 1 : 0;
        v.inputElements.push_back(out);
    }
    // In a strip, index 0xFFFF ends the current strip and starts another. Lists have nothing to
    // cut.
    const bool strip = desc.primitiveTopology == RenderPrimitiveTopology::LINE_STRIP ||
                       desc.primitiveTopology == RenderPrimitiveTopology::TRIANGLE_STRIP;
    v.stripCut = strip ? D3D12StripCut0xFFFF : D3D12StripCutDisabled;
    v.topologyType = d3d12TopologyType(desc.primitiveTopology);
    // No depth target is passed on as UNKNOWN directly, without going through the depth view
    // mapping.
    v.depthStencilFormat = desc.depthTargetFormat == RenderFormat::UNKNOWN
                               ? D3D12Dxgi::UNKNOWN
                               : d3d12DepthStencilViewFormat(desc.depthTargetFormat);
    v.topology = d3d12Topology(desc.primitiveTopology);
    v.stencilReference = desc.stencilReference;
    return v;
}

} // namespace tavel
