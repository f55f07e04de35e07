#pragma once
// The semaphore header relies on the queue header for its macros.
#include <concurrentqueue/blockingconcurrentqueue.h>

#include <atomic>
#include <thread>

namespace osmantle {

// The host side of one game thread. A cache line of its own: the run semaphore
// is spun on while the thread waits, and a neighbour on the heap that another
// thread writes would slow every hand-over to it.
struct alignas(64) GameThreadContext {
    std::thread host_thread;
    // Waited on whenever the thread does not hold the turn.
    moodycamel::LightweightSemaphore run_semaphore{0, 10000};
    // Released by the new host thread once it is ready.
    moodycamel::LightweightSemaphore initialized_semaphore{0, 10000};
    // Set before the run semaphore is released for a destroyed thread, so that
    // the woken thread learns it without reading emulated RAM outside the turn.
    std::atomic<bool> destroyed{false};
};

} // namespace osmantle
