#include "pixel_common.hlsli"
#include "raytracing_params.hlsli"

[[vk::binding(0, 0)]] ConstantBuffer<RaytracingParams> RtParams;
[[vk::binding(1, 0)]] Texture2D<float4> gInput;
[[vk::binding(2, 0)]] Texture2D<float4> gFlow;
[[vk::binding(3, 0)]] Texture2D<float4> gLumaAvg;
[[vk::binding(4, 0)]] SamplerState gSampler;

float4 PSMain(PixelInput input) : SV_Target {
    const float2 t = input.uv;
    float4 color = gInput.SampleLevel(gSampler, t, 0.0f);
    if (RtParams.motionBlurStrength > 0.0f && RtParams.motionBlurSamples > 0u) {
        const float2 v = gFlow.SampleLevel(gSampler, t, 0.0f).xy / RtParams.resolution.xy;
        if (length(v) > 1e-6f) {
            const uint n = RtParams.motionBlurSamples;
            const float2 start = t - v * RtParams.motionBlurStrength * 0.5f;
            float4 sum = float4(0.0f, 0.0f, 0.0f, 0.0f);
            for (uint k = 0u; k < n; k++) {
                sum += gInput.SampleLevel(gSampler, clamp(start + v * float(k) * RtParams.motionBlurStrength / float(n), 0.0f, 1.0f), 0.0f);
            }
            color = sum / float(n);
        }
    }
    color.a = 1.0f;
    color = max(color, 0.0f);
    float3 rgb = color.rgb * RtParams.tonemapExposure / gLumaAvg.Load(int3(0, 0, 0)).r;
    rgb = (rgb - RtParams.tonemapBlack) / (RtParams.tonemapWhite - RtParams.tonemapBlack);
    return clamp(float4(rgb, 1.0f), 0.0f, 1.0f);
}
