/*
 * Turns raw gyro and accelerometer samples into a drift-corrected rotation rate, a gravity
 * estimate and an orientation. MotionFilter::process_motion drives it one sample at a time:
 * AutoCalibration looks for periods of stillness and learns the gyro's resting offset from them,
 * then MotionOrientation integrates the corrected rate and pulls gravity towards what the
 * accelerometer shows. Rates are in degrees per second, acceleration in g and time in seconds.
 * Each step builds on the state left by the one before, so samples must arrive in order.
 */
#include "mavleninput/motion.h"

#include <algorithm>
#include <cmath>

namespace mavleninput {
namespace {
constexpr float pi = 3.14159265358979f;

Vec3 min3(Vec3 a, Vec3 b) { return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)}; }
Vec3 max3(Vec3 a, Vec3 b) { return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}; }
float& at(Vec3& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }
float get(const Vec3& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }
float length_squared(Vec3 v) { return dot(v, v); }
} // namespace

Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float length(Vec3 v) { return std::sqrt(dot(v, v)); }
Vec3 normalized(Vec3 v) {
    const float sq = dot(v, v);
    // A zero vector comes back unchanged instead of dividing by zero; callers rely on this for
    // parallel cross products.
    return sq > 0.0f ? v * (1.0f / std::sqrt(sq)) : v;
}

Quaternion operator*(Quaternion a, Quaternion b) {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}
Quaternion conjugate(Quaternion q) { return {q.w, -q.x, -q.y, -q.z}; }
Quaternion normalized(Quaternion q) {
    const float sq = q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z;
    // Written as a negation so that a NaN length also returns early.
    if (!(sq > 0.0f)) return q;
    const float s = 1.0f / std::sqrt(sq);
    return {q.w * s, q.x * s, q.y * s, q.z * s};
}
// Correct only for unit quaternions, as the conjugate stands in for the inverse.
Vec3 rotate(Quaternion q, Vec3 v) {
    const Quaternion r = q * Quaternion{0.0f, v.x, v.y, v.z} * conjugate(q);
    return {r.x, r.y, r.z};
}
Vec3 rotate_inverse(Quaternion q, Vec3 v) {
    const Quaternion r = conjugate(q) * Quaternion{0.0f, v.x, v.y, v.z} * q;
    return {r.x, r.y, r.z};
}

Vec3 MotionCalibration::gyro_offset() const {
    // The stored offset is a sum over count samples, so the mean is taken here. With no samples
    // the offset is zero and gravity_length falls back to 1 g.
    return count >= 1 ? offset * (1.0f / float(count)) : Vec3{};
}
float MotionCalibration::gravity_length() const { return count >= 1 ? accel_magnitude / float(count) : 1.0f; }

// Resetting count and time is enough, because the first sample added afterwards overwrites the
// minima, maxima and means.
void SensorWindow::clear() {
    count = 0;
    time = 0.0f;
}

void SensorWindow::add_sample(Vec3 g, Vec3 a, float dt) {
    if (count == 0) {
        min_gyro = max_gyro = mean_gyro = g;
        min_accel = max_accel = mean_accel = first_accel = a;
        count = 1;
        time += dt;
        return;
    }
    min_gyro = min3(min_gyro, g);
    max_gyro = max3(max_gyro, g);
    min_accel = min3(min_accel, a);
    max_accel = max3(max_accel, a);
    count += 1;
    time += dt;
    const float t = 1.0f / float(count);
    // Running mean without a stored sum: samples 2, 4 and 9 give 2, then 3, then 3 + (9 - 3) / 3 =
    // 5.
    mean_gyro = mean_gyro + (g - mean_gyro) * t;
    mean_accel = mean_accel + (a - mean_accel) * t;
}

void AutoCalibration::add_sample_stillness(Vec3 g, Vec3 a, float dt) {
    const MotionSettings& s = settings;
    // stillness_error multiplies the noise thresholds. It climbs while no stillness is confirmed,
    // so a noisy sensor is eventually accepted as still, up to the set maximum.
    auto climb = [&] { stillness_error = std::min(stillness_error + s.error_climb_rate * dt, s.max_stillness_error); };

    window.add_sample(g, a, dt);

    // A setting of zero or more fixes the threshold. A negative one lets it be learned: it grows
    // with time until confidence reaches 1 and is cut down below to the smallest range seen.
    if (s.gyro_delta >= 0.0f) {
        min_gyro_delta = {s.gyro_delta, s.gyro_delta, s.gyro_delta};
    } else if (confidence < 1.0f) {
        min_gyro_delta = min_gyro_delta + Vec3{1, 1, 1} * (s.delta_growth_rate * dt);
    }
    if (s.accel_delta >= 0.0f) {
        min_accel_delta = {s.accel_delta, s.accel_delta, s.accel_delta};
    } else if (confidence < 1.0f) {
        min_accel_delta = min_accel_delta + Vec3{1, 1, 1} * (s.delta_growth_rate * dt);
    }

    if (window.count < s.min_still_samples || window.time < s.min_collection_time) {
        climb();
        return;
    }

    const Vec3 gyro_range = window.max_gyro - window.min_gyro;
    const Vec3 accel_range = window.max_accel - window.min_accel;
    // After this the threshold is at most the window's range. With threshold 0.5, range 0.7 and an
    // error factor of 1.5 the limit is 0.75, so the window still counts as still.
    min_gyro_delta = min3(min_gyro_delta, gyro_range);
    min_accel_delta = min3(min_accel_delta, accel_range);

    bool moving = false;
    for (int i = 0; i < 3; ++i) {
        if (get(gyro_range, i) > get(min_gyro_delta, i) * stillness_error) moving = true;
        if (get(accel_range, i) > get(min_accel_delta, i) * stillness_error) moving = true;
    }
    if (moving) {
        // Movement straight after stillness shows the factor was loose enough, so it is tightened,
        // but not below 1. Movement without it loosens the factor further. Either way the window
        // starts afresh, since it now contains motion.
        if (still_time > 0.0f) {
            stillness_error = std::max(1.0f, stillness_error - s.error_drop);
            still_time = 0.0f;
        } else {
            climb();
        }
        window.clear();
        return;
    }

    // Still so far, but not for long enough to trust the mean; the window goes on collecting.
    if (window.time < s.min_correction_time) {
        climb();
        return;
    }

    still_time = std::min(still_time + dt, s.ease_in_time);
    const Vec3 old_offset = calibration.offset * (1.0f / float(std::max(1, calibration.count)));
    const Vec3 mean = window.mean_gyro;
    float f = 0.0f;
    // f is the share of the old error that remains. With confidence 0 it is 0 and the offset jumps
    // to the mean. With k at -1, confidence 1, a half time of 0.1 and dt 0.01, f is 2^-0.1, about
    // 0.93, so 7% of the gap closes. Early in a still period k is near 0 and the correction is
    // gentler.
    if (s.correction_half_time * confidence > 0.0f) {
        const float k = s.ease_in_time <= 0.0f ? -1.0f : -(still_time / s.ease_in_time);
        f = std::exp2(k * dt / (s.correction_half_time * confidence));
    }
    Vec3 new_offset = mean + (old_offset - mean) * f;
    confidence = std::min(1.0f, confidence + dt * s.confidence_rate);

    // A slow steady turn looks still to the gyro range test, but the acceleration direction
    // drifts. The angle between the window's first and latest sample, divided by its time, gives
    // that turn's rate: 1 degree over 2 s is 0.5 degrees per second.
    const Vec3 u = normalized(window.first_accel);
    const Vec3 v = normalized(a);
    Vec3 w = cross(v, u);
    const float w_sq = length_squared(w);
    if (w_sq > 0.0f) {
        const float theta = std::acos(std::clamp(dot(u, v), -1.0f, 1.0f));
        w = w * (theta * 180.0f / pi / window.time / std::sqrt(w_sq));
    }
    for (int i = 0; i < 3; ++i) {
        // Turning about the gravity axis does not move the acceleration direction, so an axis
        // close to it keeps the plain mean. On the others the measured turn is subtracted, or it
        // would be learned as offset.
        if (std::abs(get(v, i)) <= 0.7f) {
            const float corrected = get(mean, i) - get(w, i);
            at(new_offset, i) = corrected + (get(old_offset, i) - corrected) * f;
        }
    }
    calibration.offset = new_offset;
    calibration.accel_magnitude = length(window.mean_accel);
    // The offset is already a mean, so a count of 1 makes gyro_offset return it undivided.
    calibration.count = 1;
}

void MotionOrientation::update(Vec3 g, Vec3 a, float gravity_length, float dt) {
    const MotionSettings& s = settings;
    const float omega = length(g);
    const float theta = omega * pi / 180.0f * dt;
    // Without rotation the axis stays zero and r becomes the identity, avoiding a division by
    // zero.
    const Vec3 axis = omega * omega == 0.0f ? g : g * (1.0f / omega);
    const float half_sin = std::sin(theta / 2.0f);
    const Quaternion r{std::cos(theta / 2.0f), axis.x * half_sin, axis.y * half_sin, axis.z * half_sin};
    orientation = orientation * r;

    if (length_squared(a) <= 0.0f) {
        // Without accelerometer data gravity is only carried along by the gyro. The inverse is
        // used because a direction fixed in the world turns the opposite way as seen from the
        // controller.
        gravity = rotate_inverse(r, gravity);
    } else {
        const Vec3 a_hat = a * (1.0f / length(a));
        const Vec3 smoothed = rotate_inverse(r, smoothed_accel);
        const float k = smoothing_half_time > 0.0f ? std::exp2(-dt / smoothing_half_time) : 0.0f;
        // Shakiness jumps up at once with a new peak and then halves every smoothing_half_time, so
        // one jolt keeps having effect for a while.
        shakiness = std::max(length(a - smoothed), shakiness * k);
        smoothed_accel = a + (smoothed - a) * k;

        const Vec3 rotated_gravity = rotate_inverse(r, gravity);
        // At rest the accelerometer reads the upward push, so gravity is the opposite direction,
        // scaled to the calibrated length.
        const Vec3 target = a_hat * -gravity_length;
        const Vec3 delta = target - rotated_gravity;
        const float d = length(delta);
        const Vec3 direction = d == 0.0f ? delta : delta * (1.0f / d);

        float rate;
        // Blends the two correction speeds by shakiness. When the thresholds do not form a range
        // it switches at the high one, which avoids dividing by zero.
        if (s.shakiness_high_threshold > s.shakiness_low_threshold) {
            const float t = std::clamp((shakiness - s.shakiness_low_threshold) /
                                           (s.shakiness_high_threshold - s.shakiness_low_threshold),
                                       0.0f, 1.0f);
            rate = s.still_correction_speed + t * (s.shaky_correction_speed - s.still_correction_speed);
        } else {
            rate = shakiness < s.shakiness_high_threshold ? s.still_correction_speed : s.shaky_correction_speed;
        }
        // Ties the correction to the turning speed, so it is less visible while the controller is
        // held steady, with a minimum so that it does not stop.
        const float limit = std::max(s.min_correction_speed, omega * pi / 180.0f * s.gyro_correction_factor);
        if (rate > limit) {
            float closeness;
            if (s.gyro_high_threshold > s.gyro_low_threshold) {
                closeness = std::clamp((d - s.gyro_low_threshold) / (s.gyro_high_threshold - s.gyro_low_threshold),
                                       0.0f, 1.0f);
            } else {
                closeness = d < s.gyro_high_threshold ? 0.0f : 1.0f;
            }
            // A large error is corrected at the full rate, a small one at the limit. With rate 1,
            // limit 0.2, thresholds 0.1 and 0.3 and d 0.2, closeness is 0.5 and the rate 0.6.
            rate = limit + (rate - limit) * closeness;
        }
        const Vec3 correction = direction * (rate * dt);
        // A step as long as the remaining distance lands on the target, so the estimate cannot
        // overshoot and oscillate.
        gravity = length_squared(correction) < d * d ? rotated_gravity + correction : target;

        // The orientation's down direction follows the gravity estimate.
        const Vec3 g_hat = normalized(gravity);
        const Vec3 world = rotate_inverse(orientation, g_hat);
        const Vec3 down{0.0f, -1.0f, 0.0f};
        // Rounding can push the dot product just past 1, where acos would return NaN and spoil the
        // orientation for good.
        const float phi = std::acos(std::clamp(dot(world, down), -1.0f, 1.0f));
        Vec3 n = normalized(cross(down, world));
        // Gravity exactly opposite the orientation's down: any axis across it
        // turns it round; without one the half-turn would zero the quaternion.
        if (dot(n, n) == 0.0f && dot(world, down) < 0.0f) n = {1.0f, 0.0f, 0.0f};
        const float s_phi = std::sin(phi / 2.0f);
        orientation = orientation * Quaternion{std::cos(phi / 2.0f), n.x * s_phi, n.y * s_phi, n.z * s_phi};
    }
    // Repeated products drift away from unit length, and the rotation helpers need a unit
    // quaternion.
    orientation = normalized(orientation);
}

void MotionFilter::process_motion(float gx, float gy, float gz, float ax, float ay, float az, float dt) {
    // An all-zero sample is taken as no data: neither calibration nor orientation advances, and
    // calibrated_gyro keeps its last value.
    if (gx == 0.0f && gy == 0.0f && gz == 0.0f && ax == 0.0f && ay == 0.0f && az == 0.0f) return;
    const Vec3 g{gx, gy, gz};
    const Vec3 a{ax, ay, az};
    // Stillness detection needs the raw rate, because the mean it measures is the offset itself;
    // only the orientation step gets the corrected one.
    auto_calibration.add_sample_stillness(g, a, dt);
    const Vec3 offset = calibration.gyro_offset();
    orientation.update(g - offset, a, calibration.gravity_length(), dt);
    calibrated_gyro = g - offset;
}

} // namespace mavleninput
