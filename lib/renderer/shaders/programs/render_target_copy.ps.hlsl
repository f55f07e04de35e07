// Copies between colour and depth targets through the console's 16-bit words:
// a depth becomes its compressed depth word read as RGBA16, and back.
#include "common.hlsli"

struct RenderTargetCopyCB {
    uint usesHDR;
};
[[vk::push_constant]] ConstantBuffer<RenderTargetCopyCB> gConstants;
#ifdef SAMPLES
[[vk::binding(1, 0)]] Texture2DMS<float4> gInput;
#else
[[vk::binding(1, 0)]] Texture2D<float4> gInput;
#endif

#ifdef COLOR_TO_DEPTH
struct PixelOutput {
    float4 color : SV_Target;
    float depth : SV_Depth;
};
float depthOf(float4 texel) { return depthFromWord(colorToRgba16(texel, 0u, gConstants.usesHDR != 0u)); }

PixelOutput PSMain(float4 position : SV_Position) {
    const int2 p = int2(position.xy);
    PixelOutput output;
    output.color = float4(0.0f, 0.0f, 0.0f, 0.0f);
#ifdef SAMPLES
    float depth = 1.0f;
    for (int s = 0; s < SAMPLES; s++) depth = min(depth, depthOf(gInput.Load(p, s)));
    output.depth = depth;
#else
    output.depth = depthOf(gInput.Load(int3(p, 0)));
#endif
    return output;
}
#else
float4 PSMain(float4 position : SV_Position) : SV_Target {
    const int2 p = int2(position.xy);
#ifdef SAMPLES
    float depth = 1.0f;
    for (int s = 0; s < SAMPLES; s++) depth = min(depth, gInput.Load(p, s).r);
#else
    const float depth = gInput.Load(int3(p, 0)).r;
#endif
    return rgba16ToColor(wordFromDepthUnclamped(depth));
}
#endif
