// The present queue on a real window under Xvfb: workloads at 30 frames per second
// shown at 60 presents, each second one from an interpolation target, drawn by the
// present pass into the swap chain; the window is captured with ImageMagick's `import`
// and its letterbox checked at two window sizes.
#include "frames/present_queue.h"
#include "frames/swap_chain_presenter.h"
#include "frames/workload_queue.h"
#include "shader_gpu_support.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace Lumra;
using namespace tavel;

namespace {

SDL_Window* window = nullptr;

struct Rgb {
    std::uint8_t r, g, b;
};

std::vector<Rgb> captureWindow(std::uint32_t width, std::uint32_t height) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) return {};
    char command[160];
    std::snprintf(command, sizeof(command), "import -window 0x%lx -depth 8 rgb:- 2>/dev/null",
                  static_cast<unsigned long>(info.info.x11.window));
    std::vector<Rgb> pixels(std::size_t(width) * height);
    FILE* pipe = popen(command, "r");
    if (pipe == nullptr) return {};
    const std::size_t read = std::fread(pixels.data(), 3, pixels.size(), pipe);
    pclose(pipe);
    if (read != pixels.size()) return {};
    return pixels;
}

struct CountingProcessor : WorkloadProcessor {
    std::atomic<int> frames{0}, interpolated{0};
    bool prepareFrames(Workload&, std::uint32_t, std::uint32_t) override { return true; }
    void processFrame(Workload&, const OutputParameters&, const OutputFrame& frame) override {
        frames++;
        if (frame.targetIndex > 0) interpolated++;
    }
};

} // namespace

class PresentWindowTest : public shaders_test::ShaderGpuTest {
protected:
    static void SetUpTestSuite() {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("present window test", 0, 0, 320, 180, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        ShaderGpuTest::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        ShaderGpuTest::TearDownTestSuite();
        if (window != nullptr) SDL_DestroyWindow(window);
        window = nullptr;
        SDL_Quit();
    }

    std::unique_ptr<RenderTexture> solid(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        std::vector<std::uint8_t> texels(320 * 240 * 4);
        for (std::size_t i = 0; i < texels.size(); i += 4) {
            texels[i] = r;
            texels[i + 1] = g;
            texels[i + 2] = b;
            texels[i + 3] = 255;
        }
        return texture2D(320, 240, RenderFormat::R8G8B8A8_UNORM, texels.data());
    }

    // Everything outside the fitted rectangle black, everything well inside `inside`.
    void expectLetterbox(std::uint32_t w, std::uint32_t h, Rgb inside) {
        RenderViewport v;
        RenderRect s;
        const float one[2] = {1, 1};
        Present p;
        PresentPass::computeViewportAndScissor(w, h, p.vi, one, 1, false, v, s);
        std::vector<Rgb> got;
        // The X server may show the previous image for a moment after a present.
        for (int attempt = 0; attempt < 20; ++attempt) {
            got = captureWindow(w, h);
            if (!got.empty() && got[(h / 2) * w + w / 2].g == inside.g && got[(h / 2) * w + w / 2].r == inside.r) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_EQ(got.size(), std::size_t(w) * h);
        std::size_t wrong = 0;
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                const int X = int(x), Y = int(y);
                const bool in = X >= s.left + 1 && X < s.right - 1 && Y >= s.top + 1 && Y < s.bottom - 1;
                const bool out = X < s.left - 1 || X >= s.right + 1 || Y < s.top - 1 || Y >= s.bottom + 1;
                const Rgb c = got[std::size_t(y) * w + x];
                if (in && (c.r != inside.r || c.g != inside.g || c.b != inside.b)) wrong++;
                if (out && (c.r != 0 || c.g != 0 || c.b != 0)) wrong++;
            }
        EXPECT_EQ(wrong, 0u) << w << "x" << h << " scissor " << s.left << "," << s.top << "," << s.right << ","
                             << s.bottom;
    }
};

TEST_F(PresentWindowTest, InterpolatedPresentsAtTwoWindowSizes) {
    if (device == nullptr) GTEST_SKIP() << "no Vulkan device";
    RenderWorker worker(device.get(), "Present Graphics", RenderCommandListType::DIRECT);
    RenderSwapChainDesc desc;
    desc.renderWindow.window = window;
    desc.format = RenderFormat::B8G8R8A8_UNORM;
    desc.textureCount = 2;
    auto swapChain = worker.commandQueue->createSwapChain(desc);
    auto picture = solid(200, 40, 40);
    auto between = solid(40, 200, 40);

    SharedResources shared;
    shared.userConfig.refreshRate = UserConfiguration::RefreshRate::Manual;
    shared.userConfig.refreshRateTarget = 60;
    shared.userConfig.filtering = UserConfiguration::Filtering::Nearest;
    shared.userConfig.idleWorkActive = false;
    CountingProcessor processor;
    auto presenter = std::make_unique<SwapChainPresenter>(
        SwapChainPresenter::External{device.get(), swapChain.get(), &worker, library.get(), &shared});
    std::atomic<int> drawnInterpolated{0};
    presenter->choose = [](Present&, const InterpolationRecord& record, std::unique_lock<std::mutex>&) {
        return PresentTarget::Choice{true, std::max<std::uint32_t>(1, record.total)};
    };
    presenter->source = [&](Present&, std::uint32_t k) {
        if (k > 0) drawnInterpolated++;
        return PresentSource{k == 0 ? picture.get() : between.get(), 320, 240, {1, 1}, 1};
    };
    auto workloads = std::make_unique<WorkloadQueue>();
    auto presents = std::make_unique<PresentQueue>();
    workloads->setup({presents.get(), &shared, &processor});
    presents->setup({workloads.get(), &shared, presenter.get(), true});

    std::uint64_t workloadId = 0, presentId = 0;
    auto gameFrame = [&] {
        Workload& w = workloads->writeSlot();
        w.workloadId = ++workloadId;
        w.presentId = presentId;
        w.gameFrameRate = 30;
        w.viViewRect = {320, 240, 0, 0};
        workloads->advanceCursor();
        Present& p = presents->writeSlot();
        p.presentId = ++presentId;
        p.workloadId = workloadId;
        // A 320 x 240 picture, gamma off.
        p.vi.status = 0x00003206;
        p.vi.width = 320;
        p.vi.hStart = (108u << 16) | 748u;
        p.vi.vStart = (37u << 16) | 511u;
        p.vi.xScaleRegister = 0x200;
        p.vi.yScaleRegister = 0x400;
        presents->advanceCursor();
        presents->waitForPresentId(presentId);
        presents->waitForIdle();
    };
    const int perSize = 6;
    for (int i = 0; i < perSize; ++i) gameFrame();
    expectLetterbox(320, 180, {40, 200, 40});  // the last present is the interpolated frame

    SDL_SetWindowSize(window, 200, 300);
    SDL_PumpEvents();
    for (int attempt = 0; attempt < 50 && !swapChain->needsResize(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        SDL_PumpEvents();
    }
    for (int i = 0; i < perSize; ++i) gameFrame();
    EXPECT_EQ(swapChain->getWidth(), 200u);
    EXPECT_EQ(swapChain->getHeight(), 300u);
    expectLetterbox(200, 300, {40, 200, 40});
    {
        std::lock_guard lock(shared.configMutex);
        EXPECT_EQ(shared.swapChainWidth, 200u);
    }

    presents.reset();
    workloads.reset();
    presenter.reset();
    // Two output frames per workload, the second interpolated and shown.
    EXPECT_EQ(processor.frames.load(), 4 * perSize);
    EXPECT_EQ(processor.interpolated.load(), 2 * perSize);
    EXPECT_EQ(drawnInterpolated.load(), 2 * perSize);
    EXPECT_EQ(gfx_test::takeValidationMessages(), "");
}
