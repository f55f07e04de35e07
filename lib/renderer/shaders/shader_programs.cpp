/*
 * Pairs the bytes of each embedded shader with a name and hands them out in the format a caller
 * asks for. A caller takes a ShaderProgram constant, or gets one from the three functions that
 * choose by sample count, then passes it to shaderProgramBytes to obtain a pointer and a size. The
 * records only point into the byte arrays of the included headers, so nothing is copied or
 * allocated here, and a record stays valid until the process ends.
 */
#include "shader_programs.h"

#include "fullScreenVS.h"
#include "bicubicScaling.h"
#include "boxFilter.h"
#include "fbChangesClear.h"
#include "fbChangesDecodeCompare.h"
#include "fbChangesDecode.h"
#include "fbReinterpret.h"
#include "fbWriteColor.h"
#include "fbWriteDepth.h"
#include "fbWriteDepthMS.h"
#include "textureFilter.h"
#include "histogramAverage.h"
#include "histogramClear.h"
#include "histogramSet.h"
#include "idle.h"
#include "luminanceHistogram.h"
#include "rspModify.h"
#include "rspProcess.h"
#include "rspSmoothNormal.h"
#include "rspVertexTestZ.h"
#include "rspVertexTestZMS.h"
#include "rspWorld.h"
#include "textureDecode.h"
#include "compose.h"
#include "gBufferVisualization.h"
#include "fbChangesDrawColor.h"
#include "fbChangesDrawDepth.h"
#include "postProcess.h"
#include "renderTargetCopyColorToDepth.h"
#include "renderTargetCopyDepthToColor.h"
#include "textureCopy.h"
#include "videoInterface.h"
#include "videoInterfacePixel.h"
#include "renderTargetCopyColorToDepthMS2.h"
#include "renderTargetCopyColorToDepthMS4.h"
#include "renderTargetCopyColorToDepthMS8.h"
#include "renderTargetCopyDepthToColorMS2.h"
#include "renderTargetCopyDepthToColorMS4.h"
#include "renderTargetCopyDepthToColorMS8.h"
#include "textureResolve2.h"
#include "textureResolve4.h"
#include "textureResolve8.h"
#include "rasterUberVS.h"
#include "rasterUberPS.h"
#include "rasterUberPSMS.h"
#include "rasterVSSmooth.h"
#include "rasterVSFlat.h"
#include "rasterPSSmooth.h"
#include "rasterPSSmoothMS.h"
#include "rasterPSFlat.h"
#include "rasterPSFlatMS.h"
#include "rasterPostBlend0.h"
#include "rasterPostBlend1.h"
#include "rasterPostBlend2.h"

namespace Lumra {

ShaderProgramBytes shaderProgramBytes(const ShaderProgram& program, tavel::RenderShaderFormat format) {
    // The size is in bytes, not in 32-bit words. LUMRA_PROGRAM stores null and 0 for DXIL, so a
    // DXIL request for one of the programs below yields the same empty result as an unknown
    // format. A caller has to test the result before building a shader from it.
    if (format == tavel::RenderShaderFormat::DXIL) return {program.dxil, program.dxilSize};
    if (format == tavel::RenderShaderFormat::SPIRV) return {program.spirv, program.spirvSize};
    // The member defaults of ShaderProgramBytes turn this into a null pointer and size 0.
    return {};
}

// No DXIL forms on this platform: their tables are empty.
#define LUMRA_PROGRAM(name) {#name, nullptr, 0, name##SPIRV, sizeof(name##SPIRV)}

namespace ShaderPrograms {

// The macro derives everything from one identifier: this line becomes {"fullScreenVS", nullptr, 0,
// fullScreenVSSPIRV, sizeof(fullScreenVSSPIRV)}. The embedded symbol must be a real array, since
// sizeof on a pointer would give the pointer's size instead of the program's. A const at namespace
// scope has internal linkage by default; the extern declarations in shader_programs.h are what let
// other sources link to these, so a new program needs a line in both places.
const ShaderProgram fullScreenVS = LUMRA_PROGRAM(fullScreenVS);
const ShaderProgram bicubicScaling = LUMRA_PROGRAM(bicubicScaling);
const ShaderProgram boxFilter = LUMRA_PROGRAM(boxFilter);
const ShaderProgram fbChangesClear = LUMRA_PROGRAM(fbChangesClear);
const ShaderProgram fbChangesDecodeCompare = LUMRA_PROGRAM(fbChangesDecodeCompare);
const ShaderProgram fbChangesDecode = LUMRA_PROGRAM(fbChangesDecode);
const ShaderProgram fbReinterpret = LUMRA_PROGRAM(fbReinterpret);
const ShaderProgram fbWriteColor = LUMRA_PROGRAM(fbWriteColor);
const ShaderProgram fbWriteDepth = LUMRA_PROGRAM(fbWriteDepth);
const ShaderProgram fbWriteDepthMS = LUMRA_PROGRAM(fbWriteDepthMS);
const ShaderProgram textureFilter = LUMRA_PROGRAM(textureFilter);
const ShaderProgram histogramAverage = LUMRA_PROGRAM(histogramAverage);
const ShaderProgram histogramClear = LUMRA_PROGRAM(histogramClear);
const ShaderProgram histogramSet = LUMRA_PROGRAM(histogramSet);
const ShaderProgram idle = LUMRA_PROGRAM(idle);
const ShaderProgram luminanceHistogram = LUMRA_PROGRAM(luminanceHistogram);
const ShaderProgram rspModify = LUMRA_PROGRAM(rspModify);
const ShaderProgram rspProcess = LUMRA_PROGRAM(rspProcess);
const ShaderProgram rspSmoothNormal = LUMRA_PROGRAM(rspSmoothNormal);
const ShaderProgram rspVertexTestZ = LUMRA_PROGRAM(rspVertexTestZ);
const ShaderProgram rspVertexTestZMS = LUMRA_PROGRAM(rspVertexTestZMS);
const ShaderProgram rspWorld = LUMRA_PROGRAM(rspWorld);
const ShaderProgram textureDecode = LUMRA_PROGRAM(textureDecode);
const ShaderProgram compose = LUMRA_PROGRAM(compose);
const ShaderProgram gBufferVisualization = LUMRA_PROGRAM(gBufferVisualization);
const ShaderProgram fbChangesDrawColor = LUMRA_PROGRAM(fbChangesDrawColor);
const ShaderProgram fbChangesDrawDepth = LUMRA_PROGRAM(fbChangesDrawDepth);
const ShaderProgram postProcess = LUMRA_PROGRAM(postProcess);
const ShaderProgram renderTargetCopyColorToDepth = LUMRA_PROGRAM(renderTargetCopyColorToDepth);
const ShaderProgram renderTargetCopyDepthToColor = LUMRA_PROGRAM(renderTargetCopyDepthToColor);
const ShaderProgram textureCopy = LUMRA_PROGRAM(textureCopy);
const ShaderProgram videoInterface = LUMRA_PROGRAM(videoInterface);
const ShaderProgram videoInterfacePixel = LUMRA_PROGRAM(videoInterfacePixel);
const ShaderProgram rasterUberVS = LUMRA_PROGRAM(rasterUberVS);
const ShaderProgram rasterUberPS = LUMRA_PROGRAM(rasterUberPS);
const ShaderProgram rasterUberPSMS = LUMRA_PROGRAM(rasterUberPSMS);
const ShaderProgram rasterVSSmooth = LUMRA_PROGRAM(rasterVSSmooth);
const ShaderProgram rasterVSFlat = LUMRA_PROGRAM(rasterVSFlat);
const ShaderProgram rasterPSSmooth = LUMRA_PROGRAM(rasterPSSmooth);
const ShaderProgram rasterPSSmoothMS = LUMRA_PROGRAM(rasterPSSmoothMS);
const ShaderProgram rasterPSFlat = LUMRA_PROGRAM(rasterPSFlat);
const ShaderProgram rasterPSFlatMS = LUMRA_PROGRAM(rasterPSFlatMS);
// The position is the number in the program's name: rasterPostBlend[1] holds rasterPostBlend1.
// Indexing is not checked, so a caller must stay within 0 to 2.
const ShaderProgram rasterPostBlend[3] = {LUMRA_PROGRAM(rasterPostBlend0), LUMRA_PROGRAM(rasterPostBlend1),
                                          LUMRA_PROGRAM(rasterPostBlend2)};

// Each sample count has its own compiled program, so the count selects a record instead of being
// passed to one shader. A count of 1 gives null as well; the single-sample pass is the separate
// constant renderTargetCopyColorToDepth.
const ShaderProgram* renderTargetCopyColorToDepthMS(uint32_t sampleCount) {
    // Static storage keeps the returned pointer valid after the call, and repeated calls with the
    // same count return the same address. The order must match the switch: 2, 4 and 8 samples are
    // entries 0, 1 and 2.
    static const ShaderProgram forms[3] = {LUMRA_PROGRAM(renderTargetCopyColorToDepthMS2), LUMRA_PROGRAM(renderTargetCopyColorToDepthMS4), LUMRA_PROGRAM(renderTargetCopyColorToDepthMS8)};
    switch (sampleCount) {
    case 2: return &forms[0];
    case 4: return &forms[1];
    case 8: return &forms[2];
    default: return nullptr;
    }
}

// The opposite copy direction, with the same mapping: 4 samples returns &forms[1], while 1, 3 or
// 16 returns null, which the caller must check before dereferencing.
const ShaderProgram* renderTargetCopyDepthToColorMS(uint32_t sampleCount) {
    static const ShaderProgram forms[3] = {LUMRA_PROGRAM(renderTargetCopyDepthToColorMS2), LUMRA_PROGRAM(renderTargetCopyDepthToColorMS4), LUMRA_PROGRAM(renderTargetCopyDepthToColorMS8)};
    switch (sampleCount) {
    case 2: return &forms[0];
    case 4: return &forms[1];
    case 8: return &forms[2];
    default: return nullptr;
    }
}

// Unlike the two copies above, this has no single-sample constant beside it, so a count of 1 has
// no program at all.
const ShaderProgram* textureResolve(uint32_t sampleCount) {
    static const ShaderProgram forms[3] = {LUMRA_PROGRAM(textureResolve2), LUMRA_PROGRAM(textureResolve4), LUMRA_PROGRAM(textureResolve8)};
    switch (sampleCount) {
    case 2: return &forms[0];
    case 4: return &forms[1];
    case 8: return &forms[2];
    default: return nullptr;
    }
}

} // namespace ShaderPrograms

} // namespace Lumra
