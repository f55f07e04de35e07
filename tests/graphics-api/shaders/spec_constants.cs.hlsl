// Writes a pattern of the thread index and two specialization constants.
[[vk::constant_id(0)]] const uint kMultiplier = 1;
[[vk::constant_id(3)]] const uint kAddend = 0;

struct Params {
    uint count;
};
[[vk::push_constant]] ConstantBuffer<Params> params;

[[vk::binding(0, 0)]] RWStructuredBuffer<uint> output;

[numthreads(64, 1, 1)]
void main(uint3 id : SV_DispatchThreadID) {
    if (id.x >= params.count) {
        return;
    }
    uint pattern = (id.x * kMultiplier + kAddend) ^ (id.x << 20);
    output[id.x * 2] = pattern;
    output[id.x * 2 + 1] = asuint(float(id.x) * 0.5f + 0.25f);
}
