// Words per second: our decoder beside capstone 4 on the same words (the
// .text of compiled programs), measured in one run; the ratios are printed at
// the end. capstone always formats text, so its rate is set beside ours both
// for decoding alone and for decoding with disassembly text.
#include "rabbitizer.hpp"
#include "rate_reporter.h"

#include <benchmark/benchmark.h>
#include <capstone/capstone.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

struct Corpus {
    std::vector<std::uint8_t> bytes;   // big-endian, as capstone reads them
    std::vector<std::uint32_t> words;  // the same, as values
};

const Corpus& corpus() {
    static const Corpus c = [] {
        Corpus c;
        std::ifstream in(DECODER_CORPUS, std::ios::binary);
        c.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // Cuts a trailing partial word, for example 4099 bytes to 4096. The loop below can then
        // read i + 3 within bounds, and the capstone loop can step by 4 and land exactly on 0.
        c.bytes.resize(c.bytes.size() & ~std::size_t(3));
        for (std::size_t i = 0; i < c.bytes.size(); i += 4)
            c.words.push_back(std::uint32_t(c.bytes[i]) << 24 | std::uint32_t(c.bytes[i + 1]) << 16 |
                              std::uint32_t(c.bytes[i + 2]) << 8 | c.bytes[i + 3]);
        return c;
    }();
    return c;
}

// Both decoders number the words from this address, so they work out branch targets from the same
// positions.
constexpr std::uint32_t kVram = 0x80000400;

void set_rate(benchmark::State& state) {
    const auto words = double(corpus().words.size());
    // The count is for one pass over the corpus; the flag multiplies it by the iterations and
    // divides by time. With 1000 words, 200 passes in 0.5 s report 400000 words per second.
    state.counters["words_per_second"] = benchmark::Counter(words, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_OurDecoder(benchmark::State& state) {
    const auto& words = corpus().words;
    for (auto _ : state) {
        std::uint32_t vram = kVram;
        for (std::uint32_t w : words) {
            rabbitizer::InstructionCpu in(w, vram);
            // Asking for the id and the branch target, and keeping both results, stops the
            // compiler from dropping the decoding as unused.
            benchmark::DoNotOptimize(in.getUniqueId());
            benchmark::DoNotOptimize(in.getBranchVramGeneric());
            vram += 4;
        }
    }
    set_rate(state);
}
BENCHMARK(BM_OurDecoder);

void BM_OurDecoderWithText(benchmark::State& state) {
    const auto& words = corpus().words;
    for (auto _ : state) {
        std::uint32_t vram = kVram;
        for (std::uint32_t w : words) {
            rabbitizer::InstructionCpu in(w, vram);
            // The string is built and freed inside the loop, so its allocation counts towards the
            // cost of text.
            std::string text = in.disassemble();
            benchmark::DoNotOptimize(text.data());
            vram += 4;
        }
    }
    set_rate(state);
}
BENCHMARK(BM_OurDecoderWithText);

void BM_Capstone(benchmark::State& state) {
    csh handle;
    if (cs_open(CS_ARCH_MIPS, cs_mode(CS_MODE_MIPS64 | CS_MODE_BIG_ENDIAN), &handle) != CS_ERR_OK) {
        state.SkipWithError("capstone would not open");
        return;
    }
    // One instruction record is reused for the whole run, so the loop does not allocate per word.
    // It is freed before the handle is closed.
    cs_insn* insn = cs_malloc(handle);
    const auto& bytes = corpus().bytes;
    for (auto _ : state) {
        const std::uint8_t* code = bytes.data();
        std::size_t size = bytes.size();
        std::uint64_t address = kVram;
        while (size > 0) {
            // On success the call itself advances code, size and address; on failure it leaves
            // them, so they are moved by hand or the loop would not end. Skipped words still count
            // in the rate, which uses the corpus size.
            if (!cs_disasm_iter(handle, &code, &size, &address, insn)) {  // no instruction: step over the word
                code += 4;
                size -= 4;
                address += 4;
                continue;
            }
            benchmark::DoNotOptimize(insn->id);
        }
    }
    cs_free(insn, 1);
    cs_close(&handle);
    set_rate(state);
}
BENCHMARK(BM_Capstone);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // This first use loads the corpus, so reading the file falls outside the measurements.
    std::printf("corpus: %zu words\n", corpus().words.size());
    RateReporter reporter("words_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double capstone = reporter.rates["BM_Capstone"];
    if (capstone > 0) {
        std::printf("decoding: %.1f times capstone's rate\n", reporter.rates["BM_OurDecoder"] / capstone);
        std::printf("decoding with text: %.1f times capstone's rate\n",
                    reporter.rates["BM_OurDecoderWithText"] / capstone);
    }
    benchmark::Shutdown();
    return 0;
}
