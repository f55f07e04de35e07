#pragma once
// The external message queue, inline for the message queues: every send and
// receive on a game thread first looks whether a host thread posted anything,
// and nearly always nothing is waiting.
#include "osmantle/message_queues.h"

#include <concurrentqueue/blockingconcurrentqueue.h>

#include <atomic>
#include <cstdint>

namespace osmantle::external {

// Never destroyed: game threads wait on it until the process ends.
inline moodycamel::BlockingConcurrentQueue<QueuedMessage>& queue() {
    static auto* q = new moodycamel::BlockingConcurrentQueue<QueuedMessage>();
    return *q;
}

// Messages enqueued less messages taken: raised after each enqueue and lowered
// after each dequeue, so it can be briefly off by the messages in flight but
// is never 0 for long while one waits. A constant address, unlike the queue,
// so the check on every send and receive is one load; a line of its own, as
// host threads write it while game threads read it. Relaxed throughout: the
// queue's own operations order the messages, the count only says whether to look.
struct alignas(64) PostedCount {
    std::atomic<std::int32_t> value{0};
};
inline constinit PostedCount posted;

inline void post(const QueuedMessage& m) {
    queue().enqueue(m);
    posted.value.fetch_add(1, std::memory_order_relaxed);
}

inline bool try_take(QueuedMessage& m) {
    if (!queue().try_dequeue(m)) return false;
    posted.value.fetch_sub(1, std::memory_order_relaxed);
    return true;
}

inline bool take_within(QueuedMessage& m, std::int64_t timeout_usecs) {
    if (!queue().wait_dequeue_timed(m, timeout_usecs)) return false;
    posted.value.fetch_sub(1, std::memory_order_relaxed);
    return true;
}

// One load of the count; a message posted meanwhile waits for the next drain.
inline void drain_if_posted(std::uint8_t* rdram) {
    if (posted.value.load(std::memory_order_relaxed) != 0) drain_external_messages(rdram);
}

} // namespace osmantle::external
