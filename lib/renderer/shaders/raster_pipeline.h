#pragma once
// The fixed-function state of the renderer's raster pipelines: the shared
// multisampling choice, the creation record, and how a shader description
// decides the record's switches.
#include "render_interface.h"
#include "shader_description.h"

#include <memory>
#include <vector>

namespace Lumra {

// The renderer's colour-target format: 16-bit channels with HDR, else 8-bit.
constexpr tavel::RenderFormat colorBufferFormat(bool usesHDR) {
    return usesHDR ? tavel::RenderFormat::R16G16B16A16_UNORM : tavel::RenderFormat::R8G8B8A8_UNORM;
}

struct Multisampling {
    tavel::RenderMultisampling multisampling;

    Multisampling() = default;
    // Multisampling is only used with the renderer's own sample positions, so
    // a device without programmable locations always gets one sample.
    Multisampling(uint32_t sampleCount, bool sampleLocationsSupported);
};

struct RasterPipelineCreation {
    tavel::RenderDevice* device = nullptr;
    const tavel::RenderPipelineLayout* pipelineLayout = nullptr;
    const tavel::RenderShader* vertexShader = nullptr;
    const tavel::RenderShader* pixelShader = nullptr;
    bool dualSourceBlend = false;
    bool cullFront = false;
    bool disableDepthClip = false;
    bool depthTest = false;
    bool depthWrite = false;
    bool addAlpha = false;
    bool usesHDR = false;
    std::vector<tavel::RenderSpecConstant> specConstants;
    tavel::RenderMultisampling multisampling;
};

// Whether the RDP blender reads the framebuffer colour with a weight that is
// not the constant zero.
bool blenderReadsMemory(const ShaderDescription& description);

// Fills the six switches and usesHDR of `creation` from a description.
void setRasterSwitches(RasterPipelineCreation& creation, const ShaderDescription& description);

// The complete pipeline description of a creation record. Points at static
// input tables and at the record's specialisation constants.
tavel::RenderGraphicsPipelineDesc rasterPipelineDesc(const RasterPipelineCreation& creation);

// The pipeline made by the record's device; null when the device fails. May run on any thread.
std::unique_ptr<tavel::RenderPipeline> createRasterPipeline(const RasterPipelineCreation& creation);

} // namespace Lumra
