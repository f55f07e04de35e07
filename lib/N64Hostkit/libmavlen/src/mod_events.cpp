// The event table: the callbacks mods connect to base events, to their own
// events and to those of their dependencies, run in the mod order.
#include "mavlen/mods/mod_code.h"
#include "mavlen_core/error_handling.h"

#include <algorithm>
#include <cstdio>

namespace mavlen::mods {
namespace {

struct EventCallback {
    std::size_t mod_index;
    mavlen_func_t func;
};

// Written only while mods load, before game threads exist; read without a lock after.
std::vector<std::vector<EventCallback>>& event_table() {
    static std::vector<std::vector<EventCallback>> table;
    return table;
}

} // namespace

void resize_event_table(std::size_t count) { event_table().resize(count); }

void register_event_callback(std::size_t event_index, std::size_t mod_index, mavlen_func_t func) {
    event_table()[event_index].push_back({mod_index, func});
}

void sort_event_callbacks(const ModManager& manager) {
    const auto position = [&](std::size_t mod_index) {
        return mod_index < manager.mod_order_lookup.size() ? manager.mod_order_lookup[mod_index] : no_index;
    };
    for (auto& callbacks : event_table()) {
        std::sort(callbacks.begin(), callbacks.end(), [&](const EventCallback& a, const EventCallback& b) {
            return position(a.mod_index) < position(b.mod_index);
        });
    }
}

void clear_event_table() { event_table().clear(); }

std::size_t event_table_size() { return event_table().size(); }

} // namespace mavlen::mods

void mavlen_trigger_event(std::uint8_t* rdram, mavlen_context* ctx, std::uint32_t event_index) {
    const auto& table = mavlen::mods::event_table();
    if (event_index >= table.size()) {
        std::printf("Event %u triggered, but only %zu events have been registered!\n", event_index, table.size());
        osmantle::error_handling::message_box("Encountered an error with loaded mods: event index out of bounds");
        osmantle::error_handling::fatal_exit("mod_events", __LINE__, "mavlen_trigger_event", 1);
    }
    // Every callback starts from the caller's registers, and the caller gets them back.
    const mavlen_context saved = *ctx;
    for (const auto& callback : table[event_index]) {
        callback.func(rdram, ctx);
        *ctx = saved;
    }
}
