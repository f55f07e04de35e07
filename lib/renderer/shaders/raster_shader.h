#pragma once
// A raster shader specialised for one description. The HLSL texts of the
// compiled-text form: entry points that pass the description's five words, as
// literals, to the linked raster code.
#include "render_interface.h"
#include "shader_description.h"
#include "spirv_optimizer.h"
#include "spirv_shader.h"

#include <memory>
#include <string>

namespace Lumra {

struct RasterShaderText {
    std::string vertexShader;
    std::string pixelShader;
};

class ShaderCompiler;

class RasterShader {
public:
    // Slots of the specialisation sources: vertex smooth-only and with the
    // flat colour, then pixel smooth-only (one sample, several) at 2 and 3
    // and pixel with the flat colour at 8 and 9.
    static constexpr uint32_t SpecializationShaderCount = 10;
    using SpecializationShaders = SpirvShader[SpecializationShaderCount];

    RasterShader() = default;
    explicit RasterShader(const ShaderDescription& description) : description(description) {}
    // Builds the pipeline of `description` with the shared raster layout. A
    // format other than SPIR-V builds nothing here (no DXIL compiler).
    RasterShader(tavel::RenderDevice* device, const ShaderDescription& description,
                 const tavel::RenderPipelineLayout* pipelineLayout, tavel::RenderShaderFormat shaderFormat,
                 const tavel::RenderMultisampling& multisampling, ShaderCompiler* shaderCompiler,
                 const SpecializationShaders* specializationShaders);
    virtual ~RasterShader() = default;

    ShaderDescription description;
    tavel::RenderDevice* device = nullptr;
    // The specialised pipeline; null when its build failed.
    tavel::RenderPipeline* pipeline() const { return ownedPipeline.get(); }
    std::unique_ptr<tavel::RenderPipeline> ownedPipeline;

    // Parses the six sources into their slots; the result of the last parse.
    static bool loadSpecializationShaders(SpecializationShaders& shaders);
    // The slots of the vertex and pixel sources of a description.
    static uint32_t vertexSourceIndex(const ShaderDescription& description);
    static uint32_t pixelSourceIndex(const ShaderDescription& description, bool multisampled);
    // The constants a description specialises the sources with: its five
    // words, and the texture arrays' length where the device's layout holds
    // fewer than the declared arrays.
    static void specializationConstants(const ShaderDescription& description, tavel::RenderDevice* device,
                                        std::vector<SpirvSpecConstant>& constants);

    // The body of getRenderParams for the description.
    static std::string specializedShaderPrologue(const ShaderDescription& description);
    static RasterShaderText generateShaderText(const ShaderDescription& description);
};

} // namespace Lumra
