// Presents the frame: samples the video area of the texture and applies gamma;
// PIXEL keeps texels flat and blends their edges over one screen pixel.
#include "pixel_common.hlsli"

struct VideoInterfaceCB {
    float2 videoResolution;
    float2 textureResolution;
    float gamma;
};
[[vk::push_constant]] ConstantBuffer<VideoInterfaceCB> gConstants;
[[vk::binding(1, 0)]] Texture2D<float4> gInput;
[[vk::binding(2, 0)]] SamplerState gSampler;

float4 PSMain(PixelInput input) : SV_Target {
    const float2 t = input.uv;
#ifdef PIXEL
    const float2 q = t * gConstants.videoResolution;
    const float2 c = floor(q + 0.5f);
    const float2 pixelQ = clamp((q - c) / fwidth(q) + c, c - 0.5f, c + 0.5f);
    const float2 p = pixelQ / gConstants.textureResolution;
#else
    const float2 p = t / gConstants.textureResolution * gConstants.videoResolution;
#endif
    const float2 limit = gConstants.videoResolution / gConstants.textureResolution;
    const float2 half = 0.5f / gConstants.textureResolution;
    const float2 outside = step(limit, p);
    float3 color = gInput.SampleLevel(gSampler, clamp(p, half, limit - half), 0.0f).rgb;
    color = pow(color, float3(gConstants.gamma, gConstants.gamma, gConstants.gamma));
    const float mask = max(1.0f - outside.x - outside.y, 0.0f);
    return float4(color * mask, 1.0f);
}
