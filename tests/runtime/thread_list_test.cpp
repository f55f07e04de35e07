// The priority-ordered thread lists that the run queue and message queues share.
#include "mavlen_core/rdram.h"
#include "osmantle/threads.h"
#include "support/emulated_ram.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace osmantle;

constexpr std::uint32_t kHead = 0x80400000;  // a list head word inside a queue record
constexpr std::uint32_t kThreads = 0x80401000;

// Records lie 0x100 bytes apart: thread 2 is at 0x80401200.
std::uint32_t thread_at(int n) { return kThreads + 0x100u * static_cast<std::uint32_t>(n); }

struct ThreadLists : ::testing::Test {
    std::uint8_t* rdram = runtime_test::emulated_ram();
    void SetUp() override { mavlen::write_u32(rdram, kHead, 0); }
    void make(int n, std::int32_t priority) {
        mavlen::write_u32(rdram, thread_at(n) + thread_field::priority, static_cast<std::uint32_t>(priority));
        // A junk link, so a test that finds 0 at the tail knows the insert wrote it.
        mavlen::write_u32(rdram, thread_at(n) + thread_field::next, 0xDEAD);
    }
    std::vector<int> order(std::uint32_t list) {
        std::vector<int> out;
        // Follows the link through the first word of each record, so it relies on the next field
        // being at offset 0. A list ends at 0.
        for (std::uint32_t t = thread_list_head(rdram, list); t != 0; t = mavlen::read_u32(rdram, t)) {
            // Reverses thread_at: 0x80401300 gives back 3.
            out.push_back(static_cast<int>((t - kThreads) / 0x100));
        }
        return out;
    }
};

TEST_F(ThreadLists, InsertGoesAheadOfEqualPriorities) {
    make(1, 10);
    make(2, 20);
    make(3, 10);
    make(4, 5);
    make(5, 20);
    for (int n : {1, 2, 3, 4, 5}) thread_list_insert(rdram, kHead, thread_at(n));
    // Step by step: 1, then 2 1, then 2 3 1, then 2 3 1 4, and finally 5 2 3 1 4. Each newcomer
    // stops ahead of the first thread whose priority is not higher than its own.
    EXPECT_EQ(order(kHead), (std::vector<int>{5, 2, 3, 1, 4}));
    EXPECT_EQ(mavlen::read_u32(rdram, thread_at(4) + thread_field::next), 0u);
    EXPECT_EQ(mavlen::read_u32(rdram, thread_at(3) + thread_field::queue), kHead);
}

TEST_F(ThreadLists, PopAndRemove) {
    make(1, 3);
    make(2, 2);
    make(3, 1);
    for (int n : {1, 2, 3}) thread_list_insert(rdram, kHead, thread_at(n));
    EXPECT_TRUE(thread_list_remove(rdram, kHead, thread_at(2)));
    EXPECT_EQ(order(kHead), (std::vector<int>{1, 3}));
    // Removing a thread that is no longer linked, or naming list 0, returns false and leaves the
    // list as it was.
    EXPECT_FALSE(thread_list_remove(rdram, kHead, thread_at(2)));
    EXPECT_FALSE(thread_list_remove(rdram, 0, thread_at(1)));
    EXPECT_EQ(order(kHead), (std::vector<int>{1, 3}));
    EXPECT_EQ(thread_list_pop(rdram, kHead), thread_at(1));
    // Popping also clears the thread's record of which list holds it.
    EXPECT_EQ(mavlen::read_u32(rdram, thread_at(1) + thread_field::queue), 0u);
    EXPECT_TRUE(thread_list_remove(rdram, kHead, thread_at(3)));
    EXPECT_TRUE(thread_list_is_empty(rdram, kHead));
    EXPECT_EQ(thread_list_pop(rdram, kHead), 0u);
}

TEST_F(ThreadLists, TheRunQueueHeadIsHostMemory) {
    make(1, 7);
    make(2, 9);
    thread_list_insert(rdram, run_queue, thread_at(1));
    thread_list_insert(rdram, run_queue, thread_at(2));
    EXPECT_EQ(order(run_queue), (std::vector<int>{2, 1}));
    // The thread stores the run_queue value itself, just as it stores the address of a guest list.
    EXPECT_EQ(mavlen::read_u32(rdram, thread_at(1) + thread_field::queue), run_queue);
    EXPECT_EQ(thread_list_pop(rdram, run_queue), thread_at(2));
    EXPECT_EQ(thread_list_pop(rdram, run_queue), thread_at(1));
    // SetUp clears kHead alone, so the test drains the run queue before it ends.
    EXPECT_TRUE(thread_list_is_empty(rdram, run_queue));
}

// Levels 1 to 4 are what the layer's own threads set when they start (the
// layer and scheduling tests start every one of them).
TEST(HostThreads, LevelsAboveFourAreRejected) {
    EXPECT_THROW(
        {
            try {
                set_host_thread_level(5);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Invalid thread priority!");
                // Rethrown so that EXPECT_THROW can check the type once the text has been
                // compared.
                throw;
            }
        },
        std::runtime_error);
}

} // namespace
