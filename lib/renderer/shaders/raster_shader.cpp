#include "raster_shader.h"

namespace Lumra {

namespace {

const char* const Header =
    "uint select_uint(bool cond, uint val1, uint val2) {\r\n    return select(cond, val1, val2);\r\n}\r\n"
    "int select_int(bool cond, int val1, int val2) {\r\n    return select(cond, val1, val2);\r\n}\r\n"
    " typedef uint RenderFlags;\r\n    struct RenderParams {\r\n        uint ccL;\r\n        uint ccH;\r\n"
    "        uint omL;\r\n        uint omH;\r\n        RenderFlags flags;\r\n    };\r\n\r\n";
const char* const FunctionHead = "RenderParams getRenderParams() {";
const char* const FunctionTail = "; return rp; }";
const char* const VSDeclaration =
    "void RasterVS(const RenderParams, in float4, in float2, in float4, out float4, out float2, out float4, out "
    "float4);[shader(\"vertex\")]void VSMain(   in float4 iPosition : POSITION,   in float2 iUV : TEXCOORD,   in "
    "float4 iColor : COLOR,   out float4 oPosition : SV_POSITION,   out float2 oUV : TEXCOORD,   out float4 "
    "oSmoothColor : COLOR0";
const char* const VSFlatOutput = ", out float4 oFlatColor : COLOR1) {";
const char* const VSFlatLocal = ") { float4 oFlatColor;";
const char* const VSBody =
    "   RasterVS(getRenderParams(), iPosition, iUV, iColor, oPosition, oUV, oSmoothColor, oFlatColor);}";
const char* const PSDeclaration =
    "bool RasterPS(const RenderParams, float4, float2, float4, float4, bool, out float4, out float4);[shader(\"pixel\")]"
    "void PSMain(  in float4 vertexPosition : SV_POSITION, in float2 vertexUV : TEXCOORD, in float4 vertexSmoothColor "
    ": COLOR0";
const char* const PSFlatInput = ", nointerpolation in float4 vertexFlatColor : COLOR1";
const char* const PSOutputs = ", out float4 pixelColor : SV_TARGET0, out float4 pixelAlpha : SV_TARGET1) {";
const char* const PSFlatCopy = "float4 vertexFlatColor = vertexSmoothColor;";
const char* const PSBody =
    "   float4 resultColor;   float4 resultAlpha;   if (!RasterPS(getRenderParams(), vertexPosition, vertexUV, "
    "vertexSmoothColor, vertexFlatColor, false, resultColor, resultAlpha)) discard;   pixelColor = resultColor;   "
    "pixelAlpha = resultAlpha;}";

} // namespace

std::string RasterShader::specializedShaderPrologue(const ShaderDescription& d) {
    auto u = [](uint32_t v) { return std::to_string(v); };
    return "RenderParams rp;rp.omL = " + u(d.omL) + "U;rp.omH = " + u(d.omH) + "U;rp.ccL = " + u(d.ccL) +
           "U;rp.ccH = " + u(d.ccH) + "U;rp.flags = " + u(d.flags) + ";";
}

RasterShaderText RasterShader::generateShaderText(const ShaderDescription& d) {
    const bool smoothOnly = (d.flags & ShaderDescriptionBits::FlagSmoothColorOnly) != 0;
    const std::string getter = std::string(FunctionHead) + specializedShaderPrologue(d) + FunctionTail;
    RasterShaderText text;
    text.vertexShader = std::string(Header) + getter + VSDeclaration + (smoothOnly ? VSFlatLocal : VSFlatOutput) + VSBody;
    text.pixelShader = std::string(Header) + getter + PSDeclaration + (smoothOnly ? "" : PSFlatInput) + PSOutputs +
                       (smoothOnly ? PSFlatCopy : "") + PSBody;
    return text;
}

} // namespace Lumra
