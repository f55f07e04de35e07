#pragma once
// The pipelines the renderer draws with while a draw call's specialised
// shader is not built yet: the ubershader pair in eight variants of the
// switches a program cannot change, the three post-blend pipelines, and the
// pipeline layout that every raster pipeline shares.
#include "raster_pipeline.h"
#include "render_interface_builders.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Lumra {

class ShaderLibrary;

class RasterShaderUber {
public:
    static constexpr uint32_t VariantCount = 8;
    static constexpr uint32_t PostBlendCount = 3;
    // The array length of the raster programs' texture arrays.
    static constexpr uint32_t TextureCountSpecId = 5;

    std::unique_ptr<tavel::RenderPipeline> pipelines[VariantCount];
    std::unique_ptr<tavel::RenderPipeline> postBlendPipelines[PostBlendCount];
    std::mutex creationMutex;
    std::condition_variable creationCondition;
    bool pipelinesCreated = false;
    std::unique_ptr<tavel::RenderPipelineLayout> pipelineLayout;
    std::vector<std::vector<RasterPipelineCreation>> jobLists;
    std::vector<std::thread> builderThreads;
    std::unique_ptr<tavel::RenderShader> vertexShader;
    std::unique_ptr<tavel::RenderShader> pixelShader;

    RasterShaderUber(tavel::RenderDevice* device, tavel::RenderShaderFormat shaderFormat,
                     const tavel::RenderMultisampling& multisampling, const ShaderLibrary* shaderLibrary,
                     uint32_t threadCount);
    ~RasterShaderUber();
    RasterShaderUber(const RasterShaderUber&) = delete;
    RasterShaderUber& operator=(const RasterShaderUber&) = delete;

    static constexpr uint32_t pipelineIndex(bool depthTest, bool depthWrite, bool addAlpha) {
        return (depthTest ? 1u : 0u) + (depthWrite ? 2u : 0u) + (addAlpha ? 4u : 0u);
    }
    // Only after waitForPipelineCreation.
    tavel::RenderPipeline* getPipeline(bool depthTest, bool depthWrite, bool addAlpha) const {
        return pipelines[pipelineIndex(depthTest, depthWrite, addAlpha)].get();
    }
    void waitForPipelineCreation();

    // The variants of each of `threadCount` builder lists (at most eight).
    static std::vector<std::vector<uint32_t>> variantLists(uint32_t threadCount);
    // The raster programs' specialisation constants for a device: none when its
    // layout holds the full texture arrays, else their length.
    static std::vector<tavel::RenderSpecConstant> textureCountConstants(tavel::RenderDevice* device);
    // The raster pipeline layout's description: push constants and the four sets.
    static void buildPipelineLayout(tavel::RenderPipelineLayoutBuilder& builder, tavel::RenderDevice* device,
                                    const ShaderLibrary* shaderLibrary);

private:
    bool firstVariantDone = false; // under creationMutex
    void buildList(uint32_t listIndex);
};

} // namespace Lumra
