// Natives of the console library's VI and task functions, and the display-list
// events of the port's patch code.
#include "osmantle/event_threads.h"
#include "osmantle/events.h"
#include "osmantle/ultra.h"
#include "osmantle/vi.h"

#include "mavlen_core/helpers.h"

using mavlen::get_arg;

// The mode is a structure in guest memory, so rdram is passed on to turn its address into a host
// pointer.
MAVLEN_FUNC void osViSetMode_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    osmantle::vi_set_mode(rdram, get_arg<0>(rdram, ctx));
}

// The framebuffer stays a guest virtual address in the record; compute_vi_registers translates it
// later.
MAVLEN_FUNC void osViSwapBuffer_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    osmantle::vi_swap_buffer(get_arg<0>(rdram, ctx));
}

// Any nonzero argument counts as on, which reduces the guest's integer to the bool that vi_black
// takes.
MAVLEN_FUNC void osViBlack_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    osmantle::vi_black(get_arg<0>(rdram, ctx) != 0);
}

MAVLEN_FUNC void osViRepeatLine_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    osmantle::vi_repeat_line(get_arg<0>(rdram, ctx) != 0);
}

MAVLEN_FUNC void osViSetSpecialFeatures_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    osmantle::vi_set_special_features(get_arg<0>(rdram, ctx));
}

MAVLEN_FUNC void osViSetEvent_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    osmantle::vi_set_event(get_arg<0>(rdram, ctx), get_arg<1>(rdram, ctx), get_arg<2>(rdram, ctx));
}

// The address is made signed before it is returned, since a MIPS register holds a 32-bit value
// sign-extended: 0x80200000 has its top bit set and becomes negative.
MAVLEN_FUNC void osViGetCurrentFramebuffer_mavlen(std::uint8_t*, mavlen_context* ctx) {
    mavlen::set_return(ctx, static_cast<std::int32_t>(osmantle::vi_current_framebuffer()));
}

MAVLEN_FUNC void osViGetNextFramebuffer_mavlen(std::uint8_t*, mavlen_context* ctx) {
    mavlen::set_return(ctx, static_cast<std::int32_t>(osmantle::vi_next_framebuffer()));
}

// Leaves the context and the VI records untouched, so a guest call here changes neither registers
// nor display state.
MAVLEN_FUNC void vi_set_scale_noop_mavlen(std::uint8_t*, mavlen_context*) {}

// Passes the guest address of the task structure on with rdram, through which its fields can be
// read.
MAVLEN_FUNC void osSpTaskStartGo_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    osmantle::submit_rsp_task(rdram, get_arg<0>(rdram, ctx));
}

// All four arguments are handed over as raw guest words, and no return value is set.
MAVLEN_FUNC void register_dl_event_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    osmantle::register_display_list_event(get_arg<0>(rdram, ctx), get_arg<1>(rdram, ctx), get_arg<2>(rdram, ctx),
                                          get_arg<3>(rdram, ctx));
}

// Has no effect on the context, so the caller must not expect a result in the return register.
MAVLEN_FUNC void special_features_flags_mavlen(std::uint8_t*, mavlen_context*) {}
