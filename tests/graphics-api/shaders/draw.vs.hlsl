// Vertices in pixels of the target (x right, y down) and depth; two colours
// passed on for the pixel shaders.
struct Params {
    float2 targetSize;
};
[[vk::push_constant]] ConstantBuffer<Params> params;

struct VertexInput {
    [[vk::location(0)]] float3 position : POSITION;
    [[vk::location(1)]] float4 color : COLOR0;
    [[vk::location(2)]] float4 color1 : COLOR1;
};

struct VertexOutput {
    float4 position : SV_Position;
    [[vk::location(0)]] float4 color : COLOR0;
    [[vk::location(1)]] float4 color1 : COLOR1;
};

VertexOutput main(VertexInput input) {
    VertexOutput output;
    output.position = float4(input.position.xy / params.targetSize * 2.0f - 1.0f, input.position.z, 1.0f);
    output.color = input.color;
    output.color1 = input.color1;
    return output;
}
