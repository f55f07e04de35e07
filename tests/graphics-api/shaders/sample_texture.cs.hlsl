// Reads one texture of an array at the given coordinates and writes the texel
// out. SAMPLE_AT_CONSTANT picks the element by a specialization constant and
// samples it; otherwise the element comes from the push constants and the
// texel is loaded (the software driver ignores the coordinates of samples
// from dynamically indexed arrays).
#ifndef TEXTURE_COUNT
#define TEXTURE_COUNT 4
#endif

[[vk::constant_id(0)]] const uint kTextureIndex = 0;

struct Params {
    uint textureIndex;
    float u;
    float v;
    float lod;
};
[[vk::push_constant]] ConstantBuffer<Params> params;

[[vk::binding(0, 0)]] RWStructuredBuffer<float4> output;
[[vk::binding(1, 0)]] SamplerState pointSampler;
[[vk::binding(2, 0)]] Texture2D<float4> textures[TEXTURE_COUNT];

[numthreads(1, 1, 1)]
void main() {
#ifdef SAMPLE_AT_CONSTANT
    output[0] = textures[kTextureIndex].SampleLevel(pointSampler, float2(params.u, params.v), params.lod);
#else
    uint width, height;
    textures[params.textureIndex].GetDimensions(width, height);
    int2 texel = int2(float2(params.u * width, params.v * height));
    output[0] = textures[params.textureIndex].Load(int3(texel, 0));
#endif
}
