/*
 * Builds Direct3D 12 root signatures and sampler descriptions from values derived elsewhere. The
 * layout constructor derives the root signature values, keeps the indices that binding needs,
 * serializes the values to a blob and creates the root signature from it. Serialization fills
 * per-thread arrays that point into one another, so their contents hold just until the next call
 * on the same thread. One sampler conversion serves both sampler objects and static samplers.
 */
#include "d3d12_pipeline_layout.h"

#include <cstdio>

namespace tavel {

// The constants on the left are written without the Windows headers, and the code below casts them
// directly. A mismatch with the real enumerations has to stop the build here.
static_assert(D3D12RootKind::DESCRIPTOR_TABLE == D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE);
static_assert(D3D12RootKind::CONSTANTS_32BIT == D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS);
static_assert(D3D12RootKind::CBV == D3D12_ROOT_PARAMETER_TYPE_CBV &&
              D3D12RootKind::SRV == D3D12_ROOT_PARAMETER_TYPE_SRV &&
              D3D12RootKind::UAV == D3D12_ROOT_PARAMETER_TYPE_UAV);
static_assert(D3D12RangeKind::SRV == D3D12_DESCRIPTOR_RANGE_TYPE_SRV &&
              D3D12RangeKind::UAV == D3D12_DESCRIPTOR_RANGE_TYPE_UAV &&
              D3D12RangeKind::CBV == D3D12_DESCRIPTOR_RANGE_TYPE_CBV &&
              D3D12RangeKind::SAMPLER == D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER);
static_assert(D3D12RangeUnbounded == UINT_MAX);
static_assert(D3D12RootFlagAllowInputLayout == D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT);
static_assert(D3D12RootFlagLocal == D3D12_ROOT_SIGNATURE_FLAG_LOCAL_ROOT_SIGNATURE);
static_assert(D3D12StaticBorderTransparentBlack == D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK &&
              D3D12StaticBorderOpaqueBlack == D3D12_STATIC_BORDER_COLOR_OPAQUE_BLACK &&
              D3D12StaticBorderOpaqueWhite == D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE);
static_assert(D3D12FilterAnisotropic == D3D12_FILTER_ANISOTROPIC &&
              (D3D12FilterAnisotropic | D3D12FilterComparisonBit) == D3D12_FILTER_COMPARISON_ANISOTROPIC);
static_assert(D3D12ComparisonNever == D3D12_COMPARISON_FUNC_NEVER);

namespace {

// Reused by every root signature made on a thread.
thread_local std::vector<D3D12_ROOT_PARAMETER> parameterScratch;
// The descriptor tables in parameterScratch point into this array, so both must be rebuilt
// together. Being per thread, the arrays need no lock.
thread_local std::vector<D3D12_DESCRIPTOR_RANGE> rangeScratch;
thread_local std::vector<D3D12_STATIC_SAMPLER_DESC> staticSamplerScratch;

} // namespace

// The numbers already match the Direct3D 12 enumerations, so casts are enough and nothing is
// range-checked here.
D3D12_SAMPLER_DESC d3d12SamplerDesc(const D3D12SamplerValues& v) {
    D3D12_SAMPLER_DESC desc = {};
    desc.Filter = static_cast<D3D12_FILTER>(v.filter);
    desc.AddressU = static_cast<D3D12_TEXTURE_ADDRESS_MODE>(v.addressU);
    desc.AddressV = static_cast<D3D12_TEXTURE_ADDRESS_MODE>(v.addressV);
    desc.AddressW = static_cast<D3D12_TEXTURE_ADDRESS_MODE>(v.addressW);
    desc.MipLODBias = v.mipLODBias;
    desc.MaxAnisotropy = v.maxAnisotropy;
    desc.ComparisonFunc = static_cast<D3D12_COMPARISON_FUNC>(v.comparisonFunc);
    for (int i = 0; i < 4; i++) {
        desc.BorderColor[i] = v.borderColor[i];
    }
    desc.MinLOD = v.minLOD;
    desc.MaxLOD = v.maxLOD;
    return desc;
}

// Stores the converted description next to the original one, because the pipeline layout reads the
// original again when the sampler is immutable. The parameter hides the member of the same name,
// so every initialiser reads the argument.
D3D12Sampler::D3D12Sampler(const RenderSamplerDesc& desc)
    : samplerDesc(d3d12SamplerDesc(d3d12SamplerValues(desc))), desc(desc), borderColor(desc.borderColor),
      shaderVisibility(desc.shaderVisibility) {}

// Returns a blob the caller must release, or null after printing the serializer's message.
ID3DBlob* d3d12SerializeRootSignature(const D3D12RootSignatureValues& values) {
    // Counts the ranges of all tables up front, so that the array never reallocates while it is
    // filled; a move would leave the tables already written with dangling pointers. Tables of 2
    // and 3 ranges reserve 5 places.
    size_t rangeCount = 0;
    for (const D3D12RootParameterValues& parameter : values.parameters) {
        rangeCount += parameter.ranges.size();
    }
    parameterScratch.clear();
    rangeScratch.clear();
    staticSamplerScratch.clear();
    rangeScratch.reserve(rangeCount); // tables point into it
    for (const D3D12RootParameterValues& parameter : values.parameters) {
        D3D12_ROOT_PARAMETER out = {};
        out.ParameterType = static_cast<D3D12_ROOT_PARAMETER_TYPE>(parameter.kind);
        // Every root parameter is visible to all stages; static samplers carry their own
        // visibility.
        out.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
        switch (parameter.kind) {
        case D3D12RootKind::CONSTANTS_32BIT:
            out.Constants.ShaderRegister = parameter.shaderRegister;
            out.Constants.RegisterSpace = parameter.registerSpace;
            out.Constants.Num32BitValues = parameter.num32BitValues;
            break;
        case D3D12RootKind::DESCRIPTOR_TABLE:
            out.DescriptorTable.NumDescriptorRanges = UINT(parameter.ranges.size());
            // The address of the next free place, taken before this table's ranges are appended.
            // After a first table of 2 ranges, the second one starts at data() + 2.
            out.DescriptorTable.pDescriptorRanges =
                parameter.ranges.empty() ? nullptr : rangeScratch.data() + rangeScratch.size();
            for (const D3D12RangeValues& range : parameter.ranges) {
                D3D12_DESCRIPTOR_RANGE r = {};
                r.RangeType = static_cast<D3D12_DESCRIPTOR_RANGE_TYPE>(range.rangeType);
                r.NumDescriptors = range.numDescriptors;
                r.BaseShaderRegister = range.baseShaderRegister;
                r.RegisterSpace = range.registerSpace;
                r.OffsetInDescriptorsFromTableStart = range.offsetInDescriptorsFromTableStart;
                rangeScratch.push_back(r);
            }
            break;
        // Constant-buffer, shader-resource and unordered-access root descriptors share this
        // member. The three are alternatives in a union, so just the one that fits the kind may be
        // written.
        default:
            out.Descriptor.ShaderRegister = parameter.shaderRegister;
            out.Descriptor.RegisterSpace = parameter.registerSpace;
            break;
        }
        parameterScratch.push_back(out);
    }
    for (const D3D12StaticSamplerValues& sampler : values.staticSamplers) {
        // Reuses the conversion of ordinary samplers. Its four border floats are dropped, because
        // a static sampler can name just one of a few predefined border colours, which comes from
        // sampler.borderColor.
        const D3D12_SAMPLER_DESC desc = d3d12SamplerDesc(sampler.sampler);
        D3D12_STATIC_SAMPLER_DESC out = {};
        out.Filter = desc.Filter;
        out.AddressU = desc.AddressU;
        out.AddressV = desc.AddressV;
        out.AddressW = desc.AddressW;
        out.MipLODBias = desc.MipLODBias;
        out.MaxAnisotropy = desc.MaxAnisotropy;
        out.ComparisonFunc = desc.ComparisonFunc;
        out.BorderColor = static_cast<D3D12_STATIC_BORDER_COLOR>(sampler.borderColor);
        out.MinLOD = desc.MinLOD;
        out.MaxLOD = desc.MaxLOD;
        out.ShaderRegister = sampler.shaderRegister;
        out.RegisterSpace = sampler.registerSpace;
        out.ShaderVisibility = static_cast<D3D12_SHADER_VISIBILITY>(sampler.visibility);
        staticSamplerScratch.push_back(out);
    }
    D3D12_ROOT_SIGNATURE_DESC desc = {};
    desc.NumParameters = UINT(parameterScratch.size());
    // The pointers are taken once both arrays are complete, since appending could still have moved
    // them.
    desc.pParameters = parameterScratch.empty() ? nullptr : parameterScratch.data();
    desc.NumStaticSamplers = UINT(staticSamplerScratch.size());
    desc.pStaticSamplers = staticSamplerScratch.empty() ? nullptr : staticSamplerScratch.data();
    desc.Flags = static_cast<D3D12_ROOT_SIGNATURE_FLAGS>(values.flags);
    ID3DBlob* blob = nullptr;
    ID3DBlob* error = nullptr;
    const HRESULT res = D3D12SerializeRootSignature(&desc, D3D_ROOT_SIGNATURE_VERSION_1_0, &blob, &error);
    if (FAILED(res)) {
        if (error != nullptr) {
            // The precision limits printing to the blob's size, so the text need not end in a zero
            // byte.
            fprintf(stderr, "%.*s\n", int(error->GetBufferSize()), static_cast<const char*>(error->GetBufferPointer()));
        }
        blob = nullptr;
    }
    // Stands outside the failure branch, so a message blob is released whatever the result was.
    if (error != nullptr) {
        error->Release();
    }
    return blob;
}

// Leaves rootSignature null when serialization or creation fails. The ranges, indices and counts
// are copied before either step, so they are filled in even then.
D3D12PipelineLayout::D3D12PipelineLayout(ID3D12Device* device, const RenderPipelineLayoutDesc& desc) {
    const D3D12RootSignatureValues values =
        d3d12RootSignatureValues(desc, [](const RenderSampler* sampler) -> const RenderSamplerDesc& {
            // The cast is unchecked: immutable samplers in the description must be D3D12Sampler
            // objects.
            return static_cast<const D3D12Sampler*>(sampler)->desc;
        });
    pushConstantRanges = values.pushConstantRanges;
    setViewRootIndices = values.setViewRootIndices;
    setSamplerRootIndices = values.setSamplerRootIndices;
    rootDescriptorRootIndicesAndTypes = values.rootDescriptorRootIndicesAndTypes;
    setCount = values.setCount;
    rootCount = values.rootCount;
    ID3DBlob* blob = d3d12SerializeRootSignature(values);
    if (blob == nullptr) {
        return;
    }
    const HRESULT res =
        device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(), IID_PPV_ARGS(&rootSignature));
    // Released before the result is tested, so both outcomes free it. The root signature does not
    // need the serialized bytes once it has been created.
    blob->Release();
    if (FAILED(res)) {
        fprintf(stderr, "CreateRootSignature failed with error code 0x%lX.\n", static_cast<unsigned long>(res));
        rootSignature = nullptr;
    }
}

D3D12PipelineLayout::~D3D12PipelineLayout() {
    // Null after a failed construction, when there is nothing to release.
    if (rootSignature != nullptr) {
        rootSignature->Release();
    }
}

} // namespace tavel
