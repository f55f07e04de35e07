// The free camera against a numpy model of its drags (free_camera_model.py), its
// initialisation against perspective matrices built from their planes.
#include "lumra/tools/free_camera.h"

#include "lumra/core/workload.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace {

using Lumra::FreeCamera;
using Lumra::Matrix4;

// Takes sixteen numbers in storage order from wherever the caller's stream stands, so the keyword
// at the head of the line must already have been read.
Matrix4 readMatrix(std::istringstream& in) {
    Matrix4 m;
    for (int i = 0; i < 16; ++i) in >> m.data()[i];
    return m;
}

// Rows lie one after another in memory, so row 3, which holds the translation, starts at
// data()[12].
float element(const Matrix4& m, int row, int column) { return m.data()[4 * row + column]; }

bool finite(const Matrix4& m) {
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(m.data()[i])) return false;
    return true;
}

// float against the model's doubles: matrix inverses after each of up to 40 drags of a
// camera some hundred units from the origin lose a few float ulps per step.
void expectNear(const Matrix4& got, const Matrix4& want, const std::string& what) {
    for (int i = 0; i < 16; ++i) {
        const float w = want.data()[i];
        // The bound is absolute for entries up to 1 and relative above that: an entry of 0.2 may
        // be off by 0.002, an entry of 500 by 1.
        EXPECT_NEAR(got.data()[i], w, 2e-3f * std::max(1.0f, std::fabs(w))) << what << " element " << i;
    }
}

// Replays a text file in which the first word of each line says what the rest holds. Camera and
// cursor carry over from line to line, so the order of lines matters: each expectation checks the
// result of all the steps since its scenario began.
TEST(FreeCamera, FollowsNumpyModel) {
    std::ifstream in(FREE_CAMERA_MODEL);
    std::string line, name;
    FreeCamera camera;
    Lumra::FreeCameraCursor cursor;
    int scenarios = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "scenario") {
            words >> name;
            // Both are reset, otherwise the last drag of one scenario would shift the start of the
            // next.
            camera = FreeCamera{};
            camera.enabled = true;
            cursor = {};
            ++scenarios;
        } else if (kind == "view") {
            camera.viewMatrix = readMatrix(words);
            // The view and its inverse are separate fields, so setting one by hand means setting
            // the other too.
            camera.invViewMatrix = Lumra::inverseMatrix(camera.viewMatrix);
        } else if (kind == "step") {
            FreeCamera::Point at, display;
            int want, middle, alt, ctrl;
            // The four flags stand in the order of FreeCameraInput's members; any nonzero number
            // counts as held.
            words >> at.x >> at.y >> display.x >> display.y >> want >> middle >> alt >> ctrl;
            FreeCamera::update(cursor, camera, at, display, {want != 0, middle != 0, alt != 0, ctrl != 0});
            // Checked after each step, so a NaN or infinity ends the test at the drag that
            // produced it and not at a later expectation.
            ASSERT_TRUE(finite(camera.viewMatrix)) << name;
            ASSERT_TRUE(finite(camera.invViewMatrix)) << name;
        } else if (kind == "expect_view") {
            expectNear(camera.viewMatrix, readMatrix(words), name + " view");
        } else if (kind == "expect_inv") {
            expectNear(camera.invViewMatrix, readMatrix(words), name + " inverse view");
        } else if (kind == "expect_cursor") {
            int x, y;
            words >> x >> y;
            EXPECT_EQ(cursor.x, x) << name;
            EXPECT_EQ(cursor.y, y) << name;
        }
    }
    // If the model file cannot be opened the loop never runs and nothing is compared; this count
    // makes that a failure.
    EXPECT_EQ(scenarios, 10);
}

TEST(FreeCamera, QuarterWidthPanWithDefaultPlanes) {
    FreeCamera camera;
    camera.enabled = true;
    Lumra::FreeCameraCursor cursor;
    // A fresh cursor stands at 0, so x = 200 on a display 800 wide is a drag of a quarter of the
    // width.
    FreeCamera::update(cursor, camera, {200, 0}, {800, 600}, {false, true, false, false});
    EXPECT_FLOAT_EQ(element(camera.viewMatrix, 3, 0), 49.95f);
    EXPECT_FLOAT_EQ(element(camera.viewMatrix, 3, 1), 0.0f);
    EXPECT_FLOAT_EQ(element(camera.viewMatrix, 3, 2), 0.0f);
    // With no rotation in the view, the inverse holds the same translation with its sign turned.
    EXPECT_FLOAT_EQ(element(camera.invViewMatrix, 3, 0), -49.95f);
}

TEST(FreeCamera, DisabledOrZeroDisplayMovesNothing) {
    struct Case {
        bool enabled;
        FreeCamera::Point display;
    };
    for (const Case c : {Case{false, {800, 600}}, Case{true, {0, 600}}, Case{true, {800, 0}}, Case{true, {0, 0}}}) {
        FreeCamera camera;
        camera.enabled = c.enabled;
        const Matrix4 before = camera.viewMatrix;
        Lumra::FreeCameraCursor cursor;
        // The middle button is held in all three: alone, with alt and with ctrl, so each kind of
        // drag is tried.
        for (const Lumra::FreeCameraInput input : {Lumra::FreeCameraInput{false, true, false, false},
                                                   Lumra::FreeCameraInput{false, true, true, false},
                                                   Lumra::FreeCameraInput{false, true, false, true}}) {
            FreeCamera::update(cursor, camera, {cursor.x + 120, cursor.y + 90}, c.display, input);
        }
        // Compared exactly, since the matrix must not be touched at all. The cursor still follows
        // the pointer: three moves of 120 and 90 end at 360 and 270.
        for (int i = 0; i < 16; ++i) EXPECT_EQ(camera.viewMatrix.data()[i], before.data()[i]) << i;
        EXPECT_EQ(cursor.x, 360);
        EXPECT_EQ(cursor.y, 270);
    }
}

TEST(FreeCamera, YawAndBackKeepsPosition) {
    FreeCamera camera;
    camera.lookAt({30.0f, 40.0f, 500.0f}, {0.0f, 0.0f, 0.0f});
    const Matrix4 start = camera.invViewMatrix;
    camera.rotate(0.7f, -0.3f);
    // Row 3 of the inverse view is the eye's position. It is compared exactly, because turning
    // must leave it alone and not merely bring it back close.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(element(camera.invViewMatrix, 3, c), element(start, 3, c));
    camera.rotate(-0.7f, 0.0f);
    camera.rotate(0.0f, 0.3f);
    // Yaw and pitch act on opposite sides, so undoing them in turn restores the frame.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(camera.invViewMatrix.data()[i], start.data()[i], 1e-4f) << i;
}

TEST(FreeCamera, LookAtPutsTheEyeAtTheOriginFacingTheTarget) {
    FreeCamera camera;
    camera.lookAt({10.0f, 20.0f, 30.0f}, {10.0f, 20.0f, -70.0f});
    // The target lies 100 units down the view's -Z axis.
    const float target[4] = {10.0f, 20.0f, -70.0f, 1.0f};
    // A row vector times the matrix; the 1 in the target's last place is what brings in the
    // translation row.
    float v[4] = {};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) v[c] += target[r] * element(camera.viewMatrix, r, c);
    EXPECT_NEAR(v[0], 0.0f, 1e-4f);
    EXPECT_NEAR(v[1], 0.0f, 1e-4f);
    EXPECT_NEAR(v[2], -100.0f, 1e-3f);
}

// A perspective of the usual kind in row-vector form (its transpose is the column form).
Matrix4 perspective(float fov, float aspect, float n, float f) {
    Matrix4 p{};
    float* m = p.data();
    const float cot = 1.0f / std::tan(fov / 2.0f);
    m[0] = cot / aspect;
    m[5] = cot;
    // The planes can be recovered from m[10] and m[14]. For n = 10 and f = 10000 these are about
    // -1.002002 and -20.02002; m[14] / (m[10] - 1) gives 10 and m[14] / (m[10] + 1) gives 10000.
    m[10] = -(f + n) / (f - n);
    m[11] = -1.0f;
    m[14] = -2.0f * f * n / (f - n);
    return p;
}

TEST(FreeCamera, InitialisesFromProjection) {
    struct Case {
        Matrix4 projection;
        float nearPlane, farPlane, fov;
    };
    Matrix4 backwards = perspective(0.9f, 4.0f / 3.0f, 10.0f, 10000.0f);
    backwards.data()[14] = -backwards.data()[14];  // both planes behind the eye
    // The expected values include the lower limits: 1e-5 for the near plane, 1e-4 for the far
    // plane and 0.01 for the field of view, which raises the 0.004 case.
    const Case cases[] = {
        {perspective(0.9f, 4.0f / 3.0f, 10.0f, 10000.0f), 10.0f, 10000.0f, 0.9f},
        {perspective(1.2f, 1.0f, 0.5f, 300.0f), 0.5f, 300.0f, 1.2f},
        {backwards, 1e-5f, 1e-4f, 0.9f},
        {perspective(0.004f, 1.0f, 1.0f, 100.0f), 1.0f, 100.0f, 0.01f},
        {Matrix4{}, 1e-5f, 1e-4f, 0.01f},  // nothing to read: the floors, not NaN
    };
    for (const auto& c : cases) {
        FreeCamera camera;
        // Set to something other than 0 so that the check below proves initialize resets it.
        camera.groupIndex = 3;
        Matrix4 view = Lumra::translationMatrix({1.0f, 2.0f, 3.0f});
        camera.initialize(view, c.projection);
        EXPECT_TRUE(camera.enabled);
        EXPECT_EQ(camera.groupIndex, 0u);
        // The tolerance scales with the plane, as the expected values run from 1e-5 to 10000 and
        // one fixed bound could not suit both ends.
        EXPECT_NEAR(camera.nearPlane, c.nearPlane, c.nearPlane * 1e-4f);
        EXPECT_NEAR(camera.farPlane, c.farPlane, c.farPlane * 1e-4f);
        EXPECT_NEAR(camera.fovRadians, c.fov, 1e-5f);
        EXPECT_FLOAT_EQ(element(camera.invViewMatrix, 3, 2), -3.0f);
    }
}

TEST(FreeCamera, InitialisesFromAProjectionOfTheWorkload) {
    Lumra::Workload workload;
    // Entry 0 is a decoy with an identity view and an empty projection. Only following
    // transformsIndex to entry 1 gives the planes and the -50 expected below.
    workload.drawData.viewTransforms = {Matrix4::identity(), Lumra::translationMatrix({0.0f, 0.0f, -50.0f})};
    workload.drawData.projTransforms = {Matrix4{}, perspective(0.9f, 1.5f, 10.0f, 10000.0f)};
    workload.framebufferPairs.resize(2);
    workload.framebufferPairCount = 1;  // the second pair is a stale slot
    auto& pair = workload.framebufferPairs[0];
    pair.projections.resize(3);
    // The third projection exists in the vector but lies past the count, so it must be refused
    // like the stale pair.
    pair.projectionCount = 2;
    pair.projections[0].transformsIndex = 1;
    pair.projections[1].transformsIndex = 7;  // beyond the transforms

    FreeCamera camera;
    ASSERT_TRUE(Lumra::initFreeCamera(camera, workload, 0, 0));
    EXPECT_TRUE(camera.enabled);
    EXPECT_NEAR(camera.nearPlane, 10.0f, 1e-3f);
    EXPECT_NEAR(camera.farPlane, 10000.0f, 1.0f);
    EXPECT_FLOAT_EQ(element(camera.viewMatrix, 3, 2), -50.0f);
    EXPECT_FLOAT_EQ(element(camera.invViewMatrix, 3, 2), 50.0f);

    struct Case {
        std::uint32_t pair, projection;
    };
    // In turn: a transforms index of 7 with two transforms, a projection past the count, a pair
    // past the count, and a pair past the vector itself.
    for (const Case c : {Case{0, 1}, Case{0, 2}, Case{1, 0}, Case{5, 0}}) {
        FreeCamera untouched;
        EXPECT_FALSE(Lumra::initFreeCamera(untouched, workload, c.pair, c.projection)) << c.pair << " " << c.projection;
        EXPECT_FALSE(untouched.enabled);
        // 1 is the default near plane, so a refused call has left it as it was.
        EXPECT_EQ(untouched.nearPlane, 1.0f);
    }
}

} // namespace
