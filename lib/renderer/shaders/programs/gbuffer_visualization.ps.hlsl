#include "common.hlsli"
#include "pixel_common.hlsli"
#include "raytracing_params.hlsli"

[[vk::binding(25, 0)]] ConstantBuffer<RaytracingParams> RtParams;
[[vk::binding(46, 0)]] RWTexture2D<float4> gShadingPosition;
[[vk::binding(47, 0)]] RWTexture2D<float4> gShadingNormal;
[[vk::binding(48, 0)]] RWTexture2D<float4> gShadingSpecular;
[[vk::binding(49, 0)]] RWTexture2D<float4> gDiffuse;
[[vk::binding(50, 0)]] RWTexture2D<uint> gInstanceId;
[[vk::binding(51, 0)]] RWTexture2D<float4> gDirectLightAccum;
[[vk::binding(52, 0)]] RWTexture2D<float4> gIndirectLightAccum;
[[vk::binding(53, 0)]] RWTexture2D<float4> gReflection;
[[vk::binding(54, 0)]] RWTexture2D<float4> gRefraction;
[[vk::binding(55, 0)]] RWTexture2D<float4> gTransparent;
[[vk::binding(56, 0)]] RWTexture2D<float2> gFlow;
[[vk::binding(57, 0)]] RWTexture2D<float> gReactiveMask;
[[vk::binding(58, 0)]] RWTexture2D<float> gLockMask;
[[vk::binding(60, 0)]] RWTexture2D<float> gDepth;
[[vk::binding(65, 0)]] RWTexture2D<float4> gFilteredDirectLight;
[[vk::binding(66, 0)]] RWTexture2D<float4> gFilteredIndirectLight;

float distanceToSegment(float2 q, float2 a, float2 b) {
    const float2 ab = b - a;
    const float lengthSquared = dot(ab, ab);
    if (lengthSquared == 0.0f) return length(q - a);
    const float t = clamp(dot(q - a, ab) / lengthSquared, 0.0f, 1.0f);
    return length(q - (a + ab * t));
}

float4 PSMain(PixelInput input) : SV_Target {
    const float2 q = input.uv * RtParams.resolution.xy;
    const uint2 p = uint2(q);
    switch (RtParams.visualizationMode) {
    case 1: return float4(gShadingPosition[p].rgb, 1.0f);
    case 2: return float4((gShadingNormal[p].rgb + 1.0f) * 0.5f, 1.0f);
    case 3: return float4(gShadingSpecular[p].rgb, 1.0f);
    case 4: return float4(gammaCorrect(gDiffuse[p].rgb), 1.0f);
    case 5: {
        const int instance = asint(gInstanceId[p]);
        if (instance < 0) return float4(0.0f, 0.0f, 0.0f, 0.0f);
        uint s = initRand(uint(instance), 0u);
        float3 color;
        s = s * 1664525u + 1013904223u;
        color.r = float(s & 0xFFFFFFu) / 16777216.0f;
        s = s * 1664525u + 1013904223u;
        color.g = float(s & 0xFFFFFFu) / 16777216.0f;
        s = s * 1664525u + 1013904223u;
        color.b = float(s & 0xFFFFFFu) / 16777216.0f;
        return float4(color, 1.0f);
    }
    case 6: return float4(gammaCorrect(gDirectLightAccum[p].rgb), 1.0f);
    case 7: return float4(gammaCorrect(gFilteredDirectLight[p].rgb), 1.0f);
    case 8: return float4(gammaCorrect(gIndirectLightAccum[p].rgb), 1.0f);
    case 9: return float4(gammaCorrect(gFilteredIndirectLight[p].rgb), 1.0f);
    case 10: return float4(gReflection[p].rgb, 1.0f);
    case 11: return float4(gRefraction[p].rgb, 1.0f);
    case 12: return float4(gTransparent[p].rgb, 1.0f);
    case 13: {
        const float2 centre = floor(q / 32.0f) * 32.0f + 16.0f;
        const float2 tip = centre + gFlow[uint2(centre)].xy;
        return distanceToSegment(q, centre, tip) < 1.0f ? float4(1.0f, 1.0f, 1.0f, 1.0f) : float4(0.0f, 0.0f, 0.0f, 0.0f);
    }
    case 14: { const float r = gReactiveMask[p]; return float4(r, r, r, 1.0f); }
    case 15: { const float r = gLockMask[p]; return float4(r, r, r, 1.0f); }
    case 16: { const float r = gDepth[p]; return float4(r, r, r, 1.0f); }
    default: return float4(0.5f, 0.5f, 0.5f, 1.0f);
    }
}
