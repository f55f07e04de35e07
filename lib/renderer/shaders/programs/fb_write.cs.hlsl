// Encodes colour or depth texels into RDRAM pixel words (big-endian).
#include "common.hlsli"
#include "fb_common.hlsli"

[[vk::binding(1, 0)]] RWBuffer<uint> gOutput;
#if defined(DEPTH) && defined(MULTISAMPLED)
[[vk::binding(0, 1)]] Texture2DMS<float4> gInput;
#else
[[vk::binding(0, 1)]] Texture2D<float4> gInput;
#endif

[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    if (id.x >= gConstants.resolution.x || id.y >= gConstants.resolution.y) return;
    const uint2 p = gConstants.offset + id.xy;
    const uint i = p.y * gConstants.resolution.x + p.x;
#ifdef DEPTH
#ifdef MULTISAMPLED
    // Multisampled depth keeps each sample's own depth, whose fraction carries
    // no delta bits.
    const float d = gInput.Load(int2(p), 0).r;
    gOutput[i] = endianSwap(wordFromDepth(d), 2u);
#else
    const float d = gInput.Load(int3(p, 0)).r;
    gOutput[i] = endianSwap(wordFromDepth(d) | depthDeltaBits(d), 2u);
#endif
#else
    const float4 color = gInput.Load(int3(p, 0));
    const uint dither = ditherValue(gConstants.ditherPattern, p, gConstants.ditherRandomSeed, i);
    uint native = 0u;
    if (gConstants.siz == 1u && (gConstants.fmt == 2u || gConstants.fmt == 4u)) {
        native = nearestChannel8((p.x & 1u) != 0u ? color.g : color.r);
    } else if (gConstants.siz == 2u && gConstants.fmt == 0u) {
        native = colorToRgba16(color, dither, gConstants.usesHDR != 0u);
    } else if (gConstants.siz == 3u && gConstants.fmt == 0u) {
        native = (nearestChannel8(color.r) << 24) | (nearestChannel8(color.g) << 16) | (nearestChannel8(color.b) << 8) |
                 nearestChannel8(color.a);
    }
    gOutput[i] = endianSwap(native, gConstants.siz);
#endif
}
