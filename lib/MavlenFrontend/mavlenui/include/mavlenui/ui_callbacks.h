#pragma once
// Mod callbacks wait here, with a copy of their event, until a game thread
// runs them as guest calls.
#include "mavlenui/events.h"
#include "mavlenui/handles.h"

#include <array>
#include <cstdint>
#include <optional>

namespace mavlenui {

struct QueuedCallback {
    ResourceId element;
    Event event;
    UICallback callback;
};

void queue_ui_callback(ResourceId element, const Event& event, const UICallback& callback);
// Takes the oldest entry from this producer's order; none when empty.
std::optional<QueuedCallback> take_ui_callback();

// The 16-byte guest record of an event as four host-order words; none for the
// types that have no record (Text, Navigate, MouseButton and any other).
// Word 3 is written only for Drag; `written` tells how many words to store.
struct GuestEventRecord {
    std::array<uint32_t, 4> words{};
    int written = 0;
};
std::optional<GuestEventRecord> guest_event_record(const Event& event);

} // namespace mavlenui
