#pragma once
// The GPU side of a workload: the buffer pairs its draw-data vectors are
// uploaded into and the per-vertex output buffers the GPU passes write, with
// the upload of the pending draw data. One per workload slot, kept and grown.
#include "gpu/buffer_uploader.h"
#include "lumra/core/workload.h"

#include <array>
#include <memory>

namespace Lumra {

struct WorkloadGPU {
    static constexpr std::uint32_t BufferPairCount = 30;
    static constexpr std::uint32_t ViewProjTransformsPair = 24;
    static constexpr std::uint32_t WorldTransformsPair = 23;

    std::array<BufferPair, BufferPairCount> bufferPairs;
    // Created at the capacity the workload's output-buffer records ask for.
    std::array<std::unique_ptr<tavel::RenderBuffer>, 7> outputBuffers;
    std::array<std::uint64_t, 7> outputCapacities{};

    // The draw data's pending ranges as uploads of this slot's pairs.
    std::vector<BufferUploader::Upload> drawDataUploads(Workload& workload, bool accelerationInputs);
    // Any list of draw-data uploads (frame matching's velocities, the interpolated
    // values of the preparation jobs) as uploads of this slot's pairs.
    std::vector<BufferUploader::Upload> uploadsOf(const std::vector<DrawDataUpload>& list);
    // Counters, then the draw-data uploads, submitted to `uploader`.
    void uploadDrawData(Workload& workload, BufferUploader& uploader, bool accelerationInputs);
    // The two transform lists, through a second uploader.
    void uploadTransforms(Workload& workload, BufferUploader& uploader);
    // Sizes the workload's output buffers for its vertices and makes the GPU
    // buffers the records ask for (contents are not kept).
    void resizeGPUBuffers(tavel::RenderDevice* device, Workload& workload, bool accelerationInputs);
};

} // namespace Lumra
