// Translation throughput: MIPS instructions of the corpus turned into machine
// code per second by the live generator (translation and linking into
// executable memory), beside the C generator writing the same functions as
// text, measured in one run.
#include "runner.h"
#include "rate_reporter.h"

#include "N64Mavlen/driver.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <map>
#include <sstream>
#include <string>

namespace {

// A program with the functions the live generator translates: all but
// those it refuses (a call into the middle of another function) and their callers.
struct Entry {
    jit_test::Program program;
    // Indexes into program.context.functions, in ascending order. Both benchmarks and
    // instruction_count() walk this same list, so the two rates cover identical work.
    std::vector<std::size_t> functions;
};

// The static is built on the first call and shared afterwards. main makes that call before any
// benchmark runs, so loading the programs and the trial translation stay out of the timings.
const std::vector<Entry>& corpus() {
    static const std::vector<Entry> programs = [] {
        N64Mavlen::init_live_generation();
        std::vector<Entry> out;
        std::stringstream list(CORPUS_ELFS);
        std::string path;
        // CORPUS_ELFS is one comma-separated string: "a.elf,b.elf" gives two passes, with path set
        // to "a.elf" and then "b.elf".
        while (std::getline(list, path, ',')) {
            Entry e{jit_test::load_program(path), {}};
            std::vector<std::size_t> left_out;
            // A trial run whose output is dropped; only the indexes it puts in left_out matter
            // here.
            jit_test::translate_live(e.program.context, jit_test::runtime_inputs(&e.program), &left_out);
            for (std::size_t i = 0; i < e.program.context.functions.size(); ++i)
                if (std::find(left_out.begin(), left_out.end(), i) == left_out.end()) e.functions.push_back(i);
            out.push_back(std::move(e));
        }
        return out;
    }();
    return programs;
}

// Each entry of words counts as one instruction, and only the functions kept in the corpus add to
// the sum.
double instruction_count() {
    double n = 0;
    for (const auto& e : corpus())
        for (std::size_t i : e.functions) n += double(e.program.context.functions[i].words.size());
    return n;
}

// The library multiplies an iteration-invariant rate by the iteration count and divides by the
// measured time: 2 million instructions over 10 iterations in 4 seconds give 5 million per second.
void set_rate(benchmark::State& state) {
    state.counters["instructions_per_second"] =
        benchmark::Counter(instruction_count(), benchmark::Counter::kIsIterationInvariantRate);
}

// The driver notes tail calls on standard output; they would bury the table.
class QuietStdout {
public:
    // Text already buffered must reach the real output before descriptor 1 is redirected, hence
    // the flush first. The duplicate keeps the real output open for the destructor.
    QuietStdout() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        // Descriptor 1 now refers to /dev/null by itself, so this one is no longer needed.
        close(null);
    }
    // The flush comes before the restore, so that notes still in the buffer go to /dev/null and
    // not into the table.
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    // A copy would restore and close the same descriptor a second time.
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_;
};

// The driver's layout text goes nowhere.
struct NullBuffer : std::streambuf {
    // No put area is set, so characters arrive here one by one. Returning the character rather
    // than EOF reports success and keeps the stream good.
    int overflow(int c) override { return c; }
};

void BM_LiveGenerator(benchmark::State& state) {
    NullBuffer null_buffer;
    std::ostream sink(&null_buffer);
    // Prepared ahead of the loop, so building the inputs is not timed.
    std::vector<N64Mavlen::LiveGeneratorInputs> inputs;
    for (const auto& e : corpus()) inputs.push_back(jit_test::runtime_inputs(&e.program));
    std::vector<bool> dumped(corpus().size());
    QuietStdout quiet;
    for (auto _ : state) {
        for (std::size_t k = 0; k < corpus().size(); ++k) {
            const auto& context = corpus()[k].program.context;
            // A generator serves one program for one iteration; finish() below ends its work, and
            // that step is timed too.
            N64Mavlen::LiveGenerator generator(context.functions.size(), inputs[k]);
            N64Mavlen::StaticFunctionLists statics(context.sections.size());
            for (std::size_t i : corpus()[k].functions)
                N64Mavlen::translate_function_live(generator, context, i, sink, statics, true);
            auto output = generator.finish();
            if (!output.good) state.SkipWithError("a corpus function failed to translate");
            // For comparing two builds' code: each program's live code, once.
            if (const char* dump = std::getenv("LIVE_CODE_DUMP"); dump != nullptr && output.good && !dumped[k]) {
                // Set before the file is opened, so a failed open is not tried again in later
                // iterations.
                dumped[k] = true;
                // The corpus index is the suffix: a value of "out" gives "out.0", "out.1" and so
                // on.
                const std::string path = std::string(dump) + "." + std::to_string(k);
                if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
                    std::fwrite(output.code.executable, 1, output.code_size, f);
                    std::fclose(f);
                }
            }
            benchmark::DoNotOptimize(output.code.executable);
        }
    }
    set_rate(state);
}
BENCHMARK(BM_LiveGenerator)->Unit(benchmark::kMillisecond);

void BM_CGenerator(benchmark::State& state) {
    std::vector<bool> dumped(corpus().size());
    QuietStdout quiet;
    for (auto _ : state) {
        for (std::size_t k = 0; k < corpus().size(); ++k) {
            const auto& e = corpus()[k];
            std::ostringstream text;
            N64Mavlen::StaticFunctionLists statics(e.program.context.sections.size());
            for (std::size_t i : e.functions) N64Mavlen::translate_function(e.program.context, i, text, statics, false);
            // str() copies the whole text, and that copy is part of the measured time.
            benchmark::DoNotOptimize(text.str().size());
            // For comparing two builds' text: each program's C, once.
            if (const char* dump = std::getenv("C_TEXT_DUMP"); dump != nullptr && !dumped[k]) {
                dumped[k] = true;
                const std::string path = std::string(dump) + "." + std::to_string(k);
                if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
                    std::fputs(text.str().c_str(), f);
                    std::fclose(f);
                }
            }
        }
    }
    set_rate(state);
}
BENCHMARK(BM_CGenerator)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    {
        QuietStdout quiet;
        corpus();
    }
    std::printf("corpus: %zu programs, %.0f MIPS instructions\n", corpus().size(), instruction_count());
    // The name must equal the counter key in set_rate(), or the reporter finds no rates.
    RateReporter reporter("instructions_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // With --benchmark_repetitions the median counts.
    auto rate = [&](const std::string& name) {
        // The library appends "_median" to the name of that aggregate, so it is looked up first; a
        // run without repetitions has just the plain name. A benchmark left out by a filter has
        // neither and yields 0.
        for (const std::string& key : {name + "_median", name})
            if (auto it = reporter.rates.find(key); it != reporter.rates.end()) return it->second;
        return 0.0;
    };
    const double live = rate("BM_LiveGenerator"), c = rate("BM_CGenerator");
    std::printf("live generator: %.2f million MIPS instructions per second\n", live / 1e6);
    // The rate is 0 when the C generator's benchmark did not run, and the division is skipped.
    // Rates of 30 and 10 million print 3.00.
    if (c > 0) std::printf("live generator: %.2f times the C generator's rate\n", live / c);
    benchmark::Shutdown();
    return 0;
}
