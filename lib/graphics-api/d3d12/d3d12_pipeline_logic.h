#pragma once
// Graphics pipeline state as plain values, numbered as Direct3D 12 numbers
// them: the cross build fills D3D12_GRAPHICS_PIPELINE_STATE_DESC from it.
#include "render_interface_types.h"

#include <cstdint>
#include <vector>

namespace tavel {

uint32_t d3d12Blend(RenderBlend blend);
uint32_t d3d12BlendOp(RenderBlendOperation op);
uint32_t d3d12LogicOp(RenderLogicOperation op);
uint32_t d3d12StencilOp(RenderStencilOp op);
// 0 (undefined) for TRIANGLE_FAN, which Direct3D 12 cannot draw, and UNKNOWN.
uint32_t d3d12Topology(RenderPrimitiveTopology topology);
// Points 1, lines 2, triangles 3; 0 undefined.
uint32_t d3d12TopologyType(RenderPrimitiveTopology topology);

constexpr uint32_t D3D12StripCutDisabled = 0;
constexpr uint32_t D3D12StripCut0xFFFF = 1;

struct D3D12BlendTargetValues {
    bool blendEnable = false;
    bool logicOpEnable = false;
    uint32_t srcBlend = 0, destBlend = 0, blendOp = 0;
    uint32_t srcBlendAlpha = 0, destBlendAlpha = 0, blendOpAlpha = 0;
    uint32_t logicOp = 0;
    uint8_t writeMask = 0;
};

struct D3D12StencilFaceValues {
    uint32_t failOp = 1, depthFailOp = 1, passOp = 1, func = 1;
};

struct D3D12InputElementValues {
    const char* semanticName = nullptr;
    uint32_t semanticIndex = 0;
    uint32_t format = 0;
    uint32_t inputSlot = 0;
    uint32_t alignedByteOffset = 0;
    bool perInstance = false;
    uint32_t instanceDataStepRate = 0;
};

struct D3D12GraphicsPipelineValues {
    bool valid = false; // false: an unknown cull mode, no pipeline state
    uint32_t sampleCount = 1;
    uint32_t cullMode = 1; // NONE 1, FRONT 2, BACK 3
    bool frontCounterClockwise = false;
    int32_t depthBias = 0;
    float depthBiasClamp = 0.0f;
    float slopeScaledDepthBias = 0.0f;
    bool depthClipEnable = false;
    bool alphaToCoverageEnable = false;
    D3D12BlendTargetValues blend[RenderGraphicsPipelineDesc::MaxRenderTargets];
    bool depthEnable = false;
    bool depthWriteAll = false;
    uint32_t depthFunc = 1;
    bool stencilEnable = false;
    uint8_t stencilReadMask = 0xFF;
    uint8_t stencilWriteMask = 0xFF;
    D3D12StencilFaceValues frontFace, backFace;
    std::vector<D3D12InputElementValues> inputElements;
    uint32_t stripCut = D3D12StripCutDisabled;
    uint32_t topologyType = 0;
    uint32_t renderTargetCount = 0;
    uint32_t renderTargetFormats[RenderGraphicsPipelineDesc::MaxRenderTargets] = {};
    uint32_t depthStencilFormat = 0;
    // Kept by the pipeline for draws.
    uint32_t topology = 0;
    uint32_t stencilReference = 0;
};

D3D12GraphicsPipelineValues d3d12GraphicsPipelineValues(const RenderGraphicsPipelineDesc& desc);

} // namespace tavel
