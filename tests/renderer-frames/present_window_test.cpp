// The present queue on a real window under Xvfb: workloads at 30 frames per second
// shown at 60 presents, each second one from an interpolation target, drawn by the
// present pass into the swap chain; the window is captured with ImageMagick's `import`
// and its letterbox checked at two window sizes.
#include "frames/application_window.h"
#include "frames/present_queue.h"
#include "frames/swap_chain_presenter.h"
#include "frames/workload_queue.h"
#include "shader_gpu_support.h"
#include "window_capture.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace Lumra;
using namespace tavel;

namespace {

// Shared by the suite's set-up, the capture and the test; null outside the suite's lifetime.
SDL_Window* window = nullptr;

struct Rgb {
    std::uint8_t r, g, b;
};

// Returns an empty vector when SDL gives no window information, which expectLetterbox retries and
// finally reports as a wrong size. SDL requires the version to be filled in before the query.
std::vector<Rgb> captureWindow(std::uint32_t width, std::uint32_t height) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) return {};
    return gfx_test::captureX11Window<Rgb>(static_cast<unsigned long>(info.info.x11.window), width, height);
}

// Draws nothing and only counts what the schedule hands out; the pictures shown come from the
// presenter's source callback instead. The counters are atomic, so the test can read them
// whichever thread the queue calls from.
struct CountingProcessor : WorkloadProcessor {
    std::atomic<int> frames{0}, interpolated{0};
    bool prepareFrames(Workload&, std::uint32_t, std::uint32_t) override { return true; }
    void processFrame(Workload&, const OutputParameters&, const OutputFrame& frame) override {
        frames++;
        // Without multisampling target 0 is the framebuffer's own, so only higher indices are
        // interpolated frames.
        if (frame.targetIndex > 0) interpolated++;
    }
};

} // namespace

class PresentWindowTest : public shaders_test::ShaderGpuTest {
protected:
    // The video driver hint has to be set before SDL_Init, which picks the driver. The window
    // starts at 320 x 180, wider than 4:3, so the first size has bars at the sides.
    static void SetUpTestSuite() {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("present window test", 0, 0, 320, 180, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        ShaderGpuTest::SetUpTestSuite();
    }
    // Undoes the set-up in reverse: the GPU objects go before the window, and the window before
    // SDL itself.
    static void TearDownTestSuite() {
        ShaderGpuTest::TearDownTestSuite();
        if (window != nullptr) SDL_DestroyWindow(window);
        window = nullptr;
        SDL_Quit();
    }

    // One opaque colour over the whole picture, so scaling cannot change any pixel inside the
    // rectangle and the check can compare exact values.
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
        // A default VI is enough: with the border removal flag false the content is always 320 x
        // 240. A 320 x 180 window then gets columns 40 to 279, and a 200 x 300 window rows 75 to
        // 224.
        Present p;
        PresentPass::computeViewportAndScissor(w, h, p.vi, one, 1, false, v, s);
        std::vector<Rgb> got;
        // The X server may show the previous image for a moment after a present.
        for (int attempt = 0; attempt < 20; ++attempt) {
            got = captureWindow(w, h);
            // Red and green at the centre tell the two test pictures apart. After 20 tries, about
            // a second of waiting, the last capture is judged as it is, so a stale image shows up
            // as wrong pixels.
            if (!got.empty() && got[(h / 2) * w + w / 2].g == inside.g && got[(h / 2) * w + w / 2].r == inside.r) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_EQ(got.size(), std::size_t(w) * h);
        std::size_t wrong = 0;
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                const int X = int(x), Y = int(y);
                // Pixels within one of an edge belong to neither group, since rounding may put
                // them on either side. With left = 40, column 41 must be picture, column 38 must
                // be black, and 39 and 40 are not checked.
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

    // A manual target of 60 against workloads at 30 gives two output frames for each workload.
    SharedResources shared;
    shared.userConfig.refreshRate = UserConfiguration::RefreshRate::Manual;
    shared.userConfig.refreshRateTarget = 60;
    shared.userConfig.filtering = UserConfiguration::Filtering::Nearest;
    shared.userConfig.idleWorkActive = false;
    CountingProcessor processor;
    ApplicationWindow appWindow;
    appWindow.setup(window, nullptr);
    auto presenter = std::make_unique<SwapChainPresenter>(
        SwapChainPresenter::External{device.get(), swapChain.get(), &worker, library.get(), &shared, &appWindow});
    std::atomic<int> drawnInterpolated{0};
    // Asks for as many presents as the record has frames, here 2; the lower bound of 1 keeps the
    // count above zero when the record's total is 0.
    presenter->choose = [](Present&, const InterpolationRecord& record, std::unique_lock<std::mutex>&) {
        return PresentTarget::Choice{true, std::max<std::uint32_t>(1, record.total)};
    };
    // Index 0 is the game's own picture and higher indices are interpolated ones. The different
    // colours let the capture show which was presented last.
    presenter->source = [&](Present&, std::uint32_t k) {
        if (k > 0) drawnInterpolated++;
        return PresentSource{k == 0 ? picture.get() : between.get(), 320, 240, {1, 1}, 1};
    };
    auto workloads = std::make_unique<WorkloadQueue>();
    auto presents = std::make_unique<PresentQueue>();
    // The queues point at each other, so both must exist before either is set up.
    workloads->setup({presents.get(), &shared, &processor});
    presents->setup({workloads.get(), &shared, presenter.get(), true});

    std::uint64_t workloadId = 0, presentId = 0;
    // Plays one game frame through both queues. The workload carries the id of the present before
    // it, and the new present names this workload: the first pair is workload 1 with present id 0,
    // then present 1 with workload id 1.
    auto gameFrame = [&] {
        Workload& w = workloads->writeSlot();
        w.workloadId = ++workloadId;
        w.presentId = presentId;
        w.gameFrameRate = 30;
        w.viViewRect = {320, 240, 0, 0};
        // The slot is filled in before the cursor moves on, and the workload goes in before the
        // present that refers to it.
        workloads->advanceCursor();
        Present& p = presents->writeSlot();
        p.presentId = ++presentId;
        p.workloadId = workloadId;
        // A 320 x 240 picture, gamma off.
        p.vi.status = 0x00003206;
        p.vi.width = 320;
        // The start is in the high half and the end in the low half: 748 - 108 = 640, which the x
        // scale of 0x200, half of 0x400, brings to 320.
        p.vi.hStart = (108u << 16) | 748u;
        p.vi.vStart = (37u << 16) | 511u;
        p.vi.xScaleRegister = 0x200;
        p.vi.yScaleRegister = 0x400;
        presents->advanceCursor();
        // Waiting for the present and then for idle keeps one game frame in flight. Without it a
        // newer workload could cut the interpolation short and the exact counts below would not
        // hold.
        presents->waitForPresentId(presentId);
        presents->waitForIdle();
    };
    const int perSize = 6;
    for (int i = 0; i < perSize; ++i) gameFrame();
    expectLetterbox(320, 180, {40, 200, 40});  // the last present is the interpolated frame

    SDL_SetWindowSize(window, 200, 300);
    SDL_PumpEvents();
    // The resize reaches the swap chain only after the X server has handled it, so this polls for
    // up to about a second while pumping events.
    for (int attempt = 0; attempt < 50 && !swapChain->needsResize(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        SDL_PumpEvents();
    }
    for (int i = 0; i < perSize; ++i) gameFrame();
    EXPECT_EQ(swapChain->getWidth(), 200u);
    EXPECT_EQ(swapChain->getHeight(), 300u);
    expectLetterbox(200, 300, {40, 200, 40});
    {
        // The presenting side shares these fields, so they are read under the configuration mutex.
        std::lock_guard lock(shared.configMutex);
        EXPECT_EQ(shared.swapChainWidth, 200u);
        // The display rate follows the window's monitor (whatever Xvfb reports).
        EXPECT_EQ(shared.displayRefreshRate, appWindow.getRefreshRate());
    }

    // The presenter goes last because the present queue was given a raw pointer to it.
    presents.reset();
    workloads.reset();
    presenter.reset();
    // Two output frames per workload, the second interpolated and shown.
    EXPECT_EQ(processor.frames.load(), 4 * perSize);
    // Two sizes of 6 game frames make 12 workloads: 24 output frames, 12 of them interpolated.
    EXPECT_EQ(processor.interpolated.load(), 2 * perSize);
    EXPECT_EQ(drawnInterpolated.load(), 2 * perSize);
    EXPECT_EQ(gfx_test::takeValidationMessages(), "");
}

// The application window over SDL: its centring and refresh-rate rules, move
// detection, full screen and the event filter that offers input to the listener first.
#include "frames/application_window.h"

namespace {

// Claims only F1 but counts every event offered, so the test can tell an event it was shown from
// one it consumed.
struct KeyListener : ApplicationWindow::Listener {
    bool hooks = true;
    int seen = 0;
    bool wantsEventHooks() override { return hooks; }
    bool handleSdlEvent(SDL_Event* event) override {
        seen++;
        return event->type == SDL_KEYDOWN && event->key.keysym.sym == SDLK_F1;
    }
};

int previousFilterCalls = 0;
// Stands for a filter installed before the window's own. Returning 1 tells SDL to keep the event.
int previousFilter(void*, SDL_Event*) {
    previousFilterCalls++;
    return 1;
}

} // namespace

// The origin centres a 1280 x 720 window: (1920 - 1280) / 2 = 320. A 1024 wide display gives -128,
// which is not clamped. Rates one below 30, 60 or 120 are raised to them, while 143 stays, and the
// flag turns 30 into 60.
TEST(ApplicationWindowRules, CentringAndRefreshRates) {
    int x, y;
    ApplicationWindow::centredOrigin(1920, 1080, x, y);
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 180);
    ApplicationWindow::centredOrigin(1024, 768, x, y);
    EXPECT_EQ(x, -128);
    EXPECT_EQ(y, 24);
    EXPECT_EQ(ApplicationWindow::normalisedRefreshRate(59, false), 60u);
    EXPECT_EQ(ApplicationWindow::normalisedRefreshRate(29, false), 30u);
    EXPECT_EQ(ApplicationWindow::normalisedRefreshRate(30, true), 60u);
    EXPECT_EQ(ApplicationWindow::normalisedRefreshRate(119, false), 120u);
    EXPECT_EQ(ApplicationWindow::normalisedRefreshRate(143, false), 143u);
}

TEST(ApplicationWindowUnderX, CreatesMovesAndFiltersInput) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_SetEventFilter(previousFilter, nullptr);
    {
        KeyListener listener;
        // Declared after the listener, so it is destroyed first and never holds a dangling pointer
        // to it. Its destruction at the end of this block is what restores the earlier filter.
        ApplicationWindow w;
        ASSERT_TRUE(w.createWindow("Lumra", &listener));
        int width = 0, height = 0;
        SDL_GetWindowSize(w.sdlWindow(), &width, &height);
        EXPECT_EQ(width, 1280);
        EXPECT_EQ(height, 720);
        EXPECT_TRUE(w.detectWindowMoved());  // the first check always reports a move
        EXPECT_FALSE(w.detectWindowMoved());
        SDL_SetWindowPosition(w.sdlWindow(), 10, 20);
        // The move may arrive late, so this polls for up to about half a second and stops at the
        // first report.
        for (int i = 0; i < 50 && !w.detectWindowMoved(); ++i) {
            SDL_PumpEvents();
            SDL_Delay(10);
        }
        int px, py;
        SDL_GetWindowPosition(w.sdlWindow(), &px, &py);
        EXPECT_EQ(px, 10);
        w.detectRefreshRate();  // Xvfb may report no rate; nothing else may change

        w.installEventFilter();
        w.installEventFilter();  // once only
        SDL_Event f1{};
        f1.type = SDL_KEYDOWN;
        f1.key.keysym.sym = SDLK_F1;
        SDL_Event other{};
        other.type = SDL_KEYDOWN;
        other.key.keysym.sym = SDLK_a;
        // Earlier window events have already passed through this filter, so the count restarts
        // here.
        previousFilterCalls = 0;
        EXPECT_EQ(SDL_PushEvent(&f1), 0);  // consumed by the listener: filtered out
        EXPECT_EQ(SDL_PushEvent(&other), 1);
        EXPECT_EQ(listener.seen, 2);
        EXPECT_EQ(previousFilterCalls, 1);  // only the event the listener left

        w.setFullScreen(true);
        EXPECT_TRUE(w.isFullScreen());
        // Asking for the current state again must do no harm: one call back still leaves full
        // screen.
        w.setFullScreen(true);
        w.setFullScreen(false);
        EXPECT_FALSE(w.isFullScreen());
    }
    // A window gone hands the filter back.
    SDL_EventFilter filter = nullptr;
    void* data = nullptr;
    ASSERT_TRUE(SDL_GetEventFilter(&filter, &data));
    EXPECT_EQ(filter, &previousFilter);
    {
        KeyListener quiet;
        quiet.hooks = false;
        ApplicationWindow w;
        w.setup(nullptr, &quiet);
        w.installEventFilter();
        EXPECT_EQ(w.sdlWindow(), nullptr);  // nothing looked up without hooks
        ASSERT_TRUE(SDL_GetEventFilter(&filter, &data));
        EXPECT_EQ(filter, &previousFilter);
    }
    // The unclaimed key event is still queued, so the filter and the queue are both cleared for
    // whatever test runs next.
    SDL_SetEventFilter(nullptr, nullptr);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_Quit();
}
