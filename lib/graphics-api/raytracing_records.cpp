#include "raytracing_records.h"

#include <cstring>

namespace tavel {

void writeRaytracingInstanceRecord(uint8_t* record, const RenderTopLevelASInstance& instance, uint8_t instanceFlags,
                                   uint64_t bottomLevelAddress) {
    static_assert(sizeof(instance.transform.matrix) == 48, "3x4 floats");
    std::memcpy(record, instance.transform.matrix, 48);
    const uint32_t idAndMask = (instance.instanceID & 0xFFFFFFu) | ((instance.instanceMask & 0xFFu) << 24);
    const uint32_t contributionAndFlags =
        (instance.instanceContributionToHitGroupIndex & 0xFFFFFFu) | (uint32_t(instanceFlags) << 24);
    std::memcpy(record + 48, &idAndMask, 4);
    std::memcpy(record + 52, &contributionAndFlags, 4);
    std::memcpy(record + 56, &bottomLevelAddress, 8);
}

std::vector<uint8_t> raytracingInstancesData(const RenderTopLevelASInstance* instances, uint32_t instanceCount,
                                             const uint64_t* bottomLevelAddresses, RaytracingBackend backend) {
    const uint64_t bytes = uint64_t(instanceCount) * raytracingInstanceRecordSize;
    std::vector<uint8_t> data(backend == RaytracingBackend::D3D12 ? alignUp(bytes, raytracingSizeAlignment) : bytes, 0);
    for (uint32_t i = 0; i < instanceCount; i++) {
        writeRaytracingInstanceRecord(data.data() + uint64_t(i) * raytracingInstanceRecordSize, instances[i],
                                      instances[i].cullDisable ? 1 : 0, bottomLevelAddresses[i]);
    }
    return data;
}

RenderShaderBindingGroupsInfo layoutShaderBindingGroups(const RenderShaderBindingGroups& groups, uint32_t recordStride,
                                                        uint64_t& totalBytes) {
    RenderShaderBindingGroupsInfo info;
    uint64_t used = 0;
    auto place = [&](const RenderShaderBindingGroup& group, RenderShaderBindingGroupInfo& region) {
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

} // namespace tavel
