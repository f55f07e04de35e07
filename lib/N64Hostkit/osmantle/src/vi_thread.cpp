// The VI Thread: vertical interrupts at 60 Hz against a deadline derived from
// the VI number, so rounding never drifts and late wake-ups skip the VIs they
// missed instead of running them in a burst.
#include "layer_threads.h"
#include "mavlen_core/game_status.h"
#include "osmantle/callbacks.h"
#include "osmantle/events.h"
#include "osmantle/threads.h"
#include "osmantle/timers.h"
#include "vi_records.h"

#include <atomic>
#include <thread>

namespace osmantle {
namespace {

using std::chrono::steady_clock;

// Number of the VI to wait for next. Only the VI Thread stores it; other threads read it through
// vi_counter and wait_for_next_vi, hence the atomic.
std::atomic<std::uint64_t> next_vi{0};
std::thread vi_thread;

void vi_thread_body() {
    name_host_thread("VI Thread");
    set_host_thread_level(4);
    ViRegisters previous{};  // the snapshot computed at the previous VI
    std::uint32_t message_down_counter = 1;
    unsigned launcher_frame = 0;
    while (!mavlen::exit_flag.load()) {
        const auto now = steady_clock::now();
        const auto deadline = vi_deadline(next_vi.load(), now);
        // Rounding up to whole milliseconds keeps the requested sleep from ending before the
        // deadline, at the price of up to one millisecond of delay.
        if (deadline > now) std::this_thread::sleep_for(std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
        // Taken from the clock after the sleep and not incremented, which is what makes a late
        // wake-up skip VIs.
        next_vi.store(next_vi_after(steady_clock::now()));

        // Sampled once per VI, so a game starting midway cannot mix the launcher's and the game's
        // branches in one pass.
        const bool game_running = mavlen::is_game_started();
        std::optional<std::uint32_t> launcher_framebuffer;
        if (!game_running) {
            launcher_framebuffer = launcher_framebuffers[launcher_frame];
            launcher_frame ^= 1;
            enqueue_paced_gfx_action(DummyWorkloadAction{*launcher_framebuffer});
        }
        // Sends the registers computed one VI ago; those computed next are shown at the following
        // VI. The first pass sends all zeros.
        enqueue_paced_gfx_action(ScreenUpdateAction{previous});
        previous = compute_vi_registers(advance_vi_records(launcher_framebuffer));
        if (game_running) {
            count_down_vi_message(message_down_counter);
            post_ai_event();
        }
        if (const auto on_vi = installed_callbacks().events.on_vi) on_vi();
    }
}

} // namespace

// VI 61 is due 61 * 1000000 / 60 = 1016666 microseconds after the start. A deadline already past,
// or two seconds or more away, yields the current time, so the caller does not sleep.
steady_clock::time_point vi_deadline(std::uint64_t vi, steady_clock::time_point now) {
    const auto deadline = start_time() + std::chrono::microseconds(vi * 1'000'000 / 60);
    if (deadline < now || deadline - now >= std::chrono::seconds(2)) return now;
    return deadline;
}

// Counts the whole VIs elapsed and adds one: 50 ms after the start, 3 have passed and the result
// is 4.
std::uint64_t next_vi_after(steady_clock::time_point now) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start_time()).count();
    return static_cast<std::uint64_t>(ns) * 60 / 1'000'000'000 + 1;
}

std::uint64_t vi_counter() { return next_vi.load(); }

// Yields in a loop until the number changes, so the VI Thread has to be running: nothing else
// moves it.
void wait_for_next_vi() {
    const std::uint64_t seen = next_vi.load();
    while (next_vi.load() == seen) std::this_thread::yield();
}

void start_vi_thread(std::uint8_t*) { vi_thread = std::thread(vi_thread_body); }

// The thread leaves its loop only once exit_flag is set, so set that before joining. Without a
// started thread this does nothing.
void join_vi_thread() {
    if (vi_thread.joinable()) vi_thread.join();
}

} // namespace osmantle
