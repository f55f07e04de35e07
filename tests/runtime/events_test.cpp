// Event slots and external messages: which are retried when their queue is
// full, which are dropped, and jammed deliveries.
#include "mavlen_core/rdram.h"
#include "osmantle/events.h"
#include "osmantle/message_queues.h"
#include "osmantle/ultra.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr std::uint32_t kRoomy = 0x80300000, kRoomySlots = 0x80300100;
constexpr std::uint32_t kFull = 0x80300040, kFullSlots = 0x80300200;
constexpr std::uint32_t kOut = 0x80300300;

// The messages a queue holds, oldest first, emptying it.
std::string take_all(std::uint8_t* rdram, std::uint32_t queue) {
    std::string out;
    while (osmantle::mq_receive(rdram, queue, kOut, false)) out += std::to_string(mavlen::read_u32(rdram, kOut)) + " ";
    return out;
}

TEST(Events, BoundEventsPostTheirMessagesAndOnlyAudioIsDropped) {
    auto r = runtime_test::run_in_child([] {
        std::uint8_t* rdram = mavlen::reserve_rdram();
        osmantle::create_message_queue(rdram, kRoomy, kRoomySlots, 8);
        osmantle::create_message_queue(rdram, kFull, kFullSlots, 1);
        // Through the native, as the game binds them: event, queue, message.
        mavlen_context ctx;
        mavlen_init_context(&ctx);
        const std::uint32_t bindings[][3] = {{4, kRoomy, 4}, {5, kRoomy, 5}, {9, kRoomy, 9}, {6, kFull, 6}, {7, kRoomy, 7}};
        for (const auto& b : bindings) {
            ctx.r4 = b[0];
            ctx.r5 = b[1];
            ctx.r6 = b[2];
            osSetEventMesg_mavlen(rdram, &ctx);
        }
        osmantle::post_sp_event();
        osmantle::post_si_event();
        osmantle::post_dp_event();
        osmantle::post_external_message(kRoomy, 1, true, false);  // jammed: received first
        osmantle::mq_send(rdram, kFull, 100, false, false);
        osmantle::post_ai_event();  // queue full: lost
        osmantle::drain_external_messages(rdram);
        std::printf("roomy: %s\n", take_all(rdram, kRoomy).c_str());
        std::printf("full: %s\n", take_all(rdram, kFull).c_str());

        // The SP event bound to the full queue waits for room instead.
        osmantle::set_event_message(osmantle::event::sp, kFull, 44);
        osmantle::mq_send(rdram, kFull, 101, false, false);
        osmantle::post_sp_event();
        osmantle::drain_external_messages(rdram);
        std::printf("before room: %s\n", take_all(rdram, kFull).c_str());
        osmantle::drain_external_messages(rdram);
        std::printf("after room: %s\n", take_all(rdram, kFull).c_str());

        // An unbound slot posts nothing.
        osmantle::set_event_message(osmantle::event::si, 0, 5);
        osmantle::post_si_event();
        osmantle::drain_external_messages(rdram);
        std::printf("unbound: %s\n", take_all(rdram, kRoomy).c_str());
    });
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out,
              "roomy: 1 4 5 9 \n"
              "full: 100 \n"
              "before room: 101 \n"
              "after room: 44 \n"
              "unbound: \n");
}

} // namespace
