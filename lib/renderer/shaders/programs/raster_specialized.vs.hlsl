// A specialised vertex program: the description's words are specialisation
// constants, folded on the host before the pipeline is made. SMOOTH_ONLY
// leaves out the flat colour.
#include "raster.hlsli"

[[vk::constant_id(0)]] const uint rpOtherModeL = 0u;
[[vk::constant_id(1)]] const uint rpOtherModeH = 0u;
[[vk::constant_id(4)]] const uint rpFlagsValue = 0u;

RenderParams getRenderParams() {
    RenderParams rp;
    rp.ccL = 0u;
    rp.ccH = 0u;
    rp.omL = rpOtherModeL;
    rp.omH = rpOtherModeH;
    rp.flags = rpFlagsValue;
    return rp;
}

void VSMain(in float4 iPosition : POSITION, in float2 iUV : TEXCOORD, in float4 iColor : COLOR,
            out float4 oPosition : SV_POSITION, out float2 oUV : TEXCOORD, out float4 oSmoothColor : COLOR0,
            in uint vertexId : SV_VertexID, [[vk::location(5)]] noperspective out float3 oCorner : TEXCOORD5
#ifndef SMOOTH_ONLY
            , out float4 oFlatColor : COLOR1
#endif
) {
#ifdef SMOOTH_ONLY
    float4 oFlatColor;
#endif
    RasterVS(getRenderParams(), iPosition, iUV, iColor, oPosition, oUV, oSmoothColor, oFlatColor);
    oCorner = RasterCorner(vertexId);
}
