// The installed callback sets and the layer's start.
#include "osmantle/callbacks.h"

#include "osmantle/event_threads.h"
#include "osmantle/timers.h"

#include <atomic>

namespace osmantle {
namespace {

// Written once before the layer's threads start, only read afterwards.
InstalledCallbacks installed;
// Atomic, unlike the callback sets, because the rate can still change once the layer's threads
// run.
std::atomic<std::uint32_t> audio_rate{48000};

} // namespace

const InstalledCallbacks& installed_callbacks() { return installed; }

void set_callbacks(const rsp::RspCallbacks& rsp, const renderer::RendererCallbacks& renderer,
                   const audio::AudioCallbacks& audio, const input::InputCallbacks& input,
                   const mavlen::GfxCallbacks&, const events::EventsCallbacks& events,
                   const error_handling::ErrorHandlingCallbacks& error_handling,
                   const threads::ThreadsCallbacks& threads) {
    // The graphics callbacks are accepted but not stored here; the error and thread callbacks go
    // to their own modules below.
    installed = InstalledCallbacks{rsp, renderer, audio, input, events};
    error_handling::install_callbacks(error_handling);
    threads::install_callbacks(threads);
}

void start_os_layer(std::uint8_t* rdram, mavlen::WindowHandle window) {
    // Comes first so that game threads started during boot wait in the run queue. If the renderer
    // set-up throws in the next call, the timer and cleaner threads are never started.
    enter_boot_code();
    start_event_threads(rdram, window);
    start_timer_thread(rdram);
    audio::set_frequency(48000);
    start_thread_cleaner();
}

namespace audio {

void set_frequency(std::uint32_t rate) {
    // The callback is optional; the rate is recorded either way, so get_frequency still answers
    // without an audio backend.
    if (installed.audio.set_sample_rate) installed.audio.set_sample_rate(rate);
    audio_rate.store(rate);
}

std::uint32_t get_frequency() { return audio_rate.load(); }

} // namespace audio
} // namespace osmantle
