#ifndef LUMRA_RSP_COMMON_HLSLI
#define LUMRA_RSP_COMMON_HLSLI
// Matrices are four rows of four floats.
struct Matrix4 {
    float4 rows[4];
};

// Row vector times matrix.
float4 rowMul(float4 v, Matrix4 m) { return v.x * m.rows[0] + v.y * m.rows[1] + v.z * m.rows[2] + v.w * m.rows[3]; }
// Matrix times column vector.
float4 colMul(Matrix4 m, float4 v) { return float4(dot(m.rows[0], v), dot(m.rows[1], v), dot(m.rows[2], v), dot(m.rows[3], v)); }

float3 normalizeIfNotZero(float3 v) {
    const float l = length(v);
    return l > 0.0f ? v / l : v;
}
#endif
