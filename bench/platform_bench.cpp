// Cost of the counter read that timing loops call, beside the steady clock.
#include "platform/clock.h"

#include <benchmark/benchmark.h>

#include <chrono>

static void BM_HighResolutionCounter(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(platform::high_resolution_counter());
}
BENCHMARK(BM_HighResolutionCounter);

static void BM_SteadyClock(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(std::chrono::steady_clock::now());
}
BENCHMARK(BM_SteadyClock);

BENCHMARK_MAIN();
