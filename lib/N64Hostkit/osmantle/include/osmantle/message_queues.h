#pragma once
// The game's message queues in emulated RAM, and the external queue through
// which host threads that do not hold the turn deliver messages into them.
#include <cstdint>

namespace osmantle {

// Offsets of the OSMesgQueue fields.
namespace queue_field {
constexpr std::uint32_t receive_waiters = 0x00;  // list id: the queue's address
constexpr std::uint32_t send_waiters = 0x04;     // list id: the queue's address + 4
constexpr std::uint32_t valid_count = 0x08;
constexpr std::uint32_t first = 0x0C;
constexpr std::uint32_t capacity = 0x10;
constexpr std::uint32_t messages = 0x14;
} // namespace queue_field

struct QueuedMessage {
    std::uint32_t queue;
    std::uint32_t message;
    bool jam;    // deliver to the front
    bool retry;  // post again when the queue is full at delivery, instead of dropping it
    // With retry: 0 retries without limit; otherwise the deliveries left before the
    // message is dropped and reported.
    std::uint16_t tries_left = 0;
};

// Deliveries a send from a host thread gets before it is dropped: it was
// reported as stored, but a queue that stays full must not keep it for ever.
constexpr std::uint16_t host_send_tries = 1000;

void create_message_queue(std::uint8_t* rdram, std::uint32_t mq, std::uint32_t messages, std::int32_t capacity);

// The queue operations on the thread that holds the turn.
bool mq_send(std::uint8_t* rdram, std::uint32_t mq, std::uint32_t message, bool jam, bool block);
bool mq_receive(std::uint8_t* rdram, std::uint32_t mq, std::uint32_t message_out, bool block);

// Any host thread; never blocks.
void post_external_message(std::uint32_t queue, std::uint32_t message, bool jam, bool retry);
// A send from a host thread: retried at most host_send_tries times.
void post_host_send(std::uint32_t queue, std::uint32_t message, bool jam);
// Delivers every waiting external message; on a thread that holds the turn.
void drain_external_messages(std::uint8_t* rdram);

// The bodies of osSendMesg, osJamMesg and osRecvMesg: 0 or -1.
std::int32_t send_message(std::uint8_t* rdram, std::uint32_t mq, std::uint32_t message, std::int32_t flag);
std::int32_t jam_message(std::uint8_t* rdram, std::uint32_t mq, std::uint32_t message, std::int32_t flag);
std::int32_t receive_message(std::uint8_t* rdram, std::uint32_t mq, std::uint32_t message_out, std::int32_t flag);

// One pass of the idle loop: wait for an external message (without limit, or at
// most 1 ms), deliver it and let a higher-priority runnable thread take the turn.
void wait_for_external_message(std::uint8_t* rdram);
void wait_for_external_message_briefly(std::uint8_t* rdram);

} // namespace osmantle
