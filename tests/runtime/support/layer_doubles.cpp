/*
 * Stands in for the renderer and the callbacks of the operating-system layer, writing what happens
 * into one shared call log. A test fills in renderer_double(), installs the sets, starts the layer
 * and then waits on the log, since entries arrive from the layer's own threads. Screen registers
 * and VI calls carry more than a line of text, so they go into separate vectors under their own
 * mutex. shut_down_layer ends the run by joining the event threads, after which the records no
 * longer grow from them.
 */
#include "support/layer_doubles.h"

#include "mavlen_core/game_status.h"
#include "mavlen/rsp.h"
#include "osmantle/event_threads.h"
#include "osmantle/threads.h"
#include "support/game_world.h"

#include <cstdio>
#include <thread>

namespace runtime_test {
namespace {

std::string hex(std::uint32_t value) {
    // Ten characters and the terminator fit: 0x80400000 gives "0x80400000", with leading zeros
    // kept for small values.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

bool starts_with_any(const std::string& entry, std::initializer_list<std::string_view> prefixes) {
    for (std::string_view p : prefixes) {
        if (entry.starts_with(p)) return true;
    }
    return false;
}

// Guards the two vectors below, which callbacks fill while a test may be copying them.
std::mutex records_mutex;
std::vector<osmantle::ViRegisters> recorded_screens;
std::vector<ViCall> recorded_vi_calls;
std::function<void(std::size_t)> vi_hook;

class RecordingRenderer : public osmantle::renderer::RendererContext {
public:
    // These two are copied once, at construction, so changing them in renderer_double() later has
    // no effect on a live renderer. The other settings are read afresh at each call.
    RecordingRenderer() {
        setup_result_ = renderer_double().setup_result;
        chosen_api_ = renderer_double().chosen_api;
    }
    ~RecordingRenderer() override { call_log().add("destroyed"); }

    bool valid() override { return renderer_double().valid; }
    bool update_config(const osmantle::renderer::GraphicsConfig& old_config,
                       const osmantle::renderer::GraphicsConfig& new_config) override {
        // Decided before the call shows in the log, which the test waits on.
        const bool take = renderer_double().take_config;
        call_log().add("update_config res " + std::to_string(old_config.res_option) + " -> " +
                       std::to_string(new_config.res_option));
        return take;
    }
    void apply_present_override() override { call_log().add("apply_present_override"); }
    void send_display_list(const OSTask& task) override {
        if (renderer_double().on_display_list) renderer_double().on_display_list(task);
        call_log().add("send_display_list " + hex(task.t.data_ptr));
    }
    void send_dummy_workload(std::uint32_t framebuffer) override {
        if (renderer_double().on_dummy_workload) renderer_double().on_dummy_workload(framebuffer);
        call_log().add("send_dummy_workload " + hex(framebuffer));
    }
    void update_screen() override {
        // The order matters to a waiting test: the hook runs first and can still change the
        // registers, then they are recorded, and the log entry comes last. Once "update_screen"
        // shows in the log, its registers are already in screen_updates().
        if (renderer_double().on_update_screen) renderer_double().on_update_screen();
        {
            std::lock_guard lock(records_mutex);
            recorded_screens.push_back(*osmantle::get_vi_regs());
        }
        call_log().add("update_screen");
    }
    void shutdown() override { call_log().add("shutdown"); }
    std::uint32_t display_framerate() override { return renderer_double().display_framerate; }
    float resolution_scale() override { return renderer_double().resolution_scale; }
};

std::unique_ptr<osmantle::renderer::RendererContext> create_recording_renderer(std::uint8_t*, mavlen::WindowHandle,
                                                                               bool developer_mode) {
    call_log().add(std::string("create_render_context developer=") + (developer_mode ? "1" : "0"));
    return std::make_unique<RecordingRenderer>();
}

std::string name_api(osmantle::renderer::GraphicsApi api) { return "api" + std::to_string(static_cast<int>(api)); }

// Records the call and still does the real initialisation, because the sets can pair it with the
// runtime's own task runner.
void rsp_init() {
    call_log().add("rsp_init");
    mavlen::rsp::init();
}

void on_gfx_ready() { call_log().add("on_gfx_ready"); }

void on_vi() {
    std::size_t index;
    {
        std::lock_guard lock(records_mutex);
        // Taken before the push, so the first call has index 0 and its record is vi_calls()[0].
        index = recorded_vi_calls.size();
        recorded_vi_calls.push_back({std::chrono::steady_clock::now(), osmantle::vi_counter()});
    }
    // Called after the lock is released, so a hook may itself call vi_calls() or screen_updates()
    // without deadlock.
    if (vi_hook) vi_hook(index);
}

void set_sample_rate(std::uint32_t rate) { call_log().add("set_sample_rate " + std::to_string(rate)); }

// Printed at once: a fatal path that follows ends the process before any log is read.
void show_message(const std::string& text) {
    std::printf("shown: %s\n", text.c_str());
    std::fflush(stdout);
}

} // namespace

void CallLog::add(std::string entry) {
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    // Notifying after the unlock lets a woken waiter take the mutex at once. All waiters are woken
    // because each may wait for a different prefix.
    changed_.notify_all();
}

std::vector<std::string> CallLog::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<std::string> CallLog::entries_without(std::initializer_list<std::string_view> prefixes) const {
    std::vector<std::string> kept;
    // entries() returns a copy, so the strings can be moved out without touching the log, and the
    // mutex is free during the filtering.
    for (std::string& e : entries()) {
        if (!starts_with_any(e, prefixes)) kept.push_back(std::move(e));
    }
    return kept;
}

std::size_t CallLog::count(std::string_view prefix) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    // Matching is by prefix alone: "update_config res 1" also counts an entry that begins
    // "update_config res 10".
    for (const std::string& e : entries_) n += e.starts_with(prefix) ? 1 : 0;
    return n;
}

bool CallLog::wait_for(std::string_view prefix, std::size_t n, std::chrono::milliseconds timeout) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    // The condition is tested before the first sleep, so entries logged before this call count
    // too. It repeats the counting loop because count() would lock the mutex that is already held
    // here.
    return changed_.wait_until(lock, until, [&] {
        std::size_t seen = 0;
        for (const std::string& e : entries_) seen += e.starts_with(prefix) ? 1 : 0;
        return seen >= n;
    });
}

CallLog& call_log() {
    // Built on first use, which the language makes thread-safe, and shared by every double in the
    // process.
    static CallLog log;
    return log;
}

RendererDouble& renderer_double() {
    static RendererDouble settings;
    return settings;
}

std::vector<osmantle::ViRegisters> screen_updates() {
    std::lock_guard lock(records_mutex);
    return recorded_screens;
}

std::vector<ViCall> vi_calls() {
    std::lock_guard lock(records_mutex);
    return recorded_vi_calls;
}

void set_on_vi_hook(std::function<void(std::size_t)> hook) { vi_hook = std::move(hook); }

DoubleSets layer_double_sets(const LayerSets& sets) {
    // Members not selected keep their defaults, which lets a test show how the layer copes with a
    // missing callback.
    DoubleSets d;
    if (sets.rsp_init) d.rsp.init = rsp_init;
    if (sets.run_task) d.rsp.run_task = mavlen::rsp::run_task;
    if (sets.create_render_context) d.renderer.create_render_context = create_recording_renderer;
    if (sets.graphics_api_name) d.renderer.graphics_api_name = name_api;
    if (sets.audio) d.audio.set_sample_rate = set_sample_rate;
    if (sets.events) {
        d.events.on_vi = on_vi;
        d.events.on_gfx_ready = on_gfx_ready;
    }
    if (sets.show_message) d.error_handling.show_message = show_message;
    return d;
}

void install_layer_doubles(const LayerSets& sets) {
    const DoubleSets d = layer_double_sets(sets);
    // The empty braces are sets that have no doubles.
    osmantle::set_callbacks(d.rsp, d.renderer, d.audio, {}, {}, d.events, d.error_handling, {});
}

void start_layer(std::uint8_t* rdram, mavlen_func_t boot, std::uint32_t boot_stack) {
    std::thread([=] {
        osmantle::name_host_thread("Game Start Thread");
        // An exception leaving a thread function would terminate the process, so it becomes a log
        // entry. The boot code is then skipped.
        try {
            osmantle::start_os_layer(rdram, mavlen::empty_window_handle);
        } catch (const std::exception& e) {
            call_log().add(std::string("start threw ") + e.what());
            return;
        }
        if (boot != nullptr) {
            call_boot_code(rdram, boot, 0, boot_stack);
        } else {
            osmantle::leave_boot_code(rdram);
        }
    }).join();
}

void shut_down_layer() {
    // Set before the signal, so that a thread woken by it already finds the flag true.
    mavlen::exit_flag.store(true);
    mavlen::renderer_shutdown_signal.signal();
    osmantle::join_event_threads();
}

} // namespace runtime_test
