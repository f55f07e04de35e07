struct TextureCB {
    uint2 TextureSize;
    float2 TexelSize;
};
[[vk::push_constant]] ConstantBuffer<TextureCB> gConstants;
[[vk::binding(1, 0)]] Texture2D<float4> gInput;
[[vk::binding(2, 0)]] RWTexture2D<float4> gOutput;
[[vk::binding(3, 0)]] SamplerState gSampler;

[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    const uint W = gConstants.TextureSize.x, H = gConstants.TextureSize.y;
    if (id.x >= W || id.y >= H) return;
    const float2 p = float2(id.xy);
    const float4 A = gInput.SampleLevel(gSampler, (p + float2(0.113017499f, 0.113017499f)) * gConstants.TexelSize, 0.0f);
    const float4 B = gInput.SampleLevel(gSampler, float2(p.x + 1.5f, p.y + 0.113017231f) * gConstants.TexelSize, 0.0f);
    const float4 C = gInput.SampleLevel(gSampler, float2(p.x + 0.113017231f, p.y + 1.5f) * gConstants.TexelSize, 0.0f);
    // Clamped so that the edge rows, whose weight for it is zero, never read outside the image.
    const float4 D = gInput.Load(int3(min(id.xy + 1u, uint2(W - 1u, H - 1u)), 0));
    float4 w;
    const bool left = id.x == 0u, right = id.x == W - 1u, top = id.y == 0u, bottom = id.y == H - 1u;
    if (!left && !right && !top && !bottom) w = float4(0.519827008f, 0.201164007f, 0.201164007f, 0.0778469965f);
    else if (left && top) w = float4(0.375790387f, 0.237227008f, 0.237227008f, 0.149755582f);
    else if (right && top) w = float4(0.61301738f, 0.0f, 0.38698259f, 0.0f);
    else if (left && bottom) w = float4(0.61301738f, 0.38698259f, 0.0f, 0.0f);
    else if (right && bottom) w = float4(1.0f, 0.0f, 0.0f, 0.0f);
    else if (left) w = float4(0.44197917f, 0.279010415f, 0.171038195f, 0.107972212f);
    else if (right) w = float4(0.720989585f, 0.0f, 0.279010415f, 0.0f);
    else if (top) w = float4(0.44197917f, 0.171038195f, 0.279010415f, 0.107972212f);
    else w = float4(0.720989585f, 0.279010415f, 0.0f, 0.0f);
    gOutput[id.xy] = w.x * A + w.y * B + w.z * C + w.w * D;
}
