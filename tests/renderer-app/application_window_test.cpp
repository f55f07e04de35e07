// The renderer application on a real window under Xvfb, on lavapipe: raw RDP command
// lists built with the display-list macros fill a 320x240 RGBA5551 colour image and copy
// a textured quad into it, the render-to-RAM flush writes it back, the screen update publishes the VI framebuffer and
// the present thread draws it into the window. The captured window is compared with a CPU model of the fills: colours
// within 1 per channel, pixels more than 1.5 image pixels from a fill edge (every texel of the quad), and black outside
// the present pass's letterbox, at two window sizes.
#include "application/application.h"
#include "frames/present_pass.h"
#include "frames/screen_update.h"
#include "frames/workload_queue.h"
#include "gpu/workload_processing.h"
#include "lumra/core/gbi.h"
#include "lumra/core/interpreter.h"
#include "lumra/core/state.h"
#include "lumra/gfx_f3dex2.h"
#include "lumra/rdp/rdp.h"
#include "lumra/rsp/rsp.h"
#include "raster_reference.h"
#include "rdp_model.h"
#include "window_capture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
// X11's macros take names the application and gtest use.
#undef None
#undef Success

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

using namespace Lumra;

namespace {

// The Vulkan loader unloads the ICD with its last instance, and lavapipe's one-time
// set-up then looks leaked to LeakSanitizer: the driver stays mapped instead.
void keepDriverLoaded() {
    static void* driver = dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    (void)driver;
}

struct Rgb {
    std::uint8_t r, g, b;
};

std::vector<Rgb> captureWindow(SDL_Window* window, std::uint32_t width, std::uint32_t height) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) return {};
    return gfx_test::captureX11Window<Rgb>(static_cast<unsigned long>(info.info.x11.window), width, height);
}

struct Fill {
    std::int32_t ulx, uly, lrx, lry; // pixels, lower right included
    std::uint16_t color;             // RGBA5551
};

constexpr std::uint32_t imageAddress = 0x100000, listAddress = 0x300000, textureAddress = 0x280000;
constexpr std::uint32_t quadSize = 32;
#define Q(v) ((v) << 2)

// A textured quad: the 32 x 32 RGBA5551 texture copied at (x, y); x < 0 draws none.
struct Quad {
    std::int32_t x = -1, y = 0;
};
constexpr std::uint32_t imageWidth = 320, imageHeight = 240;

Rgb expand(std::uint16_t c) {
    auto e = [](std::uint32_t v) { return std::uint8_t((v << 3) | (v >> 2)); };
    return {e((c >> 11) & 31), e((c >> 6) & 31), e((c >> 1) & 31)};
}

// The whole 32-bit image at `image` filled with `fill` (RGBA8888) in fill cycle.
void fillImage(RDP& rdp, std::uint32_t image, std::uint32_t fill) {
    rdp.setColorImage(0, 3, imageWidth, image);
    rdp.setScissor(0, 0, 0, Q(imageWidth), Q(imageHeight));
    rdp.setOtherMode(3u << 20, 0);
    rdp.setFillColor(fill);
    rdp.fillRect(0, 0, Q(imageWidth - 1), Q(imageHeight - 1));
}

std::uint32_t fillWord(Rgb c) {
    return std::uint32_t(c.r) << 24 | std::uint32_t(c.g) << 16 | std::uint32_t(c.b) << 8 | 0xFF;
}

// The shaded-triangle scene: `background` filled over the whole 32-bit image at
// `image`, then RDP triangles (native positions, colours per vertex) through a
// one-cycle combiner that outputs the shade.
constexpr std::uint32_t shadeCombineH = 0xFFFFFF, shadeCombineL = 0xFFFE793C;
template <std::size_t N>
void drawShadedTriangles(RDP& rdp, std::uint32_t image, std::uint32_t background,
                         const raster_reference::Vertex (&triangles)[N][3]) {
    fillImage(rdp, image, background);
    rdp.setOtherMode(0, 0x0F0A4000);
    rdp.setCombine((std::uint64_t(shadeCombineL) << 32) | shadeCombineH);
    for (const auto& v : triangles) {
        float positions[12], texcoords[6] = {}, colors[12];
        for (int i = 0; i < 3; i++) {
            positions[4 * i] = v[i].x;
            positions[4 * i + 1] = v[i].y;
            positions[4 * i + 2] = 0.0f;
            positions[4 * i + 3] = 1.0f;
            for (int c = 0; c < 4; c++) colors[4 * i + c] = v[i].color[std::size_t(c)] / 255.0f;
        }
        rdp.drawTriangles(1, positions, texcoords, colors, 0, 0);
    }
}

// The combiner model's colour of a covered sample of that scene.
Rgb shadedColour(const raster_reference::Sample& sample) {
    RdpModel::CombinerInputs inputs;
    inputs.shade = {std::int32_t(std::lround(sample.color[0])), std::int32_t(std::lround(sample.color[1])),
                    std::int32_t(std::lround(sample.color[2])), 255};
    const RdpModel::Color c = RdpModel::combine(shadeCombineL, shadeCombineH, 0, inputs);
    return {std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b)};
}

class ApplicationWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        keepDriverLoaded();
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("application window test", 0, 0, 640, 240, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
        ASSERT_NE(window, nullptr) << SDL_GetError();
    }
    static void TearDownTestSuite() {
        if (window != nullptr) SDL_DestroyWindow(window);
        window = nullptr;
        SDL_Quit();
    }

    ApplicationWindowTest() : ram(0x800000, 0) {
        core.window = window;
        core.rdram = ram.data();
        core.rdramSize = std::uint32_t(ram.size());
        core.miInterruptRegister = &miInterrupt;
        for (std::size_t i = 0; i < vi.size(); ++i) core.viRegisters[i] = &vi[i];
        // A 320 x 240 RGBA5551 picture at the image address, gamma off; the origin
        // register points one line into it, as the console's VI set-up leaves it.
        vi[0] = 0x00003202;
        vi[1] = imageAddress + imageWidth * 2;
        vi[2] = imageWidth;
        vi[9] = (108u << 16) | 748u;
        vi[10] = (37u << 16) | 511u;
        vi[12] = 0x200;
        vi[13] = 0x400;
    }

    // One raw RDP list built with the display-list macros: fills into the colour image,
    // then the textured quad in copy mode, ended by a full sync.
    void runFrame(Application& app, const std::vector<Fill>& fills, Quad quad = {}, std::uint32_t image = imageAddress) {
        std::vector<LumraGfx> list = {
            LG_DP_SET_COLOR_IMAGE(0, 2, imageWidth, image),
            LG_DP_SET_SCISSOR(0, 0, 0, Q(imageWidth), Q(imageHeight)), LG_DP_SET_OTHER_MODE(3u << 20, 0u), // fill cycle
        };
        for (const Fill& f : fills) {
            list.push_back(LG_DP_SET_FILL_COLOR(std::uint32_t(f.color) << 16 | f.color));
            list.push_back(LG_DP_FILL_RECTANGLE(Q(f.ulx), Q(f.uly), Q(f.lrx), Q(f.lry)));
        }
        if (quad.x >= 0) {
            const LumraGfx textured[] = {
                LG_DP_PIPE_SYNC(),
                LG_DP_SET_OTHER_MODE(2u << 20, 0u), // copy cycle
                LG_DP_SET_TEXTURE_IMAGE(0, 2, quadSize, textureAddress),
                LG_DP_SET_TILE(0, 2, quadSize * 2 / 8, 0, 7, 0, 0, 0, 0, 0, 0, 0),
                LG_DP_LOAD_SYNC(),
                LG_DP_LOAD_TILE(7, 0, 0, Q(quadSize - 1), Q(quadSize - 1)),
                LG_DP_PIPE_SYNC(),
                LG_DP_SET_TILE(0, 2, quadSize * 2 / 8, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                LG_DP_SET_TILE_SIZE(0, 0, 0, Q(quadSize - 1), Q(quadSize - 1)),
                // Copy mode takes four texels per step and includes the lower-right edge.
                LG_RAW_TEXTURE_RECTANGLE(Q(quad.x), Q(quad.y), Q(quad.x + std::int32_t(quadSize) - 1),
                                         Q(quad.y + std::int32_t(quadSize) - 1), 0, 0, 0, 4 << 10, 1 << 10),
            };
            list.insert(list.end(), std::begin(textured), std::end(textured));
        }
        list.push_back(LG_DP_FULL_SYNC());
        // RDRAM holds host-order words.
        std::memcpy(ram.data() + listAddress, list.data(), list.size() * sizeof(LumraGfx));
        const std::uint32_t before = miInterrupt;
        app.processDisplayLists(ram.data(), listAddress, listAddress + std::uint32_t(list.size() * sizeof(LumraGfx)),
                                false);
        EXPECT_EQ(miInterrupt & 0x20, 0x20u) << "the full sync raises DP";
        EXPECT_EQ(before & 0x01, miInterrupt & 0x01) << "a raw list raises no SP interrupt";
    }

    // The texture's texels, random, stored into RDRAM as the console keeps them.
    void makeTexture() {
        std::uint32_t seed = 12345;
        texture.resize(quadSize * quadSize);
        for (std::uint32_t i = 0; i < texture.size(); ++i) {
            seed = seed * 1103515245u + 12345u;
            texture[i] = std::uint16_t(seed >> 16);
            ram[(textureAddress + 2 * i) ^ 3] = std::uint8_t(texture[i] >> 8);
            ram[(textureAddress + 2 * i + 1) ^ 3] = std::uint8_t(texture[i]);
        }
    }

    std::vector<Rgb> model(const std::vector<Fill>& fills, Quad quad, std::vector<bool>& nearEdge) const {
        std::vector<Rgb> image(imageWidth * imageHeight, Rgb{0, 0, 0});
        nearEdge.assign(image.size(), false);
        for (const Fill& f : fills)
            for (std::int32_t y = f.uly; y <= f.lry; ++y)
                for (std::int32_t x = f.ulx; x <= f.lrx; ++x) image[std::size_t(y) * imageWidth + x] = expand(f.color);
        for (const Fill& f : fills)
            for (std::int32_t y = 0; y < std::int32_t(imageHeight); ++y)
                for (std::int32_t x = 0; x < std::int32_t(imageWidth); ++x) {
                    const bool nearX = std::abs(x - f.ulx) <= 1 || std::abs(x - f.lrx - 1) <= 1;
                    const bool nearY = std::abs(y - f.uly) <= 1 || std::abs(y - f.lry - 1) <= 1;
                    const bool inX = x >= f.ulx - 1 && x <= f.lrx + 1, inY = y >= f.uly - 1 && y <= f.lry + 1;
                    if ((nearX && inY) || (nearY && inX)) nearEdge[std::size_t(y) * imageWidth + x] = true;
                }
        if (quad.x >= 0)
            for (std::uint32_t j = 0; j < quadSize; ++j)
                for (std::uint32_t i = 0; i < quadSize; ++i)
                    image[std::size_t(quad.y + std::int32_t(j)) * imageWidth + std::size_t(quad.x) + i] =
                        expand(texture[j * quadSize + i]);
        return image;
    }

    // The window against the model, through the present pass's viewport and scissor.
    void expectWindow(std::uint32_t w, std::uint32_t h, const std::vector<Fill>& fills, Quad quad = {}) {
        std::vector<bool> nearEdge;
        const std::vector<Rgb> want = model(fills, quad, nearEdge);
        if (quad.x >= 0)
            expectImage(w, h, want, nearEdge, std::uint32_t(quad.x), std::uint32_t(quad.y), 1);
        else
            expectImage(w, h, want, nearEdge, imageWidth / 2, imageHeight / 2, 1);
    }

    // The window against an image of the picture, probed at (px, py) until it shows. The
    // image may be drawn at an integer scale: want holds scale x scale texels per pixel,
    // and each window pixel is compared with the texel nearest filtering picks.
    void expectImage(std::uint32_t w, std::uint32_t h, const std::vector<Rgb>& want, const std::vector<bool>& nearEdge,
                     std::uint32_t px, std::uint32_t py, int tolerance, std::uint32_t scale = 1) {
        const std::uint32_t texelsWide = imageWidth * scale;
        VI snapshot = core.snapshotVI();
        tavel::RenderViewport v;
        tavel::RenderRect s;
        const float one[2] = {1, 1};
        PresentPass::computeViewportAndScissor(w, h, snapshot, one, 1, false, v, s);
        const Rgb probe = want[std::size_t(py * scale) * texelsWide + px * scale];
        const std::uint32_t wx = std::uint32_t(v.x + (float(px) + 0.5f) * v.width / float(imageWidth));
        const std::uint32_t wy = std::uint32_t(v.y + (float(py) + 0.5f) * v.height / float(imageHeight));
        std::vector<Rgb> got;
        // The X server may show the previous image for a moment after a present.
        for (int attempt = 0; attempt < 40; ++attempt) {
            got = captureWindow(window, w, h);
            if (!got.empty()) {
                const Rgb c = got[wy * w + wx];
                if (std::abs(c.r - probe.r) <= tolerance && std::abs(c.g - probe.g) <= tolerance &&
                    std::abs(c.b - probe.b) <= tolerance)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_EQ(got.size(), std::size_t(w) * h);
        std::size_t wrong = 0, compared = 0;
        int reported = 0;
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                const int X = int(x), Y = int(y);
                const Rgb c = got[std::size_t(y) * w + x];
                const bool out = X < s.left - 1 || X >= s.right + 1 || Y < s.top - 1 || Y >= s.bottom + 1;
                const bool in = X >= s.left + 1 && X < s.right - 1 && Y >= s.top + 1 && Y < s.bottom - 1;
                Rgb expected{0, 0, 0};
                if (in) {
                    const float u = (float(x) + 0.5f - v.x) / v.width * float(imageWidth);
                    const float t = (float(y) + 0.5f - v.y) / v.height * float(imageHeight);
                    if (u < 0 || t < 0 || u >= float(imageWidth) || t >= float(imageHeight)) continue;
                    const std::size_t at = std::size_t(t * float(scale)) * texelsWide + std::size_t(u * float(scale));
                    if (nearEdge[at]) continue;
                    expected = want[at];
                } else if (!out) {
                    continue;
                }
                compared++;
                if (std::abs(c.r - expected.r) > tolerance || std::abs(c.g - expected.g) > tolerance ||
                    std::abs(c.b - expected.b) > tolerance) {
                    if (reported++ < 6)
                        ADD_FAILURE() << "window pixel " << x << "," << y << ": " << int(c.r) << "," << int(c.g) << ","
                                      << int(c.b) << " instead of " << int(expected.r) << "," << int(expected.g) << ","
                                      << int(expected.b);
                    wrong++;
                }
            }
        EXPECT_EQ(wrong, 0u) << w << "x" << h << " scissor " << s.left << "," << s.top << "," << s.right << ","
                             << s.bottom;
        EXPECT_GT(compared, std::size_t(w) * h / 2);
    }

    static inline SDL_Window* window = nullptr;
    std::vector<std::uint8_t> ram;
    std::vector<std::uint16_t> texture;
    std::array<std::uint32_t, 14> vi{};
    std::uint32_t miInterrupt = 0;
    Application::CoreBindings core;
};

TEST_F(ApplicationWindowTest, RawFillsReachTheWindowAtTwoSizes) {
    Application app(core, {});
    app.userConfig.filtering = UserConfiguration::Filtering::Nearest;
    ASSERT_EQ(app.setup(0), Application::SetupResult::Success);
    EXPECT_EQ(app.graphicsAPI, UserConfiguration::GraphicsAPI::Vulkan);

    const std::vector<Fill> first = {{0, 0, 319, 239, 0x294B},
                                     {40, 30, 139, 129, 0xF801},
                                     {200, 100, 299, 219, 0x07C1},
                                     {150, 160, 179, 229, 0x003F}};
    runFrame(app, first);
    app.updateScreen();
    expectWindow(640, 240, first);

    // The textured quad moves between frames; every texel lands on its pixel.
    makeTexture();
    for (const Quad quad : {Quad{24, 40}, Quad{120, 96}}) {
        SCOPED_TRACE(quad.x);
        runFrame(app, first, quad);
        app.updateScreen();
        expectWindow(640, 240, first, quad);
    }

    // A second size, letterboxed above and below this time, and a new picture.
    SDL_SetWindowSize(window, 320, 480);
    SDL_PumpEvents();
    for (int attempt = 0; attempt < 50 && !app.swapChain->needsResize(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        SDL_PumpEvents();
    }
    const std::vector<Fill> second = {{0, 0, 319, 239, 0xFFC1}, {60, 50, 259, 189, 0x7BDF}};
    runFrame(app, second);
    app.updateScreen();
    expectWindow(320, 480, second);
    EXPECT_EQ(app.swapChain->getWidth(), 320u);
    EXPECT_EQ(app.swapChain->getHeight(), 480u);

    // Without a change of VI, image or RAM, a screen update publishes nothing.
    const std::uint64_t presents = app.screenUpdate->presentCounter;
    app.updateScreen();
    EXPECT_EQ(app.screenUpdate->presentCounter, presents);
    app.shutdown();
}

// Shaded triangles of the RDP's own (native positions, colours per vertex) over a fill,
// in a 32-bit colour image: the window against the CPU edge-walking rasteriser driving
// the combiner model, within 2 levels per channel, pixels within a pixel of an edge
// left out (the RDP samples four sub-scanlines, the GPU one point).
TEST_F(ApplicationWindowTest, ShadedTrianglesMatchTheCPUModel) {
    using raster_reference::Vertex;
    constexpr std::uint32_t image32 = 0x180000;
    vi[0] = 0x00003203;
    vi[1] = image32 + imageWidth * 4;
    Application app(core, {});
    app.userConfig.filtering = UserConfiguration::Filtering::Nearest;
    ASSERT_EQ(app.setup(0), Application::SetupResult::Success);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);

    const Vertex triangles[3][3] = {
        {{20.25f, 12.5f, 0.0f, {250, 30, 20, 255}},
         {150.0f, 60.75f, 0.0f, {20, 240, 60, 255}},
         {40.5f, 200.0f, 0.0f, {40, 50, 230, 255}}},
        {{170.0f, 20.0f, 0.0f, {255, 255, 0, 255}},
         {300.5f, 110.25f, 0.0f, {0, 255, 255, 255}},
         {190.75f, 150.5f, 0.0f, {255, 0, 255, 255}}},
        {{100.0f, 120.0f, 0.0f, {200, 200, 200, 255}},
         {260.0f, 230.0f, 0.0f, {10, 10, 10, 255}},
         {90.5f, 235.0f, 0.0f, {120, 60, 30, 255}}},
    };
    drawShadedTriangles(*app.rdp, image32, 0x303848FF, triangles);
    app.state->flush();
    app.updateScreen();

    std::vector<Rgb> want(imageWidth * imageHeight, Rgb{0x30, 0x38, 0x48});
    std::vector<bool> nearEdge(want.size(), false);
    std::uint32_t inside = 0;
    for (const auto& v : triangles) {
        const auto samples = raster_reference::rasterise(v, int(imageWidth), int(imageHeight));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (samples[i].nearEdge) nearEdge[i] = true;
            if (!samples[i].covered) continue;
            want[i] = shadedColour(samples[i]);
            inside++;
        }
    }
    EXPECT_GT(inside, 10000u);
    // Probed inside the last triangle.
    expectImage(std::uint32_t(w), std::uint32_t(h), want, nearEdge, 150, 200, 2);
    app.shutdown();
}

// With render to RAM off the workload thread draws the workload into the render targets
// at the output scale, and the present thread shows that target: at 2x the window matches
// the CPU model rasterising the scaled triangles at 640 x 480 (within 2 levels per
// channel, texels within one of an edge left out), while RDRAM keeps no trace of the image.
TEST_F(ApplicationWindowTest, TrianglesDrawnAtTwiceTheScaleReachTheWindow) {
    using raster_reference::Vertex;
    constexpr std::uint32_t image32 = 0x180000;
    vi[0] = 0x00003203;
    vi[1] = image32 + imageWidth * 4;
    Application app(core, {});
    app.userConfig.filtering = UserConfiguration::Filtering::Nearest;
    app.userConfig.resolution = UserConfiguration::Resolution::Manual;
    app.userConfig.resolutionMultiplier = 2.0;
    app.emulatorConfig.framebuffer.renderToRAM = false;
    ASSERT_EQ(app.setup(0), Application::SetupResult::Success);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);

    const Vertex triangles[2][3] = {
        {{30.25f, 20.5f, 0.0f, {240, 40, 30, 255}},
         {200.0f, 50.75f, 0.0f, {30, 230, 70, 255}},
         {60.5f, 210.0f, 0.0f, {50, 60, 220, 255}}},
        {{180.0f, 90.0f, 0.0f, {250, 250, 10, 255}},
         {310.5f, 200.25f, 0.0f, {10, 250, 250, 255}},
         {150.75f, 230.5f, 0.0f, {250, 10, 250, 255}}},
    };
    drawShadedTriangles(*app.rdp, image32, 0x203040FF, triangles);
    app.state->flush();
    app.updateScreen();

    // The model rasterises the triangles scaled by 2 at 640 x 480, as the GPU draws them.
    std::vector<Rgb> want(4 * imageWidth * imageHeight, Rgb{0x20, 0x30, 0x40});
    std::vector<bool> nearEdge(want.size(), false);
    for (const auto& triangle : triangles) {
        Vertex v[3] = {triangle[0], triangle[1], triangle[2]};
        for (Vertex& vertex : v) {
            vertex.x *= 2.0f;
            vertex.y *= 2.0f;
        }
        const auto samples = raster_reference::rasterise(v, int(2 * imageWidth), int(2 * imageHeight));
        const std::size_t row = 2 * imageWidth;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (samples[i].nearEdge) nearEdge[i] = true;
            // The model flags texels by their distance along the row; a flat edge is
            // also within a texel of the rows above and below it.
            const bool aboveDiffers = i >= row && samples[i - row].covered != samples[i].covered;
            const bool belowDiffers = i + row < samples.size() && samples[i + row].covered != samples[i].covered;
            if (aboveDiffers || belowDiffers) nearEdge[i] = true;
            if (!samples[i].covered) continue;
            want[i] = shadedColour(samples[i]);
        }
    }
    expectImage(std::uint32_t(w), std::uint32_t(h), want, nearEdge, 200, 200, 2, 2);
    EXPECT_EQ(app.workloadQueue->processedWorkloadId(), 1u);
    app.workloadQueue->waitForIdle();
    {
        std::lock_guard frameResources(app.shared->frameResourcesMutex);
        WorkloadTargets* targets = app.workloadTargets();
        ASSERT_NE(targets, nullptr);
        const RenderTarget* target = targets->targets.get({image32, imageWidth, 3, RenderTarget::UsageColor}, true);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->width, 2 * imageWidth);
        EXPECT_GE(target->height, 2 * imageHeight);
        EXPECT_EQ(target->resolutionScale[0], 2.0f);
    }
    // The image came from the GPU: RDRAM still holds the zeros it started with.
    std::size_t written = 0;
    for (std::uint32_t k = 0; k < imageWidth * imageHeight * 4; ++k) written += ram[image32 + k] != 0;
    EXPECT_EQ(written, 0u);
    app.shutdown();
}

// Double buffering on the GPU path: six frames, each filled with its own colour into the
// image the VI does not show and then shown, pass through the four-slot rings; every
// present shows the render target of the image the VI points at.
TEST_F(ApplicationWindowTest, AlternatingImagesOnTheGPUPath) {
    constexpr std::uint32_t images[2] = {0x180000, 0x200000};
    vi[0] = 0x00003203;
    Application app(core, {});
    app.userConfig.filtering = UserConfiguration::Filtering::Nearest;
    app.emulatorConfig.framebuffer.renderToRAM = false;
    ASSERT_EQ(app.setup(0), Application::SetupResult::Success);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    RDP& rdp = *app.rdp;
    for (std::uint32_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        const std::uint32_t image = images[k % 2];
        const Rgb colour{std::uint8_t(40 + 35 * k), std::uint8_t(200 - 30 * k), std::uint8_t(90 + 20 * (k % 3))};
        fillImage(rdp, image, fillWord(colour));
        app.state->flush();
        vi[1] = image + imageWidth * 4;
        app.updateScreen();
        EXPECT_EQ(app.screenUpdate->presentCounter, k + 1);
        const std::vector<Rgb> want(imageWidth * imageHeight, colour);
        const std::vector<bool> nearEdge(want.size(), false);
        expectImage(std::uint32_t(w), std::uint32_t(h), want, nearEdge, imageWidth / 2, imageHeight / 2, 1);
    }
    EXPECT_EQ(app.workloadQueue->processedWorkloadId(), 6u);
    for (const std::uint32_t image : images) {
        std::size_t written = 0;
        for (std::uint32_t k = 0; k < imageWidth * imageHeight * 4; ++k) written += ram[image + k] != 0;
        EXPECT_EQ(written, 0u) << std::hex << image;
    }
    app.shutdown();
}

// The debugger's viewed framebuffer: with a viewed pair the window shows the image
// at its address instead of the one the VI points at.
TEST_F(ApplicationWindowTest, TheDebuggersViewedImageIsShownInsteadOfTheVIs) {
    constexpr std::uint32_t images[2] = {0x180000, 0x200000};
    vi[0] = 0x00003203;
    Application app(core, {});
    app.userConfig.filtering = UserConfiguration::Filtering::Nearest;
    app.emulatorConfig.framebuffer.renderToRAM = false;
    ASSERT_EQ(app.setup(0), Application::SetupResult::Success);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    RDP& rdp = *app.rdp;
    // The first present sizes the swap chain and the workload after it starts the
    // targets afresh: both come before the images are drawn, or a slow present
    // thread would clear the first image behind the test's back. It shows an image
    // of its own, so that neither image counts as shown before (Skip Buffering).
    constexpr std::uint32_t first = 0x280000;
    fillImage(rdp, first, 0);
    app.state->flush();
    vi[1] = first + imageWidth * 4;
    app.updateScreen();
    app.presentQueue->waitForShownId(app.screenUpdate->presentCounter);
    const Rgb colours[2] = {{200, 40, 60}, {30, 180, 220}};
    for (int k = 0; k < 2; ++k) {
        fillImage(rdp, images[k], fillWord(colours[k]));
        app.state->flush();
    }
    const std::vector<bool> nearEdge(imageWidth * imageHeight, false);
    struct Case {
        int vi;
        std::int32_t pair;
        int shown;
    };
    // The VI moves with every present, so that each one is made.
    for (const Case& c : {Case{0, -1, 0}, Case{1, 0, 0}, Case{0, 1, 1}}) {
        SCOPED_TRACE(std::to_string(c.vi) + " viewing " + std::to_string(c.pair));
        app.screenUpdate->debugger.viewedPair = c.pair;
        app.screenUpdate->debugger.viewedAddress = c.pair >= 0 ? std::int32_t(images[c.pair]) : 0;
        vi[1] = images[c.vi] + imageWidth * 4;
        app.updateScreen();
        expectImage(std::uint32_t(w), std::uint32_t(h), std::vector<Rgb>(imageWidth * imageHeight, colours[c.shown]),
                    nearEdge, imageWidth / 2, imageHeight / 2, 1);
    }
    app.shutdown();
}

// Triple buffering one image behind: frame k fills image k % 3 with its own colour while
// the VI shows the image of frame k - 1. In Console mode the window shows what the VI
// points at; with Skip Buffering, once the VI has shown all three images, it shows the
// newest finished one instead (frame k's colour).
TEST_F(ApplicationWindowTest, SkipBufferingShowsTheNewestFinishedImage) {
    constexpr std::uint32_t images[3] = {0x180000, 0x200000, 0x280000};
    vi[0] = 0x00003203;
    auto colour = [](std::uint32_t k) {
        return Rgb{std::uint8_t(30 + 37 * k), std::uint8_t(220 - 29 * k), std::uint8_t(60 + 51 * (k % 4))};
    };
    using Mode = EnhancementConfiguration::PresentationMode;
    for (const Mode mode : {Mode::Console, Mode::SkipBuffering}) {
        SCOPED_TRACE(int(mode));
        Application app(core, {});
        app.userConfig.filtering = UserConfiguration::Filtering::Nearest;
        app.emulatorConfig.framebuffer.renderToRAM = false;
        app.enhancementConfig.presentation.mode = mode;
        ASSERT_EQ(app.setup(0), Application::SetupResult::Success);
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        RDP& rdp = *app.rdp;
        for (std::uint32_t k = 0; k < 6; ++k) {
            SCOPED_TRACE(k);
            const Rgb c = colour(k);
            fillImage(rdp, images[k % 3], fillWord(c));
            app.state->flush();
            vi[1] = images[(k + 2) % 3] + imageWidth * 4;
            app.updateScreen();
            app.presentQueue->waitForPresentId(app.screenUpdate->presentCounter);
            app.presentQueue->waitForIdle();
            if (k < 4) continue;
            const std::vector<Rgb> want(imageWidth * imageHeight, mode == Mode::SkipBuffering ? c : colour(k - 1));
            const std::vector<bool> nearEdge(want.size(), false);
            expectImage(std::uint32_t(w), std::uint32_t(h), want, nearEdge, imageWidth / 2, imageHeight / 2, 1);
        }
        app.shutdown();
    }
}

// Present Early: screen updates only follow the VI; the flush that finishes an image
// one of the last three VIs showed presents it, so a double-buffered game's frames
// show as soon as they are drawn.
TEST_F(ApplicationWindowTest, PresentEarlyPresentsFromTheFlush) {
    Application app(core, {});
    app.userConfig.filtering = UserConfiguration::Filtering::Nearest;
    app.enhancementConfig.presentation.mode = EnhancementConfiguration::PresentationMode::PresentEarly;
    ASSERT_EQ(app.setup(0), Application::SetupResult::Success);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    app.updateScreen();
    EXPECT_EQ(app.screenUpdate->presentCounter, 0u);
    const std::vector<Fill> fills = {{0, 0, 319, 239, 0x0421}, {100, 60, 219, 179, 0xFFFF}};
    runFrame(app, fills);
    EXPECT_EQ(app.screenUpdate->presentCounter, 1u);
    expectWindow(std::uint32_t(w), std::uint32_t(h), fills);
    // A list into an image no VI has shown presents nothing.
    constexpr std::uint32_t other = 0x200000, never = 0x280000 - imageWidth * imageHeight * 2;
    runFrame(app, fills, {}, never);
    EXPECT_EQ(app.screenUpdate->presentCounter, 1u);
    // Double buffering: the VI shows the other image, and the frame drawn into the
    // one it showed before is presented with that VI.
    vi[1] = other + imageWidth * 2;
    app.updateScreen();
    EXPECT_EQ(app.screenUpdate->presentCounter, 1u);
    const std::vector<Fill> next = {{0, 0, 319, 239, 0x7C01}, {20, 20, 99, 99, 0x03FF}};
    runFrame(app, next);
    EXPECT_EQ(app.screenUpdate->presentCounter, 2u);
    expectWindow(std::uint32_t(w), std::uint32_t(h), next);
    app.shutdown();
}

// Tasks the application does not run: with the debugger paused a display-list task
// raises DP then SP and interprets nothing; lists outside RDRAM are not read.
TEST_F(ApplicationWindowTest, PausedAndOutOfRangeTasks) {
    Application app(core, {});
    ASSERT_EQ(app.setup(0), Application::SetupResult::Success);
    // A list that would fill the image: it must not run.
    const LumraGfx list[] = {LG_DP_SET_COLOR_IMAGE(0, 2, imageWidth, imageAddress),
                             LG_DP_SET_SCISSOR(0, 0, 0, Q(imageWidth), Q(imageHeight)),
                             LG_DP_SET_OTHER_MODE(3u << 20, 0u),
                             LG_DP_SET_FILL_COLOR(0xFFFFFFFFu),
                             LG_DP_FILL_RECTANGLE(0, 0, Q(15), Q(15)),
                             LG_DP_FULL_SYNC()};
    std::memcpy(ram.data() + listAddress, list, sizeof(list));
    std::memset(ram.data() + imageAddress, 0x11, 64);
    const std::uint32_t end = listAddress + std::uint32_t(sizeof(list));

    app.screenUpdate->debugger.paused = true;
    miInterrupt = 0;
    app.processDisplayLists(ram.data(), listAddress, 0, true);
    EXPECT_EQ(miInterrupt, 0x21u);
    miInterrupt = 0;
    app.processDisplayLists(ram.data(), listAddress, end, false);
    EXPECT_EQ(miInterrupt, 0x20u) << "a raw list raises only DP while paused";
    app.screenUpdate->debugger.paused = false;

    miInterrupt = 0;
    app.processDisplayLists(ram.data(), core.rdramSize - 8, core.rdramSize + 64, false);
    app.processDisplayLists(ram.data(), end, listAddress, false);
    EXPECT_EQ(miInterrupt, 0u);
    app.processDisplayLists(ram.data(), 0x7FFFFFF0u, 0, true);
    EXPECT_EQ(miInterrupt, 0x01u) << "a task outside RDRAM still ends";
    for (int k = 0; k < 64; ++k) ASSERT_EQ(ram[imageAddress + k], 0x11) << "nothing was drawn";
    app.shutdown();
}

// With the idle-work option on, the idle thread submits its empty dispatch on the
// workload worker (skipped only while a workload is recorded), and the workloads
// still draw.
TEST_F(ApplicationWindowTest, IdleWorkDispatchesOnTheWorkloadWorker) {
    Application app(core, {});
    ASSERT_EQ(app.setup(0), Application::SetupResult::Success);
    app.emulatorConfig.framebuffer.renderToRAM = false;
    app.userConfig.idleWorkActive = true;
    app.updateConfigs(false);
    const LumraGfx list[] = {LG_DP_SET_COLOR_IMAGE(0, 2, imageWidth, imageAddress),
                             LG_DP_SET_SCISSOR(0, 0, 0, Q(imageWidth), Q(imageHeight)),
                             LG_DP_SET_OTHER_MODE(3u << 20, 0u),
                             LG_DP_SET_FILL_COLOR(0xFFFFFFFFu),
                             LG_DP_FILL_RECTANGLE(0, 0, Q(15), Q(15)),
                             LG_DP_FULL_SYNC()};
    std::memcpy(ram.data() + listAddress, list, sizeof(list));
    const std::uint32_t end = listAddress + std::uint32_t(sizeof(list));
    // The option reaches the queue with the next workloads.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (app.idleSubmissions() < 3 && std::chrono::steady_clock::now() < deadline) {
        app.processDisplayLists(ram.data(), listAddress, end, false);
        app.updateScreen();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(app.idleSubmissions(), 3u);
    EXPECT_GT(app.screenUpdate->workloadCounter, 0u);
    app.workloadQueue->waitForWorkloadId(app.screenUpdate->workloadCounter);
    app.shutdown();
}

// The automatic choice: without an interface for the first API the other is tried once;
// an API configured explicitly is not replaced.
TEST_F(ApplicationWindowTest, InterfaceChoiceAndFallback) {
    using API = UserConfiguration::GraphicsAPI;
    struct Case {
        API configured;
        bool vulkanWorks;
        Application::SetupResult result;
        API chosen;
    };
    const Case cases[] = {
        {API::Automatic, true, Application::SetupResult::Success, API::Vulkan},
        {API::D3D12, true, Application::SetupResult::GraphicsAPIInitFailed, API::D3D12},
        {API::Metal, true, Application::SetupResult::UnsupportedGraphicsAPI, API::Metal},
        {API(7), true, Application::SetupResult::UnsupportedGraphicsAPI, API(7)},
        // Vulkan first (the automatic choice here), then Direct3D 12, which this build lacks.
        {API::Automatic, false, Application::SetupResult::GraphicsAPIInitFailed, API::D3D12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.configured));
        Application app(core, {});
        app.userConfig.graphicsAPI = c.configured;
        std::vector<API> asked;
        app.interfaceFactory = [&](API api) {
            asked.push_back(api);
            return api == API::Vulkan && !c.vulkanWorks ? nullptr : createGraphicsInterface(api);
        };
        EXPECT_EQ(app.setup(0), c.result);
        EXPECT_EQ(app.graphicsAPI, c.chosen);
        if (c.configured == API::Automatic && !c.vulkanWorks) {
            EXPECT_EQ(asked.size(), 2u);
        }
        if (c.result == Application::SetupResult::Success) {
            EXPECT_NE(app.device, nullptr);
            EXPECT_EQ(asked.size(), 1u);
        }
    }
}

TEST_F(ApplicationWindowTest, VISnapshotMasksOriginAndWidth) {
    vi[1] = 0xAB123456;
    vi[2] = 0xFFFF1140;
    vi[3] = 0xFFFFFFFF;
    const VI snapshot = core.snapshotVI();
    EXPECT_EQ(snapshot.origin, 0x123456u);
    EXPECT_EQ(snapshot.width, 0x140u);
    EXPECT_EQ(snapshot.intr, 0x3FFu);
    EXPECT_EQ(snapshot.xScaleRegister, 0x200u);
}

} // namespace

namespace {

// Frame interpolation through the whole application: an F3DEX2 task (a one-colour quad
// under an orthographic projection, over a fill) whose model-view translation moves the
// quad 40 pixels right every game frame, on the GPU path with a double-buffered image.
// Two VI interrupts per game frame make the game run at 30; at an output rate of 60
// every workload then yields two presents: the first drawn halfway between the last
// two game frames, the second the game frame itself.
class InterpolationTest : public ApplicationWindowTest {
protected:
    static constexpr std::uint32_t textAddress = 0x700000, dataAddress = 0x710000;
    static constexpr std::uint32_t viewportAddress = 0x310000, orthoAddress = 0x310040, modelViewAddress = 0x310080,
                                   verticesAddress = 0x310100;
    static constexpr std::uint32_t images[2] = {0x180000, 0x200000};
    static constexpr std::uint32_t background = 0x203040FF, quadColour = 0xE0A030FF;
    // Object units to pixels: x' = 160 + 5 x (the projection divides by 32, the viewport
    // spans 160 pixels each side); one game frame moves the quad by `step` units.
    static constexpr float unitPixels = 5.0f, quadLeft = 20.0f, quadRight = 80.0f, quadTop = 90.0f,
                           quadBottom = 150.0f;
    static constexpr std::int32_t step = 8;

    InterpolationTest() {
        // A microcode the detection takes for F3DEX2: random text and data, by hash.
        std::uint32_t seed = 77;
        auto random = [&] { return seed = seed * 1664525u + 1013904223u; };
        for (std::uint32_t i = 0; i < 0x1900; i += 4) putWord(textAddress + i, random());
        for (std::uint32_t i = 0; i < 0x1000; i += 4) putWord(dataAddress + i, random());
        const GBIDescriptor* f3dex2 = findGBIDescriptor("F3DEX2.fifo 2.08");
        textTable.push_back({0x1000, XXH3_64bits(ram.data() + textAddress, 0x1000), {f3dex2}});
        dataTable.push_back({0x400, XXH3_64bits(ram.data() + dataAddress, 0x400), {f3dex2}});

        const std::uint32_t viewport[4] = {640u << 16 | 480u, 511u << 16, 640u << 16 | 480u, 511u << 16};
        for (std::uint32_t i = 0; i < 4; ++i) putWord(viewportAddress + 4 * i, viewport[i]);
        // x, y and z divided by 32 (s15.16 integer words, then fraction words).
        const std::uint32_t ortho[16] = {0, 0, 0, 0, 0, 0, 0, 1, 0x08000000u, 0, 0x00000800u, 0, 0, 0x08000000u, 0, 0};
        for (std::uint32_t i = 0; i < 16; ++i) putWord(orthoAddress + 4 * i, ortho[i]);
        auto xy = [](std::int32_t x, std::int32_t y) { return std::uint32_t(x & 0xFFFF) << 16 | std::uint32_t(y & 0xFFFF); };
        // Pixels 20..80 x 90..150 before the translation: x -28..-16, y 8..-8.
        const std::uint32_t vertices[16] = {xy(-28, 8),  0, 0, quadColour, xy(-16, 8),  0, 0, quadColour,
                                            xy(-28, -8), 0, 0, quadColour, xy(-16, -8), 0, 0, quadColour};
        for (std::uint32_t i = 0; i < 16; ++i) putWord(verticesAddress + 4 * i, vertices[i]);
        vi[0] = 0x00003203;
    }

    void putWord(std::uint32_t address, std::uint32_t value) { std::memcpy(ram.data() + address, &value, 4); }

    void useTestMicrocode(Application& app) {
        app.interpreter = std::make_unique<DisplayListInterpreter>(
            GBIDatabase{&gbiDescriptors(), &textTable, &dataTable});
        app.interpreter->setState(app.state.get());
    }

    // Game frame k: the quad translated by k steps into image k % 2, then two VI
    // interrupts showing that image (the second changes nothing).
    void gameFrame(Application& app, std::uint32_t k) {
        const std::uint32_t image = images[k % 2];
        const std::int32_t tx = step * std::int32_t(k);
        // The identity with x translated: row 3 holds (tx, 0, 0, 1) in the integer words.
        std::uint32_t m[16] = {1u << 16, 0, 1, 0, 0, 1u << 16, 0, 1};
        m[6] = std::uint32_t(tx & 0xFFFF) << 16;
        for (std::uint32_t i = 0; i < 16; ++i) putWord(modelViewAddress + 4 * i, m[i]);
        const LumraGfx list[] = {
            LG_DP_SET_COLOR_IMAGE(0, 3, imageWidth, image),
            LG_DP_SET_SCISSOR(0, 0, 0, Q(imageWidth), Q(imageHeight)),
            LG_DP_SET_OTHER_MODE(3u << 20, 0u),
            LG_DP_SET_FILL_COLOR(background),
            LG_DP_FILL_RECTANGLE(0, 0, Q(imageWidth - 1), Q(imageHeight - 1)),
            LG_DP_PIPE_SYNC(),
            LG_SP_VIEWPORT(viewportAddress),
            LG_SP_MATRIX(orthoAddress, LG_MTX_PROJECTION | LG_MTX_LOAD | LG_MTX_NOPUSH),
            LG_SP_MATRIX(modelViewAddress, LG_MTX_MODELVIEW | LG_MTX_LOAD | LG_MTX_NOPUSH),
            LG_SP_GEOMETRY_MODE(0xFFFFFFFFu, 0x00200004u),
            LG_DP_SET_OTHER_MODE(0u << 20, 0x0F0A4000u),
            LG_DP_SET_COMBINE(shadeCombineH, shadeCombineL),
            LG_SP_VERTEX(verticesAddress, 4, 0),
            LG_SP_TRIANGLE2(0, 1, 2, 2, 1, 3),
            LG_DP_FULL_SYNC(),
            LG_SP_END_DISPLAY_LIST(),
        };
        std::memcpy(ram.data() + listAddress, list, sizeof(list));
        // As the UI runs a task: the RSP reset and the task's microcode loaded first.
        app.rsp->reset();
        app.interpreter->loadMicrocode(textAddress, dataAddress, true);
        app.processDisplayLists(ram.data(), listAddress, 0, true);
        vi[1] = image + imageWidth * 4;
        app.updateScreen();
        app.updateScreen();
    }

    // Until every frame of the last workload is presented.
    static void settle(Application& app) {
        app.workloadQueue->waitForWorkloadId(app.screenUpdate->workloadCounter);
        app.presentQueue->waitForPresentId(app.screenUpdate->presentCounter);
        app.workloadQueue->waitForIdle();
        app.presentQueue->waitForIdle();
    }

    // The picture with the quad moved by `shift` pixels; pixels within 1.5 of its edges
    // are left out (the GPU's coverage there is its own).
    void expectQuadAt(float shift, std::uint32_t probeX) {
        std::vector<Rgb> want(imageWidth * imageHeight, Rgb{0x20, 0x30, 0x40});
        std::vector<bool> nearEdge(want.size(), false);
        raster_reference::Sample shade;
        shade.color = {float(quadColour >> 24), float((quadColour >> 16) & 255), float((quadColour >> 8) & 255), 255};
        const Rgb colour = shadedColour(shade);
        const float left = quadLeft + shift, right = quadRight + shift;
        for (std::uint32_t y = 0; y < imageHeight; ++y)
            for (std::uint32_t x = 0; x < imageWidth; ++x) {
                const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
                const bool inside = cx > left && cx < right && cy > quadTop && cy < quadBottom;
                const auto near = [](float c, float edge) { return std::fabs(c - edge) < 1.5f; };
                if (inside) want[y * imageWidth + x] = colour;
                if ((near(cx, left) || near(cx, right)) && cy > quadTop - 1.5f && cy < quadBottom + 1.5f)
                    nearEdge[y * imageWidth + x] = true;
                if ((near(cy, quadTop) || near(cy, quadBottom)) && cx > left - 1.5f && cx < right + 1.5f)
                    nearEdge[y * imageWidth + x] = true;
            }
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        expectImage(std::uint32_t(w), std::uint32_t(h), want, nearEdge, probeX, 120, 1);
    }

    std::vector<GBISegmentHash> textTable, dataTable;
};

// Holds the present thread in the UI's draw hook of one chosen draw, so that the frame
// presented before it stays in the window while the test captures it.
struct DrawGate {
    std::mutex mutex;
    std::condition_variable condition;
    std::uint64_t draws = 0, holdAt = 0;
    bool holding = false, released = false;

    void onDraw() {
        std::unique_lock lock(mutex);
        draws += 1;
        if (draws != holdAt) return;
        holding = true;
        condition.notify_all();
        condition.wait(lock, [&] { return released; });
    }
    void holdAfter(std::uint64_t more) {
        std::lock_guard lock(mutex);
        holdAt = draws + more;
        holding = released = false;
    }
    bool waitHolding() {
        std::unique_lock lock(mutex);
        return condition.wait_for(lock, std::chrono::seconds(30), [&] { return holding; });
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        condition.notify_all();
    }
};

// The captured picture of the in-between present against the model at the halfway
// translation, within 1 level per channel (flat colours; edge pixels left out): the
// quad's right part covers pixels that are background in the previous game frame and
// its left part pixels that are background in the current one.
TEST_F(InterpolationTest, TwoPresentsPerWorkloadTheFirstHalfway) {
    DrawGate gate;
    Application app(core, {});
    app.userConfig.filtering = UserConfiguration::Filtering::Nearest;
    app.emulatorConfig.framebuffer.renderToRAM = false;
    app.setInterpolationRate(60);
    app.rendererDrawHook = [&](tavel::RenderCommandList*, tavel::RenderFramebuffer*) { gate.onDraw(); };
    ASSERT_EQ(app.setup(0), Application::SetupResult::Success);
    useTestMicrocode(app);
    // A loaded machine must not make the schedule give the second frame up.
    app.workloadQueue->frameDeadlines = false;

    // Warm-up: the game rate needs three equal VI counts (from game frame 4 on), the
    // matching two steady steps before it interpolates the translation (from frame 2).
    std::vector<std::uint64_t> shown{0};
    for (std::uint32_t k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        gameFrame(app, k);
        settle(app);
        EXPECT_EQ(app.presentQueue->framesShown - shown.back(), k < 4 ? 1u : 2u);
        shown.push_back(app.presentQueue->framesShown);
    }
    {
        std::lock_guard lock(app.shared->configMutex);
        ASSERT_EQ(app.shared->targetRate, 60u) << "the display rate Xvfb reports caps the output rate";
        EXPECT_EQ(app.shared->gameRate, 30u);
    }
    expectQuadAt(4 * step * unitPixels, 230);

    // Game frame 5: hold the second present of its workload and capture the first,
    // probed where only the halfway quad covers.
    gate.holdAfter(2);
    gameFrame(app, 5);
    ASSERT_TRUE(gate.waitHolding());
    expectQuadAt(4.5f * step * unitPixels, 250);
    gate.release();
    settle(app);
    EXPECT_EQ(app.presentQueue->framesShown - shown.back(), 2u);
    // The second present is the game frame itself.
    expectQuadAt(5 * step * unitPixels, 270);
    shown.push_back(app.presentQueue->framesShown);

    // Interpolation off: one present per workload, the game frame.
    app.setInterpolationRate(0);
    for (std::uint32_t k = 6; k < 8; ++k) {
        SCOPED_TRACE(k);
        gameFrame(app, k);
        settle(app);
        EXPECT_EQ(app.presentQueue->framesShown - shown.back(), 1u);
        shown.push_back(app.presentQueue->framesShown);
        expectQuadAt(float(k) * step * unitPixels, std::uint32_t(quadLeft + float(k) * step * unitPixels) + 10);
    }
    app.shutdown();
}

} // namespace
