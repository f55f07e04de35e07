#pragma once
// The semaphore header relies on the queue header for its macros.
#include <concurrentqueue/blockingconcurrentqueue.h>

#include "guest_records.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace osmantle {

// Asks for a cache line that this core is about to write, without waiting
// for it, so that several such lines travel at once.
inline void prefetch_for_write(const volatile void* p) {
#if defined(__x86_64__) || defined(__i386__)
    // PREFETCHW; older cores without it run it as a no-op.
    asm volatile("prefetchw %0" : : "m"(*static_cast<const volatile char*>(p)));
#else
    __builtin_prefetch(const_cast<const void*>(p), 1);
#endif
}

// The host side of one game thread, on cache lines of its own: the run
// semaphore is spun on while the thread waits, and a neighbour on the heap
// that another thread writes would slow every hand-over to it.
struct alignas(64) GameThreadContext {
    // Waited on whenever the thread does not hold the turn (wait_for_turn).
    moodycamel::LightweightSemaphore run_semaphore{0, 0};
    // Written by the thread that releases this one, just before the release:
    // guest addresses it has just written (its own record, the message queue
    // record and the message slot it touched last; 0 for none). The woken
    // thread asks for them at once: they are what it is most likely to read
    // next, and fetching them one miss after another is most of a hand-over
    // between cores. On the semaphore's line, which the release takes anyway.
    std::atomic<std::uint32_t> release_hints[3] = {};
    // The run queue's head word while this thread holds the turn: the
    // releasing thread copies its own here before the release, so the word
    // arrives with the wake instead of as one more line from the other core.
    // Only the thread holding the turn reads or writes it; the release and the
    // wake order the copy.
    LinkWord run_queue_head = 0;
    // Set before the run semaphore is released for a destroyed thread, so that
    // the woken thread learns it without reading emulated RAM outside the turn.
    std::atomic<bool> destroyed{false};
    std::thread host_thread;
    // Released by the new host thread once it is ready.
    moodycamel::LightweightSemaphore initialized_semaphore{0, 10000};

    // The thread holding the turn often hands it back within a microsecond
    // or two, so the wait spins first, yielding now and then: when the
    // scheduler has put both threads on one CPU, a plain spin only keeps the
    // other from running until the spin gives up, which made every hand-over
    // cost the whole spin. Waits that last sleep.
    //
    // The spin asks for the semaphore's line with intent to write: a plain
    // load would fetch it shared after the release, and taking the count
    // would then need it a second time from the releasing core. The clock is
    // first read at the first yield, keeping it off the quick path.
    void wait_for_turn() {
        std::chrono::steady_clock::time_point start;
        for (int i = 1;; ++i) {
            prefetch_for_write(&run_semaphore);
            if (run_semaphore.tryWait()) return;
            spin_pause();
            if (i % kSpinsPerYield != 0) continue;
            std::this_thread::yield();
            const auto now = std::chrono::steady_clock::now();
            if (i == kSpinsPerYield) {
                start = now;
            } else if (now - start > kSpinTime) {
                break;
            }
        }
        run_semaphore.wait();
    }

private:
    static constexpr int kSpinsPerYield = 64;
    static constexpr std::chrono::microseconds kSpinTime{50};
    static void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#else
        std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
    }
};

static_assert(offsetof(GameThreadContext, release_hints) + sizeof(GameThreadContext::release_hints) <= 64 &&
                  offsetof(GameThreadContext, run_queue_head) + sizeof(GameThreadContext::run_queue_head) <= 64,
              "the release hints and the run queue's head share the run semaphore's cache line");

} // namespace osmantle
