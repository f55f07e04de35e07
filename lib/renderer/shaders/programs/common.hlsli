// Conventions of the console's pixel formats shared by the fixed programs.
#ifndef LUMRA_COMMON_HLSLI
#define LUMRA_COMMON_HLSLI

static const float GammaExponent = 0.454545468f;

uint expand5(uint c) { return (c << 3) | (c >> 2); }

float4 rgba16ToColor(uint w) {
    return float4(float(expand5((w >> 11) & 31u)) / 255.0f, float(expand5((w >> 6) & 31u)) / 255.0f,
                  float(expand5((w >> 1) & 31u)) / 255.0f, (w & 1u) != 0u ? 1.0f : 0.0f);
}

uint nearestChannel8(float c) { return uint(round(clamp(c * 255.0f, 0.0f, 255.0f))); }

// Colour to a 5-5-5-1 word; the coverage bits of the alpha decide the alpha bit.
uint colorToRgba16(float4 c, uint dither, bool usesHDR) {
    const float scale = usesHDR ? 65535.0f : 255.0f;
    const uint coverage = uint(round(clamp(c.a, 0.0f, 1.0f) * scale)) % 8u;
    const uint alphaBit = (coverage & 4u) != 0u ? 1u : 0u;
    const uint r5 = min(nearestChannel8(c.r) + dither, 255u) >> 3;
    const uint g5 = min(nearestChannel8(c.g) + dither, 255u) >> 3;
    const uint b5 = min(nearestChannel8(c.b) + dither, 255u) >> 3;
    return (r5 << 11) | (g5 << 6) | (b5 << 1) | alphaBit;
}

// The 16-bit compressed depth word: 3 exponent bits, 11 mantissa bits, 2 delta bits.
float depthFromWord(uint w) {
    const uint e = (w & 0xE000u) >> 13;
    const uint m = (w & 0x1FFCu) >> 2;
    const uint z = (m << (6u - min(6u, e))) + (0x40000u - (0x40000u >> e));
    return float(z) / 262143.0f;
}

uint wordFromDepthUnclamped(float d) {
    const uint z = uint(round(d * 262143.0f)) & 0x3FFFFu;
    const uint inverse = ~z & 0x3FFFFu;
    const uint leadingOnes = inverse == 0u ? 18u : 17u - uint(firstbithigh(inverse));
    const uint e = min(7u, leadingOnes);
    const uint m = z >> (6u - min(6u, e));
    return (e << 13) | ((m << 2) & 0x1FFCu);
}

uint wordFromDepth(float d) { return wordFromDepthUnclamped(clamp(d, 0.0f, 1.0f)); }

// A drawn depth carries the two delta bits of its depth word as a fraction of
// the 18-bit depth's step, (bits + 1) / 10, under half a step, so rounding
// still gives the depth. A depth without that fraction (cleared, or loaded
// from RDRAM) has delta bits 0.
float depthWithDeltaBits(float d, uint bits) {
    const float steps = round(saturate(d) * 262143.0f);
    // The far plane's step has no room above it.
    if (steps >= 262143.0f) return 1.0f;
    return (steps + float(bits + 1u) * 0.1f) / 262143.0f;
}

uint depthDeltaBits(float d) {
    const float steps = saturate(d) * 262143.0f;
    const int tenths = int(round((steps - round(steps)) * 10.0f));
    return tenths >= 1 && tenths <= 4 ? uint(tenths - 1) : 0u;
}

uint endianSwap(uint v, uint siz) {
    if (siz == 2u) return ((v & 0xFFu) << 8) | ((v >> 8) & 0xFFu);
    if (siz == 3u) return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
    return v;
}

// TEA with 16 rounds, a cheap per-pixel random number.
uint initRand(uint a, uint b) {
    uint s = 0u;
    for (uint n = 0u; n < 16u; n++) {
        s += 0x9E3779B9u;
        a += ((b << 4) + 0xA341316Cu) ^ (b + s) ^ ((b >> 5) + 0xC8013EA4u);
        b += ((a << 4) + 0xAD90777Du) ^ (a + s) ^ ((a >> 5) + 0x7E95761Eu);
    }
    return a;
}

static const uint DitherPatternMagicSquare[16] = {0, 6, 1, 7, 4, 2, 5, 3, 3, 5, 2, 4, 7, 1, 6, 0};
static const uint DitherPatternBayer[16] = {0, 4, 1, 5, 4, 0, 5, 1, 3, 7, 2, 6, 7, 3, 6, 2};

uint ditherValue(uint pattern, uint2 p, uint seed, uint index) {
    const uint cell = (p.y & 3u) * 4u + (p.x & 3u);
    if (pattern == 0u) return DitherPatternMagicSquare[cell];
    if (pattern == 1u) return DitherPatternBayer[cell];
    if (pattern == 2u) return initRand(seed, index) & 7u;
    return 0u;
}

float3 gammaCorrect(float3 c) { return pow(c, float3(GammaExponent, GammaExponent, GammaExponent)); }

#endif
