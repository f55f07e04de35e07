/*
 * Builds ray tracing pipelines, sizes and records acceleration structure builds, lays out shader
 * binding tables and records ray dispatches. The pipeline constructor assembles a state object and
 * stores one shader identifier per program; the binding table code later copies those identifiers
 * into records along with descriptor table handles. Acceleration structures take two steps: a
 * Set...BuildInfo function encodes the inputs and asks the device for sizes, then the matching
 * Build function records the work from the same build info. The caller supplies the destination,
 * scratch and instance buffers between the two steps.
 */
#include "d3d12_raytracing.h"

#include "d3d12_resources.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <list>

namespace tavel {

// Geometry descriptions are written as raw bytes and later cast to the native structure. These
// checks stop the build if size, offsets or flag values ever differ from what the byte writer
// assumes.
static_assert(sizeof(D3D12_RAYTRACING_GEOMETRY_DESC) == d3d12GeometryDescSize);
static_assert(offsetof(D3D12_RAYTRACING_GEOMETRY_DESC, Flags) == 4);
static_assert(offsetof(D3D12_RAYTRACING_GEOMETRY_DESC, Triangles) == 8);
static_assert(offsetof(D3D12_RAYTRACING_GEOMETRY_TRIANGLES_DESC, IndexFormat) == 8);
static_assert(offsetof(D3D12_RAYTRACING_GEOMETRY_TRIANGLES_DESC, IndexCount) == 16);
static_assert(offsetof(D3D12_RAYTRACING_GEOMETRY_TRIANGLES_DESC, IndexBuffer) == 24);
static_assert(offsetof(D3D12_RAYTRACING_GEOMETRY_TRIANGLES_DESC, VertexBuffer) == 32);
static_assert(D3D12_RAYTRACING_GEOMETRY_FLAG_OPAQUE == 1 &&
              D3D12_RAYTRACING_GEOMETRY_FLAG_NO_DUPLICATE_ANYHIT_INVOCATION == 2);
static_assert(sizeof(D3D12_RAYTRACING_INSTANCE_DESC) == raytracingInstanceRecordSize);
static_assert(D3D12_SHADER_IDENTIFIER_SIZE_IN_BYTES == d3d12ShaderIdentifierSize);

namespace {

// Sizing and building both go through here, because Direct3D 12 needs the build to use the flags
// its sizes were computed with. With neither preference the result is 0, no flags.
D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS buildFlags(bool preferFastBuild, bool preferFastTrace) {
    return static_cast<D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS>(
        (preferFastBuild ? D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_BUILD : 0) |
        (preferFastTrace ? D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_TRACE : 0));
}

uint64_t referenceAddress(const RenderBufferReference& reference) {
    // A reference without a buffer gives address 0 and its offset is ignored. Otherwise a buffer
    // at 0x10000 with offset 0x100 gives 0x10100.
    return reference.ref != nullptr ? reference.ref->getDeviceAddress() + reference.offset : 0;
}

// Asks the device how much memory a build with these inputs may need and rounds both sizes up to
// the shared alignment. The structure size is the maximum, since the exact size is not known
// before the build.
void prebuild(ID3D12Device5* device, const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& inputs,
              uint64_t& scratchSize, uint64_t& structureSize) {
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO info = {};
    device->GetRaytracingAccelerationStructurePrebuildInfo(&inputs, &info);
    scratchSize = alignUp(info.ScratchDataSizeInBytes, raytracingSizeAlignment);
    structureSize = alignUp(info.ResultDataMaxSizeInBytes, raytracingSizeAlignment);
}

} // namespace

// Native descriptions point at one another and at local storage, so the vectors and strings below
// must stay in place until the state object is created. When creation fails, the error is printed
// and the object is left with a null stateObject and no programs.
D3D12RaytracingPipeline::D3D12RaytracingPipeline(ID3D12Device5* device, const RenderRaytracingPipelineDesc& desc,
                                                 const RenderPipeline* previousPipeline,
                                                 ID3D12RootSignature* dummyGlobal, ID3D12RootSignature* dummyLocal)
    : D3D12Pipeline(RenderPipelineType::RAYTRACING),
      pipelineLayout(static_cast<const D3D12PipelineLayout*>(desc.pipelineLayout)) {
    const D3D12RaytracingPrograms programs = d3d12RaytracingPrograms(desc);
    // Every name handed to Direct3D 12 lives here until creation returns; a
    // list keeps the strings where they are as it grows.
    std::list<std::wstring> names;
    // Null stays null, which is how an absent shader is expressed in a hit group and how an export
    // keeps its own name in a library.
    const auto wide = [&](const char* text) -> LPCWSTR {
        return text != nullptr ? names.emplace_back(d3d12Utf16(text)).c_str() : nullptr;
    };

    // The 8 are the entries added after the hit groups: shader config and its association, local
    // root signature and its association, the two dummy signatures, state object config and
    // pipeline config. Two libraries and three hit groups reserve 13. A new subobject must raise
    // this number, or growth could move entries that associations point at.
    const uint32_t subobjectCount = desc.librariesCount + desc.hitGroupsCount + 8;
    std::vector<D3D12_STATE_SUBOBJECT> subobjects;
    subobjects.reserve(subobjectCount); // associations point at earlier entries

    // Sized once and then filled by index, because the subobjects keep the addresses of the
    // elements.
    std::vector<std::vector<D3D12_EXPORT_DESC>> exports(desc.librariesCount);
    std::vector<D3D12_DXIL_LIBRARY_DESC> libraries(desc.librariesCount);
    for (uint32_t l = 0; l < desc.librariesCount; l++) {
        const RenderRaytracingPipelineLibrary& library = desc.libraries[l];
        for (uint32_t s = 0; s < library.symbolsCount; s++) {
            const RenderRaytracingPipelineLibrarySymbol& symbol = library.symbols[s];
            exports[l].push_back(
                D3D12_EXPORT_DESC{wide(raytracingSymbolName(symbol)), wide(symbol.importName), D3D12_EXPORT_FLAG_NONE});
        }
        const auto* shader = static_cast<const D3D12Shader*>(library.shader);
        // Only a pointer to the bytecode is stored, so the shader must stay alive until creation
        // returns.
        libraries[l].DXILLibrary = D3D12_SHADER_BYTECODE{shader->data.data(), shader->data.size()};
        libraries[l].NumExports = UINT(exports[l].size());
        // Taken after the last export is added, since adding more could move the array.
        libraries[l].pExports = exports[l].data();
        subobjects.push_back(D3D12_STATE_SUBOBJECT{D3D12_STATE_SUBOBJECT_TYPE_DXIL_LIBRARY, &libraries[l]});
    }
    std::vector<D3D12_HIT_GROUP_DESC> hitGroups(desc.hitGroupsCount);
    for (uint32_t h = 0; h < desc.hitGroupsCount; h++) {
        const RenderRaytracingPipelineHitGroup& hitGroup = desc.hitGroups[h];
        hitGroups[h].HitGroupExport = wide(hitGroup.hitGroupName);
        // Hit groups are declared for triangles even when an intersection name is given.
        hitGroups[h].Type = D3D12_HIT_GROUP_TYPE_TRIANGLES;
        hitGroups[h].AnyHitShaderImport = wide(hitGroup.anyHitName);
        hitGroups[h].ClosestHitShaderImport = wide(hitGroup.closestHitName);
        hitGroups[h].IntersectionShaderImport = wide(hitGroup.intersectionName);
        subobjects.push_back(D3D12_STATE_SUBOBJECT{D3D12_STATE_SUBOBJECT_TYPE_HIT_GROUP, &hitGroups[h]});
    }

    D3D12_RAYTRACING_SHADER_CONFIG shaderConfig = {desc.maxPayloadSize, desc.maxAttributeSize};
    subobjects.push_back(D3D12_STATE_SUBOBJECT{D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_SHADER_CONFIG, &shaderConfig});
    std::vector<LPCWSTR> programExports;
    for (const std::string& name : programs.programNames) {
        programExports.push_back(wide(name.c_str()));
    }
    // back() is the shader config pushed just above, so nothing may be pushed between the two.
    // With no names, a zero count and a null list make this a default association in Direct3D 12.
    D3D12_SUBOBJECT_TO_EXPORTS_ASSOCIATION shaderConfigAssociation = {
        &subobjects.back(), UINT(programExports.size()), programExports.empty() ? nullptr : programExports.data()};
    subobjects.push_back(
        D3D12_STATE_SUBOBJECT{D3D12_STATE_SUBOBJECT_TYPE_SUBOBJECT_TO_EXPORTS_ASSOCIATION, &shaderConfigAssociation});

    // The layout is used as a local root signature, so its arguments are read from the shader
    // records and not from the command list. That is why d3d12SetShaderBindingTableInfo writes
    // descriptor handles into the table.
    D3D12_LOCAL_ROOT_SIGNATURE localRootSignature = {pipelineLayout != nullptr ? pipelineLayout->rootSignature
                                                                               : nullptr};
    subobjects.push_back(D3D12_STATE_SUBOBJECT{D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE, &localRootSignature});
    std::vector<LPCWSTR> symbolExports;
    for (const std::string& name : programs.symbolNames) {
        symbolExports.push_back(wide(name.c_str()));
    }
    // As above, back() has to be the local root signature. This association uses the symbol names,
    // whereas the shader config uses the program names.
    D3D12_SUBOBJECT_TO_EXPORTS_ASSOCIATION localRootAssociation = {
        &subobjects.back(), UINT(symbolExports.size()), symbolExports.empty() ? nullptr : symbolExports.data()};
    subobjects.push_back(
        D3D12_STATE_SUBOBJECT{D3D12_STATE_SUBOBJECT_TYPE_SUBOBJECT_TO_EXPORTS_ASSOCIATION, &localRootAssociation});

    // Both dummy signatures belong to the caller; the destructor does not release them.
    D3D12_GLOBAL_ROOT_SIGNATURE globalDummy = {dummyGlobal};
    subobjects.push_back(D3D12_STATE_SUBOBJECT{D3D12_STATE_SUBOBJECT_TYPE_GLOBAL_ROOT_SIGNATURE, &globalDummy});
    D3D12_LOCAL_ROOT_SIGNATURE localDummy = {dummyLocal};
    subobjects.push_back(D3D12_STATE_SUBOBJECT{D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE, &localDummy});
    // A pipeline can be extended later only if it was created with this flag, so it is needed on
    // the first pipeline as well as on its additions.
    D3D12_STATE_OBJECT_CONFIG stateConfig = {
        desc.stateUpdateEnabled ? D3D12_STATE_OBJECT_FLAG_ALLOW_STATE_OBJECT_ADDITIONS : D3D12_STATE_OBJECT_FLAG_NONE};
    subobjects.push_back(D3D12_STATE_SUBOBJECT{D3D12_STATE_SUBOBJECT_TYPE_STATE_OBJECT_CONFIG, &stateConfig});
    D3D12_RAYTRACING_PIPELINE_CONFIG pipelineConfig = {desc.maxRecursionDepth};
    subobjects.push_back(D3D12_STATE_SUBOBJECT{D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_PIPELINE_CONFIG, &pipelineConfig});

    D3D12_STATE_OBJECT_DESC stateObjectDesc = {D3D12_STATE_OBJECT_TYPE_RAYTRACING_PIPELINE, UINT(subobjects.size()),
                                               subobjects.data()};
    const auto* previous = static_cast<const D3D12RaytracingPipeline*>(previousPipeline);
    // Without stateUpdateEnabled a previous pipeline is ignored and the state object is created
    // from scratch.
    if (previous != nullptr && desc.stateUpdateEnabled) {
        // AddToStateObject belongs to ID3D12Device7, so a runtime without that interface fails
        // here and is reported as a failed addition. The queried reference is needed for this one
        // call only.
        ID3D12Device7* device7 = nullptr;
        HRESULT res = device->QueryInterface(IID_PPV_ARGS(&device7));
        if (SUCCEEDED(res)) {
            res = device7->AddToStateObject(&stateObjectDesc, previous->stateObject, IID_PPV_ARGS(&stateObject));
            device7->Release();
        }
        if (FAILED(res)) {
            fprintf(stderr, "AddToStateObject failed with error code 0x%lX.\n", static_cast<unsigned long>(res));
            stateObject = nullptr;
            return;
        }
    } else {
        const HRESULT res = device->CreateStateObject(&stateObjectDesc, IID_PPV_ARGS(&stateObject));
        if (FAILED(res)) {
            fprintf(stderr, "CreateStateObject failed with error code 0x%lX.\n", static_cast<unsigned long>(res));
            stateObject = nullptr;
            return;
        }
    }
    // Shader identifiers are read through this second interface, which holds a reference of its
    // own and is released separately.
    const HRESULT res = stateObject->QueryInterface(IID_PPV_ARGS(&stateObjectProperties));
    if (FAILED(res)) {
        fprintf(stderr, "QueryInterface failed with error code 0x%lX.\n", static_cast<unsigned long>(res));
        stateObjectProperties = nullptr;
        return;
    }
    for (const std::string& name : programs.programNames) {
        // A program's index is its position in shaderIdentifiers: the first name gets 0, the
        // second 1. The stored pointers refer to memory of the state object and are valid only
        // while it lives. An entry is null when the export is not found.
        programIndices[name] = uint32_t(shaderIdentifiers.size());
        shaderIdentifiers.push_back(stateObjectProperties->GetShaderIdentifier(d3d12Utf16(name).c_str()));
    }
}

D3D12RaytracingPipeline::~D3D12RaytracingPipeline() {
    if (stateObjectProperties != nullptr) {
        stateObjectProperties->Release();
    }
    if (stateObject != nullptr) {
        stateObject->Release();
    }
}

void D3D12RaytracingPipeline::setName(const std::string& name) const {
    if (stateObject != nullptr) {
        stateObject->SetName(d3d12Utf16(name).c_str());
    }
}

RenderPipelineProgram D3D12RaytracingPipeline::getProgram(const std::string& name) const {
    const auto it = programIndices.find(name);
    // An unknown name gives index 0, which is also the first program, so callers cannot tell the
    // two apart.
    return RenderPipelineProgram{it != programIndices.end() ? it->second : 0};
}

void d3d12SetBottomLevelASBuildInfo(ID3D12Device5* device, RenderBottomLevelASBuildInfo& buildInfo,
                                    const RenderBottomLevelASMesh* meshes, uint32_t meshCount, bool preferFastBuild,
                                    bool preferFastTrace) {
    // Zero-filled, so bytes the writer does not set are 0. The count is widened before multiplying
    // to keep large mesh counts from overflowing 32 bits.
    buildInfo.buildData.assign(size_t(meshCount) * d3d12GeometryDescSize, 0);
    for (uint32_t i = 0; i < meshCount; i++) {
        const RenderBottomLevelASMesh& mesh = meshes[i];
        // Meshes are packed without gaps: the one at index 2 starts at 2 * d3d12GeometryDescSize.
        writeD3D12TriangleGeometry(buildInfo.buildData.data() + size_t(i) * d3d12GeometryDescSize, mesh,
                                   d3d12DxgiFormat(mesh.indexFormat), d3d12DxgiFormat(mesh.vertexFormat),
                                   referenceAddress(mesh.indexBuffer), referenceAddress(mesh.vertexBuffer));
    }
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs = {};
    inputs.Type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL;
    inputs.Flags = buildFlags(preferFastBuild, preferFastTrace);
    inputs.NumDescs = meshCount;
    inputs.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
    // The sizes are computed from the same bytes the build will read, so buildData must not change
    // between here and d3d12BuildBottomLevelAS.
    inputs.pGeometryDescs = reinterpret_cast<const D3D12_RAYTRACING_GEOMETRY_DESC*>(buildInfo.buildData.data());
    prebuild(device, inputs, buildInfo.scratchSize, buildInfo.accelerationStructureSize);
    buildInfo.meshCount = meshCount;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    // This back end's build does not use them; clearing drops counts left in a reused build info.
    buildInfo.primitiveCounts.clear();
}

void d3d12SetTopLevelASBuildInfo(ID3D12Device5* device, RenderTopLevelASBuildInfo& buildInfo,
                                 const RenderTopLevelASInstance* instances, uint32_t instanceCount,
                                 bool preferFastBuild, bool preferFastTrace) {
    std::vector<uint64_t> addresses(instanceCount);
    for (uint32_t i = 0; i < instanceCount; i++) {
        // Kept in instance order, so entry i belongs to instance i. An instance without a bottom
        // level structure gets address 0.
        addresses[i] = referenceAddress(instances[i].bottomLevelAS);
    }
    buildInfo.instancesBufferData =
        raytracingInstancesData(instances, instanceCount, addresses.data(), RaytracingBackend::D3D12);
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs = {};
    inputs.Type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL;
    inputs.Flags = buildFlags(preferFastBuild, preferFastTrace);
    inputs.NumDescs = instanceCount;
    inputs.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
    // The instance buffer address is left at 0 because the sizes depend on the count and flags.
    // d3d12BuildTopLevelAS supplies the address once the records are in a buffer.
    prebuild(device, inputs, buildInfo.scratchSize, buildInfo.accelerationStructureSize);
    buildInfo.instanceCount = instanceCount;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
}

// Fills the table's bytes and group layout in three steps: lay out the groups, gather one set of
// root arguments shared by the records, then write identifiers and arguments together. The
// pipeline pointer must not be null, but its layout may be.
void d3d12SetShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo, const RenderShaderBindingGroups& groups,
                                    const RenderPipeline* pipeline, RenderDescriptorSet* const* descriptorSets,
                                    const D3D12DescriptorHeapAllocator& viewHeap,
                                    const D3D12DescriptorHeapAllocator& samplerHeap) {
    const auto* raytracingPipeline = static_cast<const D3D12RaytracingPipeline*>(pipeline);
    const D3D12PipelineLayout* layout = raytracingPipeline->pipelineLayout;
    const uint32_t rootCount = layout != nullptr ? layout->rootCount : 0;
    // Records have room for an identifier and the root arguments, so the stride grows with the
    // layout's root count.
    const uint32_t stride = d3d12ShaderRecordStride(rootCount);
    uint64_t total = 0;
    tableInfo.groups = layoutShaderBindingGroups(groups, stride, total);

    // One 64-bit slot for each root parameter. Those not filled by a descriptor set below, such as
    // push constants, stay zero.
    std::vector<uint64_t> arguments(rootCount, 0);
    // A missing layout or set array skips the loop entirely. Otherwise the array must hold
    // setCount entries, of which some may be null.
    for (uint32_t j = 0; layout != nullptr && descriptorSets != nullptr && j < layout->setCount; j++) {
        const auto* set = static_cast<const D3D12DescriptorSet*>(descriptorSets[j]);
        if (set == nullptr) {
            continue;
        }
        // Views and samplers live in separate heaps, so one set can fill two slots. The comparison
        // with rootCount keeps an index outside the argument list from being written.
        if (set->hasViews() && layout->setViewRootIndices[j] < rootCount) {
            arguments[layout->setViewRootIndices[j]] = viewHeap.getGPUHandleAt(set->viewAllocation.offset).ptr;
        }
        if (set->hasSamplers() && layout->setSamplerRootIndices[j] < rootCount) {
            arguments[layout->setSamplerRootIndices[j]] = samplerHeap.getGPUHandleAt(set->samplerAllocation.offset).ptr;
        }
    }
    // Identifiers in program order, packed; a pipeline without them gives zeros.
    std::vector<uint8_t> identifiers(raytracingPipeline->shaderIdentifiers.size() * d3d12ShaderIdentifierSize, 0);
    for (size_t i = 0; i < raytracingPipeline->shaderIdentifiers.size(); i++) {
        // A program without an identifier keeps the zeros it was given above.
        if (raytracingPipeline->shaderIdentifiers[i] != nullptr) {
            memcpy(identifiers.data() + i * d3d12ShaderIdentifierSize, raytracingPipeline->shaderIdentifiers[i],
                   d3d12ShaderIdentifierSize);
        }
    }
    // Program indices past the pipeline's programs read from a zero identifier.
    uint32_t maxProgram = 0;
    for (const RenderShaderBindingGroup* group : {&groups.rayGen, &groups.miss, &groups.hitGroup, &groups.callable}) {
        for (uint32_t i = 0; i < group->pipelineProgramsCount; i++) {
            // The largest index plus one is the number of identifiers the writer may read.
            maxProgram = std::max(maxProgram, group->pipelinePrograms[i].programIndex + 1);
        }
    }
    // With three programs and a highest index of 5, the array grows from three identifiers to six,
    // the new ones zero. Without this the writer would read past its end.
    if (identifiers.size() < size_t(maxProgram) * d3d12ShaderIdentifierSize) {
        identifiers.resize(size_t(maxProgram) * d3d12ShaderIdentifierSize, 0);
    }
    writeD3D12ShaderBindingTable(tableInfo.tableBufferData, total, groups, tableInfo.groups, identifiers.data(),
                                 arguments);
}

void d3d12TraceRays(ID3D12GraphicsCommandList4* list, uint32_t width, uint32_t height, uint32_t depth,
                    RenderBufferReference shaderBindingTable, const RenderShaderBindingGroupsInfo& groupsInfo) {
    const uint64_t base = referenceAddress(shaderBindingTable);
    D3D12_DISPATCH_RAYS_DESC desc = {};
    // Ray generation uses exactly one record per dispatch, so Direct3D 12 takes an address and a
    // size for it but no stride, unlike the three tables below.
    desc.RayGenerationShaderRecord.StartAddress = shaderBindingRegionAddress(base, groupsInfo.rayGen);
    desc.RayGenerationShaderRecord.SizeInBytes = groupsInfo.rayGen.size;
    // The group offsets are relative to the start of the table, so the same groupsInfo works
    // wherever the table buffer is placed.
    const auto table = [base](const RenderShaderBindingGroupInfo& info) {
        return D3D12_GPU_VIRTUAL_ADDRESS_RANGE_AND_STRIDE{shaderBindingRegionAddress(base, info), info.size,
                                                          info.stride};
    };
    desc.MissShaderTable = table(groupsInfo.miss);
    desc.HitGroupTable = table(groupsInfo.hitGroup);
    desc.CallableShaderTable = table(groupsInfo.callable);
    desc.Width = width;
    desc.Height = height;
    desc.Depth = depth;
    list->DispatchRays(&desc);
}

void d3d12BuildBottomLevelAS(ID3D12GraphicsCommandList4* list, const RenderAccelerationStructure* dst,
                             RenderBufferReference scratchBuffer, const RenderBottomLevelASBuildInfo& buildInfo) {
    // buildData must hold exactly one native description per mesh; with three meshes that is 3 *
    // d3d12GeometryDescSize bytes. On a mismatch nothing is recorded, so the destination is not
    // built.
    if (buildInfo.buildData.size() != size_t(buildInfo.meshCount) * d3d12GeometryDescSize) {
        fprintf(stderr, "buildBottomLevelAS: build information of another back end.\n");
        return;
    }
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC desc = {};
    desc.DestAccelerationStructureData = static_cast<const D3D12AccelerationStructure*>(dst)->address();
    desc.Inputs.Type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL;
    desc.Inputs.Flags = buildFlags(buildInfo.preferFastBuild, buildInfo.preferFastTrace);
    desc.Inputs.NumDescs = buildInfo.meshCount;
    desc.Inputs.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
    // This is a CPU pointer, read while the command is recorded, so buildData need not outlive the
    // call. The vertex and index buffers it refers to are read later by the GPU.
    desc.Inputs.pGeometryDescs = reinterpret_cast<const D3D12_RAYTRACING_GEOMETRY_DESC*>(buildInfo.buildData.data());
    // The scratch range must hold at least the scratchSize computed with the build info and stay
    // untouched until the GPU has finished.
    desc.ScratchAccelerationStructureData = referenceAddress(scratchBuffer);
    // Zero and null ask for no post-build information.
    list->BuildRaytracingAccelerationStructure(&desc, 0, nullptr);
}

void d3d12BuildTopLevelAS(ID3D12GraphicsCommandList4* list, const RenderAccelerationStructure* dst,
                          RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                          const RenderTopLevelASBuildInfo& buildInfo) {
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC desc = {};
    desc.DestAccelerationStructureData = static_cast<const D3D12AccelerationStructure*>(dst)->address();
    desc.Inputs.Type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL;
    desc.Inputs.Flags = buildFlags(buildInfo.preferFastBuild, buildInfo.preferFastTrace);
    desc.Inputs.NumDescs = buildInfo.instanceCount;
    desc.Inputs.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
    // Unlike geometry descriptions, instances are read from GPU memory when the list runs. The
    // bytes of instancesBufferData must therefore be in this buffer by then, and the bottom level
    // structures they name must already be built.
    desc.Inputs.InstanceDescs = referenceAddress(instancesBuffer);
    desc.ScratchAccelerationStructureData = referenceAddress(scratchBuffer);
    list->BuildRaytracingAccelerationStructure(&desc, 0, nullptr);
}

} // namespace tavel
