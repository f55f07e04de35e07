struct RSPModifyCB {
    uint modifyCount;
};
[[vk::push_constant]] ConstantBuffer<RSPModifyCB> gConstants;
[[vk::binding(1, 0)]] Buffer<uint> srcModifyPos;
[[vk::binding(2, 0)]] RWStructuredBuffer<float4> screenPos;

[numthreads(64, 1, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    const uint k = id.x;
    if (k >= gConstants.modifyCount) return;
    const uint e = srcModifyPos[2u * k];
    const uint value = srcModifyPos[2u * k + 1u];
    const uint m = e >> 1;
    if ((e & 1u) != 0u) {
        screenPos[m].z = float(value) / 65536.0f;
    } else {
        screenPos[m].x = float(asint(value) >> 16) / 4.0f;
        screenPos[m].y = float(asint(value << 16) >> 16) / 4.0f;
    }
}
