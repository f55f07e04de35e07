struct BicubicCB {
    uint2 InputResolution;
    uint2 OutputResolution;
};
[[vk::push_constant]] ConstantBuffer<BicubicCB> gConstants;
[[vk::binding(1, 0)]] Texture2D<float4> gInput;
[[vk::binding(2, 0)]] RWTexture2D<float4> gOutput;
[[vk::binding(3, 0)]] SamplerState gSampler;

float4 tap(float x, float y) { return gInput.SampleLevel(gSampler, float2(x, y) / float2(gConstants.OutputResolution), 0.0f); }

[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    if (id.x >= gConstants.OutputResolution.x || id.y >= gConstants.OutputResolution.y) return;
    const float w0 = 0.916666687f;
    const float w1 = 1.0f / 12.0f;
    const float2 p = float2(id.xy);
    const float x0 = p.x - 0.113636345f, x1 = p.x + 1.25f;
    const float y0 = p.y - 0.113636345f, y1 = p.y + 1.25f;
    gOutput[id.xy] = w0 * (w0 * tap(x0, y0) + w1 * tap(x1, y0)) + w1 * (w0 * tap(x0, y1) + w1 * tap(x1, y1));
}
