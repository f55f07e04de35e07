// Draws the decoded changes over a target, leaving unflagged pixels alone.
#include "pixel_common.hlsli"

struct FbChangesDrawCommonCB {
    uint2 Resolution;
};
[[vk::push_constant]] ConstantBuffer<FbChangesDrawCommonCB> gConstants;
#ifdef DEPTH
[[vk::binding(2, 0)]] Texture2D<float4> gDepth;
#else
[[vk::binding(1, 0)]] Texture2D<float4> gColor;
#endif
[[vk::binding(3, 0)]] Texture2D<uint> gBoolean;

#ifdef DEPTH
struct PixelOutput {
    float4 color : SV_Target;
    float depth : SV_Depth;
};
PixelOutput PSMain(PixelInput input) {
    const int2 p = int2(input.uv * float2(gConstants.Resolution));
    if (gBoolean.Load(int3(p, 0)) == 0u) discard;
    PixelOutput output;
    output.color = float4(0.0f, 0.0f, 0.0f, 0.0f);
    output.depth = gDepth.Load(int3(p, 0)).r;
    return output;
}
#else
float4 PSMain(PixelInput input) : SV_Target {
    const int2 p = int2(input.uv * float2(gConstants.Resolution));
    if (gBoolean.Load(int3(p, 0)) == 0u) discard;
    return gColor.Load(int3(p, 0));
}
#endif
