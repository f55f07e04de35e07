#pragma once
// The callback sets through which the operating-system layer reaches
// everything outside it, installed once at start-up, and the layer's start.
#include "mavlen_core/window.h"
#include "mavlen_core/error_handling.h"
#include "osmantle/renderer.h"
#include "osmantle/task.h"
#include "osmantle/threads.h"

#include <cstddef>
#include <cstdint>

namespace osmantle {

namespace rsp {
struct RspCallbacks {
    void (*init)() = nullptr;  // skipped when absent
    // Mandatory: the SP Task Thread calls it for every task that is not a graphics task.
    bool (*run_task)(std::uint8_t* rdram, const OSTask* task) = nullptr;
};
} // namespace rsp

namespace audio {
struct AudioCallbacks {
    // Host pointer to the game's 16-bit samples; without it no sound leaves.
    void (*submit_samples)(const std::int16_t* samples, std::size_t count) = nullptr;
    std::uint32_t (*remaining_samples)() = nullptr;  // absent: 100
    void (*set_sample_rate)(std::uint32_t rate) = nullptr;
};

// Hands the rate to the audio output when it can take it, and remembers it.
void set_frequency(std::uint32_t rate);
std::uint32_t get_frequency();  // 48000 until set
} // namespace audio

namespace input {
struct DeviceInfo {
    std::uint32_t device_kind = 0;  // 0: none, 1: a controller
    std::uint32_t pak_kind = 0;     // 0: none
};

struct InputCallbacks {
    void (*poll)() = nullptr;
    // Absent: every controller reports no response.
    bool (*read_controller)(int index, std::uint16_t* buttons, float* x, float* y) = nullptr;
    void (*set_rumble)(int channel, bool on) = nullptr;
    DeviceInfo (*device_info)(int index) = nullptr;  // absent: no devices
};
} // namespace input

namespace events {
struct EventsCallbacks {
    void (*on_vi)() = nullptr;         // after every VI
    void (*on_gfx_ready)() = nullptr;  // once the renderer context exists
};
} // namespace events

// The sets as installed, for the layer's own threads and natives.
struct InstalledCallbacks {
    rsp::RspCallbacks rsp;
    renderer::RendererCallbacks renderer;
    audio::AudioCallbacks audio;
    input::InputCallbacks input;
    events::EventsCallbacks events;
};
const InstalledCallbacks& installed_callbacks();

// Copies the sets into the layer (the video set is not kept). Called once, on
// the main thread, before any thread of the layer exists.
void set_callbacks(const rsp::RspCallbacks& rsp, const renderer::RendererCallbacks& renderer,
                   const audio::AudioCallbacks& audio, const input::InputCallbacks& input,
                   const mavlen::GfxCallbacks& video, const events::EventsCallbacks& events,
                   const error_handling::ErrorHandlingCallbacks& error_handling,
                   const threads::ThreadsCallbacks& threads);

// On the game start thread: marks it as running the boot code, starts the Gfx,
// SP task and VI threads (throwing when the renderer could not be set up), the
// Timer Thread, the audio rate of 48000 and the thread cleaner, in that order.
void start_os_layer(std::uint8_t* rdram, mavlen::WindowHandle window);

} // namespace osmantle
