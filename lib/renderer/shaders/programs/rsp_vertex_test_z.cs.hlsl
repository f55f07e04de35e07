// Collapses a vertex's faces when the background depth hides the vertex.
struct RSPVertexTestZCB {
    float2 resolutionScale;
    uint vertexIndex;
    uint srcIndexStart;
    uint dstIndexStart;
    uint indexCount;
};
[[vk::push_constant]] ConstantBuffer<RSPVertexTestZCB> gConstants;
[[vk::binding(1, 0)]] StructuredBuffer<float4> screenPos;
[[vk::binding(2, 0)]] StructuredBuffer<uint> srcFaceIndices;
[[vk::binding(3, 0)]] RWStructuredBuffer<uint> dstFaceIndices;
#ifdef MULTISAMPLED
[[vk::binding(2, 1)]] Texture2DMS<float> gBackgroundDepth;
#else
[[vk::binding(2, 1)]] Texture2D<float> gBackgroundDepth;
#endif

[numthreads(1, 1, 1)]
void CSMain() {
    const float4 s = screenPos[gConstants.vertexIndex];
    uint width, height;
#ifdef MULTISAMPLED
    uint samples;
    gBackgroundDepth.GetDimensions(width, height, samples);
#else
    gBackgroundDepth.GetDimensions(width, height);
#endif
    // Positions off the image read its edge rather than outside it.
    const int2 p = clamp(int2(max(s.xy * gConstants.resolutionScale, float2(0.0f, 0.0f))), int2(0, 0),
                         int2(width, height) - 1);
#ifdef MULTISAMPLED
    const float background = gBackgroundDepth.Load(p, 0);
#else
    const float background = gBackgroundDepth.Load(int3(p, 0));
#endif
    const bool hidden = background <= s.z;
    for (uint k = 0u; k < gConstants.indexCount; k++) {
        dstFaceIndices[gConstants.dstIndexStart + k] =
            hidden ? gConstants.vertexIndex : srcFaceIndices[gConstants.srcIndexStart + k];
    }
}
