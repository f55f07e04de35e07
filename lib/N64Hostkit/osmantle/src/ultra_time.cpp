// Natives of the console library's count, clock and timer functions.
#include "osmantle/timers.h"
#include "osmantle/ultra.h"

#include "mavlen_core/helpers.h"
#include "mavlen_core/rdram.h"

using mavlen::get_arg;

namespace {
// Joins the two 32-bit halves of a guest 64-bit value: pair(1, 2) gives 0x100000002. The high half
// is widened first, because shifting a 32-bit value by 32 is undefined.
std::uint64_t pair(std::uint32_t high, std::uint32_t low) { return (std::uint64_t{high} << 32) | low; }
} // namespace

// The cast keeps the low 32 bits of the 64-bit count, so the guest sees the counter wrap at 2^32.
MAVLEN_FUNC void osGetCount_mavlen(std::uint8_t*, mavlen_context* ctx) {
    ctx->r2 = static_cast<std::uint32_t>(osmantle::current_count());
}

MAVLEN_FUNC void osGetTime_mavlen(std::uint8_t*, mavlen_context* ctx) {
    mavlen::set_return_u64(ctx, osmantle::current_count() - osmantle::time_offset());
}

// Stores the distance between the count and the wanted time, which osGetTime_mavlen subtracts
// again. Setting time 200 at count 1000 stores 800, so at count 1050 the guest reads 250. A time
// above the count also works, since unsigned arithmetic wraps both ways.
MAVLEN_FUNC void osSetTime_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    osmantle::set_time_offset(osmantle::current_count() - pair(get_arg<0>(rdram, ctx), get_arg<1>(rdram, ctx)));
}

// The o32 convention aligns 64-bit arguments to even registers, so argument 1 is skipped: the
// countdown fills 2 and 3, and the interval starts on the stack at 16.
MAVLEN_FUNC void osSetTimer_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    const std::uint32_t timer = get_arg<0>(rdram, ctx);
    const std::uint64_t countdown = pair(get_arg<2>(rdram, ctx), get_arg<3>(rdram, ctx));
    const std::uint64_t interval = pair(mavlen::get_stack_arg(rdram, ctx, 16), mavlen::get_stack_arg(rdram, ctx, 20));
    const std::uint32_t queue = mavlen::get_stack_arg(rdram, ctx, 24);
    const std::uint32_t message = mavlen::get_stack_arg(rdram, ctx, 28);
    // A countdown of 0 makes the first expiry come after one interval: at count 1000 with interval
    // 300 it is due at 1300.
    const std::uint64_t value = osmantle::current_count() + (countdown != 0 ? countdown : interval);
    mavlen::write_native_u64(rdram, timer + osmantle::timer_field::interval, interval);
    mavlen::write_native_u64(rdram, timer + osmantle::timer_field::value, value);
    mavlen::write_u32(rdram, timer + osmantle::timer_field::queue, queue);
    mavlen::write_u32(rdram, timer + osmantle::timer_field::message, message);
    osmantle::add_timer({timer, value, interval, queue, message});
    mavlen::set_return(ctx, 0);
}

MAVLEN_FUNC void osStopTimer_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    osmantle::remove_timer(get_arg<0>(rdram, ctx));
    mavlen::set_return(ctx, 0);
}
