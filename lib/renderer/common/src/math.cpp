/*
 * Builds, multiplies, inverts, splits and blends the renderer's matrices. Fixed-point halves
 * become floats through fixedToFloat(), and an element is patched by going to its fixed image and
 * back. For interpolation, decompose() splits a matrix into parts, interpolateDecomposed() blends
 * two sets of them and composeTransform() multiplies the result together again, so these three
 * must agree on the order and meaning of the parts. decompose() can fail and the blend does not
 * look at the valid flags, so callers have to check them first. No function keeps state between
 * calls; nextRandom() advances a state that its caller owns.
 */
#include "lumra/common/math.h"

#include <algorithm>
#include <cmath>

namespace Lumra {

namespace {

constexpr float epsilon = 1.1920928955078125e-7f;  // 2^-23

float dot3(const float4& a, const float4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length3(const float4& v) { return std::sqrt(dot3(v, v)); }
float4 cross3(const float4& a, const float4& b) {
    return {a.y * b.z - b.y * a.z, a.z * b.x - b.z * a.x, a.x * b.y - b.x * a.y, 0.0f};
}

// Column-major product a * b (a applied last to a column vector).
Matrix4 columnProduct(const Matrix4& a, const Matrix4& b) { return multiplyMatrices(b, a); }

} // namespace

// The lanes of a Matrix4 start at 0, so only the diagonal needs writing.
Matrix4 Matrix4::identity() {
    Matrix4 m;
    for (int i = 0; i < 4; ++i) m.c[i][i] = 1.0f;
    return m;
}

// decompose() fails before it writes any output, so an invalid transform keeps its zero members.
DecomposedTransform::DecomposedTransform(const Matrix4& m) {
    valid = decompose(m, rotation, scale, skew, translation, perspective, negated) ? 1 : 0;
}

float square(float x) { return x * x; }

Matrix4 translationMatrix(float3 t) {
    Matrix4 m = Matrix4::identity();
    m.c[3] = {t.x, t.y, t.z, 1.0f};
    return m;
}

Matrix4 scaleMatrix(float3 s) {
    Matrix4 m;
    m.c[0].x = s.x;
    m.c[1].y = s.y;
    m.c[2].z = s.z;
    m.c[3].w = 1.0f;
    return m;
}

Matrix4 uniformScaleMatrix(float s) { return scaleMatrix({s, s, s}); }

Matrix3x4 rotationMatrixX(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return {{{1, 0, 0, 0}, {0, c, -s, 0}, {0, s, c, 0}}};
}

Matrix3x4 rotationMatrixY(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return {{{c, 0, s, 0}, {0, 1, 0, 0}, {-s, 0, c, 0}}};
}

Matrix3x4 rotationMatrixZ(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return {{{c, -s, 0, 0}, {s, c, 0, 0}, {0, 0, 1, 0}}};
}

Matrix3x4 toMatrix3x4(const Matrix4& m) {
    Matrix3x4 r;
    for (int i = 0; i < 3; ++i) {
        r.c[i] = m.c[i];
        r.c[i].w = 0.0f;
    }
    return r;
}

// Each column needs a length above 0, since 0 / 0 would fill it with NaN.
Matrix3x4 normalizeColumns3(const Matrix3x4& m) {
    Matrix3x4 r;
    for (int i = 0; i < 3; ++i) {
        const float len = length3(m.c[i]);
        for (int l = 0; l < 4; ++l) r.c[i][l] = m.c[i][l] / len;
    }
    return r;
}

float trace3(const Matrix4& m) { return m(0, 0) + m(1, 1) + m(2, 2); }

bool hasNaN(const Matrix4& m) {
    for (int i = 0; i < 16; ++i)
        if (std::isnan(m.data()[i])) return true;
    return false;
}

// The comparison is exact, and its negated form makes a NaN element count as a difference.
bool isIdentity(const Matrix4& m) {
    const Matrix4 id = Matrix4::identity();
    for (int i = 0; i < 16; ++i)
        if (!(m.data()[i] == id.data()[i])) return false;
    return true;
}

bool isAffine(const Matrix4& m) { return m(0, 3) == 0.0f && m(1, 3) == 0.0f && m(2, 3) == 0.0f && m(3, 3) == 1.0f; }

// Element (3, 3) is 0 in a plain perspective projection and 1 in an orthographic one. A value such
// as 0.5, away from both, marks the matrix as irregular.
bool isIrregularProjection(const Matrix4& m) {
    return std::fabs(m(3, 3)) >= 1e-6f && std::fabs(1.0f - m(3, 3)) >= 1e-6f;
}

Matrix4 multiplyMatrices(const Matrix4& a, const Matrix4& b) {
    Matrix4 r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a(i, k) * b(k, j);
            r(i, j) = sum;
        }
    }
    return r;
}

Matrix4 transposeMatrix(const Matrix4& m) {
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r(i, j) = m(j, i);
    return r;
}

namespace {

// Cofactor of element (c, r): the signed determinant of the 3x3 minor.
float cofactor(const Matrix4& m, int c, int r) {
    float minor[9];
    int n = 0;
    for (int i = 0; i < 4; ++i) {
        if (i == c) continue;
        for (int j = 0; j < 4; ++j) {
            if (j == r) continue;
            minor[n++] = m(i, j);
        }
    }
    const float det = minor[0] * (minor[4] * minor[8] - minor[5] * minor[7]) -
                      minor[1] * (minor[3] * minor[8] - minor[5] * minor[6]) +
                      minor[2] * (minor[3] * minor[7] - minor[4] * minor[6]);
    // The sign alternates like a chessboard: (0, 0) keeps its minor's determinant and (0, 1)
    // negates it.
    return ((c + r) & 1) ? -det : det;
}

} // namespace

float determinant(const Matrix4& m) {
    float det = 0.0f;
    for (int r = 0; r < 4; ++r) det += m(0, r) * cofactor(m, 0, r);
    return det;
}

// The swapped indices in r(j, i) transpose the cofactors, which the inverse requires. The
// determinant is not tested for 0 here; decompose() does so before it calls.
Matrix4 inverseMatrix(const Matrix4& m) {
    const float det = determinant(m);
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r(j, i) = cofactor(m, i, j) / det;
    return r;
}

// The fraction counts upwards even for negative numbers: integer -1 with fraction 0x8000 forms
// 0xFFFF8000, which is -0.5. The shift is done unsigned so that a negative integer half is shifted
// as plain bits.
float fixedToFloat(int integer, int fraction) {
    const std::int32_t value =
        static_cast<std::int32_t>((static_cast<std::uint32_t>(integer) << 16) | (static_cast<std::uint32_t>(fraction) & 0xFFFF));
    return static_cast<float>(value) * (1.0f / 65536.0f);
}

// Element (0, 0) has its integer half at index 1 and its fraction at index 17. Only the integer
// half is signed.
float fixedMatrixElement(const std::uint16_t* fixedMatrix, int i, int j) {
    const int h = 4 * i + j;
    const auto integer = static_cast<std::int16_t>(fixedMatrix[h ^ 1]);
    const std::uint16_t fraction = fixedMatrix[(h + 16) ^ 1];
    return fixedToFloat(integer, fraction);
}

Matrix4 fixedMatrixToFloat(const std::uint16_t* fixedMatrix) {
    Matrix4 m;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m(i, j) = fixedMatrixElement(fixedMatrix, i, j);
    return m;
}

std::int32_t fixedImage(float value) {
    // Wrapped to 32 bits as the console's would be; a value without an integer image
    // (NaN, infinite, beyond 2^46) counts as 0 rather than reaching the conversion.
    const double scaled = static_cast<double>(value) * 65536.0;
    const std::int64_t wide = std::isfinite(scaled) && std::fabs(scaled) < 0x1p62 ? static_cast<std::int64_t>(scaled) : 0;
    // Going through unsigned types keeps the low 32 bits: 40000.0 scales to 2621440000 and wraps
    // to -1673527296, the image of -25536.0.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide)));
}

namespace {

// The half that is not replaced keeps its bits, not its share of the value. For -0.5 the halves
// are -1 and 0x8000, so setting the integer half to 0 gives 0.5.
float replaceHalf(Matrix4& m, int i, int j, std::int32_t value, bool integerHalf) {
    const std::int32_t fixed = fixedImage(m(i, j));
    int integer = fixed >> 16;
    int fraction = fixed & 0xFFFF;
    if (integerHalf)
        integer = static_cast<std::int16_t>(value & 0xFFFF);
    else
        fraction = value & 0xFFFF;
    m(i, j) = fixedToFloat(integer, fraction);
    return m(i, j);
}

} // namespace

float setMatrixElementInteger(Matrix4& m, int i, int j, std::int32_t integer) {
    return replaceHalf(m, i, j, integer, true);
}

float setMatrixElementFraction(Matrix4& m, int i, int j, std::int32_t fraction) {
    return replaceHalf(m, i, j, fraction, false);
}

// Assumes that p applies a view and then a perspective whose w is -z, and solves for both. The w
// lanes of p then are the negated view depth row; q(2, 2) and q(3, 2) follow from the depth lanes
// of columns 0 and 3. The view's x and y rows have unit length, so the lengths found in p are the
// projection's x and y scales.
ViewProjection estimateViewProjection(const Matrix4& p) {
    Matrix4 v = Matrix4::identity();
    Matrix4 q = Matrix4::identity();
    q(2, 3) = -1.0f;
    q(3, 3) = 0.0f;
    for (int c = 0; c < 4; ++c) v(c, 2) = -p(c, 3);
    q(2, 2) = p(0, 2) / v(0, 2);
    q(3, 2) = p(3, 2) - q(2, 2) * v(3, 2);
    q(0, 0) = std::sqrt(p(0, 0) * p(0, 0) + p(1, 0) * p(1, 0) + p(2, 0) * p(2, 0));
    q(1, 1) = std::sqrt(p(0, 1) * p(0, 1) + p(1, 1) * p(1, 1) + p(2, 1) * p(2, 1));
    for (int c = 0; c < 4; ++c) {
        v(c, 0) = p(c, 0) / q(0, 0);
        v(c, 1) = p(c, 1) / q(1, 1);
    }
    // The divisions above can be 0 / 0, for instance when p(0, 2) and p(0, 3) are both 0. In that
    // case p is returned whole as the projection, with an identity view.
    if (hasNaN(v) || hasNaN(q)) return {Matrix4::identity(), p};
    return {v, q};
}

// Solves for the distance at which depth over w is -1; projectionFar() does the same for +1. With
// q(2, 2) = -2, q(3, 2) = -3, q(2, 3) = -1 and q(3, 3) = 0, near is -3 / -3 = 1 and far is -3 / -1
// = 3. The floor stands first in std::max, so it is also the result when the quotient is NaN.
float projectionNear(const Matrix4& q) {
    return std::max(1e-5f, (q(3, 2) + q(3, 3)) / (q(2, 2) + q(2, 3)));
}

float projectionFar(const Matrix4& q) {
    return std::max(1e-4f, (q(3, 2) - q(3, 3)) / (q(2, 2) - q(2, 3)));
}

// The full vertical angle in radians: q(1, 1) = 1 with q(2, 3) = -1 gives twice atan(1), a right
// angle.
float projectionFov(const Matrix4& q) { return std::max(0.01f, 2.0f * std::atan(-q(2, 3) / q(1, 1))); }

float matrixDifference(const Matrix4& a, const Matrix4& b) {
    float sum = 0.0f;
    for (int i = 0; i < 16; ++i) sum += std::fabs(a.data()[i] - b.data()[i]);
    return sum;
}

Matrix4 lerpMatrix(const Matrix4& a, const Matrix4& b, float t) {
    Matrix4 r;
    for (int i = 0; i < 16; ++i) r.data()[i] = a.data()[i] + (b.data()[i] - a.data()[i]) * t;
    return r;
}

// Only the upper 3x3 part is blended; translation and w lanes come from b.
Matrix4 lerpBasis(const Matrix4& a, const Matrix4& b, float t) {
    Matrix4 r = b;
    for (int c = 0; c < 3; ++c)
        for (int l = 0; l < 3; ++l) r(c, l) = a(c, l) + (b(c, l) - a(c, l)) * t;
    return r;
}

// Parts that are not selected are taken from b whatever t is. The w flag covers lane 3 of all four
// columns, (3, 3) included.
Matrix4 lerpMatrixParts(const Matrix4& a, const Matrix4& b, bool translation, bool basis, bool w, float t) {
    Matrix4 r = basis ? lerpBasis(a, b, t) : b;
    if (translation)
        for (int l = 0; l < 3; ++l) r(3, l) = a(3, l) + (b(3, l) - a(3, l)) * t;
    if (w)
        for (int c = 0; c < 4; ++c) r(c, 3) = a(c, 3) + t * (b(c, 3) - a(c, 3));
    return r;
}

// The tolerance is absolute. Two floats of 1 or more lie at least 2^-23 apart unless they are
// equal, so for them this is an exact comparison.
bool epsilonEqual(float a, float b) { return std::fabs(a - b) < epsilon; }

float4 combine(const float4& a, const float4& b, float sa, float sb) {
    return {a.x * sa + b.x * sb, a.y * sa + b.y * sb, a.z * sa + b.z * sb, a.w * sa + b.w * sb};
}

// The length is measured over x, y and z, but w is scaled along with them.
float4 scaleToLength(const float4& v, float length) {
    const float f = length / length3(v);
    return {v.x * f, v.y * f, v.z * f, v.w * f};
}

bool decompose(const Matrix4& model, Quaternion& rotation, float4& scale, float4& skew, float4& translation,
               float4& perspective, std::uint8_t& negated) {
    Matrix4 local = model;
    if (epsilonEqual(local(3, 3), 0.0f)) return false;
    const float w = local(3, 3);
    // Scaling a homogeneous matrix does not change the transform, so (3, 3) is brought to 1 first.
    // A w of about 0 was refused above because it would be the divisor.
    for (int i = 0; i < 16; ++i) local.data()[i] /= w;

    Matrix4 perspectiveMatrix = local;
    for (int i = 0; i < 3; ++i) perspectiveMatrix(i, 3) = 0.0f;
    perspectiveMatrix(3, 3) = 1.0f;
    // With the w lanes cleared, this is the determinant of the 3x3 basis. A flattened basis would
    // make a length below 0 and a division fail. The limit also refuses very small scales: a
    // uniform 0.004 has determinant 6.4e-8, below 2^-23.
    if (epsilonEqual(determinant(perspectiveMatrix), 0.0f)) return false;

    if (!epsilonEqual(local(0, 3), 0.0f) || !epsilonEqual(local(1, 3), 0.0f) || !epsilonEqual(local(2, 3), 0.0f)) {
        // The w lanes of the input are the perspective vector multiplied by the transposed affine
        // part, so the transposed inverse recovers it. composeTransform() puts the vector back as
        // the outermost factor.
        const float4 rhs = {local(0, 3), local(1, 3), local(2, 3), local(3, 3)};
        const Matrix4 transposedInverse = transposeMatrix(inverseMatrix(perspectiveMatrix));
        for (int r = 0; r < 4; ++r) {
            float sum = 0.0f;
            for (int c = 0; c < 4; ++c) sum += transposedInverse(c, r) * rhs[c];
            perspective[r] = sum;
        }
        local(0, 3) = local(1, 3) = local(2, 3) = 0.0f;
        local(3, 3) = 1.0f;
    } else {
        perspective = {0.0f, 0.0f, 0.0f, 1.0f};
    }

    translation = {local(3, 0), local(3, 1), local(3, 2), 0.0f};

    float4 row[3];
    for (int i = 0; i < 3; ++i) row[i] = {local(i, 0), local(i, 1), local(i, 2), 0.0f};

    // Orthogonalises the basis: each vector loses its part along the earlier ones, which is the
    // skew, and its remaining length is the scale. The order matters, as the later dot products
    // need unit vectors. With (2, 0, 0) and (3, 3, 0), scale.x is 2, skew.z is 3, the second
    // vector shrinks to (0, 3, 0) and scale.y is 3.
    scale.x = length3(row[0]);
    row[0] = scaleToLength(row[0], 1.0f);
    skew.z = dot3(row[0], row[1]);
    row[1] = combine(row[1], row[0], 1.0f, -skew.z);
    scale.y = length3(row[1]);
    row[1] = scaleToLength(row[1], 1.0f);
    // composeTransform() scales before it skews, so the skew is stored relative to the scale: 3 /
    // 3 = 1 in the example.
    skew.z /= scale.y;
    skew.y = dot3(row[0], row[2]);
    row[2] = combine(row[2], row[0], 1.0f, -skew.y);
    skew.x = dot3(row[1], row[2]);
    row[2] = combine(row[2], row[1], 1.0f, -skew.x);
    scale.z = length3(row[2]);
    row[2] = scaleToLength(row[2], 1.0f);
    skew.y /= scale.z;
    skew.x /= scale.z;

    negated = 0;
    // A quaternion cannot hold a mirroring. Flipping axes and scales together leaves their product
    // unchanged and makes the axes right-handed: a mirror in x becomes scale (-1, -1, -1) with a
    // half turn about x.
    if (dot3(row[0], cross3(row[1], row[2])) < 0.0f) {
        negated = 1;
        for (int i = 0; i < 3; ++i) {
            scale[i] *= -1.0f;
            for (int l = 0; l < 3; ++l) row[i][l] *= -1.0f;
        }
    }

    const float trace = row[0].x + row[1].y + row[2].z;
    // The trace is 4w^2 - 1, so a positive one means that w is above 0.5 and a sound divisor. No
    // rotation gives trace 3, root 2 and w = 1.
    if (trace > 0.0f) {
        float root = std::sqrt(trace + 1.0f);
        rotation.w = 0.5f * root;
        root = 0.5f / root;
        rotation.x = root * (row[1].z - row[2].y);
        rotation.y = root * (row[2].x - row[0].z);
        rotation.z = root * (row[0].y - row[1].x);
    } else {
        static const int next[3] = {1, 2, 0};
        int i = 0;
        // Otherwise the largest diagonal element marks the largest of x, y and z. That component
        // is at least 0.5 here, which again keeps the divisor away from 0.
        if (row[1].y > row[0].x) i = 1;
        if (row[2].z > row[i][i]) i = 2;
        const int j = next[i];
        const int k = next[j];
        float root = std::sqrt(row[i][i] - row[j][j] - row[k][k] + 1.0f);
        rotation[i] = 0.5f * root;
        root = 0.5f / root;
        rotation[j] = root * (row[i][j] + row[j][i]);
        rotation[k] = root * (row[i][k] + row[k][i]);
        rotation.w = root * (row[j][k] - row[k][j]);
    }
    return true;
}

Matrix4 composeTransform(const Quaternion& q, const float4& scale, const float4& skew, const float4& translation,
                         const float4& perspective) {
    Matrix4 m = Matrix4::identity();
    for (int c = 0; c < 4; ++c) m(c, 3) = perspective[c];
    m = columnProduct(m, translationMatrix({translation.x, translation.y, translation.z}));

    Matrix4 r = Matrix4::identity();
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xz = q.x * q.z, xy = q.x * q.y, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    // These formulas hold for a unit quaternion only; another length would mix scale into the
    // rotation.
    r(0, 0) = 1.0f - 2.0f * (yy + zz);
    r(0, 1) = 2.0f * (xy + wz);
    r(0, 2) = 2.0f * (xz - wy);
    r(1, 0) = 2.0f * (xy - wz);
    r(1, 1) = 1.0f - 2.0f * (xx + zz);
    r(1, 2) = 2.0f * (yz + wx);
    r(2, 0) = 2.0f * (xz + wy);
    r(2, 1) = 2.0f * (yz - wx);
    r(2, 2) = 1.0f - 2.0f * (xx + yy);
    m = columnProduct(m, r);

    const struct {
        float value;
        int c, r;
    } skews[3] = {{skew.x, 2, 1}, {skew.y, 2, 0}, {skew.z, 1, 0}};
    // Multiplied in this order, the factors add up to just the three skews. With skew.z ahead of
    // skew.x, a product of the two would land in element (2, 0) and no longer match decompose().
    for (const auto& s : skews) {
        if (s.value == 0.0f) continue;
        Matrix4 k = Matrix4::identity();
        k(s.c, s.r) = s.value;
        m = columnProduct(m, k);
    }
    // The scale is the last factor and so acts first on a vertex. It carries the sign of a
    // mirrored matrix, which is why the negated flag is not needed here.
    return columnProduct(m, scaleMatrix({scale.x, scale.y, scale.z}));
}

DecomposedTransform interpolateDecomposed(const DecomposedTransform& a, const DecomposedTransform& b, float t,
                                          bool translation, bool rotation, bool scale, bool skew, bool perspective,
                                          bool spherical) {
    DecomposedTransform r;
    auto lerp3 = [t](const float4& x, const float4& y) {
        return float4{x.x + (y.x - x.x) * t, x.y + (y.y - x.y) * t, x.z + (y.z - x.z) * t, x.w};
    };
    r.translation = translation ? lerp3(a.translation, b.translation) : b.translation;
    r.scale = scale ? lerp3(a.scale, b.scale) : b.scale;
    r.skew = skew ? lerp3(a.skew, b.skew) : b.skew;
    if (perspective) {
        for (int l = 0; l < 4; ++l) r.perspective[l] = a.perspective[l] + (b.perspective[l] - a.perspective[l]) * t;
    } else {
        r.perspective = b.perspective;
    }
    if (!rotation) {
        r.rotation = b.rotation;
    } else {
        float d = 0.0f;
        for (int l = 0; l < 4; ++l) d += a.rotation[l] * b.rotation[l];
        Quaternion target = b.rotation;
        // q and -q are the same rotation, so the target is negated when the dot product is not
        // positive. The blend then takes the shorter way round.
        if (!(d > 0.0f)) {
            for (int l = 0; l < 4; ++l) target[l] = -target[l];
            d = -d;
        }
        float weight = t;
        if (spherical) {
            // Rounding can push d slightly past 1, where acos would give NaN. Equal rotations have
            // a sine of 0, and the weight stays at t.
            const float theta = std::acos(std::clamp(d, -1.0f, 1.0f));
            const float s = std::sin(theta);
            if (s != 0.0f) weight = std::sin(t * theta) / s;
        }
        Quaternion q;
        float len2 = 0.0f;
        for (int l = 0; l < 4; ++l) {
            q[l] = a.rotation[l] + weight * (target[l] - a.rotation[l]);
            len2 += q[l] * q[l];
        }
        // A straight blend of unit quaternions is shorter than 1, about 0.71 midway between
        // perpendicular ones, and composeTransform() needs unit length.
        const float inv = 1.0f / std::sqrt(len2);
        for (int l = 0; l < 4; ++l) q[l] *= inv;
        r.rotation = q;
    }
    r.negated = 0;
    r.valid = 1;
    return r;
}

// Returns the weights of b and c in x and y; that of a is 1 - x - y. For a = (0, 0), b = (1, 0), c
// = (0, 1) and p = (0.25, 0.5) they are 0.25 and 0.5. Either winding works because the signs
// cancel, but the triangle must have an area, as den is 0 otherwise.
float4 barycentric2D(float2 p, float2 a, float2 b, float2 c) {
    auto cross = [](float2 u, float2 v) { return u.x * v.y - u.y * v.x; };
    auto sub = [](float2 u, float2 v) { return float2{u.x - v.x, u.y - v.y}; };
    const float den = cross(sub(c, b), sub(a, b));
    const float lb = cross(sub(c, p), sub(a, p)) / den;
    const float lc = cross(sub(a, p), sub(b, p)) / den;
    return {lb, lc, 0.0f, 0.0f};
}

float nextRandom(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    // The low 24 bits fit a float exactly, so the result is at least 0 and never reaches 1. A
    // state of 0 yields about 0.433.
    return static_cast<float>(state & 0xFFFFFF) * (1.0f / 16777216.0f);
}

} // namespace Lumra
