#include "live_routines.h"

#include <cfenv>
#include <cmath>
#include <cstring>

namespace N64Mavlen::live_routines {

namespace {

constexpr std::uint32_t kDirectBase = 0x80000000u;
constexpr std::uint32_t kDirectSize = 0x20000000u;

// Host offset from rdram of a guest address, as translated code computes it.
std::uint32_t host_offset(std::uint32_t vaddr, TlbLookup lookup) {
    if (vaddr - kDirectBase >= kDirectSize) {
        vaddr = std::uint32_t(lookup(std::uint64_t(std::int64_t(std::int32_t(vaddr)))));
    }
    return vaddr - kDirectBase;
}

std::uint32_t load_word(std::uint8_t* rdram, std::uint32_t vaddr, TlbLookup lookup) {
    std::uint32_t w;
    std::memcpy(&w, rdram + host_offset(vaddr, lookup), sizeof w);
    return w;
}

void store_dword(std::uint8_t* rdram, std::uint32_t vaddr, std::uint64_t value, TlbLookup lookup) {
    std::uint8_t* p = rdram + host_offset(vaddr, lookup);
    const auto hi = std::uint32_t(value >> 32), lo = std::uint32_t(value);
    std::memcpy(p, &hi, sizeof hi);
    std::memcpy(p + 4, &lo, sizeof lo);
}

// Ties to even whatever the current mode; exact below 2^52.
double round_even(double v) {
    if (!(std::fabs(v) < 4503599627370496.0)) return v;
    double r = std::floor(v);
    const double fraction = v - r;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
    return r;
}

} // namespace

std::int32_t to_s32(double v) {
    if (!(v >= -2147483648.0 && v < 2147483648.0)) return INT32_MAX;
    return std::int32_t(v);
}

std::int64_t to_s64(double v) {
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
    std::fesetround(modes[value & 3]);
}

std::uint64_t load_dword(std::uint8_t* rdram, std::uint32_t vaddr, TlbLookup lookup) {
    const std::uint64_t hi = load_word(rdram, vaddr, lookup);
    const std::uint64_t lo = load_word(rdram, vaddr + 4, lookup);
    return (hi << 32) | lo;
}

void store_dword_left(std::uint8_t* rdram, std::uint32_t vaddr, std::uint64_t value, TlbLookup lookup) {
    const std::uint32_t shift = 8u * (vaddr & 7u);
    const std::uint32_t aligned = vaddr & ~7u;
    std::uint64_t d = load_dword(rdram, aligned, lookup);
    d = (d & ~(~std::uint64_t(0) >> shift)) | (value >> shift);
    store_dword(rdram, aligned, d, lookup);
}

void store_dword_right(std::uint8_t* rdram, std::uint32_t vaddr, std::uint64_t value, TlbLookup lookup) {
    const std::uint32_t shift = 8u * (7u - (vaddr & 7u));
    const std::uint32_t aligned = vaddr & ~7u;
    std::uint64_t d = load_dword(rdram, aligned, lookup);
    d = (d & ~(~std::uint64_t(0) << shift)) | (value << shift);
    store_dword(rdram, aligned, d, lookup);
}

} // namespace N64Mavlen::live_routines
