// The inspector through the renderer application on a window of a private Xvfb, on
// lavapipe: F1 opens the "Game editor" over the presented picture and closes it again,
// its window placed by the ImGui settings file in the renderer's folder; F4 reaches
// ImGui and pauses the debugger, whose paused screen updates still build the window;
// "View Draw Call" limits the picture drawn on the GPU path to the first fills, as a
// CPU model of the fills has it.
#include "application/application.h"
#include "application/game_editor.h"
#include "frames/present_pass.h"
#include "frames/screen_update.h"
#include "lumra/core/state.h"
#include "lumra/rdp/rdp.h"
#include "lumra/tools/gizmo.h"
#include "lumra/tools/imgui_host.h"
#include "raster_shader.h"
#include "window_capture.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#undef None
#undef Success

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace Lumra;
namespace fs = std::filesystem;

namespace {

void keepDriverLoaded() {
    static void* driver = dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    (void)driver;
}

struct Rgb {
    std::uint8_t r, g, b;
};

constexpr std::uint32_t imageWidth = 320, imageHeight = 240;
constexpr int windowWidth = 640, windowHeight = 480;
constexpr std::uint32_t images[2] = {0x180000, 0x200000};
#define Q(v) ((v) << 2)

struct Fill {
    std::int32_t ulx, uly, lrx, lry;  // pixels, lower right included
    Rgb colour;
};

std::uint32_t fillWord(Rgb c) {
    return std::uint32_t(c.r) << 24 | std::uint32_t(c.g) << 16 | std::uint32_t(c.b) << 8 | 0xFF;
}

class InspectorWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        keepDriverLoaded();
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("inspector window test", 0, 0, windowWidth, windowHeight, SDL_WINDOW_SHOWN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
    }
    static void TearDownTestSuite() {
        if (window != nullptr) SDL_DestroyWindow(window);
        window = nullptr;
        SDL_Quit();
    }

    InspectorWindowTest() : ram(0x800000, 0) {
        core.window = window;
        core.rdram = ram.data();
        core.rdramSize = std::uint32_t(ram.size());
        core.miInterruptRegister = &miInterrupt;
        for (std::size_t i = 0; i < vi.size(); ++i) core.viRegisters[i] = &vi[i];
        // A 320 x 240 picture of 32-bit pixels.
        vi[0] = 0x00003203;
        vi[1] = images[0] + imageWidth * 4;
        vi[2] = imageWidth;
        vi[9] = (108u << 16) | 748u;
        vi[10] = (37u << 16) | 511u;
        vi[12] = 0x200;
        vi[13] = 0x400;
        std::string templ = (fs::temp_directory_path() / "inspector_window_XXXXXX").string();
        if (mkdtemp(templ.data()) != nullptr) folder = templ;
    }
    ~InspectorWindowTest() override {
        std::error_code error;
        if (!folder.empty()) fs::remove_all(folder, error);
    }

    std::unique_ptr<Application> makeApp(bool developerMode) {
        Application::ApplicationConfiguration config;
        config.detectDataPath = false;
        config.appDataPath = folder.string();
        auto app = std::make_unique<Application>(core, config);
        app->userConfig.developerMode = developerMode;
        app->userConfig.filtering = UserConfiguration::Filtering::Nearest;
        app->emulatorConfig.framebuffer.renderToRAM = false;
        EXPECT_EQ(app->setup(0), Application::SetupResult::Success);
        return app;
    }

    static SDL_Event key(Uint32 type, SDL_Scancode scancode) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.scancode = scancode;
        e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
        return e;
    }

    // A frame of fills into the image frame k draws (alternating, so that every screen
    // update presents), flushed, then shown.
    void frame(Application& app, const std::vector<Fill>& fills) {
        const std::uint32_t image = images[frames % 2];
        RDP& rdp = *app.rdp;
        rdp.setColorImage(0, 3, imageWidth, image);
        rdp.setScissor(0, 0, 0, Q(imageWidth), Q(imageHeight));
        rdp.setOtherMode(3u << 20, 0);
        for (const Fill& f : fills) {
            rdp.setFillColor(fillWord(f.colour));
            rdp.fillRect(Q(f.ulx), Q(f.uly), Q(f.lrx), Q(f.lry));
        }
        app.state->flush();
        vi[1] = image + imageWidth * 4;
        app.updateScreen();
        frames++;
    }

    std::vector<Rgb> capture() {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window, &info)) return {};
        return gfx_test::captureX11Window<Rgb>(static_cast<unsigned long>(info.info.x11.window), windowWidth,
                                               windowHeight);
    }

    // Captures until the pixel at (x, y) satisfies `shown` (the server may lag).
    std::vector<Rgb> captureUntil(int x, int y, const std::function<bool(Rgb)>& shown) {
        std::vector<Rgb> got;
        for (int attempt = 0; attempt < 60; ++attempt) {
            got = capture();
            if (got.size() == std::size_t(windowWidth) * windowHeight && shown(got[std::size_t(y) * windowWidth + x]))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return got;
    }

    static bool near(Rgb a, Rgb b, int tolerance = 1) {
        return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
    }

    // The window pixel over image pixel (px, py), through the present pass's viewport.
    Rgb at(const std::vector<Rgb>& pixels, Application& app, float px, float py) {
        const VI snapshot = core.snapshotVI();
        tavel::RenderViewport v;
        tavel::RenderRect s;
        const float one[2] = {1, 1};
        PresentPass::computeViewportAndScissor(windowWidth, windowHeight, snapshot, one, 1, true, v, s);
        (void)app;
        const int wx = int(v.x + (px + 0.5f) * v.width / float(imageWidth));
        const int wy = int(v.y + (py + 0.5f) * v.height / float(imageHeight));
        return pixels[std::size_t(wy) * windowWidth + std::size_t(wx)];
    }

    static inline SDL_Window* window = nullptr;
    std::vector<std::uint8_t> ram;
    std::array<std::uint32_t, 14> vi{};
    std::uint32_t miInterrupt = 0;
    Application::CoreBindings core;
    fs::path folder;
    std::uint32_t frames = 0;
};

const Rgb background{200, 40, 60};

TEST_F(InspectorWindowTest, F1OpensTheGameEditorOverThePictureAndClosesIt) {
    ASSERT_FALSE(folder.empty());
    {
        // Without developer mode F1 is taken and opens nothing.
        auto app = makeApp(false);
        SDL_Event f1 = key(SDL_KEYDOWN, SDL_SCANCODE_F1);
        EXPECT_TRUE(app->handleSdlEvent(&f1));
        EXPECT_EQ(app->presentQueue->inspectorHost, nullptr);
        app->shutdown();
    }
    // The window's place comes from the settings file in the renderer's folder.
    {
        std::ofstream ini(folder / "lumra-imgui.ini");
        ini << "[Window][Game editor]\nPos=40,40\nSize=300,200\nCollapsed=0\n";
    }
    auto app = makeApp(true);
    const std::vector<Fill> fills = {{0, 0, 319, 239, background}};
    frame(*app, fills);
    std::vector<Rgb> got = captureUntil(100, 100, [](Rgb c) { return near(c, background); });
    ASSERT_TRUE(near(got[100 * windowWidth + 100], background));

    SDL_Event f1 = key(SDL_KEYDOWN, SDL_SCANCODE_F1);
    EXPECT_TRUE(app->handleSdlEvent(&f1));
    ASSERT_NE(app->presentQueue->inspectorHost, nullptr);
    EXPECT_TRUE(app->inspectorOpened);
    app->gameEditor->logText = true;
    app->gameEditor->debugger.freeCamera.enabled = true;
    frame(*app, fills);
    EXPECT_FALSE(app->inspectorOpened) << "the first pass takes the opening";
    EXPECT_FALSE(app->gameEditor->debugger.freeCamera.enabled) << "opening switches the free camera off";
    const std::string text = app->gameEditor->lastText;
    for (const char* line : {"User Configuration (persistent)", "Emulator Configuration (not persistent)",
                             "Enhancement Configuration (not persistent)"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    frame(*app, fills);
    // Inside the placed window the dark style covers the picture; outside it the
    // picture stays.
    got = captureUntil(150, 150, [](Rgb c) { return c.r < 80 && c.g < 80 && c.b < 80; });
    const Rgb inside = got[150 * windowWidth + 150];
    EXPECT_TRUE(inside.r < 80 && inside.g < 80 && inside.b < 80)
        << int(inside.r) << "," << int(inside.g) << "," << int(inside.b);
    EXPECT_TRUE(near(got[400 * windowWidth + 500], background));
    EXPECT_TRUE(near(got[20 * windowWidth + 20], background));

    // F1 again: the host goes, the picture is whole again, and ImGui saved its places.
    EXPECT_TRUE(app->handleSdlEvent(&f1));
    EXPECT_EQ(app->presentQueue->inspectorHost, nullptr);
    frame(*app, fills);
    got = captureUntil(150, 150, [](Rgb c) { return near(c, background); });
    EXPECT_TRUE(near(got[150 * windowWidth + 150], background));
    std::ifstream ini(folder / "lumra-imgui.ini");
    std::stringstream saved;
    saved << ini.rdbuf();
    EXPECT_NE(saved.str().find("[Window][Game editor]\nPos=40,40\nSize=300,200"), std::string::npos) << saved.str();

    // Opened again: a fresh context, the same place.
    EXPECT_TRUE(app->handleSdlEvent(&f1));
    frame(*app, fills);
    frame(*app, fills);
    got = captureUntil(150, 150, [](Rgb c) { return c.r < 80 && c.g < 80 && c.b < 80; });
    EXPECT_FALSE(near(got[150 * windowWidth + 150], background));

    // The Render tab's timers have been filled by the frames shown.
    {
        std::lock_guard lock(app->presentQueue->timerMutex);
        EXPECT_GT(app->presentQueue->presentTimer.average(), 0.0);
    }
    {
        std::lock_guard lock(app->workloadQueue->timerMutex);
        EXPECT_GT(app->workloadQueue->workloadTimer.average(), 0.0);
        EXPECT_GT(app->workloadQueue->rendererTimer.average(), 0.0);
    }
    EXPECT_GT(app->updateScreenTimer.average(), 0.0);
    EXPECT_GT(app->state->viChangeTimer.average(), 0.0);
    app->shutdown();
}

const std::vector<Fill> scene = {{0, 0, 319, 239, background},
                                  {20, 20, 139, 119, {30, 180, 220}},
                                  {80, 60, 239, 199, {250, 220, 40}},
                                  {200, 30, 299, 79, {90, 250, 120}}};

// A right click on the picture lists the fills under it, the later first; hovering an
// entry paints its call magenta; choosing it opens the Debugger tab at that call, where
// F4 pauses: tasks are no longer run and each screen update shows the window again.
TEST_F(InspectorWindowTest, PickingOpensTheDebuggerWhereF4Pauses) {
    {
        std::ofstream ini(folder / "lumra-imgui.ini");
        ini << "[Window][Game editor]\nPos=440,300\nSize=200,180\nCollapsed=0\n";
    }
    auto app = makeApp(true);
    SDL_Event f1 = key(SDL_KEYDOWN, SDL_SCANCODE_F1);
    app->handleSdlEvent(&f1);
    frame(*app, scene);
    auto button = [&](Uint32 type, Uint8 which) {
        SDL_Event e{};
        e.type = type;
        e.button.button = which;
        e.button.windowID = SDL_GetWindowID(window);
        return app->handleSdlEvent(&e);
    };
    // The pointer over image pixel (110, 90): the background and the first two fills.
    SDL_WarpMouseInWindow(window, 220, 180);
    SDL_PumpEvents();
    frame(*app, scene);
    EXPECT_FALSE(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT)) << "ImGui does not want the mouse over the picture";
    frame(*app, scene);
    button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT);
    DebuggerInspector& debugger = app->gameEditor->debugger;
    ASSERT_EQ(debugger.callIndices.size(), 3u);
    EXPECT_EQ(debugger.callIndices[0], (CallIndices{0, 0, 2}));
    EXPECT_EQ(debugger.callIndices[1], (CallIndices{0, 0, 1}));
    EXPECT_EQ(debugger.callIndices[2], (CallIndices{0, 0, 0}));

    // Hover the first entry (the popup opens at the pointer): that fill turns magenta.
    SDL_WarpMouseInWindow(window, 240, 192);
    SDL_PumpEvents();
    frame(*app, scene);
    frame(*app, scene);
    ASSERT_TRUE(debugger.hoveredCall.has_value());
    EXPECT_EQ(*debugger.hoveredCall, (CallIndices{0, 0, 2}));
    const Rgb magenta{255, 0, 255};
    std::vector<Rgb> got = captureUntil(300, 300, [&](Rgb c) { return near(c, magenta); });
    EXPECT_TRUE(near(got[300 * windowWidth + 300], magenta));
    EXPECT_TRUE(near(got[100 * windowWidth + 100], scene[1].colour)) << "the other fills keep their colours";

    // Choose it: the Debugger tab opens at the call.
    app->gameEditor->logText = true;
    EXPECT_TRUE(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT)) << "the popup wants the mouse";
    frame(*app, scene);
    button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT);
    frame(*app, scene);
    frame(*app, scene);
    EXPECT_EQ(debugger.selectedCall, (CallIndices{0, 0, 2}));
    EXPECT_NE(app->gameEditor->lastText.find("Rect: 320 240 "), std::string::npos)
        << app->gameEditor->lastText;

    SDL_Event down = key(SDL_KEYDOWN, SDL_SCANCODE_F4), up = key(SDL_KEYUP, SDL_SCANCODE_F4);
    app->handleSdlEvent(&down);
    frame(*app, scene);
    app->handleSdlEvent(&up);
    EXPECT_TRUE(debugger.paused);
    EXPECT_TRUE(app->screenUpdate->debugger.paused);
    app->gameEditor->lastText.clear();
    const std::uint64_t workloads = app->screenUpdate->workloadCounter;
    app->updateScreen();
    EXPECT_NE(app->gameEditor->lastText.find("Resume (F4)"), std::string::npos) << app->gameEditor->lastText;
    EXPECT_EQ(app->screenUpdate->workloadCounter, workloads + 1) << "the last workload went again";
    miInterrupt = 0;
    app->processDisplayLists(ram.data(), 0x300000, 0, true);
    EXPECT_EQ(miInterrupt, 0x21u) << "a paused task only raises its interrupts";
    app->shutdown();
}

TEST_F(InspectorWindowTest, ViewDrawCallDrawsOnlyTheFirstCalls) {
    {
        std::ofstream ini(folder / "lumra-imgui.ini");
        ini << "[Window][Game editor]\nPos=560,420\nSize=60,40\nCollapsed=1\n";
    }
    auto app = makeApp(true);
    const std::vector<Fill>& fills = scene;
    SDL_Event f1 = key(SDL_KEYDOWN, SDL_SCANCODE_F1);
    app->handleSdlEvent(&f1);
    // Workload-wide indices: the flush's own first call may be any of the fills, so the
    // model is the fills up to the limit in drawing order.
    for (std::int32_t limit : {-1, 0, 1, 2}) {
        SCOPED_TRACE(limit);
        app->gameEditor->debugger.viewDrawCall = limit;
        frame(*app, fills);
        frame(*app, fills);
        const std::size_t drawn = limit < 0 ? fills.size() : std::size_t(limit) + 1;
        auto model = [&](float x, float y) {
            Rgb c{0, 0, 0};
            for (std::size_t k = 0; k < drawn; ++k)
                if (x >= float(fills[k].ulx) && x <= float(fills[k].lrx) + 1 && y >= float(fills[k].uly) &&
                    y <= float(fills[k].lry) + 1)
                    c = fills[k].colour;
            return c;
        };
        // The shared window may still show the last test's frame (the same fills,
        // another editor), so the whole picture is waited for, not one pixel.
        std::size_t wrong = 0, compared = 0;
        auto count = [&](const std::vector<Rgb>& got, bool report) {
            wrong = compared = 0;
            for (float y = 2.5f; y < 200; y += 4)
                for (float x = 2.5f; x < 270; x += 4) {
                    bool edge = false;
                    for (const Fill& f : fills)
                        edge |= std::abs(x - float(f.ulx)) < 2 || std::abs(x - float(f.lrx + 1)) < 2 ||
                                std::abs(y - float(f.uly)) < 2 || std::abs(y - float(f.lry + 1)) < 2;
                    if (edge) continue;
                    compared++;
                    const Rgb want = model(x, y), c = at(got, *app, x, y);
                    if (!near(c, want) && wrong++ < 4 && report)
                        ADD_FAILURE() << x << "," << y << ": " << int(c.r) << "," << int(c.g) << "," << int(c.b)
                                      << " instead of " << int(want.r) << "," << int(want.g) << "," << int(want.b);
                }
        };
        std::vector<Rgb> got = captureUntil(0, 0, [](Rgb) { return true; });
        count(got, false);
        for (int attempt = 0; attempt < 40 && wrong != 0; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            got = capture();
            count(got, false);
        }
        count(got, true);
        EXPECT_EQ(wrong, 0u);
        EXPECT_GT(compared, 1000u);
    }
    app->shutdown();
}

} // namespace

namespace {

// F1 from another thread, as the main thread's event pump does, while this thread
// flushes workloads and updates the screen (the Gfx thread's part) and the present
// thread draws: the inspector mutex keeps the host's creation, use and destruction
// apart (run under ThreadSanitizer too).
TEST_F(InspectorWindowTest, F1FromTheEventThreadWhileFramesAreBuiltAndDrawn) {
    auto app = makeApp(true);
    std::atomic<bool> stop{false};
    std::atomic<int> toggles{0};
    std::thread events([&] {
        SDL_Event f1 = key(SDL_KEYDOWN, SDL_SCANCODE_F1);
        SDL_Event motion{};
        motion.type = SDL_MOUSEMOTION;
        SDL_Event text{};
        text.type = SDL_TEXTINPUT;
        std::snprintf(text.text.text, sizeof(text.text.text), "a");
        while (!stop) {
            app->handleSdlEvent(&f1);
            toggles++;
            for (int k = 0; k < 5; ++k) {
                app->handleSdlEvent(&motion);
                app->handleSdlEvent(&text);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    });
    const std::vector<Fill> fills = {{0, 0, 319, 239, background}};
    for (int k = 0; k < 40 || toggles < 6; ++k) frame(*app, fills);
    stop = true;
    events.join();
    EXPECT_GE(toggles.load(), 6);
    EXPECT_GE(app->presentQueue->framesShown.load(), 1u);
    app->shutdown();
}

} // namespace

namespace {

// "Load packs" repeats the open dialog (scripted) until it is cancelled: two packs,
// then the cancel, each request with the TPZ filter, and nothing more asked.
TEST_F(InspectorWindowTest, LoadPacksAsksUntilCancelled) {
    {
        std::ofstream ini(folder / "lumra-imgui.ini");
        ini << "[Window][Game editor]\nPos=20,20\nSize=500,400\nCollapsed=0\n";
    }
    const fs::path script = folder / "dialog-script", log = folder / "dialog-log";
    {
        std::ofstream out(script);
        out << (folder / "first.tpz").string() << "\n" << (folder / "second.tpz").string() << "\n!cancel\n";
    }
    setenv("MAVLEN_FILE_DIALOG_SCRIPT", script.c_str(), 1);
    setenv("MAVLEN_FILE_DIALOG_LOG", log.c_str(), 1);
    auto app = makeApp(true);
    const std::vector<Fill> fills = {{0, 0, 319, 239, background}};
    SDL_Event f1 = key(SDL_KEYDOWN, SDL_SCANCODE_F1);
    app->handleSdlEvent(&f1);
    frame(*app, fills);
    frame(*app, fills);
    auto click = [&](int x, int y) {
        SDL_WarpMouseInWindow(window, x, y);
        SDL_PumpEvents();
        frame(*app, fills);
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = SDL_BUTTON_LEFT;
        app->handleSdlEvent(&e);
        frame(*app, fills);
        e.type = SDL_MOUSEBUTTONUP;
        app->handleSdlEvent(&e);
        frame(*app, fills);
    };
    // The Textures tab, where ImGui laid it out.
    ASSERT_EQ(GImGui->TabBars.GetMapSize(), 1);
    ImGuiTabBar* bar = GImGui->TabBars.TryGetMapData(0);
    ASSERT_NE(bar, nullptr);
    const ImGuiTabItem* textures = nullptr;
    for (const ImGuiTabItem& tab : bar->Tabs)
        if (std::string(bar->GetTabName(&tab)) == "Textures") textures = &tab;
    ASSERT_NE(textures, nullptr);
    const ImGuiID texturesId = textures->ID;
    click(int(bar->BarRect.Min.x + textures->Offset + textures->Width / 2), int(bar->BarRect.GetCenter().y));
    ASSERT_EQ(bar->SelectedTabId, texturesId);
    // Find "Load packs" by moving down the window's left edge until ImGui hovers it.
    const ImGuiID loadPacks = ImHashStr("Load packs", 0, texturesId);
    int found = -1;
    for (int y = int(bar->BarRect.Max.y); y < 400 && found < 0; y += 4) {
        SDL_WarpMouseInWindow(window, 40, y);
        SDL_PumpEvents();
        frame(*app, fills);
        if (GImGui->HoveredId == loadPacks) found = y;
    }
    ASSERT_GE(found, 0) << "no Load packs button";
    fs::remove(log);
    click(40, found);
    std::ifstream in(log);
    std::vector<std::string> requests;
    for (std::string line; std::getline(in, line);) requests.push_back(line);
    EXPECT_EQ(requests, std::vector<std::string>(3, "open\tTPZ Files=tpz"));
    unsetenv("MAVLEN_FILE_DIALOG_SCRIPT");
    unsetenv("MAVLEN_FILE_DIALOG_LOG");
    app->shutdown();
}

} // namespace

namespace {

// Clicked in the Configuration tab: Three-Point Filtering publishes the user
// configuration without discarding the framebuffers, an edit of the Resolution
// Multiplier with.
TEST_F(InspectorWindowTest, ConfigurationEditsPublishWithResetOnlyForSizes) {
    {
        std::ofstream ini(folder / "lumra-imgui.ini");
        ini << "[Window][Game editor]\nPos=0,0\nSize=600,480\nCollapsed=0\n";
    }
    auto app = makeApp(true);
    app->userConfig.resolution = UserConfiguration::Resolution::Manual;
    app->userConfig.resolutionMultiplier = 2.0;
    const std::vector<Fill> fills = {{0, 0, 319, 239, background}};
    SDL_Event f1 = key(SDL_KEYDOWN, SDL_SCANCODE_F1);
    app->handleSdlEvent(&f1);
    frame(*app, fills);
    frame(*app, fills);
    ASSERT_EQ(GImGui->TabBars.GetMapSize(), 1);
    ImGuiTabBar* bar = GImGui->TabBars.TryGetMapData(0);
    const ImGuiID tab = bar->SelectedTabId;
    ASSERT_STREQ(bar->GetTabName(ImGui::TabBarFindTabByID(bar, tab)), "Configuration");
    auto find = [&](const char* label, int x) {
        const ImGuiID id = ImHashStr(label, 0, tab);
        for (int y = int(bar->BarRect.Max.y); y < windowHeight; y += 4) {
            SDL_WarpMouseInWindow(window, x, y);
            SDL_PumpEvents();
            frame(*app, fills);
            if (GImGui->HoveredId == id) return y;
        }
        return -1;
    };
    auto press = [&](Uint8 which) {
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = which;
        app->handleSdlEvent(&e);
        frame(*app, fills);
        e.type = SDL_MOUSEBUTTONUP;
        app->handleSdlEvent(&e);
        // Widgets act on the release, seen by the next frame.
        frame(*app, fills);
    };

    const int threePoint = find("Three-Point Filtering", 40);
    ASSERT_GE(threePoint, 0);
    const bool before = app->userConfig.threePointFiltering;
    press(SDL_BUTTON_LEFT);
    EXPECT_EQ(app->userConfig.threePointFiltering, !before);
    EXPECT_TRUE(app->gameEditor->lastPublication.user);
    EXPECT_FALSE(app->gameEditor->lastPublication.reset);
    {
        std::lock_guard lock(app->shared->configMutex);
        EXPECT_EQ(app->shared->userConfig.threePointFiltering, !before);
    }
    frame(*app, fills);
    EXPECT_FALSE(app->gameEditor->lastPublication.user) << "nothing changed in this pass";

    // The multiplier's field: all of it selected and replaced by typing 3.
    const int multiplier = find("Resolution Multiplier", 40);
    ASSERT_GE(multiplier, 0);
    press(SDL_BUTTON_LEFT);
    SDL_Event ctrl = key(SDL_KEYDOWN, SDL_SCANCODE_LCTRL), a = key(SDL_KEYDOWN, SDL_SCANCODE_A);
    app->handleSdlEvent(&ctrl);
    app->handleSdlEvent(&a);
    frame(*app, fills);
    SDL_Event aUp = key(SDL_KEYUP, SDL_SCANCODE_A), ctrlUp = key(SDL_KEYUP, SDL_SCANCODE_LCTRL);
    app->handleSdlEvent(&aUp);
    app->handleSdlEvent(&ctrlUp);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::snprintf(text.text.text, sizeof(text.text.text), "3");
    app->handleSdlEvent(&text);
    frame(*app, fills);
    EXPECT_DOUBLE_EQ(app->userConfig.resolutionMultiplier, 3.0);
    EXPECT_TRUE(app->gameEditor->lastPublication.user);
    EXPECT_TRUE(app->gameEditor->lastPublication.reset);
    {
        std::lock_guard lock(app->shared->configMutex);
        EXPECT_DOUBLE_EQ(app->shared->userConfig.resolutionMultiplier, 3.0);
    }
    app->shutdown();
}

} // namespace

namespace {

// The dumps through the scripted save dialog: a shader dump holds the generated text
// of the call's description with its entry; a hash the cache does not hold asks for
// no file.
TEST_F(InspectorWindowTest, DumpsWriteWhatTheSaveDialogNames) {
    const fs::path script = folder / "dialog-script", log = folder / "dialog-log";
    const fs::path pixel = folder / "pixel.hlsl", vertex = folder / "vertex.hlsl";
    {
        std::ofstream out(script);
        out << pixel.string() << "\n" << vertex.string() << "\n!cancel\n";
    }
    setenv("MAVLEN_FILE_DIALOG_SCRIPT", script.c_str(), 1);
    setenv("MAVLEN_FILE_DIALOG_LOG", log.c_str(), 1);
    auto app = makeApp(true);
    ShaderDescription description{};
    description.ccL = 0x00504000u;
    description.ccH = 0xFFFFFFFFu;
    app->gameEditor->dumpShader(description, true);
    app->gameEditor->dumpShader(description, false);
    const RasterShaderText text = RasterShader::generateShaderText(description);
    auto read = [](const fs::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    EXPECT_EQ(read(pixel), text.pixelShader);
    EXPECT_EQ(read(vertex), text.vertexShader);
    EXPECT_NE(read(pixel).find("RasterPS"), std::string::npos);
    EXPECT_NE(read(vertex).find("RasterVS"), std::string::npos);
    // A cancelled dialog writes nothing; a texture the cache does not hold asks nothing.
    app->gameEditor->dumpShader(description, true);
    app->gameEditor->dumpTextureMemory(0x1234);
    std::ifstream in(log);
    std::vector<std::string> requests;
    for (std::string line; std::getline(in, line);) requests.push_back(line);
    EXPECT_EQ(requests, std::vector<std::string>(3, "save\tHLSL=hlsl"));
    unsetenv("MAVLEN_FILE_DIALOG_SCRIPT");
    unsetenv("MAVLEN_FILE_DIALOG_LOG");
    app->shutdown();
}

} // namespace

// The light editor's gizmos over the picture: with the free camera on, the "Lights"
// tab draws the selected light's translation gizmo through the camera's perspective,
// its x handle red to the right of the light and its y handle green above it, and the
// gizmo layer's view is the camera's over the present viewport.
TEST_F(InspectorWindowTest, LightGizmoShowsThroughTheCamera) {
    {
        std::ofstream ini(folder / "lumra-imgui.ini");
        ini << "[Window][Game editor]\nPos=0,0\nSize=250,140\nCollapsed=0\n";
    }
    auto app = makeApp(true);
    SDL_Event f1 = key(SDL_KEYDOWN, SDL_SCANCODE_F1);
    app->handleSdlEvent(&f1);
    const std::vector<Fill> fills = {{0, 0, 319, 239, background}};
    frame(*app, fills);
    PresetLights lamps;
    lamps.lights["l"] = {newLightDescription({0, 0, 0}), true};
    // Its outlines within 24 pixels of it (30 units at a distance of 300).
    lamps.lights["l"].description.attenuationRadius = 30;
    app->presets->lights["lamps"] = lamps;
    PresetLightsInspector& editor = app->gameEditor->presets.lights;
    editor.selectedPresetName = "lamps";
    editor.selectedLightName = "l";
    // Eye at (0, 0, 300) looking at the light, 90 degrees of vertical view.
    FreeCamera& camera = app->gameEditor->debugger.freeCamera;
    camera.lookAt({0, 0, 300}, {0, 0, 0});
    camera.projMatrix = Matrix4{};
    float* p = camera.projMatrix.data();
    p[0] = 0.75f;
    p[5] = 1.0f;
    p[10] = -5001.0f / 4999.0f;
    p[11] = -1.0f;
    p[14] = -10000.0f / 4999.0f;
    camera.enabled = true;
    frame(*app, fills);

    // The "Lights" tab, found in ImGui's tab bar and clicked.
    ImVec2 tab(-1, -1);
    {
        std::lock_guard lock(app->presentQueue->inspectorMutex);
        for (int b = 0; b < GImGui->TabBars.GetMapSize(); ++b) {
            ImGuiTabBar* bar = GImGui->TabBars.TryGetMapData(b);
            if (bar == nullptr) continue;
            for (const ImGuiTabItem& t : bar->Tabs)
                if (std::string(bar->GetTabName(&t)) == "Lights")
                    tab = ImVec2(bar->BarRect.Min.x + t.Offset + t.Width / 2, (bar->BarRect.Min.y + bar->BarRect.Max.y) / 2);
        }
    }
    ASSERT_GE(tab.x, 0) << "no Lights tab";
    auto button = [&](Uint32 type) {
        SDL_Event e{};
        e.type = type;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.windowID = SDL_GetWindowID(window);
        app->handleSdlEvent(&e);
    };
    SDL_WarpMouseInWindow(window, int(tab.x), int(tab.y));
    SDL_PumpEvents();
    frame(*app, fills);
    button(SDL_MOUSEBUTTONDOWN);
    frame(*app, fills);
    button(SDL_MOUSEBUTTONUP);
    // The pointer away from the gizmo, so that no handle is hot.
    SDL_WarpMouseInWindow(window, 600, 20);
    SDL_PumpEvents();
    frame(*app, fills);
    frame(*app, fills);
    {
        std::lock_guard lock(app->presentQueue->inspectorMutex);
        const Gizmo::AppData& view = Gizmo::context().appData;
        ASSERT_TRUE(view.hasView);
        EXPECT_NEAR(view.viewOrigin.z, 300.0f, 1e-3f);
        EXPECT_NEAR(view.viewDirection.z, -1.0f, 1e-5f);
        EXPECT_EQ(view.viewportSize.x, float(windowWidth));
        EXPECT_EQ(view.viewportSize.y, float(windowHeight));
    }
    // The handles are 64 pixels long from the window's centre, 3 pixels wide.
    const Rgb red{255, 51, 51}, green{51, 255, 51};
    std::vector<Rgb> got = captureUntil(360, 240, [&](Rgb c) { return near(c, red, 40); });
    ASSERT_EQ(got.size(), std::size_t(windowWidth) * windowHeight);
    EXPECT_TRUE(near(got[240 * windowWidth + 360], red, 40));
    EXPECT_TRUE(near(got[200 * windowWidth + 320], green, 40));
    EXPECT_TRUE(near(got[240 * windowWidth + 420], background)) << "past the handle's end";
    EXPECT_TRUE(near(got[280 * windowWidth + 320], background)) << "nothing below the light";
    app->shutdown();
}

// "Create draw call mod" in the application: the "Draw call library" window opens its
// popup with "OK" disabled; a name typed through SDL makes the preset of the call's
// key with every mask bit and the template's material, and from the next workload that
// call, and no other, carries the material's specular exponent.
TEST_F(InspectorWindowTest, ADrawCallModGivesItsCallTheMaterial) {
    {
        std::ofstream ini(folder / "lumra-imgui.ini");
        ini << "[Window][Game editor]\nPos=0,0\nSize=250,140\nCollapsed=0\n";
    }
    auto app = makeApp(true);
    SDL_Event f1 = key(SDL_KEYDOWN, SDL_SCANCODE_F1);
    app->handleSdlEvent(&f1);
    // The second fill differs from the others by its other modes (anti-aliasing on,
    // which fills ignore).
    auto draw = [&] {
        const std::uint32_t image = images[frames % 2];
        RDP& rdp = *app->rdp;
        rdp.setColorImage(0, 3, imageWidth, image);
        rdp.setScissor(0, 0, 0, Q(imageWidth), Q(imageHeight));
        for (std::size_t i = 0; i < scene.size(); ++i) {
            rdp.setOtherMode(3u << 20, i == 1 ? 0x8u : 0u);
            rdp.setFillColor(fillWord(scene[i].colour));
            rdp.fillRect(Q(scene[i].ulx), Q(scene[i].uly), Q(scene[i].lrx), Q(scene[i].lry));
        }
        app->state->flush();
        vi[1] = image + imageWidth * 4;
        app->updateScreen();
        frames++;
    };
    auto submitted = [&]() -> const Workload& {
        return app->workloadQueue->slot(app->workloadQueue->previousCursor());
    };
    draw();
    PresetMaterial shiny;
    shiny.description.specularExponent = 42.0f;
    shiny.description.enabledAttributes = MaterialAttributes::SpecularExponent;
    app->presets->materials["shiny"] = shiny;
    GameEditor& editor = *app->gameEditor;
    editor.presets.drawCalls.newPreset.materialPresetName = "shiny";
    // What the debugger's button hands over: the key of the second fill.
    const Workload& first = submitted();
    ASSERT_GE(first.framebufferPairs.size(), 1u);
    ASSERT_GE(first.framebufferPairs[0].projections.size(), 1u);
    const std::vector<DrawCall>& calls = first.framebufferPairs[0].projections[0].drawCalls;
    ASSERT_GE(first.framebufferPairs[0].projections[0].drawCallCount, 4u);
    const DrawCallKey key(calls[1], first.drawData.callTiles);
    EXPECT_FALSE(key == DrawCallKey(calls[0], first.drawData.callTiles));
    editor.presetKey = key;
    editor.presetRequested = true;
    draw();
    draw();

    auto popupStart = [&]() -> std::optional<ImVec2> {
        std::lock_guard lock(app->presentQueue->inspectorMutex);
        ImGuiWindow* popup = ImGui::FindWindowByName("New preset name");
        if (popup == nullptr || !popup->Active) return std::nullopt;
        return popup->DC.CursorStartPos;
    };
    const std::optional<ImVec2> start = popupStart();
    ASSERT_TRUE(start) << "the popup is open";
    EXPECT_TRUE(editor.presets.showLibraryWindow);
    const float row = ImGui::GetFrameHeightWithSpacing();
    auto clickAt = [&](ImVec2 at) {
        SDL_WarpMouseInWindow(window, int(at.x), int(at.y));
        SDL_PumpEvents();
        draw();
        for (Uint32 type : {Uint32(SDL_MOUSEBUTTONDOWN), Uint32(SDL_MOUSEBUTTONUP)}) {
            SDL_Event e{};
            e.type = type;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.windowID = SDL_GetWindowID(window);
            app->handleSdlEvent(&e);
            draw();
        }
    };
    const ImVec2 ok(start->x + 10, start->y + row + row / 2 - 2);
    clickAt(ok);
    EXPECT_TRUE(app->presets->drawCalls.presets.empty()) << "OK is disabled without a name";
    clickAt(ImVec2(start->x + 20, start->y + row / 2 - 2));
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "quad");
    text.text.windowID = SDL_GetWindowID(window);
    app->handleSdlEvent(&text);
    draw();
    draw();
    clickAt(ok);
    ASSERT_EQ(app->presets->drawCalls.presets.size(), 1u);
    ASSERT_EQ(app->presets->drawCalls.presets.count("quad"), 1u);
    const PresetDrawCall& made = app->presets->drawCalls.presets.at("quad");
    EXPECT_TRUE(made.key == key);
    EXPECT_EQ(made.mask.attribute, ~std::uint64_t(0));
    EXPECT_EQ(made.materialPresetName, "shiny");

    draw();
    EXPECT_FALSE(popupStart()) << "the popup closed";
    const Workload& later = submitted();
    const Projection& projection = later.framebufferPairs[0].projections[0];
    ASSERT_GE(projection.drawCallCount, 4u);
    for (std::uint32_t c = 0; c < projection.drawCallCount; ++c) {
        const DrawCall& call = projection.drawCalls[c];
        ASSERT_LT(call.index, later.drawData.materials.size());
        float exponent;
        std::memcpy(&exponent, later.drawData.materials[call.index].data() + 4 * 12, 4);  // specularExponent
        EXPECT_EQ(exponent, c == 1 ? 42.0f : 5.0f) << "call " << c;
    }
    app->shutdown();
}
