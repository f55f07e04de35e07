// Writes every texel of one mip level of a texture out, row by row.
struct Params {
    uint width;
    uint height;
    uint mip;
};
[[vk::push_constant]] ConstantBuffer<Params> params;

[[vk::binding(0, 0)]] RWStructuredBuffer<float4> output;
[[vk::binding(1, 0)]] Texture2D<float4> source;

[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID) {
    if (id.x < params.width && id.y < params.height) {
        output[id.y * params.width + id.x] = source.Load(int3(id.xy, params.mip));
    }
}
