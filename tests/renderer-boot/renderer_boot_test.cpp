// The test game booted through the runtime start with the real renderer: the UI's
// renderer context over the renderer application, on a window of a private Xvfb
// server, on lavapipe. The game's frames (display lists built with the
// display-list macros, submitted as graphics tasks, swapped in through the VI at
// 30 frames per second) reach the window; at two checkpoints the window is
// captured and compared with the CPU model of the frame the game showed last,
// within 2 levels per channel (pixels within a pixel of a triangle edge left
// out), and the letterbox around the picture is the present pass's at two window
// sizes. A second run asks for 60 output frames for the game's 30.
#include "application/application.h"
#include "application/application_facade.h"
#include "frames/present_queue.h"
#include "frames/screen_update.h"
#include "lumra/core/state.h"
#include "renderer_context_hook.h"
#include "window_boot.h"
#include "scene_model.h"

#include "mavlen/config_path.h"
#include "mavlen/game.h"
#include "mavlen_core/game_status.h"
#include "mavlen/mods/mods.h"
#include "mavlen_core/overlays.h"
#include "mavlen/rom.h"
#include "mavlen/start.h"
#include "support/child_process.h"
#include "support/layer_doubles.h"
#include "temp_folder.h"
#include "testgame/boot_doubles.h"
#include "testgame/expect.h"
#include "testgame/game_entry.h"
#include "testgame/translated_boot.h"
#include "window_capture.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
// X11's macros take names the application and gtest use.
#undef None
#undef Success

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using renderer_boot::Rgb;

// Window sizes at the two checkpoints: the picture at twice its size with bars left
// and right, then above and below; the interpolating run keeps the picture's own
// size, where presenting costs least.
constexpr std::uint32_t window_sizes[3][2] = {{960, 480}, {640, 720}, {320, 240}};
constexpr int interpolating_window = 2;
constexpr std::uint32_t checkpoint_frames[2] = {TG_FRAME_CHECKPOINT1, TG_FRAME_CHECKPOINT2};
constexpr int tolerance = 2;
constexpr const char* pack_mod_id = "quadpack";
using testgame::pad_buttons;

// ---- In the child: the runtime, the renderer and the window ------------------

struct Child {
    fs::path out;
    bool interpolate = false;
    SDL_Window* window = nullptr;
    unsigned long x11_window = 0;
    std::atomic<Lumra::Application*> app{nullptr};
    std::atomic<int> resize_to{-1};
    std::atomic<bool> resized{false};
    int checkpoints = 0;  // the game thread's
    std::chrono::steady_clock::time_point left{};
    int launches = 0;     // the main thread's
    // The texture-pack runs: the pack's mod enabled from the start and disabled
    // after the first checkpoint, at this output scale (0: the window's).
    bool pack = false;
    bool pack_render_to_ram = true;
    int pack_scale = 0;
    std::uint32_t pack_size = 0;
};
Child child;

std::vector<Rgb> capture_window(std::uint32_t w, std::uint32_t h) {
    return gfx_test::captureX11Window<Rgb>(child.x11_window, w, h);
}

void adopt(Lumra::ApplicationFacade& facade) {
    Lumra::Application& app = facade.application();
    // Nearest filtering: every window pixel shows one image pixel.
    app.userConfig.filtering = Lumra::UserConfiguration::Filtering::Nearest;
    app.updateConfigs(false);
    // Frames are interpolated only for workloads drawn on the GPU.
    if (child.interpolate) app.emulatorConfig.framebuffer.renderToRAM = false;
    if (child.pack) {
        app.emulatorConfig.framebuffer.renderToRAM = child.pack_render_to_ram;
        app.userConfig.resolution = Lumra::UserConfiguration::Resolution::Manual;
        app.userConfig.resolutionMultiplier = double(child.pack_scale);
        app.updateConfigs(false);
        app.state->textureDumpFolder = child.out / "dumps";
        fs::create_directories(app.state->textureDumpFolder);
        // Opened by the runtime's start by now; its pack comes with the game.
        mavlen::mods::enable_mod(pack_mod_id, true);
    }
    child.app = &app;
}

// Runs on the game thread after the frame the game just swapped in.
void checkpoint_native(std::uint8_t*, mavlen_context* ctx) {
    const auto arrival = std::chrono::steady_clock::now();
    const auto frame = static_cast<std::uint32_t>(ctx->r4);
    const int index = child.checkpoints++;
    Lumra::Application* app = child.app.load();
    if (app == nullptr || index > 1) return;
    if (child.interpolate && index == 0) {
        // No pause here: a pause breaks the game's two-VI rhythm, from which the
        // renderer takes its rate, for the next three frames. The last present's
        // frames may still be on their way: the test allows for them.
        std::printf("checkpoint 0 frame %u size 0x0 presents %llu dropped %llu shown %llu game_rate 0 target_rate 0 "
                    "time 0\n",
                    frame, static_cast<unsigned long long>(app->screenUpdate->presentCounter),
                    static_cast<unsigned long long>(app->presentQueue->presentsDropped.load()),
                    static_cast<unsigned long long>(app->presentQueue->framesShown.load()));
        std::fflush(stdout);
        child.left = std::chrono::steady_clock::now();
        return;
    }
    // The frame was presented from its flush (Present Early), before the swap: this
    // returns once its present went to the window.
    app->presentQueue->waitForShownId(app->screenUpdate->presentCounter);
    if (child.interpolate) {
        // Interpolated frames of the last present may still follow it.
        std::uint64_t shown = app->presentQueue->framesShown.load();
        for (int settle = 0; settle < 40; ++settle) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const std::uint64_t now = app->presentQueue->framesShown.load();
            if (now == shown && settle >= 3) break;
            shown = now;
        }
    }
    const int size = child.interpolate ? interpolating_window : child.pack ? 0 : index;
    const std::uint32_t w = window_sizes[size][0], h = window_sizes[size][1];
    const renderer_boot::Picture want = renderer_boot::modelFrame(frame);
    std::vector<Rgb> got;
    renderer_boot::Comparison c;
    // The X server may show the previous image for a moment after a present.
    for (int attempt = 0; attempt < 60; ++attempt) {
        got = capture_window(w, h);
        c = child.pack && index == 0
                ? renderer_boot::compareWindowReplaced(got, w, h, frame, child.pack_scale, child.pack_size, tolerance)
                : renderer_boot::compareWindow(got, w, h, want, tolerance);
        if (c.wrong == 0 && c.compared > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::ofstream file(child.out / ("checkpoint" + std::to_string(index) + ".rgb"), std::ios::binary);
    file.write(reinterpret_cast<const char*>(got.data()), std::streamsize(got.size() * sizeof(Rgb)));
    file.close();
    std::uint32_t game_rate = 0, target_rate = 0;
    {
        std::lock_guard lock(app->shared->configMutex);
        target_rate = app->shared->targetRate;
    }
    {
        std::lock_guard lock(app->shared->renderTargetMutex);
        game_rate = app->shared->gameRate;
    }
    // Milliseconds the game took for its frames since the last checkpoint returned.
    const auto arrived = std::chrono::duration_cast<std::chrono::milliseconds>(arrival - child.left).count();
    std::printf("checkpoint %d frame %u size %ux%u presents %llu dropped %llu shown %llu game_rate %u target_rate %u "
                "time %lld\n",
                index, frame, w, h, static_cast<unsigned long long>(app->screenUpdate->presentCounter),
                static_cast<unsigned long long>(app->presentQueue->presentsDropped.load()),
                static_cast<unsigned long long>(app->presentQueue->framesShown.load()), game_rate, target_rate,
                static_cast<long long>(arrived));
    std::fflush(stdout);
    if (child.pack) {
        // Through the texture-pack actions: applied before the next graphics task.
        if (index == 0) mavlen::mods::enable_mod(pack_mod_id, false);
    } else if (index == 0) {
        child.resize_to = 1;
        while (!child.resized.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    child.left = std::chrono::steady_clock::now();
}

const mavlen_ManualPatchSymbol natives[] = {{0x8F000000u, testgame::print_n},
                                            {0x8F000004u, testgame::exit_native},
                                            {TG_CHECKPOINT_ADDRESS, checkpoint_native},
                                            {0, nullptr}};

mavlen::GfxCallbacks::VideoData init_video() {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) std::printf("SDL_Init: %s\n", SDL_GetError());
    return nullptr;
}

mavlen::WindowHandle open_window(mavlen::GfxCallbacks::VideoData) {
    const int size = child.interpolate ? interpolating_window : 0;
    child.window = SDL_CreateWindow("renderer boot test", 0, 0, int(window_sizes[size][0]),
                                    int(window_sizes[size][1]), SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (child.window == nullptr) {
        std::printf("SDL_CreateWindow: %s\n", SDL_GetError());
        return {};
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(child.window, &info)) child.x11_window = static_cast<unsigned long>(info.info.x11.window);
    return {child.window, 1};
}

// The main thread's event pump, and the launcher: it starts the game once and
// quits when the game comes back to it.
void pump_events(mavlen::GfxCallbacks::VideoData) {
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    const int resize = child.resize_to.load();
    if (resize >= 0 && !child.resized.load()) {
        SDL_SetWindowSize(child.window, int(window_sizes[resize][0]), int(window_sizes[resize][1]));
        SDL_PumpEvents();
        child.resized = true;
    }
    if (mavlen::game_status.load() != 0) return;
    if (child.launches++ == 0)
        mavlen::start_game(testgame::game_id, "default");
    else
        mavlen::quit();
}

// ---- In the test: the boot and what it left -----------------------------------

struct Checkpoint {
    std::uint32_t frame = 0, width = 0, height = 0;
    std::uint64_t presents = 0, dropped = 0, shown = 0;
    std::uint32_t game_rate = 0, target_rate = 0;
    long long milliseconds = 0;  // the game's time for its frames since the checkpoint before
    std::vector<Rgb> window;
};

struct BootRun {
    runtime_test::ChildResult child;
    std::string game_output;
    std::vector<Checkpoint> checkpoints;
};

struct PackRun {
    bool renderToRAM = true;
    int scale = 1;
    std::uint32_t size = 64;
};

BootRun boot(const fs::path& folder, bool interpolate, const PackRun* pack = nullptr) {
    const fs::path config = folder / "config";
    fs::create_directories(config);
    BootRun run;
    run.child = runtime_test::run_in_child([&] {
        child.out = folder;
        child.interpolate = interpolate;
        if (pack != nullptr) {
            child.pack = true;
            child.pack_render_to_ram = pack->renderToRAM;
            child.pack_scale = pack->scale;
            child.pack_size = pack->size;
            renderer_boot::register_texture_pack_content();
        }
        mavlen::set_config_path(config);
        testgame_code_register_overlays();
        mavlen::overlays::register_manual_patch_symbols(natives);
        if (!renderer_boot::prepare_test_game(TESTGAME_ROM))
            return;
        if (interpolate) {
            // The user's refresh-rate option: a manual 60 for a game at 30.
            osmantle::renderer::GraphicsConfig graphics = osmantle::renderer::get_graphics_config();
            graphics.rr_option = osmantle::renderer::refresh_rate_mode::manual;
            graphics.rr_manual_value = 60;
            osmantle::renderer::set_graphics_config(graphics);
        }
        renderer_boot::start_on_window(init_video, open_window, pump_events, adopt);
        std::printf("start returned\n");
    });
    std::istringstream lines(run.child.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("testgame: ")) run.game_output += line + "\n";
        Checkpoint c;
        int index = 0;
        unsigned long long presents = 0, dropped = 0, shown = 0;
        if (std::sscanf(line.c_str(),
                        "checkpoint %d frame %u size %ux%u presents %llu dropped %llu shown %llu game_rate %u "
                        "target_rate %u time %lld",
                        &index, &c.frame, &c.width, &c.height, &presents, &dropped, &shown, &c.game_rate,
                        &c.target_rate, &c.milliseconds) == 10) {
            c.presents = presents;
            c.dropped = dropped;
            c.shown = shown;
            // A checkpoint that captured nothing left no file.
            const fs::path capture = folder / ("checkpoint" + std::to_string(index) + ".rgb");
            if (fs::exists(capture)) {
                const std::vector<std::uint8_t> bytes = mavlen::read_file(capture);
                c.window.resize(bytes.size() / 3);
                if (!c.window.empty()) std::memcpy(c.window.data(), bytes.data(), c.window.size() * 3);
            }
            run.checkpoints.push_back(std::move(c));
        }
    }
    return run;
}

testgame::BootConditions conditions() {
    testgame::BootConditions c;
    c.pad0 = testgame::PadReading{pad_buttons, 0, 0};
    return c;
}

void expect_game_ran(const BootRun& run) {
    ASSERT_TRUE(run.child.exited) << "signal " << run.child.signal << "\n" << run.child.out << run.child.err;
    EXPECT_EQ(run.child.exit_status, 0) << run.child.err;
    EXPECT_EQ(run.game_output, testgame::expected_output(conditions())) << run.child.out << run.child.err;
    EXPECT_NE(run.child.out.find("start returned"), std::string::npos) << run.child.out << run.child.err;
    ASSERT_EQ(run.checkpoints.size(), 2u) << run.child.out << run.child.err;
}

TEST(RendererBoot, TheGameFramesReachTheWindowAsTheModelDrawsThem) {
    storage_test::TempFolder folder;
    const BootRun run = boot(folder.path(), false);
    expect_game_ran(run);
    if (HasFatalFailure()) return;

    // The present pass's fit: the 320 x 240 picture scaled by the smaller of the two
    // ratios (here 2 both times) and centred.
    struct Fit {
        std::uint32_t w, h;
        std::int32_t left, top, right, bottom;
    };
    for (const Fit f : {Fit{960, 480, 160, 0, 800, 480}, Fit{640, 720, 0, 120, 640, 600}}) {
        const renderer_boot::Letterbox l = renderer_boot::letterbox(f.w, f.h);
        EXPECT_EQ(l.scissor.left, f.left) << f.w << "x" << f.h;
        EXPECT_EQ(l.scissor.top, f.top) << f.w << "x" << f.h;
        EXPECT_EQ(l.scissor.right, f.right) << f.w << "x" << f.h;
        EXPECT_EQ(l.scissor.bottom, f.bottom) << f.w << "x" << f.h;
    }

    for (std::size_t i = 0; i < run.checkpoints.size(); ++i) {
        const Checkpoint& c = run.checkpoints[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(c.frame, checkpoint_frames[i]);
        EXPECT_EQ(c.width, window_sizes[i][0]);
        EXPECT_EQ(c.height, window_sizes[i][1]);
        const renderer_boot::Comparison cmp =
            renderer_boot::compareWindow(c.window, c.width, c.height, renderer_boot::modelFrame(c.frame), tolerance);
        EXPECT_EQ(cmp.wrong, 0u) << cmp.firstWrong << run.child.out << run.child.err;
        EXPECT_GT(cmp.compared, std::size_t(c.width) * c.height / 2);
    }
    // Each frame after the first checkpoint was presented from its flush (Present
    // Early), once: without interpolation every present is one output frame, unless
    // the present thread dropped it for a newer one queued behind it.
    const Checkpoint &a = run.checkpoints[0], &b = run.checkpoints[1];
    EXPECT_EQ(b.presents - a.presents, std::uint64_t(TG_FRAME_CHECKPOINT2 - TG_FRAME_CHECKPOINT1));
    EXPECT_EQ(b.shown - a.shown, (b.presents - a.presents) - (b.dropped - a.dropped));
}

// The game at 30 and the output at 60: every workload gives two presented frames,
// the second interpolated.
TEST(RendererBoot, SixtyFramesForAGameAtThirty) {
    storage_test::TempFolder folder;
    const BootRun run = boot(folder.path(), true);
    expect_game_ran(run);
    if (HasFatalFailure()) return;
    const Checkpoint &a = run.checkpoints[0], &b = run.checkpoints[1];
    EXPECT_EQ(b.target_rate, 60u);
    // The renderer takes the game's rate from the VIs between its swaps: 30, or none
    // while a loaded machine breaks the rhythm; never the output's 60.
    EXPECT_TRUE(b.game_rate == 30 || b.game_rate == 0) << b.game_rate;
    const std::uint64_t presents = b.presents - a.presents, shown = b.shown - a.shown;
    EXPECT_EQ(presents, std::uint64_t(TG_FRAME_CHECKPOINT2 - TG_FRAME_CHECKPOINT1));
    const std::uint64_t kept = presents - (b.dropped - a.dropped);
    std::printf("%llu presents (%llu dropped), %llu frames shown, in %lld ms\n",
                static_cast<unsigned long long>(presents), static_cast<unsigned long long>(b.dropped - a.dropped),
                static_cast<unsigned long long>(shown), b.milliseconds);
    // Two frames for each present not dropped for a newer one (on an idle machine 15 to
    // 17 for 8: the first checkpoint does not wait for its present's frames, so up to
    // two of them fall after it). Interpolated frames that would be late are given up,
    // so a loaded machine shows fewer; without interpolation there would be at most one
    // more frame than presents.
    EXPECT_LE(shown, 2 * kept + 2) << run.child.out;
    EXPECT_GE(shown, kept + 2) << run.child.out;
    // The game kept its 30 frames per second meanwhile (generous bounds: a loaded machine).
    EXPECT_LT(b.milliseconds, 2 * 1000 * std::int64_t(presents) / 30) << run.child.out;
    // The last frame shown at a checkpoint is the game's own frame, not a blend.
    const renderer_boot::Comparison cmp =
        renderer_boot::compareWindow(b.window, b.width, b.height, renderer_boot::modelFrame(b.frame), tolerance);
    EXPECT_EQ(cmp.wrong, 0u) << cmp.firstWrong << run.child.out << run.child.err;
}

// ---- A texture pack on screen -------------------------------------------------

// The pack's mod in the mods folder: the quad's texture hashed by the TMEM hash's
// independent port, naming a `size` x `size` PNG. Returns the hash in hex.
std::string write_pack_mod(const fs::path& config, std::uint32_t size) {
    const fs::path mod = config / "mods" / pack_mod_id;
    fs::create_directories(mod);
    std::ofstream(mod / "mod.json") << "{\"game_id\": \"" << testgame::mod_game_id << "\", \"id\": \"" << pack_mod_id
                                    << "\", \"display_name\": \"Quad pack\", \"version\": \"1.0.0\", "
                                       "\"authors\": [\"Test\"], \"minimum_mavlen_version\": \"0.0.0\"}\n";
    const std::vector<std::uint16_t> texels = renderer_boot::sceneTexture();
    std::string bytes;
    for (std::uint16_t t : texels) bytes += {char(t >> 8), char(t & 255)};
    const fs::path texture = config / "quad_texture.bin";
    std::ofstream(texture, std::ios::binary) << bytes;
    const std::string command = std::string(BOOT_PYTHON3) + " '" + QUAD_PACK_SCRIPT + "' '" + texture.string() + "' '" +
                                mod.string() + "' " + std::to_string(size);
    std::string hash;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, pipe) != nullptr) hash = line;
        pclose(pipe);
    }
    while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
    return hash;
}

// The quad's texture replaced by the pack's 64 x 64 image: drawn on the GPU and
// with render to RAM at scale 1, and at scale 2, where the image's 64 texels a row
// all show (with render to RAM on too: it draws a second time, at the console's
// size, and the window still shows the output's); the dump folder gets the texture under the hash the pack names; with
// the pack's mod switched off after the first checkpoint, the original texture is
// back at the second.
TEST(RendererBoot, ATexturePackOnScreen) {
    const PackRun runs[] = {{true, 1, 64}, {false, 1, 64}, {false, 2, 64}, {true, 2, 64}};
    for (const PackRun& pack : runs) {
        SCOPED_TRACE("render to RAM " + std::to_string(pack.renderToRAM) + ", scale " + std::to_string(pack.scale));
        storage_test::TempFolder folder;
        const std::string hash = write_pack_mod(folder.path() / "config", pack.size);
        ASSERT_EQ(hash.size(), 16u) << hash;
        const BootRun run = boot(folder.path(), false, &pack);
        expect_game_ran(run);
        if (HasFatalFailure()) return;
        const Checkpoint &a = run.checkpoints[0], &b = run.checkpoints[1];
        const renderer_boot::Comparison replaced = renderer_boot::compareWindowReplaced(
            a.window, a.width, a.height, a.frame, pack.scale, pack.size, tolerance);
        EXPECT_EQ(replaced.wrong, 0u) << replaced.firstWrong;
        EXPECT_GT(replaced.compared, std::size_t(a.width) * a.height / 2);
        renderer_boot::Picture model = renderer_boot::modelFrame(b.frame);
        if (pack.scale > 1) model = renderer_boot::widenedEdges(std::move(model));
        const renderer_boot::Comparison original = renderer_boot::compareWindow(b.window, b.width, b.height, model, tolerance);
        EXPECT_EQ(original.wrong, 0u) << original.firstWrong;
        EXPECT_GT(original.compared, std::size_t(b.width) * b.height / 2);
        // Dumps are named after the hash, in the version the pack was made for.
        const fs::path dumps = folder.path() / "dumps";
        for (const char* suffix : {".tmem", ".tile.json", ".rice.rdram"})
            EXPECT_TRUE(fs::exists(dumps / (hash + ".v5" + suffix))) << hash << suffix;
    }
}

} // namespace
