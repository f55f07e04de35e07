// Present latency (workload published -> image presented) and frame pacing through the
// workload and present queues at 60 presents per second, with interpolation off (a
// game at 60) and on (a game at 30, every second present interpolated), side by side
// with presenting a static image through the bare swap chain at the same pace. Needs a
// display: run it under Xvfb (xvfb-run -a build/bench/renderer/bench_renderer_present).
// Xvfb has no vertical blank, so the 60 Hz pace comes from the renderer's own sleep.
#include "frames/present_queue.h"
#include "frames/swap_chain_presenter.h"
#include "frames/workload_queue.h"
#include "lumra/common/timing.h"
#include "shader_library.h"
#include "vi_picture.h"
#include "vulkan/vulkan_interface.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace Lumra;
using namespace tavel;

namespace {

// At 60 presents per second this is four seconds of presenting.
constexpr int framesPerRun = 240;

// Members are destroyed in reverse order, so the picture, swap chain and worker go before the
// device that made them, and the device before its interface.
struct Gpu {
    SDL_Window* window = nullptr;
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<RenderSwapChain> swapChain;
    std::unique_ptr<RenderTexture> picture;
};

// Set up once and shared by both benchmarks. If SDL finds no display the early return leaves
// device null, which is what each benchmark tests before it goes on.
Gpu& gpu() {
    static Gpu g = [] {
        Gpu r;
        // The hint has to be set before SDL_Init, which is where the video driver is chosen.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return r;
        r.window = SDL_CreateWindow("present bench", 0, 0, 640, 480, SDL_WINDOW_SHOWN);
        r.renderInterface = createVulkanInterface();
        r.device = r.renderInterface->createDevice("");
        r.library = std::make_unique<ShaderLibrary>(false, false);
        r.library->setupCommonShaders(r.renderInterface.get(), r.device.get());
        r.worker = std::make_unique<RenderWorker>(r.device.get(), "Present Graphics", RenderCommandListType::DIRECT);
        RenderSwapChainDesc desc;
        desc.renderWindow.window = r.window;
        desc.format = RenderFormat::B8G8R8A8_UNORM;
        desc.textureCount = 2;
        r.swapChain = r.worker->commandQueue->createSwapChain(desc);
        r.swapChain->resize();
        // A 320 x 240 picture, uploaded once.
        r.picture = r.device->createTexture(RenderTextureDesc::Texture2D(320, 240, 1, RenderFormat::R8G8B8A8_UNORM));
        // Four bytes per RGBA texel make a row of 1280 bytes and a buffer of 307200. The copy
        // below gives its row width in texels instead, as 320.
        const uint32_t pitch = 320 * 4;
        auto staging = r.device->createBuffer(RenderBufferDesc::UploadBuffer(pitch * 240));
        std::memset(staging->map(), 0x80, pitch * 240);
        staging->unmap();
        RenderCommandList* list = r.worker->commandList.get();
        list->begin();
        // The texture must be in the copy layout before the copy and in the shader-read layout
        // afterwards, since presenting samples it.
        list->barriers(RenderBarrierStage::COPY, RenderTextureBarrier{r.picture.get(), RenderTextureLayout::COPY_DEST});
        list->copyTextureRegion(RenderTextureCopyLocation::Subresource(r.picture.get()),
                                RenderTextureCopyLocation::PlacedFootprint(staging.get(), RenderFormat::R8G8B8A8_UNORM,
                                                                           320, 240, 1, 320));
        list->barriers(RenderBarrierStage::GRAPHICS, RenderTextureBarrier{r.picture.get(), RenderTextureLayout::SHADER_READ});
        list->end();
        r.worker->execute();
        // The staging buffer is freed when this lambda returns, so the copy has to be finished by
        // then.
        r.worker->wait();
        return r;
    }();
    return g;
}

VI picture320() { return renderer_test::picture320(0x00003206, 0); }

// Takes the vector by value because it sorts it, and picks the nearest rank without interpolating.
// For 240 values and p = 0.99 the position is 0.99 * 239 + 0.5 = 237.11, so index 237, the third
// largest. An empty list gives 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

// Latencies are in milliseconds and times in nanoseconds. The intervals are the gaps between
// neighbouring times, so there is one fewer than there are presents.
void report(benchmark::State& state, const std::vector<double>& latencies, const std::vector<std::int64_t>& times) {
    std::vector<double> intervals;
    for (std::size_t i = 1; i < times.size(); ++i) intervals.push_back(double(times[i] - times[i - 1]) / 1e6);
    double mean = 0;
    for (double l : latencies) mean += l;
    // The lower bound of 1 avoids dividing by zero when no latency was recorded.
    mean /= double(std::max<std::size_t>(1, latencies.size()));
    state.counters["latency_ms_mean"] = mean;
    state.counters["latency_ms_p99"] = percentile(latencies, 0.99);
    state.counters["interval_ms_p50"] = percentile(intervals, 0.5);
    state.counters["interval_ms_p99"] = percentile(intervals, 0.99);
    state.counters["presents"] = double(times.size());
}

// Presents the picture through the bare swap chain, paced to 60 Hz the same way.
void BareSwapChainStaticImage(benchmark::State& state) {
    Gpu& g = gpu();
    if (!g.device) {
        state.SkipWithError("no display or device");
        return;
    }
    SharedResources shared;
    SwapChainPresenter presenter({g.device.get(), g.swapChain.get(), g.worker.get(), g.library.get(), &shared});
    presenter.source = [&](Present&, std::uint32_t) { return PresentSource{g.picture.get(), 320, 240, {1, 1}, 1}; };
    Present slot;
    slot.vi = picture320();
    for (auto _ : state) {
        std::vector<double> latencies;
        std::vector<std::int64_t> times;
        // Zero marks the first frame, which has no earlier present to keep its distance from.
        std::int64_t last = 0;
        for (int i = 0; i < framesPerRun; ++i) {
            // As the present thread does: draw, sleep to the pace, present.
            const std::int64_t start = Timing::now();
            presenter.drawFrame(slot, true, 0);
            const std::int64_t drawn = Timing::now();
            // The wait is measured from the previous present, 16666666 ns on, so a late frame
            // moves the following ones back instead of being caught up.
            if (last != 0) Timing::preciseSleepUntil(last + 1000000000LL / 60);
            // Read again after the sleep, so that shown - last covers the present call alone. A 1
            // ms draw, a 15 ms sleep and a 0.5 ms present count as 1.5 ms.
            last = Timing::now();
            presenter.presentImage();
            const std::int64_t shown = Timing::now();
            // The image is ready when the draw starts: its latency leaves out the pace.
            latencies.push_back(double((drawn - start) + (shown - last)) / 1e6);
            times.push_back(shown);
        }
        report(state, latencies, times);
    }
}

// Adds a time stamp to each present. The list has no lock of its own; ThroughQueues reads it only
// after both queues are destroyed.
struct TimedPresenter : SwapChainPresenter {
    using SwapChainPresenter::SwapChainPresenter;
    std::vector<std::int64_t> times;
    bool presentImage() override {
        const bool ok = SwapChainPresenter::presentImage();
        // Stamped once the base call has returned, whether or not it succeeded.
        times.push_back(Timing::now());
        return ok;
    }
};

// Accepts each workload and draws nothing, so the figures hold the cost of queueing and presenting
// without any rendering of game frames.
struct NoProcessing : WorkloadProcessor {
    bool prepareFrames(Workload&, std::uint32_t, std::uint32_t) override { return true; }
    void processFrame(Workload&, const OutputParameters&, const OutputFrame&) override {}
};

// Game frames published at the game's rate; presents at 60 with the queues between.
void ThroughQueues(benchmark::State& state) {
    Gpu& g = gpu();
    if (!g.device) {
        state.SkipWithError("no display or device");
        return;
    }
    // The Arg value of the registration, 60 or 30.
    const std::uint32_t gameRate = std::uint32_t(state.range(0));
    for (auto _ : state) {
        SharedResources shared;
        // The target stays at 60 for both game rates; at 30 this leaves two presents to each game
        // frame.
        shared.userConfig.refreshRate = UserConfiguration::RefreshRate::Manual;
        shared.userConfig.refreshRateTarget = 60;
        shared.userConfig.idleWorkActive = false;
        NoProcessing processor;
        TimedPresenter presenter({g.device.get(), g.swapChain.get(), g.worker.get(), g.library.get(), &shared});
        // The total is raised to at least 1, so a record with a total of 0 still asks for one
        // image.
        presenter.choose = [](Present&, const InterpolationRecord& r, std::unique_lock<std::mutex>&) {
            return PresentTarget::Choice{true, std::max<std::uint32_t>(1, r.total)};
        };
        presenter.source = [&](Present&, std::uint32_t) { return PresentSource{g.picture.get(), 320, 240, {1, 1}, 1}; };
        std::vector<std::int64_t> published;
        std::vector<std::size_t> firstPresent;
        {
            // The queues hold pointers to shared, processor and presenter, which are declared
            // outside this block and so outlive them.
            auto workloads = std::make_unique<WorkloadQueue>();
            auto presents = std::make_unique<PresentQueue>();
            workloads->setup({presents.get(), &shared, &processor});
            presents->setup({workloads.get(), &shared, &presenter, false});
            std::uint64_t workloadId = 0, presentId = 0;
            std::int64_t next = Timing::now();
            // Both rates run for the same four seconds: 240 game frames at 60, or 240 * 30 / 60 =
            // 120 at 30.
            const int gameFrames = framesPerRun * int(gameRate) / 60;
            for (int i = 0; i < gameFrames; ++i) {
                Timing::preciseSleepUntil(next);
                // The schedule is absolute, 33333333 ns a step at 30: a frame published late
                // shortens the next wait and the average rate holds.
                next += 1000000000LL / gameRate;
                Workload& w = workloads->writeSlot();
                w.workloadId = ++workloadId;
                // This is the id of the present before this frame, 0 for the first one, as
                // presentId is not raised until the present is filled in below.
                w.presentId = presentId;
                w.gameFrameRate = gameRate;
                w.viViewRect = {320, 240, 0, 0};
                // Stamped before the cursor moves, so the hand-over counts as latency and no image
                // of this workload can carry an earlier time.
                published.push_back(Timing::now());
                workloads->advanceCursor();
                // The present names the workload just published, so the workload has to go into
                // its queue first.
                Present& p = presents->writeSlot();
                p.presentId = ++presentId;
                p.workloadId = workloadId;
                p.vi = picture320();
                presents->advanceCursor();
            }
            // The last present is waited for before the queues are taken down, so the tail of the
            // run is not cut off.
            presents->waitForPresentId(presentId);
            presents->waitForIdle();
            presents.reset();
            workloads.reset();
        }
        // Latency: from a workload's publication to the first image presented after it.
        std::vector<double> latencies;
        // Both lists ascend, so t moves only forward and one pass is enough. Publications at 0 and
        // 33 ms with images at 5, 21 and 38 ms give two latencies of 5 ms. As t stays on a matched
        // image, two publications can share one.
        std::size_t t = 0;
        for (std::int64_t pub : published) {
            while (t < presenter.times.size() && presenter.times[t] < pub) ++t;
            // A workload with no image after it adds no latency.
            if (t < presenter.times.size()) latencies.push_back(double(presenter.times[t] - pub) / 1e6);
        }
        report(state, latencies, presenter.times);
    }
}

} // namespace

// One iteration is already a whole run of 240 frames. Real time is used because the run mostly
// sleeps, which CPU time would not show.
BENCHMARK(BareSwapChainStaticImage)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ThroughQueues)->Arg(60)->Arg(30)->ArgName("gameRate")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
