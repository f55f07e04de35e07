// Sends from host threads that do not run game code: reported as stored, retried
// while the queue is full, but only a bounded number of times.
#include "mavlen_core/rdram.h"
#include "osmantle/message_queues.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

constexpr std::uint32_t kQueue = 0x80300000;
constexpr std::uint32_t kMessages = 0x80300100;
constexpr std::uint32_t kOut = 0x80300200;

// A full one-slot queue, a host send of 2 into it, `drains` drains, then the
// queue emptied and drained once more: prints what the queue received in order.
runtime_test::ChildResult full_queue_then_drains(int drains) {
    return runtime_test::run_in_child([=] {
        std::uint8_t* rdram = mavlen::reserve_rdram();
        osmantle::create_message_queue(rdram, kQueue, kMessages, 1);
        osmantle::mq_send(rdram, kQueue, 1, false, false);
        // This thread does not run game code: the send is posted and reported as stored.
        std::printf("send %d\n", osmantle::send_message(rdram, kQueue, 2, 0));
        for (int i = 0; i < drains; ++i) osmantle::drain_external_messages(rdram);
        for (int round = 0; round < 2; ++round) {
            while (osmantle::mq_receive(rdram, kQueue, kOut, false)) std::printf("got %u\n", mavlen::read_u32(rdram, kOut));
            osmantle::drain_external_messages(rdram);
        }
    });
}

TEST(HostSend, ARetriedSendArrivesOnceTheQueueHasRoom) {
    const auto r = full_queue_then_drains(10);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "send 0\ngot 1\ngot 2\n");
    EXPECT_EQ(r.err, "");
}

TEST(HostSend, ASendToAQueueThatStaysFullIsDroppedAndReported) {
    const auto r = full_queue_then_drains(osmantle::host_send_tries + 5);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "send 0\ngot 1\n");
    EXPECT_NE(r.err.find("Dropped message 0x00000002 for queue 0x80300000"), std::string::npos) << r.err;
}

TEST(HostSend, RetriesOfOtherSourcesStayUnbounded) {
    // A timer's or DMA's message waits as long as the game needs.
    const auto r = runtime_test::run_in_child([] {
        std::uint8_t* rdram = mavlen::reserve_rdram();
        osmantle::create_message_queue(rdram, kQueue, kMessages, 1);
        osmantle::mq_send(rdram, kQueue, 1, false, false);
        osmantle::post_external_message(kQueue, 3, false, true);
        for (int i = 0; i < osmantle::host_send_tries * 2; ++i) osmantle::drain_external_messages(rdram);
        osmantle::mq_receive(rdram, kQueue, kOut, false);
        osmantle::drain_external_messages(rdram);
        if (osmantle::mq_receive(rdram, kQueue, kOut, false)) std::printf("got %u\n", mavlen::read_u32(rdram, kOut));
    });
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "got 3\n");
}

} // namespace
