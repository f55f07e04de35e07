/*
 * Builds the byte records that ray tracing reads on the GPU, and works out which pipeline symbols
 * and hit groups count as programs. For a shader binding table, layoutShaderBindingGroups first
 * assigns the regions, then one of the table writers fills them using that same layout and total
 * size. Addresses, identifiers and formats come from the caller, and no graphics API is called
 * here. Fields are copied with memcpy at fixed offsets, so a record pointer needs no particular
 * alignment.
 */
#include "raytracing_records.h"

#include <cstring>

namespace tavel {

// Fills 64 bytes: the transform, two packed words and the bottom-level address. Direct3D 12 and
// Vulkan share this layout, so one writer serves both.
void writeRaytracingInstanceRecord(uint8_t* record, const RenderTopLevelASInstance& instance, uint8_t instanceFlags,
                                   uint64_t bottomLevelAddress) {
    static_assert(sizeof(instance.transform.matrix) == 48, "3x4 floats");
    std::memcpy(record, instance.transform.matrix, 48);
    // The low 24 bits hold the ID and the top 8 the mask: ID 5 with mask 0xFF gives 0xFF000005.
    // Masking the ID keeps larger values from spilling into the instance mask.
    const uint32_t idAndMask = (instance.instanceID & 0xFFFFFFu) | ((instance.instanceMask & 0xFFu) << 24);
    const uint32_t contributionAndFlags =
        (instance.instanceContributionToHitGroupIndex & 0xFFFFFFu) | (uint32_t(instanceFlags) << 24);
    std::memcpy(record + 48, &idAndMask, 4);
    std::memcpy(record + 52, &contributionAndFlags, 4);
    std::memcpy(record + 56, &bottomLevelAddress, 8);
}

std::vector<uint8_t> raytracingInstancesData(const RenderTopLevelASInstance* instances, uint32_t instanceCount,
                                             const uint64_t* bottomLevelAddresses, RaytracingBackend backend) {
    // Widened before multiplying, so a large count does not wrap at 32 bits.
    const uint64_t bytes = uint64_t(instanceCount) * raytracingInstanceRecordSize;
    // Only the D3D12 data is padded to the size alignment; the padding after the last record is
    // zero.
    std::vector<uint8_t> data(backend == RaytracingBackend::D3D12 ? alignUp(bytes, raytracingSizeAlignment) : bytes, 0);
    for (uint32_t i = 0; i < instanceCount; i++) {
        // Flag 1 turns off triangle culling in both APIs. bottomLevelAddresses must hold one
        // address per instance, in the same order.
        writeRaytracingInstanceRecord(data.data() + uint64_t(i) * raytracingInstanceRecordSize, instances[i],
                                      instances[i].cullDisable ? 1 : 0, bottomLevelAddresses[i]);
    }
    return data;
}

// Regions follow each other without gaps. With a stride of 64, one ray generation, two miss and
// three hit group records start at 0, 64 and 192 and end at 384. Offsets are multiples of
// recordStride only, so the stride must already meet the API's alignment for table starts. Only
// totalBytes is rounded up, not the region sizes.
RenderShaderBindingGroupsInfo layoutShaderBindingGroups(const RenderShaderBindingGroups& groups, uint32_t recordStride,
                                                        uint64_t& totalBytes) {
    RenderShaderBindingGroupsInfo info;
    uint64_t used = 0;
    auto place = [&](const RenderShaderBindingGroup& group, RenderShaderBindingGroupInfo& region) {
        // An empty group gets a default region and takes no space.
        region = RenderShaderBindingGroupInfo();
        if (group.pipelineProgramsCount == 0) {
            return;
        }
        region.offset = used;
        region.stride = recordStride;
        region.size = uint64_t(recordStride) * group.pipelineProgramsCount;
        used += region.size;
    };
    place(groups.rayGen, info.rayGen);
    place(groups.miss, info.miss);
    place(groups.hitGroup, info.hitGroup);
    place(groups.callable, info.callable);
    totalBytes = alignUp(used, raytracingSizeAlignment);
    return info;
}

// Every symbol becomes a stage, but only ray generation, miss and callable symbols get a group of
// their own; hit groups follow them. For symbols raygen, closest hit and miss plus one hit group,
// the stages are 0, 1 and 2, and the groups are raygen (stage 0), miss (stage 2) and the hit group
// (closest hit at stage 1). nameProgramMap holds group indices, not stage indices.
VulkanRaytracingLayout vulkanRaytracingLayout(const RenderRaytracingPipelineDesc& desc) {
    using Type = RenderRaytracingPipelineLibrarySymbolType;
    VulkanRaytracingLayout layout;
    std::map<std::string, uint32_t> stageOfName;
    for (uint32_t l = 0; l < desc.librariesCount; l++) {
        const RenderRaytracingPipelineLibrary& library = desc.libraries[l];
        for (uint32_t s = 0; s < library.symbolsCount; s++) {
            const RenderRaytracingPipelineLibrarySymbol& symbol = library.symbols[s];
            const std::string name = raytracingSymbolName(symbol);
            // The index this symbol will have once it is pushed at the end of the loop body.
            const uint32_t stage = uint32_t(layout.stages.size());
            if (symbol.type == Type::RAYGEN || symbol.type == Type::MISS || symbol.type == Type::CALLABLE) {
                layout.nameProgramMap[name] = uint32_t(layout.groups.size());
                VulkanRaytracingGroup group;
                group.general = true;
                group.generalShader = stage;
                layout.groups.push_back(group);
            }
            // If a name occurs twice, the later symbol replaces the earlier one.
            stageOfName[name] = stage;
            layout.stages.push_back({l, s, symbol.type, symbol.importName});
        }
    }
    // A name that names no symbol is left unused rather than pointing at a wrong stage.
    const auto stageOf = [&](const char* name) {
        if (name == nullptr) {
            return vulkanShaderUnused;
        }
        const auto it = stageOfName.find(name);
        return it != stageOfName.end() ? it->second : vulkanShaderUnused;
    };
    // Runs after all libraries are read, because a hit group may name shaders from any of them.
    for (uint32_t h = 0; h < desc.hitGroupsCount; h++) {
        const RenderRaytracingPipelineHitGroup& hitGroup = desc.hitGroups[h];
        VulkanRaytracingGroup group;
        group.general = false;
        group.closestHitShader = stageOf(hitGroup.closestHitName);
        group.anyHitShader = stageOf(hitGroup.anyHitName);
        group.intersectionShader = stageOf(hitGroup.intersectionName);
        // An unnamed hit group still takes a group index, but cannot be looked up by name.
        if (hitGroup.hitGroupName != nullptr) {
            layout.nameProgramMap[hitGroup.hitGroupName] = uint32_t(layout.groups.size());
        }
        layout.groups.push_back(group);
    }
    return layout;
}

// symbolNames keeps every symbol in library order, while programNames keeps only what can stand in
// a binding table record. Shaders used by a hit group are removed from the latter, since D3D12
// reaches them through the group's identifier.
D3D12RaytracingPrograms d3d12RaytracingPrograms(const RenderRaytracingPipelineDesc& desc) {
    D3D12RaytracingPrograms programs;
    for (uint32_t l = 0; l < desc.librariesCount; l++) {
        const RenderRaytracingPipelineLibrary& library = desc.libraries[l];
        for (uint32_t s = 0; s < library.symbolsCount; s++) {
            const std::string name = raytracingSymbolName(library.symbols[s]);
            programs.programNames.insert(name);
            programs.symbolNames.push_back(name);
        }
    }
    for (uint32_t h = 0; h < desc.hitGroupsCount; h++) {
        const RenderRaytracingPipelineHitGroup& hitGroup = desc.hitGroups[h];
        if (hitGroup.hitGroupName != nullptr) {
            programs.programNames.insert(hitGroup.hitGroupName);
        }
        for (const char* member : {hitGroup.closestHitName, hitGroup.anyHitName, hitGroup.intersectionName}) {
            if (member != nullptr) {
                // Erasing a name that is absent, such as one shared by two hit groups, does
                // nothing.
                programs.programNames.erase(member);
            }
        }
    }
    return programs;
}

namespace {

template <typename WriteRecord>
void writeTable(std::vector<uint8_t>& table, uint64_t totalBytes, const RenderShaderBindingGroups& groups,
                const RenderShaderBindingGroupsInfo& layout, const WriteRecord& writeRecord) {
    // Clearing first makes resize zero the whole table; otherwise bytes from an earlier use would
    // remain in the gaps between records.
    table.clear();
    table.resize(totalBytes, 0);
    const std::pair<const RenderShaderBindingGroup*, const RenderShaderBindingGroupInfo*> regions[] = {
        {&groups.rayGen, &layout.rayGen},
        {&groups.miss, &layout.miss},
        {&groups.hitGroup, &layout.hitGroup},
        {&groups.callable, &layout.callable}};
    for (const auto& [group, info] : regions) {
        for (uint32_t i = 0; i < group->pipelineProgramsCount; i++) {
            const uint64_t at = info->offset + uint64_t(info->stride) * i;
            if (at + info->stride > table.size()) {
                return; // a layout that does not fit the table writes nothing past it
            }
            // programIndex picks the identifier to copy; the position in the group picks the
            // record.
            writeRecord(table.data() + at, group->pipelinePrograms[i].programIndex);
        }
    }
}

} // namespace

// identifiers is a packed array indexed by program. Each record gets the same root arguments
// behind its identifier, so the stride must cover both: two arguments after a 32-byte identifier
// need 48 bytes.
void writeD3D12ShaderBindingTable(std::vector<uint8_t>& table, uint64_t totalBytes,
                                  const RenderShaderBindingGroups& groups, const RenderShaderBindingGroupsInfo& layout,
                                  const uint8_t* identifiers, const std::vector<uint64_t>& rootArguments) {
    writeTable(table, totalBytes, groups, layout, [&](uint8_t* record, uint32_t program) {
        std::memcpy(record, identifiers + uint64_t(program) * d3d12ShaderIdentifierSize, d3d12ShaderIdentifierSize);
        // An empty vector may return a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (!rootArguments.empty()) {
            std::memcpy(record + d3d12ShaderIdentifierSize, rootArguments.data(), rootArguments.size() * 8);
        }
    });
}

void writeVulkanShaderBindingTable(std::vector<uint8_t>& table, uint64_t totalBytes,
                                   const RenderShaderBindingGroups& groups, const RenderShaderBindingGroupsInfo& layout,
                                   const uint8_t* handles, uint32_t handleSize) {
    writeTable(table, totalBytes, groups, layout, [&](uint8_t* record, uint32_t program) {
        // Handles are packed at handleSize, while records are a stride apart; the stride must be
        // at least handleSize, and the rest of each record stays zero.
        std::memcpy(record, handles + uint64_t(program) * handleSize, handleSize);
    });
}

void writeD3D12TriangleGeometry(uint8_t* record, const RenderBottomLevelASMesh& mesh, uint32_t dxgiIndexFormat,
                                uint32_t dxgiVertexFormat, uint64_t indexAddress, uint64_t vertexAddress) {
    // Bytes 8 to 15, the transform address, are not written below, and zero there means no
    // transform.
    std::memset(record, 0, d3d12GeometryDescSize);
    const uint32_t type = 0; // triangles
    // Bit 1 marks opaque geometry and bit 2 asks for a single any-hit call per primitive, so the
    // value is 3 for opaque meshes and 2 for others.
    const uint32_t flags = (mesh.isOpaque ? 1u : 0u) | 2u;
    // The stride field is 8 bytes wide, so the value is widened before it is copied.
    const uint64_t stride = mesh.vertexStride;
    std::memcpy(record + 0, &type, 4);
    std::memcpy(record + 4, &flags, 4);
    std::memcpy(record + 16, &dxgiIndexFormat, 4);
    std::memcpy(record + 20, &dxgiVertexFormat, 4);
    std::memcpy(record + 24, &mesh.indexCount, 4);
    std::memcpy(record + 28, &mesh.vertexCount, 4);
    std::memcpy(record + 32, &indexAddress, 8);
    std::memcpy(record + 40, &vertexAddress, 8);
    std::memcpy(record + 48, &stride, 8);
}

} // namespace tavel
