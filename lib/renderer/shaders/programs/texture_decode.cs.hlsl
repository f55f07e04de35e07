// Decodes a TMEM image (one byte per texel of the 1D texture) into RGBA texels.
#include "common.hlsli"

struct TextureDecodeCB {
    uint2 Resolution;
    uint fmt;
    uint siz;
    uint address;
    uint stride;
    uint tlut;
    uint palette;
};
[[vk::push_constant]] ConstantBuffer<TextureDecodeCB> gConstants;
[[vk::binding(1, 0)]] Texture1D<uint> TMEM;
[[vk::binding(2, 0)]] RWTexture2D<float4> RGBA32;

uint tmemByte(uint a) { return TMEM.Load(int2(a & 4095u, 0)) & 255u; }

// Odd rows of TMEM hold the two 32-bit halves of every 64-bit word swapped.
uint tmemAddress(uint o, uint high, bool oddRow, uint mask) {
    const uint stride = gConstants.stride;
    uint a;
    if (oddRow) {
        const uint row = stride != 0u ? (o / stride) * stride : 0u;
        a = gConstants.address + row + ((((o - row) / 4u) ^ 1u) * 4u) + (o & 3u);
    } else {
        a = gConstants.address + o;
    }
    return ((a & mask) | high) & 4095u;
}

float4 intensityAlpha(uint i, uint a) { return float4(i, i, i, a) / 255.0f; }

[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    const uint x = id.x, y = id.y;
    if (x >= gConstants.Resolution.x || y >= gConstants.Resolution.y) return;
    const uint fmt = gConstants.fmt, siz = gConstants.siz;
    const bool rgba32 = fmt == 0u && siz == 3u;
    // Bit 15 enables the palette, bit 14 picks IA16 entries over RGBA16.
    const bool tlut = (gConstants.tlut & 0x8000u) != 0u;
    const uint s = rgba32 ? 2u : siz;
    const uint mask = (rgba32 || tlut) ? 2047u : 4095u;
    const bool oddRow = (y & 1u) != 0u;
    const bool oddCol = (x & 1u) != 0u;
    const uint b = y * gConstants.stride + ((x << s) >> 1);
    const uint t0 = tmemByte(tmemAddress(b, 0u, oddRow, mask));
    const uint t1 = tmemByte(tmemAddress(b + 1u, 0u, oddRow, mask));
    const uint nibble = (t0 >> (oddCol ? 0u : 4u)) & 15u;

    float4 result = float4(0.0f, 0.0f, 0.0f, 1.0f);
    if (tlut) {
        const uint e = siz == 0u ? 2048u + (gConstants.palette << 7) + (nibble << 3) : 2048u + (t0 << 3);
        const uint c = (tmemByte(e) << 8) | tmemByte(e + 1u);
        if ((gConstants.tlut & 0x4000u) != 0u) result = intensityAlpha(c >> 8, c & 255u);
        else result = rgba16ToColor(c);
    } else {
        uint t2, t3;
        if (rgba32) {
            t2 = tmemByte(tmemAddress(b, 2048u, oddRow, mask));
            t3 = tmemByte(tmemAddress(b + 1u, 2048u, oddRow, mask));
        } else {
            t2 = tmemByte(tmemAddress(b + 2u, 0u, oddRow, mask));
            t3 = tmemByte(tmemAddress(b + 3u, 0u, oddRow, mask));
        }
        if (siz == 3u) {
            if (fmt == 0u) result = float4(t0, t1, t2, t3) / 255.0f;
            else if (fmt == 2u || fmt == 3u || fmt == 4u) result = oddCol ? float4(t0, t1, t0, t1) / 255.0f : float4(t2, t3, t2, t3) / 255.0f;
        } else if (siz == 2u) {
            const uint c = (t0 << 8) | t1;
            if (fmt == 0u) result = rgba16ToColor(c);
            else if (fmt == 3u) result = intensityAlpha(c >> 8, c & 255u);
            else if (fmt == 2u || fmt == 4u) result = float4(t0, t1, t0, t1) / 255.0f;
        } else if (siz == 1u) {
            if (fmt == 3u) {
                const uint i = t0 >> 4, a = t0 & 15u;
                result = intensityAlpha((i << 4) | i, (a << 4) | a);
            } else if (fmt == 0u || fmt == 2u || fmt == 4u) {
                result = float4(t0, t0, t0, t0) / 255.0f;
            }
        } else if (siz == 0u) {
            if (fmt == 3u) {
                const uint i = nibble & 14u;
                const uint expanded = (i << 4) | (i << 1) | (i >> 2);
                result = float4(float3(expanded, expanded, expanded) / 255.0f, (nibble & 1u) != 0u ? 1.0f : 0.0f);
            } else if (fmt == 2u) {
                const uint v = (gConstants.palette << 4) | nibble;
                result = float4(v, v, v, v) / 255.0f;
            } else if (fmt == 0u || fmt == 4u) {
                const uint v = (nibble << 4) | nibble;
                result = float4(v, v, v, v) / 255.0f;
            }
        }
    }
    RGBA32[uint2(x, y)] = result;
}
