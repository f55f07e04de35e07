/*
 * Translates a pipeline layout description into plain root signature values, without calling
 * Direct3D 12. Parameters are appended in a fixed order: push constants, then for each descriptor
 * set its view table and its sampler table, then root descriptors. The index of each is recorded
 * as it is appended, so changing the order changes the recorded indices too. Immutable samplers
 * leave the tables and become static samplers.
 */
#include "d3d12/d3d12_root_signature_logic.h"

namespace tavel {

// Any type not listed, including one added later, is treated as a read-only shader resource.
uint32_t d3d12RangeKind(RenderDescriptorRangeType type) {
    switch (type) {
    case RenderDescriptorRangeType::CONSTANT_BUFFER:
        return D3D12RangeKind::CBV;
    case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_TEXTURE:
    case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER:
        return D3D12RangeKind::UAV;
    case RenderDescriptorRangeType::SAMPLER:
        return D3D12RangeKind::SAMPLER;
    default:
        return D3D12RangeKind::SRV;
    }
}

// The values are those of D3D12_SHADER_VISIBILITY. Anything but the three listed stages becomes 0,
// visible to all stages.
uint32_t d3d12ShaderVisibility(RenderShaderVisibility visibility) {
    switch (visibility) {
    case RenderShaderVisibility::VERTEX:
        return 1;
    case RenderShaderVisibility::GEOMETRY:
        return 4;
    case RenderShaderVisibility::PIXEL:
        return 5;
    default:
        return 0;
    }
}

// Example: one push constant range, set 0 with views and samplers, set 1 with samplers only, and
// one root descriptor. The push constants get index 0, set 0 gets 1 and 2, set 1's sampler table
// gets 3 and the root descriptor 4, so rootCount is 5.
D3D12RootSignatureValues d3d12RootSignatureValues(const RenderPipelineLayoutDesc& desc,
                                                  const D3D12SamplerDescOf& samplerDescOf) {
    D3D12RootSignatureValues out;
    for (uint32_t i = 0; i < desc.pushConstantRangesCount; i++) {
        const RenderPushConstantRange& range = desc.pushConstantRanges[i];
        D3D12RootParameterValues parameter;
        parameter.kind = D3D12RootKind::CONSTANTS_32BIT;
        parameter.shaderRegister = range.binding;
        parameter.registerSpace = range.set;
        // Bytes are rounded up to whole 32-bit values: a size of 10 gives 13 / 4 = 3.
        parameter.num32BitValues = (range.size + 3) / 4;
        out.parameters.push_back(std::move(parameter));
        out.pushConstantRanges.push_back(range);
    }

    out.setCount = desc.descriptorSetDescsCount;
    for (uint32_t m = 0; m < desc.descriptorSetDescsCount; m++) {
        const RenderDescriptorSetDesc& set = desc.descriptorSetDescs[m];
        D3D12RootParameterValues viewTable, samplerTable;
        uint32_t viewOffset = 0, samplerOffset = 0;
        for (uint32_t r = 0; r < set.descriptorRangesCount; r++) {
            const RenderDescriptorRange& range = set.descriptorRanges[r];
            if (range.immutableSampler != nullptr) {
                for (uint32_t s = 0; s < range.count; s++) {
                    const RenderSamplerDesc& samplerDesc = samplerDescOf(range.immutableSampler[s]);
                    D3D12StaticSamplerValues sampler;
                    sampler.sampler = d3d12SamplerValues(samplerDesc);
                    // Static samplers can't carry a free border colour, only one of three presets;
                    // other choices fall back to transparent black.
                    sampler.borderColor = samplerDesc.borderColor == RenderBorderColor::OPAQUE_WHITE
                                              ? D3D12StaticBorderOpaqueWhite
                                          : samplerDesc.borderColor == RenderBorderColor::OPAQUE_BLACK
                                              ? D3D12StaticBorderOpaqueBlack
                                              : D3D12StaticBorderTransparentBlack;
                    sampler.shaderRegister = range.binding;
                    sampler.registerSpace = m;
                    sampler.visibility = d3d12ShaderVisibility(samplerDesc.shaderVisibility);
                    out.staticSamplers.push_back(sampler);
                }
                // Immutable samplers take no table slot, so neither offset moves.
                continue;
            }
            const bool isSampler = range.type == RenderDescriptorRangeType::SAMPLER;
            // Only the set's last range can be unbounded, because nothing can be placed after a
            // range with no end.
            const bool boundless = set.lastRangeIsBoundless && r + 1 == set.descriptorRangesCount;
            // Views and samplers live in separate descriptor heaps, so each table counts its own
            // slots. View ranges of 2, 1 and 4 descriptors start at 0, 2 and 3, even with a
            // sampler range between them.
            uint32_t& offset = isSampler ? samplerOffset : viewOffset;
            D3D12RangeValues values;
            values.rangeType = d3d12RangeKind(range.type);
            values.numDescriptors = boundless ? D3D12RangeUnbounded : range.count;
            values.baseShaderRegister = range.binding;
            values.registerSpace = m;
            values.offsetInDescriptorsFromTableStart = offset;
            offset += range.count;
            (isSampler ? samplerTable : viewTable).ranges.push_back(values);
        }
        // Recorded even if the set has no views, to keep one entry per set. The index then belongs
        // to whichever parameter comes next, so it means nothing without knowing that the table
        // exists. The sampler index below works alike.
        out.setViewRootIndices.push_back(uint32_t(out.parameters.size()));
        if (!viewTable.ranges.empty()) {
            out.parameters.push_back(std::move(viewTable));
        }
        out.setSamplerRootIndices.push_back(uint32_t(out.parameters.size()));
        if (!samplerTable.ranges.empty()) {
            out.parameters.push_back(std::move(samplerTable));
        }
    }

    for (uint32_t i = 0; i < desc.rootDescriptorDescsCount; i++) {
        const RenderRootDescriptorDesc& root = desc.rootDescriptorDescs[i];
        // Must run before the push_back below, while the size still equals the new parameter's
        // index.
        out.rootDescriptorRootIndicesAndTypes.emplace_back(uint32_t(out.parameters.size()), root.type);
        D3D12RootParameterValues parameter;
        switch (root.type) {
        case RenderRootDescriptorType::CONSTANT_BUFFER:
            parameter.kind = D3D12RootKind::CBV;
            break;
        case RenderRootDescriptorType::SHADER_RESOURCE:
            parameter.kind = D3D12RootKind::SRV;
            break;
        case RenderRootDescriptorType::UNORDERED_ACCESS:
            parameter.kind = D3D12RootKind::UAV;
            break;
        default:
            parameter.kind = D3D12RootKind::DESCRIPTOR_TABLE; // without ranges
            break;
        }
        parameter.shaderRegister = root.shaderRegister;
        parameter.registerSpace = root.registerSpace;
        out.parameters.push_back(std::move(parameter));
    }

    // Taken after the last append, so it covers tables and root descriptors as well as push
    // constants.
    out.rootCount = uint32_t(out.parameters.size());
    out.flags = (desc.allowInputLayout ? D3D12RootFlagAllowInputLayout : 0u) | (desc.isLocal ? D3D12RootFlagLocal : 0u);
    return out;
}

} // namespace tavel
