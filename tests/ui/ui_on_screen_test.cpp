// The UI on screen: under Xvfb on lavapipe the UI starts with its fonts, shows
// a test document in a window, and a virtual controller and the keyboard move
// focus and press buttons. Events go through the input library's pump, the
// UI's event queue and frame; every frame is presented through a swap chain.
// Screenshots are compared with golden images by ImageMagick; the focus moves
// are read from the element tree.
//
// MAVLEN_UPDATE_GOLDEN=1 writes the golden images instead of comparing.
#include "mavlenui/base_style_sheet.h"
#include "mavlenui/document.h"
#include "mavlenui/element.h"
#include "mavlenui/theme.h"
#include "mavlenui/ui_context.h"
#include "mavlenui/ui_frame.h"
#include "mavlenui/ui_frontend.h"
#include "mavlenui/ui_startup.h"
#include "mavlenui/ui_state.h"
#include "on_screen_support.h"
#include "window_test_fixture.h"

#include <RmlUi/Core/Context.h>
#include <SDL2/SDL.h>
#include <mavleninput/events.h>
#include <mavleninput/players.h>
#include <mavleninput/profiles.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace tavel;
using namespace mavlenui;

namespace {

constexpr int W = 480, H = 270;
// A button that records the menu actions it receives.
class TestButton : public Element {
public:
    TestButton(ResourceId id, Element* parent, std::string name, std::vector<std::string>* log)
        : Element(id, parent, event_bit(EventType::MenuAction) | event_bit(EventType::Click), "button", true),
          name_(std::move(name)), log_(log) {}
    void process_event(const Event& e) override {
        if (auto* m = std::get_if<EventMenuAction>(&e.variant))
            log_->push_back(name_ + ":" + std::to_string(uint32_t(m->action)));
    }
    std::string_view get_type_name() override { return "TestButton"; }

private:
    std::string name_;
    std::vector<std::string>* log_;
};

class OnScreenTest : public gfx_test::WindowTest {
protected:
    static void SetUpTestSuite() { openWindow("UI on screen", W, H, SDL_INIT_GAMECONTROLLER); }

    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(swapChain->resize());

        programconfig::set_program_name("UI test");
        register_primary_font("Inter-Regular.otf", "Inter");
        set_ui_window(window);
        FrameServices services;
        // The window may never get the keyboard focus under a bare X server.
        services.get_background_input_enabled = [] { return true; };
        services.is_game_started = [] { return false; };
        set_frame_services(services);
        init_ui(renderInterface.get(), device.get());
        ASSERT_TRUE(is_ui_running());

        mavleninput::create_sp_profiles();
        mavleninput::apply_default_bindings(mavleninput::get_sp_controller_profile(), mavleninput::Controller);
        mavleninput::apply_default_bindings(mavleninput::get_sp_keyboard_profile(), mavleninput::Keyboard);
        mavleninput::set_single_player(true);
        install_ui_frontend();

        menu = create_context();
        menu.open();
        Element* root = menu.get_root_element();
        const char* names[] = {"play", "options", "quit"};
        const char* labels[] = {"Play", "Options", "Quit"};
        for (int i = 0; i < 3; i++) {
            auto* b = menu.create_element<TestButton>(root, names[i], &pressed);
            b->set_id(names[i]);
            b->set_text_unsafe(labels[i]);
            b->enable_focus();
            buttons.push_back(b);
        }
        menu.set_autofocus_element(buttons[0]);
        menu.set_captures_input(true);
        menu.set_captures_mouse(true);
        menu.close();
        show_context(menu);
    }

    void TearDown() override {
        waitForPresents();
        controller.detach();
        mavleninput::handle_sdl_events();
        mavleninput::set_frontend(nullptr);
        deinit_ui();
        set_frame_services({});
        WindowTest::TearDown();
    }

    // One main-thread pump and one presented UI frame.
    void frame() {
        mavleninput::handle_sdl_events();
        presentFrame([](RenderCommandList& list, RenderFramebuffer* framebuffer) {
            list.clearColor(0, RenderColor{0.08f, 0.08f, 0.1f, 1.0f});
            draw_ui(&list, framebuffer);
        });
    }
    void frames(int n) {
        for (int i = 0; i < n; i++)
            frame();
    }

    std::string focused() {
        std::lock_guard lock(ui_mutex());
        Rml::Element* e = get_ui_state()->context->GetFocusElement();
        return e ? e->GetId() : "";
    }

    void push_key(SDL_Scancode scancode, SDL_Keycode sym) { ui_test::push_key(window, scancode, sym); }

    void attach_controller() {
        ASSERT_TRUE(controller.attach()) << SDL_GetError();
        frames(2); // the input library opens it as a controller
    }
    void press_button(SDL_GameControllerButton b) {
        controller.set_button(b, true);
        frame();
        controller.set_button(b, false);
        frame();
    }

    // The window's picture against a golden image: pixels differing by more
    // than the fuzz are counted.
    void expect_screenshot(const std::string& name) {
        const std::string failure = ui_test::compare_window_with_golden(
            windowId(), std::string(UI_GOLDEN_DIR) + "/on_screen_" + name + ".png",
            ::testing::TempDir() + "ui_on_screen_" + name + ".png", 8, 40, [this] { frame(); });
        if (!failure.empty())
            ADD_FAILURE() << name << ": " << failure;
    }

    ContextId menu;
    std::vector<Element*> buttons;
    std::vector<std::string> pressed;
    ui_test::VirtualController controller;
};

TEST_F(OnScreenTest, ControllerAndKeyboardMoveFocusAndPress) {
    frames(3);
    EXPECT_EQ(focused(), "play");
    expect_screenshot("play");

    attach_controller();
    press_button(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    EXPECT_EQ(focused(), "options");
    EXPECT_TRUE(get_cont_active());
    expect_screenshot("options");

    push_key(SDL_SCANCODE_DOWN, SDLK_DOWN);
    frame();
    EXPECT_EQ(focused(), "quit");
    EXPECT_FALSE(get_cont_active());
    expect_screenshot("quit");

    push_key(SDL_SCANCODE_UP, SDLK_UP);
    frame();
    EXPECT_EQ(focused(), "options");
    // A (bound to accept) and Return press the focused button.
    press_button(SDL_CONTROLLER_BUTTON_A);
    push_key(SDL_SCANCODE_RETURN, SDLK_RETURN);
    frame();
    EXPECT_EQ(pressed, (std::vector<std::string>{"options:1", "options:1"}));

    // The left stick pushed up moves focus once, and repeats after half a second.
    controller.set_axis(SDL_CONTROLLER_AXIS_LEFTY, -30000);
    frame();
    EXPECT_EQ(focused(), "play");
    controller.set_axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
    frame();
    EXPECT_EQ(focused(), "play");
}

} // namespace
