// Transforms, lights and fogs a range of vertices into screen space.
#include "rsp_common.hlsli"

struct RSPProcessCB {
    uint vertexStart;
    uint vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
};
struct RSPViewport {
    float scale[3];
    float translate[3];
};
struct RSPFog {
    float mul;
    float offset;
};
struct RSPLight {
    float posDir[3];
    float col[3];
    float colc[3];
    uint kc;
    uint kl;
    uint kq;
};
struct RSPLookAt {
    float x[3];
    float y[3];
};
[[vk::push_constant]] ConstantBuffer<RSPProcessCB> gConstants;
[[vk::binding(1, 0)]] Buffer<float> srcPos;
[[vk::binding(2, 0)]] Buffer<float> srcVel;
[[vk::binding(3, 0)]] Buffer<float> srcTc;
[[vk::binding(4, 0)]] Buffer<float> srcTcVel;
[[vk::binding(5, 0)]] Buffer<uint> srcCol;
[[vk::binding(6, 0)]] Buffer<int> srcNorm;
[[vk::binding(7, 0)]] Buffer<uint> srcViewProjIndices;
[[vk::binding(8, 0)]] Buffer<uint> srcWorldIndices;
[[vk::binding(9, 0)]] Buffer<uint> srcFogIndices;
[[vk::binding(10, 0)]] Buffer<uint> srcLightIndices;
[[vk::binding(11, 0)]] Buffer<uint> srcLightCounts;
[[vk::binding(12, 0)]] Buffer<uint> srcLookAtIndices;
[[vk::binding(13, 0)]] StructuredBuffer<RSPViewport> rspViewportVector;
[[vk::binding(14, 0)]] StructuredBuffer<RSPFog> rspFogVector;
[[vk::binding(15, 0)]] StructuredBuffer<RSPLight> rspLightVector;
[[vk::binding(16, 0)]] StructuredBuffer<RSPLookAt> rspLookAtVector;
[[vk::binding(17, 0)]] StructuredBuffer<Matrix4> viewProjTransforms;
[[vk::binding(18, 0)]] StructuredBuffer<Matrix4> worldTransforms;
[[vk::binding(19, 0)]] RWStructuredBuffer<float4> dstPos;
[[vk::binding(20, 0)]] RWStructuredBuffer<float2> dstTc;
[[vk::binding(21, 0)]] RWStructuredBuffer<float4> dstCol;

float3 vec3(float v[3]) { return float3(v[0], v[1], v[2]); }

[numthreads(64, 1, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    if (id.x >= gConstants.vertexCount) return;
    const uint i = gConstants.vertexStart + id.x;
    const uint vp = srcViewProjIndices[i];
    const Matrix4 VP = viewProjTransforms[vp];
    const Matrix4 W = worldTransforms[srcWorldIndices[i]];
    const float3 n = float3(srcNorm[4u * i], srcNorm[4u * i + 1u], srcNorm[4u * i + 2u]) / 127.0f;
    const float3 pos = float3(srcPos[3u * i], srcPos[3u * i + 1u], srcPos[3u * i + 2u]);
    const float3 vel = float3(srcVel[3u * i], srcVel[3u * i + 1u], srcVel[3u * i + 2u]);
    float4 clip = rowMul(rowMul(float4(pos - vel * (1.0f - gConstants.curFrameWeight), 1.0f), W), VP);
    // Replaced before the fog's division too, so that neither can produce a NaN.
    if (clip.w == 0.0f) clip.w = 9.99999997e-07f;

    float alpha;
    const uint f = srcFogIndices[i];
    if (f > 0u) {
        const RSPFog fog = rspFogVector[f - 1u];
        alpha = clamp((max(clip.z, 0.0f) / clip.w * fog.mul + fog.offset) / 255.0f, 0.0f, 1.0f);
    } else {
        alpha = float(srcCol[4u * i + 3u]) / 255.0f;
    }

    float2 tc = float2(srcTc[2u * i], srcTc[2u * i + 1u]);
    const uint l = srcLookAtIndices[i];
    if ((l & 1u) == 0u) {
        tc -= float2(srcTcVel[2u * i], srcTcVel[2u * i + 1u]) * (1.0f - gConstants.curFrameWeight);
    } else {
        const RSPLookAt L = rspLookAtVector[l >> 2];
        const float3 dx = normalizeIfNotZero(colMul(W, float4(vec3(L.x), 0.0f)).xyz);
        const float3 dy = normalizeIfNotZero(colMul(W, float4(vec3(L.y), 0.0f)).xyz);
        const float2 d = clamp(float2(dot(n, dx), dot(n, dy)), -1.0f, 1.0f);
        const float2 t = (l & 2u) != 0u ? acos(-d) * 325.9493103f : (d + 1.0f) * 512.0f;
        tc = tc / 65536.0f * t;
    }

    float3 rgb;
    const uint first = srcLightIndices[i];
    const uint count = srcLightCounts[i];
    if (count == 0u) {
        rgb = float3(srcCol[4u * i], srcCol[4u * i + 1u], srcCol[4u * i + 2u]) / 255.0f;
    } else {
        const uint last = first + count - 1u;
        float3 acc = vec3(rspLightVector[last].col);
        for (uint j = first; j < last; j++) {
            const RSPLight light = rspLightVector[j];
            const float3 lightColor = vec3(light.col);
            if (light.kc > 0u) {
                const float3 P = rowMul(float4(pos, 1.0f), W).xyz;
                const float3 delta = vec3(light.posDir) - P;
                const float dist = sqrt(delta.x * delta.x + delta.y * delta.y + 2.0f * delta.z * delta.z);
                const float3 u = dist > 0.0f ? delta / dist : delta;
                const float3 dir = colMul(W, float4(u, 0.0f)).xyz;
                const float intensity = clamp(dot(n, dir) * 4.0f, 0.0f, 1.0f);
                const float attenuation = 0.5f + float(light.kc) / 16.0f + float(light.kl) * dist / 32768.0f +
                                          float(light.kq) * dist * dist / 524288.0f;
                const float factor = fmod(1.0f / attenuation, 1.0000009536743164f);
                acc += lightColor * intensity * factor;
            } else {
                const float3 dir = normalizeIfNotZero(colMul(W, float4(vec3(light.posDir), 0.0f)).xyz);
                acc += lightColor * max(dot(n, dir), 0.0f);
            }
        }
        rgb = min(acc, float3(1.0f, 1.0f, 1.0f));
    }

    const RSPViewport viewport = rspViewportVector[vp];
    const float3 s = float3(clip.x / clip.w, clip.y / -clip.w, clip.z / clip.w) * vec3(viewport.scale) + vec3(viewport.translate);
    dstPos[i] = float4(s, clip.w);
    dstTc[i] = tc;
    dstCol[i] = float4(rgb, alpha);
}
