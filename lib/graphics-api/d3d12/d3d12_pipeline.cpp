/*
 * Creates compute and graphics pipeline states from the interface's descriptions. For graphics,
 * d3d12GraphicsPipelineValues first derives plain numbers, and the constructor then copies them
 * into the Direct3D 12 structure, casting each to its enumeration. Shader bytecode and input
 * elements are passed by pointer, so their owners must live until the create call returns. A
 * failed creation leaves d3d null in an object that still exists; naming and destruction both
 * allow for that.
 */
#include "d3d12_pipeline.h"

#include <cstring>

namespace tavel {

// The constructors below cast numbers straight to Direct3D 12 enumerations. These checks sample
// the enumerations at compile time, so numbering that disagrees stops the build instead of
// selecting a wrong state.
static_assert(D3D12_BLEND_INV_SRC1_ALPHA == 19 && D3D12_BLEND_BLEND_FACTOR == 14 && D3D12_BLEND_SRC_ALPHA_SAT == 11);
static_assert(D3D12_BLEND_OP_MAX == 5 && D3D12_LOGIC_OP_OR_INVERTED == 15 && D3D12_STENCIL_OP_DECR == 8);
static_assert(D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP == 5 && D3D_PRIMITIVE_TOPOLOGY_LINESTRIP == 3);
static_assert(D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT == 1 && D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE == 3);
static_assert(D3D12_CULL_MODE_NONE == 1 && D3D12_CULL_MODE_BACK == 3);
static_assert(D3D12StripCut0xFFFF == D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_0xFFFF);

namespace {

// Gives a view of the shader's own bytes, not a copy. A null shader becomes empty bytecode, which
// is how Direct3D 12 marks a stage as absent.
D3D12_SHADER_BYTECODE bytecode(const RenderShader* shader) {
    const auto* d3d12Shader = static_cast<const D3D12Shader*>(shader);
    if (d3d12Shader == nullptr) {
        return D3D12_SHADER_BYTECODE{nullptr, 0};
    }
    return D3D12_SHADER_BYTECODE{d3d12Shader->data.data(), d3d12Shader->data.size()};
}

// Null both for a missing layout and for a layout whose root signature could not be created.
ID3D12RootSignature* rootSignatureOf(const RenderPipelineLayout* layout) {
    return layout != nullptr ? static_cast<const D3D12PipelineLayout*>(layout)->rootSignature : nullptr;
}

D3D12_DEPTH_STENCILOP_DESC stencilFace(const D3D12StencilFaceValues& face) {
    // Initialised by position: the order must stay that of the Direct3D 12 structure, which is
    // fail, depth fail, pass, then function.
    return D3D12_DEPTH_STENCILOP_DESC{
        static_cast<D3D12_STENCIL_OP>(face.failOp), static_cast<D3D12_STENCIL_OP>(face.depthFailOp),
        static_cast<D3D12_STENCIL_OP>(face.passOp), static_cast<D3D12_COMPARISON_FUNC>(face.func)};
}

} // namespace

// Copies the bytecode, so the caller may free its buffer afterwards. A null entry point becomes an
// empty string, since std::string must not be built from a null pointer.
D3D12Shader::D3D12Shader(const void* bytes, uint64_t size, const char* entryPoint, RenderShaderFormat shaderFormat)
    : data(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size),
      entryPointName(entryPoint != nullptr ? entryPoint : ""), format(shaderFormat) {}

D3D12ComputePipeline::D3D12ComputePipeline(ID3D12Device* device, const RenderComputePipelineDesc& desc)
    : D3D12Pipeline(RenderPipelineType::COMPUTE) {
    D3D12_COMPUTE_PIPELINE_STATE_DESC state = {};
    state.pRootSignature = rootSignatureOf(desc.pipelineLayout);
    state.CS = bytecode(desc.computeShader);
    state.NodeMask = 0;
    // Success is judged by the HRESULT, and the pointer is reset on failure so that a null test on
    // d3d is enough from then on.
    if (FAILED(device->CreateComputePipelineState(&state, IID_PPV_ARGS(&d3d)))) {
        d3d = nullptr;
    }
}

D3D12ComputePipeline::~D3D12ComputePipeline() {
    if (d3d != nullptr) {
        d3d->Release();
    }
}

void D3D12ComputePipeline::setName(const std::string& name) const {
    if (d3d != nullptr) {
        d3d->SetName(d3d12Utf16(name).c_str());
    }
}

D3D12GraphicsPipeline::D3D12GraphicsPipeline(ID3D12Device* device, const RenderGraphicsPipelineDesc& desc)
    : D3D12Pipeline(RenderPipelineType::GRAPHICS) {
    const D3D12GraphicsPipelineValues v = d3d12GraphicsPipelineValues(desc);
    // Returning here leaves d3d null and the input slots, topology and stencil reference at their
    // defaults.
    if (!v.valid) {
        return;
    }
    // Zeroed first, so whatever is not assigned below, such as the hull and domain shaders and
    // stream output, stays off.
    D3D12_GRAPHICS_PIPELINE_STATE_DESC state = {};
    state.pRootSignature = rootSignatureOf(desc.pipelineLayout);
    state.VS = bytecode(desc.vertexShader);
    state.PS = bytecode(desc.pixelShader);
    state.GS = bytecode(desc.geometryShader);
    // All bits set, so no sample is masked out. A zeroed mask would discard every write.
    state.SampleMask = UINT_MAX;
    state.SampleDesc.Count = v.sampleCount;
    state.SampleDesc.Quality = 0;

    D3D12_RASTERIZER_DESC& raster = state.RasterizerState;
    raster.FillMode = D3D12_FILL_MODE_SOLID;
    raster.CullMode = static_cast<D3D12_CULL_MODE>(v.cullMode);
    raster.FrontCounterClockwise = v.frontCounterClockwise;
    raster.DepthBias = v.depthBias;
    raster.DepthBiasClamp = v.depthBiasClamp;
    raster.SlopeScaledDepthBias = v.slopeScaledDepthBias;
    raster.DepthClipEnable = v.depthClipEnable;
    // In Direct3D 12 this flag selects a line antialiasing method; the sample count comes from
    // SampleDesc, so multisampled targets work with it off.
    raster.MultisampleEnable = FALSE;
    raster.AntialiasedLineEnable = FALSE;
    raster.ForcedSampleCount = 0;
    raster.ConservativeRaster = D3D12_CONSERVATIVE_RASTERIZATION_MODE_OFF;

    state.BlendState.AlphaToCoverageEnable = v.alphaToCoverageEnable;
    state.BlendState.IndependentBlendEnable = FALSE;
    // Formats from renderTargetCount on keep the zeroed DXGI_FORMAT_UNKNOWN, which Direct3D 12
    // demands of the slots beyond NumRenderTargets.
    for (uint32_t i = 0; i < v.renderTargetCount; i++) {
        const D3D12BlendTargetValues& b = v.blend[i];
        D3D12_RENDER_TARGET_BLEND_DESC& out = state.BlendState.RenderTarget[i];
        out.BlendEnable = b.blendEnable;
        out.LogicOpEnable = b.logicOpEnable;
        out.SrcBlend = static_cast<D3D12_BLEND>(b.srcBlend);
        out.DestBlend = static_cast<D3D12_BLEND>(b.destBlend);
        out.BlendOp = static_cast<D3D12_BLEND_OP>(b.blendOp);
        out.SrcBlendAlpha = static_cast<D3D12_BLEND>(b.srcBlendAlpha);
        out.DestBlendAlpha = static_cast<D3D12_BLEND>(b.destBlendAlpha);
        out.BlendOpAlpha = static_cast<D3D12_BLEND_OP>(b.blendOpAlpha);
        out.LogicOp = static_cast<D3D12_LOGIC_OP>(b.logicOp);
        out.RenderTargetWriteMask = b.writeMask;
        state.RTVFormats[i] = static_cast<DXGI_FORMAT>(v.renderTargetFormats[i]);
    }
    state.NumRenderTargets = v.renderTargetCount;

    D3D12_DEPTH_STENCIL_DESC& depth = state.DepthStencilState;
    depth.DepthEnable = v.depthEnable;
    depth.DepthWriteMask = v.depthWriteAll ? D3D12_DEPTH_WRITE_MASK_ALL : D3D12_DEPTH_WRITE_MASK_ZERO;
    depth.DepthFunc = static_cast<D3D12_COMPARISON_FUNC>(v.depthFunc);
    depth.StencilEnable = v.stencilEnable;
    depth.StencilReadMask = v.stencilReadMask;
    depth.StencilWriteMask = v.stencilWriteMask;
    depth.FrontFace = stencilFace(v.frontFace);
    depth.BackFace = stencilFace(v.backFace);

    // Declared at constructor scope because the input layout stores a pointer to its data, which
    // must stay valid until the pipeline is created.
    std::vector<D3D12_INPUT_ELEMENT_DESC> elements;
    elements.reserve(v.inputElements.size());
    for (const D3D12InputElementValues& e : v.inputElements) {
        D3D12_INPUT_ELEMENT_DESC out = {};
        out.SemanticName = e.semanticName;
        out.SemanticIndex = e.semanticIndex;
        out.Format = static_cast<DXGI_FORMAT>(e.format);
        out.InputSlot = e.inputSlot;
        out.AlignedByteOffset = e.alignedByteOffset;
        out.InputSlotClass =
            e.perInstance ? D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA : D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA;
        out.InstanceDataStepRate = e.instanceDataStepRate;
        elements.push_back(out);
    }
    // Taken after the loop, when the vector no longer grows and its storage can no longer move. A
    // pipeline without vertex input gets a null pointer and a count of 0.
    state.InputLayout.pInputElementDescs = elements.empty() ? nullptr : elements.data();
    state.InputLayout.NumElements = UINT(elements.size());
    state.IBStripCutValue = static_cast<D3D12_INDEX_BUFFER_STRIP_CUT_VALUE>(v.stripCut);
    // This is just the broad class, such as triangle; whether it is a list or a strip is told by
    // the separate topology value kept below.
    state.PrimitiveTopologyType = static_cast<D3D12_PRIMITIVE_TOPOLOGY_TYPE>(v.topologyType);
    state.DSVFormat = static_cast<DXGI_FORMAT>(v.depthStencilFormat);
    state.NodeMask = 0;
    state.Flags = D3D12_PIPELINE_STATE_FLAG_NONE;
    if (FAILED(device->CreateGraphicsPipelineState(&state, IID_PPV_ARGS(&d3d)))) {
        d3d = nullptr;
    }
    // The slots are copied, so the description's array need not outlive this call. Topology and
    // stencil reference are command list state in Direct3D 12, not part of the pipeline state, so
    // the object has to carry them until it is bound. All three are also filled in when creation
    // failed.
    inputSlots.assign(desc.inputSlots, desc.inputSlots + desc.inputSlotsCount);
    topology = v.topology;
    stencilReference = v.stencilReference;
}

D3D12GraphicsPipeline::~D3D12GraphicsPipeline() {
    if (d3d != nullptr) {
        d3d->Release();
    }
}

void D3D12GraphicsPipeline::setName(const std::string& name) const {
    if (d3d != nullptr) {
        d3d->SetName(d3d12Utf16(name).c_str());
    }
}

} // namespace tavel
