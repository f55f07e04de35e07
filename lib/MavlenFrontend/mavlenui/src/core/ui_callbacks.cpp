#include "mavlenui/ui_callbacks.h"

#include <concurrentqueue/concurrentqueue.h>

#include <cstring>

namespace mavlenui {
namespace {
moodycamel::ConcurrentQueue<QueuedCallback>& ui_callback_queue() {
    static moodycamel::ConcurrentQueue<QueuedCallback> queue(1024);
    return queue;
}

uint32_t float_bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
} // namespace

void queue_ui_callback(ResourceId element, const Event& event, const UICallback& callback) {
    ui_callback_queue().enqueue(QueuedCallback{element, event, callback});
}

std::optional<QueuedCallback> take_ui_callback() {
    QueuedCallback entry{};
    if (ui_callback_queue().try_dequeue(entry))
        return entry;
    return std::nullopt;
}

std::optional<GuestEventRecord> guest_event_record(const Event& event) {
    GuestEventRecord r;
    r.written = 3;
    r.words[0] = uint32_t(event.type);
    switch (event.type) {
    case EventType::Click: {
        const auto& e = std::get<EventClick>(event.variant);
        r.words[1] = float_bits(e.x);
        r.words[2] = float_bits(e.y);
        return r;
    }
    case EventType::Focus: r.words[1] = std::get<EventFocus>(event.variant).active ? 1 : 0; return r;
    case EventType::Hover: r.words[1] = std::get<EventHover>(event.variant).active ? 1 : 0; return r;
    case EventType::Enable: r.words[1] = std::get<EventEnable>(event.variant).active ? 1 : 0; return r;
    case EventType::Drag: {
        const auto& e = std::get<EventDrag>(event.variant);
        r.words[1] = float_bits(e.x);
        r.words[2] = float_bits(e.y);
        r.words[3] = uint32_t(e.phase);
        r.written = 4;
        return r;
    }
    case EventType::Update: return r;
    case EventType::MenuAction: r.words[1] = uint32_t(std::get<EventMenuAction>(event.variant).action); return r;
    default: return std::nullopt;
    }
}

} // namespace mavlenui
