// Renderer math against GLM where the two overlap, and the documented special cases.
#include "lumra/common/math.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/gtx/matrix_decompose.hpp>

namespace {

using Lumra::Matrix4;

// Both types hold 16 floats in the same order, so m(i, j) here is g[i][j] in GLM and no
// transposition is needed.
glm::mat4 toGlm(const Matrix4& m) { return glm::make_mat4(m.data()); }

Matrix4 fromGlm(const glm::mat4& g) {
    Matrix4 m;
    std::memcpy(m.data(), glm::value_ptr(g), sizeof(float) * 16);
    return m;
}

// The tolerance is absolute and applies to each element; 0 demands equal values.
void expectNear(const Matrix4& a, const glm::mat4& b, float tolerance) {
    const float* g = glm::value_ptr(b);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.data()[i], g[i], tolerance) << "element " << i;
}

// A few general transforms: rotation, shear, scale with a mirror, translation, perspective.
std::vector<glm::mat4> sampleMatrices() {
    std::vector<glm::mat4> out;
    glm::mat4 a = glm::translate(glm::mat4(1.0f), glm::vec3(3.0f, -2.0f, 7.5f)) *
                  glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(1.0f, 2.0f, 0.5f))) *
                  glm::scale(glm::mat4(1.0f), glm::vec3(2.0f, 0.5f, 1.25f));
    out.push_back(a);
    glm::mat4 b = glm::rotate(glm::mat4(1.0f), -2.4f, glm::vec3(0.0f, 0.0f, 1.0f)) *
                  glm::scale(glm::mat4(1.0f), glm::vec3(-1.0f, 3.0f, 2.0f));
    // Makes the columns no longer perpendicular, so that decomposing this sample has to produce a
    // skew.
    b[2][1] = 0.3f;  // shear
    out.push_back(b);
    glm::mat4 c = glm::perspective(0.9f, 4.0f / 3.0f, 1.0f, 100.0f) * a;
    out.push_back(c);
    // The trace of the 3x3 part is 1 + 2 cos 3, about -0.98. Turning a rotation matrix into a
    // quaternion needs a separate path when the trace is not positive, and this sample reaches it.
    glm::mat4 d = glm::rotate(glm::mat4(1.0f), 3.0f, glm::vec3(0.0f, 1.0f, 0.0f));  // trace below zero
    out.push_back(d);
    return out;
}

TEST(RendererMath, ProductsAndInversesMatchGlm) {
    const auto samples = sampleMatrices();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Both orders of every pair are tried, since matrix products do not commute and swapped
        // operands would otherwise go unnoticed.
        for (std::size_t j = 0; j < samples.size(); ++j) {
            const Matrix4 a = fromGlm(samples[i]), b = fromGlm(samples[j]);
            // The array product applies a first in the row-vector view: b * a in GLM terms.
            expectNear(Lumra::multiplyMatrices(a, b), samples[j] * samples[i], 1e-3f);
        }
        expectNear(Lumra::inverseMatrix(fromGlm(samples[i])), glm::inverse(samples[i]), 1e-3f);
        EXPECT_NEAR(Lumra::determinant(fromGlm(samples[i])), glm::determinant(samples[i]), 1e-3f);
        // Transposing only moves values, so no rounding is allowed for.
        expectNear(Lumra::transposeMatrix(fromGlm(samples[i])), glm::transpose(samples[i]), 0.0f);
    }
}

TEST(RendererMath, ConstructionMatchesGlm) {
    expectNear(Lumra::translationMatrix({1, 2, 3}), glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)), 0.0f);
    expectNear(Lumra::scaleMatrix({2, 3, 4}), glm::scale(glm::mat4(1.0f), glm::vec3(2, 3, 4)), 0.0f);
    expectNear(Lumra::uniformScaleMatrix(5), glm::scale(glm::mat4(1.0f), glm::vec3(5)), 0.0f);
    // The rotation columns as the renderer defines them: X gives (0, cos, -sin) in column 1.
    const auto rx = Lumra::rotationMatrixX(0.5f);
    EXPECT_FLOAT_EQ(rx.c[1].y, std::cos(0.5f));
    EXPECT_FLOAT_EQ(rx.c[1].z, -std::sin(0.5f));
    EXPECT_FLOAT_EQ(rx.c[2].y, std::sin(0.5f));
    const auto rz = Lumra::rotationMatrixZ(0.25f);
    EXPECT_FLOAT_EQ(rz.c[0].y, -std::sin(0.25f));
    EXPECT_FLOAT_EQ(rz.c[1].x, std::sin(0.25f));
    const auto ry = Lumra::rotationMatrixY(0.25f);
    EXPECT_FLOAT_EQ(ry.c[0].z, std::sin(0.25f));
    EXPECT_FLOAT_EQ(ry.c[2].x, -std::sin(0.25f));
    // The first column has length 5, so 3 becomes 0.6. The second has xyz length 2, so its w of 2
    // becomes 1 although w takes no part in the length.
    const auto n = Lumra::normalizeColumns3({{{3, 0, 4, 0}, {0, 2, 0, 2}, {1, 1, 1, 0}}});
    EXPECT_FLOAT_EQ(n.c[0].x, 0.6f);
    EXPECT_FLOAT_EQ(n.c[1].w, 1.0f);  // all four lanes are divided by the xyz length
}

TEST(RendererMath, DecomposeMatchesGlm) {
    for (const glm::mat4& g : sampleMatrices()) {
        glm::vec3 scale, translation, skew;
        glm::quat rotation;
        glm::vec4 perspective;
        ASSERT_TRUE(glm::decompose(g, scale, rotation, translation, skew, perspective));
        const Lumra::DecomposedTransform d(fromGlm(g));
        // Stops here on failure, because the parts of an invalid decomposition are not worth
        // comparing.
        ASSERT_EQ(d.valid, 1);
        const float tol = 2e-3f;
        EXPECT_NEAR(d.scale.x, scale.x, tol);
        EXPECT_NEAR(d.scale.y, scale.y, tol);
        EXPECT_NEAR(d.scale.z, scale.z, tol);
        EXPECT_NEAR(d.translation.x, translation.x, tol);
        EXPECT_NEAR(d.translation.y, translation.y, tol);
        EXPECT_NEAR(d.translation.z, translation.z, tol);
        EXPECT_NEAR(d.skew.x, skew.x, tol);
        EXPECT_NEAR(d.skew.y, skew.y, tol);
        EXPECT_NEAR(d.skew.z, skew.z, tol);
        // A quaternion and its negative are the same rotation, yet the components are compared
        // directly, so the sign has to agree with GLM's as well.
        EXPECT_NEAR(d.rotation.x, rotation.x, tol);
        EXPECT_NEAR(d.rotation.y, rotation.y, tol);
        EXPECT_NEAR(d.rotation.z, rotation.z, tol);
        EXPECT_NEAR(d.rotation.w, rotation.w, tol);
        for (int l = 0; l < 4; ++l) EXPECT_NEAR(d.perspective[l], perspective[l], tol);
    }
}

TEST(RendererMath, ComposeIsTheInverseOfDecompose) {
    for (const glm::mat4& g : sampleMatrices()) {
        const Lumra::DecomposedTransform d(fromGlm(g));
        ASSERT_EQ(d.valid, 1);
        // The parts are passed as rotation, scale, skew, translation and perspective, which is not
        // the order glm::decompose uses above.
        const Matrix4 back = Lumra::composeTransform(d.rotation, d.scale, d.skew, d.translation, d.perspective);
        // GLM normalises by m[3][3]; compare against the normalised input.
        expectNear(back, g / g[3][3], 2e-3f);
    }
}

TEST(RendererMath, DecomposeFailuresAndMirrors) {
    Matrix4 m = Matrix4::identity();
    // Decomposing starts by dividing by this element, so a zero has to be reported as invalid.
    m(3, 3) = 0.0f;
    EXPECT_EQ(Lumra::DecomposedTransform(m).valid, 0);
    // The determinant is negative, so the whole basis is flipped: the scale becomes -1 on every
    // axis, and the rotation takes up the difference. That is why y is negative although only x
    // was mirrored.
    const Lumra::DecomposedTransform mirrored(Lumra::scaleMatrix({-1, 1, 1}));
    EXPECT_EQ(mirrored.valid, 1);
    EXPECT_EQ(mirrored.negated, 1);
    EXPECT_LT(mirrored.scale.x, 0.0f);
    EXPECT_LT(mirrored.scale.y, 0.0f);
    const Lumra::DecomposedTransform plain(Lumra::scaleMatrix({2, 1, 1}));
    EXPECT_EQ(plain.negated, 0);
}

TEST(RendererMath, FixedPointMatrices) {
    // The RSP's matrix as RDRAM holds it: integer halves then fraction halves, each
    // half-word h at index h XOR 1 of the host-order words.
    std::uint16_t fixed[32] = {};
    // Splits an s15.16 value into its two halves. For element (0, 0) the half-word index is 0, so
    // 0x00018000 puts 1 at index 1 and 0x8000 at index 17, which reads back as 1 + 0.5.
    auto put = [&](int i, int j, std::int32_t value) {
        const int h = 4 * i + j;
        fixed[h ^ 1] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) >> 16);
        fixed[(h + 16) ^ 1] = static_cast<std::uint16_t>(value & 0xFFFF);
    };
    put(0, 0, 0x00018000);   // 1.5
    // The bits are 0xFFFD8000: the integer half is -3 and the fraction 0.5. The fraction always
    // counts upwards, also for negative values.
    put(3, 1, -0x00028000);  // -2.5
    put(2, 3, 0x7FFFFFFF);
    const Matrix4 m = Lumra::fixedMatrixToFloat(fixed);
    EXPECT_FLOAT_EQ(m(0, 0), 1.5f);
    EXPECT_FLOAT_EQ(m(3, 1), -2.5f);
    // The exact value is just below 32768, but a float has 24 significant bits and rounds it up.
    EXPECT_FLOAT_EQ(m(2, 3), 32768.0f);
    EXPECT_FLOAT_EQ(m(1, 1), 0.0f);
    // -1 + 65535 / 65536 leaves -1 / 65536, the smallest step below zero.
    EXPECT_FLOAT_EQ(Lumra::fixedToFloat(-1, 0xFFFF), -1.0f / 65536.0f);

    Matrix4 e = Matrix4::identity();
    e(1, 2) = 3.25f;
    // The three calls build on each other because the element is changed in place. 3.25 keeps its
    // 0.25 and becomes 7.25, the fraction 0x8000 makes it 7.5, and the integer half 0xFFFF, which
    // is -1, gives -1 + 0.5 = -0.5.
    EXPECT_FLOAT_EQ(Lumra::setMatrixElementInteger(e, 1, 2, 7), 7.25f);
    EXPECT_FLOAT_EQ(Lumra::setMatrixElementFraction(e, 1, 2, 0x8000), 7.5f);
    EXPECT_FLOAT_EQ(Lumra::setMatrixElementInteger(e, 1, 2, 0xFFFF), -0.5f);
}

// Elements without an s15.16 image (NaN, infinities, beyond 2^46) count as 0 when one
// half is replaced; large finite ones wrap to 32 bits as the console's words do.
TEST(RendererMath, ReplacingAHalfOfAnElementWithoutAFixedImage) {
    struct Case {
        float element;
        bool integerHalf;
        std::int32_t value;
        float expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // For the negative cases, -1.5 is the integer half -2 plus the fraction 0.5: replacing the
    // integer half by 5 gives 5.5, and clearing the fraction gives -2.
    const Case cases[] = {
        {nan, true, 7, 7.0f},
        {nan, false, 0x8000, 0.5f},
        {inf, true, 3, 3.0f},
        {-inf, false, 0x4000, 0.25f},
        {1e20f, true, 3, 3.0f},
        {-1e30f, false, 0xC000, 0.75f},
        // 40000.5 wraps to -25535.5: its integer half is -25536, its fraction 0x8000.
        {40000.5f, true, 3, 3.5f},
        {40000.5f, false, 0x4000, -25535.75f},
        {-1.5f, true, 5, 5.5f},
        {-1.5f, false, 0, -2.0f},
    };
    for (const Case& c : cases) {
        Matrix4 m = Matrix4::identity();
        m(2, 1) = c.element;
        const float got = c.integerHalf ? Lumra::setMatrixElementInteger(m, 2, 1, c.value)
                                        : Lumra::setMatrixElementFraction(m, 2, 1, c.value);
        EXPECT_FLOAT_EQ(got, c.expected) << c.element << (c.integerHalf ? " integer " : " fraction ") << c.value;
        // The new value has to be stored in the matrix as well as returned.
        EXPECT_FLOAT_EQ(m(2, 1), c.expected);
    }
    EXPECT_EQ(Lumra::fixedImage(nan), 0);
    // 32768 times 65536 is 2^31, one past the largest 32-bit value, so it wraps to the smallest.
    EXPECT_EQ(Lumra::fixedImage(0x1p15f), std::numeric_limits<std::int32_t>::min());
}

TEST(RendererMath, ProjectionEstimates) {
    // The third and fourth columns of an OpenGL projection with near 1 and far 100. Near is (3, 2)
    // / ((2, 2) - 1) = 1 and far is (3, 2) / ((2, 2) + 1) = 100. The far sum nearly cancels and
    // loses digits, hence its wider tolerance.
    Matrix4 q = Matrix4::identity();
    q(2, 2) = -101.0f / 99.0f;
    q(2, 3) = -1.0f;
    q(3, 2) = -200.0f / 99.0f;
    q(3, 3) = 0.0f;
    EXPECT_NEAR(Lumra::projectionNear(q), 1.0f, 1e-5f);
    EXPECT_NEAR(Lumra::projectionFar(q), 100.0f, 1e-3f);

    const glm::mat4 proj = glm::perspective(0.9f, 1.5f, 2.0f, 500.0f);
    // The angle is the vertical one given to glm::perspective; the aspect ratio of 1.5 must not
    // affect it.
    EXPECT_NEAR(Lumra::projectionFov(fromGlm(proj)), 0.9f, 1e-5f);

    // A view and a projection merged: the estimate gives them back.
    const glm::mat4 view = glm::lookAt(glm::vec3(1, 2, 10), glm::vec3(0, 0, 0), glm::vec3(0, 1, 0));
    const auto vp = Lumra::estimateViewProjection(fromGlm(proj * view));
    expectNear(vp.view, view, 1e-4f);
    expectNear(vp.projection, proj, 1e-4f);

    // Without a perspective part there is nothing to separate: the view comes back as identity and
    // the input is returned as the projection, bit for bit.
    Matrix4 degenerate = Matrix4::identity();
    degenerate(0, 2) = degenerate(0, 3) = 0.0f;
    degenerate(1, 1) = 3.0f;
    const auto r = Lumra::estimateViewProjection(degenerate);
    EXPECT_TRUE(Lumra::isIdentity(r.view));
    EXPECT_EQ(std::memcmp(r.projection.data(), degenerate.data(), sizeof(float) * 16), 0);
}

TEST(RendererMath, Tests) {
    Matrix4 m = Matrix4::identity();
    EXPECT_TRUE(Lumra::isIdentity(m));
    EXPECT_TRUE(Lumra::isAffine(m));
    EXPECT_FALSE(Lumra::isIrregularProjection(m));
    m(3, 3) = 0.5f;
    EXPECT_TRUE(Lumra::isIrregularProjection(m));
    // NaN compares unequal to everything, itself included, so the matrix must count as neither
    // affine nor identity.
    m(3, 3) = std::nanf("");
    EXPECT_FALSE(Lumra::isAffine(m));
    EXPECT_TRUE(Lumra::hasNaN(m));
    EXPECT_FALSE(Lumra::isIdentity(m));
    // 2 + 3 + 4 = 9; the fourth diagonal element, 1, is left out.
    EXPECT_FLOAT_EQ(Lumra::trace3(Lumra::scaleMatrix({2, 3, 4})), 9.0f);
}

TEST(RendererMath, Interpolation) {
    const Matrix4 a = Lumra::translationMatrix({0, 0, 0});
    Matrix4 b = Lumra::translationMatrix({10, 20, 30});
    b(0, 0) = 3.0f;
    b(1, 3) = 2.0f;
    expectNear(Lumra::lerpMatrix(a, b, 0.25f), toGlm(a) + (toGlm(b) - toGlm(a)) * 0.25f, 1e-6f);
    // The sum of absolute element differences: the translation gives 10 + 20 + 30, and the two
    // changed elements give 3 - 1 and 2 - 0.
    EXPECT_FLOAT_EQ(Lumra::matrixDifference(a, b), 10 + 20 + 30 + 2 + 2);
    const Matrix4 basis = Lumra::lerpBasis(a, b, 0.5f);
    EXPECT_FLOAT_EQ(basis(0, 0), 2.0f);
    EXPECT_FLOAT_EQ(basis(1, 3), 2.0f);   // w from b
    EXPECT_FLOAT_EQ(basis(3, 0), 10.0f);  // column 3 from b
    // Of the three flags the middle one, false, belongs to the basis, which is therefore taken
    // whole from b. The translation and w parts meet halfway: 20 becomes 10 and 2 becomes 1.
    const Matrix4 parts = Lumra::lerpMatrixParts(a, b, true, false, true, 0.5f);
    EXPECT_FLOAT_EQ(parts(0, 0), 3.0f);   // basis from b
    EXPECT_FLOAT_EQ(parts(3, 1), 10.0f);  // translation interpolated
    EXPECT_FLOAT_EQ(parts(1, 3), 1.0f);   // w interpolated
}

TEST(RendererMath, InterpolateDecomposedRotations) {
    const glm::quat qa = glm::angleAxis(0.3f, glm::normalize(glm::vec3(1, 1, 0)));
    const glm::quat qb = glm::angleAxis(1.9f, glm::normalize(glm::vec3(0, 1, 1)));
    Lumra::DecomposedTransform a, b;
    // The renderer stores x, y, z, w, while the GLM constructor used below takes w first, so
    // components are copied by name.
    a.rotation = {qa.x, qa.y, qa.z, qa.w};
    b.rotation = {qb.x, qb.y, qb.z, qb.w};
    for (float t : {0.0f, 0.3f, 0.5f, 1.0f}) {
        // Without the spherical weight: GLM's normalised linear interpolation.
        const auto r = Lumra::interpolateDecomposed(a, b, t, false, true, false, false, false, false);
        const glm::quat g = glm::normalize(qa * (1.0f - t) + qb * t);
        EXPECT_NEAR(r.rotation.x, g.x, 1e-5f) << t;
        EXPECT_NEAR(r.rotation.y, g.y, 1e-5f) << t;
        EXPECT_NEAR(r.rotation.z, g.z, 1e-5f) << t;
        EXPECT_NEAR(r.rotation.w, g.w, 1e-5f) << t;
        EXPECT_EQ(r.valid, 1);
        // The spherical weight keeps the result on the arc from a to b: the angles to
        // both ends add up to the angle between them, and the ends are reached.
        const auto s = Lumra::interpolateDecomposed(a, b, t, false, true, false, false, false, true);
        const glm::quat q(s.rotation.w, s.rotation.x, s.rotation.y, s.rotation.z);
        // Rounding can push the dot product slightly above 1, where acos returns NaN, hence the
        // limit. The absolute value treats q and -q as one rotation.
        const float toA = std::acos(std::min(1.0f, std::fabs(glm::dot(q, qa))));
        const float toB = std::acos(std::min(1.0f, std::fabs(glm::dot(q, qb))));
        EXPECT_NEAR(toA + toB, std::acos(glm::dot(qa, qb)), 2e-3f) << t;
        EXPECT_NEAR(glm::length(q), 1.0f, 1e-5f);
        // The sum of angles holds anywhere on the arc, so only these end checks show that t runs
        // from a to b.
        if (t == 0.0f) {
            EXPECT_NEAR(toA, 0.0f, 2e-3f);
        }
        if (t == 1.0f) {
            EXPECT_NEAR(toB, 0.0f, 2e-3f);
        }
    }
    // Opposite quaternions are the same rotation: the result stays q.
    Lumra::DecomposedTransform neg = a;
    // A plain blend of q and -q would shrink to zero at t = 0.5 and end at -q. The expected result
    // is q for every t, so the second sign has to be turned to match the first.
    for (int l = 0; l < 4; ++l) neg.rotation[l] = -a.rotation[l];
    for (float t : {0.0f, 0.4f, 1.0f}) {
        for (bool spherical : {false, true}) {
            const auto r = Lumra::interpolateDecomposed(a, neg, t, false, true, false, false, false, spherical);
            for (int l = 0; l < 4; ++l) EXPECT_NEAR(r.rotation[l], a.rotation[l], 1e-6f);
        }
    }
    // Cleared flags take b's parts; set ones interpolate xyz and keep a's fourth lane.
    a.translation = {0, 0, 0, 5};
    b.translation = {4, 8, 12, 9};
    const auto keep = Lumra::interpolateDecomposed(a, b, 0.25f, false, false, false, false, false, false);
    EXPECT_FLOAT_EQ(keep.translation.x, 4.0f);
    // y is 0 + 0.25 * 8 = 2, while w stays at a's 5 instead of moving to 6.
    const auto lerp = Lumra::interpolateDecomposed(a, b, 0.25f, true, false, false, false, false, false);
    EXPECT_FLOAT_EQ(lerp.translation.y, 2.0f);
    EXPECT_FLOAT_EQ(lerp.translation.w, 5.0f);
}

TEST(RendererMath, BarycentricAndRandom) {
    // The point is 0.25 * (1, 0) + 0.5 * (0, 1), so x and y fit the weights of the second and
    // third corners; the remaining 0.25 belongs to the first.
    const auto w = Lumra::barycentric2D({0.25f, 0.5f}, {0, 0}, {1, 0}, {0, 1});
    EXPECT_FLOAT_EQ(w.x, 0.25f);
    EXPECT_FLOAT_EQ(w.y, 0.5f);
    // Corners on one line enclose no area, and the division by it yields a value that is not
    // finite. Callers have to test for that themselves.
    const auto degenerate = Lumra::barycentric2D({0.5f, 0.5f}, {0, 0}, {1, 1}, {2, 2});
    EXPECT_FALSE(std::isfinite(degenerate.x));

    std::uint32_t state = 0;
    const float r = Lumra::nextRandom(state);
    // From state 0 the multiplier contributes nothing, so the new state is just the additive
    // constant. The generator updates the caller's variable.
    EXPECT_EQ(state, 1013904223u);
    // Only the low 24 bits are used. They convert to float exactly, so the largest result is (2^24
    // - 1) / 2^24 and 1 is not reached.
    EXPECT_FLOAT_EQ(r, static_cast<float>(1013904223u & 0xFFFFFF) / 16777216.0f);
    EXPECT_NEAR(r, 0.4334f, 1e-4f);
    for (int i = 0; i < 1000; ++i) {
        const float x = Lumra::nextRandom(state);
        ASSERT_GE(x, 0.0f);
        ASSERT_LT(x, 1.0f);
    }
}

} // namespace
