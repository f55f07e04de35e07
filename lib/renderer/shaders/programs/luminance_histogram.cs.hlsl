// Counts the image's pixels into 64 luminance bins; bin 0 holds the black ones.
struct LuminanceHistogramCB {
    uint inputWidth;
    uint inputHeight;
    float minLuminance;
    float oneOverLuminanceRange;
};
[[vk::push_constant]] ConstantBuffer<LuminanceHistogramCB> gConstants;
[[vk::binding(1, 0)]] Texture2D<float4> HDRTexture;
[[vk::binding(2, 0)]] RWByteAddressBuffer LuminanceHistogram;

groupshared uint HistogramShared[64];

[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID, uint groupIndex : SV_GroupIndex) {
    HistogramShared[groupIndex] = 0u;
    GroupMemoryBarrierWithGroupSync();
    if (id.x < gConstants.inputWidth && id.y < gConstants.inputHeight) {
        const float3 c = HDRTexture.Load(int3(id.xy, 0)).rgb;
        const float L = 0.2127f * c.r + 0.7152f * c.g + 0.0722f * c.b;
        uint bin = 0u;
        if (L >= 9.99999997e-07f) {
            bin = uint(clamp((L - gConstants.minLuminance) * gConstants.oneOverLuminanceRange, 0.0f, 1.0f) * 62.0f) + 1u;
        }
        InterlockedAdd(HistogramShared[bin], 1u);
    }
    GroupMemoryBarrierWithGroupSync();
    LuminanceHistogram.InterlockedAdd(groupIndex * 4u, HistogramShared[groupIndex]);
}
