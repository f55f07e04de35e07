// VI pacing: how far each vertical interrupt of the VI Thread lands from its
// deadline over 10 seconds, beside a bare sleep-until loop on the same
// deadlines running at the same time. Reported as median and 99th percentile.
#include "mavlen_core/game_status.h"
#include "osmantle/callbacks.h"
#include "osmantle/event_threads.h"
#include "osmantle/timers.h"
#include "osmantle/vi.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using std::chrono::steady_clock;
constexpr auto kRun = std::chrono::seconds(10);

// None of the overrides draws or waits, so the renderer adds no work of its own to the pacing
// being measured.
class NullRenderer : public osmantle::renderer::RendererContext {
public:
    bool valid() override { return true; }
    bool update_config(const osmantle::renderer::GraphicsConfig&, const osmantle::renderer::GraphicsConfig&) override {
        return true;
    }
    void apply_present_override() override {}
    void send_display_list(const OSTask&) override {}
    void send_dummy_workload(std::uint32_t) override {}
    void update_screen() override {}
    void shutdown() override {}
    std::uint32_t display_framerate() override { return 60; }
    float resolution_scale() override { return 1.0f; }
};

std::unique_ptr<osmantle::renderer::RendererContext> create_null_renderer(std::uint8_t*, mavlen::WindowHandle, bool) {
    return std::make_unique<NullRenderer>();
}

// Multiplying before dividing keeps the truncation under one microsecond and stops it from adding
// up: VI 1 is due 16666 us after the start, VI 2 after 33333 us and VI 3 after exactly 50000 us.
steady_clock::time_point due(std::uint64_t vi) {
    return osmantle::start_time() + std::chrono::microseconds(vi * 1'000'000 / 60);
}

// Written by the VI Thread only, read after it was joined.
std::vector<double> vi_lateness_us;

void record_vi() {
    // The clock is read first so that the counter lookup and the push_back do not count as
    // lateness.
    const auto now = steady_clock::now();
    // The counter names the next VI; this one is the one before it.
    const std::uint64_t served = osmantle::vi_counter() - 1;
    vi_lateness_us.push_back(std::chrono::duration<double, std::micro>(now - due(served)).count());
}

std::vector<double> sleep_until_loop(steady_clock::time_point end) {
    std::vector<double> lateness;
    // Each deadline is worked out from the start time, so one late wake-up does not push back the
    // later ones. The end is tested before the sleep, so the last wake-up can fall about one
    // period, 16.7 ms, past it.
    for (std::uint64_t vi = osmantle::next_vi_after(steady_clock::now()); steady_clock::now() < end; ++vi) {
        std::this_thread::sleep_until(due(vi));
        lateness.push_back(std::chrono::duration<double, std::micro>(steady_clock::now() - due(vi)).count());
    }
    return lateness;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

void VIPacing(benchmark::State& state) {
    static bool ran = false;
    for (auto _ : state) {
        if (ran) {
            state.SkipWithError("the VI Thread runs once per process");
            break;
        }
        ran = true;
        // Ten seconds at 60 per second make about 600 entries, so room for 1000 keeps push_back
        // from reallocating on the VI Thread during the measurement.
        vi_lateness_us.reserve(1000);
        osmantle::set_callbacks({}, {create_null_renderer, nullptr}, {}, {}, {}, {record_vi, nullptr}, {}, {});
        const auto end = steady_clock::now() + kRun;
        osmantle::start_event_threads(nullptr, mavlen::empty_window_handle);
        std::vector<double> bare;
        // The thread writes bare through the captured reference, so bare must not be read before
        // loop.join().
        std::thread loop([&] { bare = sleep_until_loop(end); });
        std::this_thread::sleep_until(end);
        // The flag is stored before the signal, so a thread woken by the signal already finds it
        // set.
        mavlen::exit_flag.store(true);
        mavlen::renderer_shutdown_signal.signal();
        osmantle::join_event_threads();
        loop.join();

        // The first VI is due at the process start, long before the thread ran.
        std::vector<double> vi(vi_lateness_us.begin() + std::min<std::size_t>(1, vi_lateness_us.size()),
                               vi_lateness_us.end());
        state.counters["vis"] = static_cast<double>(vi.size());
        state.counters["vi_median_us"] = percentile(vi, 0.5);
        state.counters["vi_p99_us"] = percentile(vi, 0.99);
        state.counters["sleep_until_median_us"] = percentile(bare, 0.5);
        state.counters["sleep_until_p99_us"] = percentile(bare, 0.99);
        // The divisor is held at 1 us or more, so a bare median of 0 cannot divide by zero.
        std::printf("VI Thread: %zu VIs, median %.0f us, p99 %.0f us late; sleep_until: median %.0f us, p99 %.0f us "
                    "late; median ratio %.1f\n",
                    vi.size(), percentile(vi, 0.5), percentile(vi, 0.99), percentile(bare, 0.5),
                    percentile(bare, 0.99), percentile(vi, 0.5) / std::max(1.0, percentile(bare, 0.5)));
    }
}

// The body can run once per process, hence one fixed iteration. The calling thread mostly sleeps,
// so CPU time would say little and real time is used.
BENCHMARK(VIPacing)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
