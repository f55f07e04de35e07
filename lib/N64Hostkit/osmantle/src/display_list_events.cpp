// Messages that the port's patch code binds to a display list; each fires once.
#include "osmantle/events.h"
#include "osmantle/message_queues.h"

#include <mutex>
#include <vector>

namespace osmantle {
namespace {

struct DisplayListEvent {
    std::uint32_t queue, message, display_list, kind;
};

// Registration and triggering may come from different threads, so both hold this lock.
std::mutex registry_mutex;
std::vector<DisplayListEvent> registry;

} // namespace

void register_display_list_event(std::uint32_t queue, std::uint32_t message, std::uint32_t display_list,
                                 std::uint32_t kind) {
    std::lock_guard lock(registry_mutex);
    registry.push_back({queue, message, display_list, kind});
}

void trigger_display_list_event(std::uint32_t display_list, std::uint32_t kind) {
    std::lock_guard lock(registry_mutex);
    // Posting and removal share one pass under the lock, so no entry fires twice; duplicate
    // registrations are separate entries and each posts its own message.
    std::erase_if(registry, [&](const DisplayListEvent& e) {
        if (e.display_list != display_list || e.kind != kind) return false;
        // Goes to the back of the queue and is retried when that is full, since the entry is
        // erased and can't fire again.
        post_external_message(e.queue, e.message, false, true);
        return true;
    });
}

} // namespace osmantle
