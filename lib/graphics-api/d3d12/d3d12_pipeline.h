/*
 * Declares shader and pipeline objects that hold what binding needs besides the Direct3D 12 state.
 * A shader is built first and lends its bytes to a pipeline constructor; the resulting pipeline
 * keeps no pointer to it. Each concrete pipeline owns one pipeline state, which its destructor
 * releases.
 */
#pragma once
// DXIL shaders and compute and graphics pipeline states.
#include "d3d12_common.h"
#include "d3d12_pipeline_layout.h"
#include "d3d12_pipeline_logic.h"
#include "render_interface.h"

#include <string>
#include <vector>

namespace tavel {

struct D3D12Shader : RenderShader {
    // An owned copy of the bytecode; pipeline creation points into it.
    std::vector<uint8_t> data;
    std::string entryPointName;
    RenderShaderFormat format = RenderShaderFormat::UNKNOWN;

    D3D12Shader(const void* data, uint64_t size, const char* entryPointName, RenderShaderFormat format);
    void reservedOperation() override {}
};

struct D3D12Pipeline : RenderPipeline {
    // Set by the derived constructor, so it tells which concrete pipeline stands behind a base
    // pointer.
    RenderPipelineType type = RenderPipelineType::UNKNOWN;
    explicit D3D12Pipeline(RenderPipelineType type) : type(type) {}
    // Every name gives the same zero handle; nothing is looked up.
    RenderPipelineProgram getProgram(const std::string&) const override { return RenderPipelineProgram{0}; }
};

struct D3D12ComputePipeline : D3D12Pipeline {
    // Null when creation failed. Copying is deleted because two owners would release the same
    // reference twice.
    ID3D12PipelineState* d3d = nullptr;

    D3D12ComputePipeline(ID3D12Device* device, const RenderComputePipelineDesc& desc);
    ~D3D12ComputePipeline() override;
    D3D12ComputePipeline(const D3D12ComputePipeline&) = delete;
    D3D12ComputePipeline& operator=(const D3D12ComputePipeline&) = delete;
    void setName(const std::string& name) const override;
};

struct D3D12GraphicsPipeline : D3D12Pipeline {
    // Also null when the description was found invalid, in which case creation is not attempted.
    ID3D12PipelineState* d3d = nullptr;
    std::vector<RenderInputSlot> inputSlots;
    uint32_t topology = 0; // D3D_PRIMITIVE_TOPOLOGY; 0 undefined
    uint32_t stencilReference = 0;

    D3D12GraphicsPipeline(ID3D12Device* device, const RenderGraphicsPipelineDesc& desc);
    ~D3D12GraphicsPipeline() override;
    D3D12GraphicsPipeline(const D3D12GraphicsPipeline&) = delete;
    D3D12GraphicsPipeline& operator=(const D3D12GraphicsPipeline&) = delete;
    void setName(const std::string& name) const override;
};

} // namespace tavel
