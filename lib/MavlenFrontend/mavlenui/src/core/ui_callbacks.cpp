/*
 * Carries UI events from the code that raises them to callbacks run through a mavlen_context.
 * queue_ui_callback puts the element, event and callback on a concurrent queue, and
 * mavlen_run_ui_callbacks later drains it on the thread that calls it. Each event is flattened
 * into 32-bit words, written to rdram, and passed by address to the callback while its UI context
 * is open.
 */
#include "mavlenui/ui_callbacks.h"

#include "mavlenui/ui_callback_native.h"
#include "mavlenui/ui_context.h"

#include <mavlen_core/rdram.h>

#include <concurrentqueue/concurrentqueue.h>

#include <cstring>

namespace mavlenui {
namespace {
// Built on first use; 1024 is only the initial capacity, since enqueue allocates more when needed.
// Entries from one producer keep their order, but entries from different threads may interleave.
moodycamel::ConcurrentQueue<QueuedCallback>& ui_callback_queue() {
    static moodycamel::ConcurrentQueue<QueuedCallback> queue(1024);
    return queue;
}

// Copies the bit pattern without converting the value: 1.0f becomes 0x3F800000.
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

// Word 0 is the event type and the payload follows. Event types without a case give nullopt, and
// the caller then drops the entry.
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

namespace {
// Widens a 32-bit value the way 64-bit registers hold it: 0x80001000 becomes 0xFFFFFFFF80001000.
gpr sign_extend(uint32_t v) { return gpr(int64_t(int32_t(v))); }
} // namespace

MAVLEN_FUNC void mavlen_run_ui_callbacks(std::uint8_t* rdram, mavlen_context* ctx) {
    // The record goes in the caller's argument area; the lowered stack pointer
    // gives each callback an argument area of its own below it.
    const uint32_t record = uint32_t(ctx->r29);
    ctx->r29 = sign_extend(record - 16);
    // Entries queued by a running callback are picked up by this same loop.
    while (std::optional<mavlenui::QueuedCallback> entry = mavlenui::take_ui_callback()) {
        std::optional<mavlenui::GuestEventRecord> r = mavlenui::guest_event_record(entry->event);
        if (!r)
            continue;
        for (uint32_t i = 0; i < 3; ++i)
            mavlen::write_u32(rdram, record + i * 4, 0);
        for (int i = 0; i < r->written; ++i)
            mavlen::write_u32(rdram, record + uint32_t(i) * 4, r->words[size_t(i)]);
        mavlenui::ContextId context{entry->callback.context};
        // The callback resolves resource ids through the open context, so it must be opened first;
        // this thread may not have another one open.
        context.open();
        ctx->r4 = sign_extend(entry->element.slot_id);
        ctx->r5 = sign_extend(record);
        ctx->r6 = sign_extend(entry->callback.userdata);
        mavlen_func_t func = get_function(entry->callback.callback);
        func(rdram, ctx);
        context.close();
    }
    ctx->r29 = sign_extend(record);
}

