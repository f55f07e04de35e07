#pragma once
// The thread-list operations, inline for the scheduler and the message queues:
// a hand-over runs several of them, and each is only a few loads and stores.
// Singly linked lists of thread records through their next fields, highest
// priority first. The run queue's head word is host memory; the waiting lists'
// head words are in the game's message queue records.
#include "guest_records.h"

namespace osmantle::lists {

// Changed only by the thread that holds the turn. A cache line of its own:
// every hand-over moves it to the next core, and it should take nothing along.
struct alignas(64) RunQueueHead {
    std::uint32_t word = 0;
};
inline RunQueueHead run_queue_head;

// Where a link word lives: the run queue's head, or a guest word.
struct Link {
    std::uint32_t guest = 0;  // 0: the run queue's host head word

    std::uint32_t get(std::uint8_t* rdram) const {
        return guest == 0 ? run_queue_head.word : mavlen::read_u32(rdram, guest);
    }
    void set(std::uint8_t* rdram, std::uint32_t value) const {
        if (guest == 0) {
            run_queue_head.word = value;
        } else {
            mavlen::write_u32(rdram, guest, value);
        }
    }
};

inline Link head_of(std::uint32_t list) { return Link{list == run_queue ? 0 : list}; }
inline Link next_of(std::uint32_t thread) { return Link{thread + thread_field::next}; }

inline void insert(std::uint8_t* rdram, std::uint32_t list, std::uint32_t thread) {
    const std::int32_t priority = thread_priority(rdram, thread);
    Link link = head_of(list);
    std::uint32_t at = link.get(rdram);
    while (at != 0 && thread_priority(rdram, at) > priority) {
        link = next_of(at);
        at = link.get(rdram);
    }
    mavlen::write_u32(rdram, thread + thread_field::next, at);
    link.set(rdram, thread);
    mavlen::write_u32(rdram, thread + thread_field::queue, list);
}

inline std::uint32_t pop(std::uint8_t* rdram, std::uint32_t list) {
    const Link head = head_of(list);
    const std::uint32_t thread = head.get(rdram);
    if (thread == 0) return 0;
    head.set(rdram, mavlen::read_u32(rdram, thread + thread_field::next));
    mavlen::write_u32(rdram, thread + thread_field::queue, 0);
    return thread;
}

inline std::uint32_t head(std::uint8_t* rdram, std::uint32_t list) { return head_of(list).get(rdram); }

} // namespace osmantle::lists
