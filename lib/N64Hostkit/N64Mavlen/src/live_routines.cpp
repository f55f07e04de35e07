/*
 * Converts floats and doubles to integers in two steps: each conversion first rounds to an
 * integral double or float, then to_s32 or to_s64 checks the range and casts. The cvt_ group
 * rounds by the host's floating-point environment, the state that set_rounding_mode changes and
 * get_rounding_mode reads. The other groups give the same result in any mode.
 */
#include "live_routines.h"

#include <cfenv>
#include <cmath>

namespace N64Mavlen::live_routines {

namespace {

// Ties to even whatever the current mode; exact below 2^52.
double round_even(double v) {
    // Negated so that NaN, like infinities and values too large to have a fraction, returns
    // unchanged.
    if (!(std::fabs(v) < 4503599627370496.0)) return v;
    double r = std::floor(v);
    const double fraction = v - r;
    // A tie moves up only from an odd floor: 2.5 stays 2, 3.5 becomes 4, and -2.5 (floor -3)
    // becomes -2.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
    return r;
}

} // namespace

std::int32_t to_s32(double v) {
    // NaN fails both comparisons; the cast below is undefined outside this range.
    if (!(v >= -2147483648.0 && v < 2147483648.0)) return INT32_MAX;
    return std::int32_t(v);
}

std::int64_t to_s64(double v) {
    // The bound is 2^63, exclusive, as a double cannot hold INT64_MAX exactly.
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return INT64_MAX;
    return std::int64_t(v);
}

std::int32_t cvt_w_s(float v) { return to_s32(std::nearbyint(v)); }
std::int32_t cvt_w_d(double v) { return to_s32(std::nearbyint(v)); }
std::int64_t cvt_l_s(float v) { return to_s64(std::nearbyint(v)); }
std::int64_t cvt_l_d(double v) { return to_s64(std::nearbyint(v)); }
std::int32_t trunc_w_s(float v) { return to_s32(std::trunc(v)); }
std::int32_t trunc_w_d(double v) { return to_s32(std::trunc(v)); }
std::int64_t trunc_l_s(float v) { return to_s64(std::trunc(v)); }
std::int64_t trunc_l_d(double v) { return to_s64(std::trunc(v)); }
std::int32_t round_w_s(float v) { return to_s32(round_even(double(v))); }
std::int32_t round_w_d(double v) { return to_s32(round_even(v)); }
std::int64_t round_l_s(float v) { return to_s64(round_even(double(v))); }
std::int64_t round_l_d(double v) { return to_s64(round_even(v)); }
std::int32_t ceil_w_s(float v) { return to_s32(std::ceil(v)); }
std::int32_t ceil_w_d(double v) { return to_s32(std::ceil(v)); }
std::int64_t ceil_l_s(float v) { return to_s64(std::ceil(v)); }
std::int64_t ceil_l_d(double v) { return to_s64(std::ceil(v)); }
std::int32_t floor_w_s(float v) { return to_s32(std::floor(v)); }
std::int32_t floor_w_d(double v) { return to_s32(std::floor(v)); }
std::int64_t floor_l_s(float v) { return to_s64(std::floor(v)); }
std::int64_t floor_l_d(double v) { return to_s64(std::floor(v)); }

std::int32_t get_rounding_mode() {
    switch (std::fegetround()) {
    case FE_TOWARDZERO: return 1;
    case FE_UPWARD: return 2;
    case FE_DOWNWARD: return 3;
    default: return 0;
    }
}

void set_rounding_mode(std::uint64_t value) {
    static const int modes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    // The mask keeps the index within the table: 6 selects entry 2, upward.
    std::fesetround(modes[value & 3]);
}

} // namespace N64Mavlen::live_routines
