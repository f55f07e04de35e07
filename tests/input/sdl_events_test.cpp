// The SDL event pump on virtual controllers: hot-plug, forwarding to the UI,
// binding capture, player assignment, sensors, the mouse, drops and quit.
#include "oracle.h"
#include "sdl_support.h"
#include "temp_folder.h"

#include <mavlen_core/game_status.h>

#include <algorithm>
#include <chrono>

namespace {

using namespace mavleninput;
using input_test::axis_event;
using input_test::button_event;
using input_test::key_event;
using Pump = input_test::SdlInputTest;

bool has_type(const std::vector<SDL_Event>& events, Uint32 type) {
    return std::any_of(events.begin(), events.end(), [&](const SDL_Event& e) { return e.type == type; });
}

TEST_F(Pump, HotPlugOpensTracksAndClosesControllers) {
    set_single_player(true);
    std::string added;
    {
        input_test::VirtualPad pad(0x045E, 0x028E);
        pump();
        SDL_GameController* handle = get_controller_by_instance(pad.instance_id);
        ASSERT_NE(handle, nullptr);
        // Vendor and product make the round trip through SDL's GUID.
        const ControllerIdentity id = get_controller_identity(handle);
        EXPECT_EQ(id.vendor, 0x045Eu);
        EXPECT_EQ(id.product, 0x028Eu);
        storage_test::TempFolder folder;
        std::vector<std::uint8_t> bytes;
        for (std::uint32_t word : {id.vendor, id.product, id.version, id.crc16})
            for (int b = 0; b < 4; ++b) bytes.push_back(std::uint8_t(word >> (8 * b)));
        storage_test::write_bytes(folder / "id.bin", bytes);
        const std::string sum = input_test::run_command("xxhsum -H3 '" + (folder / "id.bin").string() + "'");
        ASSERT_NE(sum.find("= "), std::string::npos) << sum;
        EXPECT_EQ(id.hash, std::stoull(sum.substr(sum.find("= ") + 2, 16), nullptr, 16));
        EXPECT_NE(id.hash, 0u);
        // Single-player mode: no profile yet, the controller waits.
        EXPECT_EQ(pending_controller_count(), 1u);
        EXPECT_EQ(find_controller_entry(id), -1);
        EXPECT_FALSE(has_type(ui.queued, SDL_CONTROLLERDEVICEADDED));
        pad.detach();
        pump();
        EXPECT_EQ(get_controller_by_instance(pad.instance_id), nullptr);
        // The library closed its handle: SDL has no controller of that id open.
        EXPECT_EQ(SDL_GameControllerFromInstanceID(pad.instance_id), nullptr);
        EXPECT_FALSE(has_type(ui.queued, SDL_CONTROLLERDEVICEREMOVED));
    }
    // Leaving single-player mode gives the waiting controller its own profile.
    const int before = get_profile_count();
    set_single_player(false);
    EXPECT_EQ(pending_controller_count(), 0u);
    ASSERT_EQ(get_profile_count(), before + 1);
    EXPECT_EQ(get_profile_name(before), "Controller");
    EXPECT_EQ(get_profile_device(before), Controller);
    EXPECT_EQ(get_input_binding(before, C_UP, 1), (InputField{3, 8}));
    EXPECT_EQ(get_controller_entry_count(), 1);
    EXPECT_EQ(get_controller_entry_profile(0), before);
}

// The removed controller's handle is closed, so the player tables must let go
// of it too: reads after the removal find no controller instead of a freed one.
TEST_F(Pump, RemovedControllerLeavesThePlayers) {
    input_test::VirtualPad pad;
    connect(pad);
    start_player_assignment();
    handle_sdl_event(button_event(SDL_CONTROLLERBUTTONDOWN, pad.instance_id, 0));
    commit_player_assignment();
    start_player_assignment();
    handle_sdl_event(button_event(SDL_CONTROLLERBUTTONDOWN, pad.instance_id, 0));
    pad.set_button(SDL_CONTROLLER_BUTTON_A, true);
    pump();
    poll_input();
    EXPECT_TRUE(get_controller_button(0, SDL_CONTROLLER_BUTTON_A));
    pad.detach();
    pump();
    EXPECT_EQ(get_player_slot(0, false).controller, nullptr);
    EXPECT_EQ(get_player_slot(0, true).controller, nullptr);
    EXPECT_EQ(get_player_device(0, false), NoDevice);
    EXPECT_FALSE(get_controller_button(0, SDL_CONTROLLER_BUTTON_A));
    EXPECT_EQ(get_controller_axis(0, 1, true), 0.0f);
    float x = 1, y = 1;
    get_gyro_deltas(0, &x, &y);
    EXPECT_EQ(x, 0.0f);
    update_rumble();
}

TEST_F(Pump, NewControllerOutsideSinglePlayerGetsItsOwnProfileOnce) {
    input_test::VirtualPad pad(0x0001, 0x0002);
    connect(pad);
    ASSERT_EQ(get_profile_count(), 1);
    EXPECT_EQ(get_profile_key(0).rfind("SERIAL_", 0), 0u);
    EXPECT_NE(get_profile_key(0).find("_VID_1_PID_2_"), std::string::npos);
    EXPECT_EQ(get_controller_profile(get_controller_by_instance(pad.instance_id)), 0);
    // A controller whose device index does not open is neither tracked nor given a profile.
    SDL_Event bogus{};
    bogus.type = SDL_CONTROLLERDEVICEADDED;
    bogus.cdevice.which = 1000;
    EXPECT_FALSE(handle_sdl_event(bogus));
    EXPECT_EQ(get_profile_count(), 1);
    EXPECT_EQ(get_controller_entry_count(), 1);
}

TEST_F(Pump, KeysReachTheUiOnceAndTheFullScreenKeysToggle) {
    struct Case {
        const char* name;
        SDL_Event event;
        bool capturing;
        bool forwarded;
        int toggles;
    };
    const Case cases[] = {
        {"first press", key_event(SDL_KEYDOWN, SDL_SCANCODE_W), false, true, 0},
        {"repeat", key_event(SDL_KEYDOWN, SDL_SCANCODE_W, 0, 1), false, false, 0},
        {"repeat into a text field", key_event(SDL_KEYDOWN, SDL_SCANCODE_W, 0, 1), true, true, 0},
        {"key up", key_event(SDL_KEYUP, SDL_SCANCODE_W), false, true, 0},
        {"alt+return", key_event(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_LALT), false, false, 1},
        {"return", key_event(SDL_KEYDOWN, SDL_SCANCODE_RETURN), false, true, 0},
        {"F11", key_event(SDL_KEYDOWN, SDL_SCANCODE_F11), false, true, 1},
        {"repeated F11", key_event(SDL_KEYDOWN, SDL_SCANCODE_F11, 0, 1), false, false, 0},
    };
    for (const Case& c : cases) {
        ui.queued.clear();
        ui.fullscreen_toggles = 0;
        ui.capturing = c.capturing;
        EXPECT_FALSE(handle_sdl_event(c.event)) << c.name;
        EXPECT_EQ(ui.queued.size(), c.forwarded ? 1u : 0u) << c.name;
        EXPECT_EQ(ui.fullscreen_toggles, c.toggles) << c.name;
    }
}

TEST_F(Pump, KeyboardCapture) {
    create_sp_profiles();
    set_single_player(true);
    set_input_binding(get_sp_keyboard_profile(), A, 0, {1, 4});
    start_scanning_input(0, A, 1, Keyboard);
    EXPECT_TRUE(menu_input_blocked());
    // F11 toggles full screen and is bound as well; the UI sees neither.
    handle_sdl_event(key_event(SDL_KEYDOWN, SDL_SCANCODE_F11));
    EXPECT_EQ(ui.fullscreen_toggles, 1);
    EXPECT_FALSE(is_scanning_input());
    EXPECT_EQ(get_input_binding(get_sp_keyboard_profile(), A, 1), (InputField{1, SDL_SCANCODE_F11}));
    EXPECT_EQ(get_input_binding(get_sp_keyboard_profile(), A, 0), (InputField{1, 4}));
    EXPECT_TRUE(scanning_just_finished());
    // Later events of the same pump stay away from the UI too.
    handle_sdl_event(key_event(SDL_KEYDOWN, SDL_SCANCODE_W));
    EXPECT_TRUE(ui.queued.empty());
    handle_sdl_events();
    EXPECT_FALSE(scanning_just_finished());
    handle_sdl_event(key_event(SDL_KEYDOWN, SDL_SCANCODE_W));
    EXPECT_EQ(ui.queued.size(), 1u);

    // Escape cancels; nothing is written.
    start_scanning_input(0, B, 0, Keyboard);
    handle_sdl_event(key_event(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE));
    EXPECT_FALSE(is_scanning_input());
    EXPECT_EQ(get_scanning_game_input(), int(COUNT));
    EXPECT_EQ(get_scanning_device(), NoDevice);
    EXPECT_EQ(get_input_binding(get_sp_keyboard_profile(), B, 0), InputField{});
    // A key does not answer a controller capture, and is not forwarded meanwhile.
    clear_scanning_just_finished();
    ui.queued.clear();
    start_scanning_input(0, B, 0, Controller);
    handle_sdl_event(key_event(SDL_KEYDOWN, SDL_SCANCODE_Q));
    EXPECT_TRUE(is_scanning_input());
    EXPECT_TRUE(ui.queued.empty());
    stop_scanning_input();
    // Finishing while idle changes nothing.
    finish_scanning_input({1, 9});
    EXPECT_EQ(get_input_binding(get_sp_keyboard_profile(), B, 0), InputField{});
}

TEST_F(Pump, ControllerCapture) {
    create_sp_profiles();
    set_single_player(true);
    apply_default_bindings(get_sp_controller_profile(), Controller);
    input_test::VirtualPad pad;
    connect(pad);
    const int profile = get_sp_controller_profile();
    const SDL_JoystickID id = pad.instance_id;

    EXPECT_FALSE(is_scanning_controller(id));
    start_scanning_input(0, TOGGLE_MENU, 0, Keyboard);
    EXPECT_FALSE(is_scanning_controller(id));
    start_scanning_input(0, TOGGLE_MENU, 0, Controller);
    EXPECT_TRUE(is_scanning_controller(id));
    EXPECT_TRUE(is_scanning_controller(id + 100));  // single-player: any controller

    // The menu toggle refuses the D-pad and the sticks.
    handle_sdl_event(button_event(SDL_CONTROLLERBUTTONDOWN, id, SDL_CONTROLLER_BUTTON_DPAD_UP));
    handle_sdl_event(axis_event(id, SDL_CONTROLLER_AXIS_LEFTX, 32767));
    EXPECT_TRUE(is_scanning_input());
    // Releases reach the UI even now; presses do not.
    handle_sdl_event(button_event(SDL_CONTROLLERBUTTONUP, id, SDL_CONTROLLER_BUTTON_DPAD_UP));
    EXPECT_EQ(ui.queued_types(), (std::vector<Uint32>{SDL_CONTROLLERBUTTONUP}));
    // The button bound to the menu toggle (Back) cancels. A key bound there
    // with the same number as a button does not: a key is no button.
    set_input_binding(profile, TOGGLE_MENU, 1, {1, SDL_CONTROLLER_BUTTON_X});
    handle_sdl_event(button_event(SDL_CONTROLLERBUTTONDOWN, id, SDL_CONTROLLER_BUTTON_X));
    EXPECT_FALSE(is_scanning_input());
    EXPECT_EQ(get_input_binding(profile, TOGGLE_MENU, 0), (InputField{3, SDL_CONTROLLER_BUTTON_X}));
    start_scanning_input(0, TOGGLE_MENU, 0, Controller);
    handle_sdl_event(button_event(SDL_CONTROLLERBUTTONDOWN, id, SDL_CONTROLLER_BUTTON_X));
    EXPECT_FALSE(is_scanning_input());  // now X is the toggle: cancelled
    EXPECT_EQ(get_input_binding(profile, TOGGLE_MENU, 0), (InputField{3, SDL_CONTROLLER_BUTTON_X}));
    start_scanning_input(0, TOGGLE_MENU, 0, Controller);
    handle_sdl_event(button_event(SDL_CONTROLLERBUTTONDOWN, id, SDL_CONTROLLER_BUTTON_B));
    EXPECT_EQ(get_input_binding(profile, TOGGLE_MENU, 0), (InputField{3, SDL_CONTROLLER_BUTTON_B}));

    // Sticks: half way binds nothing, beyond binds the direction and tells
    // the UI the axis is already deflected.
    ui.queued.clear();
    start_scanning_input(0, C_LEFT, 1, Controller);
    handle_sdl_event(axis_event(id, SDL_CONTROLLER_AXIS_RIGHTX, -16384));
    handle_sdl_event(axis_event(id, SDL_CONTROLLER_AXIS_RIGHTX, 16384));
    EXPECT_TRUE(is_scanning_input());
    handle_sdl_event(axis_event(id, SDL_CONTROLLER_AXIS_RIGHTX, -16385));
    EXPECT_FALSE(is_scanning_input());
    EXPECT_EQ(get_input_binding(profile, C_LEFT, 1), (InputField{4, -3}));
    ASSERT_EQ(ui.queued.size(), 1u);
    EXPECT_EQ(ui.queued[0].type, Uint32(SDL_USEREVENT));
    EXPECT_EQ(ui.queued[0].user.code, SDL_CONTROLLER_AXIS_RIGHTX);
}

TEST_F(Pump, ControllerCaptureOutsideSinglePlayerNeedsThePlayersController) {
    input_test::VirtualPad pad;
    connect(pad);
    start_scanning_input(0, A, 0, Controller);
    EXPECT_FALSE(is_scanning_controller(pad.instance_id));  // no committed player
    stop_scanning_input();
    start_player_assignment();
    handle_sdl_event(button_event(SDL_CONTROLLERBUTTONDOWN, pad.instance_id, 0));
    commit_player_assignment();
    start_scanning_input(0, A, 0, Controller);
    EXPECT_TRUE(is_scanning_controller(pad.instance_id));
    EXPECT_FALSE(is_scanning_controller(pad.instance_id + 1));
    handle_sdl_event(button_event(SDL_CONTROLLERBUTTONDOWN, pad.instance_id, SDL_CONTROLLER_BUTTON_Y));
    EXPECT_EQ(get_input_binding(get_player_profile(0, Controller), A, 0), (InputField{3, SDL_CONTROLLER_BUTTON_Y}));
}

TEST_F(Pump, PlayerAssignmentFromScriptedPresses) {
    std::vector<std::unique_ptr<input_test::VirtualPad>> pads;
    for (int i = 0; i < 5; ++i) {
        pads.push_back(std::make_unique<input_test::VirtualPad>(Uint16(0x100 + i), Uint16(0x200 + i)));
        connect(*pads.back());
    }
    EXPECT_FALSE(has_enough_players());
    start_player_assignment();
    EXPECT_TRUE(assignment_waiting_for_players());
    EXPECT_TRUE(menu_input_blocked());
    // Button-ups still reach the UI while players are missing; downs do not.
    handle_sdl_event(button_event(SDL_CONTROLLERBUTTONUP, pads[2]->instance_id, 0));
    handle_sdl_event(key_event(SDL_KEYDOWN, SDL_SCANCODE_LEFT));  // arrows claim nothing
    EXPECT_EQ(ui.queued_types(), (std::vector<Uint32>{SDL_CONTROLLERBUTTONUP}));
    EXPECT_TRUE(is_next_player_slot(0));

    handle_sdl_event(button_event(SDL_CONTROLLERBUTTONDOWN, pads[2]->instance_id, 0));
    EXPECT_FALSE(assignment_waiting_for_players());
    // The same pad again: its slot's time is that of its latest press.
    const auto before_touched = std::chrono::steady_clock::now();
    handle_sdl_event(button_event(SDL_CONTROLLERBUTTONDOWN, pads[2]->instance_id, 1));
    const auto after_touched = std::chrono::steady_clock::now();
    handle_sdl_event(key_event(SDL_KEYDOWN, SDL_SCANCODE_Q));
    handle_sdl_event(key_event(SDL_KEYDOWN, SDL_SCANCODE_E));  // the one keyboard again
    for (int i : {0, 1, 3, 4}) handle_sdl_event(button_event(SDL_CONTROLLERBUTTONDOWN, pads[std::size_t(i)]->instance_id, 0));
    // More controllers than the maximum of four: all are added.
    EXPECT_EQ(get_player_device(0, true), Controller);
    EXPECT_EQ(get_player_device(1, true), Keyboard);
    EXPECT_EQ(get_player_device(6, true), NoDevice);
    EXPECT_TRUE(assignment_has_keyboard_player());
    EXPECT_TRUE(is_next_player_slot(6));
    EXPECT_EQ(get_player_slot(0, true).controller, get_controller_by_instance(pads[2]->instance_id));
    {
        // Nanoseconds since player 0's latest press, bracketed by the clock around
        // that press and around the query.
        using std::chrono::nanoseconds;
        const auto before_query = std::chrono::steady_clock::now();
        const std::int64_t since = get_player_assignment_time(0);
        const auto after_query = std::chrono::steady_clock::now();
        EXPECT_GE(since, std::chrono::duration_cast<nanoseconds>(before_query - after_touched).count());
        EXPECT_LE(since, std::chrono::duration_cast<nanoseconds>(after_query - before_touched).count());
    }
    EXPECT_EQ(get_player_assignment_time(6), 0);
    EXPECT_EQ(get_player_count(), 0u);  // nothing committed yet

    commit_player_assignment();
    EXPECT_EQ(get_player_count(), 6u);
    EXPECT_FALSE(is_assigning_players());
    EXPECT_EQ(ui.modal_closes, 0);  // closes on the next event, not at once
    handle_sdl_event(key_event(SDL_KEYUP, SDL_SCANCODE_E));
    EXPECT_EQ(ui.modal_closes, 1);
    EXPECT_EQ(ui.controls_updates, 1);
    for (int p = 0; p < 6; ++p) {
        if (p == 1) {
            EXPECT_EQ(get_player_profile(p, Keyboard), find_mp_keyboard_profile(1));
        } else {
            const int profile = get_player_profile(p, Controller);
            EXPECT_EQ(profile, get_controller_profile(get_player_slot(p, false).controller)) << p;
            EXPECT_EQ(get_profile_name(profile), "Controller") << p;
        }
    }
    EXPECT_EQ(get_connected_device_info(5).device_kind, 1u);
    EXPECT_EQ(get_connected_device_info(6).device_kind, 0u);

    // Escape ends an assignment without committing or closing.
    start_player_assignment();
    handle_sdl_event(button_event(SDL_CONTROLLERBUTTONDOWN, pads[0]->instance_id, 0));
    handle_sdl_event(key_event(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE));
    EXPECT_FALSE(is_assigning_players());
    EXPECT_EQ(get_player_count(), 6u);
    EXPECT_EQ(get_player_slot(0, false).controller, get_controller_by_instance(pads[2]->instance_id));
    handle_sdl_event(key_event(SDL_KEYUP, SDL_SCANCODE_E));
    EXPECT_EQ(ui.modal_closes, 1);
    // "Keep players" closes without committing.
    start_player_assignment();
    handle_sdl_event(button_event(SDL_CONTROLLERBUTTONDOWN, pads[0]->instance_id, 0));
    finish_player_assignment();
    handle_sdl_event(key_event(SDL_KEYUP, SDL_SCANCODE_E));
    EXPECT_EQ(ui.modal_closes, 2);
    EXPECT_EQ(get_player_count(), 6u);
}

TEST_F(Pump, SensorsFeedTheGyroAccumulator) {
    set_single_player(true);
    input_test::VirtualPad pad;
    connect(pad);
    SDL_Event accel{};
    accel.type = SDL_CONTROLLERSENSORUPDATE;
    accel.csensor.which = pad.instance_id;
    accel.csensor.sensor = SDL_SENSOR_ACCEL;
    accel.csensor.data[1] = 9.80665f;
    handle_sdl_event(accel);
    EXPECT_FLOAT_EQ(get_controller_state(pad.instance_id).accel[1], 1.0f);

    SDL_Event gyro{};
    gyro.type = SDL_CONTROLLERSENSORUPDATE;
    gyro.csensor.which = pad.instance_id;
    gyro.csensor.sensor = SDL_SENSOR_GYRO;
    gyro.csensor.timestamp = 20;
    gyro.csensor.data[0] = 0.5f;  // radians per second
    gyro.csensor.data[1] = 0.25f;
    handle_sdl_event(gyro);
    const ControllerState& state = get_controller_state(pad.instance_id);
    EXPECT_EQ(state.last_gyro_time, 20u);
    EXPECT_FLOAT_EQ(state.motion.calibrated_gyro.x, 0.5f * 57.29578f);  // uncalibrated so far
    EXPECT_FLOAT_EQ(state.motion.auto_calibration.window.time, 0.02f);   // first interval: the timestamp

    // Player space: the yaw follows the gravity estimate, capped by the turn rate.
    float pitch = 0.0f, yaw = 0.0f;
    const float g[3] = {state.motion.calibrated_gyro.x, state.motion.calibrated_gyro.y,
                        state.motion.calibrated_gyro.z};
    gyro_to_player_space(g, state.motion.orientation.gravity.y, state.motion.orientation.gravity.z, &pitch, &yaw);
    poll_input();
    float x = 0.0f, y = 0.0f;
    get_gyro_deltas(0, &x, &y);
    EXPECT_FLOAT_EQ(x, pitch * 0.25f);
    EXPECT_FLOAT_EQ(y, yaw * 0.25f);
    EXPECT_FLOAT_EQ(pitch, 0.5f * 57.29578f);
    poll_input();
    get_gyro_deltas(0, &x, &y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);

    const float turn[3] = {0.0f, 3.0f, 4.0f};
    gyro_to_player_space(turn, -1.0f, 0.0f, &pitch, &yaw);
    EXPECT_FLOAT_EQ(yaw, 3.0f * 1.41f);  // t = -3: positive, capped by |t| × 1.41 below 5
    gyro_to_player_space(turn, 1.0f, 1.0f, &pitch, &yaw);
    EXPECT_FLOAT_EQ(yaw, -5.0f);
}

TEST_F(Pump, MouseMotionDropsAndQuit) {
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.xrel = 4;
    motion.motion.yrel = -2;
    handle_sdl_event(motion);
    handle_sdl_event(motion);
    ui.capturing = true;  // a menu over the game: the mouse does not aim
    handle_sdl_event(motion);
    ui.capturing = false;
    EXPECT_EQ(ui.queued.size(), 3u);
    poll_input();
    float x = 0, y = 0;
    get_mouse_deltas(&x, &y);
    EXPECT_FLOAT_EQ(x, 8.0f * 0.5f);
    EXPECT_FLOAT_EQ(y, -4.0f * 0.5f);
    poll_input();
    get_mouse_deltas(&x, &y);
    EXPECT_EQ(x, 0.0f);

    auto drop = [](const char* path) {
        SDL_Event e{};
        e.type = SDL_DROPFILE;
        e.drop.file = SDL_strdup(path);
        return e;
    };
    SDL_Event begin{}, complete{};
    begin.type = SDL_DROPBEGIN;
    complete.type = SDL_DROPCOMPLETE;
    handle_sdl_event(begin);
    handle_sdl_event(drop("/tmp/a.nmd"));
    handle_sdl_event(complete);
    handle_sdl_event(drop("/tmp/\xC3\xA9\xF0\x9F\x98\x80.nmd"));  // no drop-begin: appends
    handle_sdl_event(complete);
    ASSERT_EQ(ui.drops.size(), 2u);
    EXPECT_EQ(ui.drops[0], (std::vector<std::u16string>{u"/tmp/a.nmd"}));
    EXPECT_EQ(ui.drops[1], (std::vector<std::u16string>{u"/tmp/a.nmd", u"/tmp/\u00E9\U0001F600.nmd"}));
    EXPECT_EQ(ui.queued.size(), 3u);  // drops are not forwarded

    // Quit after the game started opens the prompt; before it, it quits.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    mavlen::game_status = 1;
    EXPECT_FALSE(handle_sdl_event(quit));
    EXPECT_EQ(ui.quit_prompts, 1);
    handle_sdl_events();
    handle_sdl_events();
    EXPECT_EQ(ui.mod_menu_updates, 1);  // once per process
    mavlen::game_status = 0;
    EXPECT_TRUE(handle_sdl_event(quit));
    EXPECT_TRUE(mavlen::exit_flag.load());
    EXPECT_EQ(ui.queued.size(), 3u);
}

} // namespace
