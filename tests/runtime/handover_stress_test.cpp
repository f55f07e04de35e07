// Many hand-overs in a row: a token goes round a ring of game threads of mixed
// priorities while a host thread floods a higher-priority game thread with
// external messages. Never two game threads may run game code at once (an atomic
// counter checks it in every build; under ThreadSanitizer the plain counter they
// all bump would also be reported as a race), the token must visit the ring in
// order, no host message may be lost or doubled (retried ones may be overtaken),
// and it must all finish in bounded time.
#include "mavlen_core/rdram.h"
#include "osmantle/message_queues.h"
#include "osmantle/threads.h"
#include "support/child_process.h"
#include "support/game_world.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bitset>
#include <chrono>
#include <cstdio>
#include <semaphore>
#include <sstream>
#include <thread>

namespace {

using namespace runtime_test;

constexpr std::uint32_t kRingSize = 4;
constexpr std::int32_t kRingPriorities[kRingSize] = {10, 20, 10, 30};
constexpr std::int32_t kListenerPriority = 40;
constexpr std::uint32_t kHops = 10000;         // token passes round the ring
constexpr std::uint32_t kHostMessages = 1000;  // posted by the host thread

constexpr std::uint32_t kQueues = 0x80300000;  // ring queues, then the listener's
constexpr std::uint32_t kSlots = 0x80301000;
constexpr std::uint32_t kThreads = 0x80310000;
constexpr std::uint32_t kStacks = 0x80320000;
constexpr std::uint32_t kReceived = 0x80340000;  // one word per thread
constexpr std::uint32_t kRingEntry = 0x80000400, kListenerEntry = 0x80000410, kIdleEntry = 0x80000420;

std::uint32_t queue(std::uint32_t i) { return kQueues + 0x20 * i; }
std::uint32_t thread(std::uint32_t i) { return kThreads + 0x200 * i; }
constexpr std::uint32_t kListenerQueue = kRingSize;
constexpr std::uint32_t kListener = kRingSize;
constexpr std::uint32_t kIdle = kRingSize + 1;

std::atomic<int> running{0};
std::atomic<bool> overlapped{false};
std::uint64_t work_done = 0;  // plain: only the thread that holds the turn touches it
std::uint32_t ring_errors = 0, hops = 0, host_received = 0, host_errors = 0;
std::bitset<kHostMessages> host_seen;
bool host_done = false;
std::binary_semaphore finished{0};

// Around the game work between two calls into the layer.
void enter() {
    if (running.fetch_add(1) != 0) overlapped = true;
    ++work_done;
}
void leave() { running.fetch_sub(1); }

std::uint32_t receive(std::uint8_t* rdram, std::uint32_t self, std::uint32_t q) {
    const std::uint32_t out = kReceived + 4 * self;
    osmantle::receive_message(rdram, queue(q), out, 1);
    return mavlen::read_u32(rdram, out);
}

// Receives the token from its own queue and passes it on, one more each time.
void ring_thread(std::uint8_t* rdram, mavlen_context*) {
    const std::uint32_t self = (osmantle::current_thread() - kThreads) / 0x200;
    std::uint32_t expected = self;
    for (;;) {
        const std::uint32_t token = receive(rdram, self, self);
        enter();
        if (token != expected) ++ring_errors;
        expected += kRingSize;
        hops = token + 1;
        const bool over = hops >= kHops && host_done;
        if (over) finished.release();
        leave();
        if (over) {
            for (;;) std::this_thread::sleep_for(std::chrono::hours(1));  // keeps the turn
        }
        osmantle::send_message(rdram, queue((self + 1) % kRingSize), token + 1, 1);
    }
}

void listener_thread(std::uint8_t* rdram, mavlen_context*) {
    for (std::uint32_t i = 0; i < kHostMessages; ++i) {
        const std::uint32_t m = receive(rdram, kListener, kListenerQueue);
        enter();
        if (m >= kHostMessages || host_seen[m]) {
            ++host_errors;
        } else {
            host_seen[m] = true;
        }
        ++host_received;
        leave();
    }
    host_done = true;
    osmantle::receive_message(rdram, queue(kListenerQueue), 0, 1);  // nothing more comes
}

void idle_thread(std::uint8_t* rdram, mavlen_context*) { pause_self(rdram); }

void boot(std::uint8_t* rdram, mavlen_context* ctx) {
    for (std::uint32_t i = 0; i <= kRingSize; ++i) osmantle::create_message_queue(rdram, queue(i), kSlots + 0x40 * i, 2);
    const auto make = [&](std::uint32_t slot, std::uint32_t entry, std::int32_t priority) {
        create_and_start_thread(rdram, ctx, thread(slot), slot, entry, kStacks + 0x1000 * (slot + 1),
                                static_cast<std::uint32_t>(priority));
    };
    make(kIdle, kIdleEntry, 1);
    make(kListener, kListenerEntry, kListenerPriority);
    for (std::uint32_t i = 0; i < kRingSize; ++i) make(i, kRingEntry, kRingPriorities[i]);
    osmantle::send_message(rdram, queue(0), 0, 1);  // the token, delivered once the boot code leaves
}

[[noreturn]] void stress_child() {
    std::uint8_t* rdram = make_game_world({{kRingEntry, ring_thread},
                                           {kListenerEntry, listener_thread},
                                           {kIdleEntry, idle_thread}});
    run_boot_code(rdram, boot, 0, 0x80250000);
    // Host messages, as fast as they can go: a full queue keeps them waiting.
    std::thread host([rdram] {
        for (std::uint32_t i = 0; i < kHostMessages; ++i) osmantle::send_message(rdram, queue(kListenerQueue), i, 0);
    });
    host.detach();
    const bool over = finished.try_acquire_for(std::chrono::seconds(30));
    std::printf("%d %d %u %u %u %u %llu\n", over ? 1 : 0, overlapped.load() ? 1 : 0, hops, ring_errors,
                host_received, host_errors, static_cast<unsigned long long>(work_done));
    std::fflush(stdout);
    std::_Exit(0);
}

TEST(HandOverStress, ManyRoundTripsRunOneThreadAtATimeAndLoseNothing) {
    const ChildResult child = run_in_child(stress_child);
    ASSERT_TRUE(child.exited && child.exit_status == 0) << "status " << child.exit_status << " signal " << child.signal
                                                        << "\n" << child.out << child.err;
    EXPECT_TRUE(child.err.empty()) << child.err;
    std::istringstream fields(child.out);
    int over = 0, overlap = 1;
    std::uint32_t hop_count = 0, ring_err = 1, received = 0, host_err = 1;
    unsigned long long work = 0;
    ASSERT_TRUE(fields >> over >> overlap >> hop_count >> ring_err >> received >> host_err >> work) << child.out;
    EXPECT_EQ(over, 1) << "did not finish in time: " << child.out;
    EXPECT_EQ(overlap, 0) << "two game threads ran at once";
    EXPECT_GE(hop_count, kHops);
    EXPECT_EQ(ring_err, 0u) << "the token skipped or repeated a thread";
    EXPECT_EQ(received, kHostMessages);
    EXPECT_EQ(host_err, 0u) << "host messages doubled or made up";
    EXPECT_EQ(work, hop_count + received);
}

} // namespace
