/*
 * Turns a workload's draw data and transforms into upload requests for a BufferUploader, and gives
 * the compute output buffers the capacities the workload has worked out. A request points at the
 * workload's own vectors and at a buffer pair held here; the matrices themselves are not copied
 * when it is built. Descriptor sets take the output buffers by pointer, so resizing comes before
 * the setup of any job that binds them.
 */
#include "gpu/workload_gpu.h"

namespace Lumra {

std::vector<BufferUploader::Upload> WorkloadGPU::drawDataUploads(Workload& workload, bool accelerationInputs) {
    return uploadsOf(workload.buildUploadList(accelerationInputs));
}

std::vector<BufferUploader::Upload> WorkloadGPU::uploadsOf(const std::vector<DrawDataUpload>& list) {
    std::vector<BufferUploader::Upload> uploads;
    for (const DrawDataUpload& d : list) {
        // An index past the last pair is dropped, which keeps the address taken below inside the
        // array; the result can be shorter than the list.
        if (d.pair >= BufferPairCount) continue;
        BufferUploader::Upload u;
        u.data = d.data;
        u.range = {d.range->begin, d.range->end};
        u.stride = d.stride;
        u.bufferFlags = d.flags;
        for (std::uint32_t format : d.formats) u.formats.push_back(tavel::RenderFormat(format));
        u.pair = &bufferPairs[d.pair];
        uploads.push_back(std::move(u));
    }
    return uploads;
}

void WorkloadGPU::uploadDrawData(Workload& workload, BufferUploader& uploader, bool accelerationInputs) {
    workload.updateDrawBufferCounters();
    uploader.submit(drawDataUploads(workload, accelerationInputs));
}

void WorkloadGPU::uploadTransforms(Workload& workload, BufferUploader& uploader) {
    DrawData& d = workload.drawData;
    // Both lists are rebuilt by every flush, so they always go up whole.
    auto upload = [&](const std::vector<Matrix4>& v, std::uint32_t pair) {
        BufferUploader::Upload u;
        u.data = v.data();
        u.range = {0, v.size()};
        u.stride = sizeof(Matrix4);
        u.bufferFlags = tavel::RenderBufferFlag::STORAGE;
        u.pair = &bufferPairs[pair];
        return u;
    };
    uploader.submit({upload(d.viewProjTransforms, ViewProjTransformsPair), upload(d.worldTransforms, WorldTransformsPair)});
}

void WorkloadGPU::resizeGPUBuffers(tavel::RenderDevice* device, Workload& workload, bool accelerationInputs) {
    workload.resizeGPUBuffers(accelerationInputs);
    for (std::size_t i = 0; i < outputBuffers.size(); i++) {
        const OutputBuffer& record = workload.outputBuffers[i];
        // Any change of capacity, up or down, makes a new buffer, and the old contents are not
        // carried over. With 4096 recorded and 4096 held nothing happens; 8192 recorded replaces
        // it.
        if (record.capacity == 0 || (outputBuffers[i] != nullptr && outputCapacities[i] == record.capacity)) continue;
        outputBuffers[i] = device->createBuffer(tavel::RenderBufferDesc::DefaultBuffer(record.capacity, record.flags));
        outputCapacities[i] = record.capacity;
    }
}

} // namespace Lumra
