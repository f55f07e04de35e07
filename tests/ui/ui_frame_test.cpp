// The UI frame's input translation with a clock of our own: stick and d-pad
// to arrow and proxy keys, key repeat, mouse versus controller mode, the
// in-game menu toggle, the frame's size and focus steps.
#include "context_fixture.h"
#include "mavlenui/ui_frame.h"
#include "mavlenui/ui_state.h"

#include <RmlUi/Debugger.h>
#include <mavleninput/players.h>
#include <mavleninput/profiles.h>
#include <mavleninput/state.h>

#include <cmath>
#include <limits>

using namespace mavlenui;
using Rml::Input::KeyIdentifier;

namespace {

class FakeFramebuffer : public tavel::RenderFramebuffer {
public:
    FakeFramebuffer(uint32_t w, uint32_t h) : w_(w), h_(h) {}
    uint32_t getWidth() const override { return w_; }
    uint32_t getHeight() const override { return h_; }

private:
    uint32_t w_, h_;
};

// Key-downs the engine context receives, by engine key.
class KeyLog : public Rml::EventListener {
public:
    void ProcessEvent(Rml::Event& event) override {
        keys.push_back(event.GetParameter<int>("key_identifier", 0));
    }
    std::vector<int> take() { return std::exchange(keys, {}); }
    std::vector<int> keys;
};

class FrameTest : public ui_test::ContextTest {
protected:
    static void SetUpTestSuite() {
        mavleninput::create_sp_profiles();
        mavleninput::apply_default_bindings(mavleninput::get_sp_controller_profile(), mavleninput::Controller);
        mavleninput::set_single_player(true);
    }
    void SetUp() override {
        ContextTest::SetUp();
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        auto s = std::make_unique<UIState>();
        s->context = context;
        set_ui_state(std::move(s));
        reset_frame_state();
        set_frame_clock([this] { return now; });
        FrameServices services;
        services.is_game_started = [this] { return game_started; };
        services.get_modal_context_id = [this] { return modal; };
        services.open_modal = [this] { modal_opens++; };
        services.get_debug_mode_enabled = [this] { return debug_mode; };
        set_frame_services(services);
        menu = create_context();
        menu.open();
        first = button(true);
        second = button(false);
        menu.close();
        context->GetRootElement()->AddEventListener("keydown", &keys, true); // before navigation consumes arrows
    }
    void TearDown() override {
        context->GetRootElement()->RemoveEventListener("keydown", &keys, true);
        try_close_current_context();
        set_frame_services({});
        set_frame_clock({});
        reset_frame_state();
        set_ui_state(nullptr);
        ContextTest::TearDown();
    }
    Element* button(bool autofocus) {
        auto* e = menu.create_element<Element>(menu.get_root_element(), 0u, "div", false);
        e->enable_focus();
        e->set_height(20, Unit::Px);
        if (autofocus)
            menu.set_autofocus_element(e);
        return e;
    }
    void frame() { draw_ui(nullptr, nullptr); }
    void axis(int which, float v) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.axis = uint8_t(which);
        e.caxis.value = int16_t(std::lround(std::clamp(v * 32768.0f, -32768.0f, 32767.0f)));
        queue_event(e);
    }
    void button_event(int b, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        e.cbutton.button = uint8_t(b);
        queue_event(e);
    }
    void key(SDL_Scancode scancode, SDL_Keycode sym) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = scancode;
        e.key.keysym.sym = sym;
        queue_event(e);
    }
    void mouse_move(int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x;
        e.motion.y = y;
        queue_event(e);
    }
    void click() {
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = SDL_BUTTON_LEFT;
        queue_event(e);
    }
    void advance_ms(double ms) { now += int64_t(ms * 10'000); }

    int64_t now = 1'000'000'000;
    bool game_started = false;
    bool debug_mode = false;
    ContextId modal = no_context;
    int modal_opens = 0;
    ContextId menu;
    Element* first = nullptr;
    Element* second = nullptr;
    KeyLog keys;
    const int right = Rml::Input::KI_RIGHT, left = Rml::Input::KI_LEFT, down = Rml::Input::KI_DOWN;
};

TEST(MenuKeys, LookupsAndConversion) {
    EXPECT_EQ(get_menu_action_for_key(Rml::Input::KI_RETURN), MenuAction::Accept);
    EXPECT_EQ(get_menu_action_for_key(Rml::Input::KI_ESCAPE), MenuAction::Toggle);
    EXPECT_EQ(get_menu_action_for_key(Rml::Input::KI_F), MenuAction::Apply);
    EXPECT_EQ(get_menu_action_for_key(Rml::Input::KI_F17), MenuAction::TabRight);
    EXPECT_EQ(get_menu_action_for_key(Rml::Input::KI_SPACE), MenuAction::None);
    EXPECT_EQ(get_game_input_for_menu_action(MenuAction::TabRight), mavleninput::TAB_RIGHT_MENU);
    EXPECT_EQ(get_game_input_for_menu_action(MenuAction::Back), mavleninput::BACK_MENU);
    EXPECT_EQ(get_game_input_for_menu_action(MenuAction(7)), mavleninput::COUNT);
    EXPECT_EQ(int(mavleninput::COUNT), 24);
    for (int s = 104; s <= 110; s++)
        EXPECT_EQ(is_virtual_menu_key(SDL_Scancode(s)), s >= 106 && s <= 108) << s;
    // F15 to F24 are unknown to the engine's SDL conversion; the UI adds them.
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(int(convert_key(SDLK_F15 + i)), 121 + i);
    EXPECT_EQ(convert_key(SDLK_a), Rml::Input::KI_A);
    EXPECT_EQ(convert_key(SDLK_RETURN), Rml::Input::KI_RETURN);
}

TEST_F(FrameTest, ControllerButtonsAndAxesToKeys) {
    // Default bindings: A accepts, X backs, Back toggles, Y applies, the shoulders tab.
    struct Case {
        int button;
        SDL_Keycode key;
    } cases[] = {{0, SDLK_RETURN}, {2, SDLK_F15}, {4, SDLK_ESCAPE}, {3, SDLK_f},   {9, SDLK_F16},
                 {10, SDLK_F17},   {11, SDLK_UP}, {12, SDLK_DOWN},  {13, SDLK_LEFT}, {14, SDLK_RIGHT},
                 {1, 0},           {5, 0}};
    for (const Case& c : cases) {
        SDL_ControllerButtonEvent e{};
        e.button = uint8_t(c.button);
        EXPECT_EQ(controller_button_to_key(e), c.key) << "button " << c.button;
    }
    // A d-pad button bound to a menu input gives that input's key, not an arrow.
    const int profile = mavleninput::get_sp_controller_profile();
    mavleninput::set_input_binding(profile, mavleninput::TAB_LEFT_MENU, 1, {3, 11});
    SDL_ControllerButtonEvent up{};
    up.button = 11;
    EXPECT_EQ(controller_button_to_key(up), SDLK_F16);
    mavleninput::set_input_binding(profile, mavleninput::TAB_LEFT_MENU, 1, {0, 0});
    EXPECT_EQ(controller_button_to_key(up), SDLK_UP);
    EXPECT_FALSE(is_controller_button_bound(-1, mavleninput::ACCEPT_MENU, 0));

    SDL_ControllerAxisEvent a{};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct AxisCase {
        int axis;
        float v;
        SDL_Keycode key;
    } axes[] = {{0, -0.7f, SDLK_LEFT}, {0, 0.7f, SDLK_RIGHT}, {0, nan, SDLK_LEFT}, {0, 0.0f, SDLK_RIGHT},
                {1, -0.7f, SDLK_UP},   {1, 0.7f, SDLK_DOWN},  {2, 0.9f, 0},        {4, -0.9f, 0}};
    for (const AxisCase& c : axes) {
        a.axis = uint8_t(c.axis);
        EXPECT_EQ(controller_axis_to_key(a, c.v), c.key) << c.axis << " " << c.v;
    }
}

TEST_F(FrameTest, StickRepeatsAfterHalfASecondThenEvery50ms) {
    show_context(menu);
    axis(0, 0.9f);
    frame();
    EXPECT_EQ(keys.take(), std::vector<int>{right});
    advance_ms(499);
    frame();
    EXPECT_TRUE(keys.take().empty());
    advance_ms(1);
    frame();
    EXPECT_EQ(keys.take(), std::vector<int>{right});
    advance_ms(49);
    frame();
    EXPECT_TRUE(keys.take().empty());
    advance_ms(1);
    frame();
    EXPECT_EQ(keys.take(), std::vector<int>{right});
    // Further pushes of a held axis press nothing; values between 0.15 and 0.5 change nothing.
    axis(0, 1.0f);
    axis(0, 0.3f);
    axis(0, 0.16f);
    frame();
    EXPECT_TRUE(keys.take().empty());
    advance_ms(50);
    frame();
    EXPECT_EQ(keys.take(), std::vector<int>{right});
    // Below 0.15 on the same side: released, no more repeats.
    axis(0, 0.1f);
    advance_ms(50);
    frame();
    advance_ms(1000);
    frame();
    EXPECT_TRUE(keys.take().empty());
    // The axis can be pushed again.
    axis(0, 0.8f);
    frame();
    EXPECT_EQ(keys.take(), std::vector<int>{right});
}

TEST_F(FrameTest, ReleaseOnTheOtherSideKeepsTheKeyUntilReplaced) {
    show_context(menu);
    axis(0, 0.9f);
    frame();
    EXPECT_EQ(keys.take(), std::vector<int>{right});
    axis(0, -0.1f); // first value under 0.15 lies left of the centre
    advance_ms(500);
    frame();
    EXPECT_EQ(keys.take(), std::vector<int>{right});
    advance_ms(50);
    frame();
    EXPECT_EQ(keys.take(), std::vector<int>{right});
    // A d-pad press replaces the held key; its release ends the repeat.
    button_event(12, true);
    frame();
    EXPECT_EQ(keys.take(), std::vector<int>{down});
    advance_ms(500);
    frame();
    EXPECT_EQ(keys.take(), std::vector<int>{down});
    button_event(12, false);
    advance_ms(50);
    frame();
    advance_ms(500);
    frame();
    EXPECT_TRUE(keys.take().empty());
    // A button-up of another button leaves the held key alone.
    axis(1, 0.9f);
    frame();
    EXPECT_EQ(keys.take(), std::vector<int>{down});
    button_event(13, false);
    advance_ms(500);
    frame();
    EXPECT_EQ(keys.take(), std::vector<int>{down});
}

TEST_F(FrameTest, BindingCaptureMarksTheStickHeld) {
    show_context(menu);
    SDL_Event user{};
    user.type = SDL_USEREVENT;
    user.user.code = 1;
    queue_event(user);
    axis(1, 0.9f);
    axis(0, -0.9f);
    frame();
    EXPECT_EQ(keys.take(), std::vector<int>{left}); // Y was marked held, X was not
}

TEST_F(FrameTest, WithoutACapturingContextButtonsSetModeButSendNoKey) {
    button_event(14, true);
    frame();
    EXPECT_TRUE(keys.take().empty());
    EXPECT_TRUE(get_cont_active());
    EXPECT_FALSE(is_mouse_active());
    // Nothing is held: showing a context later brings no repeat.
    show_context(menu);
    advance_ms(2000);
    frame();
    EXPECT_TRUE(keys.take().empty());
}

TEST_F(FrameTest, MouseModeNeedsAHundredPixelsOrAClick) {
    show_context(menu);
    mouse_move(99, 0);
    frame();
    EXPECT_FALSE(is_mouse_active());
    mouse_move(60, 80); // exactly 100 from the last counted position (0, 0)
    frame();
    EXPECT_TRUE(is_mouse_active());
    mouse_move(61, 80); // in mouse mode every move counts
    frame();
    EXPECT_TRUE(is_mouse_active());

    // Controller input: moves, however far, no longer enter mouse mode.
    button_event(11, true);
    frame();
    EXPECT_FALSE(is_mouse_active());
    EXPECT_TRUE(get_cont_active());
    mouse_move(900, 900);
    frame();
    mouse_move(100, 100);
    frame();
    EXPECT_FALSE(is_mouse_active());
    click();
    frame();
    EXPECT_TRUE(is_mouse_active());
    EXPECT_FALSE(get_cont_active());
    // Keyboard navigation leaves mouse mode; moves count again afterwards.
    key(SDL_SCANCODE_DOWN, SDLK_DOWN);
    frame();
    EXPECT_FALSE(is_mouse_active());
    EXPECT_FALSE(get_cont_active());
    mouse_move(300, 100);
    frame();
    EXPECT_TRUE(is_mouse_active());
}

TEST_F(FrameTest, KeyAndClickInOneFrameStayInKeyboardMode) {
    show_context(menu);
    click();
    key(SDL_SCANCODE_TAB, SDLK_TAB);
    frame();
    EXPECT_FALSE(is_mouse_active());
    // Escape is no navigation: alone it changes no mode.
    click();
    frame();
    EXPECT_TRUE(is_mouse_active());
    key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    frame();
    EXPECT_TRUE(is_mouse_active());
}

TEST_F(FrameTest, MouseModeMarksTheWindowElement) {
    menu.open();
    auto* window = menu.create_element<Element>(menu.get_root_element(), 0u, "div", false);
    window->set_id("window");
    menu.close();
    show_context(menu);
    Rml::Element* engine_window = menu.get_document()->GetElementById("window");
    ASSERT_NE(engine_window, nullptr);
    click();
    frame();
    EXPECT_TRUE(engine_window->HasAttribute("mouse-active"));
    key(SDL_SCANCODE_UP, SDLK_UP);
    frame();
    EXPECT_FALSE(engine_window->HasAttribute("mouse-active"));
}

TEST_F(FrameTest, EscapeOpensTheModalInGameOnlyWhenClosed) {
    show_context(menu);
    key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    frame();
    EXPECT_EQ(modal_opens, 0); // not in game
    EXPECT_EQ(keys.take(), std::vector<int>{Rml::Input::KI_ESCAPE});
    game_started = true;
    key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    frame();
    EXPECT_EQ(modal_opens, 1);
    EXPECT_EQ(keys.take(), std::vector<int>{Rml::Input::KI_ESCAPE}); // also forwarded to the capturing context
    // With the modal shown at the start of the frame, Escape only reaches the engine.
    modal = menu;
    key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    frame();
    EXPECT_EQ(modal_opens, 1);
    EXPECT_EQ(keys.take(), std::vector<int>{Rml::Input::KI_ESCAPE});
    // The toggle-menu button (Back) of the controller profile.
    modal = no_context;
    button_event(4, true);
    frame();
    EXPECT_EQ(modal_opens, 2);
}

TEST_F(FrameTest, BlockedMenuInputStillTogglesTheModal) {
    show_context(menu);
    game_started = true;
    mavleninput::start_scanning_input(0, mavleninput::A, 0, mavleninput::Controller);
    ASSERT_TRUE(mavleninput::menu_input_blocked());
    key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    button_event(14, true);
    key(SDL_SCANCODE_DOWN, SDLK_DOWN);
    button_event(4, true);
    frame();
    mavleninput::stop_scanning_input();
    EXPECT_TRUE(keys.take().empty());
    EXPECT_EQ(modal_opens, 2);
    EXPECT_FALSE(get_cont_active()); // no input was counted
}

TEST_F(FrameTest, F8TogglesTheDebuggerOnlyInDebugMode) {
    ASSERT_TRUE(Rml::Debugger::Initialise(context));
    show_context(menu);
    click();
    frame();
    ASSERT_TRUE(is_mouse_active());
    key(SDL_SCANCODE_F8, SDLK_F8);
    frame();
    EXPECT_FALSE(Rml::Debugger::IsVisible());
    EXPECT_FALSE(is_mouse_active()); // navigation either way
    debug_mode = true;
    key(SDL_SCANCODE_F8, SDLK_F8);
    frame();
    EXPECT_TRUE(Rml::Debugger::IsVisible());
    key(SDL_SCANCODE_F8, SDLK_F8);
    frame();
    EXPECT_FALSE(Rml::Debugger::IsVisible());
    Rml::Debugger::Shutdown();
}

TEST_F(FrameTest, DensityRatioAndDimensionsFollowTheFramebuffer) {
    show_context(menu);
    struct Case {
        uint32_t w, h;
        float ratio;
    } cases[] = {{1920, 1080, 1.0f}, {3840, 2160, 2.0f}, {1280, 720, 720.0f / 1080.0f}};
    for (const Case& c : cases) {
        FakeFramebuffer fb(c.w, c.h);
        draw_ui(nullptr, &fb);
        EXPECT_FLOAT_EQ(context->GetDensityIndependentPixelRatio(), c.ratio);
        EXPECT_EQ(context->GetDimensions(), Rml::Vector2i(int(c.w), int(c.h)));
    }
}

TEST_F(FrameTest, NavigationFocusesTheAutofocusElementAndMouseModeBlurs) {
    // Shown in mouse mode: nothing takes focus yet.
    click();
    frame();
    show_context(menu);
    context->Update();
    EXPECT_EQ(context->GetFocusElement(), menu.get_document());
    key(SDL_SCANCODE_DOWN, SDLK_DOWN);
    frame();
    EXPECT_EQ(context->GetFocusElement(), first->get_rml_element());
    // A focused tabbable element keeps focus on further navigation.
    second->focus();
    key(SDL_SCANCODE_A, SDLK_a); // navigation input that moves nothing itself
    frame();
    EXPECT_EQ(context->GetFocusElement(), second->get_rml_element());
    // Switching to mouse mode takes focus away.
    click();
    frame();
    EXPECT_NE(context->GetFocusElement(), second->get_rml_element());
    EXPECT_NE(context->GetFocusElement(), first->get_rml_element());
}

// The click that leaves controller mode is the user's choice of what to
// focus: the old focus goes, and what the click focused stays.
TEST_F(FrameTest, TheClickThatEntersMouseModeKeepsWhatItFocuses) {
    show_context(menu);
    context->Update();
    button_event(12, true); // d-pad down: controller mode
    frame();
    EXPECT_TRUE(get_cont_active());
    first->focus();
    mouse_move(10, 30); // not counted in controller mode, but the document sees it
    frame();
    EXPECT_FALSE(is_mouse_active());
    click();
    frame();
    EXPECT_TRUE(is_mouse_active());
    EXPECT_EQ(context->GetFocusElement(), second->get_rml_element());
    // Later clicks in mouse mode blur nothing on their own either.
    mouse_move(10, 5);
    click();
    frame();
    EXPECT_EQ(context->GetFocusElement(), first->get_rml_element());
}

TEST_F(FrameTest, AutofocusSearchWalksTheTabOrder) {
    show_context(menu);
    Rml::ElementDocument* document = menu.get_document();
    // No "autofocus" attribute: the first element the walk reaches.
    EXPECT_EQ(find_autofocus_element(document), first->get_rml_element());
    second->get_rml_element()->SetAttribute("autofocus", true);
    EXPECT_EQ(find_autofocus_element(document), second->get_rml_element());
    // A document without tabbable elements gives null.
    ContextId empty = create_context();
    EXPECT_EQ(find_autofocus_element(empty.get_document()), nullptr);
}

TEST_F(FrameTest, NoStateMeansNothingHappens) {
    std::unique_ptr<UIState> kept = set_ui_state(nullptr);
    key(SDL_SCANCODE_DOWN, SDLK_DOWN);
    frame();
    SDL_Event e;
    EXPECT_TRUE(try_pop_event(e)); // the queue is left alone
    set_ui_state(std::move(kept));
}

} // namespace
