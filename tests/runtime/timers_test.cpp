// The count register and the Timer Thread's ordering.
#include "mavlen_core/rdram.h"
#include "osmantle/message_queues.h"
#include "osmantle/timers.h"
#include "osmantle/ultra.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono;

TEST(Count, RunsAt46875MHzAgainstTheSteadyClock) {
    const auto t0 = steady_clock::now();
    const std::uint64_t c0 = osmantle::current_count();
    std::this_thread::sleep_for(milliseconds(200));
    const std::uint64_t c1 = osmantle::current_count();
    const auto t1 = steady_clock::now();
    const double seconds = duration<double>(t1 - t0).count();
    const double rate = static_cast<double>(c1 - c0) / seconds;
    EXPECT_NEAR(rate, 46.875e6, 46.875e6 * 0.01);
    // The reverse conversion lands on the same moment, to a microsecond.
    const auto back = osmantle::count_to_time_point(c1);
    EXPECT_LE(std::chrono::abs(back - (osmantle::start_time() + microseconds(c1 * 1000 / 46875))), microseconds(1));
    EXPECT_LE(back, t1);
}

TEST(Count, GetCountWrapsAndGetTimeFollowsSetTime) {
    mavlen_context ctx;
    mavlen_init_context(&ctx);
    osGetCount_mavlen(nullptr, &ctx);
    EXPECT_EQ(ctx.r2 >> 32, 0u);  // zero-extended low word of the count
    ctx.r4 = 0;
    ctx.r5 = 0;
    osSetTime_mavlen(nullptr, &ctx);
    std::this_thread::sleep_for(milliseconds(20));
    osGetTime_mavlen(nullptr, &ctx);
    const std::uint64_t time = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(ctx.r2)) << 32) |
                               static_cast<std::uint32_t>(ctx.r3);
    EXPECT_GE(time, 20u * 46875);
    EXPECT_LT(time, 2000u * 46875);
    // 2^32 + 5 counts set as the time: the high half comes back in r2.
    ctx.r4 = 1;
    ctx.r5 = 5;
    osSetTime_mavlen(nullptr, &ctx);
    osGetTime_mavlen(nullptr, &ctx);
    EXPECT_EQ(ctx.r2, 1u);
}

constexpr std::uint32_t kQueue = 0x80300000;
constexpr std::uint32_t kMessages = 0x80300100;

// Messages the child's queue received, in order, after the timers had time to fire.
std::vector<std::uint32_t> received_after(int wait_ms, const std::function<void(std::uint8_t*)>& arm) {
    auto r = runtime_test::run_in_child([&] {
        std::uint8_t* rdram = mavlen::reserve_rdram();
        osmantle::create_message_queue(rdram, kQueue, kMessages, 8);
        osmantle::start_timer_thread(rdram);
        arm(rdram);
        std::this_thread::sleep_for(milliseconds(wait_ms));
        // Nothing else runs game code in this process, so this thread may deliver.
        osmantle::drain_external_messages(rdram);
        std::uint32_t message = 0;
        while (osmantle::mq_receive(rdram, kQueue, 0x80300200, false)) {
            message = mavlen::read_u32(rdram, 0x80300200);
            std::printf("%08X\n", message);
        }
    });
    std::vector<std::uint32_t> out;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) out.push_back(static_cast<std::uint32_t>(std::stoul(line, nullptr, 16)));
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // a sanitizer report would land here
    return out;
}

TEST(TimerThread, EqualExpiriesFireInRecordAddressOrder) {
    const auto got = received_after(80, [](std::uint8_t*) {
        const std::uint64_t value = osmantle::current_count() + 20 * 46875;
        osmantle::add_timer({0x80310060, value, 0, kQueue, 3});
        osmantle::add_timer({0x80310020, value, 0, kQueue, 1});
        osmantle::add_timer({0x80310040, value, 0, kQueue, 2});
        osmantle::add_timer({0x80310080, value - 10 * 46875, 0, kQueue, 0});
    });
    EXPECT_EQ(got, (std::vector<std::uint32_t>{0, 1, 2, 3}));
}

TEST(TimerThread, StoppingTheTimerItWaitsForPreventsIt) {
    const auto got = received_after(120, [](std::uint8_t*) {
        const std::uint64_t now = osmantle::current_count();
        osmantle::add_timer({0x80310020, now + 50 * 46875, 0, kQueue, 1});
        osmantle::add_timer({0x80310040, now + 80 * 46875, 0, kQueue, 2});
        std::this_thread::sleep_for(milliseconds(10));  // the thread now waits for the first
        osmantle::remove_timer(0x80310020);
        osmantle::remove_timer(0x80310060);  // not pending: nothing
    });
    EXPECT_EQ(got, (std::vector<std::uint32_t>{2}));
}

TEST(TimerThread, RewritingARecordWhilePendingKeepsTheArmedExpiry) {
    const auto got = received_after(100, [](std::uint8_t* rdram) {
        const std::uint64_t now = osmantle::current_count();
        osmantle::add_timer({0x80310020, now + 40 * 46875, 0, kQueue, 1});
        osmantle::add_timer({0x80310040, now + 20 * 46875, 0, kQueue, 2});
        // The game reuses the first record's memory while it is pending.
        mavlen::write_native_u64(rdram, 0x80310020 + osmantle::timer_field::value, 0);
        mavlen::write_u32(rdram, 0x80310020 + osmantle::timer_field::queue, 0);
    });
    EXPECT_EQ(got, (std::vector<std::uint32_t>{2, 1}));
}

TEST(TimerThread, SettingAPendingTimerAgainReArmsIt) {
    const auto got = received_after(120, [](std::uint8_t*) {
        const std::uint64_t now = osmantle::current_count();
        osmantle::add_timer({0x80310020, now + 30 * 46875, 0, kQueue, 1});
        osmantle::add_timer({0x80310040, now + 60 * 46875, 0, kQueue, 2});
        std::this_thread::sleep_for(milliseconds(5));  // the thread now waits for the first
        // Re-set: the first now expires after the second, with its new message; the old expiry is gone.
        osmantle::add_timer({0x80310020, now + 90 * 46875, 0, kQueue, 9});
    });
    EXPECT_EQ(got, (std::vector<std::uint32_t>{2, 9}));
}

TEST(TimerThread, SetTimerArmsFromCountdownOrInterval) {
    const auto got = received_after(150, [](std::uint8_t* rdram) {
        mavlen_context ctx;
        mavlen_init_context(&ctx);
        ctx.r29 = 0x80320000;
        auto arm = [&](std::uint32_t timer, std::uint64_t countdown, std::uint64_t interval, std::uint32_t message) {
            ctx.r4 = timer;
            ctx.r6 = countdown >> 32;
            ctx.r7 = static_cast<std::uint32_t>(countdown);
            mavlen::write_u32(rdram, 0x80320010, static_cast<std::uint32_t>(interval >> 32));
            mavlen::write_u32(rdram, 0x80320014, static_cast<std::uint32_t>(interval));
            mavlen::write_u32(rdram, 0x80320018, kQueue);
            mavlen::write_u32(rdram, 0x8032001C, message);
            osSetTimer_mavlen(rdram, &ctx);
            EXPECT_EQ(ctx.r2, 0u);
            EXPECT_EQ(mavlen::read_native_u64(rdram, timer + osmantle::timer_field::interval), interval);
        };
        arm(0x80310020, 0, 60 * 46875, 7);  // no countdown: first expiry after one interval, then again at 120
        arm(0x80310040, 90 * 46875, 0, 8);  // one-shot at 90
        arm(0x80310060, 30 * 46875, 0, 9);  // one-shot at 30
    });
    EXPECT_EQ(got, (std::vector<std::uint32_t>{9, 7, 8, 7}));
}

} // namespace
