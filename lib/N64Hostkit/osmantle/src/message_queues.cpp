// Message queues over the thread lists, as the console library keeps them.
#include "osmantle/message_queues.h"

#include "external_queue.h"
#include "mavlen_core/rdram.h"
#include "scheduler.h"

namespace osmantle {
namespace {

// i % capacity. A hand-over runs a send and a receive each way, so the usual
// case, an index at most one lap past the end, skips the division.
std::int32_t ring_index(std::int32_t i, std::int32_t capacity) {
    if (capacity > 0) {
        // One unsigned compare for 0 <= i < capacity.
        if (static_cast<std::uint32_t>(i) < static_cast<std::uint32_t>(capacity)) return i;
        if (i >= 0 && i - capacity < capacity) return i - capacity;
    }
    return i % capacity;
}

// Waits in one of the queue's lists until another thread makes this one runnable.
void wait_in(std::uint8_t* rdram, std::uint32_t list) {
    // The boot code has no thread record to put in the list.
    GameThreadContext* c = turn::own_context();
    lists::insert_waiter(rdram, list, turn::state.current);
    turn::hand_over(rdram);
    // Woken, it reads the queue record first.
    turn::await(rdram, c, list);
}

} // namespace

void create_message_queue(std::uint8_t* rdram, std::uint32_t mq, std::uint32_t messages, std::int32_t capacity) {
    const GuestRecord q(rdram, mq);
    q.set_u32(queue_field::receive_waiters, 0);
    q.set_u32(queue_field::send_waiters, 0);
    q.set_s32(queue_field::valid_count, 0);
    q.set_s32(queue_field::first, 0);
    q.set_s32(queue_field::capacity, capacity);
    q.set_u32(queue_field::messages, messages);
}

namespace {

// The send and the receive proper, inline into both their public forms. They
// return the waiter they took off the queue's other list (0 for none) without
// making it runnable: the caller does that, so that the game-thread path can
// run it at once when it outranks the sender (turn::wake_and_preempt).
[[gnu::always_inline]] inline bool send_in(std::uint8_t* rdram, std::uint32_t mq, std::uint32_t message, bool jam,
                                           bool block, std::uint32_t& woken) {
    const GuestRecord q(rdram, mq);
    while (q.s32(queue_field::valid_count) >= q.s32(queue_field::capacity)) {
        if (!block) return false;
        wait_in(rdram, mq + queue_field::send_waiters);
    }
    const std::int32_t capacity = q.s32(queue_field::capacity);
    const std::int32_t count = q.s32(queue_field::valid_count);
    std::int32_t first = q.s32(queue_field::first);
    const std::uint32_t messages = q.u32(queue_field::messages);
    std::uint32_t slot;
    if (jam) {
        first = ring_index(first + capacity - 1, capacity);
        q.set_s32(queue_field::first, first);
        slot = messages + 4u * static_cast<std::uint32_t>(first);
    } else {
        slot = messages + 4u * static_cast<std::uint32_t>(ring_index(first + count, capacity));
    }
    mavlen::write_u32(rdram, slot, message);
    q.set_s32(queue_field::valid_count, count + 1);
    turn::state.last_queue = mq;
    turn::state.last_slot = slot;
    woken = lists::pop_at(rdram, q.word(queue_field::receive_waiters));
    return true;
}

[[gnu::always_inline]] inline bool receive_in(std::uint8_t* rdram, std::uint32_t mq, std::uint32_t message_out,
                                              bool block, std::uint32_t& woken) {
    const GuestRecord q(rdram, mq);
    while (q.s32(queue_field::valid_count) == 0) {
        if (!block) return false;
        wait_in(rdram, mq + queue_field::receive_waiters);
    }
    const std::int32_t first = q.s32(queue_field::first);
    if (message_out != 0) {
        mavlen::write_u32(rdram, message_out,
                          mavlen::read_u32(rdram, q.u32(queue_field::messages) + 4u * static_cast<std::uint32_t>(first)));
    }
    q.set_s32(queue_field::first, ring_index(first + 1, q.s32(queue_field::capacity)));
    q.set_s32(queue_field::valid_count, q.s32(queue_field::valid_count) - 1);
    turn::state.last_queue = mq;
    woken = lists::pop_at(rdram, q.word(queue_field::send_waiters));
    return true;
}

} // namespace

bool mq_send(std::uint8_t* rdram, std::uint32_t mq, std::uint32_t message, bool jam, bool block) {
    std::uint32_t woken = 0;
    const bool ok = send_in(rdram, mq, message, jam, block, woken);
    if (woken != 0) turn::make_runnable(rdram, woken);
    return ok;
}

bool mq_receive(std::uint8_t* rdram, std::uint32_t mq, std::uint32_t message_out, bool block) {
    std::uint32_t woken = 0;
    const bool ok = receive_in(rdram, mq, message_out, block, woken);
    if (woken != 0) turn::make_runnable(rdram, woken);
    return ok;
}

namespace {

[[gnu::always_inline]] inline std::int32_t send_or_jam(std::uint8_t* rdram, std::uint32_t mq, std::uint32_t message, std::int32_t flag, bool jam) {
    if (!turn::state.runs_game_code) {
        // Reported as stored, so a full queue gets a bounded number of retries.
        post_host_send(mq, message, jam);
        return 0;
    }
    external::drain_if_posted(rdram);
    std::uint32_t woken = 0;
    const bool ok = send_in(rdram, mq, message, jam, flag == 1, woken);
    turn::wake_and_preempt(rdram, woken);
    return ok ? 0 : -1;
}

} // namespace

std::int32_t send_message(std::uint8_t* rdram, std::uint32_t mq, std::uint32_t message, std::int32_t flag) {
    return send_or_jam(rdram, mq, message, flag, false);
}

std::int32_t jam_message(std::uint8_t* rdram, std::uint32_t mq, std::uint32_t message, std::int32_t flag) {
    return send_or_jam(rdram, mq, message, flag, true);
}

std::int32_t receive_message(std::uint8_t* rdram, std::uint32_t mq, std::uint32_t message_out, std::int32_t flag) {
    external::drain_if_posted(rdram);
    std::uint32_t woken = 0;
    const bool ok = receive_in(rdram, mq, message_out, flag == 1, woken);
    turn::wake_and_preempt(rdram, woken);
    return ok ? 0 : -1;
}

} // namespace osmantle
