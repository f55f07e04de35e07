// The UI's program: vertex colour times the texture (untextured geometry takes
// the colour alone), positions already translated and transformed on the CPU,
// through the push-constant projection; and the UI picture's composite.
struct PushConstants {
    float4x4 projection;
};
[[vk::push_constant]] ConstantBuffer<PushConstants> pc;

[[vk::binding(1, 0)]] SamplerState linearSampler;
[[vk::binding(2, 1)]] Texture2D<float4> uiTexture;

struct VSOutput {
    float4 position : SV_Position;
    float4 color : COLOR;
    float2 uv : TEXCOORD0;
    nointerpolation float textured : TEXCOORD1;
};

VSOutput VSMain(float4 position : POSITION, float4 color : COLOR, float2 uv : TEXCOORD0, float textured : TEXCOORD1) {
    VSOutput output;
    output.position = mul(pc.projection, position);
    output.color = color;
    output.uv = uv;
    output.textured = textured;
    return output;
}

float4 PSMain(VSOutput input) : SV_Target {
    if (input.textured == 0.0) return input.color;
    return uiTexture.Sample(linearSampler, input.uv) * input.color;
}

// For batches of untextured geometry alone.
float4 PSColour(VSOutput input) : SV_Target { return input.color; }

// The UI picture over the game's, texel for pixel: no filtering to round.
float4 PSComposite(VSOutput input) : SV_Target { return uiTexture.Load(int3(int2(input.position.xy), 0)); }
