// The UI's one program: vertex colour times the texture, positions through the
// push-constant matrix after the geometry's translation.
struct PushConstants {
    float4x4 transform;
    float2 translation;
};
[[vk::push_constant]] ConstantBuffer<PushConstants> pc;

[[vk::binding(1, 0)]] SamplerState linearSampler;
[[vk::binding(2, 1)]] Texture2D<float4> uiTexture;

struct VSOutput {
    float4 position : SV_Position;
    float4 color : COLOR;
    float2 uv : TEXCOORD;
};

VSOutput VSMain(float2 position : POSITION, float4 color : COLOR, float2 uv : TEXCOORD) {
    VSOutput output;
    output.position = mul(pc.transform, float4(position + pc.translation, 0.0, 1.0));
    output.color = color;
    output.uv = uv;
    return output;
}

float4 PSMain(VSOutput input) : SV_Target {
    return uiTexture.Sample(linearSampler, input.uv) * input.color;
}
