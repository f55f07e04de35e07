// Start and shutdown of the VI, Gfx and SP task threads, and the hand-off of
// the game's signal-processor tasks to them.
#include "osmantle/event_threads.h"

#include "layer_threads.h"
#include "mavlen_core/rdram.h"
#include "mavlen_core/error_handling.h"
#include "osmantle/renderer.h"

#include <cstring>
#include <stdexcept>

namespace osmantle {
namespace {

// Empty for results that need no explanation.
std::string setup_failure_reason(renderer::SetupResult result) {
    const std::string api = renderer::graphics_api_name(renderer_chosen_api());
    const std::string update_hint = "\nPlease make sure your GPU drivers and your OS are up to date.";
    switch (result) {
        case renderer::SetupResult::dynamic_libraries_not_found:
            return "Failed to load dynamic libraries. Make sure the DLLs are next to the mavlen executable.";
        case renderer::SetupResult::api_not_supported:
            return api + " is not supported on this platform. Please select a different graphics API.";
        case renderer::SetupResult::api_init_failed: return "Unable to initialize " + api + "." + update_hint;
        case renderer::SetupResult::no_compatible_device:
            return "Unable to find compatible graphics device." + update_hint;
        // Also covers result values outside the enum; the caller then shows no message box but
        // still throws.
        default: return "";
    }
}

} // namespace

void start_event_threads(std::uint8_t* rdram, mavlen::WindowHandle window) {
    // Both threads are started before either is waited for, so their set-up can overlap.
    start_gfx_thread(rdram, window);
    start_sp_task_thread(rdram);
    // The renderer is created on the Gfx Thread, so its setup result is meaningful only after this
    // wait.
    wait_for_gfx_ready();
    wait_for_sp_task_ready();
    const renderer::SetupResult result = renderer_setup_result();
    if (result == renderer::SetupResult::success) {
        start_vi_thread(rdram);
        return;
    }
    const std::string reason = setup_failure_reason(result);
    if (!reason.empty()) error_handling::message_box("An error has been encountered on startup: " + reason);
    throw std::runtime_error("Failed to initialize the renderer");
}

// Call only at shutdown: the first join doesn't return until the renderer shutdown signal lets the
// Gfx Thread finish.
void join_event_threads() {
    join_gfx_thread();
    join_vi_thread();
    stop_sp_task_thread();
}

void submit_rsp_task(std::uint8_t* rdram, std::uint32_t task_address) {
    const auto* task = reinterpret_cast<const OSTask*>(mavlen::host_address(rdram, task_address));
    // Type 1 takes the graphics path; an audio task, type 2, and every other value go to the SP
    // Task Thread.
    if (task->t.type != graphics_task) {
        enqueue_sp_task(task);
        return;
    }
    SpTaskAction action;
    // Copies all 64 bytes before control returns to the game, so the queued action no longer
    // depends on the guest record. The SP path above passes a pointer into guest RAM instead.
    std::memcpy(&action.task, task, sizeof(OSTask));
    enqueue_gfx_action(action);
}

} // namespace osmantle
