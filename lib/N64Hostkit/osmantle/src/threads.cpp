// Hand-over scheduling of game threads and the operations behind the console
// library's thread functions.
#include "osmantle/threads.h"

#include "mavlen_core/thread_entry.h"
#include "platform/thread_name.h"
#include "scheduler.h"

#include <stdexcept>

namespace osmantle {

namespace turn {
// Each host thread has its own copy. Until enter_boot_code or thread_body fills it in, it has no
// current thread and its run queue is the boot one.
constinit thread_local TurnState state __attribute__((tls_model("initial-exec")));

void no_threads_left() { throw std::runtime_error("No threads left to run!\n"); }
void boot_code_cannot_wait() { throw std::runtime_error("The boot code cannot wait: it has no thread of its own\n"); }
} // namespace turn

namespace {

using turn::await;

// Read by each new host thread as it names itself, so a later install does not rename threads that
// already run.
threads::ThreadsCallbacks installed_callbacks;

// Thread 0 stands for the caller. The boot code's current thread is 0 as well, so the result can
// still be 0 and callers must test for it.
std::uint32_t resolve(std::uint32_t thread) { return thread == 0 ? turn::state.current : thread; }

// The whole life of a game thread on its host thread: set up the turn state, report ready, wait
// for the first turn, run the entry function, pass the turn on and queue the context for the
// cleaner.
void thread_body(std::uint8_t* rdram, std::uint32_t thread, std::uint32_t entry, std::uint32_t arg,
                 GameThreadContext* context) {
    turn::state.current = thread;
    turn::state.runs_game_code = true;
    turn::state.context = context;
    turn::state.run_queue = &context->run_queue_head;
    if (installed_callbacks.thread_name) {
        name_host_thread(installed_callbacks.thread_name(
            reinterpret_cast<OSThread*>(mavlen::host_address(rdram, thread))));
    } else {
        name_host_thread("Game Thread " + std::to_string(mavlen::read_s32(rdram, thread + thread_field::id)));
    }
    set_host_thread_level(2);
    // The creator waits for this signal, so the record is read for the name above before the
    // creator can go on to change it.
    context->initialized_semaphore.signal();

    bool has_turn = true;
    try {
        await(rdram, context);
    } catch (const thread_terminated&) {
        // A thread terminated while waiting for its first turn never held it. It must skip both
        // the entry function and the hand-over, or two threads could run at once.
        has_turn = false;
    }
    if (has_turn) {
        // A thread that destroys itself unwinds to here by exception, so it ends the same way as
        // one whose entry function returns.
        try {
            mavlen::run_thread_entry(rdram, entry, mavlen::read_u32(rdram, thread + thread_field::stack_pointer), arg);
        } catch (const thread_terminated&) {
        }
        // Destroyed by another thread while it waited: that thread kept the turn.
        if (!context->destroyed.load(std::memory_order_acquire)) {
            // Cleared before the hand-over, while this thread still holds the turn: once others
            // run, starting or destroying this record must find no context.
            set_thread_context(rdram, thread, nullptr);
            hand_over(rdram);
        }
    }
    // The cleaner joins this host thread and deletes the context, so nothing may use the context
    // after this.
    queue_for_cleanup(context);
}

} // namespace

std::uint32_t current_thread() { return turn::state.current; }
bool runs_game_code() { return turn::state.runs_game_code; }

void make_runnable(std::uint8_t* rdram, std::uint32_t thread) { turn::make_runnable(rdram, thread); }

void release_thread(std::uint8_t* rdram, std::uint32_t thread) { turn::release(rdram, thread); }

void hand_over(std::uint8_t* rdram) { turn::hand_over(rdram); }

void block_current(std::uint8_t* rdram) { turn::block_current(rdram); }

void switch_to_thread(std::uint8_t* rdram, std::uint32_t thread) { turn::switch_to(rdram, thread); }

void preempt_check(std::uint8_t* rdram) { turn::preempt_check(rdram); }

// The new thread is in no list and stays parked until start_game_thread makes it runnable.
void create_game_thread(std::uint8_t* rdram, std::uint32_t thread, std::int32_t id, std::uint32_t entry,
                        std::uint32_t arg, std::uint32_t stack, std::int32_t priority) {
    mavlen::write_u32(rdram, thread + thread_field::next, 0);
    mavlen::write_u32(rdram, thread + thread_field::queue, 0);
    mavlen::write_u32(rdram, thread + thread_field::priority, static_cast<std::uint32_t>(priority));
    mavlen::write_u32(rdram, thread + thread_field::id, static_cast<std::uint32_t>(id));
    mavlen::write_u16(rdram, thread + thread_field::started, 0);
    // The first frame starts 16 bytes below the given stack top: 0x80200000 gives 0x801FFFF0.
    mavlen::write_u32(rdram, thread + thread_field::stack_pointer, stack - 16);
    auto* context = new GameThreadContext();
    set_thread_context(rdram, thread, context);
    context->host_thread = std::thread(thread_body, rdram, thread, entry, arg, context);
    context->initialized_semaphore.wait();
}

void start_game_thread(std::uint8_t* rdram, std::uint32_t thread) {
    // Starting the running thread, one already in a list or one that has ended
    // would corrupt the lists or hand the turn to nobody.
    if (thread == turn::state.current || mavlen::read_u32(rdram, thread + thread_field::queue) != 0 ||
        thread_context(rdram, thread) == nullptr) {
        return;
    }
    make_runnable(rdram, thread);
    preempt_check(rdram);
}

void stop_current_thread(std::uint8_t* rdram, std::uint32_t thread) {
    if (thread == 0 || thread == turn::state.current) block_current(rdram);
}

// Destroying the caller does not return: the exception unwinds to thread_body, which hands the
// turn on. Another thread is unlinked and woken so that it unwinds on its own host thread, while
// the caller keeps the turn.
void destroy_game_thread(std::uint8_t* rdram, std::uint32_t thread) {
    if (thread == 0 || thread == turn::state.current) throw thread_terminated();
    if (mavlen::read_u16(rdram, thread + thread_field::started) != 0) {
        thread_list_remove(rdram, mavlen::read_u32(rdram, thread + thread_field::queue), thread);
    }
    GameThreadContext* context = thread_context(rdram, thread);
    // The thread has already ended or been destroyed, so a second destroy does nothing more.
    if (context == nullptr) return;
    set_thread_context(rdram, thread, nullptr);
    // The flag must be set before the signal, since the woken thread uses it to tell that the turn
    // is not its own to hand over. The signal comes last because the cleaner may free the context
    // soon after.
    context->destroyed.store(true, std::memory_order_release);
    context->run_semaphore.signal();
}

void set_thread_priority(std::uint8_t* rdram, std::uint32_t thread, std::int32_t priority) {
    thread = resolve(thread);
    if (thread == 0) return;
    // An unchanged priority keeps the thread's place in its list and skips the preemption check.
    if (thread_priority(rdram, thread) == priority) return;
    mavlen::write_u32(rdram, thread + thread_field::priority, static_cast<std::uint32_t>(priority));
    const std::uint32_t queue = mavlen::read_u32(rdram, thread + thread_field::queue);
    // Lists are ordered by priority, so a queued thread has to be taken out and put back. With 30,
    // 20, 10, raising the last to 25 gives 30, 25, 20. Removal searches by address, so the
    // priority already written above does not disturb it.
    if (thread != turn::state.current && mavlen::read_u16(rdram, thread + thread_field::started) != 0 && queue != 0) {
        thread_list_remove(rdram, queue, thread);
        thread_list_insert(rdram, queue, thread);
    }
    preempt_check(rdram);
}

std::int32_t get_thread_priority(std::uint8_t* rdram, std::uint32_t thread) {
    thread = resolve(thread);
    return thread == 0 ? 0 : thread_priority(rdram, thread);
}

std::int32_t get_thread_id(std::uint8_t* rdram, std::uint32_t thread) {
    thread = resolve(thread);
    return thread == 0 ? 0 : mavlen::read_s32(rdram, thread + thread_field::id);
}

// The boot code holds the turn without a game thread or context, so it needs a run queue head of
// its own for the threads it starts.
void enter_boot_code() {
    turn::state.current = 0;
    turn::state.context = nullptr;
    turn::state.run_queue = &lists::boot_run_queue_head.word;
    turn::state.runs_game_code = true;
}

void leave_boot_code(std::uint8_t* rdram) {
    if (!thread_list_is_empty(rdram, run_queue)) {
        hand_over(rdram);
        // The run queue went with the turn; a later boot starts from an empty one.
        lists::boot_run_queue_head.word = 0;
    }
    turn::state.runs_game_code = false;
}

void name_host_thread(const std::string& name) { platform::set_current_thread_name(name); }

void set_host_thread_level(int level) {
    if (level > 4) throw std::runtime_error("Invalid thread priority!");
}

namespace threads {
void install_callbacks(const ThreadsCallbacks& callbacks) { installed_callbacks = callbacks; }
} // namespace threads

} // namespace osmantle
