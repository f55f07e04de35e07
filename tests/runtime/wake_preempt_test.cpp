// A send or a receive that frees a waiter of higher priority than the caller
// hands the turn to it at once. The thread records must then look exactly as
// making the waiter runnable and preempting into it leaves them: the waiter out
// of every list (its next word still naming what the run queue held), marked
// started, and the caller back at the head of the run queue.
#include "mavlen_core/rdram.h"
#include "osmantle/message_queues.h"
#include "osmantle/threads.h"
#include "support/child_process.h"
#include "support/game_world.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <semaphore>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace runtime_test;

constexpr std::uint32_t kToHigh = 0x80300000;  // capacity 1
constexpr std::uint32_t kToLow = 0x80300020;   // capacity 1
constexpr std::uint32_t kSlots = 0x80301000;
constexpr std::uint32_t kOut = 0x80302000;
constexpr std::uint32_t kThreads = 0x80310000;
constexpr std::uint32_t kStacks = 0x80320000;
constexpr std::uint32_t kHighEntry = 0x80000400, kLowEntry = 0x80000410, kIdleEntry = 0x80000420;
constexpr std::uint32_t kIdle = kThreads, kLow = kThreads + 0x200, kHigh = kThreads + 0x400;

// Only the thread holding the turn appends.
std::vector<std::uint32_t> log_words;
std::binary_semaphore finished{0};

void snapshot(std::uint8_t* rdram) {
    log_words.push_back(mavlen::read_u32(rdram, kHigh + osmantle::thread_field::queue));
    log_words.push_back(mavlen::read_u16(rdram, kHigh + osmantle::thread_field::started));
    log_words.push_back(mavlen::read_u32(rdram, kHigh + osmantle::thread_field::next));
    log_words.push_back(osmantle::thread_list_head(rdram, osmantle::run_queue));
    log_words.push_back(mavlen::read_u32(rdram, kLow + osmantle::thread_field::queue));
    log_words.push_back(mavlen::read_u32(rdram, kLow + osmantle::thread_field::next));
}

// Priority 20: waits to receive, then blocks on a full queue until the low thread receives.
void high_thread(std::uint8_t* rdram, mavlen_context*) {
    log_words.push_back(0x10);
    osmantle::receive_message(rdram, kToHigh, kOut, 1);
    log_words.push_back(0x11);
    log_words.push_back(mavlen::read_u32(rdram, kOut));
    snapshot(rdram);
    osmantle::send_message(rdram, kToLow, 0xA1, 1);
    log_words.push_back(0x12);
    osmantle::jam_message(rdram, kToLow, 0xA2, 1);  // full: waits for the low thread
    log_words.push_back(0x13);
    snapshot(rdram);
    osmantle::receive_message(rdram, kToHigh, 0, 1);  // nothing more comes
}

// Priority 10.
void low_thread(std::uint8_t* rdram, mavlen_context*) {
    log_words.push_back(0x20);
    osmantle::send_message(rdram, kToHigh, 0x55, 1);
    log_words.push_back(0x21);
    osmantle::receive_message(rdram, kToLow, kOut, 1);
    log_words.push_back(0x22);
    log_words.push_back(mavlen::read_u32(rdram, kOut));
    osmantle::receive_message(rdram, kToLow, kOut, 1);
    log_words.push_back(mavlen::read_u32(rdram, kOut));
    finished.release();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));  // keeps the turn
}

void idle_thread(std::uint8_t* rdram, mavlen_context*) { pause_self(rdram); }

void boot(std::uint8_t* rdram, mavlen_context* ctx) {
    osmantle::create_message_queue(rdram, kToHigh, kSlots, 1);
    osmantle::create_message_queue(rdram, kToLow, kSlots + 0x40, 1);
    create_and_start_thread(rdram, ctx, kIdle, 1, kIdleEntry, kStacks + 0x1000, 1);
    create_and_start_thread(rdram, ctx, kLow, 2, kLowEntry, kStacks + 0x2000, 10);
    create_and_start_thread(rdram, ctx, kHigh, 3, kHighEntry, kStacks + 0x3000, 20);
}

[[noreturn]] void wake_child() {
    std::uint8_t* rdram =
        make_game_world({{kHighEntry, high_thread}, {kLowEntry, low_thread}, {kIdleEntry, idle_thread}});
    run_boot_code(rdram, boot, 0, 0x80250000);
    const bool over = finished.try_acquire_for(std::chrono::seconds(30));
    std::printf("%d", over ? 1 : 0);
    if (over) {
        for (std::uint32_t w : log_words) std::printf(" %X", w);
    }
    std::printf("\n");
    std::fflush(stdout);
    std::_Exit(0);
}

std::string hex(const std::vector<std::uint32_t>& words) {
    std::ostringstream out;
    out << 1;
    for (std::uint32_t w : words) out << ' ' << std::hex << std::uppercase << w;
    out << '\n';
    return out.str();
}

TEST(WakeAndPreempt, AWokenHigherWaiterRunsAtOnceWithTheRecordsOfAPreemption) {
    const ChildResult child = run_in_child(wake_child);
    ASSERT_TRUE(child.exited && child.exit_status == 0) << "status " << child.exit_status << " signal " << child.signal
                                                        << "\n" << child.out << child.err;
    // While the low thread runs, the run queue holds only the idle thread; after
    // each hand-over the low thread stands ahead of it.
    const std::vector<std::uint32_t> records = {0, 1, kIdle, kLow, osmantle::run_queue, kIdle};
    std::vector<std::uint32_t> expected = {0x10, 0x20, 0x11, 0x55};  // the send preempts the low thread
    expected.insert(expected.end(), records.begin(), records.end());
    // The jam waits on the full queue; the low thread's receive frees it, which preempts again.
    expected.insert(expected.end(), {0x12, 0x21, 0x13});
    expected.insert(expected.end(), records.begin(), records.end());
    expected.insert(expected.end(), {0x22, 0xA1, 0xA2});
    EXPECT_EQ(child.out, hex(expected));
}

} // namespace
