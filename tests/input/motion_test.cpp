// Motion fusion: quaternion operations against numpy, the calibration of a
// still pad with a gyro bias, and the gravity estimate's rules.
#include "mavleninput/motion.h"
#include "oracle.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

using namespace mavleninput;
using nlohmann::json;

float norm(Quaternion q) { return std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z); }

TEST(Quaternions, MatchNumpy) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> d(-2.0f, 2.0f);
    struct Case {
        Quaternion a, b;
        Vec3 v;
    };
    std::vector<Case> cases;
    json input = json::array();
    for (int i = 0; i < 64; ++i) {
        Case c{{d(rng), d(rng), d(rng), d(rng)}, {d(rng), d(rng), d(rng), d(rng)}, {d(rng), d(rng), d(rng)}};
        c.a = normalized(c.a);  // rotations take unit quaternions
        cases.push_back(c);
        input.push_back({{"a", {c.a.w, c.a.x, c.a.y, c.a.z}}, {"b", {c.b.w, c.b.x, c.b.y, c.b.z}}, {"v", {c.v.x, c.v.y, c.v.z}}});
    }
    storage_test::TempFolder folder;
    storage_test::write_text(folder / "in.json", input.dump());
    const json out = json::parse(input_test::run_command(std::string(input_test::python) + " '" QUATERNION_ORACLE "' < '" +
                                                         (folder / "in.json").string() + "'"));
    ASSERT_EQ(out.size(), cases.size());
    constexpr float tol = 2e-5f;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const Quaternion p = c.a * c.b;
        const auto& e = out[i];
        EXPECT_NEAR(p.w, e["product"][0].get<double>(), tol * 8) << i;
        EXPECT_NEAR(p.x, e["product"][1].get<double>(), tol * 8) << i;
        EXPECT_NEAR(p.y, e["product"][2].get<double>(), tol * 8) << i;
        EXPECT_NEAR(p.z, e["product"][3].get<double>(), tol * 8) << i;
        const Vec3 r = rotate(c.a, c.v);
        const Vec3 ri = rotate_inverse(c.a, c.v);
        EXPECT_NEAR(r.x, e["rotate"][0].get<double>(), tol * 4) << i;
        EXPECT_NEAR(r.y, e["rotate"][1].get<double>(), tol * 4) << i;
        EXPECT_NEAR(r.z, e["rotate"][2].get<double>(), tol * 4) << i;
        EXPECT_NEAR(ri.x, e["rotate_inverse"][0].get<double>(), tol * 4) << i;
        EXPECT_NEAR(ri.y, e["rotate_inverse"][1].get<double>(), tol * 4) << i;
        EXPECT_NEAR(ri.z, e["rotate_inverse"][2].get<double>(), tol * 4) << i;
        const Quaternion n = normalized(c.b);
        EXPECT_NEAR(n.w, e["normalized"][0].get<double>(), tol) << i;
        EXPECT_NEAR(n.z, e["normalized"][3].get<double>(), tol) << i;
        const Quaternion c2 = conjugate(c.b);
        EXPECT_EQ(c2.w, c.b.w);
        EXPECT_EQ(c2.x, -c.b.x);
    }
    EXPECT_EQ(normalized(Quaternion{0, 0, 0, 0}).w, 0.0f);
    EXPECT_EQ(normalized(Vec3{}).x, 0.0f);
}

// A pad lying flat with a constant gyro bias and a little sensor noise.
TEST(MotionFilter, StillPadWithBiasConverges) {
    MotionFilter filter;
    const Vec3 bias{0.8f, -0.5f, 0.3f};
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-0.02f, 0.02f);
    std::uniform_real_distribution<float> accel_noise(-0.002f, 0.002f);
    const float dt = 0.01f;
    float t = 0.0f;
    for (int i = 0; i < 1000; ++i, t += dt) {
        const Vec3 g{bias.x + noise(rng), bias.y + noise(rng), bias.z + noise(rng)};
        filter.process_motion(g.x, g.y, g.z, accel_noise(rng), 1.0f + accel_noise(rng), accel_noise(rng), dt);
        ASSERT_NEAR(norm(filter.orientation.orientation), 1.0f, 1e-5f) << i;
        if (t < 1.9f) {
            // Before the first correction the gyro is used as it comes.
            ASSERT_EQ(filter.calibration.count, 0) << i;
            ASSERT_NEAR(filter.calibrated_gyro.x, g.x, 1e-6f) << i;
        }
    }
    ASSERT_EQ(filter.calibration.count, 1);
    const Vec3 offset = filter.calibration.gyro_offset();
    EXPECT_NEAR(offset.x, bias.x, 0.02f);
    EXPECT_NEAR(offset.y, bias.y, 0.02f);
    EXPECT_NEAR(offset.z, bias.z, 0.02f);
    EXPECT_LT(length(filter.calibrated_gyro), 0.06f);
    EXPECT_NEAR(filter.calibration.gravity_length(), 1.0f, 0.01f);
    EXPECT_GT(filter.auto_calibration.confidence, 0.99f);
    // The gravity estimate points down, against the accelerometer.
    EXPECT_NEAR(filter.orientation.gravity.y, -1.0f, 0.02f);
}

TEST(MotionFilter, ShakingEmptiesTheWindowAndRaisesTheError) {
    MotionFilter filter;
    const float dt = 0.01f;
    int largest = 0, empties = 0;
    for (int i = 0; i < 300; ++i) {
        const float shake = (i % 2) ? 30.0f : -30.0f;
        filter.process_motion(shake, 0.1f, 0.0f, 0.0f, 1.0f, 0.0f, dt);
        largest = std::max(largest, filter.auto_calibration.window.count);
        if (filter.auto_calibration.window.count == 0) ++empties;
    }
    // Judged after half a second and emptied every time, never corrected.
    EXPECT_EQ(filter.calibration.count, 0);
    EXPECT_LE(largest, 51);
    EXPECT_GE(empties, 5);
    EXPECT_NEAR(filter.auto_calibration.stillness_error, 1.3f, 0.01f);  // 0.1 per second over 3 s
    for (int i = 0; i < 3000; ++i) filter.process_motion((i % 2) ? 30.0f : -30.0f, 0.1f, 0.0f, 0.0f, 1.0f, 0.0f, dt);
    EXPECT_FLOAT_EQ(filter.auto_calibration.stillness_error, 2.0f);
}

TEST(MotionFilter, ZeroSampleChangesNothing) {
    MotionFilter filter;
    filter.process_motion(1.0f, 2.0f, 3.0f, 0.0f, 1.0f, 0.0f, 0.01f);
    const Quaternion q = filter.orientation.orientation;
    const Vec3 g = filter.orientation.gravity;
    const int count = filter.auto_calibration.window.count;
    filter.process_motion(0, 0, 0, 0, 0, 0, 5.0f);
    EXPECT_EQ(filter.orientation.orientation.w, q.w);
    EXPECT_EQ(filter.orientation.orientation.x, q.x);
    EXPECT_EQ(filter.orientation.gravity.y, g.y);
    EXPECT_EQ(filter.auto_calibration.window.count, count);
    EXPECT_EQ(filter.calibrated_gyro.z, 3.0f);
}

TEST(MotionOrientation, GravityRules) {
    MotionSettings settings;
    {
        // Flat from the start: the smoothed acceleration starts at 0, so the
        // pad looks shaky and the estimate moves at the shaky speed.
        MotionOrientation o(settings);
        o.update({0.001f, 0, 0}, {0, 1, 0}, 1.0f, 0.01f);
        EXPECT_NEAR(o.gravity.y, -0.1f * 0.01f, 1e-6f);
        EXPECT_NEAR(o.gravity.x, 0.0f, 1e-6f);
    }
    {
        // A correction that would overshoot lands on the target exactly.
        MotionOrientation o(settings);
        o.update({0, 0, 0}, {0, 2, 0}, 1.5f, 20.0f);
        EXPECT_EQ(o.gravity.x, 0.0f);
        EXPECT_EQ(o.gravity.y, -1.5f);
        EXPECT_EQ(o.gravity.z, 0.0f);
    }
    {
        // Without acceleration the estimate only turns with the gyro: 90 degrees about z.
        MotionOrientation o(settings);
        o.gravity = {0, -1, 0};
        o.update({0, 0, 90.0f}, {0, 0, 0}, 1.0f, 1.0f);
        EXPECT_NEAR(o.gravity.x, -1.0f, 1e-5f);
        EXPECT_NEAR(o.gravity.y, 0.0f, 1e-5f);
        EXPECT_NEAR(norm(o.orientation), 1.0f, 1e-6f);
    }
    {
        // Upside down from the start: the estimate points exactly against the
        // orientation's down, and the alignment still leaves a unit quaternion.
        MotionOrientation o(settings);
        o.update({0, 0, 0}, {0, -1, 0}, 1.0f, 0.01f);
        EXPECT_NEAR(norm(o.orientation), 1.0f, 1e-6f);
        const Vec3 down = rotate_inverse(o.orientation, normalized(o.gravity));
        EXPECT_NEAR(down.y, -1.0f, 1e-5f);
        for (int i = 0; i < 100; ++i) o.update({1.0f, 2.0f, 3.0f}, {0, -1, 0}, 1.0f, 0.01f);
        EXPECT_NEAR(norm(o.orientation), 1.0f, 1e-5f);
    }
    {
        // Turning about the gravity axis changes the quaternion; its down
        // direction stays on the estimate.
        MotionOrientation o(settings);
        for (int i = 0; i < 200; ++i) o.update({0, 1, 0}, {0, 1, 0}, 1.0f, 0.05f);
        const Quaternion before = o.orientation;
        o.update({0, 45.0f, 0}, {0, 1, 0}, 1.0f, 0.1f);
        EXPECT_GT(std::abs(o.orientation.y - before.y), 1e-3f);
        const Vec3 down = rotate_inverse(o.orientation, normalized(o.gravity));
        EXPECT_NEAR(down.y, -1.0f, 1e-4f);
    }
}

} // namespace
