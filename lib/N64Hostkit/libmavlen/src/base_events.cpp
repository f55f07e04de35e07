// The names of the events that the system itself raises, for mods to hook.
#include "mavlen_core/overlays.h"

#include <unordered_map>

namespace mavlen::overlays {
namespace {

struct BaseEvents {
    std::unordered_map<std::string, std::size_t> index_by_name;
    std::size_t count = 0;
};

BaseEvents& base_events() {
    static BaseEvents events;
    return events;
}

} // namespace

void register_base_events(const char* const* list) {
    BaseEvents& events = base_events();
    std::size_t i = 0;
    for (; list[i] != nullptr; ++i) events.index_by_name.emplace(list[i], i);
    // A repeated name keeps its first index; the positions after it still count.
    events.count = i;
}

std::size_t get_base_event_index(const std::string& name) {
    auto it = base_events().index_by_name.find(name);
    return it == base_events().index_by_name.end() ? no_event : it->second;
}

std::size_t num_base_events() { return base_events().count; }

} // namespace mavlen::overlays
