/*
 * Runs a guest entry function on the calling host thread with a freshly initialised context, after
 * an optional hook has seen that context. Hooks must be set before the first run.
 */
#include "mavlen_core/thread_entry.h"

#include <mutex>

namespace mavlen {
namespace {
std::mutex hooks_mutex;
std::optional<CurrentGameHooks> current_hooks;
} // namespace

void set_current_game_hooks(std::optional<CurrentGameHooks> hooks) {
    std::lock_guard lock(hooks_mutex);
    current_hooks = hooks;
}

void run_thread_entry(std::uint8_t* rdram, std::uint32_t entry, std::uint32_t stack_pointer, std::uint32_t arg) {
    CurrentGameHooks hooks;
    {
        std::lock_guard lock(hooks_mutex);
        // Copied under the lock, so the hook and guest code run without it; value() throws when no
        // hooks are set.
        hooks = current_hooks.value();
    }
    mavlen_context ctx;
    mavlen_init_context(&ctx);
    ctx.r29 = static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(stack_pointer)));
    ctx.r4 = static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(arg)));
    if (hooks.thread_create) hooks.thread_create(rdram, &ctx);
    get_function(entry)(rdram, &ctx);
}

} // namespace mavlen
