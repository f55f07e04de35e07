/*
 * Runs the compute pass that writes world-space positions, normals and velocities for a workload's
 * vertices. The setup step reserves space in three output buffers, keeps the range and weights,
 * and writes the descriptor set; the record step then dispatches over that range. Setup therefore
 * comes first, and the GPU buffers must already exist at their final size, as the set takes them
 * by pointer.
 */
#include "gpu/world_vertex_job.h"

#include "descriptor_sets.h"
#include "shader_library.h"
#include "workers/render_worker.h"

#include <cstring>

namespace Lumra {

using namespace tavel;

WorldVertexJob::WorldVertexJob(RenderDevice* device)
    : device_(device), set_(std::make_unique<WorkloadComputeDescriptorSet>(device)) {}

WorldVertexJob::~WorldVertexJob() {
    zeroView_.reset();
    zeroNormals_.reset();
    set_.reset();
}

void WorldVertexJob::setup(Workload& workload, WorkloadGPU& gpu, float prevWeight, float curWeight) {
    OutputBuffer* outputs = workload.outputBuffers.data();
    // Each output vertex takes 16 bytes, so bytes in use divide into a first index. With 1600
    // bytes used and 150 indices, the range starts at 100 and holds 50, and the use grows by 800
    // bytes.
    vertexStart = std::uint32_t(outputs[3].used / 16);
    const std::uint64_t total = workload.drawData.worldIndices.size();
    vertexCount = total > vertexStart ? std::uint32_t(total - vertexStart) : 0;
    prevFrameWeight = prevWeight;
    curFrameWeight = curWeight;
    for (int i = 3; i < 6; i++) outputs[i].used += 16ull * vertexCount;

    RenderDescriptorSet* set = set_->descriptorSet.get();
    auto formatted = [&](std::uint32_t binding, std::uint32_t pair, std::size_t view) {
        BufferPair& p = gpu.bufferPairs[pair];
        // A missing buffer or view leaves the binding as it was. The result matters for the
        // normals, which have a fallback.
        if (p.gpuBuffer == nullptr || p.formattedViews.size() <= view) return false;
        set->setBuffer(binding, p.gpuBuffer.get(), p.capacity, nullptr, p.formattedViews[view].get());
        return true;
    };
    auto structured = [&](std::uint32_t binding, RenderBuffer* buffer, std::uint32_t stride) {
        if (buffer == nullptr) return;
        const RenderBufferStructuredView view{stride, 0};
        set->setBuffer(binding, buffer, 0, &view);
    };
    const WorkloadComputeDescriptorSet& s = *set_;
    formatted(s.srcPos, 0, 0);
    formatted(s.srcVel, 1, 0);
    // The normals are the signed view of the colour-and-normal pair, as the vertex
    // pass reads them.
    if (!formatted(s.srcNorm, 4, 1)) {
        const std::uint64_t bytes = std::max<std::uint64_t>(256, 4ull * total);
        // The zero buffer is kept between workloads and replaced only when too small. Its view
        // refers to it, so the view goes first.
        if (zeroNormals_ == nullptr || zeroBytes_ < bytes) {
            zeroView_.reset();
            zeroNormals_ = device_->createBuffer(RenderBufferDesc::UploadBuffer(bytes, RenderBufferFlag::FORMATTED));
            if (void* mapped = zeroNormals_->map()) {
                std::memset(mapped, 0, bytes);
                zeroNormals_->unmap();
            }
            zeroView_ = zeroNormals_->createBufferFormattedView(RenderFormat::R8_SINT);
            zeroBytes_ = bytes;
        }
        set->setBuffer(s.srcNorm, zeroNormals_.get(), zeroBytes_, nullptr, zeroView_.get());
    }
    formatted(s.srcIndices, 6, 0);
    structured(s.worldMats, gpu.bufferPairs[WorkloadGPU::WorldTransformsPair].gpuBuffer.get(), 64);
    structured(s.invTWorldMats, gpu.bufferPairs[26].gpuBuffer.get(), 64);
    structured(s.prevWorldMats, gpu.bufferPairs[25].gpuBuffer.get(), 64);
    structured(s.dstPos, gpu.outputBuffers[3].get(), 16);
    structured(s.dstNorm, gpu.outputBuffers[4].get(), 16);
    structured(s.dstVel, gpu.outputBuffers[5].get(), 16);
}

void WorldVertexJob::record(RenderWorker* worker, const ShaderLibrary* library, WorkloadGPU& gpu) {
    // An empty range records nothing, not even the barriers.
    if (vertexCount == 0) return;
    RenderCommandList* list = worker->commandList.get();
    RenderBufferBarrier barriers[3];
    for (int i = 0; i < 3; i++) barriers[i] = {gpu.outputBuffers[3 + i].get(), RenderBufferAccess::WRITE};
    list->barriers(RenderBarrierStage::COMPUTE, barriers, 3, nullptr, 0);
    list->setPipeline(library->rspWorld.pipeline.get());
    list->setComputePipelineLayout(library->rspWorld.pipelineLayout.get());
    const struct {
        std::uint32_t vertexStart, vertexCount;
        float prevFrameWeight, curFrameWeight;
    } constants{vertexStart, vertexCount, prevFrameWeight, curFrameWeight};
    list->setComputePushConstants(0, &constants, 0, sizeof(constants));
    list->setComputeDescriptorSet(set_->descriptorSet.get(), 0);
    // Rounds up to groups of 64 vertices: 64 need one group and 65 need two.
    list->dispatch((vertexCount + 63) / 64, 1, 1);
    // The same three buffers turn readable, so that later compute and graphics work sees the
    // finished vertices.
    for (int i = 0; i < 3; i++) barriers[i].accessBits = RenderBufferAccess::READ;
    list->barriers(RenderBarrierStage::COMPUTE | RenderBarrierStage::GRAPHICS, barriers, 3, nullptr, 0);
}

} // namespace Lumra
