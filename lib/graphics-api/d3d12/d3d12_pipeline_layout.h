#pragma once
// Samplers, and pipeline layouts as root signatures: the root index of every
// push-constant range, set table and root descriptor is kept for binding.
#include "d3d12_common.h"
#include "d3d12_root_signature_logic.h"
#include "render_interface.h"

#include <utility>
#include <vector>

namespace tavel {

struct D3D12Sampler : RenderSampler {
    D3D12_SAMPLER_DESC samplerDesc = {};
    RenderSamplerDesc desc; // what immutable samplers of a root signature are made from
    RenderBorderColor borderColor = RenderBorderColor::UNKNOWN;
    RenderShaderVisibility shaderVisibility = RenderShaderVisibility::UNKNOWN;

    explicit D3D12Sampler(const RenderSamplerDesc& desc);
};

D3D12_SAMPLER_DESC d3d12SamplerDesc(const D3D12SamplerValues& values);

struct D3D12PipelineLayout : RenderPipelineLayout {
    ID3D12RootSignature* rootSignature = nullptr;
    std::vector<RenderPushConstantRange> pushConstantRanges;
    std::vector<uint32_t> setViewRootIndices;
    std::vector<uint32_t> setSamplerRootIndices;
    std::vector<std::pair<uint32_t, RenderRootDescriptorType>> rootDescriptorRootIndicesAndTypes;
    uint32_t setCount = 0;
    uint32_t rootCount = 0;

    // Works through the base device interface, so tests can use any device.
    D3D12PipelineLayout(ID3D12Device* device, const RenderPipelineLayoutDesc& desc);
    ~D3D12PipelineLayout() override;
    D3D12PipelineLayout(const D3D12PipelineLayout&) = delete;
    D3D12PipelineLayout& operator=(const D3D12PipelineLayout&) = delete;
};

// Serialises a root signature (version 1.0) from its values; null and the
// error blob's text on standard error when serialisation fails.
ID3DBlob* d3d12SerializeRootSignature(const D3D12RootSignatureValues& values);

} // namespace tavel
