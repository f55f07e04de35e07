// Speed of live-generated code beside the C generator's text as the build-time
// tool writes it and the host compiler builds it, kernel by kernel, measured
// in one run; the ratios (live time over C time) are printed after the table.
// The goal is at most 1.3. The kernels (KERNEL_SET) are the translator's
// benchmark kernels or a few more of this folder.
#include C_FORM_HEADER
#include "runner.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <set>
#include <string_view>
#include <vector>
#include <string>
#include <unistd.h>

namespace {

struct Kernel {
    const char* name;
    std::uint32_t argument;
};
// Each call does a few milliseconds of work at most.
const std::vector<Kernel>& kernels() {
    static const std::vector<Kernel> translator = {
        {"kernel_crc32", 0x1234567},  {"kernel_int_matrix", 0x1234567},    {"kernel_float_matrix", 0x1234567},
        {"kernel_sort", 0x1234567},   {"kernel_string_search", 0x1234567}, {"kernel_interpreter", 0x1234567},
    };
    static const std::vector<Kernel> extra = {
        {"matrix_kernel", 20}, {"mandelbrot_kernel", 48}, {"checksum_kernel", 4}, {"copy_kernel", 8},
        {"sort_kernel", 12345}, {"interpreter_kernel", 2000}, {"fib_kernel", 20},
        {"wide_kernel", 40}, {"hash_kernel", 8},
    };
    return std::string_view(KERNEL_SET) == "translator" ? translator : extra;
}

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
        Forms forms{jit_test::load_program(KERNELS_ELF), {}};
        forms.live = jit_test::translate_live(forms.program.context, jit_test::runtime_inputs(&forms.program));
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(null);
        close(saved);
        // For reading the code: the live code and where each kernel starts.
        if (const char* dump = std::getenv("LIVE_CODE_DUMP"); dump != nullptr && forms.live.good) {
            if (std::FILE* f = std::fopen(dump, "wb")) {
                std::fwrite(forms.live.code.executable, 1, forms.live.code_size, f);
                std::fclose(f);
            }
            for (const Kernel& k : kernels()) {
                const auto* entry = reinterpret_cast<const std::uint8_t*>(forms.live.functions[forms.program.index(k.name)]);
                std::fprintf(stderr, "%s at 0x%zx\n", k.name, std::size_t(entry - forms.live.code.executable));
            }
        }
        return forms;
    }();
    return f;
}

mavlen_func_t c_form(std::uint32_t vram) { return jit_test::table_function(C_FORM_TABLE, C_FORM_COUNT, vram); }

// Both forms of a kernel run in turns within one benchmark, each call timed on
// its own, so that a change of machine load between them cannot tilt the ratio.
void run_kernel(benchmark::State& state, const Kernel& kernel) {
    const Forms& f = forms();
    if (!f.live.good) {
        state.SkipWithError("the kernels failed to translate");
        return;
    }
    const mavlen_func_t functions[2] = {f.live.functions[f.program.index(kernel.name)],
                                        c_form(f.program.address(kernel.name))};
    jit_test::load_image(jit_test::rdram(), f.program);
    section_addresses = const_cast<std::int32_t*>(f.program.section_addresses.data());
    mavlen_context ctx;
    std::chrono::steady_clock::duration spent[2]{};
    std::uint32_t results[2] = {};
    std::size_t turn = 0;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const std::size_t form = (turn + std::size_t(k)) % 2;
            mavlen_init_context(&ctx);
            const auto start = std::chrono::steady_clock::now();
            jit_test::call_translated(functions[form], ctx, {kernel.argument});
            spent[form] += std::chrono::steady_clock::now() - start;
            results[form] = std::uint32_t(ctx.r2);
        }
        ++turn;
    }
    if (results[0] != results[1]) state.SkipWithError("the two forms disagree");
    const double calls = double(state.iterations());
    auto us = [calls](std::chrono::steady_clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count() / calls;
    };
    state.counters["live_us"] = us(spent[0]);
    state.counters["c_form_us"] = us(spent[1]);
    state.counters["ratio"] = us(spent[0]) / us(spent[1]);
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // With repetitions the medians stand for the kernels.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            const std::string name = run.run_name.str();
            auto it = run.counters.find("ratio");
            if (it == run.counters.end()) continue;
            if (median || !medians.count(name)) ratios[name] = it->second.value;
            if (median) medians.insert(name);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::set<std::string> medians;
    std::map<std::string, double> ratios;
};

} // namespace

int main(int argc, char** argv) {
    for (const Kernel& k : kernels()) {
        benchmark::RegisterBenchmark(k.name, [&k](benchmark::State& s) { run_kernel(s, k); })
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double worst = 0;
    for (const Kernel& k : kernels()) {
        auto it = reporter.ratios.find(k.name);
        if (it == reporter.ratios.end()) continue;
        worst = std::max(worst, it->second);
        std::printf("%-20s live code takes %.2f times the C form's time\n", k.name, it->second);
    }
    if (worst > 0) std::printf("worst ratio %.2f (goal: at most 1.30)\n", worst);
    benchmark::Shutdown();
    return 0;
}
