// The interpolated vertex colour; with DUAL_SOURCE also the second colour as
// the second blend source of target 0 (its location is rewritten at build time).
struct PixelInput {
    float4 position : SV_Position;
    [[vk::location(0)]] float4 color : COLOR0;
    [[vk::location(1)]] float4 color1 : COLOR1;
};

#ifdef DUAL_SOURCE
struct PixelOutput {
    [[vk::location(0)]] float4 color : SV_Target0;
    [[vk::location(1)]] float4 color1 : SV_Target1;
};

PixelOutput main(PixelInput input) {
    PixelOutput output;
    output.color = input.color;
    output.color1 = input.color1;
    return output;
}
#else
float4 main(PixelInput input) : SV_Target0 {
    return input.color;
}
#endif
