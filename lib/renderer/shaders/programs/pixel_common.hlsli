#ifndef LUMRA_PIXEL_COMMON_HLSLI
#define LUMRA_PIXEL_COMMON_HLSLI
struct PixelInput {
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};
#endif
