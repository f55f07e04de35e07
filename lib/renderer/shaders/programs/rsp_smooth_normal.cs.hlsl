// Smoothed vertex normals: every face whose corner shares the vertex's place
// (within a unit) and colour adds its face normal.
#include "rsp_common.hlsli"

struct RSPSmoothNormalCB {
    uint indexStart;
    uint indexCount;
};
[[vk::push_constant]] ConstantBuffer<RSPSmoothNormalCB> gConstants;
[[vk::binding(1, 0)]] StructuredBuffer<float4> srcWorldPos;
[[vk::binding(2, 0)]] StructuredBuffer<uint> srcCol;
[[vk::binding(3, 0)]] StructuredBuffer<uint> srcFaceIndices;
[[vk::binding(4, 0)]] RWStructuredBuffer<float4> dstWorldNorm;

float3 faceNormal(uint g) {
    const uint base = gConstants.indexStart + 3u * g;
    const float3 p0 = srcWorldPos[srcFaceIndices[base]].xyz;
    const float3 p1 = srcWorldPos[srcFaceIndices[base + 1u]].xyz;
    const float3 p2 = srcWorldPos[srcFaceIndices[base + 2u]].xyz;
    // Collapsed faces have no normal; they add nothing rather than a NaN.
    return normalizeIfNotZero(cross(p1 - p0, p2 - p0));
}

[numthreads(64, 1, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    const uint faceCount = gConstants.indexCount / 3u;
    const uint f = id.x;
    if (f >= faceCount) return;
    for (uint corner = 0u; corner < 3u; corner++) {
        const uint v = srcFaceIndices[gConstants.indexStart + 3u * f + corner];
        const float3 vp = srcWorldPos[v].xyz;
        const uint vc = srcCol[v];
        float3 sum = float3(0.0f, 0.0f, 0.0f);
        for (uint g = 0u; g < faceCount; g++) {
            const float3 n = faceNormal(g);
            for (uint k = 0u; k < 3u; k++) {
                const uint u = srcFaceIndices[gConstants.indexStart + 3u * g + k];
                const float3 delta = srcWorldPos[u].xyz - vp;
                if (dot(delta, delta) <= 1.0f && srcCol[u] == vc) sum += n;
            }
        }
        dstWorldNorm[v] = float4(normalizeIfNotZero(sum), 1.0f);
    }
}
