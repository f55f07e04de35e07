/*
 * Names the calling thread and sets its priority through Linux nice values.
 */
#include "workers/thread.h"

#include "platform/thread_name.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Lumra::Thread {

void setCurrentThreadName(const std::string& name) {
    platform::set_current_thread_name(name);
}

// Nice values run against the enum: a higher one yields more, so Idle (0) gives 19 and Highest (5)
// gives -10.
int niceValueOf(Priority priority) {
    switch (priority) {
    case Priority::Idle: return 19;
    case Priority::Lowest: return 10;
    case Priority::BelowNormal: return 5;
    case Priority::Normal: return 0;
    case Priority::AboveNormal: return -5;
    case Priority::Highest: return -10;
    }
    // Reached by a value cast from outside the enum.
    return 0;
}

bool setCurrentThreadPriority(Priority priority) {
    // Linux keeps a nice value per thread, addressed by its thread id.
    const id_t thread = id_t(syscall(SYS_gettid));
    return setpriority(PRIO_PROCESS, thread, niceValueOf(priority)) == 0;
}

} // namespace Lumra::Thread
