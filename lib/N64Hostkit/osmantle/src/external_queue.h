#pragma once
// The external message queue, inline for the message queues: every send and
// receive on a game thread first looks whether a host thread posted anything,
// and nearly always nothing is waiting.
#include "osmantle/message_queues.h"

#include <concurrentqueue/blockingconcurrentqueue.h>

namespace osmantle::external {

// Never destroyed: game threads wait on it until the process ends.
inline moodycamel::BlockingConcurrentQueue<QueuedMessage>& queue() {
    static auto* q = new moodycamel::BlockingConcurrentQueue<QueuedMessage>();
    return *q;
}

// One load of the queue's count; a message posted meanwhile waits for the next drain.
inline void drain_if_posted(std::uint8_t* rdram) {
    if (queue().size_approx() != 0) drain_external_messages(rdram);
}

} // namespace osmantle::external
