#pragma once
// The semaphore header relies on the queue header for its macros.
#include <concurrentqueue/blockingconcurrentqueue.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace osmantle {

// The host side of one game thread. A cache line of its own: the run semaphore
// is spun on while the thread waits, and a neighbour on the heap that another
// thread writes would slow every hand-over to it.
struct alignas(64) GameThreadContext {
    std::thread host_thread;
    // Waited on whenever the thread does not hold the turn (wait_for_turn).
    moodycamel::LightweightSemaphore run_semaphore{0, 0};
    // Released by the new host thread once it is ready.
    moodycamel::LightweightSemaphore initialized_semaphore{0, 10000};
    // Set before the run semaphore is released for a destroyed thread, so that
    // the woken thread learns it without reading emulated RAM outside the turn.
    std::atomic<bool> destroyed{false};

    // The thread holding the turn often hands it back within a microsecond
    // or two, so the wait spins first, yielding now and then: when the
    // scheduler has put both threads on one CPU, a plain spin only keeps the
    // other from running until the spin gives up, which made every hand-over
    // cost the whole spin. Waits that last sleep.
    void wait_for_turn() {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 1;; ++i) {
            if (run_semaphore.tryWait()) return;
            spin_pause();
            if (i % kSpinsPerYield != 0) continue;
            std::this_thread::yield();
            if (std::chrono::steady_clock::now() - start > kSpinTime) break;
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

} // namespace osmantle
