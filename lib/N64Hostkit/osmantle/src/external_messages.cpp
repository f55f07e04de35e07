// Messages from host threads that do not hold the turn, delivered into game
// queues by whichever game thread next sends, receives or idles.
#include "external_queue.h"
#include "mavlen.h"
#include "osmantle/threads.h"

#include <concurrentqueue/blockingconcurrentqueue.h>

#include <cstdio>
#include <thread>
#include <vector>

namespace osmantle {
namespace {

// False when the queue was full and the message is to be kept for a retry.
bool deliver(std::uint8_t* rdram, QueuedMessage& m) {
    if (mq_send(rdram, m.queue, m.message, m.jam, false) || !m.retry) return true;
    if (m.tries_left == 0) return false;
    if (--m.tries_left > 0) return false;
    std::fprintf(stderr, "Dropped message 0x%08X for queue 0x%08X: the queue stayed full for %u deliveries\n",
                 m.message, m.queue, static_cast<unsigned>(host_send_tries));
    return true;
}

void idle_pass(std::uint8_t* rdram, std::int64_t timeout_usecs) {
    QueuedMessage m;
    if (!external::take_within(m, timeout_usecs)) return;
    if (!deliver(rdram, m)) {
        external::post(m);
        // Nothing this thread does can empty that queue: give other threads a moment
        // instead of taking the same message straight back.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    preempt_check(rdram);
}

} // namespace

void post_external_message(std::uint32_t queue, std::uint32_t message, bool jam, bool retry) {
    external::post(QueuedMessage{queue, message, jam, retry});
}

void post_host_send(std::uint32_t queue, std::uint32_t message, bool jam) {
    external::post(QueuedMessage{queue, message, jam, true, host_send_tries});
}

void drain_external_messages(std::uint8_t* rdram) {
    QueuedMessage m;
    // Nearly always nothing is waiting: no list on that path.
    if (!external::try_take(m)) return;
    std::vector<QueuedMessage> kept;
    do {
        if (!deliver(rdram, m)) kept.push_back(m);
    } while (external::try_take(m));
    for (const QueuedMessage& k : kept) external::post(k);
}

void wait_for_external_message(std::uint8_t* rdram) { idle_pass(rdram, -1); }

void wait_for_external_message_briefly(std::uint8_t* rdram) { idle_pass(rdram, 1000); }

} // namespace osmantle

void pause_self(std::uint8_t* rdram) {
    for (;;) osmantle::wait_for_external_message(rdram);
}
