// Hand-over latency: a game thread sends to a higher-priority game thread that
// replies, against a raw ping-pong of two host threads on the same semaphore
// type, and a raw ping-pong that also moves as many cache lines per hop as a
// game-thread hop must take over from the other core.
//
// The machine is shared, so the sides are measured alike and side by side:
// each side is a "ping" thread that times its own batch of round trips with a
// "pong" thread; both sides' pairs are pinned to the same CPUs (two CPUs, then
// one), and the comparison runs the sides in turn, in alternating order, many
// times, and reports the median ratio with its spread. The Google Benchmark
// table gives each side and placement on its own.
//
// Options (after the benchmark library's own): --cpus=A,B picks the two CPUs
// (default: the first two this process may use), --repetitions=N and
// --round-trips=N size the comparison, --only=raw|game runs only that side of
// the comparison and nothing else, and --placement=two|one only that placement
// (both for counting system calls from outside, e.g. with perf stat). On a
// loaded machine, running it under `nice -n -15` keeps other work from
// preempting the pinned threads of either side.
#include "mavlen_core/overlays.h"
#include "mavlen_core/rdram.h"
#include "mavlen_core/thread_entry.h"
#include "osmantle/message_queues.h"
#include "osmantle/threads.h"

#include <benchmark/benchmark.h>
// The semaphore header relies on the queue header for its macros.
#include <concurrentqueue/blockingconcurrentqueue.h>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// ---- Placement ---------------------------------------------------------------

struct Placement {
    const char* name;
    int ping_cpu;
    int pong_cpu;
};

std::vector<int> allowed_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &set)) cpus.push_back(c);
    }
    return cpus;
}

void pin(pthread_t thread, int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (pthread_setaffinity_np(thread, sizeof set, &set) != 0) {
        std::fprintf(stderr, "cannot pin a thread to CPU %d\n", cpu);
        std::exit(1);
    }
}

// The driving thread only sleeps while a side runs; keep it off the measured CPUs
// where there are others.
void pin_driver_away_from(const Placement& p, const std::vector<int>& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    int count = 0;
    for (int c : cpus) {
        if (c != p.ping_cpu && c != p.pong_cpu) {
            CPU_SET(c, &set);
            ++count;
        }
    }
    if (count > 0) pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// Context switches of one host thread so far, voluntary plus involuntary.
long context_switches(pid_t tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    long total = 0;
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
            total += std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
        }
    }
    return total;
}

// ---- A batch of round trips, timed by the ping thread ------------------------

// The driver asks for a batch and sleeps until it is done; the ping thread
// warms up, then times only the round trips themselves.
struct Batch {
    moodycamel::LightweightSemaphore requested{0, 0};
    moodycamel::LightweightSemaphore done{0, 0};
    int round_trips = 0;
    double seconds = 0;

    double run(int n) {
        round_trips = n;
        requested.signal();
        done.wait();
        return seconds;
    }
    template <typename RoundTrip>
    void serve(RoundTrip&& round_trip) {
        requested.wait();
        const int n = round_trips;
        for (int i = 0; i < n / 10 + 1; ++i) round_trip(i);
        const auto start = Clock::now();
        for (int i = 0; i < n; ++i) round_trip(i);
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        done.signal();
    }
};

struct Side {
    const char* name;
    Batch batch;
    pthread_t ping{}, pong{};
    pid_t ping_tid = 0, pong_tid = 0;

    explicit Side(const char* n) : name(n) {}
    void place(const Placement& p) const {
        pin(ping, p.ping_cpu);
        pin(pong, p.pong_cpu);
    }
    long switches() const { return context_switches(ping_tid) + context_switches(pong_tid); }
};

// ---- Raw ping-pong of two host threads -----------------------------------------

constexpr int kHandOverLines = 5;  // cache lines a game-thread hop takes over, see below

struct alignas(64) CacheLine {
    volatile std::uint32_t word[16];
};

// With `shared_lines`, each side reads and writes that many lines on every hop:
// the two queue records (one line here), the message slot it reads, the one it
// writes and both thread records. The run queue's head comes with the wake,
// on the semaphore's line.
struct RawPingPong : Side {
    moodycamel::LightweightSemaphore to_pong{0, 10000};
    moodycamel::LightweightSemaphore to_ping{0, 10000};
    moodycamel::LightweightSemaphore ready{0, 0};
    CacheLine lines[kHandOverLines];
    int shared_lines;

    RawPingPong(const char* n, int touched) : Side(n), shared_lines(touched) {
        std::thread([this] {
            pong = pthread_self();
            pong_tid = gettid();
            ready.signal();
            for (;;) {
                to_pong.wait();
                touch_lines();
                to_ping.signal();
            }
        }).detach();
        std::thread([this] {
            ping = pthread_self();
            ping_tid = gettid();
            ready.signal();
            for (;;) {
                batch.serve([this](int) {
                    touch_lines();
                    to_pong.signal();
                    to_ping.wait();
                });
            }
        }).detach();
        ready.wait();
        ready.wait();
    }
    void touch_lines() {
        for (int i = 0; i < shared_lines; ++i) lines[i].word[1] = lines[i].word[0] + 1;
    }
};

// ---- Game threads on the runtime -------------------------------------------------

constexpr std::uint32_t kRequests = 0x80100000;  // queue the low thread sends on
constexpr std::uint32_t kReplies = 0x80100020;
constexpr std::uint32_t kRequestSlots = 0x80100100;
constexpr std::uint32_t kReplySlots = 0x80100200;
constexpr std::uint32_t kThreads = 0x80110000;
constexpr std::uint32_t kStacks = 0x80120000;
constexpr std::uint32_t kPinger = 0x80000400, kPonger = 0x80000410, kIdle = 0x80000420;

Side game_side("game threads");
moodycamel::LightweightSemaphore game_ready{0, 0};

// Priority 10: waits (holding the turn) for a batch, then sends and waits for each reply.
void pinger(std::uint8_t* rdram, mavlen_context*) {
    game_side.ping = pthread_self();
    game_side.ping_tid = gettid();
    game_ready.signal();
    for (;;) {
        game_side.batch.serve([rdram](int i) {
            osmantle::send_message(rdram, kRequests, static_cast<std::uint32_t>(i), 1);
            osmantle::receive_message(rdram, kReplies, 0, 1);
        });
    }
}

// Priority 20: every request preempts the pinger; the reply goes back before it blocks again.
void ponger(std::uint8_t* rdram, mavlen_context*) {
    game_side.pong = pthread_self();
    game_side.pong_tid = gettid();
    for (;;) {
        osmantle::receive_message(rdram, kRequests, kRequestSlots + 0x40, 1);
        osmantle::send_message(rdram, kReplies, mavlen::read_u32(rdram, kRequestSlots + 0x40), 1);
    }
}

void idle(std::uint8_t* rdram, mavlen_context*) { pause_self(rdram); }

Side& game_threads() {
    static bool started = false;
    if (started) return game_side;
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
    // The ponger runs first and blocks, then the pinger reports in.
    game_ready.wait();
    return game_side;
}

Side& raw_side() {
    static RawPingPong raw("raw semaphores", 0);
    return raw;
}

Side& raw_lines_side() {
    static RawPingPong raw("raw semaphores touching lines", kHandOverLines);
    return raw;
}

// ---- Options -------------------------------------------------------------------

struct Options {
    int cpus[2] = {-1, -1};
    int repetitions = 41;
    int round_trips = 2000;
    std::string only;
    std::string placement;
};

Options options;
std::vector<Placement> placements;

bool parse_options(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strncmp(a, "--cpus=", 7) == 0) {
            if (std::sscanf(a + 7, "%d,%d", &options.cpus[0], &options.cpus[1]) != 2) return false;
        } else if (std::strncmp(a, "--repetitions=", 14) == 0) {
            options.repetitions = std::max(1, std::atoi(a + 14));
        } else if (std::strncmp(a, "--round-trips=", 14) == 0) {
            options.round_trips = std::max(10, std::atoi(a + 14));
        } else if (std::strncmp(a, "--only=", 7) == 0) {
            options.only = a + 7;
            if (options.only != "raw" && options.only != "game") return false;
        } else if (std::strncmp(a, "--placement=", 12) == 0) {
            options.placement = a + 12;
            if (options.placement != "two" && options.placement != "one") return false;
        } else {
            return false;
        }
    }
    return true;
}

// ---- Google Benchmark table ------------------------------------------------------

void BM_HandOver(benchmark::State& state, Side& (*side)(), int placement) {
    Side& s = side();
    const Placement& p = placements[static_cast<std::size_t>(placement)];
    s.place(p);
    pin_driver_away_from(p, allowed_cpus());
    const int n = 1000;
    for (auto _ : state) state.SetIterationTime(s.batch.run(n));
    state.SetItemsProcessed(state.iterations() * n);
}

void register_table() {
    const struct {
        const char* name;
        Side& (*side)();
    } sides[] = {{"raw", raw_side}, {"raw_touching_lines", raw_lines_side}, {"game_threads", game_threads}};
    for (std::size_t p = 0; p < placements.size(); ++p) {
        for (const auto& s : sides) {
            const std::string name = std::string("BM_HandOver/") + s.name + "/" + placements[p].name;
            benchmark::RegisterBenchmark(name.c_str(), BM_HandOver, s.side, static_cast<int>(p))->UseManualTime();
        }
    }
}

// ---- Interleaved comparison ------------------------------------------------------

double quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    const double at = q * static_cast<double>(v.size() - 1);
    const auto lo = static_cast<std::size_t>(at);
    const std::size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

struct Samples {
    std::vector<double> us;  // per round trip, one per repetition
    long switches = 0;
    long round_trips = 0;
};

// The host may move the two CPUs nearer or further apart during a run (a
// virtual machine's CPUs do), and the ratio depends on how far apart they
// are. So the repetitions are also grouped by the raw round trip measured
// beside them: sorted by it and split where it jumps by more than half.
void print_bands(const std::vector<double>& raw, const std::vector<double>& game) {
    std::vector<std::size_t> order(raw.size());
    for (std::size_t r = 0; r < order.size(); ++r) order[r] = r;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return raw[a] < raw[b]; });
    std::printf("  by the raw round trip beside it:\n");
    for (std::size_t from = 0; from < order.size();) {
        std::size_t to = from + 1;
        while (to < order.size() && raw[order[to]] <= 1.5 * raw[order[to - 1]]) ++to;
        std::vector<double> r, g, ratio;
        for (std::size_t k = from; k < to; ++k) {
            r.push_back(raw[order[k]]);
            g.push_back(game[order[k]]);
            ratio.push_back(game[order[k]] / raw[order[k]]);
        }
        std::printf("    %3zu repetitions, raw median %.3f us, game median %.3f us: ratio median %.2f, quartiles %.2f-%.2f\n",
                    to - from, quantile(r, 0.5), quantile(g, 0.5), quantile(ratio, 0.5), quantile(ratio, 0.25),
                    quantile(ratio, 0.75));
        from = to;
    }
}

void compare(const Placement& p, std::vector<Side*> sides) {
    const std::vector<int> cpus = allowed_cpus();
    pin_driver_away_from(p, cpus);
    for (Side* s : sides) {
        s->place(p);
        s->batch.run(options.round_trips);  // settle on the new CPUs
    }
    std::vector<Samples> samples(sides.size());
    for (int rep = 0; rep < options.repetitions; ++rep) {
        for (std::size_t k = 0; k < sides.size(); ++k) {
            // Alternate the order, so that neither side always follows the same one.
            const std::size_t i = rep % 2 == 0 ? k : sides.size() - 1 - k;
            const long before = sides[i]->switches();
            const double seconds = sides[i]->batch.run(options.round_trips);
            samples[i].switches += sides[i]->switches() - before;
            samples[i].round_trips += options.round_trips + options.round_trips / 10 + 1;
            samples[i].us.push_back(seconds * 1e6 / options.round_trips);
        }
    }
    std::printf("\n%s (CPU %d and CPU %d), %d repetitions of %d round trips, sides interleaved:\n", p.name,
                p.ping_cpu, p.pong_cpu, options.repetitions, options.round_trips);
    for (std::size_t i = 0; i < sides.size(); ++i) {
        const Samples& s = samples[i];
        std::printf("  %-32s median %8.3f us per round trip (quartiles %.3f-%.3f), %.3f context switches per round trip\n",
                    sides[i]->name, quantile(s.us, 0.5), quantile(s.us, 0.25), quantile(s.us, 0.75),
                    static_cast<double>(s.switches) / static_cast<double>(s.round_trips));
    }
    // Ratios of the game side to each raw side, repetition by repetition.
    const std::size_t game = sides.size() - 1;
    for (std::size_t i = 0; i < game; ++i) {
        std::vector<double> ratio;
        for (std::size_t r = 0; r < samples[game].us.size(); ++r) ratio.push_back(samples[game].us[r] / samples[i].us[r]);
        std::printf("  ratio game threads / %-21s median %.2f, quartiles %.2f-%.2f, range %.2f-%.2f%s\n",
                    sides[i]->name, quantile(ratio, 0.5), quantile(ratio, 0.25), quantile(ratio, 0.75),
                    quantile(ratio, 0.0), quantile(ratio, 1.0), i == 0 ? " (goal at most 1.5)" : "");
    }
    if (game > 0) print_bands(samples[0].us, samples[game].us);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!parse_options(argc, argv)) {
        std::fprintf(stderr,
                     "usage: %s [benchmark options] [--cpus=A,B] [--repetitions=N] [--round-trips=N] "
                     "[--only=raw|game] [--placement=two|one]\n",
                     argv[0]);
        return 2;
    }
    const std::vector<int> cpus = allowed_cpus();
    if (options.cpus[0] < 0) {
        if (cpus.size() < 2) {
            std::fprintf(stderr, "needs two CPUs, or --cpus=A,B\n");
            return 2;
        }
        options.cpus[0] = cpus[0];
        options.cpus[1] = cpus[1];
    }
    if (options.placement != "one") placements.push_back({"two CPUs", options.cpus[0], options.cpus[1]});
    if (options.placement != "two") placements.push_back({"one CPU", options.cpus[0], options.cpus[0]});

    if (!options.only.empty()) {
        Side& s = options.only == "raw" ? raw_side() : game_threads();
        for (const Placement& p : placements) compare(p, {&s});
    } else {
        register_table();
        benchmark::RunSpecifiedBenchmarks();
        for (const Placement& p : placements) compare(p, {&raw_side(), &raw_lines_side(), &game_threads()});
    }
    benchmark::Shutdown();
    std::fflush(stdout);
    // Game threads never end; leave without running destructors under them.
    std::_Exit(0);
}
