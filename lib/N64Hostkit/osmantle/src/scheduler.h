#pragma once
// The hand-over operations, inline for the message queues: one round trip
// between two game threads runs a dozen of them, and each is only a few loads
// and stores of the thread records. The public functions in threads.h forward here.
#include "game_thread_context.h"
#include "guest_records.h"
#include "thread_list.h"

namespace osmantle::turn {

// Per host thread: the game thread it runs (0 for the boot code), whether it runs
// game code, and its own context, kept on the host so that waiting for the turn
// never reads emulated RAM.
extern constinit thread_local std::uint32_t current;
extern constinit thread_local bool runs_game_code;
extern constinit thread_local GameThreadContext* context;

[[noreturn]] void no_threads_left();
[[noreturn]] void boot_code_cannot_wait();

inline void make_runnable(std::uint8_t* rdram, std::uint32_t thread) {
    lists::insert(rdram, run_queue, thread);
    mavlen::write_u16(rdram, thread + thread_field::started, 1);
}

// The message queue record and the slot the thread holding the turn wrote
// last, for the release hints (GameThreadContext).
extern constinit thread_local std::uint32_t last_queue;
extern constinit thread_local std::uint32_t last_slot;

inline void release(std::uint8_t* rdram, std::uint32_t thread) {
    GameThreadContext* c = thread_context(rdram, thread);
    if (c == nullptr) return;
    c->release_hints[0].store(current, std::memory_order_relaxed);
    c->release_hints[1].store(last_queue, std::memory_order_relaxed);
    c->release_hints[2].store(last_slot, std::memory_order_relaxed);
    c->run_semaphore.signal();
}

inline void prefetch_guest(std::uint8_t* rdram, std::uint32_t address) {
    if (address != 0) prefetch_for_write(mavlen::host_address(rdram, address));
}

// Waits for the turn. On waking, asks at once for the lines that the releasing
// thread has just written and that this one is likely to touch next: its own
// record, the run queue's head, the release hints, the queue and slot it
// wrote itself last (threads repeat themselves), and `also`, a guest address
// the caller reads first (0 for none). Their misses then overlap instead of
// following one another. Only hints: what is read and written stays the same.
inline void await(std::uint8_t* rdram, GameThreadContext* c, std::uint32_t also = 0) {
    c->wait_for_turn();
    prefetch_guest(rdram, current);
    prefetch_for_write(&lists::run_queue_head);
    prefetch_guest(rdram, also);
    prefetch_guest(rdram, last_queue);
    prefetch_guest(rdram, last_slot);
    for (const auto& hint : c->release_hints) prefetch_guest(rdram, hint.load(std::memory_order_relaxed));
    if (c->destroyed.load(std::memory_order_acquire)) throw thread_terminated();
}

inline GameThreadContext* own_context() {
    if (context == nullptr) boot_code_cannot_wait();
    return context;
}

inline void hand_over(std::uint8_t* rdram) {
    const std::uint32_t next = lists::pop(rdram, run_queue);
    if (next == 0) no_threads_left();
    release(rdram, next);
}

inline void block_current(std::uint8_t* rdram, std::uint32_t touched_on_waking = 0) {
    GameThreadContext* c = own_context();
    hand_over(rdram);
    await(rdram, c, touched_on_waking);
}

inline void switch_to(std::uint8_t* rdram, std::uint32_t thread) {
    GameThreadContext* c = own_context();
    release(rdram, thread);
    await(rdram, c);
}

inline void preempt_check(std::uint8_t* rdram) {
    // The boot code keeps the turn until it leaves.
    const std::uint32_t self = current;
    if (self == 0) return;
    const std::uint32_t head = lists::head(rdram, run_queue);
    if (head == 0 || thread_priority(rdram, head) <= thread_priority(rdram, self)) return;
    lists::pop(rdram, run_queue);
    make_runnable(rdram, self);
    switch_to(rdram, head);
}

// make_runnable(woken) (unless 0), then preempt_check, in one step where they
// would only undo each other: when `woken` outranks the running thread and
// nothing in the run queue outranks `woken`, the insert would put it at the
// head (it goes before the first thread of no higher priority) and the check
// would pop it straight back off. Its record is left as that pair leaves it.
[[gnu::always_inline]] inline void wake_and_preempt(std::uint8_t* rdram, std::uint32_t woken) {
    const std::uint32_t self = current;
    if (woken != 0 && self != 0) {
        const std::int32_t priority = thread_priority(rdram, woken);
        const std::uint32_t head = lists::head(rdram, run_queue);
        if (priority > thread_priority(rdram, self) && (head == 0 || thread_priority(rdram, head) <= priority)) {
            mavlen::write_u32(rdram, woken + thread_field::next, head);
            mavlen::write_u32(rdram, woken + thread_field::queue, 0);
            mavlen::write_u16(rdram, woken + thread_field::started, 1);
            make_runnable(rdram, self);
            switch_to(rdram, woken);
            return;
        }
    }
    if (woken != 0) make_runnable(rdram, woken);
    preempt_check(rdram);
}

} // namespace osmantle::turn
