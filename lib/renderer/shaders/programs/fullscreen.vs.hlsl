// One triangle over the viewport; TEXCOORD0 (0, 0) is its top-left corner.
struct VertexOutput {
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

VertexOutput VSMain(uint vertexId : SV_VertexID) {
    VertexOutput output;
    output.uv = float2(vertexId == 2u ? 2.0f : 0.0f, vertexId == 1u ? 2.0f : 0.0f);
    output.position = float4(output.uv.x * 2.0f - 1.0f, 1.0f - output.uv.y * 2.0f, 1.0f, 1.0f);
    return output;
}
