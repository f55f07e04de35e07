#pragma once
// The root signature a pipeline layout becomes, as plain values: the cross
// build turns them into D3D12_ROOT_SIGNATURE_DESC, and command lists bind sets,
// push constants and root descriptors by the root indices recorded here.
#include "d3d12/d3d12_logic.h"
#include "render_interface_types.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace tavel {

namespace D3D12RootKind {
constexpr uint32_t DESCRIPTOR_TABLE = 0;
constexpr uint32_t CONSTANTS_32BIT = 1;
constexpr uint32_t CBV = 2;
constexpr uint32_t SRV = 3;
constexpr uint32_t UAV = 4;
} // namespace D3D12RootKind

namespace D3D12RangeKind {
constexpr uint32_t SRV = 0;
constexpr uint32_t UAV = 1;
constexpr uint32_t CBV = 2;
constexpr uint32_t SAMPLER = 3;
} // namespace D3D12RangeKind

constexpr uint32_t D3D12RangeUnbounded = 0xFFFFFFFFu;
constexpr uint32_t D3D12RootFlagAllowInputLayout = 0x1;
constexpr uint32_t D3D12RootFlagLocal = 0x80;
// Static border colours.
constexpr uint32_t D3D12StaticBorderTransparentBlack = 0;
constexpr uint32_t D3D12StaticBorderOpaqueBlack = 1;
constexpr uint32_t D3D12StaticBorderOpaqueWhite = 2;

uint32_t d3d12RangeKind(RenderDescriptorRangeType type);
// Shader visibility: ALL 0, VERTEX 1, GEOMETRY 4, PIXEL 5.
uint32_t d3d12ShaderVisibility(RenderShaderVisibility visibility);

struct D3D12RangeValues {
    uint32_t rangeType = 0;
    uint32_t numDescriptors = 0;
    uint32_t baseShaderRegister = 0;
    uint32_t registerSpace = 0;
    uint32_t offsetInDescriptorsFromTableStart = 0;
    bool operator==(const D3D12RangeValues&) const = default;
};

struct D3D12RootParameterValues {
    uint32_t kind = D3D12RootKind::DESCRIPTOR_TABLE;
    uint32_t shaderRegister = 0;
    uint32_t registerSpace = 0;
    uint32_t num32BitValues = 0;
    std::vector<D3D12RangeValues> ranges; // descriptor tables only
    bool operator==(const D3D12RootParameterValues&) const = default;
};

struct D3D12StaticSamplerValues {
    D3D12SamplerValues sampler;
    uint32_t borderColor = D3D12StaticBorderTransparentBlack;
    uint32_t shaderRegister = 0;
    uint32_t registerSpace = 0;
    uint32_t visibility = 0;
};

struct D3D12RootSignatureValues {
    std::vector<D3D12RootParameterValues> parameters;
    std::vector<D3D12StaticSamplerValues> staticSamplers;
    uint32_t flags = 0;
    std::vector<RenderPushConstantRange> pushConstantRanges;
    std::vector<uint32_t> setViewRootIndices;
    std::vector<uint32_t> setSamplerRootIndices;
    std::vector<std::pair<uint32_t, RenderRootDescriptorType>> rootDescriptorRootIndicesAndTypes;
    uint32_t setCount = 0;
    uint32_t rootCount = 0;
};

// The description an immutable sampler was created from; the back end's
// sampler object knows it, tests pass their own.
using D3D12SamplerDescOf = std::function<const RenderSamplerDesc&(const RenderSampler*)>;

D3D12RootSignatureValues d3d12RootSignatureValues(const RenderPipelineLayoutDesc& desc,
                                                  const D3D12SamplerDescOf& samplerDescOf);

} // namespace tavel
