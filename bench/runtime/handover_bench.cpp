// Hand-over latency: a game thread sends to a higher-priority game thread that
// replies, against a raw ping-pong of two host threads on the same semaphore
// type. Both are measured in one run; the ratio is printed at the end.
//
// Two more ping-pongs show what moving data between the cores costs on its own:
// one carries a word each way, the other also reads and writes, on every hop,
// as many cache lines as a game-thread hop must take over from the other core:
// the two queue records (one line here), the message slot it reads, the one it
// writes, both thread records and the run queue's head.
#include "mavlen/overlays.h"
#include "mavlen/rdram.h"
#include "mavlen/thread_entry.h"
#include "osmantle/message_queues.h"
#include "osmantle/threads.h"

#include <benchmark/benchmark.h>
// The semaphore header relies on the queue header for its macros.
#include <concurrentqueue/blockingconcurrentqueue.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

namespace {

constexpr int kRoundTrips = 1000;  // per benchmark iteration
constexpr int kRepetitions = 7;     // the fastest counts, see RoundTripReporter

// ---- Raw ping-pong of two host threads ------------------------------------

constexpr int kHandOverLines = 6;  // cache lines a game-thread hop takes over, see above

struct alignas(64) CacheLine {
    volatile std::uint32_t word[16];
};

// With `carry_message`, each side also writes a word that the other reads, in a
// cache line of its own: the least that passing a message between cores costs.
// With `shared_lines`, each side reads and writes that many lines on every hop.
struct PingPong {
    moodycamel::LightweightSemaphore to_pong{0, 10000};
    moodycamel::LightweightSemaphore to_ping{0, 10000};
    alignas(64) volatile std::uint32_t request = 0;
    alignas(64) volatile std::uint32_t reply = 0;
    CacheLine lines[kHandOverLines];
    bool carry_message;
    int shared_lines;
    std::thread pong;
    explicit PingPong(bool carry, int touched = 0) : carry_message(carry), shared_lines(touched) {
        pong = std::thread([this] {
            for (;;) {
                to_pong.wait();
                if (carry_message) reply = request + 1;
                touch_lines();
                to_ping.signal();
            }
        });
        pong.detach();
    }
    void touch_lines() {
        for (int i = 0; i < shared_lines; ++i) lines[i].word[1] = lines[i].word[0] + 1;
    }
    void round_trips(int n) {
        for (int i = 0; i < n; ++i) {
            if (carry_message) request = static_cast<std::uint32_t>(i);
            touch_lines();
            to_pong.signal();
            to_ping.wait();
            if (carry_message) benchmark::DoNotOptimize(reply);
        }
    }
};

// ---- Game threads on the runtime --------------------------------------------

constexpr std::uint32_t kRequests = 0x80100000;  // queue the low thread sends on
constexpr std::uint32_t kReplies = 0x80100020;
constexpr std::uint32_t kRequestSlots = 0x80100100;
constexpr std::uint32_t kReplySlots = 0x80100200;
constexpr std::uint32_t kThreads = 0x80110000;
constexpr std::uint32_t kStacks = 0x80120000;
constexpr std::uint32_t kPinger = 0x80000400, kPonger = 0x80000410, kIdle = 0x80000420;

moodycamel::LightweightSemaphore batch_requested{0, 10000};
moodycamel::LightweightSemaphore batch_done{0, 10000};
std::atomic<int> batch_size{0};

// Priority 10: waits (holding the turn) for a batch, then sends and waits for each reply.
void pinger(std::uint8_t* rdram, mavlen_context*) {
    for (;;) {
        batch_requested.wait();
        const int n = batch_size.load();
        for (int i = 0; i < n; ++i) {
            osmantle::send_message(rdram, kRequests, static_cast<std::uint32_t>(i), 1);
            osmantle::receive_message(rdram, kReplies, 0, 1);
        }
        batch_done.signal();
    }
}

// Priority 20: every request preempts the pinger; the reply goes back before it blocks again.
void ponger(std::uint8_t* rdram, mavlen_context*) {
    for (;;) {
        osmantle::receive_message(rdram, kRequests, kRequestSlots + 0x40, 1);
        osmantle::send_message(rdram, kReplies, mavlen::read_u32(rdram, kRequestSlots + 0x40), 1);
    }
}

void idle(std::uint8_t* rdram, mavlen_context*) { pause_self(rdram); }

void start_game_threads() {
    static bool started = false;
    if (started) return;
    started = true;
    std::uint8_t* rdram = mavlen::reserve_rdram();
    mavlen::overlays::register_overlays({nullptr, 0, 0}, {nullptr, 0});
    mavlen::overlays::init_overlays();
    mavlen::overlays::add_loaded_function(kPinger, pinger);
    mavlen::overlays::add_loaded_function(kPonger, ponger);
    mavlen::overlays::add_loaded_function(kIdle, idle);
    mavlen::set_current_game_hooks(mavlen::CurrentGameHooks{});
    osmantle::create_message_queue(rdram, kRequests, kRequestSlots, 1);
    osmantle::create_message_queue(rdram, kReplies, kReplySlots, 1);
    std::thread boot([rdram] {
        osmantle::enter_boot_code();
        const struct {
            std::uint32_t entry;
            std::int32_t priority;
        } threads[] = {{kIdle, 1}, {kPinger, 10}, {kPonger, 20}};
        for (std::uint32_t i = 0; i < 3; ++i) {
            const std::uint32_t t = kThreads + 0x200 * i;
            osmantle::create_game_thread(rdram, t, static_cast<std::int32_t>(i), threads[i].entry, 0,
                                         kStacks + 0x1000 * (i + 1), threads[i].priority);
            osmantle::start_game_thread(rdram, t);
        }
        osmantle::leave_boot_code(rdram);
    });
    boot.join();
}

void BM_RawSemaphorePingPong(benchmark::State& state) {
    static PingPong ping_pong(false);
    for (auto _ : state) ping_pong.round_trips(kRoundTrips);
    state.SetItemsProcessed(state.iterations() * kRoundTrips);
}
BENCHMARK(BM_RawSemaphorePingPong)->UseRealTime()->Repetitions(kRepetitions);

void BM_RawSemaphorePingPongCarryingAWord(benchmark::State& state) {
    static PingPong ping_pong(true);
    for (auto _ : state) ping_pong.round_trips(kRoundTrips);
    state.SetItemsProcessed(state.iterations() * kRoundTrips);
}
BENCHMARK(BM_RawSemaphorePingPongCarryingAWord)->UseRealTime()->Repetitions(kRepetitions);

void BM_RawSemaphorePingPongTouchingHandOverLines(benchmark::State& state) {
    static PingPong ping_pong(false, kHandOverLines);
    for (auto _ : state) ping_pong.round_trips(kRoundTrips);
    state.SetItemsProcessed(state.iterations() * kRoundTrips);
}
BENCHMARK(BM_RawSemaphorePingPongTouchingHandOverLines)->UseRealTime()->Repetitions(kRepetitions);

void BM_GameThreadSendAndReply(benchmark::State& state) {
    start_game_threads();
    for (auto _ : state) {
        batch_size.store(kRoundTrips);
        batch_requested.signal();
        batch_done.wait();
    }
    state.SetItemsProcessed(state.iterations() * kRoundTrips);
}
BENCHMARK(BM_GameThreadSendAndReply)->UseRealTime()->Repetitions(kRepetitions);

// Keeps each benchmark's real time per round trip for the summary: with
// repetitions, the fastest run, since what other load on the machine adds (a
// spinning thread descheduled, a wait that falls asleep) is never negative.
class RoundTripReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> microseconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.iterations == 0 || run.run_type == Run::RT_Aggregate) continue;
            const double seconds = run.real_accumulated_time;
            const double us = seconds * 1e6 / (static_cast<double>(run.iterations) * kRoundTrips);
            auto [it, fresh] = microseconds.emplace(run.run_name.function_name, us);
            if (!fresh && us < it->second) it->second = us;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RoundTripReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& us = reporter.microseconds;
    const auto raw = us.find("BM_RawSemaphorePingPong");
    const auto word = us.find("BM_RawSemaphorePingPongCarryingAWord");
    const auto lines = us.find("BM_RawSemaphorePingPongTouchingHandOverLines");
    const auto game = us.find("BM_GameThreadSendAndReply");
    if (raw != us.end() && game != us.end()) {
        std::printf("\nround trip: raw semaphores %.3f us, game threads %.3f us, ratio %.2f (goal at most 1.5)\n",
                    raw->second, game->second, game->second / raw->second);
    }
    if (word != us.end() && raw != us.end()) {
        std::printf("reference: raw semaphores carrying one word %.3f us, ratio %.2f to the bare ping-pong\n",
                    word->second, word->second / raw->second);
    }
    if (lines != us.end() && raw != us.end()) {
        std::printf("reference: raw semaphores touching %d cache lines per hop %.3f us, ratio %.2f to the bare ping-pong\n",
                    kHandOverLines, lines->second, lines->second / raw->second);
    }
    std::fflush(stdout);
    // Game threads never end; leave without running destructors under them.
    std::_Exit(0);
}
