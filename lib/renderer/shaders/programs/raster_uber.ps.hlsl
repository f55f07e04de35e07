// The ubershader's pixel program: the draw call's description read from the
// dynamic render parameters; the flat colour is used unless smooth shading.
#define RASTER_PIXEL
#include "raster.hlsli"

[[vk::binding(6, 0)]] StructuredBuffer<RenderParams> DynamicRenderParams;

struct PixelOutput {
    float4 pixelColor : SV_TARGET0;
    float4 pixelAlpha : SV_TARGET1;
};

PixelOutput PSMain(in float4 vertexPosition : SV_POSITION, in float2 vertexUV : TEXCOORD,
                   in float4 vertexSmoothColor : COLOR0, nointerpolation in float4 vertexFlatColor : COLOR1,
                   in bool isFrontFace : SV_IsFrontFace) {
    const RenderParams rp = DynamicRenderParams[instanceRenderIndices[gConstants.renderIndex].instanceIndex];
    float4 resultColor;
    float4 resultAlpha;
    if (!RasterPS(rp, vertexPosition, vertexUV, vertexSmoothColor, vertexFlatColor, isFrontFace, resultColor,
                  resultAlpha)) {
        discard;
    }
    PixelOutput output;
    output.pixelColor = resultColor;
    output.pixelAlpha = resultAlpha;
    return output;
}
