struct BoxFilterCB {
    int2 Resolution;
    int2 ResolutionScale;
    int2 Misalignment;
};
[[vk::push_constant]] ConstantBuffer<BoxFilterCB> gConstants;
[[vk::binding(1, 0)]] Texture2D<float4> gInput;
[[vk::binding(2, 0)]] RWTexture2D<float4> gOutput;

[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    uint width, height;
    gOutput.GetDimensions(width, height);
    if (id.x >= width || id.y >= height) return;
    const int2 q = int2(id.xy);
    float4 sum = float4(0.0f, 0.0f, 0.0f, 0.0f);
    for (int j = 0; j < gConstants.ResolutionScale.y; j++) {
        for (int i = 0; i < gConstants.ResolutionScale.x; i++) {
            const int2 p = clamp(q * gConstants.ResolutionScale + int2(i, j) + gConstants.Misalignment, int2(0, 0),
                                 gConstants.Resolution - 1);
            sum += gInput.Load(int3(p, 0));
        }
    }
    gOutput[id.xy] = sum / float(gConstants.ResolutionScale.x * gConstants.ResolutionScale.y);
}
