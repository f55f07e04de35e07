#pragma once
// The hand-over operations, inline for the message queues: one round trip
// between two game threads runs a dozen of them, and each is only a few loads
// and stores of the thread records. The public functions in threads.h forward here.
#include "game_thread_context.h"
#include "guest_records.h"
#include "thread_list.h"
#include "turn_state.h"

namespace osmantle::turn {

[[noreturn]] void no_threads_left();
[[noreturn]] void boot_code_cannot_wait();

inline void make_runnable(std::uint8_t* rdram, std::uint32_t thread) {
    lists::insert_at(rdram, state.run_queue, run_queue, thread);
    GuestRecord(rdram, thread).set_u16(thread_field::started, 1);
}

inline void release(std::uint8_t* rdram, std::uint32_t thread) {
    auto* c = reinterpret_cast<GameThreadContext*>(GuestRecord(rdram, thread).native_u64(thread_field::context));
    if (c == nullptr) return;
    c->release_hints[0].store(state.current, std::memory_order_relaxed);
    c->release_hints[1].store(state.last_queue, std::memory_order_relaxed);
    c->release_hints[2].store(state.last_slot, std::memory_order_relaxed);
    c->run_queue_head = *state.run_queue;
    c->run_semaphore.signal();
}

// Without a branch: a guest address of 0 (no hint yet) names an unmapped
// page, and a prefetch never faults.
inline void prefetch_guest(std::uint8_t* rdram, std::uint32_t address) {
    prefetch_for_write(mavlen::host_address(rdram, address));
}

// Waits for the turn. On waking, asks at once for the lines that the releasing
// thread has just written and that this one is likely to touch next: its own
// record, the release hints, the queue and slot it wrote itself last (threads
// repeat themselves), and `also`, a guest address the caller reads first (0 for
// none). Their misses then overlap instead of following one another. Only
// hints: what is read and written stays the same. (The run queue's head came
// with the wake, on the semaphore's line.)
inline void await(std::uint8_t* rdram, GameThreadContext* c, std::uint32_t also = 0) {
    c->wait_for_turn();
    prefetch_guest(rdram, state.current);
    if (also != 0) prefetch_guest(rdram, also);
    prefetch_guest(rdram, state.last_queue);
    prefetch_guest(rdram, state.last_slot);
    prefetch_guest(rdram, c->release_hints[0].load(std::memory_order_relaxed));
    prefetch_guest(rdram, c->release_hints[1].load(std::memory_order_relaxed));
    prefetch_guest(rdram, c->release_hints[2].load(std::memory_order_relaxed));
    if (c->destroyed.load(std::memory_order_acquire)) throw thread_terminated();
}

inline GameThreadContext* own_context() {
    GameThreadContext* c = state.context;
    if (c == nullptr) boot_code_cannot_wait();
    return c;
}

inline void hand_over(std::uint8_t* rdram) {
    const std::uint32_t next = lists::pop_at(rdram, state.run_queue);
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
    const std::uint32_t self = state.current;
    if (self == 0) return;
    LinkWord* run_queue_head = state.run_queue;
    const std::uint32_t head = *run_queue_head;
    if (head == 0) return;
    const GuestRecord h(rdram, head);
    if (h.s32(thread_field::priority) <= GuestRecord(rdram, self).s32(thread_field::priority)) return;
    *run_queue_head = h.u32(thread_field::next);
    h.set_u32(thread_field::queue, 0);
    make_runnable(rdram, self);
    switch_to(rdram, head);
}

// make_runnable(woken) (unless 0), then preempt_check, in one step where they
// would only undo each other: when `woken` outranks the running thread and
// nothing in the run queue outranks `woken`, the insert would put it at the
// head (it goes before the first thread of no higher priority) and the check
// would pop it straight back off. Its record is left as that pair leaves it.
[[gnu::always_inline]] inline void wake_and_preempt(std::uint8_t* rdram, std::uint32_t woken) {
    const std::uint32_t self = state.current;
    if (woken != 0 && self != 0) {
        const GuestRecord w(rdram, woken);
        const std::int32_t priority = w.s32(thread_field::priority);
        const std::uint32_t head = *state.run_queue;
        if (priority > GuestRecord(rdram, self).s32(thread_field::priority) &&
            (head == 0 || GuestRecord(rdram, head).s32(thread_field::priority) <= priority)) {
            w.set_u32(thread_field::next, head);
            w.set_u32(thread_field::queue, 0);
            w.set_u16(thread_field::started, 1);
            make_runnable(rdram, self);
            switch_to(rdram, woken);
            return;
        }
    }
    if (woken != 0) make_runnable(rdram, woken);
    preempt_check(rdram);
}

} // namespace osmantle::turn
