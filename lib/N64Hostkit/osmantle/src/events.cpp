/*
 * Keeps one queue and message for each of four events and posts that pair when the event fires.
 * Registering overwrites the slot under the mutex, and a post copies it under the same mutex. The
 * message then goes through the external queue, to be delivered later by a game thread.
 */
#include "osmantle/events.h"

#include "osmantle/message_queues.h"

namespace osmantle {
namespace {

struct EventSlot {
    std::uint32_t queue = 0;
    std::uint32_t message = 0;
};

struct EventSlots {
    EventSlot sp, si, ai, dp;
};

EventSlots slots;

EventSlot* slot_for(std::uint32_t event) {
    switch (event) {
        case event::sp: return &slots.sp;
        case event::si: return &slots.si;
        case event::ai: return &slots.ai;
        case event::dp: return &slots.dp;
        default: return nullptr;
    }
}

void post_slot(const EventSlot EventSlots::*member, bool retry) {
    EventSlot slot;
    {
        std::lock_guard lock(events_mutex());
        slot = slots.*member;
    }
    // Queue 0 means nothing is registered, so the event is dropped.
    if (slot.queue != 0) post_external_message(slot.queue, slot.message, false, retry);
}

} // namespace

std::mutex& events_mutex() {
    static std::mutex mutex;
    return mutex;
}

void set_event_message(std::uint32_t event, std::uint32_t queue, std::uint32_t message) {
    std::lock_guard lock(events_mutex());
    if (EventSlot* slot = slot_for(event)) *slot = EventSlot{queue, message};
}

void post_sp_event() { post_slot(&EventSlots::sp, true); }
void post_dp_event() { post_slot(&EventSlots::dp, true); }
void post_si_event() { post_slot(&EventSlots::si, true); }
// Without retry, a message that finds its queue full at delivery is discarded.
void post_ai_event() { post_slot(&EventSlots::ai, false); }

} // namespace osmantle
