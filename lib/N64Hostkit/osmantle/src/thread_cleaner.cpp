// Joins the host threads of finished game threads and frees their contexts.
#include "game_thread_context.h"
#include "mavlen_core/game_status.h"
#include "osmantle/threads.h"

#include <concurrentqueue/blockingconcurrentqueue.h>

namespace osmantle {
namespace {

// Never destroyed: game threads, which are not joined, may still finish at exit.
moodycamel::BlockingConcurrentQueue<GameThreadContext*>& cleanup_queue() {
    static auto* queue = new moodycamel::BlockingConcurrentQueue<GameThreadContext*>();
    return *queue;
}

std::thread cleaner;

void clean(GameThreadContext* context) {
    if (context->host_thread.joinable()) context->host_thread.join();
    delete context;
}

} // namespace

void queue_for_cleanup(GameThreadContext* context) { cleanup_queue().enqueue(context); }

void start_thread_cleaner() {
    cleaner = std::thread([] {
        while (!mavlen::exit_flag.load()) {
            GameThreadContext* context = nullptr;
            if (cleanup_queue().wait_dequeue_timed(context, std::chrono::milliseconds(10))) clean(context);
        }
    });
}

void join_thread_cleaner() {
    if (cleaner.joinable()) cleaner.join();
}

} // namespace osmantle
