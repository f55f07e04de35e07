// The raster program: RasterVS and RasterPS interpret the RDP state of one
// draw call (the five words of its shader description and its RDP constants)
// with the resources of the raster pipeline layout. The entry points of the
// ubershader and of the specialised programs only differ in where the five
// words come from.
//
// The colour combiner runs in 8-bit integers, (A - B) * C + D with C as an
// 8-bit fraction, rounded and clamped, like the CPU model the tests compare
// with. The blender is split: what does not read the framebuffer is computed
// here, and the framebuffer's share goes to the pipeline's dual-source blend
// as the alpha of the second output (the framebuffer keeps 1 - that alpha).
#ifndef LUMRA_RASTER_HLSLI
#define LUMRA_RASTER_HLSLI
#include "common.hlsli"

typedef uint RenderFlags;
struct RenderParams {
    uint ccL;
    uint ccH;
    uint omL;
    uint omH;
    RenderFlags flags;
};

struct RasterParams {
    uint renderIndex;
    uint padding0;
    uint padding1;
    uint padding2;
    float2 screenScale;
    float2 screenOffset;
};

struct FrameParams {
    uint frameCount;
    uint viewUbershaders;
    float ditherNoiseStrength;
};

struct RDPParams {
    float4 primColor;
    float2 primLOD;
    float2 primDepth;
    float4 envColor;
    float4 fogColor;
    float4 blendColor;
    float keyCenter[3];
    float keyScale[3];
    int convertK[6];
};

struct RDPTile {
    int fmt;
    int siz;
    int stride;
    int address;
    int palette;
    int masks;
    int maskt;
    float shifts;
    float shiftt;
    float uls;
    float ult;
    float lrs;
    float lrt;
    int cms;
    int cmt;
    uint nativeSampler;
};

// Scalar members only, so that the records pack to 52 bytes.
struct GPUTile {
    float ulScale[2];
    float tcScale[2];
    uint texelShift[2];
    uint texelMask[2];
    uint textureIndex;
    float textureDimensions[3];
    uint flags;
};

struct RenderIndices {
    uint instanceIndex;
    uint faceIndicesStart;
    uint rdpTileIndex;
    uint rdpTileCount;
    uint highlightColor;
};

struct FramebufferParams {
    float2 resolution;
    float2 resolutionScale;
    float horizontalMisalignment;
};

[[vk::push_constant]] ConstantBuffer<RasterParams> gConstants;
[[vk::binding(2, 0)]] StructuredBuffer<RDPParams> instanceRDPParams;
[[vk::binding(5, 0)]] StructuredBuffer<RenderIndices> instanceRenderIndices;
[[vk::binding(0, 3)]] ConstantBuffer<FramebufferParams> FbParams;

// Fields of the other-mode words and flags the program reads.
static const uint OmHCycleTypeShift = 20u;
static const uint OmHTextureLod = 1u << 16;
static const uint OmHTextureFilterMask = 0x3000u;
static const uint OmHTextureFilterBilerp = 0x2000u;
static const uint OmLAlphaCompare = 1u << 0;
static const uint OmLDitherAlpha = 1u << 1;
static const uint OmLPrimDepth = 1u << 2;
static const uint OmLDepthCompare = 1u << 4;
static const uint OmLDepthUpdate = 1u << 5;
static const uint OmLColorOnCoverage = 1u << 7;
static const uint OmLCoverageDestShift = 8u;
static const uint OmLDepthModeShift = 10u;
static const uint OmLCoverageTimesAlpha = 1u << 12;
static const uint OmLAlphaCoverageSelect = 1u << 13;
static const uint OmLForceBlend = 1u << 14;
static const uint FlagRectangle = 1u << 0;
static const uint FlagSmoothShading = 1u << 3;
static const uint FlagLinearFiltering = 1u << 4;
static const uint FlagHDR = 1u << 29;
// The field-lines push word's bit above the field scissor's: the draw counts
// its edge coverage (raw RDP triangles, three vertices each).
static const uint RasterEdgeCoverage = 1u << 2;

uint cycleTypeOf(RenderParams rp) { return (rp.omH >> OmHCycleTypeShift) & 3u; }

// Screen positions are native pixels from the upper-left corner with the
// depth in z and the clip w in w; screenScale and screenOffset place them in
// the target (y up, as clip space before the vertex stage's y inversion).
void RasterVS(const RenderParams rp, in float4 iPosition, in float2 iUV, in float4 iColor, out float4 oPosition,
              out float2 oUV, out float4 oSmoothColor, out float4 oFlatColor) {
    const RenderIndices ri = instanceRenderIndices[gConstants.renderIndex];
    const float2 ndc = float2(iPosition.x / FbParams.resolution.x * 2.0f - 1.0f,
                              1.0f - iPosition.y / FbParams.resolution.y * 2.0f) *
                           gConstants.screenScale +
                       gConstants.screenOffset;
    float depth = iPosition.z;
    if ((rp.omL & OmLPrimDepth) != 0u) {
        depth = instanceRDPParams[ri.instanceIndex].primDepth.x;
    }
    const float w = iPosition.w > 0.0f ? iPosition.w : 1.0f;
    oPosition = float4(ndc * w, depth * w, w);
    oUV = iUV;
    oSmoothColor = iColor;
    oFlatColor = iColor;
}

// The corner of its triangle a vertex is, one-hot: interpolated without
// perspective, the pixel program gets the triangle's edge functions from it.
// Any three consecutive vertices are three corners, whatever the first one.
float3 RasterCorner(uint vertexId) {
    const uint corner = vertexId % 3u;
    return float3(corner == 0u ? 1.0f : 0.0f, corner == 1u ? 1.0f : 0.0f, corner == 2u ? 1.0f : 0.0f);
}

#ifdef RASTER_PIXEL
[[vk::binding(1, 0)]] ConstantBuffer<FrameParams> FrParams;
[[vk::binding(3, 0)]] StructuredBuffer<RDPTile> RDPTiles;
[[vk::binding(4, 0)]] StructuredBuffer<GPUTile> GPUTiles;
[[vk::binding(7, 0)]] SamplerState gLinearWrapWrapSampler;
[[vk::binding(8, 0)]] SamplerState gLinearWrapMirrorSampler;
[[vk::binding(9, 0)]] SamplerState gLinearWrapClampSampler;
[[vk::binding(10, 0)]] SamplerState gLinearMirrorWrapSampler;
[[vk::binding(11, 0)]] SamplerState gLinearMirrorMirrorSampler;
[[vk::binding(12, 0)]] SamplerState gLinearMirrorClampSampler;
[[vk::binding(13, 0)]] SamplerState gLinearClampWrapSampler;
[[vk::binding(14, 0)]] SamplerState gLinearClampMirrorSampler;
[[vk::binding(15, 0)]] SamplerState gLinearClampClampSampler;
[[vk::binding(16, 0)]] SamplerState gNearestWrapWrapSampler;
[[vk::binding(17, 0)]] SamplerState gNearestWrapMirrorSampler;
[[vk::binding(18, 0)]] SamplerState gNearestWrapClampSampler;
[[vk::binding(19, 0)]] SamplerState gNearestMirrorWrapSampler;
[[vk::binding(20, 0)]] SamplerState gNearestMirrorMirrorSampler;
[[vk::binding(21, 0)]] SamplerState gNearestMirrorClampSampler;
[[vk::binding(22, 0)]] SamplerState gNearestClampWrapSampler;
[[vk::binding(23, 0)]] SamplerState gNearestClampMirrorSampler;
[[vk::binding(24, 0)]] SamplerState gNearestClampClampSampler;
// The arrays' length is the layout's: the full bindless array, or what a
// device without descriptor indexing offers (specialisation constant 5).
static const uint RasterDeclaredTextureCount = 8192u;
[[vk::constant_id(5)]] const uint RasterTextureCount = RasterDeclaredTextureCount;
[[vk::binding(0, 1)]] Texture2D<float4> gTextures[RasterTextureCount];
[[vk::binding(0, 2)]] Texture1D<uint> gTMEM[RasterTextureCount];
#ifdef MULTISAMPLED
[[vk::binding(2, 3)]] Texture2DMS<float> gBackgroundDepth;
#else
[[vk::binding(2, 3)]] Texture2D<float> gBackgroundDepth;
#endif

int4 toChannels(float4 c) { return int4(round(saturate(c) * 255.0f)); }
float4 fromChannels(int4 c) { return float4(c) / 255.0f; }

struct CombinerInputs {
    int4 texel0, texel1, prim, shade, env;
    int3 keyCenter, keyScale;
    int lodFraction, primLodFraction, noise, k4, k5;
};

int4 selectRgbA(uint s, CombinerInputs i, int4 combined) {
    switch (s) {
    case 0u: return combined;
    case 1u: return i.texel0;
    case 2u: return i.texel1;
    case 3u: return i.prim;
    case 4u: return i.shade;
    case 5u: return i.env;
    case 6u: return int4(256, 256, 256, 256); // the RDP's one is 0x100
    case 7u: return int4(i.noise, i.noise, i.noise, i.noise);
    default: return int4(0, 0, 0, 0);
    }
}

int4 selectRgbB(uint s, CombinerInputs i, int4 combined) {
    if (s == 6u) return int4(i.keyCenter, 0);
    if (s == 7u) return int4(i.k4, i.k4, i.k4, i.k4);
    return s < 6u ? selectRgbA(s, i, combined) : int4(0, 0, 0, 0);
}

int selectRgbCScalar(uint s, CombinerInputs i, int4 combined) {
    switch (s) {
    case 7u: return combined.a;
    case 8u: return i.texel0.a;
    case 9u: return i.texel1.a;
    case 10u: return i.prim.a;
    case 11u: return i.shade.a;
    case 12u: return i.env.a;
    case 13u: return i.lodFraction;
    case 14u: return i.primLodFraction;
    case 15u: return i.k5;
    default: return 0;
    }
}

int4 selectRgbC(uint s, CombinerInputs i, int4 combined) {
    if (s < 6u) return selectRgbA(s, i, combined);
    if (s == 6u) return int4(i.keyScale, 0);
    const int v = selectRgbCScalar(s, i, combined);
    return int4(v, v, v, v);
}

int4 selectRgbD(uint s, CombinerInputs i, int4 combined) {
    if (s == 6u) return int4(256, 256, 256, 256);
    return s < 6u ? selectRgbA(s, i, combined) : int4(0, 0, 0, 0);
}

int selectAlphaABD(uint s, CombinerInputs i, int4 combined) {
    switch (s) {
    case 0u: return combined.a;
    case 1u: return i.texel0.a;
    case 2u: return i.texel1.a;
    case 3u: return i.prim.a;
    case 4u: return i.shade.a;
    case 5u: return i.env.a;
    case 6u: return 256;
    default: return 0;
    }
}

int selectAlphaC(uint s, CombinerInputs i, int4 combined) {
    if (s == 0u) return i.lodFraction;
    if (s == 6u) return i.primLodFraction;
    if (s == 7u) return 0;
    return selectAlphaABD(s, i, combined);
}

int4 equation(int4 a, int4 b, int4 c, int4 d) { return clamp(((a - b) * c + (d << 8) + 0x80) >> 8, 0, 255); }

// One combiner cycle; cycle 0 or 1 of the set-combine words.
int4 combineCycle(RenderParams rp, uint cycle, CombinerInputs i, int4 combined) {
    uint rgbA, rgbB, rgbC, rgbD, alphaA, alphaB, alphaC, alphaD;
    if (cycle == 0u) {
        rgbA = (rp.ccH >> 20) & 0xFu;
        rgbC = (rp.ccH >> 15) & 0x1Fu;
        alphaA = (rp.ccH >> 12) & 0x7u;
        alphaC = (rp.ccH >> 9) & 0x7u;
        rgbB = (rp.ccL >> 28) & 0xFu;
        rgbD = (rp.ccL >> 15) & 0x7u;
        alphaB = (rp.ccL >> 12) & 0x7u;
        alphaD = (rp.ccL >> 9) & 0x7u;
    } else {
        rgbA = (rp.ccH >> 5) & 0xFu;
        rgbC = rp.ccH & 0x1Fu;
        rgbB = (rp.ccL >> 24) & 0xFu;
        alphaA = (rp.ccL >> 21) & 0x7u;
        alphaC = (rp.ccL >> 18) & 0x7u;
        rgbD = (rp.ccL >> 6) & 0x7u;
        alphaB = (rp.ccL >> 3) & 0x7u;
        alphaD = rp.ccL & 0x7u;
    }
    const int4 rgb = equation(selectRgbA(rgbA, i, combined), selectRgbB(rgbB, i, combined),
                              selectRgbC(rgbC, i, combined), selectRgbD(rgbD, i, combined));
    const int alpha = equation(int4(0, 0, 0, selectAlphaABD(alphaA, i, combined)),
                               int4(0, 0, 0, selectAlphaABD(alphaB, i, combined)),
                               int4(0, 0, 0, selectAlphaC(alphaC, i, combined)),
                               int4(0, 0, 0, selectAlphaABD(alphaD, i, combined))).a;
    return int4(rgb.rgb, alpha);
}

// Wrap, mirror and clamp of one axis in tile texels, as the RDP addresses TMEM.
int addressAxis(int t, int cm, int maskWidth, float ul, float lr) {
    if ((cm & 2) != 0) {
        t = clamp(t, 0, max(int(floor((lr - ul) / 4.0f)), 0));
    }
    if (maskWidth > 0) {
        if ((cm & 1) != 0) {
            const int period = maskWidth * 2;
            t = ((t % period) + period) % period;
            if (t >= maskWidth) t = period - 1 - t;
        } else {
            t = ((t % maskWidth) + maskWidth) % maskWidth;
        }
    }
    return t;
}

float4 fetchTexel(GPUTile g, RDPTile t, int2 texel) {
    const int2 addressed = int2(addressAxis(texel.x, t.cms, t.masks, t.uls, t.lrs),
                                addressAxis(texel.y, t.cmt, t.maskt, t.ult, t.lrt));
    const int2 shifted = int2((uint2(addressed) + uint2(g.texelShift[0], g.texelShift[1])) &
                              uint2(g.texelMask[0], g.texelMask[1]));
    const int2 scaled = int2(floor((float2(shifted) + 0.5f) * float2(g.tcScale[0], g.tcScale[1])));
    const int2 size = max(int2(g.textureDimensions[0], g.textureDimensions[1]), int2(1, 1));
    return gTextures[g.textureIndex].Load(int3(clamp(scaled, int2(0, 0), size - 1), 0));
}

// A replacement holds more texels than the tile: the position inside the tile's
// texel picks one of them, so that an upscaled image shows every one.
float4 fetchReplacementTexel(GPUTile g, RDPTile t, float2 st) {
    const int2 texel = int2(floor(st));
    const int2 addressed = int2(addressAxis(texel.x, t.cms, t.masks, t.uls, t.lrs),
                                addressAxis(texel.y, t.cmt, t.maskt, t.ult, t.lrt));
    const int2 shifted = int2((uint2(addressed) + uint2(g.texelShift[0], g.texelShift[1])) &
                              uint2(g.texelMask[0], g.texelMask[1]));
    const int2 scaled = int2(floor((float2(shifted) + (st - floor(st))) * float2(g.tcScale[0], g.tcScale[1])));
    const int2 size = max(int2(g.textureDimensions[0], g.textureDimensions[1]), int2(1, 1));
    return gTextures[g.textureIndex].Load(int3(clamp(scaled, int2(0, 0), size - 1), 0));
}

float4 sampleNative(uint samplerIndex, bool bilinear, GPUTile g, float2 uv) {
    if (bilinear) {
        switch (samplerIndex) {
        case 1u: return gTextures[g.textureIndex].SampleLevel(gLinearWrapWrapSampler, uv, 0.0f);
        case 2u: return gTextures[g.textureIndex].SampleLevel(gLinearWrapMirrorSampler, uv, 0.0f);
        case 3u: return gTextures[g.textureIndex].SampleLevel(gLinearWrapClampSampler, uv, 0.0f);
        case 4u: return gTextures[g.textureIndex].SampleLevel(gLinearMirrorWrapSampler, uv, 0.0f);
        case 5u: return gTextures[g.textureIndex].SampleLevel(gLinearMirrorMirrorSampler, uv, 0.0f);
        case 6u: return gTextures[g.textureIndex].SampleLevel(gLinearMirrorClampSampler, uv, 0.0f);
        case 7u: return gTextures[g.textureIndex].SampleLevel(gLinearClampWrapSampler, uv, 0.0f);
        case 8u: return gTextures[g.textureIndex].SampleLevel(gLinearClampMirrorSampler, uv, 0.0f);
        default: return gTextures[g.textureIndex].SampleLevel(gLinearClampClampSampler, uv, 0.0f);
        }
    }
    switch (samplerIndex) {
    case 1u: return gTextures[g.textureIndex].SampleLevel(gNearestWrapWrapSampler, uv, 0.0f);
    case 2u: return gTextures[g.textureIndex].SampleLevel(gNearestWrapMirrorSampler, uv, 0.0f);
    case 3u: return gTextures[g.textureIndex].SampleLevel(gNearestWrapClampSampler, uv, 0.0f);
    case 4u: return gTextures[g.textureIndex].SampleLevel(gNearestMirrorWrapSampler, uv, 0.0f);
    case 5u: return gTextures[g.textureIndex].SampleLevel(gNearestMirrorMirrorSampler, uv, 0.0f);
    case 6u: return gTextures[g.textureIndex].SampleLevel(gNearestMirrorClampSampler, uv, 0.0f);
    case 7u: return gTextures[g.textureIndex].SampleLevel(gNearestClampWrapSampler, uv, 0.0f);
    case 8u: return gTextures[g.textureIndex].SampleLevel(gNearestClampMirrorSampler, uv, 0.0f);
    default: return gTextures[g.textureIndex].SampleLevel(gNearestClampClampSampler, uv, 0.0f);
    }
}

// Wrap, mirror or clamp (mode 0, 1, 2) of a texel index over the texture's size,
// as a sampler's address mode repeats the texture.
int samplerAddress(int i, uint mode, int size) {
    if (mode == 2u) return clamp(i, 0, size - 1);
    if (mode == 1u) {
        const int period = size * 2;
        const int m = ((i % period) + period) % period;
        return m >= size ? period - 1 - m : m;
    }
    return ((i % size) + size) % size;
}

// What sampling through native sampler `samplerIndex` at level 0 gives, from
// texel loads: `p` is the coordinate in texels (texel centres on halves).
float4 loadNative(uint samplerIndex, bool bilinear, GPUTile g, float2 p) {
    const uint modes = min(samplerIndex, 9u) - 1u;
    const uint modeS = modes / 3u, modeT = modes % 3u;
    const int2 size = max(int2(g.textureDimensions[0], g.textureDimensions[1]), int2(1, 1));
    const float2 q = p - (bilinear ? 0.5f : 0.0f);
    const int2 base = int2(floor(q));
    const int x0 = samplerAddress(base.x, modeS, size.x), y0 = samplerAddress(base.y, modeT, size.y);
    const float4 t00 = gTextures[g.textureIndex].Load(int3(x0, y0, 0));
    if (!bilinear) return t00;
    const int x1 = samplerAddress(base.x + 1, modeS, size.x), y1 = samplerAddress(base.y + 1, modeT, size.y);
    const float2 f = q - floor(q);
    const float4 t10 = gTextures[g.textureIndex].Load(int3(x1, y0, 0));
    const float4 t01 = gTextures[g.textureIndex].Load(int3(x0, y1, 0));
    const float4 t11 = gTextures[g.textureIndex].Load(int3(x1, y1, 0));
    return lerp(lerp(t00, t10, f.x), lerp(t01, t11, f.x), f.y);
}

// Flags of a GPU tile the program reads: a replaced texture or a framebuffer
// copy (bit 1), a load larger than TMEM (bit 3), and the raw-TMEM bit that
// the producer sets for a native texture the program decodes from gTMEM.
static const uint GPUTileReplaced = 1u << 1;
static const uint GPUTileExceedsTMEM = 1u << 3;
static const uint GPUTileRawTMEM = 1u << 6;
static const uint OmHTlutEnable = 1u << 15;
static const uint OmHTlutIA16 = 1u << 14;
static const uint OmHTextureFilterAverage = 0x3000u;
// The texture convert field's bilinear bit of the first cycle (bit 11).
static const uint OmHBilerp0 = 1u << 11;

// One byte of the TMEM copy in slot `index` (a 1D texture of 4096 bytes).
uint tmemByte(uint index, uint a) { return gTMEM[index].Load(int2(int(a & 4095u), 0)) & 255u; }

// Byte `o` of row `y` of a tile: odd rows hold the two 32-bit halves of every
// 64-bit word swapped; `mask` keeps the address in the half that TLUT and
// 32-bit textures leave to texels, `high` moves it to the upper half.
uint tmemAddress(RDPTile t, int y, uint o, uint mask, uint high) {
    uint a = uint(t.address) + uint(y) * uint(t.stride) + o;
    if ((y & 1) != 0) a ^= 4u;
    return ((a & mask) | high) & 4095u;
}

int4 intensityAlpha(int i, int a) { return int4(i, i, i, a); }
int4 rgba16Channels(uint w) {
    return int4(int(expand5((w >> 11) & 31u)), int(expand5((w >> 6) & 31u)), int(expand5((w >> 1) & 31u)),
                (w & 1u) != 0u ? 255 : 0);
}

// The texel at addressed tile texel (s, y), decoded from the raw TMEM by the
// tile's format and size, through the palette in the upper half of TMEM when
// the TLUT is on (an RGBA16 or IA16 entry every 8 bytes; 4-bit indices pick
// one of 16 palettes of 16 entries).
int4 tmemTexel(uint index, RDPTile t, uint omH, int s, int y) {
    const uint fmt = uint(t.fmt), siz = uint(t.siz) & 3u;
    const bool rgba32 = fmt == 0u && siz == 3u;
    const bool tlut = (omH & OmHTlutEnable) != 0u;
    const uint mask = (rgba32 || tlut) ? 2047u : 4095u;
    const uint b = (uint(s) << (rgba32 ? 2u : siz)) >> 1;
    const uint t0 = tmemByte(index, tmemAddress(t, y, b, mask, 0u));
    const uint nibble = (t0 >> (((s & 1) != 0) ? 0u : 4u)) & 15u;
    if (tlut) {
        const uint e = siz == 0u ? 2048u + ((uint(t.palette) & 15u) << 7) + (nibble << 3) : 2048u + (t0 << 3);
        const uint c = (tmemByte(index, e) << 8) | tmemByte(index, e + 1u);
        return (omH & OmHTlutIA16) != 0u ? intensityAlpha(int(c >> 8), int(c & 255u)) : rgba16Channels(c);
    }
    const uint t1 = tmemByte(index, tmemAddress(t, y, b + 1u, mask, 0u));
    if (siz == 3u) {
        const uint t2 = rgba32 ? tmemByte(index, tmemAddress(t, y, b, mask, 2048u))
                               : tmemByte(index, tmemAddress(t, y, b + 2u, mask, 0u));
        const uint t3 = rgba32 ? tmemByte(index, tmemAddress(t, y, b + 1u, mask, 2048u))
                               : tmemByte(index, tmemAddress(t, y, b + 3u, mask, 0u));
        if (rgba32) return int4(t0, t1, t2, t3);
        if (fmt == 2u || fmt == 3u || fmt == 4u) return ((s & 1) != 0) ? int4(t0, t1, t0, t1) : int4(t2, t3, t2, t3);
        return int4(0, 0, 0, 255);
    }
    if (siz == 2u) {
        const uint c = (t0 << 8) | t1;
        if (fmt == 0u) return rgba16Channels(c);
        if (fmt == 1u) {
            // YUV as (U, V, Y, Y): a pair of texels is one word U, Y0, V, Y1.
            const bool odd = (s & 1) != 0;
            const uint other = tmemByte(index, tmemAddress(t, y, odd ? b - 2u : b + 2u, mask, 0u));
            return odd ? int4(int(other), int(t0), int(t1), int(t1)) : int4(int(t0), int(other), int(t1), int(t1));
        }
        if (fmt == 3u) return intensityAlpha(int(t0), int(t1));
        if (fmt == 2u || fmt == 4u) return int4(t0, t1, t0, t1);
        return int4(0, 0, 0, 255);
    }
    if (siz == 1u) {
        if (fmt == 3u) {
            const uint i = t0 >> 4, a = t0 & 15u;
            return intensityAlpha(int((i << 4) | i), int((a << 4) | a));
        }
        if (fmt == 0u || fmt == 2u || fmt == 4u) return int4(t0, t0, t0, t0);
        return int4(0, 0, 0, 255);
    }
    if (fmt == 3u) {
        const uint i = nibble & 14u;
        const int expanded = int((i << 4) | (i << 1) | (i >> 2));
        return int4(expanded, expanded, expanded, (nibble & 1u) != 0u ? 255 : 0);
    }
    if (fmt == 2u) {
        const int v = int(((uint(t.palette) & 15u) << 4) | nibble);
        return int4(v, v, v, v);
    }
    if (fmt == 0u || fmt == 4u) {
        const int v = int((nibble << 4) | nibble);
        return int4(v, v, v, v);
    }
    return int4(0, 0, 0, 255);
}

// The texel at tile texel `texel` before addressing, from raw TMEM or from
// the decoded texture.
int4 tileTexel(bool raw, GPUTile g, RDPTile t, uint omH, int2 texel) {
    if (!raw) return toChannels(fetchTexel(g, t, texel));
    const int2 a = int2(addressAxis(texel.x, t.cms, t.masks, t.uls, t.lrs),
                        addressAxis(texel.y, t.cmt, t.maskt, t.ult, t.lrt));
    return tmemTexel(g.textureIndex, t, omH, a.x, a.y);
}

// The texture stage's colour conversion of a YUV texel (U, V, Y, Y): U and V
// lose their offset of 128, K0 to K3 are signed 9-bit values over 128; the
// combiner's K4 and K5 finish the conversion. Results stay within 0..255,
// where the RDP carries a ninth bit into the combiner.
int signed9(int k) { return ((k & 0x1FF) ^ 0x100) - 0x100; }
int4 convertYUV(int4 t, RDPParams p) {
    const int u = t.r - 128, v = t.g - 128, y = t.b;
    const int r = y + ((signed9(p.convertK[0]) * v + 64) >> 7);
    const int g = y + ((signed9(p.convertK[1]) * u + signed9(p.convertK[2]) * v + 64) >> 7);
    const int b = y + ((signed9(p.convertK[3]) * u + 64) >> 7);
    return int4(clamp(int3(r, g, b), 0, 255), t.a);
}

// The RDP's three-point filter with 5-bit fractions: the lower triangle
// interpolates from the texel at (s, t), the upper one from (s + 1, t + 1).
// In mid-texel mode a sample at the centre of four texels averages them.
int4 threePoint(int4 t00, int4 t10, int4 t01, int4 t11, int fs, int ft, bool midTexel) {
    if (midTexel && fs == 16 && ft == 16) return (t00 + t10 + t01 + t11 + 2) >> 2;
    if (fs + ft < 32) return clamp(t00 + ((fs * (t10 - t00) + ft * (t01 - t00) + 16) >> 5), 0, 255);
    return clamp(t11 + (((32 - fs) * (t01 - t11) + (32 - ft) * (t10 - t11) + 16) >> 5), 0, 255);
}

// The texel of tile `tileOffset` of the call at texture coordinate `uv`
// (texels of the tile's image before its shift), as 8-bit channels. Texel
// centres sit on whole coordinates; the coordinate keeps 5 fraction bits, as
// the RDP's, for the three-point filter. The renderer's linear-filtering
// flag asks for bilinear filtering instead, and native samplers filter
// bilinearly.
int4 sampleTile(RenderParams rp, RenderIndices ri, RDPParams p, uint tileOffset, float2 uv) {
    if (ri.rdpTileCount == 0u) return int4(0, 0, 0, 0);
    const uint index = ri.rdpTileIndex + min(tileOffset, ri.rdpTileCount - 1u);
    const RDPTile t = RDPTiles[index];
    const GPUTile g = GPUTiles[index];
    const float2 st = uv * float2(t.shifts, t.shiftt) - float2(t.uls, t.ult) / 4.0f;
    const uint filterMode = (rp.omH & OmHTextureFilterMask);
    const bool copy = cycleTypeOf(rp) == 2u;
    const bool bilinearFlag = (rp.flags & FlagLinearFiltering) != 0u;
    const bool filtered = bilinearFlag || (!copy && (filterMode == OmHTextureFilterBilerp || filterMode == OmHTextureFilterAverage));
    const uint nativeSampler = tileOffset == 0u ? (rp.flags >> 19) & 0xFu
                                                : tileOffset == 1u ? (rp.flags >> 23) & 0xFu : 0u;
    const bool raw = (g.flags & GPUTileRawTMEM) != 0u && (g.flags & (GPUTileReplaced | GPUTileExceedsTMEM)) == 0u;
    if (nativeSampler != 0u && !raw) {
        // The tile maps onto a whole texture whose address modes the sampler has.
        const float2 scaled = (st + (filtered ? 0.5f : 0.0f)) * float2(g.tcScale[0], g.tcScale[1]);
        const float2 size = max(float2(g.textureDimensions[0], g.textureDimensions[1]), float2(1.0f, 1.0f));
        const float2 p = floor(scaled) + (filtered ? frac(scaled) : 0.5f);
        // Without descriptor indexing (a shorter texture array), a dynamically
        // indexed texture may be paired with the sampler of its own slot instead
        // of the one named (lavapipe does so): the sampler is computed from loads.
        if (RasterTextureCount < RasterDeclaredTextureCount) return toChannels(loadNative(nativeSampler, filtered, g, p));
        return toChannels(sampleNative(nativeSampler, filtered, g, p / size));
    }
    if (bilinearFlag && !raw) {
        const int2 base = int2(floor(st));
        const float2 f = st - floor(st);
        const float4 t00 = fetchTexel(g, t, base);
        const float4 t10 = fetchTexel(g, t, base + int2(1, 0));
        const float4 t01 = fetchTexel(g, t, base + int2(0, 1));
        const float4 t11 = fetchTexel(g, t, base + int2(1, 1));
        return toChannels(lerp(lerp(t00, t10, f.x), lerp(t01, t11, f.x), f.y));
    }
    if (!filtered && !raw && (g.flags & GPUTileReplaced) != 0u && (g.tcScale[0] > 1.0f || g.tcScale[1] > 1.0f))
        return toChannels(fetchReplacementTexel(g, t, st));
    const int2 st5 = int2(floor(st * 32.0f));
    const int2 base = st5 >> 5;
    const int4 t00 = tileTexel(raw, g, t, rp.omH, base);
    // A YUV tile with the first cycle's bilinear bit clear is converted
    // instead of filtered: the stage's multipliers do one or the other.
    if (raw && uint(t.fmt) == 1u && (rp.omH & OmHBilerp0) == 0u) return convertYUV(t00, p);
    if (!filtered) return t00;
    const int4 t10 = tileTexel(raw, g, t, rp.omH, base + int2(1, 0));
    const int4 t01 = tileTexel(raw, g, t, rp.omH, base + int2(0, 1));
    const int4 t11 = tileTexel(raw, g, t, rp.omH, base + int2(1, 1));
    return threePoint(t00, t10, t01, t11, st5.x & 31, st5.y & 31, filterMode == OmHTextureFilterAverage);
}

float backgroundDepth(int2 p) {
#ifdef MULTISAMPLED
    return gBackgroundDepth.Load(p, 0);
#else
    return gBackgroundDepth.Load(int3(p, 0));
#endif
}

// The blender's output as colour + weight x framebuffer colour, the colour in
// 8-bit levels.
struct BlendTerm {
    float3 color;
    float memory;
};

BlendTerm blendInput(uint s, BlendTerm pixel, RDPParams p) {
    BlendTerm t;
    t.color = float3(0.0f, 0.0f, 0.0f);
    t.memory = 0.0f;
    if (s == 0u) return pixel;
    if (s == 1u) t.memory = 1.0f;
    if (s == 2u) t.color = float3(toChannels(p.blendColor).rgb);
    if (s == 3u) t.color = float3(toChannels(p.fogColor).rgb);
    return t;
}

// One blender cycle, P x A + M x B with the RDP's 5-bit factors: A >> 3 and
// (B >> 3) + 1, B = 1 - A being (255 - A) >> 3, over 32. Without force blend
// the last cycle passes an interior pixel's P unblended; the first of two
// cycles always blends.
BlendTerm blendCycle(RenderParams rp, uint cycle, bool last, BlendTerm pixel, int pixelAlpha, int shadeAlpha,
                     RDPParams p) {
    const uint shift = cycle == 0u ? 2u : 0u;
    const uint sp = (rp.omL >> (28u + shift)) & 3u;
    const uint sa = (rp.omL >> (24u + shift)) & 3u;
    const uint sm = (rp.omL >> (20u + shift)) & 3u;
    const uint sb = (rp.omL >> (16u + shift)) & 3u;
    const BlendTerm P = blendInput(sp, pixel, p);
    if (last && (rp.omL & OmLForceBlend) == 0u) return P;
    const int a = sa == 0u ? pixelAlpha : sa == 1u ? toChannels(p.fogColor).a : sa == 2u ? shadeAlpha : 0;
    // The framebuffer's coverage counts as full.
    const int b = sb == 0u ? 255 - a : sb == 3u ? 0 : 255;
    const float a5 = float(a >> 3), b5 = float((b >> 3) + 1);
    const BlendTerm M = blendInput(sm, pixel, p);
    BlendTerm mixed;
    mixed.color = (P.color * a5 + M.color * b5) / 32.0f;
    mixed.memory = (P.memory * a5 + M.memory * b5) / 32.0f;
    // The RDP truncates; with the framebuffer's share the truncation is left to the output.
    if (mixed.memory == 0.0f) mixed.color = floor(mixed.color);
    return mixed;
}

// c << 3 over (c << 3) | (c >> 2), the one ratio nearest for all 5-bit c.
static const float MemoryColor16Scale = 0.9725f;

// PCG hash: no loops, which the host specialiser does not take.
uint pcgHash(uint v) {
    const uint state = v * 747796405u + 2891336453u;
    const uint word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
    return (word >> 22u) ^ word;
}

uint noiseAt(int2 p, uint frame, uint salt) {
    return pcgHash(pcgHash(uint(p.x) * 4099u + uint(p.y) + salt * 0x9E3779B9u) ^ frame) & 0xFFu;
}

// Level of detail from `lod`, the texels of one pixel step: the tiles of
// texel 0 and texel 1 (offsets from the call's first tile) and the
// combiner's LOD fraction, negative when sharpening a magnified texture.
// The RDP keeps the LOD in 10.5 fixed point; detail mode keeps the first
// tile for the detail texture, so the levels start one later.
struct LodSelection {
    uint tile0;
    uint tile1;
    int fraction;
};
static const uint OmHSharpen = 1u << 17;
static const uint OmHDetail = 1u << 18;

LodSelection selectLod(float texels, uint levels, uint omH, int minLevel) {
    const bool sharpen = (omH & OmHSharpen) != 0u, detail = (omH & OmHDetail) != 0u;
    const uint maxLevel = levels > 0u ? levels - 1u : 0u;
    // No finer than the primitive's minimum level (in 1/32 texels).
    const int lod5 = max(int(clamp(floor(texels * 32.0f), 0.0f, 32767.0f)), minLevel);
    const bool magnify = lod5 < 32;
    const uint whole = uint(lod5 >> 5) & 0xFFu;
    uint level = whole > 1u ? firstbithigh(whole) : 0u;
    const bool distant = (lod5 & 0x6000) != 0 || level >= maxLevel;
    int fraction = ((lod5 << 3) >> level) & 0xFF;
    if (!sharpen && !detail) {
        if (distant) fraction = 0xFF;
        else if (magnify) fraction = 0;
    }
    if (sharpen && magnify) fraction -= 256;
    if (distant) level = maxLevel;
    LodSelection s;
    s.fraction = fraction;
    if (!detail) {
        s.tile0 = level;
        s.tile1 = (distant || (!sharpen && magnify)) ? level : level + 1u;
    } else {
        s.tile0 = magnify ? level : level + 1u;
        s.tile1 = (!distant && !magnify) ? level + 2u : level + 1u;
    }
    return s;
}

// Fill mode draws the fill colour, which the push constants carry: the RDP's
// 32-bit fill word in the first padding word and the colour image's pixel
// size in the second (3: one RGBA8888 pixel; otherwise two 5-5-5-1 pixels,
// the high half on even columns).
int4 fillColorAt(int x) {
    const uint w = gConstants.padding0;
    if (gConstants.padding1 == 3u) return int4(int(w >> 24), int((w >> 16) & 255u), int((w >> 8) & 255u), int(w & 255u));
    return rgba16Channels((x & 1) != 0 ? (w & 0xFFFFu) : (w >> 16));
}

// The depth a pixel writes: where depth is updated, the 18-bit depth with the
// top two bits of the RDP's depth delta code, the bits its depth word keeps.
// The delta is the primitive's with the primitive depth source, else the sum of
// the depth's steps to the next native pixel across and down, in the RDP's
// depth units (2^15 over the range), truncated; its code is the position of its
// top bit. Called where the neighbours still run.
float RasterDepth(const RenderParams rp, float4 vertexPosition) {
    const float2 nativeStep = max(FbParams.resolutionScale, float2(1.0f, 1.0f));
    const float slopes = abs(ddx(vertexPosition.z)) * nativeStep.x + abs(ddy(vertexPosition.z)) * nativeStep.y;
    if ((rp.omL & OmLDepthUpdate) == 0u || cycleTypeOf(rp) >= 2u) return vertexPosition.z;
    uint delta;
    if ((rp.omL & OmLPrimDepth) != 0u) {
        const RDPParams p = instanceRDPParams[instanceRenderIndices[gConstants.renderIndex].instanceIndex];
        delta = uint(round(saturate(p.primDepth.y) * 65535.0f));
    } else {
        delta = uint(min(slopes * 32768.0f, 65535.0f));
    }
    const uint code = delta == 0u ? 0u : uint(firstbithigh(delta));
    return depthWithDeltaBits(vertexPosition.z, code >> 2);
}

// The RDP's coverage of the native pixel: 8 samples, on each of its 4
// sub-scanlines (at quarter lines from its top) two of the 4 quarter-pixel
// columns, 0 and 2 on even sub-scanlines, 1 and 3 on odd ones, each covered
// where it lies within all three edges. The edge functions are the corners'
// weights stepped by their screen derivatives; taken where the neighbours
// still run. 8 unless the draw counts edges.
int edgeCovered(float3 corner, float3 bx, float3 by, float2 origin, float2 scale, float column, float row) {
    const float2 at = origin + float2(column, row) * 0.25f * scale;
    const float3 w = corner + bx * at.x + by * at.y;
    return w.x >= 0.0f && w.y >= 0.0f && w.z >= 0.0f ? 1 : 0;
}

// Written out without loops, which the specialiser's sort cannot take.
int edgeCoverage(float4 vertexPosition, float3 corner) {
    const float3 bx = ddx(corner), by = ddy(corner);
#ifdef MULTISAMPLED
    // The target's own samples decide the edges.
    return 8;
#else
    if ((gConstants.padding2 & RasterEdgeCoverage) == 0u) return 8;
    // Native positions sit half a target pixel before the target's: the pixel's
    // centre is the RDP's point of its upper-left corner.
    const float2 scale = max(FbParams.resolutionScale, float2(1.0f, 1.0f));
    const float2 origin = floor((vertexPosition.xy - 0.5f) / scale) * scale + 0.5f - vertexPosition.xy;
    return edgeCovered(corner, bx, by, origin, scale, 0.0f, 0.0f) + edgeCovered(corner, bx, by, origin, scale, 2.0f, 0.0f) +
           edgeCovered(corner, bx, by, origin, scale, 1.0f, 1.0f) + edgeCovered(corner, bx, by, origin, scale, 3.0f, 1.0f) +
           edgeCovered(corner, bx, by, origin, scale, 0.0f, 2.0f) + edgeCovered(corner, bx, by, origin, scale, 2.0f, 2.0f) +
           edgeCovered(corner, bx, by, origin, scale, 1.0f, 3.0f) + edgeCovered(corner, bx, by, origin, scale, 3.0f, 3.0f);
#endif
}

// False when the pixel is not written. resultColor's alpha is the written
// coverage, resultAlpha's alpha the weight of the pixel against the framebuffer.
// sampleCount: the RDP's coverage of the pixel by the primitive's edges.
bool RasterPSCovered(const RenderParams rp, float4 vertexPosition, float2 vertexUV, float4 vertexSmoothColor,
                     float4 vertexFlatColor, bool isFrontFace, int sampleCount, out float4 resultColor,
                     out float4 resultAlpha) {
    const RenderIndices ri = instanceRenderIndices[gConstants.renderIndex];
    const RDPParams p = instanceRDPParams[ri.instanceIndex];
    const int2 pixel = int2(floor(vertexPosition.xy));
    const uint cycleType = cycleTypeOf(rp);
    const float coverageScale = (rp.flags & FlagHDR) != 0u ? 65535.0f : 255.0f;
    resultColor = float4(0.0f, 0.0f, 0.0f, 0.0f);
    resultAlpha = float4(0.0f, 0.0f, 0.0f, 1.0f);
    // Noise and the field scissor follow the console's pixels, not the upscaled target's.
    const int2 nativePixel = int2(floor(vertexPosition.xy / max(FbParams.resolutionScale, float2(1.0f, 1.0f))));

    // The texture coordinate's step to the next native pixel, taken before
    // any pixel leaves, while the neighbours still run.
    const float2 nativeStep = max(FbParams.resolutionScale, float2(1.0f, 1.0f));
    const float2 dx = ddx(vertexUV) * nativeStep.x, dy = ddy(vertexUV) * nativeStep.y;

    // The field scissor keeps the odd or the even lines only.
    const uint fieldLines = gConstants.padding2;
    if ((fieldLines & 2u) != 0u && (uint(nativePixel.y) & 1u) != (fieldLines & 1u)) return false;

    // Decal depth: the pipeline does not test, the pixel must lie on the background.
    const uint depthMode = (rp.omL >> OmLDepthModeShift) & 3u;
    if (cycleType < 2u && (rp.omL & OmLDepthCompare) != 0u && depthMode == 3u) {
        const float background = backgroundDepth(pixel);
        if (abs(vertexPosition.z - background) > 1.0f / 1024.0f) return false;
    }

    CombinerInputs i;
    LodSelection lod;
    lod.tile0 = 0u;
    lod.tile1 = 1u;
    lod.fraction = 0;
    if ((rp.omH & OmHTextureLod) != 0u && cycleType < 2u) {
        // The larger of the coordinates' steps, as the RDP measures it.
        const float texels = max(max(abs(dx.x), abs(dx.y)), max(abs(dy.x), abs(dy.y)));
        lod = selectLod(texels, ri.rdpTileCount, rp.omH, clamp(int(round(p.primLOD.y * 32.0f)), 0, 31));
    }
    i.texel0 = sampleTile(rp, ri, p, lod.tile0, vertexUV);
    i.texel1 = cycleType == 1u ? sampleTile(rp, ri, p, lod.tile1, vertexUV) : i.texel0;
    i.prim = toChannels(p.primColor);
    i.env = toChannels(p.envColor);
    // The RDP keeps the integer part of the shade it steps; a 64th of a level
    // absorbs the interpolation's float error at whole levels.
    const float4 shade = (rp.flags & FlagSmoothShading) != 0u ? vertexSmoothColor : vertexFlatColor;
    i.shade = int4(clamp(floor(shade * 255.0f + 1.0f / 64.0f), 0.0f, 255.0f));
    i.keyCenter = toChannels(float4(p.keyCenter[0], p.keyCenter[1], p.keyCenter[2], 0.0f)).rgb;
    i.keyScale = toChannels(float4(p.keyScale[0], p.keyScale[1], p.keyScale[2], 0.0f)).rgb;
    // The RDP stores the fraction over 256 and the minimum level over 32 texels.
    i.primLodFraction = clamp(int(round(p.primLOD.x * 256.0f)), 0, 255);
    i.lodFraction = lod.fraction;
    i.noise = int(noiseAt(nativePixel, FrParams.frameCount, 0u));
    i.k4 = p.convertK[4] & 0xFF;
    i.k5 = p.convertK[5] & 0xFF;

    int4 combined;
    if (cycleType == 0u) {
        combined = combineCycle(rp, 1u, i, int4(0, 0, 0, 0));
    } else if (cycleType == 1u) {
        combined = combineCycle(rp, 1u, i, combineCycle(rp, 0u, i, int4(0, 0, 0, 0)));
    } else if (cycleType == 2u) {
        combined = i.texel0;
    } else {
        combined = fillColorAt(nativePixel.x);
    }

    // Alpha compare against the blend alpha or, dithered, against noise.
    if (cycleType != 3u && (rp.omL & OmLAlphaCompare) != 0u) {
        const int threshold = (rp.omL & OmLDitherAlpha) != 0u ? int(noiseAt(nativePixel, FrParams.frameCount, 1u))
                                                               : toChannels(p.blendColor).a;
        if (cycleType == 2u ? combined.a == 0 : combined.a < threshold) return false;
    }

    // Coverage: the samples the edges cover (all eight inside); copy and fill
    // modes keep all eight.
    if (sampleCount == 0 && cycleType < 2u) return false;
    int coverage = cycleType < 2u ? sampleCount : 8;
    if ((rp.omL & OmLCoverageTimesAlpha) != 0u) coverage = (coverage * combined.a + 128) >> 8;
    if ((rp.omL & OmLAlphaCoverageSelect) != 0u) coverage = (combined.a + 16) >> 5;
    if (coverage == 0 && cycleType < 2u) return false;
    const uint coverageDest = (rp.omL >> OmLCoverageDestShift) & 3u;
    int written;
    if (coverageDest == 1u) {
        written = coverage & 7; // wrap: added to the framebuffer's coverage
    } else if (coverageDest == 3u) {
        written = 0; // save: the framebuffer keeps its coverage
    } else {
        written = min(coverage, 8) - 1; // clamp and full
        if (coverageDest == 2u) written = 7;
    }
    // Copy mode writes a 16-bit texel whole: its alpha bit, not coverage.
    if (cycleType == 2u && gConstants.padding1 == 2u) written = combined.a >= 128 ? 7 : 0;

    BlendTerm blended;
    blended.color = float3(combined.rgb);
    blended.memory = 0.0f;
    if (cycleType < 2u) {
        blended = blendCycle(rp, 0u, cycleType == 0u, blended, combined.a, i.shade.a, p);
        if (cycleType == 1u) blended = blendCycle(rp, 1u, true, blended, combined.a, i.shade.a, p);
        // Colour on coverage: without blending the framebuffer keeps its colour
        // where the new coverage does not overflow; interior pixels overflow.
    }
    // A framebuffer weight of one or more leaves no share for the pixel's own
    // colour (additive modes lose it). The RDP's blender reads a 16-bit pixel's
    // channel c as c << 3, where the target holds it widened, (c << 3) | (c >> 2):
    // the framebuffer's share is scaled by their ratio, within 0.66 of a level
    // of c << 3 for every c. With RGB dither on, what the RDP stored lies around
    // the colour drawn, which the target holds: no scale then.
    const bool rgbDither = ((rp.omH >> 6) & 3u) != 3u;
    const float memoryScale = gConstants.padding1 == 2u && !rgbDither ? MemoryColor16Scale : 1.0f;
    const float weight = saturate(1.0f - blended.memory * memoryScale);
    // The target rounds colour + weight x framebuffer to the nearest level; the
    // RDP truncates the sum, whose fraction counts 32nds: 31/64 less rounds as
    // it truncates.
    const float3 own = blended.memory > 0.0f ? max(blended.color - 31.0f / 64.0f, 0.0f) : blended.color;
    // A 32-bit image holds coverage - 1 in its alpha byte's top three bits, as the
    // RDP writes it; the target keeps that byte. A 16-bit image's alpha bit is
    // the top coverage bit, taken from the count when written back.
    const float coverageOut = gConstants.padding1 == 3u ? float(written << 5) / 255.0f : float(written) / coverageScale;
    resultColor = float4(weight > 0.0f ? saturate(own / 255.0f / weight) : float3(0.0f, 0.0f, 0.0f), coverageOut);
    resultAlpha = float4(0.0f, 0.0f, 0.0f, weight);
    // The debugger's tint of a hovered call (RGBA8, its alpha the share of the
    // tint), over what the call draws.
    if (ri.highlightColor != 0u) {
        const float4 tint = float4(float((ri.highlightColor >> 24) & 0xFFu), float((ri.highlightColor >> 16) & 0xFFu),
                                   float((ri.highlightColor >> 8) & 0xFFu), float(ri.highlightColor & 0xFFu)) / 255.0f;
        resultColor.rgb = lerp(resultColor.rgb, tint.rgb, tint.a);
        resultAlpha.a = max(resultAlpha.a, tint.a);
    }
    return true;
}

// Every sample covered: rectangles, and programs without the corners.
bool RasterPS(const RenderParams rp, float4 vertexPosition, float2 vertexUV, float4 vertexSmoothColor,
              float4 vertexFlatColor, bool isFrontFace, out float4 resultColor, out float4 resultAlpha) {
    return RasterPSCovered(rp, vertexPosition, vertexUV, vertexSmoothColor, vertexFlatColor, isFrontFace, 8,
                           resultColor, resultAlpha);
}
#endif

#endif
