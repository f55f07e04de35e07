#pragma once
// The fixed programs embedded in the program: each as its DXIL and SPIR-V
// bytes. The DXIL forms are empty on a build without the DirectX compiler.
#include "render_interface_types.h"

#include <cstdint>

namespace Lumra {

struct ShaderProgram {
    const char* name;
    const void* dxil;
    uint64_t dxilSize;
    const void* spirv;
    uint64_t spirvSize;
};

struct ShaderProgramBytes {
    const void* data = nullptr;
    uint64_t size = 0;
};

// The form of `format`; null and 0 for any other format.
ShaderProgramBytes shaderProgramBytes(const ShaderProgram& program, tavel::RenderShaderFormat format);

namespace ShaderPrograms {
extern const ShaderProgram fullScreenVS;
extern const ShaderProgram bicubicScaling, boxFilter, fbChangesClear, fbChangesDecodeCompare, fbChangesDecode,
    fbReinterpret, fbWriteColor, fbWriteDepth, fbWriteDepthMS, textureFilter, histogramAverage, histogramClear,
    histogramSet, idle, luminanceHistogram, rspModify, rspProcess, rspSmoothNormal, rspVertexTestZ, rspVertexTestZMS,
    rspWorld, textureDecode;
extern const ShaderProgram compose, gBufferVisualization, fbChangesDrawColor, fbChangesDrawDepth, postProcess,
    renderTargetCopyColorToDepth, renderTargetCopyDepthToColor, textureCopy, videoInterface, videoInterfacePixel;
// The raster programs: the ubershader pair (its pixel program for one sample
// and for several), the specialisation sources (smooth colour only or with
// the flat colour; one sample or several) and the three post-blend programs.
extern const ShaderProgram rasterUberVS, rasterUberPS, rasterUberPSMS;
extern const ShaderProgram rasterVSSmooth, rasterVSFlat, rasterPSSmooth, rasterPSSmoothMS, rasterPSFlat,
    rasterPSFlatMS;
extern const ShaderProgram rasterPostBlend[3];
// Forms for 2, 4 and 8 samples; null for any other count.
const ShaderProgram* renderTargetCopyColorToDepthMS(uint32_t sampleCount);
const ShaderProgram* renderTargetCopyDepthToColorMS(uint32_t sampleCount);
const ShaderProgram* textureResolve(uint32_t sampleCount);
} // namespace ShaderPrograms

} // namespace Lumra
