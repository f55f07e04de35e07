/*
 * Turns a shader description into code with its five words fixed, in two ways. The SPIR-V way
 * builds a pipeline: the constructor picks a vertex and a pixel source by the description's flags
 * and the sample count, lets the optimizer work the words in as specialisation constants, and
 * hands the resulting shaders to createRasterPipeline. The HLSL way only returns text, with the
 * words as literals. loadSpecializationShaders has to fill the sources before a SPIR-V build; the
 * builds take them as const, so several compiler threads can share one set.
 */
#include "raster_shader.h"

#include "raster_pipeline.h"
#include "raster_shader_uber.h"
#include "shader_library.h"
#include "shader_programs.h"
#include "spirv_optimizer.h"

#include <cstdio>

namespace Lumra {

namespace {

// Shared by both stages. The prologue assigns the five fields of RenderParams by name, so the two
// must change together.
const char* const Header =
    "uint select_uint(bool cond, uint val1, uint val2) {\r\n    return select(cond, val1, val2);\r\n}\r\n"
    "int select_int(bool cond, int val1, int val2) {\r\n    return select(cond, val1, val2);\r\n}\r\n"
    " typedef uint RenderFlags;\r\n    struct RenderParams {\r\n        uint ccL;\r\n        uint ccH;\r\n"
    "        uint omL;\r\n        uint omH;\r\n        RenderFlags flags;\r\n    };\r\n\r\n";
const char* const FunctionHead = "RenderParams getRenderParams() {";
const char* const FunctionTail = "; return rp; }";
// Stops inside the parameter list of VSMain, which either VSFlatOutput or VSFlatLocal then closes.
// RasterVS takes a flat colour output in both cases, so the smooth-only form gives it a local
// variable whose value goes nowhere.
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

// Writes the words as decimal literals: an omL of 5 becomes rp.omL = 5U. The variable rp is
// declared here and returned by FunctionTail, so this text only works between FunctionHead and
// FunctionTail.
std::string RasterShader::specializedShaderPrologue(const ShaderDescription& d) {
    auto u = [](uint32_t v) { return std::to_string(v); };
    return "RenderParams rp;rp.omL = " + u(d.omL) + "U;rp.omH = " + u(d.omH) + "U;rp.ccL = " + u(d.ccL) +
           "U;rp.ccH = " + u(d.ccH) + "U;rp.flags = " + u(d.flags) + ";";
}

RasterShaderText RasterShader::generateShaderText(const ShaderDescription& d) {
    // One flag steers both stages, because the vertex outputs have to match the pixel inputs:
    // COLOR1 is either in both or in neither.
    const bool smoothOnly = (d.flags & ShaderDescriptionBits::FlagSmoothColorOnly) != 0;
    const std::string getter = std::string(FunctionHead) + specializedShaderPrologue(d) + FunctionTail;
    RasterShaderText text;
    text.vertexShader = std::string(Header) + getter + VSDeclaration + (smoothOnly ? VSFlatLocal : VSFlatOutput) + VSBody;
    text.pixelShader = std::string(Header) + getter + PSDeclaration + (smoothOnly ? "" : PSFlatInput) + PSOutputs +
                       (smoothOnly ? PSFlatCopy : "") + PSBody;
    return text;
}

} // namespace Lumra

namespace Lumra {

namespace {

struct SourceSlot {
    uint32_t index;
    const ShaderProgram* program;
};

// The slot numbers are the ones vertexSourceIndex and pixelSourceIndex return, so a change here
// needs the same change there. Slots 4 to 7 get no source.
const SourceSlot SourceSlots[] = {
    {0, &ShaderPrograms::rasterVSSmooth}, {1, &ShaderPrograms::rasterVSFlat},
    {2, &ShaderPrograms::rasterPSSmooth}, {3, &ShaderPrograms::rasterPSSmoothMS},
    {8, &ShaderPrograms::rasterPSFlat},   {9, &ShaderPrograms::rasterPSFlatMS},
};

// Per compiler thread, reused so that a build allocates only to grow.
struct BuildScratch {
    std::vector<SpirvSpecConstant> constants;
    std::vector<uint32_t> vertexWords;
    std::vector<uint32_t> pixelWords;
};

// The reference is valid for the life of the calling thread and must not be passed to another.
// Each build overwrites what the one before left, so the results have to be used up before the
// next build on the same thread.
BuildScratch& buildScratch() {
    thread_local BuildScratch scratch;
    return scratch;
}

} // namespace

bool RasterShader::loadSpecializationShaders(SpecializationShaders& shaders) {
    bool result = false;
    for (const SourceSlot& slot : SourceSlots) {
        result = shaders[slot.index].parse(slot.program->spirv, slot.program->spirvSize);
    }
    return result;
}

uint32_t RasterShader::vertexSourceIndex(const ShaderDescription& d) {
    return (d.flags & ShaderDescriptionBits::FlagSmoothColorOnly) != 0 ? 0 : 1;
}

uint32_t RasterShader::pixelSourceIndex(const ShaderDescription& d, bool multisampled) {
    if ((d.flags & ShaderDescriptionBits::FlagSmoothColorOnly) != 0) return multisampled ? 3 : 2;
    return multisampled ? 9 : 8;
}

// Ids 0 to 4 carry the words in the order omL, omH, ccL, ccH, flags, which the sources must
// declare alike. The texture count, when needed, follows at position 5 under its own id. Resizing
// and assigning in place lets earlier storage be reused.
void RasterShader::specializationConstants(const ShaderDescription& d, tavel::RenderDevice* device,
                                           std::vector<SpirvSpecConstant>& constants) {
    const uint32_t words[5] = {d.omL, d.omH, d.ccL, d.ccH, d.flags};
    const std::vector<tavel::RenderSpecConstant> extra = RasterShaderUber::textureCountConstants(device);
    constants.resize(5 + extra.size());
    for (uint32_t i = 0; i < 5; i++) {
        constants[i].specId = i;
        constants[i].values.assign(1, words[i]);
    }
    for (size_t i = 0; i < extra.size(); i++) {
        constants[5 + i].specId = extra[i].index;
        constants[5 + i].values.assign(1, extra[i].value);
    }
}

// Each early return leaves ownedPipeline null, so pipeline() tells the caller whether the build
// worked.
RasterShader::RasterShader(tavel::RenderDevice* device, const ShaderDescription& description,
                           const tavel::RenderPipelineLayout* pipelineLayout, tavel::RenderShaderFormat shaderFormat,
                           const tavel::RenderMultisampling& multisampling, ShaderCompiler*,
                           const SpecializationShaders* specializationShaders)
    : description(description), device(device) {
    if (shaderFormat != tavel::RenderShaderFormat::SPIRV || specializationShaders == nullptr) {
        // Linking generated text needs the DirectX shader compiler, absent here.
        fprintf(stderr, "Specialised raster shaders are only built from SPIR-V here.\n");
        return;
    }
    const bool multisampled = multisampling.sampleCount >= 2;
    BuildScratch& scratch = buildScratch();
    specializationConstants(description, device, scratch.constants);
    const SpirvShader& vertexSource = (*specializationShaders)[vertexSourceIndex(description)];
    const SpirvShader& pixelSource = (*specializationShaders)[pixelSourceIndex(description, multisampled)];
    const uint32_t count = uint32_t(scratch.constants.size());
    if (!SpirvOptimizer::run(vertexSource, scratch.constants.data(), count, scratch.vertexWords,
                             SpirvOptimizer::OptionOptimize) ||
        !SpirvOptimizer::run(pixelSource, scratch.constants.data(), count, scratch.pixelWords,
                             SpirvOptimizer::OptionOptimize)) {
        fprintf(stderr, "Specialising the raster shader %016llx failed.\n",
                static_cast<unsigned long long>(description.hash()));
        return;
    }
    // Sizes are given in bytes: 1000 words make 4000. Both shader objects are local and go away
    // when the constructor ends; the creation record borrows them, and only the pipeline is kept.
    std::unique_ptr<tavel::RenderShader> vertexShader = device->createShader(
        scratch.vertexWords.data(), scratch.vertexWords.size() * sizeof(uint32_t), "VSMain", shaderFormat);
    std::unique_ptr<tavel::RenderShader> pixelShader = device->createShader(
        scratch.pixelWords.data(), scratch.pixelWords.size() * sizeof(uint32_t), "PSMain", shaderFormat);

    RasterPipelineCreation creation;
    creation.device = device;
    creation.pipelineLayout = pipelineLayout;
    creation.vertexShader = vertexShader.get();
    creation.pixelShader = pixelShader.get();
    setRasterSwitches(creation, description);
    creation.multisampling = multisampling;
    ownedPipeline = createRasterPipeline(creation);
}

} // namespace Lumra
