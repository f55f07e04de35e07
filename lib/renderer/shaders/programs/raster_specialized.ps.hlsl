// A specialised pixel program: the description's words are specialisation
// constants, folded on the host before the pipeline is made. SMOOTH_ONLY
// leaves out the flat colour; MULTISAMPLED reads a multisampled background depth.
#define RASTER_PIXEL
#include "raster.hlsli"

[[vk::constant_id(0)]] const uint rpOtherModeL = 0u;
[[vk::constant_id(1)]] const uint rpOtherModeH = 0u;
[[vk::constant_id(2)]] const uint rpColorCombinerL = 0u;
[[vk::constant_id(3)]] const uint rpColorCombinerH = 0u;
[[vk::constant_id(4)]] const uint rpFlagsValue = 0u;

RenderParams getRenderParams() {
    RenderParams rp;
    rp.ccL = rpColorCombinerL;
    rp.ccH = rpColorCombinerH;
    rp.omL = rpOtherModeL;
    rp.omH = rpOtherModeH;
    rp.flags = rpFlagsValue;
    return rp;
}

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
                   in float4 vertexSmoothColor : COLOR0,
                   [[vk::location(5)]] noperspective in float3 vertexCorner : TEXCOORD5
#ifndef SMOOTH_ONLY
                   , nointerpolation in float4 vertexFlatColor : COLOR1
#endif
) {
#ifdef SMOOTH_ONLY
    const float4 vertexFlatColor = vertexSmoothColor;
#endif
#ifndef MULTISAMPLED
    const float depth = RasterDepth(getRenderParams(), vertexPosition);
#endif
    const int sampleCount = edgeCoverage(vertexPosition, vertexCorner);
    float4 resultColor;
    float4 resultAlpha;
    if (!RasterPSCovered(getRenderParams(), vertexPosition, vertexUV, vertexSmoothColor, vertexFlatColor, false,
                         sampleCount, resultColor, resultAlpha)) {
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
