#include "common.hlsli"
#include "pixel_common.hlsli"

[[vk::binding(0, 0)]] SamplerState gSampler;
[[vk::binding(2, 0)]] Texture2D<float4> gDiffuse;
[[vk::binding(3, 0)]] Texture2D<float4> gDirectLight;
[[vk::binding(4, 0)]] Texture2D<float4> gIndirectLight;
[[vk::binding(5, 0)]] Texture2D<float4> gReflection;
[[vk::binding(6, 0)]] Texture2D<float4> gRefraction;
[[vk::binding(7, 0)]] Texture2D<float4> gTransparent;

float4 PSMain(PixelInput input) : SV_Target {
    const float2 t = input.uv;
    const float4 d = gDiffuse.SampleLevel(gSampler, t, 0.0f);
    float3 rgb;
    if (d.a > 1e-6f) {
        const float3 light = gDirectLight.SampleLevel(gSampler, t, 0.0f).rgb + gIndirectLight.SampleLevel(gSampler, t, 0.0f).rgb;
        rgb = lerp(gammaCorrect(d.rgb), gammaCorrect(d.rgb * light), d.a) + gReflection.SampleLevel(gSampler, t, 0.0f).rgb +
              gRefraction.SampleLevel(gSampler, t, 0.0f).rgb + gTransparent.SampleLevel(gSampler, t, 0.0f).rgb;
    } else {
        rgb = gammaCorrect(d.rgb);
    }
    return float4(rgb, 1.0f);
}
