#include "mavlenui/ui_frame_tasks.h"

#include <mutex>
#include <vector>

namespace mavlenui {

namespace {
// A plain list under its own short-held lock: one order across all threads
// (a texture made on one game thread may be destroyed on another).
struct Deferred {
    std::mutex mutex;
    std::vector<std::function<void()>> tasks;
};
Deferred& deferred() {
    static Deferred d;
    return d;
}
} // namespace

void defer_to_ui_frame(std::function<void()> task) {
    Deferred& d = deferred();
    std::lock_guard lock(d.mutex);
    d.tasks.push_back(std::move(task));
}

void run_deferred_ui_tasks() {
    std::vector<std::function<void()>> tasks;
    {
        Deferred& d = deferred();
        std::lock_guard lock(d.mutex);
        tasks.swap(d.tasks);
    }
    for (std::function<void()>& task : tasks)
        task();
}

} // namespace mavlenui
