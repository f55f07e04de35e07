// Player cards over the input library's real profiles and players, filled
// from SDL events of virtual controllers and keys: the profile lists and the
// enabled states as a table (controller with and without a profile,
// keyboard, no device, a player that is not valid), the callbacks, and the
// assignment card's icons, spinner under the set clock and assigned pulse.
#include "mavlenui/elements/player_card.h"
#include "widget_fixture.h"

#include <SDL2/SDL.h>
#include <mavleninput/events.h>
#include <mavleninput/players.h>
#include <mavleninput/profiles.h>
#include <mavleninput/state.h>

#include <chrono>
#include <cmath>
#include <thread>

using namespace mavlenui;
using widget_test::WidgetTest;

namespace {

void reset_input() {
    mavleninput::reset_events_for_test();
    mavleninput::reset_players_for_test();
    mavleninput::reset_state_for_test();
    mavleninput::reset_profiles_for_test();
}

// A virtual game controller that the input library opens through its pump.
// Its product id gives it an identity of its own.
struct Pad {
    explicit Pad(Uint16 product) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.vendor_id = 0x1234;
        desc.product_id = product;
        index = SDL_JoystickAttachVirtualEx(&desc);
        instance = SDL_JoystickGetDeviceInstanceID(index);
        joystick = SDL_JoystickOpen(index);
        mavleninput::handle_sdl_events();
    }
    ~Pad() { detach(); }
    void detach() {
        if (!joystick)
            return;
        SDL_JoystickClose(joystick);
        joystick = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); i++)
            if (SDL_JoystickGetDeviceInstanceID(i) == instance)
                SDL_JoystickDetachVirtual(i);
        mavleninput::handle_sdl_events();
    }
    void press() {
        SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
        mavleninput::handle_sdl_events();
        SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 0);
        mavleninput::handle_sdl_events();
    }
    SDL_GameController* handle() const { return mavleninput::get_controller_by_instance(instance); }
    int index = -1;
    SDL_JoystickID instance = -1;
    SDL_Joystick* joystick = nullptr;
};

void press_key(SDL_Scancode scancode) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    SDL_PushEvent(&e);
    mavleninput::handle_sdl_events();
}

class PlayerCardTest : public WidgetTest {
protected:
    static void SetUpTestSuite() {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
    }
    static void TearDownTestSuite() { SDL_Quit(); }
    void SetUp() override {
        WidgetTest::SetUp();
        reset_input();
        mavleninput::create_sp_profiles();
        mavleninput::set_single_player(false);
        mavleninput::set_player_range(1, 4);
        custom_pad = mavleninput::add_input_profile("custom_pad", "My Pad", mavleninput::Controller, true);
        custom_keys = mavleninput::add_input_profile("custom_keys", "My Keys", mavleninput::Keyboard, true);
    }
    void TearDown() override {
        WidgetTest::TearDown();
        reset_input();
    }
    std::vector<std::string> option_texts(PlayerCard* card) {
        std::vector<std::string> out;
        for (Option* o : card->get_profile_select()->get_option_elements())
            out.push_back(o->get_option().text + "=" + o->get_option().value);
        return out;
    }
    std::string name(int profile) { return mavleninput::get_profile_name(profile) + "=" + std::to_string(profile); }
    int custom_pad = -1, custom_keys = -1;
};

TEST_F(PlayerCardTest, ProfileListsAndEnabledStatesAsATable) {
    Pad with_profile(1), without_profile(2), leaving(3);
    const int pad_profile = mavleninput::add_input_profile("pad_a", "Pad A", mavleninput::Controller, false);
    mavleninput::set_controller_profile(mavleninput::get_controller_identity(with_profile.handle()), pad_profile);
    // Known, but without a profile (as a controls file can hold it).
    mavleninput::set_controller_profile(mavleninput::get_controller_identity(without_profile.handle()), -1);
    // Players 0 and 1 press a button, player 2 a key, player 3's controller leaves.
    mavleninput::start_player_assignment();
    with_profile.press();
    without_profile.press();
    press_key(SDL_SCANCODE_Q);
    leaving.press();
    mavleninput::commit_player_assignment();
    leaving.detach();
    ASSERT_EQ(mavleninput::get_player_count(), 4u);
    ASSERT_EQ(mavleninput::get_player_device(3, false), mavleninput::NoDevice);
    const int sp_pad = mavleninput::get_sp_controller_profile(), sp_keys = mavleninput::get_sp_keyboard_profile();
    const int mp2 = mavleninput::get_mp_keyboard_profile(2), mp3 = mavleninput::get_mp_keyboard_profile(3);
    const int mp5 = mavleninput::get_mp_keyboard_profile(5);

    struct Case {
        const char* what;
        int player;
        std::vector<std::string> options;
        bool enabled;
        PlayerCardIconState icon;
        int selected;
    } cases[] = {
        {"controller with a profile", 0, {name(pad_profile), name(sp_pad), name(custom_pad)}, true,
         PlayerCardIconState::ControllerIcon, 0},
        // The controller's entry names no profile, so the player has none: nothing is chosen.
        {"controller without a profile", 1, {name(sp_pad), name(custom_pad)}, true, PlayerCardIconState::ControllerIcon,
         -1},
        {"keyboard", 2, {name(mp2), name(sp_keys), name(custom_keys)}, true, PlayerCardIconState::KeyboardIcon, 0},
        // Without a keyboard profile of their own, players have the single-player one.
        {"no device: keyboard profiles and icon", 3, {name(mp3), name(sp_keys), name(custom_keys)}, true,
         PlayerCardIconState::KeyboardIcon, 1},
        {"not a valid player", 5, {name(mp5), name(sp_keys), name(custom_keys)}, false, PlayerCardIconState::Hidden,
         1},
    };
    // The profiles the committed players got: a controller's assigned one, the keyboard's own.
    EXPECT_EQ(mavleninput::get_player_profile(0, mavleninput::Controller), pad_profile);
    EXPECT_EQ(mavleninput::get_player_profile(2, mavleninput::Keyboard), mp2);
    for (const Case& k : cases) {
        auto* card = c.create_element<PlayerCard>(root, k.player, false);
        frame();
        EXPECT_EQ(option_texts(card), k.options) << k.what;
        EXPECT_EQ(card->get_profile_select()->is_enabled(), k.enabled) << k.what;
        EXPECT_EQ(card->get_edit_profile_button()->is_enabled(), k.enabled) << k.what;
        EXPECT_EQ(card->get_icon_state(), k.icon) << k.what;
        EXPECT_EQ(card->get_profile_select()->get_selected_index(), k.selected) << k.what;
        EXPECT_EQ(card->get_add_keyboard_button(), nullptr);
    }
}

TEST_F(PlayerCardTest, ChoiceAndEditRunTheCallbacks) {
    mavleninput::start_player_assignment();
    press_key(SDL_SCANCODE_W);
    mavleninput::commit_player_assignment();
    auto* card = c.create_element<PlayerCard>(root, 0, false);
    std::vector<std::string> log;
    card->profile_selected_callback = [&](int player, int profile) {
        log.push_back("profile " + std::to_string(player) + " " + std::to_string(profile));
    };
    card->edit_profile_callback = [&](int player) { log.push_back("edit " + std::to_string(player)); };
    frame();
    as_frame([&] {
        dynamic_cast<Rml::ElementFormControlSelect*>(card->get_profile_select()->get_rml_element())->SetSelection(2);
    });
    click(card->get_edit_profile_button());
    EXPECT_EQ(log, (std::vector<std::string>{"profile 0 " + std::to_string(custom_keys), "edit 0"}));
    // The page's focus request arrives at the next Update.
    card->focus_on_update = true;
    card->queue_update();
    frame();
    EXPECT_EQ(context->GetFocusElement(), card->get_edit_profile_button()->get_rml_element());
}

TEST_F(PlayerCardTest, AssignmentCardsWaitSpinPulseAndOfferAKeyboard) {
    mavleninput::start_player_assignment();
    std::vector<PlayerCard*> cards;
    for (int i = 0; i < 3; i++)
        cards.push_back(c.create_element<PlayerCard>(root, i, true));
    auto update = [&] {
        for (PlayerCard* card : cards)
            card->update_assignment_display();
        frame();
    };
    update();
    EXPECT_EQ(cards[0]->get_icon_state(), PlayerCardIconState::NextSlotIcon);
    EXPECT_EQ(cards[1]->get_icon_state(), PlayerCardIconState::WaitingIcon);
    // The spinner turns 180 degrees per second of the set clock.
    auto rotation = [](Element* e) {
        for (const Rml::TransformPrimitive& p : e->get_transform()->GetPrimitives())
            if (p.type == Rml::TransformPrimitive::ROTATE2D)
                return double(p.rotate_2d.values[0]) * 180.0 / 3.14159265358979;
        return -1.0;
    };
    for (int64_t ms : {1'000'000, 1'000'250, 1'001'000}) {
        now_ms = ms;
        update();
        EXPECT_NEAR(std::fmod(rotation(cards[0]->get_device_icon()), 360.0), std::fmod(ms * 0.18, 360.0), 0.01)
            << ms;
        EXPECT_EQ(rotation(cards[1]->get_device_icon()), 0.0);
    }

    // The first keyboard player arrives by a key: card 0 is assigned and
    // pulses (scale 1 + 0.15 g, g = 1 - 4t over the first quarter second).
    press_key(SDL_SCANCODE_E);
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // t = 0 is no pulse yet
    const double t0 = double(mavleninput::get_player_assignment_time(0) / 1000000) / 1000.0;
    update();
    const double t1 = double(mavleninput::get_player_assignment_time(0) / 1000000) / 1000.0;
    EXPECT_EQ(cards[0]->get_icon_state(), PlayerCardIconState::KeyboardIcon);
    auto scale = [](Element* e) {
        for (const Rml::TransformPrimitive& p : e->get_transform()->GetPrimitives())
            if (p.type == Rml::TransformPrimitive::SCALE2D)
                return double(p.scale_2d.values[0]);
        return -1.0;
    };
    const double s = scale(cards[0]->get_device_icon());
    if (t1 < 0.25 && t0 > 0) {
        EXPECT_LE(s, 1 + 0.15 * (1 - 4 * t0) + 1e-6);
        EXPECT_GE(s, 1 + 0.15 * (1 - 4 * t1) - 1e-6);
    }
    EXPECT_GT(s, 1.0) << "the pulse at once after the assignment";
    // Card 1 is next, and a keyboard player exists: it offers the add-keyboard pill.
    EXPECT_EQ(cards[0]->get_add_keyboard_button(), nullptr) << "the first keyboard player's card never has it";
    ASSERT_NE(cards[1]->get_add_keyboard_button(), nullptr);
    EXPECT_NEAR(scale(cards[1]->get_device_icon()), 1.1, 1e-6);
    std::this_thread::sleep_for(std::chrono::milliseconds(260));
    update();
    EXPECT_NEAR(scale(cards[0]->get_device_icon()), 1.0, 1e-6) << "after a quarter second";
    context->Update();
    EXPECT_EQ(as_color(cards[0]->get_device_icon()->get_rml_element()->GetComputedValues().image_color()),
              [] {
                  Color c = theme::get_theme_color(theme::color::Text);
                  c.a = 200;
                  return c;
              }());

    // The pill adds a keyboard player to the next slot; the pill moves on.
    click(cards[1]->get_add_keyboard_button());
    update();
    EXPECT_EQ(cards[1]->get_icon_state(), PlayerCardIconState::KeyboardIcon);
    EXPECT_EQ(cards[1]->get_add_keyboard_button(), nullptr);
    EXPECT_NE(cards[2]->get_add_keyboard_button(), nullptr);
    EXPECT_EQ(cards[2]->get_icon_state(), PlayerCardIconState::NextSlotIcon);
    mavleninput::stop_player_assignment();
}

} // namespace
