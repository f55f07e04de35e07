#pragma once
// Motion sensor fusion of one controller: the gyroscope's bias is calibrated
// while the controller lies still, an orientation quaternion is integrated,
// and a gravity estimate in the controller's frame follows the accelerometer,
// faster when still, slower when shaky. Degrees per second, g and seconds.
#include <cstdint>

namespace mavleninput {

struct Vec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};
struct Quaternion {
    float w = 1.0f, x = 0.0f, y = 0.0f, z = 0.0f;
};

Vec3 operator+(Vec3 a, Vec3 b);
Vec3 operator-(Vec3 a, Vec3 b);
Vec3 operator*(Vec3 a, float s);
float dot(Vec3 a, Vec3 b);
Vec3 cross(Vec3 a, Vec3 b);
float length(Vec3 v);
// A vector of squared length 0 stays as it is.
Vec3 normalized(Vec3 v);
Quaternion operator*(Quaternion a, Quaternion b);  // Hamilton product
Quaternion conjugate(Quaternion q);
Quaternion normalized(Quaternion q);
Vec3 rotate(Quaternion q, Vec3 v);          // q (0, v) q̄
Vec3 rotate_inverse(Quaternion q, Vec3 v);  // q̄ (0, v) q

struct MotionSettings {
    std::int32_t min_still_samples = 10;
    float min_collection_time = 0.5f;
    float min_correction_time = 2.0f;
    float max_stillness_error = 2.0f;
    float delta_growth_rate = 0.2f;
    float error_climb_rate = 0.1f;
    float error_drop = 0.1f;
    float ease_in_time = 3.0f;
    float correction_half_time = 0.1f;
    float confidence_rate = 1.0f;
    float gyro_delta = -1.0f;
    float accel_delta = -1.0f;
    float shakiness_high_threshold = 0.4f;
    float shakiness_low_threshold = 0.01f;
    float still_correction_speed = 1.0f;
    float shaky_correction_speed = 0.1f;
    float gyro_correction_factor = 0.1f;
    float gyro_low_threshold = 0.05f;
    float gyro_high_threshold = 0.25f;
    float min_correction_speed = 0.01f;
};

struct MotionCalibration {
    Vec3 offset;  // sums; divided by count when in use
    float accel_magnitude = 0.0f;
    std::int32_t count = 0;
    Vec3 gyro_offset() const;
    float gravity_length() const;
};

struct SensorWindow {
    Vec3 min_gyro, max_gyro, mean_gyro;
    Vec3 min_accel, max_accel, mean_accel, first_accel;
    std::int32_t count = 0;
    float time = 0.0f;
    void add_sample(Vec3 gyro, Vec3 accel, float dt);
    void clear();
};

class AutoCalibration {
public:
    AutoCalibration(MotionCalibration& calibration, const MotionSettings& settings)
        : calibration(calibration), settings(settings) {}
    void add_sample_stillness(Vec3 gyro, Vec3 accel, float dt);

    SensorWindow window;
    float confidence = 0.0f;
    Vec3 min_gyro_delta{1.0f, 1.0f, 1.0f};
    Vec3 min_accel_delta{0.25f, 0.25f, 0.25f};
    float stillness_error = 1.0f;
    float still_time = 0.0f;

private:
    MotionCalibration& calibration;
    const MotionSettings& settings;
};

class MotionOrientation {
public:
    explicit MotionOrientation(const MotionSettings& settings) : settings(settings) {}
    void update(Vec3 gyro, Vec3 accel, float gravity_length, float dt);

    Quaternion orientation;
    Vec3 gravity;
    Vec3 smoothed_accel;
    float shakiness = 0.0f;
    float smoothing_half_time = 0.25f;

private:
    const MotionSettings& settings;
};

class MotionFilter {
public:
    MotionFilter() = default;
    // The parts hold references to the settings and calibration.
    MotionFilter(const MotionFilter&) = delete;
    MotionFilter& operator=(const MotionFilter&) = delete;

    void process_motion(float gx, float gy, float gz, float ax, float ay, float az, float dt);

    MotionSettings settings;
    Vec3 calibrated_gyro;
    MotionOrientation orientation{settings};
    MotionCalibration calibration;
    AutoCalibration auto_calibration{calibration, settings};
};

} // namespace mavleninput
