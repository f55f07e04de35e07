// The ubershader's vertex program: the draw call's description read from the
// dynamic render parameters.
#include "raster.hlsli"

[[vk::binding(6, 0)]] StructuredBuffer<RenderParams> DynamicRenderParams;

void VSMain(in float4 iPosition : POSITION, in float2 iUV : TEXCOORD, in float4 iColor : COLOR,
            out float4 oPosition : SV_POSITION, out float2 oUV : TEXCOORD, out float4 oSmoothColor : COLOR0,
            out float4 oFlatColor : COLOR1, in uint vertexId : SV_VertexID,
            [[vk::location(5)]] noperspective out float3 oCorner : TEXCOORD5) {
    const RenderParams rp = DynamicRenderParams[instanceRenderIndices[gConstants.renderIndex].instanceIndex];
    RasterVS(rp, iPosition, iUV, iColor, oPosition, oUV, oSmoothColor, oFlatColor);
    oCorner = RasterCorner(vertexId);
}
