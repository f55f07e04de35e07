// Natives of the console library's message-queue and event functions.
#include "osmantle/events.h"
#include "osmantle/message_queues.h"
#include "osmantle/ultra.h"

#include "mavlen_core/helpers.h"

using mavlen::get_arg;

// The queue and its buffer stay guest addresses here; the message count is reread as signed
// because get_arg yields the raw 32-bit argument. Nothing is written back for the caller.
MAVLEN_FUNC void osCreateMesgQueue_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    osmantle::create_message_queue(rdram, get_arg<0>(rdram, ctx), get_arg<1>(rdram, ctx),
                                   static_cast<std::int32_t>(get_arg<2>(rdram, ctx)));
}

// The third argument is the console library's blocking flag, which decides whether a full queue
// makes the caller wait. The status from send_message becomes the guest's return value.
MAVLEN_FUNC void osSendMesg_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    mavlen::set_return(ctx, osmantle::send_message(rdram, get_arg<0>(rdram, ctx), get_arg<1>(rdram, ctx),
                                                   static_cast<std::int32_t>(get_arg<2>(rdram, ctx))));
}

MAVLEN_FUNC void osJamMesg_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    mavlen::set_return(ctx, osmantle::jam_message(rdram, get_arg<0>(rdram, ctx), get_arg<1>(rdram, ctx),
                                                  static_cast<std::int32_t>(get_arg<2>(rdram, ctx))));
}

// The second argument is the guest address that is to receive the message, not the message itself
// as in the two send functions.
MAVLEN_FUNC void osRecvMesg_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    mavlen::set_return(ctx, osmantle::receive_message(rdram, get_arg<0>(rdram, ctx), get_arg<1>(rdram, ctx),
                                                      static_cast<std::int32_t>(get_arg<2>(rdram, ctx))));
}

// Stores three plain guest words (event, queue, message), so guest memory is needed only to fetch
// the arguments.
MAVLEN_FUNC void osSetEventMesg_mavlen(std::uint8_t* rdram, mavlen_context* ctx) {
    osmantle::set_event_message(get_arg<0>(rdram, ctx), get_arg<1>(rdram, ctx), get_arg<2>(rdram, ctx));
}
