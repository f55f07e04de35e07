// Samples one texture through the bound sampler over [-1.3, 2.6) in both
// directions across the target, magnified, so that every filter is isotropic.
[[vk::binding(1, 0)]] Texture2D<float4> image;
[[vk::binding(2, 0)]] SamplerState imageSampler;

struct PixelInput {
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

float4 PSMain(PixelInput input) : SV_Target { return image.Sample(imageSampler, -1.3f + input.uv * 3.9f); }
