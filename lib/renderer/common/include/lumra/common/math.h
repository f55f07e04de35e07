#pragma once
// Matrices, fixed-point matrix conversion, projection estimates, interpolation and
// transform decomposition shared by the RSP state, the preparation jobs and the tools.
//
// A matrix is column-major: m.c[c] is column c, element (c, r) is float 4c + r and the
// translation is column 3. Read as four rows of four floats, the same storage is the
// row-vector view of the RSP (row i of that view is column i here).
#include <cstdint>

namespace Lumra {

struct float2 {
    float x = 0, y = 0;
};

struct float3 {
    float x = 0, y = 0, z = 0;
};

struct alignas(16) float4 {
    float x = 0, y = 0, z = 0, w = 0;
    float& operator[](int i) { return (&x)[i]; }
    float operator[](int i) const { return (&x)[i]; }
};

struct alignas(16) Matrix4 {
    float4 c[4];
    float& operator()(int col, int row) { return c[col][row]; }
    float operator()(int col, int row) const { return c[col][row]; }
    float* data() { return &c[0].x; }
    const float* data() const { return &c[0].x; }
    static Matrix4 identity();
};

// Three columns of a rotation; the fourth lane of each is 0.
struct Matrix3x4 {
    float4 c[3];
};

using Quaternion = float4;  // x, y, z, w

struct DecomposedTransform {
    Quaternion rotation;
    float4 scale;
    float4 skew;
    float4 translation;
    float4 perspective;
    std::uint8_t negated = 0;
    std::uint8_t valid = 0;

    DecomposedTransform() = default;
    explicit DecomposedTransform(const Matrix4& m);
};

float square(float x);
Matrix4 translationMatrix(float3 t);
Matrix4 scaleMatrix(float3 s);
Matrix4 uniformScaleMatrix(float s);
Matrix3x4 rotationMatrixX(float angle);
Matrix3x4 rotationMatrixY(float angle);
Matrix3x4 rotationMatrixZ(float angle);
Matrix3x4 toMatrix3x4(const Matrix4& m);
Matrix3x4 normalizeColumns3(const Matrix3x4& m);
float trace3(const Matrix4& m);
bool hasNaN(const Matrix4& m);
bool isIdentity(const Matrix4& m);
bool isAffine(const Matrix4& m);
bool isIrregularProjection(const Matrix4& m);

// The array product C[i][j] = sum_k A[i][k] * B[k][j] over float indices 4i + j: in the
// row-vector view it applies A first (it is B * A in column-major terms).
Matrix4 multiplyMatrices(const Matrix4& a, const Matrix4& b);
Matrix4 transposeMatrix(const Matrix4& m);
float determinant(const Matrix4& m);
// Inverse by cofactors over the determinant.
Matrix4 inverseMatrix(const Matrix4& m);

// RSP fixed-point matrices (16 integer halves, then 16 fraction halves; RDRAM words are
// in host order, so half-word h lies at index h XOR 1).
float fixedToFloat(int integer, int fraction);
float fixedMatrixElement(const std::uint16_t* fixedMatrix, int i, int j);
Matrix4 fixedMatrixToFloat(const std::uint16_t* fixedMatrix);
// The s15.16 image of an element, wrapped to 32 bits; 0 for NaN and infinities.
std::int32_t fixedImage(float value);
// Replace one half of an element's fixed-point image.
float setMatrixElementInteger(Matrix4& m, int i, int j, std::int32_t integer);
float setMatrixElementFraction(Matrix4& m, int i, int j, std::int32_t fraction);

struct ViewProjection {
    Matrix4 view;
    Matrix4 projection;
};
ViewProjection estimateViewProjection(const Matrix4& p);
float projectionNear(const Matrix4& q);
float projectionFar(const Matrix4& q);
float projectionFov(const Matrix4& q);

float matrixDifference(const Matrix4& a, const Matrix4& b);
Matrix4 lerpMatrix(const Matrix4& a, const Matrix4& b, float t);
Matrix4 lerpBasis(const Matrix4& a, const Matrix4& b, float t);
Matrix4 lerpMatrixParts(const Matrix4& a, const Matrix4& b, bool translation, bool basis, bool w, float t);

bool epsilonEqual(float a, float b);
float4 combine(const float4& a, const float4& b, float sa, float sb);
float4 scaleToLength(const float4& v, float length);
bool decompose(const Matrix4& m, Quaternion& rotation, float4& scale, float4& skew, float4& translation,
               float4& perspective, std::uint8_t& negated);
Matrix4 composeTransform(const Quaternion& rotation, const float4& scale, const float4& skew,
                         const float4& translation, const float4& perspective);
DecomposedTransform interpolateDecomposed(const DecomposedTransform& a, const DecomposedTransform& b, float t,
                                          bool translation, bool rotation, bool scale, bool skew, bool perspective,
                                          bool spherical);

float4 barycentric2D(float2 p, float2 a, float2 b, float2 c);
float nextRandom(std::uint32_t& state);

} // namespace Lumra
