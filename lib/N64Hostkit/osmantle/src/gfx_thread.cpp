// The Gfx Thread: owns the renderer context and runs the game's graphics
// tasks, screen updates and settings changes on it.
#include "layer_threads.h"
#include "mavlen_core/game_status.h"
#include "osmantle/callbacks.h"
#include "osmantle/events.h"
#include "osmantle/threads.h"

#include <concurrentqueue/blockingconcurrentqueue.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>
#include <thread>

namespace osmantle {
namespace {

// Never destroyed: producers may still enqueue while the process ends.
moodycamel::BlockingConcurrentQueue<GfxAction>& gfx_actions() {
    static auto* queue = new moodycamel::BlockingConcurrentQueue<GfxAction>();
    return *queue;
}

std::thread gfx_thread;
moodycamel::LightweightSemaphore gfx_ready{0, 10000};
std::atomic<bool> gfx_running{false};
std::atomic<renderer::SetupResult> setup_result{renderer::SetupResult::success};
std::atomic<renderer::GraphicsApi> chosen_api{renderer::GraphicsApi::api_auto};
std::atomic<std::uint32_t> display_refresh_rate{60};
std::atomic<float> resolution_scale{1.0f};
// Written and read on the Gfx Thread only (the renderer reads it in update_screen).
ViRegisters received_vi_regs{};
// Paced actions: one of each kind waits in the queue at a time. The queue serves
// the producer with the most waiting first, so the VI Thread must not fill it,
// or a settings change or a game task from another thread would wait for good.
std::atomic<bool> launcher_frame_waiting{false};
// Screen updates with new registers that came while one waited: the waiting one
// runs them after its own. The renderer must see every image the VI shows (it
// finds from them the image a frame draws into), but a game that only flips its
// images cannot pile them up.
std::mutex screen_updates_mutex;
bool screen_update_waiting = false;
std::vector<ViRegisters> later_screen_updates;
constexpr std::size_t later_screen_updates_kept = 2;
// The registers of the last screen update queued or kept; the VI Thread's alone.
ViRegisters last_queued_regs{};

std::vector<ViRegisters> take_screen_updates() {
    std::lock_guard lock(screen_updates_mutex);
    screen_update_waiting = false;
    return std::exchange(later_screen_updates, {});
}

class ActionHandler {
public:
    ActionHandler(renderer::RendererContext& context, const renderer::GraphicsConfig& applied)
        : context_(context), old_config_(applied) {}

    void operator()(const SpTaskAction& action) {
        const std::uint32_t display_list = action.task.t.data_ptr;
        post_sp_event();
        trigger_display_list_event(display_list, display_list_event::taken);
        context_.send_display_list(action.task);
        post_dp_event();
        trigger_display_list_event(display_list, 1);
        trigger_display_list_event(display_list, 2);
    }

    void operator()(const ScreenUpdateAction& action) {
        const std::vector<ViRegisters> later = take_screen_updates();
        update_screen(action.regs);
        for (const ViRegisters& regs : later) update_screen(regs);
    }

    void operator()(const UpdateConfigAction&) {
        renderer::GraphicsConfig new_config = renderer::get_graphics_config();
        // Not taken: the next change is compared with the same old settings.
        if (context_.update_config(old_config_, new_config)) old_config_ = new_config;
    }

    // The launcher's frames live in guest memory the game owns once it runs: a
    // frame still queued when the game starts is dropped, not drawn over it.
    void operator()(const DummyWorkloadAction& action) {
        launcher_frame_waiting.store(false);
        if (!mavlen::is_game_started()) context_.send_dummy_workload(action.framebuffer);
    }

    void operator()(const FenceAction& action) { action.taken->release(); }

private:
    void update_screen(const ViRegisters& regs) {
        received_vi_regs = regs;
        context_.update_screen();
        display_refresh_rate.store(context_.display_framerate());
        resolution_scale.store(context_.resolution_scale());
    }

    renderer::RendererContext& context_;
    renderer::GraphicsConfig old_config_;  // the settings the renderer took last
};

void gfx_thread_body(std::uint8_t* rdram, mavlen::WindowHandle window) {
    name_host_thread("Gfx Thread");
    set_host_thread_level(1);
    const renderer::GraphicsConfig settings = renderer::get_graphics_config();
    std::unique_ptr<renderer::RendererContext> context =
        renderer::create_render_context(rdram, window, settings.developer_mode);
    // A renderer that returns no context at all failed to start, like one that
    // returns an invalid one.
    if (context != nullptr) chosen_api.store(context->chosen_api());
    if (context == nullptr || !context->valid()) {
        setup_result.store(context != nullptr ? context->setup_result() : renderer::SetupResult::api_init_failed);
        context.reset();  // gone before the start reports the failure
        gfx_ready.signal();
        return;
    }
    const InstalledCallbacks& callbacks = installed_callbacks();
    if (callbacks.events.on_gfx_ready) callbacks.events.on_gfx_ready();
    if (callbacks.rsp.init) callbacks.rsp.init();
    // Running before the start goes on, so no drain after it can return early.
    gfx_running.store(true);
    gfx_ready.signal();

    ActionHandler handle(*context, settings);
    while (!mavlen::exit_flag.load()) {
        GfxAction action;
        if (gfx_actions().wait_dequeue_timed(action, std::chrono::milliseconds(1))) std::visit(handle, action);
    }
    gfx_running.store(false);
    // Fences queued behind the exit are released, so no waiter is left behind.
    for (GfxAction action; gfx_actions().try_dequeue(action);) {
        if (const auto* fence = std::get_if<FenceAction>(&action)) fence->taken->release();
        if (std::holds_alternative<ScreenUpdateAction>(action)) take_screen_updates();
        if (std::holds_alternative<DummyWorkloadAction>(action)) launcher_frame_waiting.store(false);
    }
    mavlen::renderer_shutdown_signal.wait();
    context->shutdown();
}

} // namespace

void enqueue_gfx_action(GfxAction action) { gfx_actions().enqueue(std::move(action)); }

bool enqueue_paced_gfx_action(GfxAction action) {
    if (std::holds_alternative<DummyWorkloadAction>(action)) {
        if (launcher_frame_waiting.exchange(true)) return false;
    } else if (const auto* update = std::get_if<ScreenUpdateAction>(&action)) {
        std::lock_guard lock(screen_updates_mutex);
        if (screen_update_waiting) {
            const bool changed = std::memcmp(&update->regs, &last_queued_regs, sizeof(ViRegisters)) != 0;
            if (!changed || later_screen_updates.size() >= later_screen_updates_kept) return false;
            later_screen_updates.push_back(update->regs);
            last_queued_regs = update->regs;
            return true;
        }
        screen_update_waiting = true;
        last_queued_regs = update->regs;
    }
    gfx_actions().enqueue(std::move(action));
    return true;
}

void start_gfx_thread(std::uint8_t* rdram, mavlen::WindowHandle window) {
    take_screen_updates();
    launcher_frame_waiting.store(false);
    gfx_thread = std::thread(gfx_thread_body, rdram, window);
}

void wait_for_gfx_ready() { gfx_ready.wait(); }

void drain_gfx_actions() {
    if (!gfx_running.load()) return;
    FenceAction fence{std::make_shared<std::binary_semaphore>(0)};
    enqueue_gfx_action(fence);
    while (!fence.taken->try_acquire_for(std::chrono::milliseconds(10)))
        if (mavlen::exit_flag.load() || !gfx_running.load()) return;
}
renderer::SetupResult renderer_setup_result() { return setup_result.load(); }
renderer::GraphicsApi renderer_chosen_api() { return chosen_api.load(); }

void join_gfx_thread() {
    if (gfx_thread.joinable()) gfx_thread.join();
}

ViRegisters* get_vi_regs() { return &received_vi_regs; }

std::uint32_t get_target_framerate(std::uint32_t game_rate) {
    const renderer::GraphicsConfig config = renderer::get_graphics_config();
    switch (config.rr_option) {
        case renderer::refresh_rate_mode::display: return display_refresh_rate.load();
        case renderer::refresh_rate_mode::manual: return static_cast<std::uint32_t>(config.rr_manual_value);
        default: return game_rate;
    }
}

std::uint32_t get_display_refresh_rate() { return display_refresh_rate.load(); }
float get_resolution_scale() { return resolution_scale.load(); }

} // namespace osmantle
