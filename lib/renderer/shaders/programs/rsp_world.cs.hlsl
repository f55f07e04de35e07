#include "rsp_common.hlsli"

struct RSPWorldCB {
    uint vertexStart;
    uint vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
};
[[vk::push_constant]] ConstantBuffer<RSPWorldCB> gConstants;
[[vk::binding(1, 0)]] Buffer<float> srcPos;
[[vk::binding(2, 0)]] Buffer<float> srcVel;
[[vk::binding(3, 0)]] Buffer<int> srcNorm;
[[vk::binding(4, 0)]] Buffer<uint> srcIndices;
[[vk::binding(5, 0)]] StructuredBuffer<Matrix4> worldMats;
[[vk::binding(6, 0)]] StructuredBuffer<Matrix4> invTWorldMats;
[[vk::binding(7, 0)]] StructuredBuffer<Matrix4> prevWorldMats;
[[vk::binding(8, 0)]] RWStructuredBuffer<float4> dstPos;
[[vk::binding(9, 0)]] RWStructuredBuffer<float4> dstNorm;
[[vk::binding(10, 0)]] RWStructuredBuffer<float4> dstVel;

[numthreads(64, 1, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    if (id.x >= gConstants.vertexCount) return;
    const uint i = gConstants.vertexStart + id.x;
    const uint m = srcIndices[i];
    const float3 pos = float3(srcPos[3u * i], srcPos[3u * i + 1u], srcPos[3u * i + 2u]);
    const float3 vel = float3(srcVel[3u * i], srcVel[3u * i + 1u], srcVel[3u * i + 2u]);
    const int3 n = int3(srcNorm[4u * i], srcNorm[4u * i + 1u], srcNorm[4u * i + 2u]);
    const float4 current = rowMul(float4(pos - vel * (1.0f - gConstants.curFrameWeight), 1.0f), worldMats[m]);
    dstPos[i] = current;
    if (all(n == int3(0, 0, 0))) {
        dstNorm[i] = float4(0.0f, 0.0f, 0.0f, 1.0f);
    } else {
        dstNorm[i] = float4(normalize(rowMul(float4(float3(n), 0.0f), invTWorldMats[m]).xyz), 1.0f);
    }
    dstVel[i] = current - rowMul(float4(pos - vel * (1.0f - gConstants.prevFrameWeight), 1.0f), prevWorldMats[m]);
}
