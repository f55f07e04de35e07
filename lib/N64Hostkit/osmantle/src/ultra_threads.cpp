// Natives of the console library's thread functions.
#include "osmantle/threads.h"
#include "osmantle/ultra.h"

#include "mavlen_core/helpers.h"

using mavlen::get_arg;

// Under the MIPS o32 calling convention the first four arguments travel in registers, yet the
// caller still reserves 16 bytes of stack for them. The fifth argument, the stack pointer,
// therefore sits at offset 16 and the sixth, the priority, at offset 20.
MAVLEN_FUNC void osCreateThread_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    const auto id = static_cast<std::int32_t>(get_arg<1>(rdram, ctx));
    const std::uint32_t stack = mavlen::get_stack_arg(rdram, ctx, 16);
    const auto priority = static_cast<std::int32_t>(mavlen::get_stack_arg(rdram, ctx, 20));
    osmantle::create_game_thread(rdram, get_arg<0>(rdram, ctx), id, get_arg<2>(rdram, ctx), get_arg<3>(rdram, ctx),
                                 stack, priority);
}

MAVLEN_FUNC void osStartThread_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    osmantle::start_game_thread(rdram, get_arg<0>(rdram, ctx));
}

MAVLEN_FUNC void osStopThread_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    osmantle::stop_current_thread(rdram, get_arg<0>(rdram, ctx));
}

MAVLEN_FUNC void osDestroyThread_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    osmantle::destroy_game_thread(rdram, get_arg<0>(rdram, ctx));
}

// The priority is reread as signed before it is passed on, as in osCreateThread_mavlen, so both
// calls give the scheduler the same kind of value.
MAVLEN_FUNC void osSetThreadPri_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    osmantle::set_thread_priority(rdram, get_arg<0>(rdram, ctx), static_cast<std::int32_t>(get_arg<1>(rdram, ctx)));
}

// The console library takes a thread pointer of 0 to mean the calling thread; the argument is
// passed on unchanged, so that case is left to get_thread_priority.
MAVLEN_FUNC void osGetThreadPri_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    mavlen::set_return(ctx, osmantle::get_thread_priority(rdram, get_arg<0>(rdram, ctx)));
}

MAVLEN_FUNC void osGetThreadId_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    mavlen::set_return(ctx, osmantle::get_thread_id(rdram, get_arg<0>(rdram, ctx)));
}
