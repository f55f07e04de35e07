// The public thread-list operations; the scheduler uses the inline ones directly.
#include "thread_list.h"

namespace osmantle {

void thread_list_insert(std::uint8_t* rdram, std::uint32_t list, std::uint32_t thread) {
    lists::insert(rdram, list, thread);
}

std::uint32_t thread_list_pop(std::uint8_t* rdram, std::uint32_t list) { return lists::pop(rdram, list); }

// Walks the links rather than the records, so one store unlinks any thread: it changes the list's
// head word for the first thread and the previous thread's next field for a later one. List 0
// means the thread waits nowhere.
bool thread_list_remove(std::uint8_t* rdram, std::uint32_t list, std::uint32_t thread) {
    if (list == 0) return false;
    LinkWord* link = lists::head_of(rdram, list);
    for (std::uint32_t at = *link; at != 0; at = *link) {
        const GuestRecord a(rdram, at);
        if (at == thread) {
            *link = a.u32(thread_field::next);
            // Unlike a pop, this leaves the thread's queue field as it was.
            return true;
        }
        link = a.word(thread_field::next);
    }
    return false;
}

bool thread_list_is_empty(std::uint8_t* rdram, std::uint32_t list) { return lists::head(rdram, list) == 0; }

std::uint32_t thread_list_head(std::uint8_t* rdram, std::uint32_t list) { return lists::head(rdram, list); }

} // namespace osmantle
