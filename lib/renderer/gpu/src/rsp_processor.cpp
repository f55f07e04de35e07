/*
 * Runs two compute passes over a workload's vertices: the first fills three output buffers from
 * the workload's input buffers, the second rewrites entries of the first output buffer. setup
 * works out which vertices are new and binds the buffers, and recordCommandList then turns that
 * state into dispatches. The ranges, weights and descriptor sets are members that each setup
 * overwrites, so record one workload before setting up the next.
 */
#include "gpu/rsp_processor.h"

#include "shader_library.h"
#include "workers/render_worker.h"

namespace Lumra {

using namespace tavel;

RSPProcessor::RSPProcessor(RenderDevice* device)
    : processSet_(std::make_unique<RSPProcessDescriptorSet>(device)),
      modifySet_(std::make_unique<RSPModifyDescriptorSet>(device)) {}

RSPProcessor::~RSPProcessor() {
    modifySet_.reset();
    processSet_.reset();
}

void RSPProcessor::setup(Workload& workload, WorkloadGPU& gpu, float prevWeight, float curWeight) {
    OutputBuffer* outputs = workload.outputBuffers.data();
    // The bytes already used in output 0, at 16 per vertex, tell where the new vertices start.
    // With 1600 bytes used and 164 world indices, start is 100 and count is 64.
    vertexStart = std::uint32_t(outputs[0].used / 16);
    const std::uint64_t total = workload.drawData.worldIndices.size();
    // Comparing first keeps the unsigned subtraction from wrapping when the outputs already hold
    // as many vertices as there are world indices, or more.
    vertexCount = total > vertexStart ? std::uint32_t(total - vertexStart) : 0;
    prevFrameWeight = prevWeight;
    curFrameWeight = curWeight;
    // Claims the new range at each buffer's own stride, the same 16, 8 and 16 bytes bound below.
    // All three must advance by the same vertex count, since the start derived from output 0
    // serves them all.
    outputs[0].used += 16ull * vertexCount;
    outputs[1].used += 8ull * vertexCount;
    outputs[2].used += 16ull * vertexCount;

    RenderDescriptorSet* set = processSet_->descriptorSet.get();
    auto formatted = [&](std::uint32_t binding, std::uint32_t pair, std::size_t view) {
        BufferPair& p = gpu.bufferPairs[pair];
        // A pair with no buffer or no such view is skipped, which leaves the binding as it was.
        if (p.gpuBuffer == nullptr || p.formattedViews.size() <= view) return;
        set->setBuffer(binding, p.gpuBuffer.get(), p.capacity, nullptr, p.formattedViews[view].get());
    };
    auto structured = [&](RenderDescriptorSet* target, std::uint32_t binding, RenderBuffer* buffer,
                          std::uint32_t stride) {
        if (buffer == nullptr) return;
        const RenderBufferStructuredView view{stride, 0};
        target->setBuffer(binding, buffer, 0, &view);
    };
    const RSPProcessDescriptorSet& s = *processSet_;
    formatted(s.srcPos, 0, 0);
    formatted(s.srcVel, 1, 0);
    formatted(s.srcTc, 2, 0);
    formatted(s.srcTcVel, 3, 0);
    formatted(s.srcCol, 4, 0);
    // Shares pair 4 with the binding above and reads the same memory through its second formatted
    // view.
    formatted(s.srcNorm, 4, 1);
    formatted(s.srcViewProjIndices, 5, 0);
    formatted(s.srcWorldIndices, 6, 0);
    formatted(s.srcFogIndices, 7, 0);
    formatted(s.srcLightIndices, 8, 0);
    formatted(s.srcLightCounts, 9, 0);
    formatted(s.srcLookAtIndices, 10, 0);
    structured(set, s.rspViewportVector, gpu.bufferPairs[19].gpuBuffer.get(), 24);
    structured(set, s.rspFogVector, gpu.bufferPairs[20].gpuBuffer.get(), 8);
    structured(set, s.rspLightVector, gpu.bufferPairs[21].gpuBuffer.get(), 48);
    structured(set, s.rspLookAtVector, gpu.bufferPairs[22].gpuBuffer.get(), 24);
    structured(set, s.viewProjTransforms, gpu.bufferPairs[WorkloadGPU::ViewProjTransformsPair].gpuBuffer.get(), 64);
    structured(set, s.worldTransforms, gpu.bufferPairs[WorkloadGPU::WorldTransformsPair].gpuBuffer.get(), 64);
    structured(set, s.dstPos, gpu.outputBuffers[0].get(), 16);
    structured(set, s.dstTc, gpu.outputBuffers[1].get(), 8);
    structured(set, s.dstCol, gpu.outputBuffers[2].get(), 16);

    // Each modification takes 8 bytes, or two 32-bit words, so 6 words make 3 entries.
    modifyCount = std::uint32_t(workload.drawData.modifyPos.size() * sizeof(std::uint32_t) / 8);
    BufferPair& modify = gpu.bufferPairs[12];
    if (modify.gpuBuffer != nullptr && !modify.formattedViews.empty())
        modifySet_->descriptorSet->setBuffer(modifySet_->srcModifyPos, modify.gpuBuffer.get(), modify.capacity, nullptr,
                                             modify.formattedViews[0].get());
    // This is the buffer the first pass writes as dstPos, so the modifications land on its results
    // in place.
    structured(modifySet_->descriptorSet.get(), modifySet_->screenPos, gpu.outputBuffers[0].get(), 16);
}

void RSPProcessor::recordCommandList(RenderWorker* worker, const ShaderLibrary* library, WorkloadGPU& gpu) {
    RenderCommandList* list = worker->commandList.get();
    if (vertexCount > 0) {
        RenderBufferBarrier barriers[3];
        for (int i = 0; i < 3; i++) barriers[i] = {gpu.outputBuffers[i].get(), RenderBufferAccess::WRITE};
        list->barriers(RenderBarrierStage::COMPUTE, barriers, 3, nullptr, 0);
        list->setPipeline(library->rspProcess.pipeline.get());
        list->setComputePipelineLayout(library->rspProcess.pipelineLayout.get());
        // The member order and the 4-byte sizes form the 16-byte block handed to the shader, so
        // change them only together with it.
        const struct {
            std::uint32_t vertexStart, vertexCount;
            float prevFrameWeight, curFrameWeight;
        } constants{vertexStart, vertexCount, prevFrameWeight, curFrameWeight};
        list->setComputePushConstants(0, &constants, 0, sizeof(constants));
        list->setComputeDescriptorSet(processSet_->descriptorSet.get(), 0);
        // Rounds up to groups of 64 so a partial last group still runs: 64 vertices give 1 group,
        // 65 give 2.
        list->dispatch((vertexCount + 63) / 64, 1, 1);
        // Reuses the same three barriers, now as reads, so that graphics work waits for the
        // compute writes.
        for (int i = 0; i < 3; i++) barriers[i].accessBits = RenderBufferAccess::READ;
        list->barriers(RenderBarrierStage::GRAPHICS, barriers, 3, nullptr, 0);
    }
    // Tested apart from the vertex count, so modifications still run when a workload adds no
    // vertices. It has to follow the first pass, which would otherwise overwrite the modified
    // entries.
    if (modifyCount > 0) {
        list->barriers(RenderBarrierStage::COMPUTE,
                       RenderBufferBarrier{gpu.outputBuffers[0].get(), RenderBufferAccess::WRITE});
        list->setPipeline(library->rspModify.pipeline.get());
        list->setComputePipelineLayout(library->rspModify.pipelineLayout.get());
        list->setComputePushConstants(0, &modifyCount, 0, sizeof(modifyCount));
        list->setComputeDescriptorSet(modifySet_->descriptorSet.get(), 0);
        list->dispatch((modifyCount + 63) / 64, 1, 1);
        list->barriers(RenderBarrierStage::GRAPHICS,
                       RenderBufferBarrier{gpu.outputBuffers[0].get(), RenderBufferAccess::READ});
    }
}

} // namespace Lumra
