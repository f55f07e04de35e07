#pragma once
// Test doubles of what the operating-system layer reaches through its callback
// sets: a renderer context and input, events, audio, RSP and message callbacks
// that record what they are given, all into one log so that the order across
// them shows. Configure them before the layer starts.
#include "mavlen.h"
#include "osmantle/callbacks.h"
#include "osmantle/renderer.h"
#include "osmantle/vi.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace runtime_test {

class CallLog {
public:
    void add(std::string entry);
    std::vector<std::string> entries() const;
    // The entries that start with none of the prefixes.
    std::vector<std::string> entries_without(std::initializer_list<std::string_view> prefixes) const;
    std::size_t count(std::string_view prefix) const;
    // Waits until `count(prefix) >= n`; false on timeout.
    bool wait_for(std::string_view prefix, std::size_t n, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> entries_;
};

CallLog& call_log();

struct RendererDouble {
    bool valid = true;
    osmantle::renderer::SetupResult setup_result = osmantle::renderer::SetupResult::success;
    osmantle::renderer::GraphicsApi chosen_api = osmantle::renderer::GraphicsApi::vulkan;
    std::uint32_t display_framerate = 60;
    float resolution_scale = 1.0f;
    std::atomic<bool> take_config = true;  // may change while the layer runs
    // Runs inside send_display_list, before it is logged.
    std::function<void(const OSTask&)> on_display_list;
    // Runs inside send_dummy_workload, before it is logged.
    std::function<void(std::uint32_t framebuffer)> on_dummy_workload;
    // Runs inside update_screen, before it is recorded.
    std::function<void()> on_update_screen;
};
RendererDouble& renderer_double();

// The registers the renderer found at osmantle::get_vi_regs in each update_screen.
std::vector<osmantle::ViRegisters> screen_updates();

struct ViCall {
    std::chrono::steady_clock::time_point time;
    std::uint64_t next_vi;  // the VI counter at the call
};
// Each call of the per-VI callback; the hook runs inside it with the call's index.
std::vector<ViCall> vi_calls();
void set_on_vi_hook(std::function<void(std::size_t call)> hook);

// Which members the sets handed to the layer have; the others stay null.
struct LayerSets {
    bool rsp_init = true;
    bool run_task = true;  // the runtime's own RSP task runner
    bool create_render_context = true;
    bool graphics_api_name = false;  // names the APIs "api<n>"
    bool audio = true;
    bool events = true;
    bool show_message = true;
};
// The doubles as callback sets, for a caller that installs them itself.
struct DoubleSets {
    osmantle::rsp::RspCallbacks rsp;
    osmantle::renderer::RendererCallbacks renderer;
    osmantle::audio::AudioCallbacks audio;
    osmantle::events::EventsCallbacks events;
    osmantle::error_handling::ErrorHandlingCallbacks error_handling;
};
DoubleSets layer_double_sets(const LayerSets& sets = {});
void install_layer_doubles(const LayerSets& sets = {});

// Runs the layer's start on a new game start thread, then `boot` (if any) as
// its boot code; returns once the boot code has left. The start's exception,
// if any, is logged as "start threw <text>".
void start_layer(std::uint8_t* rdram, mavlen_func_t boot = nullptr, std::uint32_t boot_stack = 0x80213000);

// Sets the exit flag, lets the Gfx Thread shut the renderer down and joins the
// Gfx, VI and SP task threads.
void shut_down_layer();

} // namespace runtime_test
