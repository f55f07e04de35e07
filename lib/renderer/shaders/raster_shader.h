#pragma once
// A raster shader specialised for one description. The HLSL texts of the
// compiled-text form: entry points that pass the description's five words, as
// literals, to the linked raster code.
#include "render_interface.h"
#include "shader_description.h"

#include <memory>
#include <string>

namespace Lumra {

struct RasterShaderText {
    std::string vertexShader;
    std::string pixelShader;
};

class RasterShader {
public:
    RasterShader() = default;
    explicit RasterShader(const ShaderDescription& description) : description(description) {}
    virtual ~RasterShader() = default;

    ShaderDescription description;
    // The specialised pipeline; null when its build failed.
    tavel::RenderPipeline* pipeline() const { return ownedPipeline.get(); }
    std::unique_ptr<tavel::RenderPipeline> ownedPipeline;

    // The body of getRenderParams for the description.
    static std::string specializedShaderPrologue(const ShaderDescription& description);
    static RasterShaderText generateShaderText(const ShaderDescription& description);
};

} // namespace Lumra
