// The ImGui host on an SDL window under Xvfb, on lavapipe with the validation layer:
// nothing is drawn before the first frame ends, an ImGui window is blended over the
// presented picture in the dark style's colour, the settings file goes where it is
// told, each host has a fresh context, and events are reported as consumed by ImGui's
// wants.
#include "lumra/tools/imgui_host.h"

#include "window_capture.h"
#include "window_test_fixture.h"

#include <SDL2/SDL.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

using gfx_test::WindowTest;
namespace fs = std::filesystem;

namespace {

struct Rgb {
    uint8_t r, g, b;
};

constexpr int width = 320, height = 240;

class ImGuiHostTest : public WindowTest {
protected:
    static void SetUpTestSuite() { openWindow("imgui host test", width, height); }
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(swapChain->resize());
    }

    std::unique_ptr<Lumra::ImGuiHost> makeHost() {
        return std::make_unique<Lumra::ImGuiHost>(device.get(), swapChain.get(), Lumra::UserConfiguration::GraphicsAPI::Vulkan,
                                                  window);
    }

    // Presents blue with the host's frame over it, then captures until the window
    // shows the frame (the server may lag behind the present).
    std::vector<Rgb> presentAndCapture(Lumra::ImGuiHost& host, const std::function<bool(const std::vector<Rgb>&)>& shown) {
        presentFrame([&](tavel::RenderCommandList& cl, tavel::RenderFramebuffer*) {
            cl.clearColor(0, tavel::RenderColor{0, 0, 1, 1});
            host.drawOnCommandList(&cl);
        });
        std::vector<Rgb> pixels;
        for (int attempt = 0; attempt < 40; ++attempt) {
            pixels = gfx_test::captureX11Window<Rgb>(windowId(), width, height);
            if (pixels.size() == size_t(width) * height && shown(pixels)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return pixels;
    }

    static Rgb at(const std::vector<Rgb>& pixels, int x, int y) { return pixels[size_t(y) * width + x]; }
    static bool isBlue(Rgb p) { return p.r == 0 && p.g == 0 && p.b == 255; }
};

TEST_F(ImGuiHostTest, DrawsItsFrameOverThePicture) {
    std::string templ = (fs::temp_directory_path() / "imgui_host_XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    const fs::path dir = templ;
    {
        auto host = makeHost();
        host->setIniPath(dir / "lumra-imgui.ini");

        // No frame has ended yet: the picture stays as it is.
        auto pixels = presentAndCapture(*host, [](const auto& p) { return isBlue(at(p, 100, 100)); });
        ASSERT_EQ(pixels.size(), size_t(width) * height) << "the window could not be captured";
        for (const Rgb& p : pixels) ASSERT_TRUE(isBlue(p)) << int(p.r) << " " << int(p.g) << " " << int(p.b);

        for (int frame = 0; frame < 2; ++frame) {
            host->frameBegin();
            ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
            ImGui::SetNextWindowSize(ImVec2(200, 150), ImGuiCond_Always);
            ImGui::Begin("Inspector");
            ImGui::End();
            host->frameEnd();
        }
        pixels = presentAndCapture(*host, [](const auto& p) { return !isBlue(at(p, 100, 100)); });
        ASSERT_EQ(pixels.size(), size_t(width) * height);
        // The dark style's window background, (15, 15, 15) at alpha 240/255, over blue;
        // 2 for the blend's rounding.
        const Rgb body = at(pixels, 100, 100);
        EXPECT_NEAR(body.r, 14, 2);
        EXPECT_NEAR(body.g, 14, 2);
        EXPECT_NEAR(body.b, 29, 2);
        EXPECT_TRUE(isBlue(at(pixels, 260, 200)));
        EXPECT_TRUE(isBlue(at(pixels, 205, 100)));
        waitForPresents();
    }
    // The settings file is written where the host was told, when its context ends.
    std::ifstream ini(dir / "lumra-imgui.ini");
    std::stringstream text;
    text << ini.rdbuf();
    EXPECT_NE(text.str().find("[Window][Inspector]"), std::string::npos) << text.str();
    fs::remove_all(dir);

    // A new host starts a fresh context, with ImGui's own settings name.
    auto again = makeHost();
    EXPECT_EQ(ImGui::GetFrameCount(), 0);
    ASSERT_NE(ImGui::GetIO().IniFilename, nullptr);
    EXPECT_STREQ(ImGui::GetIO().IniFilename, "imgui.ini");
    ImGui::GetIO().IniFilename = nullptr;  // keep the test's folder clean
}

TEST_F(ImGuiHostTest, EventsAreConsumedAsImGuiWants) {
    auto host = makeHost();
    ImGui::GetIO().IniFilename = nullptr;
    host->frameBegin();
    host->frameEnd();

    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.button = SDL_BUTTON_MIDDLE;
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_F4;
    key.key.keysym.sym = SDLK_F4;
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::snprintf(text.text.text, sizeof(text.text.text), "a");
    SDL_Event quit{};
    quit.type = SDL_QUIT;

    struct Case {
        bool wantMouse, wantKeyboard;
        bool button, wheel, key;
    };
    for (const Case c : {Case{false, false, false, false, false}, Case{true, false, true, true, false},
                         Case{false, true, false, false, true}, Case{true, true, true, true, true}}) {
        ImGui::GetIO().WantCaptureMouse = c.wantMouse;
        ImGui::GetIO().WantCaptureKeyboard = c.wantKeyboard;
        // This ImGui's SDL back end polls the pointer and does not take motion events.
        EXPECT_FALSE(host->processSDLEvent(&motion));
        EXPECT_EQ(host->processSDLEvent(&button), c.button);
        EXPECT_EQ(host->processSDLEvent(&wheel), c.wheel);
        EXPECT_EQ(host->processSDLEvent(&key), c.key);
        // Text reaches ImGui but is never reported as consumed; nor is an event ImGui ignores.
        EXPECT_FALSE(host->processSDLEvent(&text));
        EXPECT_FALSE(host->processSDLEvent(&quit));
    }
    EXPECT_GT(ImGui::GetIO().InputQueueCharacters.Size, 0);
}

TEST_F(ImGuiHostTest, FreeCameraReadsMiddleButtonAndLeftModifiers) {
    auto host = makeHost();
    ImGui::GetIO().IniFilename = nullptr;
    auto keyEvent = [](Uint32 type, SDL_Scancode scancode) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.scancode = scancode;
        e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
        return e;
    };
    auto frame = [&] {
        host->frameBegin();
        const Lumra::FreeCameraInput input = Lumra::readFreeCameraInput();
        host->frameEnd();
        return input;
    };
    Lumra::FreeCameraInput input = frame();
    EXPECT_FALSE(input.middleButtonDown);
    EXPECT_FALSE(input.leftAltDown);
    EXPECT_FALSE(input.leftCtrlDown);

    // The right-hand modifiers do not count.
    for (SDL_Scancode key : {SDL_SCANCODE_RALT, SDL_SCANCODE_RCTRL}) {
        const SDL_Event down = keyEvent(SDL_KEYDOWN, key);
        host->processSDLEvent(&down);
    }
    input = frame();
    EXPECT_FALSE(input.leftAltDown);
    EXPECT_FALSE(input.leftCtrlDown);

    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.button = SDL_BUTTON_MIDDLE;
    host->processSDLEvent(&press);
    const SDL_Event alt = keyEvent(SDL_KEYDOWN, SDL_SCANCODE_LALT);
    host->processSDLEvent(&alt);
    input = frame();
    EXPECT_TRUE(input.middleButtonDown);
    EXPECT_TRUE(input.leftAltDown);
    EXPECT_FALSE(input.leftCtrlDown);

    const SDL_Event ctrl = keyEvent(SDL_KEYDOWN, SDL_SCANCODE_LCTRL);
    const SDL_Event altUp = keyEvent(SDL_KEYUP, SDL_SCANCODE_LALT);
    host->processSDLEvent(&ctrl);
    host->processSDLEvent(&altUp);
    input = frame();
    EXPECT_FALSE(input.leftAltDown);
    EXPECT_TRUE(input.leftCtrlDown);
}

// The host's three users at once, with the present queue's mutex taken first as the
// renderer takes it: the Gfx thread builds frames, the present thread draws them and
// the main thread feeds events, while the host is closed and opened again.
TEST_F(ImGuiHostTest, ThreeThreadsWhileTheHostOpensAndCloses) {
    std::mutex presentQueueMutex;
    std::unique_ptr<Lumra::ImGuiHost> host;
    std::atomic<bool> stop{false};
    std::atomic<int> built{0}, drawn{0};
    auto open = [&] {
        std::lock_guard lock(presentQueueMutex);
        host = makeHost();
        ImGui::GetIO().IniFilename = nullptr;
    };
    auto close = [&] {
        std::lock_guard lock(presentQueueMutex);
        host.reset();
    };
    open();
    std::thread gfx([&] {
        while (!stop) {
            {
                std::lock_guard lock(presentQueueMutex);
                if (host) {
                    host->frameBegin();
                    ImGui::Begin("Inspector");
                    ImGui::Text("Frame %d", built.load());
                    ImGui::End();
                    host->frameEnd();
                    ++built;
                }
            }
            std::this_thread::yield();
        }
    });
    std::thread present([&] {
        while (!stop) {
            std::unique_lock lock(presentQueueMutex);
            if (host) {
                presentFrame([&](tavel::RenderCommandList& cl, tavel::RenderFramebuffer*) {
                    cl.clearColor(0, tavel::RenderColor{0, 0, 1, 1});
                    host->drawOnCommandList(&cl);
                });
                ++drawn;
            }
            lock.unlock();
            std::this_thread::yield();
        }
    });
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_A;
    for (int round = 0; round < 3; ++round) {
        const int target = drawn + 5;
        while (drawn < target) {
            std::lock_guard lock(presentQueueMutex);
            if (host) host->processSDLEvent(&key);
        }
        close();
        open();
    }
    stop = true;
    gfx.join();
    present.join();
    waitForPresents();
    EXPECT_GT(built.load(), 0);
    EXPECT_GE(drawn.load(), 15);
    close();
}

TEST(ImGuiHostVersion, NamesTheInstalledLibrary) {
    EXPECT_TRUE(Lumra::ImGuiHost::checkVersion());
    EXPECT_STREQ(ImGui::GetVersion(), "1.86");
}

} // namespace
