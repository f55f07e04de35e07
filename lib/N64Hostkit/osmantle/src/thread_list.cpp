// Singly linked lists of thread records through their next fields, highest
// priority first. The run queue's head word is host memory; the waiting lists'
// head words are in the game's message queue records.
#include "guest_records.h"

namespace osmantle {
namespace {

std::uint32_t run_queue_head = 0;

// Where a link word lives: the run queue's head, or a guest word.
struct Link {
    std::uint32_t guest = 0;  // 0: the run queue's host head word

    std::uint32_t get(std::uint8_t* rdram) const {
        return guest == 0 ? run_queue_head : mavlen::read_u32(rdram, guest);
    }
    void set(std::uint8_t* rdram, std::uint32_t value) const {
        if (guest == 0) {
            run_queue_head = value;
        } else {
            mavlen::write_u32(rdram, guest, value);
        }
    }
};

Link head_of(std::uint32_t list) { return Link{list == run_queue ? 0 : list}; }
Link next_of(std::uint32_t thread) { return Link{thread + thread_field::next}; }

} // namespace

void thread_list_insert(std::uint8_t* rdram, std::uint32_t list, std::uint32_t thread) {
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

std::uint32_t thread_list_pop(std::uint8_t* rdram, std::uint32_t list) {
    const Link head = head_of(list);
    const std::uint32_t thread = head.get(rdram);
    if (thread == 0) return 0;
    head.set(rdram, mavlen::read_u32(rdram, thread + thread_field::next));
    mavlen::write_u32(rdram, thread + thread_field::queue, 0);
    return thread;
}

bool thread_list_remove(std::uint8_t* rdram, std::uint32_t list, std::uint32_t thread) {
    if (list == 0) return false;
    Link link = head_of(list);
    for (std::uint32_t at = link.get(rdram); at != 0; at = link.get(rdram)) {
        if (at == thread) {
            link.set(rdram, mavlen::read_u32(rdram, thread + thread_field::next));
            return true;
        }
        link = next_of(at);
    }
    return false;
}

bool thread_list_is_empty(std::uint8_t* rdram, std::uint32_t list) { return thread_list_head(rdram, list) == 0; }

std::uint32_t thread_list_head(std::uint8_t* rdram, std::uint32_t list) { return head_of(list).get(rdram); }

} // namespace osmantle
