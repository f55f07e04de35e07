// Natives of the compiler's 64-bit arithmetic routines.
#include "osmantle/ultra_math.h"

#include "mavlen_core/helpers.h"

#include <cstdint>

using mavlen::get_arg;

namespace {

std::uint64_t first_operand(std::uint8_t* rdram, mavlen_context* ctx) {
    return (std::uint64_t{get_arg<0>(rdram, ctx)} << 32) | get_arg<1>(rdram, ctx);
}

std::uint64_t second_operand(std::uint8_t* rdram, mavlen_context* ctx) {
    return (std::uint64_t{get_arg<2>(rdram, ctx)} << 32) | get_arg<3>(rdram, ctx);
}

bool both_fit_in_32_bits(std::uint64_t a, std::uint64_t b) {
    return ((a | b) >> 32) == 0;
}

struct Division {
    std::uint64_t quotient;
    std::uint64_t remainder;
};

// A zero divisor gives what the translated ddivu gives: all ones and the
// dividend, rather than a host trap.
Division divide_unsigned(std::uint64_t a, std::uint64_t b) {
    if (b != 0 && both_fit_in_32_bits(a, b)) {
        const auto x = static_cast<std::uint32_t>(a);
        const auto y = static_cast<std::uint32_t>(b);
        return {x / y, x % y};
    }
    gpr lo = 0, hi = 0;
    DDIVU(a, b, &lo, &hi);
    return {lo, hi};
}

// Two non-negative operands take the unsigned path; otherwise the translated
// ddiv's rules apply (zero divisor, and the most negative value over -1 wrapping).
std::uint64_t divide_signed(std::uint64_t a, std::uint64_t b) {
    if (both_fit_in_32_bits(a, b)) return divide_unsigned(a, b).quotient;
    gpr lo = 0, hi = 0;
    DDIV(static_cast<std::int64_t>(a), static_cast<std::int64_t>(b), &lo, &hi);
    return lo;
}

// Some host compilers lower an unsigned conversion with a subtraction that gives
// -0.0 for 0 when rounding down; a signed conversion of the value halved with a
// sticky bit rounds as the exact value would in every mode.
template <typename Float> Float from_unsigned(std::uint64_t v) {
    if (static_cast<std::int64_t>(v) >= 0) return static_cast<Float>(static_cast<std::int64_t>(v));
    const auto half = static_cast<Float>(static_cast<std::int64_t>((v >> 1) | (v & 1)));
    return half + half;
}

unsigned shift_amount(std::uint8_t* rdram, mavlen_context* ctx) {
    return get_arg<3>(rdram, ctx) & 63u;
}

} // namespace

MAVLEN_FUNC void __ull_div_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    mavlen::set_return_u64(ctx, divide_unsigned(first_operand(rdram, ctx), second_operand(rdram, ctx)).quotient);
}

MAVLEN_FUNC void __ll_div_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    mavlen::set_return_u64(ctx, divide_signed(first_operand(rdram, ctx), second_operand(rdram, ctx)));
}

MAVLEN_FUNC void __ull_rem_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    mavlen::set_return_u64(ctx, divide_unsigned(first_operand(rdram, ctx), second_operand(rdram, ctx)).remainder);
}

MAVLEN_FUNC void __ll_mul_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    mavlen::set_return_u64(ctx, first_operand(rdram, ctx) * second_operand(rdram, ctx));
}

MAVLEN_FUNC void __ull_rshift_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    mavlen::set_return_u64(ctx, first_operand(rdram, ctx) >> shift_amount(rdram, ctx));
}

MAVLEN_FUNC void __ll_lshift_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    mavlen::set_return_u64(ctx, first_operand(rdram, ctx) << shift_amount(rdram, ctx));
}

MAVLEN_FUNC void __ull_to_d_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    ctx->f0.d = from_unsigned<double>(first_operand(rdram, ctx));
}

MAVLEN_FUNC void __ull_to_f_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    ctx->f0.fl = from_unsigned<float>(first_operand(rdram, ctx));
}

MAVLEN_FUNC void __ll_to_f_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    ctx->f0.fl = static_cast<float>(static_cast<std::int64_t>(first_operand(rdram, ctx)));
}

// Out of range and NaN give what the translated trunc.l.s gives.
MAVLEN_FUNC void __f_to_ll_mavlen(std::uint8_t*, mavlen_context* ctx) {
    mavlen::set_return_u64(ctx, static_cast<std::uint64_t>(TRUNC_L_S(ctx->f12.fl)));
}
