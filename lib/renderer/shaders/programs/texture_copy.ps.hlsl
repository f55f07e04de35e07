// Unfiltered copy; with SAMPLES, the mean of every sample (a shader resolve).
#include "pixel_common.hlsli"

struct TextureCopyCB {
    float2 uvScroll;
    float2 uvScale;
};
[[vk::push_constant]] ConstantBuffer<TextureCopyCB> gConstants;
#ifdef SAMPLES
[[vk::binding(1, 0)]] Texture2DMS<float4> gInput;
#else
[[vk::binding(1, 0)]] Texture2D<float4> gInput;
#endif

float4 PSMain(PixelInput input) : SV_Target {
    const int2 p = int2(input.uv * gConstants.uvScale + gConstants.uvScroll);
#ifdef SAMPLES
    float4 sum = float4(0.0f, 0.0f, 0.0f, 0.0f);
    for (int s = 0; s < SAMPLES; s++) sum += gInput.Load(p, s);
    return sum / float(SAMPLES);
#else
    return gInput.Load(int3(p, 0));
#endif
}
