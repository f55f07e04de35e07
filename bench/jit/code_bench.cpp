// Speed of live-generated code beside the C generator's text compiled by the
// host compiler, kernel by kernel, measured in one run; the ratios (live time
// over C time) are printed after the table. The goal is at most 1.5.
#include "runner.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>

namespace {

struct CFunction {
    std::uint32_t vram;
    mavlen_func_t func;
};

} // namespace

extern "C" {
extern const CFunction bench_jit_kernels_c[];
extern const std::size_t bench_jit_kernels_c_count;
}

namespace {

struct Kernel {
    const char* name;
    std::uint32_t argument;
};
// Each call does a few milliseconds of work at most.
const Kernel kKernels[] = {
    {"matrix_kernel", 20},    {"mandelbrot_kernel", 48}, {"checksum_kernel", 4}, {"copy_kernel", 8},
    {"sort_kernel", 12345},   {"interpreter_kernel", 2000}, {"fib_kernel", 20},
};

struct Forms {
    jit_test::Program program;
    N64Mavlen::LiveGeneratorOutput live;
};

const Forms& forms() {
    static const Forms f = [] {
        N64Mavlen::init_live_generation();
        std::fflush(stdout);
        const int saved = dup(STDOUT_FILENO);  // the driver's notes on tail calls
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        Forms forms{jit_test::load_program(KERNELS_ELF, true), {}};
        forms.live = jit_test::translate_live(forms.program.context, jit_test::runtime_inputs(&forms.program));
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(null);
        close(saved);
        return forms;
    }();
    return f;
}

mavlen_func_t c_form(std::uint32_t vram) {
    for (std::size_t i = 0; i < bench_jit_kernels_c_count; ++i)
        if (bench_jit_kernels_c[i].vram == vram) return bench_jit_kernels_c[i].func;
    return nullptr;
}

void run_kernel(benchmark::State& state, const Kernel& kernel, bool live) {
    const Forms& f = forms();
    if (!f.live.good) {
        state.SkipWithError("the kernels failed to translate");
        return;
    }
    const mavlen_func_t function = live ? f.live.functions[f.program.index(kernel.name)]
                                        : c_form(f.program.address(kernel.name));
    jit_test::load_image(jit_test::rdram(), f.program);
    section_addresses = const_cast<std::int32_t*>(f.program.section_addresses.data());
    mavlen_context ctx;
    for (auto _ : state) {
        mavlen_init_context(&ctx);
        jit_test::call_translated(function, ctx, {kernel.argument});
        benchmark::DoNotOptimize(ctx.r2);
    }
    state.counters["result"] = double(std::uint32_t(ctx.r2));
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    for (const Kernel& k : kKernels) {
        benchmark::RegisterBenchmark((std::string("live/") + k.name).c_str(),
                                     [&k](benchmark::State& s) { run_kernel(s, k, true); })
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("c_form/") + k.name).c_str(),
                                     [&k](benchmark::State& s) { run_kernel(s, k, false); })
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double worst = 0;
    for (const Kernel& k : kKernels) {
        const double live = reporter.times[std::string("live/") + k.name];
        const double c = reporter.times[std::string("c_form/") + k.name];
        if (live <= 0 || c <= 0) continue;
        worst = std::max(worst, live / c);
        std::printf("%-20s live code takes %.2f times the C form's time\n", k.name, live / c);
    }
    if (worst > 0) std::printf("worst ratio %.2f (goal: at most 1.50)\n", worst);
    benchmark::Shutdown();
    return 0;
}
