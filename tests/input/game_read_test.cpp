// The game's controller read through the runtime's controller natives, on a
// virtual controller and SDL's keyboard state, and rumble on the device.
#include "sdl_support.h"

#include <mavlen_core/rdram.h>
#include <osmantle/callbacks.h>
#include <osmantle/controllers.h>
#include <osmantle/ultra.h>
#include <support/guest_call.h>

#include <cmath>

namespace {

using namespace mavleninput;

constexpr std::uint32_t stack = 0x80100000u;
constexpr std::uint32_t records = 0x80200000u;
constexpr std::uint32_t pattern_out = 0x80200100u;
constexpr std::uint32_t pads = 0x80200200u;
constexpr std::uint32_t pfs = 0x80200300u;

class GameRead : public input_test::SdlInputTest {
protected:
    static void SetUpTestSuite() {
        SdlInputTest::SetUpTestSuite();
        rdram_ = mavlen::reserve_rdram();
    }
    void SetUp() override {
        SdlInputTest::SetUp();
        ASSERT_NE(rdram_, nullptr);
        osmantle::events::EventsCallbacks events;
        events.on_vi = update_rumble;
        osmantle::set_callbacks({}, {}, {}, input_callbacks(), {}, events, {}, {});
        mavlen_init_context(&ctx_);
        ctx_.r29 = gpr(std::int64_t(std::int32_t(stack)));
        create_sp_profiles();
        apply_default_bindings(get_sp_keyboard_profile(), Keyboard);
        apply_default_bindings(get_sp_controller_profile(), Controller);
        set_single_player(true);
        keys_ = const_cast<Uint8*>(SDL_GetKeyboardState(nullptr));
        release_keys();
    }
    void TearDown() override {
        release_keys();
        SDL_SetModState(KMOD_NONE);
        SdlInputTest::TearDown();
    }
    void release_keys() {
        int n = 0;
        SDL_GetKeyboardState(&n);
        std::fill(keys_, keys_ + n, Uint8(0));
    }
    std::int32_t call(mavlen_func_t f, std::initializer_list<std::uint32_t> args = {}) {
        return guest_call(rdram_, &ctx_, f, args);
    }
    struct Pad {
        std::uint16_t buttons;
        int x, y;
        std::uint8_t error;
    };
    // The game's frame: start the read (which polls), then fetch the records.
    Pad read_pad() {
        pump();
        EXPECT_EQ(call(osContStartReadData_mavlen, {0}), 0);
        call(osContGetReadData_mavlen, {pads});
        return {mavlen::read_u16(rdram_, pads), std::int8_t(mavlen::read_u8(rdram_, pads + 2)),
                std::int8_t(mavlen::read_u8(rdram_, pads + 3)), mavlen::read_u8(rdram_, pads + 4)};
    }
    static float dz(float v, float d) { return std::abs(v) < d ? 0.0f : v > 0 ? (v - d) / (1 - d) : (v + d) / (1 - d); }

    static std::uint8_t* rdram_;
    mavlen_context ctx_{};
    Uint8* keys_ = nullptr;
};
std::uint8_t* GameRead::rdram_ = nullptr;

TEST_F(GameRead, ButtonsSticksAndKeyboardThroughTheNatives) {
    input_test::VirtualPad pad;
    connect(pad);
    EXPECT_EQ(call(osContInit_mavlen, {0, pattern_out, records}), 0);
    EXPECT_EQ(mavlen::read_u8(rdram_, pattern_out), 0x0F);  // single-player: every port answers

    Pad p = read_pad();
    EXPECT_EQ(p.buttons, 0);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.error, 0);

    pad.set_button(SDL_CONTROLLER_BUTTON_A, true);
    pad.set_button(SDL_CONTROLLER_BUTTON_START, true);
    pad.set_button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    pad.set_button(SDL_CONTROLLER_BUTTON_B, true);  // C right's second binding
    pad.set_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);   // R
    pad.set_axis(SDL_CONTROLLER_AXIS_LEFTX, 16384);          // half right
    pad.set_axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);         // fully up (SDL: up is negative)
    p = read_pad();
    EXPECT_EQ(p.buttons, 0x8000 | 0x1000 | 0x0200 | 0x0001 | 0x0010);
    const osmantle::input::StickPosition expected = osmantle::input::map_stick(dz(0.5f, 0.05f), 1.0f);
    EXPECT_EQ(p.x, expected.x);
    EXPECT_EQ(p.y, expected.y);

    // The keyboard profile merges in: Q is Z, D pushes right past the clamp.
    keys_[SDL_SCANCODE_Q] = 1;
    keys_[SDL_SCANCODE_D] = 1;
    p = read_pad();
    EXPECT_EQ(p.buttons & 0x2000, 0x2000);
    EXPECT_EQ(p.x, osmantle::input::map_stick(1.0f, 1.0f).x);

    // Inside the deadzone the stick reads centred; the keyboard's stick has none.
    keys_[SDL_SCANCODE_D] = 0;
    ui.deadzone = 60.0;
    pad.set_axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
    p = read_pad();
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    ui.deadzone = 100.0;  // the whole range is dead, and nothing divides by zero
    pad.set_axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    keys_[SDL_SCANCODE_W] = 1;
    p = read_pad();
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, osmantle::input::map_stick(0.0f, 1.0f).y);

    // A menu capturing input: nothing reaches the game.
    ui.capturing = true;
    p = read_pad();
    EXPECT_EQ(p.buttons, 0);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
}

TEST_F(GameRead, AxisReadsAndSuppression) {
    input_test::VirtualPad left, right;
    connect(left);
    connect(right);
    left.set_axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
    right.set_axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    right.set_axis(SDL_CONTROLLER_AXIS_RIGHTY, 32767);
    pump();
    poll_input();
    EXPECT_FLOAT_EQ(get_binding_analog(0, {4, -1}), 1.0f);
    EXPECT_FLOAT_EQ(get_binding_analog(0, {4, 1}), 32767.0f / 32768.0f);
    EXPECT_EQ(get_binding_analog(0, {4, 0}), 0.0f);
    EXPECT_EQ(get_binding_analog(0, {4, 7}), 0.0f);
    EXPECT_EQ(get_binding_analog(0, {2, 1}), 0.0f);
    std::uint16_t b = 0;
    float x = 9, y = 9;
    get_n64_input(0, &b, &x, &y);
    EXPECT_NEAR(x, 0.0f, 1e-4f);  // one pad left, the other right

    // Digital threshold: half way is pressed, just below is not.
    left.set_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);  // SDL maps the full input range: 16384 of 32767
    right.set_axis(SDL_CONTROLLER_AXIS_RIGHTX, 16384);
    pump();
    EXPECT_TRUE(get_binding_digital(0, {4, 3}));
    right.set_axis(SDL_CONTROLLER_AXIS_RIGHTX, 16383);
    pump();
    EXPECT_FALSE(get_binding_digital(0, {4, 3}));

    // Suppressed right stick: bindings read 0, the aiming read still sees it.
    set_right_analog_suppressed(true);
    EXPECT_EQ(get_binding_analog(0, {4, 4}), 0.0f);
    get_right_analog(0, &x, &y);
    EXPECT_NEAR(y, dz(32767.0f / 32768.0f, 0.05f), 1e-5f);
    set_right_analog_suppressed(false);
    EXPECT_GT(get_binding_analog(0, {4, 4}), 0.99f);

    // Buttons above 20 are released without asking SDL.
    EXPECT_FALSE(get_controller_button(0, 21));
}

TEST_F(GameRead, AltReturnNeverReadsPressed) {
    keys_[SDL_SCANCODE_RETURN] = 1;
    poll_input();
    EXPECT_TRUE(get_binding_digital(0, {1, SDL_SCANCODE_RETURN}));
    SDL_SetModState(KMOD_RALT);
    poll_input();
    EXPECT_FALSE(get_binding_digital(0, {1, SDL_SCANCODE_RETURN}));
    EXPECT_EQ(get_binding_analog(0, {1, 100000}), 0.0f);
    EXPECT_EQ(get_binding_analog(0, {1, -1}), 0.0f);
}

TEST_F(GameRead, ProfileBelowZeroContributesNothing) {
    set_single_player(false);
    keys_[SDL_SCANCODE_SPACE] = 1;
    keys_[SDL_SCANCODE_D] = 1;
    poll_input();
    set_player_profile(1, -1, Controller);
    set_player_profile(1, -1, Keyboard);
    std::uint16_t b = 1;
    float x = 1, y = 1;
    EXPECT_TRUE(get_n64_input(1, &b, &x, &y));
    EXPECT_EQ(b, 0);
    EXPECT_EQ(x, 0.0f);
    set_player_profile(1, get_sp_keyboard_profile(), Keyboard);
    get_n64_input(1, &b, &x, &y);
    EXPECT_EQ(b, 0x8000);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(get_connected_device_info(1).device_kind, 0u);  // not a committed player
}

// Outside single-player mode each port reads and rumbles its own player's pad.
TEST_F(GameRead, PlayersReadAndRumbleTheirOwnPads) {
    set_single_player(false);
    input_test::VirtualPad first(0x0100, 0x0001), second(0x0200, 0x0002);
    connect(first);
    connect(second);
    start_player_assignment();
    handle_sdl_event(input_test::button_event(SDL_CONTROLLERBUTTONDOWN, second.instance_id, 0));
    handle_sdl_event(input_test::button_event(SDL_CONTROLLERBUTTONDOWN, first.instance_id, 0));
    commit_player_assignment();
    ASSERT_EQ(get_player_count(), 2u);
    EXPECT_NE(get_player_profile(0, Controller), get_player_profile(1, Controller));
    EXPECT_EQ(get_connected_device_info(1).device_kind, 1u);
    EXPECT_EQ(get_connected_device_info(2).device_kind, 0u);

    first.set_button(SDL_CONTROLLER_BUTTON_A, true);
    first.set_axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    second.set_axis(SDL_CONTROLLER_AXIS_LEFTY, 32767);  // down
    pump();
    poll_input();
    std::uint16_t b0 = 0, b1 = 0;
    float x0, y0, x1, y1;
    get_n64_input(0, &b0, &x0, &y0);
    get_n64_input(1, &b1, &x1, &y1);
    EXPECT_EQ(b0, 0);
    EXPECT_EQ(b1, 0x8000);
    EXPECT_EQ(x0, 0.0f);
    EXPECT_NEAR(y0, -1.0f, 1e-4f);
    EXPECT_NEAR(x1, 1.0f, 1e-4f);
    EXPECT_EQ(y1, 0.0f);

    set_rumble(1, true);
    for (int vi = 0; vi < 6; ++vi) update_rumble();
    EXPECT_TRUE(second.rumbles.empty());
    ASSERT_FALSE(first.rumbles.empty());
    EXPECT_EQ(first.rumbles.back().second, 16383);
}

TEST_F(GameRead, RumbleRampReachesTheDevice) {
    input_test::VirtualPad pad;
    connect(pad);
    mavlen::write_u32(rdram_, pfs + 8, 0);
    EXPECT_EQ(call(osMotorInit_mavlen, {0, pfs, 0}), 0);

    // What the device should be asked for on each VI: 8 VIs on, 30 off.
    std::vector<Uint16> expected;
    float level = 0.0f;
    for (int vi = 0; vi < 38; ++vi) {
        level = vi < 8 ? std::min(1.0f, level + 0.17f) : std::max(0.0f, level * 0.92f - 0.01f);
        const float s = level * level * (3.0f - 2.0f * level);
        expected.push_back(Uint16(std::int64_t(25.0 * 65535.0 / 100.0 * double(s))));
    }
    EXPECT_EQ(expected[5], 16383);  // full level at 25 percent
    EXPECT_EQ(expected[7 + 26], 0);  // back at rest on the 27th VI after the stop
    EXPECT_NE(expected[7 + 25], 0);

    read_pad();  // the game polls before it drives the motor
    call(osMotorStart_mavlen, {pfs});
    for (int vi = 0; vi < 38; ++vi) {
        if (vi == 8) call(osMotorStop_mavlen, {pfs});
        osmantle::installed_callbacks().events.on_vi();
    }
    // SDL passes a request to the device only when it differs from the last one.
    std::vector<Uint16> changes;
    Uint16 last = 0;
    for (Uint16 a : expected) {
        if (a != last) changes.push_back(a);
        last = a;
    }
    std::vector<Uint16> received;
    for (const auto& [low, high] : pad.rumbles) {
        EXPECT_EQ(low, 0);
        received.push_back(high);
    }
    EXPECT_EQ(received, changes);

    // A channel the game's pak record makes up is ignored, not written out of bounds.
    mavlen::write_u32(rdram_, pfs + 8, 0x7FFFFFFF);
    call(osMotorStart_mavlen, {pfs});
    mavlen::write_u32(rdram_, pfs + 8, 0xFFFFFFFF);
    call(osMotorStart_mavlen, {pfs});
    mavlen::write_u32(rdram_, pfs + 8, 0);

    // Without the option nothing is sent.
    ui.has_rumble = false;
    pad.rumbles.clear();
    call(osMotorStart_mavlen, {pfs});
    osmantle::installed_callbacks().events.on_vi();
    EXPECT_TRUE(pad.rumbles.empty());
}

} // namespace
