// Average bin of the histogram (black pixels left out), adapted over time.
struct HistogramAverageCB {
    uint pixelCount;
    float minLuminance;
    float luminanceRange;
    float timeDelta;
    float tau;
};
[[vk::push_constant]] ConstantBuffer<HistogramAverageCB> gConstants;
[[vk::binding(1, 0)]] ByteAddressBuffer LuminanceHistogram;
[[vk::binding(2, 0)]] RWTexture2D<float> LuminanceOutput;

groupshared float HistogramShared[64];

[numthreads(8, 8, 1)]
void CSMain(uint groupIndex : SV_GroupIndex) {
    const uint count = LuminanceHistogram.Load(groupIndex * 4u);
    HistogramShared[groupIndex] = float(count) * float(groupIndex);
    GroupMemoryBarrierWithGroupSync();
    for (uint s = 32u; s > 0u; s >>= 1) {
        if (groupIndex < s) HistogramShared[groupIndex] += HistogramShared[groupIndex + s];
        GroupMemoryBarrierWithGroupSync();
    }
    if (groupIndex == 0u) {
        const float counted = max(float(gConstants.pixelCount) - float(count), 1.0f);
        const float averageBin = HistogramShared[0] / counted;
        const float target = (averageBin - 1.0f) / 62.0f * gConstants.luminanceRange + gConstants.minLuminance;
        float previous = LuminanceOutput[uint2(0, 0)];
        if (isinf(previous) || isnan(previous)) previous = 1.0f;
        const float adapted = previous + (target - previous) * (1.0f - exp(-gConstants.timeDelta * gConstants.tau));
        LuminanceOutput[uint2(0, 0)] = max(adapted, 1e-6f);
    }
}
