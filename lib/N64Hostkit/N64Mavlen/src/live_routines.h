#pragma once
// Host routines that live-generated code calls: float-to-integer conversions
// whose result the inline form cannot give, and the FPU rounding mode. Each
// computes what the C form's support header computes for the same construct.
#include <cstdint>

namespace N64Mavlen::live_routines {

// Out-of-range and NaN values give the largest value, as the processor does.
std::int32_t to_s32(double value);
std::int64_t to_s64(double value);

// cvt.w/cvt.l in the current rounding mode, trunc, round (ties to even whatever
// the mode), ceil and floor; single or double source.
std::int32_t cvt_w_s(float v);
std::int32_t cvt_w_d(double v);
std::int64_t cvt_l_s(float v);
std::int64_t cvt_l_d(double v);
std::int32_t trunc_w_s(float v);
std::int32_t trunc_w_d(double v);
std::int64_t trunc_l_s(float v);
std::int64_t trunc_l_d(double v);
std::int32_t round_w_s(float v);
std::int32_t round_w_d(double v);
std::int64_t round_l_s(float v);
std::int64_t round_l_d(double v);
std::int32_t ceil_w_s(float v);
std::int32_t ceil_w_d(double v);
std::int64_t ceil_l_s(float v);
std::int64_t ceil_l_d(double v);
std::int32_t floor_w_s(float v);
std::int32_t floor_w_d(double v);
std::int64_t floor_l_s(float v);
std::int64_t floor_l_d(double v);

// The MIPS rounding field (0 nearest, 1 toward zero, 2 up, 3 down) of the
// host's rounding mode, and the host's mode set from bits 0 and 1.
std::int32_t get_rounding_mode();
void set_rounding_mode(std::uint64_t value);

} // namespace N64Mavlen::live_routines
