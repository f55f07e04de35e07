// Scheduling scenarios run end to end on the runtime: game threads of different
// priorities create and start each other, block on queues, send and jam, change
// priorities, stop, destroy and use timers. Each expected log is the order that
// the hand-over rules give, derived by hand in the comments.
#include "scenarios/scenario_driver.h"

#include <gtest/gtest.h>

#include <csignal>
#include <iomanip>
#include <sstream>

namespace {

using namespace runtime_test;

constexpr std::uint32_t sent_failed(std::uint32_t m) { return SCN_SEND_FAILED | m; }
constexpr std::uint32_t priority_is(std::uint32_t p) { return SCN_PRIORITY | p; }
constexpr std::uint32_t id_is(std::uint32_t id) { return SCN_ID | id; }
constexpr std::uint32_t timer_message(std::uint32_t slot) { return SCN_TIMER_MESSAGE + slot; }
constexpr std::uint32_t self = SCN_SELF;
constexpr std::uint32_t idle_program = 1;

struct Scenario {
    const char* name;
    std::vector<Program> programs;  // 0 boot, 1 the idle thread, then the scenario's own
    std::vector<std::uint32_t> expected;
};

std::string hex(const std::vector<std::uint32_t>& words) {
    std::ostringstream out;
    for (std::uint32_t w : words) out << std::hex << std::uppercase << w << ' ';
    return out.str();
}

const Scenario scenarios[] = {
    {"starting a higher priority thread switches to it, an equal one does not",
     {
         {create_started(0, 1, idle_program), create_started(1, 10, 2)},
         {idle()},
         // T1 (10)
         {log_tag(1), create(2, 20, 3), log_tag(2), start(2), log_tag(3), done()},
         // T2 (20): starts T3 at its own priority, so T3 waits until T2 ends
         {log_tag(10), create_started(3, 20, 4), log_tag(11)},
         // T3 (20)
         {log_tag(20)},
     },
     {1, 2, 10, 11, 20, 3}},

    {"a preempted thread goes back ahead of runnable threads of its own priority",
     {
         // Run queue after boot: T1 (10) ahead of T2 (10).
         {create_started(0, 1, idle_program), create_started(2, 10, 3), create_started(1, 10, 2)},
         {idle()},
         {log_tag(1), create_started(3, 20, 4), log_tag(2), done()},
         {log_tag(20)},
         {log_tag(30)},
     },
     {1, 30, 2}},

    {"threads the boot code starts run only after it, highest priority first",
     {
         {create_started(0, 1, idle_program), create_started(1, 5, 2), log_tag(100), create_started(2, 30, 3),
          log_tag(101)},
         {idle()},
         {log_tag(1), done()},
         {log_tag(2)},
     },
     {100, 101, 2, 1}},

    {"receivers wait by priority, among equals the one that waited last goes first",
     {
         // Run queue after boot: T3 (15) ahead of T2 (15), then T1 (10), T0.
         {make_queue(0, 1), create_started(0, 1, idle_program), create_started(1, 10, 2), create_started(2, 15, 3),
          create_started(3, 15, 4)},
         {idle()},
         // T1: each send makes the head receiver runnable, which preempts T1.
         {log_tag(10), send(0, 0x101, block), log_tag(11), send(0, 0x102, block), log_tag(12), done()},
         // T2 waits second, so it stands ahead of T3 and gets the first message.
         {log_tag(20), receive(0, block), log_tag(21)},
         {log_tag(30), receive(0, block), log_tag(31)},
     },
     {30, 20, 10, 0x101, 21, 11, 0x102, 31, 12}},

    {"a full queue blocks senders, fails non-blocking ones, and a jam is received first",
     {
         {make_queue(0, 2), make_queue(1, 1), create_started(0, 1, idle_program), create_started(1, 10, 2),
          create_started(2, 5, 3)},
         {idle()},
         // T1 (10) fills the queue and blocks sending 4; T2's receive frees a slot and
         // makes T1 runnable, which preempts T2 before T2 logs what it received.
         {send(0, 1, no_block), send(0, 2, no_block), send(0, 3, no_block), log_tag(10), send(0, 4, block),
          log_tag(11), jam(0, 5, no_block), receive(0, no_block), jam(0, 6, no_block), receive(0, no_block),
          receive(0, no_block), receive(0, no_block), log_tag(12), receive(1, block)},
         // T2 (5)
         {receive(0, block), log_tag(20), done()},
     },
     {sent_failed(3), 10, 11, sent_failed(5), 2, 6, 4, SCN_RECV_FAILED, 12, 1, 20}},

    {"priority changes reorder the run queue and yield the turn",
     {
         {make_queue(0, 1), create_started(0, 1, idle_program), create_started(1, 10, 2)},
         {idle()},
         // T1 (10): T2 raised above it takes the turn; T3 raised to 10 does not preempt.
         {create(2, 5, 3), start(2), create(3, 5, 4), start(3), log_priority(2), set_priority(2, 12), log_tag(11),
          set_priority(self, 10), log_priority(self), set_priority(3, 10), log_tag(12), receive(0, block)},
         // T2 lowers itself below T1 and gives up the turn.
         {log_tag(20), set_priority(self, 3), log_tag(21), done()},
         {log_tag(30)},
     },
     {priority_is(5), 20, 11, priority_is(10), 12, 30, 21}},

    {"raising a waiting thread moves it in the waiting list, a stopped one only changes",
     {
         {make_queue(0, 1), create_started(0, 1, idle_program), create_started(1, 20, 2)},
         {idle()},
         // T1 (20): T2 and T3 (25) block receiving, T3 ahead; raising T2 puts it first.
         // T4 (30) stops itself; raising it while stopped runs nothing.
         {create_started(2, 25, 3), create_started(3, 25, 4), set_priority(2, 26), create_started(4, 30, 5),
          set_priority(4, 40), log_priority(4), send(0, 0x111, no_block), send(0, 0x112, no_block), log_tag(11),
          start(4), log_tag(12), done()},
         {receive(0, block), log_tag(21)},
         {receive(0, block), log_tag(31)},
         {stop(self), log_tag(41)},
     },
     {priority_is(40), 0x111, 21, 0x112, 31, 11, 41, 12}},

    {"destroying a blocked thread, a stopped-and-restarted thread ending itself, an unstarted one",
     {
         {make_queue(0, 1), create_started(0, 1, idle_program), create_started(1, 10, 2)},
         {idle()},
         // T1 (10): the destroyed receiver must not take 0x77.
         {log_tag(10), create_started(2, 15, 3), log_tag(11), destroy(2), send(0, 0x77, no_block),
          receive(0, no_block), create_started(3, 12, 4), log_tag(12), start(3), log_tag(13), create(4, 20, 5),
          destroy(4), log_id(3), log_tag(14), done()},
         {log_tag(20), receive(0, block), log_tag(29)},
         {log_tag(30), stop(self), log_tag(31), destroy(self), log_tag(39)},
         {log_tag(99)},
     },
     {10, 20, 11, 0x77, 30, 12, 31, 13, id_is(3), 14}},

    {"starting a thread that is already runnable changes nothing",
     {
         {make_queue(0, 1), create_started(0, 1, idle_program), create_started(1, 10, 2)},
         {idle()},
         {create(2, 5, 3), start(2), start(2), create_started(3, 3, 4), log_tag(10), receive(0, block)},
         // After T2 ends the turn must reach T3, not a second copy of T2.
         {log_tag(20)},
         {log_tag(30), done()},
     },
     {10, 20, 30}},

    {"one-shot and repeating timers, and a timer stopped while the Timer Thread waits for it",
     {
         {make_queue(0, 8), create_started(0, 1, idle_program), create_started(1, 10, 2)},
         {idle()},
         // Timer 1 repeats every 40 ms (40, 80, 120); timer 0 fires once at 100 ms.
         // Timer 1 is stopped while pending; timer 2 is stopped at once; only timer 3 follows.
         {set_timer(0, 0, 100, 0), set_timer(1, 0, 0, 40), receive(0, block), receive(0, block), receive(0, block),
          receive(0, block), stop_timer(1), set_timer(2, 0, 30, 0), stop_timer(2), set_timer(3, 0, 60, 0),
          receive(0, block), log_tag(11), done()},
     },
     {timer_message(1), timer_message(1), timer_message(0), timer_message(1), timer_message(3), 11}},

    {"a send to a waiting receiver: a higher one runs at once, an equal or lower one when its turn comes",
     {
         {make_queue(0, 1), make_queue(1, 1), make_queue(2, 1), make_queue(3, 1), create_started(0, 1, idle_program),
          create_started(1, 10, 2)},
         {idle()},
         // T1 (10): T2, T3 and T4 start above it and block at once; then T2 drops to
         // T1's priority, T3 below it and T4 to 20. Only the send to T4 preempts; T1,
         // preempted, goes ahead of T2 and runs again when T4 ends.
         {create_started(2, 30, 3), create_started(3, 30, 4), create_started(4, 30, 5), set_priority(2, 10),
          set_priority(3, 5), set_priority(4, 20), log_tag(10), send(0, 0xA0, block), log_tag(11),
          send(1, 0xA1, block), log_tag(12), send(2, 0xA2, block), log_tag(13), receive(3, block)},
         {receive(0, block), log_tag(21)},
         {receive(1, block), log_tag(31), done()},
         {receive(2, block), log_tag(41)},
     },
     {10, 11, 12, 0xA2, 41, 13, 0xA0, 21, 0xA1, 31}},

    {"a host thread's message wakes a blocked receiver at the next drain, or through the idle thread",
     {
         {make_queue(0, 1), make_queue(1, 1), create_started(0, 1, idle_program), create_started(1, 10, 2)},
         {idle()},
         // T1 (10): its failing receive delivers 0x55, and T2 (20) takes the turn before
         // T1 sees the failure. Then T1 blocks with 0x66 waiting: only the idle thread
         // is left to deliver it.
         {create_started(2, 20, 3), log_tag(10), host_send(0, 0x55), log_tag(11), receive(1, no_block), log_tag(12),
          host_send(0, 0x66), receive(1, block)},
         {receive(0, block), log_tag(21), receive(0, block), log_tag(22), done()},
     },
     {10, 11, 0x55, 21, SCN_RECV_FAILED, 12, 0x66, 22}},

    {"threads made runnable at one priority take the turn last made first",
     {
         {create_started(0, 1, idle_program), create_started(1, 10, 2)},
         {idle()},
         // None preempts T1; when it ends the run queue holds T4, T3, T2 in that order.
         {create_started(2, 10, 3), create_started(3, 10, 4), create_started(4, 10, 5), log_tag(10)},
         {log_tag(20), done()},
         {log_tag(30)},
         {log_tag(40)},
     },
     {10, 40, 30, 20}},

    {"a host thread's send to a full queue is delivered once there is room",
     {
         {make_queue(0, 1), create_started(0, 1, idle_program), create_started(1, 10, 2)},
         {idle()},
         {send(0, 0x31, no_block), host_send(0, 0x32), receive(0, no_block), receive(0, block), log_tag(11), done()},
     },
     {0x31, 0x32, 11}},
};

void expect_expected_log(const Scenario& s, Build build) {
    const ScenarioRun run = run_scenario(s.programs, 10000, build);
    ASSERT_TRUE(run.completed) << s.name << ": " << run.failure;
    EXPECT_EQ(run.log, s.expected) << s.name << "\n  got      " << hex(run.log) << "\n  expected " << hex(s.expected);
}

class Scheduling : public ::testing::TestWithParam<std::size_t> {};

TEST_P(Scheduling, EventLogFollowsTheHandOverRules) { expect_expected_log(scenarios[GetParam()], Build::native); }

INSTANTIATE_TEST_SUITE_P(Scenarios, Scheduling, ::testing::Range<std::size_t>(0, std::size(scenarios)));

// The same scenarios run by the MIPS build of the scenario program, translated
// at build time: its calls of the console library reach the runtime's natives.
class TranslatedScheduling : public ::testing::TestWithParam<std::size_t> {};

TEST_P(TranslatedScheduling, EventLogFollowsTheHandOverRules) {
    expect_expected_log(scenarios[GetParam()], Build::translated);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, TranslatedScheduling, ::testing::Range<std::size_t>(0, std::size(scenarios)));

TEST(SchedulingFailure, HandingOverWithNoRunnableThreadEndsTheProcess) {
    // No idle thread: when T1 blocks nothing is left to run.
    const ScenarioRun run = run_scenario({
        {make_queue(0, 1), create_started(1, 10, 1)},
        {log_tag(1), receive(0, block), done()},
    });
    EXPECT_FALSE(run.completed);
    EXPECT_NE(run.failure.find("signal " + std::to_string(SIGABRT)), std::string::npos) << run.failure;
    EXPECT_NE(run.failure.find("No threads left to run!"), std::string::npos) << run.failure;
}

TEST(SchedulingFailure, BlockingInTheBootCodeIsReportedNotACrash) {
    // The boot code has no thread record: waiting on a queue must not touch guest address 0.
    for (const bool sending : {false, true}) {
        std::vector<Step> boot = {make_queue(0, 1), create_started(0, 1, idle_program)};
        if (sending) boot.push_back(send(0, 1, block));
        boot.push_back(sending ? send(0, 2, block) : receive(0, block));
        const ScenarioRun run = run_scenario({boot, {idle()}});
        EXPECT_FALSE(run.completed);
        EXPECT_EQ(run.failure.find("signal " + std::to_string(SIGSEGV)), std::string::npos) << run.failure;
        EXPECT_NE(run.failure.find("The boot code cannot wait"), std::string::npos) << sending << ": " << run.failure;
    }
}

} // namespace
