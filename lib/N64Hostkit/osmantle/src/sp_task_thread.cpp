// The SP Task Thread: runs the game's signal-processor tasks other than
// graphics (audio) through the RSP callbacks, one at a time.
#include "layer_threads.h"
#include "osmantle/callbacks.h"
#include "mavlen_core/error_handling.h"
#include "osmantle/events.h"
#include "osmantle/threads.h"

#include <concurrentqueue/blockingconcurrentqueue.h>

#include <cstdio>
#include <thread>

namespace osmantle {
namespace {

// Host pointers to the game's records; null ends the thread.
moodycamel::BlockingConcurrentQueue<const OSTask*>& sp_tasks() {
    static auto* queue = new moodycamel::BlockingConcurrentQueue<const OSTask*>();
    return *queue;
}

std::thread sp_task_thread;
moodycamel::LightweightSemaphore sp_task_ready{0, 10000};

void sp_task_thread_body(std::uint8_t* rdram) {
    name_host_thread("SP Task Thread");
    set_host_thread_level(1);
    sp_task_ready.signal();
    const auto run_task = installed_callbacks().rsp.run_task;
    for (;;) {
        const OSTask* task = nullptr;
        sp_tasks().wait_dequeue(task);
        if (task == nullptr) return;
        // A missing runner fails like a task it could not run, rather than crashing.
        if (run_task != nullptr && run_task(rdram, task)) {
            post_sp_event();
            continue;
        }
        std::fprintf(stderr, "Failed to execute task type: %u\n", task->t.type);
        error_handling::fatal_exit(__FILE__, __LINE__, "task_thread_func", 1);
    }
}

} // namespace

void enqueue_sp_task(const OSTask* task) { sp_tasks().enqueue(task); }

void start_sp_task_thread(std::uint8_t* rdram) { sp_task_thread = std::thread(sp_task_thread_body, rdram); }

void wait_for_sp_task_ready() { sp_task_ready.wait(); }

void stop_sp_task_thread() {
    if (!sp_task_thread.joinable()) return;
    enqueue_sp_task(nullptr);
    sp_task_thread.join();
}

} // namespace osmantle
