#pragma once
// The world-vertex step of a workload: world-space positions, normals and
// velocities of its vertices (output buffers 3 to 5) from the vertex buffers
// and the interpolated, previous and inverse-transposed world transforms.
#include "gpu/workload_gpu.h"
#include "lumra/core/workload.h"
#include "render_interface.h"

#include <cstdint>
#include <memory>

namespace Lumra {

class ShaderLibrary;
class WorkloadComputeDescriptorSet;
struct RenderWorker;

class WorldVertexJob {
public:
    explicit WorldVertexJob(tavel::RenderDevice* device);
    ~WorldVertexJob();
    // The vertex range past what output buffer 3 holds, and the bindings. A workload
    // without normals reads zeros as its normals (the program reads them anyway),
    // which it treats as no normal.
    void setup(Workload& workload, WorkloadGPU& gpu, float prevWeight, float curWeight);
    // Nothing without vertices.
    void record(RenderWorker* worker, const ShaderLibrary* library, WorkloadGPU& gpu);

    std::uint32_t vertexStart = 0, vertexCount = 0;
    float prevFrameWeight = 0.0f, curFrameWeight = 1.0f;

private:
    tavel::RenderDevice* device_;
    std::unique_ptr<WorkloadComputeDescriptorSet> set_;
    std::unique_ptr<tavel::RenderBuffer> zeroNormals_;
    std::unique_ptr<tavel::RenderBufferFormattedView> zeroView_;
    std::uint64_t zeroBytes_ = 0;
};

} // namespace Lumra
