// Transform interpolation: the mode rules on hand-made matrix pairs, and interpolated
// matrices against a double-precision model of translation, rotation and scale.
#include "frames/transform_history.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Lumra;

namespace {

// Checks TransformHistory by comparing its flags and blended matrices with values worked out
// independently. The helpers build the input: compose turns translation, quaternion and scale into
// a matrix in doubles, toFloat narrows it, and slerp supplies the expected rotation between two
// poses. Most blending tests store the earlier matrix, set the component modes from the earlier
// and current pair, store the current matrix and then call interpolate. That order matters,
// because a history carries its last translation step and its stored slots from one call to the
// next. Each test therefore starts from its own history.
Matrix4 translated(float x, float y, float z) {
    Matrix4 m = Matrix4::identity();
    m(3, 0) = x;
    m(3, 1) = y;
    m(3, 2) = z;
    return m;
}

struct DQuat {
    double x, y, z, w;
};

// The axis need not have unit length, since dividing by n normalises it: (1, 1, 0) has n =
// sqrt(2). A zero axis has no direction and would divide by zero.
DQuat axisAngle(double ax, double ay, double az, double angle) {
    const double n = std::sqrt(ax * ax + ay * ay + az * az);
    const double s = std::sin(angle / 2) / n;
    return {ax * s, ay * s, az * s, std::cos(angle / 2)};
}

// The renderer's spherical rule: along the shorter arc, the weight sin(t theta) /
// sin(theta) applied to a normalised linear blend.
DQuat slerp(DQuat a, DQuat b, double t) {
    double d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // q and -q describe the same rotation, so flipping b when the dot product is not positive
    // selects the shorter arc. A dot product of exactly zero flips too.
    if (!(d > 0)) {
        b = {-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    // Rounding can push the dot product of two equal unit quaternions just above 1, where acos
    // returns NaN.
    const double theta = std::acos(std::min(1.0, d));
    // Equal rotations give sin(theta) = 0, so the plain weight t avoids 0 / 0. Otherwise the
    // weight differs slightly from t: for theta = 0.6 and t = 0.5 it is sin(0.3) / sin(0.6), about
    // 0.523. At t = 0 and t = 1 it is exactly 0 and 1, so both ends are reproduced.
    const double w = std::sin(theta) != 0 ? std::sin(t * theta) / std::sin(theta) : t;
    DQuat q{a.x + w * (b.x - a.x), a.y + w * (b.y - a.y), a.z + w * (b.z - a.z), a.w + w * (b.w - a.w)};
    const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return {q.x / n, q.y / n, q.z / n, q.w / n};
}

// Column-major T * R * S in doubles.
void compose(double out[16], const double t[3], DQuat q, const double s[3]) {
    // Indexed as R[row][column]; these formulas give a pure rotation only for a unit quaternion.
    const double R[3][3] = {
        {1 - 2 * (q.y * q.y + q.z * q.z), 2 * (q.x * q.y - q.w * q.z), 2 * (q.x * q.z + q.w * q.y)},
        {2 * (q.x * q.y + q.w * q.z), 1 - 2 * (q.x * q.x + q.z * q.z), 2 * (q.y * q.z - q.w * q.x)},
        {2 * (q.x * q.z - q.w * q.y), 2 * (q.y * q.z + q.w * q.x), 1 - 2 * (q.x * q.x + q.y * q.y)},
    };
    for (int c = 0; c < 3; ++c) {
        // Scaling whole columns applies S before R. With s[1] = 3, the elements out[4] to out[6]
        // are tripled.
        for (int r = 0; r < 3; ++r) out[4 * c + r] = R[r][c] * s[c];
        out[4 * c + 3] = 0;
    }
    for (int r = 0; r < 3; ++r) out[12 + r] = t[r];
    out[15] = 1;
}

Matrix4 toFloat(const double m[16]) {
    Matrix4 f;
    // Copies in storage order, so the model depends on data() being column-major, with the
    // translation in elements 12 to 14.
    for (int i = 0; i < 16; ++i) f.data()[i] = float(m[i]);
    return f;
}

struct Pose {
    double t[3];
    DQuat q;
    double s[3];
};

// One measure-and-store step as frame matching makes it.
void step(TransformHistory& h, const Matrix4& prev, const Matrix4& cur, std::uint8_t pos, std::uint8_t rot,
          std::uint8_t sca, std::uint8_t kind) {
    // Skew and perspective modes are fixed at 0 here. Only cur is stored, so a test that blends
    // must have stored the earlier matrix itself.
    h.updateTranslationDelta(prev, cur, pos);
    h.setRotationScaleSkewModes(prev, cur, rot, sca, 0);
    h.setPerspectiveMode(prev, cur, 0);
    h.store(cur, kind);
}

} // namespace

TEST(TransformHistory, AutomaticTranslationTellsMotionFromJumps) {
    struct Case {
        const char* name;
        float firstStep[3];
        float secondStep[3];
        bool interpolated;
    } cases[] = {
        {"steady and twice as long", {1, 0, 0}, {2, 0, 0}, true},
        {"sixty times as long", {1, 0, 0}, {60, 0, 0}, false},
        {"perpendicular", {1, 0, 0}, {0, 0, 3}, false},
        {"reversed but short", {1, 0, 0}, {-1e-7f, 0, 0}, true},
    };
    for (const Case& c : cases) {
        TransformHistory h;
        const Matrix4 a = translated(0, 0, 0);
        const Matrix4 b = translated(c.firstStep[0], c.firstStep[1], c.firstStep[2]);
        // The second step is added to the first in floats. In the reversed case 1 - 1e-7 rounds to
        // about 1 - 1.19e-7, which is why the measured step is compared with a tolerance.
        const Matrix4 d = translated(c.firstStep[0] + c.secondStep[0], c.firstStep[1] + c.secondStep[1],
                                     c.firstStep[2] + c.secondStep[2]);
        // Only primes the history: the next call judges its step against this one, so the flag set
        // here is not checked.
        h.updateTranslationDelta(a, b, 2);
        const float4 delta = h.updateTranslationDelta(b, d, 2);
        EXPECT_EQ(h.interpolateTranslation, c.interpolated) << c.name;
        EXPECT_NEAR(delta.x, c.secondStep[0], 1e-6f) << c.name;
        EXPECT_NEAR(h.translationDelta.z, c.secondStep[2], 1e-6f) << c.name;
    }
    // A fresh history interpolates only a vanishing first step.
    TransformHistory fresh;
    fresh.updateTranslationDelta(translated(0, 0, 0), translated(0.5f, 0, 0), 2);
    EXPECT_FALSE(fresh.interpolateTranslation);
    // Starting over drops the 0.5 step, which would otherwise be the one the tiny step is compared
    // with.
    fresh = TransformHistory();
    fresh.updateTranslationDelta(translated(0, 0, 0), translated(1e-6f, 0, 0), 2);
    EXPECT_TRUE(fresh.interpolateTranslation);
    // Fixed modes clear the step.
    fresh.updateTranslationDelta(translated(0, 0, 0), translated(4, 0, 0), 1);
    // Mode 1 ignores the length of the step: 4 units right after 1e-6 still interpolates.
    EXPECT_TRUE(fresh.interpolateTranslation);
    EXPECT_EQ(fresh.translationDelta.x, 0.0f);
    fresh.updateTranslationDelta(translated(0, 0, 0), translated(4, 0, 0), 0);
    EXPECT_FALSE(fresh.interpolateTranslation);
}

TEST(TransformHistory, ScaleAndSkewFollowAutomaticRotationOnly) {
    const double t[3] = {0, 0, 0}, s[3] = {1, 1, 1};
    double a[16], b[16];
    compose(a, t, axisAngle(0, 0, 1, 0.0), s);
    compose(b, t, axisAngle(0, 0, 1, 0.5), s);
    TransformHistory h;
    // The last three arguments are the rotation, scale and skew modes. Scale and skew ask for
    // automatic (2) while rotation is fixed on (1), so neither turns on, and the angle stays 0
    // although the matrices differ by 0.5 rad.
    h.setRotationScaleSkewModes(toFloat(a), toFloat(b), 1, 2, 2);
    EXPECT_TRUE(h.interpolateRotation);
    EXPECT_FALSE(h.interpolateScale);
    EXPECT_FALSE(h.interpolateSkew);
    EXPECT_EQ(h.rotationAngle, 0.0f);
    h.setRotationScaleSkewModes(toFloat(a), toFloat(b), 2, 2, 0);
    EXPECT_TRUE(h.interpolateRotation);
    EXPECT_TRUE(h.interpolateScale);
    EXPECT_FALSE(h.interpolateSkew);
    EXPECT_NEAR(h.rotationAngle, 0.5f, 1e-4f);
    // Fixed modes do not depend on rotation: scale and skew turn on while rotation is off.
    h.setRotationScaleSkewModes(toFloat(a), toFloat(b), 0, 1, 1);
    EXPECT_FALSE(h.interpolateRotation);
    EXPECT_TRUE(h.interpolateScale);
    EXPECT_TRUE(h.interpolateSkew);
    // Perspective: only mode 1 turns it on.
    h.setPerspectiveMode(toFloat(a), toFloat(b), 2);
    EXPECT_FALSE(h.interpolatePerspective);
    h.setPerspectiveMode(toFloat(a), toFloat(b), 1);
    EXPECT_TRUE(h.interpolatePerspective);
}

TEST(TransformHistory, DecomposedInterpolationMatchesDoubleModel) {
    // All scales are positive, so no pose is mirrored and each matrix splits into rotation and
    // scale without a choice of sign.
    const Pose poses[][2] = {
        {{{0, 0, 0}, axisAngle(0, 1, 0, 0.2), {1, 1, 1}}, {{3, -2, 5}, axisAngle(0, 1, 0, 1.4), {2, 2, 2}}},
        {{{10, 4, -7}, axisAngle(1, 1, 0, 2.5), {1, 3, 0.5}}, {{12, 3, -6}, axisAngle(1, 1, 0.3, 3.0), {1.5, 2.5, 0.75}}},
        {{{-1, 0, 2}, axisAngle(0.2, -1, 0.4, -1.0), {0.1, 0.2, 0.3}}, {{-1.5, 0.5, 2}, axisAngle(0.3, -1, 0.4, 0.9), {0.2, 0.2, 0.2}}},
    };
    for (const auto& pair : poses) {
        double da[16], db[16];
        compose(da, pair[0].t, pair[0].q, pair[0].s);
        compose(db, pair[1].t, pair[1].q, pair[1].s);
        const Matrix4 a = toFloat(da), b = toFloat(db);
        TransformHistory h;
        h.store(a, 1);
        step(h, a, b, 1, 1, 1, 1);
        for (double w : {0.0, 0.25, 0.5, 0.8, 1.0}) {
            Pose e;
            for (int i = 0; i < 3; ++i) {
                // The first pair at w = 0.25 expects x = 0.75 and a scale of 1.25.
                e.t[i] = pair[0].t[i] + (pair[1].t[i] - pair[0].t[i]) * w;
                e.s[i] = pair[0].s[i] + (pair[1].s[i] - pair[0].s[i]) * w;
            }
            e.q = slerp(pair[0].q, pair[1].q, w);
            double expected[16];
            compose(expected, e.t, e.q, e.s);
            Matrix4 out;
            h.interpolate(out, float(w), a, b, true);
            // The tolerance is absolute near zero and grows with the value: an expected 10 allows
            // 2.2e-3.
            for (int i = 0; i < 16; ++i)
                EXPECT_NEAR(out.data()[i], expected[i], 2e-4 * (1 + std::fabs(expected[i]))) << "w " << w << " i " << i;
        }
    }
}

TEST(TransformHistory, ComponentsNotFlaggedComeFromTheCurrentMatrix) {
    const double ta[3] = {0, 0, 0}, tb[3] = {4, 0, 0}, s[3] = {1, 1, 1};
    double da[16], db[16];
    compose(da, ta, axisAngle(0, 0, 1, 0.0), s);
    compose(db, tb, axisAngle(0, 0, 1, 1.0), s);
    const Matrix4 a = toFloat(da), b = toFloat(db);
    TransformHistory h;
    h.store(a, 1);
    step(h, a, b, 1, 0, 0, 1);  // translation only
    Matrix4 out;
    h.interpolate(out, 0.5f, a, b, true);
    EXPECT_NEAR(out(3, 0), 2.0f, 1e-5f);
    // The upper 3 x 3 must equal b's full 1 rad turn, not a halfway 0.5 rad.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) EXPECT_NEAR(out(c, r), b(c, r), 1e-5f);
}

TEST(TransformHistory, ElementWiseWhenNotDecomposedOrSingular) {
    Matrix4 a = translated(1, 2, 3), b = translated(5, 6, 7);
    a(0, 0) = 2;
    b(0, 0) = 4;
    a(1, 3) = 0.5f;  // perspective lane w of column 1
    b(1, 3) = 1.5f;
    TransformHistory h;
    h.store(a, 0);
    h.updateTranslationDelta(a, b, 1);
    // Scale mode is 0, yet element (0, 0) must still blend from 2 to 4, giving 2.5 at weight 0.25:
    // without decomposition, scale cannot be separated from the rotation columns.
    h.setRotationScaleSkewModes(a, b, 1, 0, 0);
    h.setPerspectiveMode(a, b, 1);
    h.store(b, 0);
    // Storing with kind 0 leaves the slot invalid even though this matrix is not singular.
    EXPECT_EQ(h.slots[h.currentSlot].valid, 0);
    Matrix4 out;
    h.interpolate(out, 0.25f, a, b, false);
    for (int i = 0; i < 16; ++i) {
        const double expected = double(a.data()[i]) + (double(b.data()[i]) - double(a.data()[i])) * 0.25;
        EXPECT_NEAR(out.data()[i], expected, 1e-6) << i;
    }
    // A singular matrix stores an invalid slot: the element-wise path takes over.
    Matrix4 flat = Matrix4::identity();
    // A zero z axis makes the determinant 0, so no rotation can be recovered from that column.
    flat(2, 2) = 0;
    TransformHistory g;
    g.store(a, 1);
    g.updateTranslationDelta(a, flat, 1);
    g.setRotationScaleSkewModes(a, flat, 1, 0, 0);
    g.store(flat, 1);
    EXPECT_EQ(g.slots[g.currentSlot].valid, 0);
    // Decomposition is requested here, but the invalid slot overrides it. Element (2, 2) goes from
    // 1 to 0 and (3, 0) from 1 to 0, so both are 0.5 halfway.
    g.interpolate(out, 0.5f, a, flat, true);
    EXPECT_NEAR(out(2, 2), 0.5f, 1e-6f);
    EXPECT_NEAR(out(3, 0), 0.5f, 1e-6f);
}

TEST(TransformHistory, MirroredToUnmirroredTakesTheShortArc) {
    // Mirrored in x, then the same orientation unmirrored but turned a little about y:
    // the half-turn alternative keeps the midway matrix near both ends.
    const double t[3] = {0, 0, 0};
    // diag(-1, 1, 1) has determinant -1, so no rotation with positive scales produces it. Taking
    // out a full negation leaves diag(1, -1, -1), a half turn about x.
    const double mirrored[3] = {-1, 1, 1}, plain[3] = {1, 1, 1};
    double da[16], db[16];
    compose(da, t, axisAngle(0, 1, 0, 0.0), mirrored);
    compose(db, t, axisAngle(0, 1, 0, 0.1), plain);
    const Matrix4 a = toFloat(da), b = toFloat(db);
    TransformHistory h;
    h.store(a, 1);
    step(h, a, b, 1, 1, 0, 1);
    // Guards the premise: if both slots agreed on negated, the rest would pass or fail without
    // exercising the mirrored case.
    ASSERT_NE(h.slots[0].negated, h.slots[1].negated);
    Matrix4 out;
    h.interpolate(out, 0.5f, a, b, true);
    // Scale comes from the current matrix (unflagged), rotation is halfway: about 0.05 rad
    // about y rather than a turn through a long arc.
    double expected[16];
    compose(expected, t, axisAngle(0, 1, 0, 0.05), plain);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(out.data()[i], expected[i], 1e-3) << i;
}
