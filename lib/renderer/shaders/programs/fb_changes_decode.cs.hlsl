// Decodes RDRAM pixel words into the change images; the COMPARE form skips
// pixels equal in both copies and counts the rest.
#include "common.hlsli"
#include "fb_common.hlsli"

[[vk::binding(1, 0)]] Buffer<uint> gNewInput;
#ifdef COMPARE
[[vk::binding(2, 0)]] Buffer<uint> gCurInput;
[[vk::binding(3, 0)]] RWStructuredBuffer<uint> gOutputCount;
#endif
[[vk::binding(0, 1)]] RWTexture2D<float4> gOutputChangeColor;
[[vk::binding(1, 1)]] RWTexture2D<float> gOutputChangeDepth;
[[vk::binding(2, 1)]] RWTexture2D<uint> gOutputChangeBoolean;

[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    if (id.x >= gConstants.resolution.x || id.y >= gConstants.resolution.y) return;
    const uint i = id.y * gConstants.resolution.x + id.x;
    const uint2 p = gConstants.offset + id.xy;
#ifdef COMPARE
    if (gNewInput[i] == gCurInput[i]) {
        gOutputChangeBoolean[p] = 0u;
        return;
    }
#endif
    const uint v = endianSwap(gNewInput[i], gConstants.siz);
    if (gConstants.fmt == 5u) {
        gOutputChangeDepth[p] = depthFromWord(v);
    } else {
        float4 color = float4(0.0f, 0.0f, 0.0f, 0.0f);
        if (gConstants.siz == 1u) {
            color = float4(v, v, v, v) / 255.0f;
        } else if (gConstants.siz == 2u && gConstants.fmt == 0u) {
            color = rgba16ToColor(v);
        } else if (gConstants.siz == 3u && gConstants.fmt == 0u) {
            color = float4(v >> 24, (v >> 16) & 255u, (v >> 8) & 255u, v & 255u) / 255.0f;
        }
        gOutputChangeColor[p] = color;
    }
    gOutputChangeBoolean[p] = 1u;
#ifdef COMPARE
    InterlockedAdd(gOutputCount[0], 1u);
#endif
}
