// The post-blend programs that dither a drawn call with noise: the pipelines
// add the first program's output to the target and subtract the second's and
// the third's. MODE 0 and 1 are the two halves of a signed noise of
// ditherNoiseStrength levels; MODE 2 only darkens, as the console's
// truncating dither does.
#include "common.hlsli"

struct RasterParams {
    uint renderIndex;
    uint padding0;
    uint padding1;
    uint padding2;
    float2 screenScale;
    float2 screenOffset;
};
struct FrameParams {
    uint frameCount;
    uint viewUbershaders;
    float ditherNoiseStrength;
};
[[vk::push_constant]] ConstantBuffer<RasterParams> gConstants;
[[vk::binding(1, 0)]] ConstantBuffer<FrameParams> FrParams;

float4 PSMain(in float4 position : SV_POSITION) : SV_TARGET0 {
    const uint2 p = uint2(position.xy);
    const uint r = initRand(p.x * 4099u + p.y + gConstants.renderIndex * 65537u, FrParams.frameCount);
    const float level = FrParams.ditherNoiseStrength / 255.0f;
#if MODE == 2
    const float v = float(r & 7u) / 7.0f * level;
#else
    const float signedNoise = (float(r & 0xFFFFu) / 65535.0f - 0.5f) * 2.0f;
#if MODE == 0
    const float v = max(signedNoise, 0.0f) * level;
#else
    const float v = max(-signedNoise, 0.0f) * level;
#endif
#endif
    return float4(v, v, v, 0.0f);
}
