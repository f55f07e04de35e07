#pragma once
// A raster shader specialised for one description. The HLSL texts of the
// compiled-text form: entry points that pass the description's five words, as
// literals, to the linked raster code.
#include "shader_description.h"

#include <string>

namespace Lumra {

struct RasterShaderText {
    std::string vertexShader;
    std::string pixelShader;
};

class RasterShader {
public:
    // The body of getRenderParams for the description.
    static std::string specializedShaderPrologue(const ShaderDescription& description);
    static RasterShaderText generateShaderText(const ShaderDescription& description);
};

} // namespace Lumra
