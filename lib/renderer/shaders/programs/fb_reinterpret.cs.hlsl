// Re-reads a colour image as if stored in RDRAM in one format and read back in another.
#include "common.hlsli"

struct FbReinterpretCB {
    uint2 resolution;
    float sampleScale;
    uint srcSiz;
    uint srcFmt;
    uint dstSiz;
    uint dstFmt;
    uint tlutFormat;
    uint ditherPattern;
    uint ditherRandomSeed;
    uint2 ditherOffset;
    uint usesHDR;
};
[[vk::push_constant]] ConstantBuffer<FbReinterpretCB> gConstants;
[[vk::binding(1, 0)]] Texture2D<float4> gInputColor;
[[vk::binding(2, 0)]] Texture1D<uint> gInputTLUT;
[[vk::binding(3, 0)]] RWTexture2D<float4> gOutput;

uint tlutByte(uint e) { return gInputTLUT.Load(int2(e & 4095u, 0)); }

[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    if (id.x >= gConstants.resolution.x || id.y >= gConstants.resolution.y) return;
    const uint2 c = id.xy;
    const uint2 s = uint2(uint(floor(float(c.x) * gConstants.sampleScale)), c.y);
    const float4 color = gInputColor.Load(int3(s, 0));
    float4 result = color;
    if (gConstants.srcFmt == 0u && gConstants.srcSiz == 2u && gConstants.dstSiz == 1u && gConstants.tlutFormat > 0u) {
        const uint2 p = c + gConstants.ditherOffset;
        const uint dither = ditherValue(gConstants.ditherPattern, p, gConstants.ditherRandomSeed,
                                        p.y * gConstants.resolution.x + p.x);
        const uint w = colorToRgba16(color, dither, gConstants.usesHDR != 0u);
        const uint index = (c.x & 1u) == 0u ? (w >> 8) : (w & 255u);
        const uint e = 2048u + index * 8u;
        const uint entry = (tlutByte(e) << 8) | tlutByte(e + 1u);
        const uint mode = gConstants.tlutFormat - 1u;
        if (mode == 0x8000u) {
            result = rgba16ToColor(entry);
        } else if (mode == 0xC000u) {
            result = float4(entry >> 8, entry >> 8, entry >> 8, entry & 255u) / 255.0f;
        } else {
            result = float4(0.0f, 0.0f, 0.0f, 1.0f);
        }
    } else if (gConstants.srcSiz == 1u && gConstants.dstSiz == 1u && (gConstants.dstFmt == 2u || gConstants.dstFmt == 4u)) {
        const uint v = nearestChannel8((s.x & 1u) != 0u ? color.g : color.r);
        result = float4(v, v, v, v) / 255.0f;
    } else if (gConstants.srcSiz == 1u && gConstants.dstSiz == 1u && gConstants.dstFmt == 3u) {
        const uint v = nearestChannel8((s.x & 1u) != 0u ? color.g : color.r);
        const uint i = ((v >> 4) << 4) | (v >> 4);
        const uint a = ((v & 15u) << 4) | (v & 15u);
        result = float4(i, i, i, a) / 255.0f;
    } else if (gConstants.srcFmt == 0u && gConstants.srcSiz == 2u && gConstants.dstFmt == 3u && gConstants.dstSiz == 2u) {
        const uint4 q = uint4(round(clamp(color * 1023.0f, 0.0f, 1023.0f)));
        const uint w = (q.r << 22) | (q.g << 12) | (q.b << 2) | (q.a > 0u ? 3u : 0u);
        const float intensity = float(w >> 16) / 65535.0f;
        result = float4(intensity, intensity, intensity, float(w & 0xFFFFu) / 65535.0f);
    }
    gOutput[c] = result;
}
