// The ubershader's pixel program: the draw call's description read from the
// dynamic render parameters; the flat colour is used unless smooth shading.
#define RASTER_PIXEL
#include "raster.hlsli"

[[vk::binding(6, 0)]] StructuredBuffer<RenderParams> DynamicRenderParams;

struct PixelOutput {
    float4 pixelColor : SV_TARGET0;
    float4 pixelAlpha : SV_TARGET1;
#ifndef MULTISAMPLED
    // The depth with its delta bits; the multisampled programs keep each
    // sample's own depth, without delta bits.
    float depth : SV_Depth;
#endif
};

PixelOutput PSMain(in float4 vertexPosition : SV_POSITION, in float2 vertexUV : TEXCOORD,
                   in float4 vertexSmoothColor : COLOR0, nointerpolation in float4 vertexFlatColor : COLOR1,
                   in bool isFrontFace : SV_IsFrontFace,
                   [[vk::location(5)]] noperspective in float3 vertexCorner : TEXCOORD5) {
    const RenderParams rp = DynamicRenderParams[instanceRenderIndices[gConstants.renderIndex].instanceIndex];
#ifndef MULTISAMPLED
    const float depth = RasterDepth(rp, vertexPosition);
#endif
    const int sampleCount = edgeCoverage(vertexPosition, vertexCorner);
    float4 resultColor;
    float4 resultAlpha;
    if (!RasterPSCovered(rp, vertexPosition, vertexUV, vertexSmoothColor, vertexFlatColor, isFrontFace, sampleCount,
                         resultColor, resultAlpha)) {
        discard;
    }
    PixelOutput output;
    output.pixelColor = resultColor;
    output.pixelAlpha = resultAlpha;
#ifndef MULTISAMPLED
    output.depth = depth;
#endif
    return output;
}
