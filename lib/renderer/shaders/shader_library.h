#pragma once
// The renderer's table of fixed pipelines: every compute and full-screen pass
// that is not a specialised raster shader takes its pipeline and layout here.
#include "descriptor_sets.h"

#include <memory>

namespace Lumra {

struct ShaderRecord {
    std::unique_ptr<tavel::RenderPipeline> pipeline;
    std::unique_ptr<tavel::RenderPipelineLayout> pipelineLayout;
    // How often each was made: a kept object is told from one made again,
    // which the allocator may place at the freed address.
    uint32_t pipelineRevision = 0;
    uint32_t layoutRevision = 0;
};

class ShaderLibrary {
public:
    static constexpr uint32_t RecordCount = 39;

    SamplerSet linearSamplers;
    SamplerSet nearestSamplers;
    bool usesHDR = false;
    bool usesHardwareResolve = false;

    ShaderRecord bicubicScaling;                 // 0
    ShaderRecord boxFilter;                      // 1
    ShaderRecord compose;                        // 2
    ShaderRecord gBufferVisualization;           // 3
    ShaderRecord fbChangesClear;                 // 4
    ShaderRecord fbChangesDrawColor;             // 5
    ShaderRecord fbChangesDrawDepth;             // 6
    ShaderRecord fbChangesDecodeCompare;         // 7
    ShaderRecord fbChangesDecode;                // 8
    ShaderRecord fbReinterpret;                  // 9
    ShaderRecord fbWriteColor;                   // 10
    ShaderRecord fbWriteDepth;                   // 11
    ShaderRecord fbWriteDepthMS;                 // 12
    ShaderRecord textureFilter;                  // 13
    ShaderRecord histogramAverage;               // 14
    ShaderRecord histogramClear;                 // 15
    ShaderRecord histogramSet;                   // 16
    ShaderRecord idle;                           // 17
    ShaderRecord unused18;                       // 18 to 20: never filled
    ShaderRecord unused19;
    ShaderRecord unused20;
    ShaderRecord luminanceHistogram;             // 21
    ShaderRecord postProcess;                    // 22
    ShaderRecord rspModify;                      // 23
    ShaderRecord rspProcess;                     // 24
    ShaderRecord rspSmoothNormal;                // 25
    ShaderRecord rspVertexTestZ;                 // 26
    ShaderRecord rspVertexTestZMS;               // 27
    ShaderRecord rspWorld;                       // 28
    ShaderRecord renderTargetCopyColorToDepth;   // 29
    ShaderRecord renderTargetCopyDepthToColor;   // 30
    ShaderRecord renderTargetCopyColorToDepthMS; // 31
    ShaderRecord renderTargetCopyDepthToColorMS; // 32
    ShaderRecord textureDecode;                  // 33
    ShaderRecord textureCopy;                    // 34
    ShaderRecord textureResolve;                 // 35
    ShaderRecord videoInterfaceLinear;           // 36
    ShaderRecord videoInterfaceNearest;          // 37
    ShaderRecord videoInterfacePixel;            // 38

    ShaderLibrary(bool usesHDR, bool usesHardwareResolve);
    ShaderLibrary(const ShaderLibrary&) = delete;
    ShaderLibrary& operator=(const ShaderLibrary&) = delete;
    ~ShaderLibrary();

    // Record i in the order above.
    ShaderRecord& record(uint32_t i);

    static void createSamplerSet(tavel::RenderDevice* device, SamplerSet& destination, tavel::RenderFilter filter,
                                 bool anisotropy);
    void setupCommonShaders(tavel::RenderInterface* renderInterface, tavel::RenderDevice* device);
    void setupMultisamplingShaders(tavel::RenderInterface* renderInterface, tavel::RenderDevice* device,
                                   const tavel::RenderMultisampling& multisampling);

    // How many textures each bindless texture set of the raster layout declares:
    // the full array with descriptor indexing, else an equal share of what the
    // device's per-stage limits leave after the common set.
    static uint32_t rasterTextureSetCount(tavel::RenderDevice* device);
};

} // namespace Lumra
