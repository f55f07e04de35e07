// Render to RAM of one workload of 64 pairs, each into an image of its own (a
// 32 x 24 16-bit fill), drawn in batches (copies on the GPU) against pair by pair
// (copies on the GPU off, so every pair is its own submission), side by side in
// one run; again with every fourth pair copying the image of the pair before it,
// which ends a batch there. On lavapipe; the ratios follow the table.
#include "gpu/render_to_ram.h"
#include "guest_ram.h"
#include "lumra/core/interpreter.h"
#include "lumra/core/state.h"
#include "lumra/gfx_f3dex2.h"
#include "lumra/rdp/rdp.h"
#include "lumra/rsp/rsp.h"
#include "rate_reporter.h"
#include "shader_library.h"
#include "vulkan/vulkan_interface.h"
#include "workers/render_worker.h"

#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace Lumra;
using namespace tavel;

constexpr std::uint32_t Pairs = 64, Width = 32, Height = 24;
constexpr std::uint32_t textAddress = 0x700000, dataAddress = 0x710000, listAddress = 0x600000;
// An image takes 32 * 24 * 2 = 1536 bytes (0x600), so images placed 0x1000 apart do not overlap.
// The last of the 64 starts at 0x23F000, well below the list and the microcode, so drawing never
// overwrites them.
constexpr std::uint32_t imageBase = 0x200000, imageBytes = Width * Height * 2;
// Whole pixels to the RDP's quarter-pixel coordinates: Q(32) is 128.
#define Q(v) ((v) << 2)

// Later members are built from raw pointers to earlier ones. Destruction runs in reverse order, so
// renderToRAM goes before the worker and library, and those before the device; keep that order
// when adding members.
struct Setup {
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<RenderWorker> worker;
    renderer_test::GuestRam ram;
    std::vector<GBISegmentHash> textTable, dataTable;
    std::uint32_t miInterrupt = 0;
    std::unique_ptr<State> state;
    std::unique_ptr<RSP> rsp;
    std::unique_ptr<RDP> rdp;
    std::unique_ptr<DisplayListInterpreter> interpreter;
    std::unique_ptr<RenderToRAM> renderToRAM;
    Workload workload;
    EmulatorConfiguration config;
};

// Built on the first call and then shared by all four argument sets, so what one run leaves behind
// (settings, guest RAM, counters) is still there for the next.
Setup& setup() {
    static std::unique_ptr<Setup> s = [] {
        // On the heap from the start, because the state and interpreter are handed addresses of
        // members (miInterrupt, workload, config, the tables) that must still hold after the
        // return.
        auto owned = std::make_unique<Setup>();
        Setup& r = *owned;
        r.renderInterface = createVulkanInterface();
        r.device = r.renderInterface->createDevice("");
        r.library = std::make_unique<ShaderLibrary>(false, false);
        r.library->setupCommonShaders(r.renderInterface.get(), r.device.get());
        r.library->setupMultisamplingShaders(r.renderInterface.get(), r.device.get(),
                                             Multisampling(1, false).multisampling);
        r.worker = std::make_unique<RenderWorker>(r.device.get(), "Framebuffer Graphics", RenderCommandListType::DIRECT);
        // A microcode of pattern bytes made known as F3DEX2's.
        std::mt19937 random(7);
        for (std::uint32_t i = 0; i < 0x1900; i += 4) r.ram.setWord(textAddress + i, random());
        for (std::uint32_t i = 0; i < 0x1000; i += 4) r.ram.setWord(dataAddress + i, random());
        const GBIDescriptor* family = findGBIDescriptor("F3DEX2.fifo 2.08");
        // Hashed from the words just written, so the fills must come first. Only the first 0x1000
        // text bytes and 0x400 data bytes count towards the match.
        r.textTable.push_back({0x1000, XXH3_64bits(r.ram.host(textAddress), 0x1000), {family}});
        r.dataTable.push_back({0x400, XXH3_64bits(r.ram.host(dataAddress), 0x400), {family}});
        r.state = std::make_unique<State>(r.ram.data(), renderer_test::GuestRam::size, &r.miInterrupt, nullptr);
        r.rsp = std::make_unique<RSP>(r.state.get());
        r.rdp = std::make_unique<RDP>(r.state.get());
        r.rsp->setRasterLink(r.rdp.get());
        r.state->attach(r.rsp.get(), r.rdp.get());
        r.state->setWorkload(&r.workload);
        r.state->emulatorConfig = &r.config;
        r.interpreter = std::make_unique<DisplayListInterpreter>(GBIDatabase{&gbiDescriptors(), &r.textTable, &r.dataTable});
        r.interpreter->setState(r.state.get());
        r.interpreter->loadMicrocode(textAddress, dataAddress, true);
        // currentGBI() is dereferenced, so the microcode must be loaded from RAM and matched
        // against the tables before this.
        r.rsp->setGBI(*r.interpreter->currentGBI());
        r.renderToRAM = std::make_unique<RenderToRAM>(r.worker.get(), r.library.get());
        r.state->setServices(r.renderToRAM.get());
        r.state->setFramebufferTracker(&r.renderToRAM->loadTracker);
        return owned;
    }();
    return *s;
}

// The list: per pair a fill of its image, or (every fourth pair when `feedback`)
// a copy of the previous pair's image into its own.
void writeList(Setup& s, bool feedback) {
    std::vector<LumraGfx> list;
    for (std::uint32_t i = 0; i < Pairs; i++) {
        const std::uint32_t image = imageBase + i * 0x1000;
        list.push_back(LG_DP_SET_COLOR_IMAGE(0, 2, Width, image));
        list.push_back(LG_DP_SET_SCISSOR(0, 0, 0, Q(Width), Q(Height)));
        // Pairs 3, 7, ... 63 copy, 16 in all. Pair 0 never does, so there is always an image
        // before it, and that image always comes from a fill. Pair 3 reads 0x202000 and writes
        // 0x203000.
        if (feedback && i % 4 == 3) {
            const std::uint32_t from = image - 0x1000;
            // Copy mode: 16 x 16 texels (0 to 15, ends included) are loaded through tile 7 and
            // drawn through tile 0 at pixels 4 to 19. The S step is 4.0 because copy mode advances
            // four pixels at a time; the T step is 1.0 per row.
            const LumraGfx copy[] = {
                LG_DP_SET_OTHER_MODE(2u << 20, 0u),
                LG_DP_SET_TEXTURE_IMAGE(0, 2, Width, from),
                LG_DP_SET_TILE(0, 2, 8, 0, 7, 0, 0, 0, 0, 0, 0, 0),
                LG_DP_LOAD_SYNC(),
                LG_DP_LOAD_TILE(7, 0, 0, Q(15), Q(15)),
                LG_DP_PIPE_SYNC(),
                LG_DP_SET_TILE(0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                LG_DP_SET_TILE_SIZE(0, 0, 0, Q(15), Q(15)),
                LG_DP_TEXTURE_RECTANGLE(Q(4), Q(4), Q(19), Q(19), 0, 0, 0, 4 << 10, 1 << 10),
            };
            list.insert(list.end(), std::begin(copy), std::end(copy));
        } else {
            list.push_back(LG_DP_SET_OTHER_MODE(3u << 20, 0u));
            // A fill colour holds two 16-bit pixels. The upper one is fixed and the lower one
            // changes with the pair: pair 1 gives 0xF83F0842. The mask keeps larger products out
            // of the upper half.
            list.push_back(LG_DP_SET_FILL_COLOR(0xF83F0000u | (i * 0x0842u & 0xFFFFu)));
            // Fill mode includes the right and bottom edges, hence Width - 1 and Height - 1 to
            // cover exactly the whole image.
            list.push_back(LG_DP_FILL_RECTANGLE(Q(0), Q(0), Q(Width - 1), Q(Height - 1)));
        }
        list.push_back(LG_DP_PIPE_SYNC());
    }
    list.push_back(LG_DP_FULL_SYNC());
    list.push_back(LG_SP_END_DISPLAY_LIST());
    for (std::size_t k = 0; k < list.size(); k++) {
        // A command is two words, 8 bytes: command 2 goes to 0x600010 and 0x600014.
        s.ram.setWord(listAddress + std::uint32_t(k) * 8, list[k].w0);
        s.ram.setWord(listAddress + std::uint32_t(k) * 8 + 4, list[k].w1);
    }
}

// state.range(0): 1 batched, 0 pair by pair; state.range(1): 1 with feedback pairs.
void RenderToRAMPairs(benchmark::State& bench) {
    Setup& s = setup();
    const bool batched = bench.range(0) != 0, feedback = bench.range(1) != 0;
    // The state holds a pointer to this config, so the change reaches the shared setup without
    // rebuilding it.
    s.config.framebuffer.copyWithGPU = batched;
    writeList(s, feedback);
    // Once untimed: the first flush that draws builds the ubershader pipelines.
    s.workload.reset();
    s.interpreter->runDisplayList(listAddress, reinterpret_cast<DisplayList*>(s.ram.host(listAddress)));
    std::uint64_t submissions = 0;
    for (auto _ : bench) {
        s.workload.reset();
        // The counter runs on over the life of the setup, so the difference is one iteration's
        // share. The last iteration's value is the one reported.
        const std::uint64_t before = s.renderToRAM->submissions;
        s.interpreter->runDisplayList(listAddress, reinterpret_cast<DisplayList*>(s.ram.host(listAddress)));
        submissions = s.renderToRAM->submissions - before;
    }
    bench.counters["submissions"] = double(submissions);
    // Counts one flush per iteration and divides by the elapsed time: 100 iterations in 2 s report
    // 50.
    bench.counters["flushes_per_s"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

// The argument names become part of the benchmark's name, as in
// "RenderToRAMPairs/batched:1/feedback:0/real_time". main looks the rates up by that text, so
// names, UseRealTime and the lookup must change together.
BENCHMARK(RenderToRAMPairs)
    ->ArgNames({"batched", "feedback"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Must be the same key as the counter set in the benchmark, or no ratio can be found.
    RateReporter reporter("flushes_per_s");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Single runs, or the means of repeated ones.
    auto rate = [&](const char* name) {
        for (const char* suffix : {"/real_time", "/real_time_mean"}) {
            const auto it = reporter.rates.find(std::string("RenderToRAMPairs/") + name + suffix);
            if (it != reporter.rates.end()) return it->second;
        }
        // Zero stands for a benchmark that did not run, for instance one left out by a filter; its
        // ratio is then skipped, which also avoids a division by zero.
        return 0.0;
    };
    for (const char* f : {"0", "1"}) {
        const std::string b = std::string("batched:1/feedback:") + f, p = std::string("batched:0/feedback:") + f;
        const double batchedRate = rate(b.c_str()), pairRate = rate(p.c_str());
        if (batchedRate > 0 && pairRate > 0)
            std::printf("feedback %s: batched / pair by pair = %.2f\n", f, batchedRate / pairRate);
    }
    benchmark::Shutdown();
    return 0;
}
