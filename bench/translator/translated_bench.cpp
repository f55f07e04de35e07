// Speed of translated code: the same C kernels compiled natively at -O2, and
// compiled for the VR4300 at -O2, translated and compiled at -O2, side by side
// in one run, with unicorn running the MIPS code as the interpreter baseline.
// Then the translator's own throughput and the time to compile its output.
#include "kernels_code.h"
#include "mavlen_core/overlays.h"
#include "mavlen_core/rdram.h"
#include "mips_harness/elf_file.h"
#include "program.h"

#include <benchmark/benchmark.h>
#include <unicorn/unicorn.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>

extern "C" {
std::uint32_t kernel_crc32(std::uint32_t);
std::uint32_t kernel_int_matrix(std::uint32_t);
std::uint32_t kernel_float_matrix(std::uint32_t);
std::uint32_t kernel_sort(std::uint32_t);
std::uint32_t kernel_string_search(std::uint32_t);
std::uint32_t kernel_interpreter(std::uint32_t);
std::uint32_t kernel_indirect_sort(std::uint32_t);
std::uint32_t kernel_recursion(std::uint32_t);
std::uint32_t scalar_kernel_crc32(std::uint32_t);
std::uint32_t scalar_kernel_int_matrix(std::uint32_t);
std::uint32_t scalar_kernel_float_matrix(std::uint32_t);
std::uint32_t scalar_kernel_sort(std::uint32_t);
std::uint32_t scalar_kernel_string_search(std::uint32_t);
std::uint32_t scalar_kernel_interpreter(std::uint32_t);
std::uint32_t scalar_kernel_indirect_sort(std::uint32_t);
std::uint32_t scalar_kernel_recursion(std::uint32_t);
}

namespace {

// The name does triple duty: it is the symbol looked up in the MIPS ELF, the suffix of the
// benchmark names, and through them the key of the recorded times.
struct Kernel {
    const char* name;
    std::uint32_t (*native)(std::uint32_t);
    std::uint32_t (*scalar)(std::uint32_t);  // native without the vectorizer
};
// Benchmarks are registered with pointers into this array, so its entries must outlive the
// benchmark run; static storage ensures that.
const Kernel kernels[] = {
    {"kernel_crc32", kernel_crc32, scalar_kernel_crc32},
    {"kernel_int_matrix", kernel_int_matrix, scalar_kernel_int_matrix},
    {"kernel_float_matrix", kernel_float_matrix, scalar_kernel_float_matrix},
    {"kernel_sort", kernel_sort, scalar_kernel_sort},
    {"kernel_string_search", kernel_string_search, scalar_kernel_string_search},
    {"kernel_interpreter", kernel_interpreter, scalar_kernel_interpreter},
    {"kernel_indirect_sort", kernel_indirect_sort, scalar_kernel_indirect_sort},
    {"kernel_recursion", kernel_recursion, scalar_kernel_recursion},
};

// Every engine gets this same seed, which is what makes their results comparable and their work
// equal.
constexpr std::uint32_t kSeed = 0x1234567;
// Translated code within 1.3 times native time, and 30 times unicorn's speed.
constexpr double kNativeGoal = 1.3;
constexpr double kUnicornGoal = 30.0;
// Masked to a physical address this is 0x00F00000, inside the 16 MiB that Unicorn maps. The stack
// grows down from here.
constexpr std::uint32_t kStack = 0x80F00000;

// Loads the ELF on the first call and keeps it until exit, so references into it stay valid. A
// failed load throws and leaves the static unset, so a later call would try again.
const mips_harness::ElfFile& kernels_elf() {
    static const mips_harness::ElfFile elf = [] {
        std::string error;
        auto e = mips_harness::ElfFile::load(KERNELS_ELF, &error);
        if (!e) throw std::runtime_error(error);
        return *e;
    }();
    return elf;
}

std::uint32_t address_of(const char* name) { return *kernels_elf().symbol_address(name); }

// One emulated RAM shared by all translated calls, filled on first use. It is not restored between
// calls, so whatever a kernel writes to its static data is still there on the next call.
std::uint8_t* rdram() {
    static std::uint8_t* ram = [] {
        std::uint8_t* r = mavlen::reserve_rdram();
        if (!r) throw std::runtime_error("cannot reserve the emulated RAM");
        for (const auto& seg : kernels_elf().load_segments()) {
            // A segment can be larger in memory than in the file, and the rest must read as zero.
            // With memory_size 0x30 and 0x20 stored bytes, the last 0x10 bytes are written as 0.
            for (std::uint32_t i = 0; i < seg.memory_size; ++i)
                mavlen::write_u8(r, seg.address + i, i < seg.bytes.size() ? seg.bytes[i] : 0);
        }
        // Kept inside the one-time initializer, so it runs once, after the segments are in place,
        // however often rdram() is called.
        kernels_code_load_at_link_addresses();
        return r;
    }();
    return ram;
}

// Calls a translated function by the MIPS convention: argument in r4, stack pointer in r29, result
// in r2. The context is new each time, so no register value leaks from one call to the next; its
// setup is part of the measured time.
std::uint32_t run_translated(mavlen_func_t fn, std::uint32_t seed) {
    mavlen_context ctx;
    mavlen_init_context(&ctx);
    ctx.r4 = seed;
    // Registers are 64 bits wide and hold 32-bit addresses sign-extended, so the stack pointer
    // becomes 0xFFFFFFFF80F00000. Converting straight from unsigned would leave the upper half
    // zero.
    ctx.r29 = gpr(std::int64_t(std::int32_t(kStack)));
    fn(rdram(), &ctx);
    // Drops the upper half: a result held as 0xFFFFFFFF80000000 becomes 0x80000000, comparable
    // with the native return value.
    return std::uint32_t(ctx.r2);
}

// unicorn without hooks, so it runs at its own speed.
class Unicorn {
public:
    // Passed as the return address, so a kernel's final jump lands here and ends the emulation.
    static constexpr std::uint32_t kStop = 0x80000100;
    // Each instance has its own memory and its own copy of the segments, separate from rdram(), so
    // the two engines cannot disturb each other's data.
    Unicorn() {
        if (uc_open(UC_ARCH_MIPS, uc_mode(UC_MODE_MIPS32 | UC_MODE_BIG_ENDIAN), &uc_) != UC_ERR_OK)
            throw std::runtime_error("uc_open");
        uc_ctl_set_cpu_model(uc_, UC_CPU_MIPS32_24KF);
        uc_mem_map(uc_, 0, 16u << 20, UC_PROT_ALL);
        const std::uint32_t nop = 0;
        uc_mem_write(uc_, kStop & 0x1FFFFFFF, &nop, 4);
        for (const auto& seg : kernels_elf().load_segments()) {
            std::vector<std::uint8_t> bytes = seg.bytes;
            bytes.resize(seg.memory_size, 0);
            // The mask turns a KSEG0 address into the physical one that was mapped: 0x80001000
            // becomes 0x1000.
            uc_mem_write(uc_, seg.address & 0x1FFFFFFF, bytes.data(), bytes.size());
        }
        // Floating-point instructions trap unless this bit is set, which the float kernel depends
        // on. The register is read first so that its other bits keep their values.
        std::uint32_t status = 0;
        uc_reg_read(uc_, UC_MIPS_REG_CP0_STATUS, &status);
        status |= 1u << 29;  // coprocessor 1 usable
        uc_reg_write(uc_, UC_MIPS_REG_CP0_STATUS, &status);
    }
    ~Unicorn() { uc_close(uc_); }
    // Sets the argument, stack and return address anew on each call, while memory and the other
    // registers carry over from the previous one.
    std::uint32_t call(std::uint32_t address, std::uint32_t seed) {
        std::uint32_t sp = kStack, ra = kStop, v0 = 0;
        uc_reg_write(uc_, UC_MIPS_REG_4, &seed);
        uc_reg_write(uc_, UC_MIPS_REG_29, &sp);
        uc_reg_write(uc_, UC_MIPS_REG_31, &ra);
        // The two zeros mean no time limit and no instruction limit: only reaching kStop or an
        // error ends the run.
        if (uc_emu_start(uc_, address, kStop, 0, 0) != UC_ERR_OK) throw std::runtime_error("unicorn stopped");
        uc_reg_read(uc_, UC_MIPS_REG_2, &v0);
        return v0;
    }

private:
    uc_engine* uc_ = nullptr;
};

// DoNotOptimize keeps the result in use, so the compiler cannot drop the call.
void BM_Native(benchmark::State& state, const Kernel* k) {
    for (auto _ : state) benchmark::DoNotOptimize(k->native(kSeed));
}

void BM_NativeScalar(benchmark::State& state, const Kernel* k) {
    for (auto _ : state) benchmark::DoNotOptimize(k->scalar(kSeed));
}

void BM_Translated(benchmark::State& state, const Kernel* k) {
    // Looked up before the loop, so the lookup is not timed.
    const mavlen_func_t fn = get_function(address_of(k->name));
    for (auto _ : state) benchmark::DoNotOptimize(run_translated(fn, kSeed));
}

void BM_Unicorn(benchmark::State& state, const Kernel* k) {
    // Built outside the loop, so opening the engine and copying the segments are not timed.
    Unicorn cpu;
    const std::uint32_t address = address_of(k->name);
    for (auto _ : state) benchmark::DoNotOptimize(cpu.call(address, kSeed));
}

// Instructions translated to C per second, over the kernels and the corpus.
void BM_TranslateToC(benchmark::State& state) {
    std::string error;
    std::vector<mips_elf::ElfFile> images;
    for (const char* path : {KERNELS_ELF, THROUGHPUT_ELF}) {
        auto image = mips_elf::ElfFile::load(path, &error);
        if (!image) throw std::runtime_error(error);
        images.push_back(std::move(*image));
    }
    std::size_t instructions = 0;
    // The driver's notes would drown the table.
    std::fflush(stdout);
    // The driver prints to stdout, so the descriptor itself is redirected and a duplicate kept for
    // restoring it. The flush above comes first, or text already buffered would go to /dev/null
    // too.
    const int saved = dup(STDOUT_FILENO), null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    for (auto _ : state) {
        for (const auto& image : images) {
            // A new program for each image and iteration, so every pass translates from scratch.
            N64Mavlen::tool::Options options;
            N64Mavlen::tool::Program program;
            N64Mavlen::tool::build_context(image, options, program, error);
            N64Mavlen::tool::translate_program(program);
            instructions += program.instructions;
        }
    }
    // Flushed while stdout still points at /dev/null; otherwise buffered notes would appear once
    // it is restored.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(null);
    // The count covers all iterations and the library divides it by the elapsed time: 3 passes
    // over 10,000 instructions in 0.5 s give 60,000 per second.
    state.counters["instructions_per_second"] =
        benchmark::Counter(double(instructions), benchmark::Counter::kIsRate);
}

// CPU time is steadier than wall time on a busy machine, and with repetitions
// the fastest run of each stands for it: what other load adds is never less.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            // Means, medians and deviations arrive as runs too, and a deviation would easily pass
            // for the fastest time.
            if (run.run_type == Run::RT_Aggregate) continue;
            const double time = run.GetAdjustedCPUTime();
            // emplace stores the first time seen and leaves an existing entry alone, so the next
            // line lowers it when needed: 12, 10, 11 ends as 10.
            auto [it, fresh] = times.emplace(run.run_name.str(), time);
            if (!fresh && time < it->second) it->second = time;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    for (const Kernel& k : kernels) {
        benchmark::RegisterBenchmark((std::string("BM_Native/") + k.name).c_str(), BM_Native, &k);
        benchmark::RegisterBenchmark((std::string("BM_NativeScalar/") + k.name).c_str(), BM_NativeScalar, &k);
        benchmark::RegisterBenchmark((std::string("BM_Translated/") + k.name).c_str(), BM_Translated, &k);
        benchmark::RegisterBenchmark((std::string("BM_Unicorn/") + k.name).c_str(), BM_Unicorn, &k);
    }
    benchmark::RegisterBenchmark("BM_TranslateToC", BM_TranslateToC);
    benchmark::Initialize(&argc, argv);

    // The three must compute the same before their speeds mean anything.
    rdram();
    Unicorn cpu;
    for (const Kernel& k : kernels) {
        const std::uint32_t native = k.native(kSeed);
        const std::uint32_t scalar = k.scalar(kSeed);
        const std::uint32_t translated = run_translated(get_function(address_of(k.name)), kSeed);
        const std::uint32_t emulated = cpu.call(address_of(k.name), kSeed);
        // Comparing each of the others with the translated result covers all four. A mismatch is
        // printed and the benchmarks still run.
        if (native != translated || scalar != translated || translated != emulated)
            std::printf("MISMATCH %s: native %08X scalar %08X translated %08X unicorn %08X\n", k.name, native, scalar,
                        translated, emulated);
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-22s %17s %17s %18s\n", "kernel", "translated/native", "translated/scalar",
                "unicorn/translated");
    for (const Kernel& k : kernels) {
        // A benchmark left out by a command-line filter has no entry, and operator[] then yields
        // 0. The checks below skip the row without a native or translated time, and print 0.0 for
        // a missing scalar or unicorn one.
        const double native = reporter.times[std::string("BM_Native/") + k.name];
        const double scalar = reporter.times[std::string("BM_NativeScalar/") + k.name];
        const double translated = reporter.times[std::string("BM_Translated/") + k.name];
        const double emulated = reporter.times[std::string("BM_Unicorn/") + k.name];
        // With native 100, translated 125 and unicorn 4000, the row shows 1.25 and 32.0, and meets
        // both goals.
        if (native > 0 && translated > 0)
            std::printf("%-22s %17.2f %17.2f %18.1f%s%s\n", k.name, translated / native,
                        scalar > 0 ? translated / scalar : 0.0, emulated > 0 ? emulated / translated : 0.0,
                        translated / native > kNativeGoal ? "   (over the 1.3 goal)" : "",
                        emulated > 0 && emulated / translated < kUnicornGoal ? "   (under the 30x goal)" : "");
    }
    std::printf("(scalar: the native kernels built without the vectorizer; the fastest of the repetitions counts)\n");

    // Compiling the translated output as the build does.
    const auto start = std::chrono::steady_clock::now();
    // Timed by the wall clock, because the compiler runs in a child process whose CPU time is not
    // counted in this one.
    const int status = std::system(COMPILE_COMMAND);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("\ncompiling the translated kernels (one C file) at -O2: %.2f s%s\n", seconds,
                status == 0 ? "" : " (the compiler failed)");
    benchmark::Shutdown();
    return 0;
}
