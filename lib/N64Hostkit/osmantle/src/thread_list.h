#pragma once
// The thread-list operations, inline for the scheduler and the message queues:
// a hand-over runs several of them, and each is only a few loads and stores.
// Singly linked lists of thread records through their next fields, highest
// priority first. The run queue's head word is host memory and goes with the
// turn (turn::TurnState::run_queue); the waiting lists' head words are in the
// game's message queue records.
#include "guest_records.h"
#include "turn_state.h"

namespace osmantle::lists {

// A link is the word that names the next thread: a list's head word or a
// thread's next field. Guest words are in host order, so both kinds are plain
// host words and a walk needs no test of which kind it follows.
inline LinkWord* head_of(std::uint8_t* rdram, std::uint32_t list) {
    return list == run_queue ? turn::state.run_queue : GuestRecord(rdram, list).word(0);
}

inline void insert_at(std::uint8_t* rdram, LinkWord* link, std::uint32_t list, std::uint32_t thread) {
    const GuestRecord t(rdram, thread);
    const std::int32_t priority = t.s32(thread_field::priority);
    std::uint32_t at = *link;
    while (at != 0) {
        const GuestRecord a(rdram, at);
        if (a.s32(thread_field::priority) <= priority) break;
        link = a.word(thread_field::next);
        at = *link;
    }
    t.set_u32(thread_field::next, at);
    *link = thread;
    t.set_u32(thread_field::queue, list);
}

inline std::uint32_t pop_at(std::uint8_t* rdram, LinkWord* head) {
    const std::uint32_t thread = *head;
    if (thread == 0) return 0;
    const GuestRecord t(rdram, thread);
    *head = t.u32(thread_field::next);
    t.set_u32(thread_field::queue, 0);
    return thread;
}

inline void insert(std::uint8_t* rdram, std::uint32_t list, std::uint32_t thread) {
    insert_at(rdram, head_of(rdram, list), list, thread);
}

inline std::uint32_t pop(std::uint8_t* rdram, std::uint32_t list) { return pop_at(rdram, head_of(rdram, list)); }

inline std::uint32_t head(std::uint8_t* rdram, std::uint32_t list) { return *head_of(rdram, list); }

// A message queue's waiting list, named by the guest address of its head word.
inline void insert_waiter(std::uint8_t* rdram, std::uint32_t list, std::uint32_t thread) {
    insert_at(rdram, GuestRecord(rdram, list).word(0), list, thread);
}

inline std::uint32_t pop_waiter(std::uint8_t* rdram, std::uint32_t list) {
    return pop_at(rdram, GuestRecord(rdram, list).word(0));
}

} // namespace osmantle::lists
