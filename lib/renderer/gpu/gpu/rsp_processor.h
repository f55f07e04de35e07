#pragma once
// The RSP's per-vertex work on the GPU: one compute pass transforms, lights
// and projects the workload's vertices into its output buffers 0 to 2, a
// second applies the workload's vertex modifications to the screen positions.
#include "descriptor_sets.h"
#include "gpu/workload_gpu.h"

#include <memory>

namespace Lumra {

class ShaderLibrary;
struct RenderWorker;

class RSPProcessor {
public:
    std::uint32_t vertexStart = 0;
    std::uint32_t vertexCount = 0;
    float prevFrameWeight = 0.0f;
    float curFrameWeight = 1.0f;
    std::uint32_t modifyCount = 0;

    explicit RSPProcessor(tavel::RenderDevice* device);
    ~RSPProcessor();
    RSPProcessor(const RSPProcessor&) = delete;
    RSPProcessor& operator=(const RSPProcessor&) = delete;

    // After the workload's uploads were submitted and its output buffers sized.
    void setup(Workload& workload, WorkloadGPU& gpu, float prevWeight, float curWeight);
    void recordCommandList(RenderWorker* worker, const ShaderLibrary* library, WorkloadGPU& gpu);

private:
    std::unique_ptr<RSPProcessDescriptorSet> processSet_;
    std::unique_ptr<RSPModifyDescriptorSet> modifySet_;
};

} // namespace Lumra
