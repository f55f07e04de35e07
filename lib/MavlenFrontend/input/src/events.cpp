/*
 * Drains SDL's event queue and routes each event: to the UI through the frontend's queue, to a
 * running binding capture, or into controller, gyro and mouse state. handle_sdl_events polls,
 * handle_sdl_event dispatches by type, and the helpers in the anonymous namespace do the work.
 * While a capture runs, key presses and the scanned controller's input go to it instead of the UI,
 * and the just-finished flag keeps later events of the same drain away from the menus. Controllers
 * without a stored entry get a profile at once in multiplayer, but wait in pending_controllers in
 * single player until assign_pending_controller_profiles runs.
 */
#include "mavleninput/events.h"
#include "mavleninput/frontend.h"
#include "mavleninput/players.h"
#include "mavleninput/state.h"

#include <mavlen_core/game_status.h>
#include <mavlen/start.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace mavleninput {
namespace {

constexpr float standard_gravity = 9.80665f;
constexpr float radians_to_degrees = 57.29578f;

bool quit_requested = false;
bool mod_menu_refreshed = false;
std::vector<std::u16string> dropped_files;
// Keyed by identity hash, so plugging in the same controller twice before assignment leaves one
// entry.
std::unordered_map<std::uint64_t, ControllerIdentity> pending_controllers;

std::u16string utf8_to_utf16(const char* text) {
    std::u16string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        char32_t c = *p;
        int extra = 0;
        if (c >= 0xF0) {
            c &= 0x07;
            extra = 3;
        } else if (c >= 0xE0) {
            c &= 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            c &= 0x1F;
            extra = 1;
        } else if (c >= 0x80) {
            c = 0xFFFD;  // a stray continuation byte
        }
        // The lead byte is consumed before its continuation bytes are checked, so a malformed
        // sequence still advances and the loop ends.
        ++p;
        for (int i = 0; i < extra; ++i) {
            // A byte that is not a continuation is left unread and starts the next character. The
            // terminating zero fails this test too, so a truncated sequence cannot run past the
            // end of the text.
            if ((*p & 0xC0) != 0x80) {
                c = 0xFFFD;
                break;
            }
            c = (c << 6) | (*p & 0x3F);
            ++p;
        }
        if (c >= 0x10000 && c <= 0x10FFFF) {
            // Code points above 0xFFFF need a surrogate pair. For 0x1F600 the remainder is 0xF600:
            // its top bits 0x3D give 0xD83D and its low ten bits 0x200 give 0xDE00.
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else if (c > 0x10FFFF) {
            out += char16_t(0xFFFD);
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

// For these menu inputs the capture ignores D-pad buttons and all axis motion, and goes on waiting
// for another button.
bool is_capture_refusing_directions(int input) {
    return input == TOGGLE_MENU || input == ACCEPT_MENU || input == APPLY_MENU;
}

void handle_key_down(const SDL_Event& event) {
    Frontend& f = frontend();
    // Key repeats pass only while a context captures input; otherwise a held F11 would keep
    // toggling fullscreen.
    if (event.key.repeat != 0 && !f.is_context_capturing_input()) return;
    const std::int32_t scancode = event.key.keysym.scancode;
    const std::uint32_t modifiers = event.key.keysym.mod;
    const bool alt_enter = is_alt_enter(scancode, modifiers);
    if (scancode == SDL_SCANCODE_F11 || alt_enter) f.toggle_fullscreen();
    // A capture swallows the key even when it waits for a controller, so typing cannot move the
    // menu behind it. Escape cancels for either device.
    if (is_scanning_input()) {
        if (scancode == SDL_SCANCODE_ESCAPE) {
            stop_scanning_input();
        } else if (get_scanning_device() == Keyboard) {
            finish_scanning_input({1, scancode});
        }
        return;
    }
    // Alt+Enter has already toggled fullscreen and must not also reach the UI as an Enter press.
    if (!alt_enter) forward_event_to_ui(event);
}

void handle_button_down(const SDL_Event& event) {
    const std::int32_t which = event.cbutton.which;
    // Controllers that are not being scanned keep driving the UI during a capture.
    if (!is_scanning_input() || !is_scanning_controller(which)) {
        forward_event_to_ui(event);
        return;
    }
    const std::int32_t button = event.cbutton.button;
    // A button bound to the menu toggle of the controller profile that the
    // capture writes to cancels it, as Escape does on the keyboard. Only
    // button bindings compare with a button.
    const int profile = get_player_profile(get_scanning_player(), Controller);
    for (int slot = 0; slot < 2; ++slot) {
        const InputField binding = get_input_binding(profile, TOGGLE_MENU, slot);
        if (binding.input_type == std::uint32_t(InputType::ControllerDigital) && binding.input_id == button) {
            stop_scanning_input();
            return;
        }
    }
    if (is_capture_refusing_directions(get_scanning_game_input()) && button >= SDL_CONTROLLER_BUTTON_DPAD_UP &&
        button <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT) {
        return;
    }
    finish_scanning_input({3, button});
}

void handle_axis_motion(const SDL_Event& event) {
    const std::int32_t which = event.caxis.which;
    if (!is_scanning_input() || !is_scanning_controller(which)) {
        forward_event_to_ui(event);
        return;
    }
    if (is_capture_refusing_directions(get_scanning_game_input())) return;
    // Scales the signed 16-bit value to -1 up to just under 1. A deflection must exceed half
    // travel, so 16384, exactly 0.5, is still ignored and stick drift cannot end a capture.
    const float v = float(event.caxis.value) * (1.0f / 32768.0f);
    const std::int32_t axis = event.caxis.axis;
    std::int32_t id = 0;
    if (v > 0.5f) {
        // Axis ids are one-based and carry the direction in their sign, since axis 0 could not be
        // negated. Axis 1 at -20000 scales to about -0.61 and becomes id -2.
        id = axis + 1;
    } else if (v < -0.5f) {
        id = -(axis + 1);
    } else {
        return;
    }
    SDL_Event deflected{};
    deflected.type = SDL_USEREVENT;
    deflected.user.code = axis;
    // Queued directly, because forward_event_to_ui could drop it. It tells the UI which axis is
    // now deflected.
    frontend().queue_event(deflected);
    finish_scanning_input({4, id});
}

void handle_controller_added(const SDL_Event& event) {
    // SDL passes a device index when a controller is added but an instance ID when one is removed,
    // so the two numbers cannot be compared.
    const int device_index = event.cdevice.which;
    SDL_GameController* controller = SDL_GameControllerOpen(device_index);
    std::printf("Controller added: %d\n", device_index);
    // A controller that did not open is neither tracked nor given a profile.
    if (controller == nullptr) return;
    SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
    std::printf("  Instance ID: %d\n", SDL_JoystickInstanceID(joystick));
    const char* path = SDL_JoystickPath(joystick);
    std::printf("  Path: %s\n", path ? path : "");
    add_controller(controller);
    // The motion step needs gyro and accelerometer together, so a controller with only one of them
    // has neither enabled.
    if (SDL_GameControllerHasSensor(controller, SDL_SENSOR_GYRO) &&
        SDL_GameControllerHasSensor(controller, SDL_SENSOR_ACCEL)) {
        SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_GYRO, SDL_TRUE);
        SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_ACCEL, SDL_TRUE);
    }
    const ControllerIdentity identity = get_controller_identity(controller);
    // A known identity keeps the profile it was given before.
    if (find_controller_entry(identity) >= 0) return;
    if (is_single_player()) {
        pending_controllers[identity.hash] = identity;
    } else {
        set_controller_profile(identity, get_or_create_controller_profile(identity));
    }
}

void handle_controller_removed(const SDL_Event& event) {
    const std::int32_t which = event.cdevice.which;
    std::printf("Controller removed: %d\n", which);
    // The record and the open list let go of the handle first, so no read can
    // still use it when it is closed.
    if (SDL_GameController* handle = remove_controller(which)) SDL_GameControllerClose(handle);
}

void handle_sensor(const SDL_Event& event) {
    ControllerState& state = get_controller_state(event.csensor.which);
    const float* data = event.csensor.data;
    if (event.csensor.sensor == SDL_SENSOR_ACCEL) {
        // SDL reports m/s²; dividing by standard gravity gives g, so a controller at rest reads a
        // length of about 1. The value is kept until a gyro event uses it.
        for (int i = 0; i < 3; ++i) state.accel[i] = data[i] / standard_gravity;
    } else if (event.csensor.sensor == SDL_SENSOR_GYRO) {
        const float g[3] = {data[0] * radians_to_degrees, data[1] * radians_to_degrees, data[2] * radians_to_degrees};
        // Timestamps are in milliseconds, and the unsigned subtraction survives their wrap: from
        // 0xFFFFFFF0 to 0x0C gives 28, or 0.028 s.
        const float dt = float(std::uint32_t(event.csensor.timestamp - state.last_gyro_time)) * 0.001f;
        state.motion.process_motion(g[0], g[1], g[2], state.accel[0], state.accel[1], state.accel[2], dt);
        state.last_gyro_time = event.csensor.timestamp;
        const Vec3 c = state.motion.calibrated_gyro;
        const float calibrated[3] = {c.x, c.y, c.z};
        float pitch = 0.0f, yaw = 0.0f;
        gyro_to_player_space(calibrated, state.motion.orientation.gravity.y, state.motion.orientation.gravity.z,
                             &pitch, &yaw);
        add_gyro_delta(event.csensor.which, pitch, yaw);
    }
}

void update_mouse_mode() {
    Frontend& f = frontend();
    // Relative mode hides the cursor and confines the mouse to the window, so it needs a started
    // game, enabled game input and a non-zero mouse sensitivity. If one condition fails the mouse
    // is released.
    const bool relative = f.has_mouse_sensitivity_option() && f.get_mouse_sensitivity() != 0.0 &&
                          !game_input_disabled() && mavlen::is_game_started();
    SDL_ShowCursor(!relative && f.is_mouse_active() ? SDL_ENABLE : SDL_DISABLE);
    SDL_SetRelativeMouseMode(relative ? SDL_TRUE : SDL_FALSE);
}

} // namespace

void gyro_to_player_space(const float gyro[3], float gravity_y, float gravity_z, float* pitch, float* yaw) {
    *pitch = gyro[0];
    const float t = gravity_y * gyro[1] + gravity_z * gyro[2];
    // Turning about the gravity axis counts in full, whichever way the controller is tilted. The
    // 1.41 factor, about the square root of 2, keeps full speed up to roughly 45 degrees off that
    // axis, then fades to zero. With gravity_y -1, gravity_z 0 and gyro {0, 30, 0}, t is -30, the
    // limit 42.3 and yaw 30.
    const float magnitude = std::min(std::sqrt(gyro[1] * gyro[1] + gyro[2] * gyro[2]), std::abs(t) * 1.41f);
    *yaw = t > 0.0f ? -magnitude : magnitude;
}

void forward_event_to_ui(const SDL_Event& event) {
    if (menu_input_blocked() || scanning_just_finished()) return;
    frontend().queue_event(event);
}

int get_or_create_controller_profile(const ControllerIdentity& identity) {
    const std::string key = get_controller_profile_key(identity);
    int index = find_input_profile(key);
    if (index == -1) {
        index = add_input_profile(key, "Controller", Controller, false);
        // Only a new profile is reset; one found by key keeps the user's bindings.
        reset_profile_bindings(index, Controller);
    }
    return index;
}

void assign_pending_controller_profiles() {
    for (const auto& [hash, identity] : pending_controllers)
        set_controller_profile(identity, get_or_create_controller_profile(identity));
    pending_controllers.clear();
}

std::size_t pending_controller_count() { return pending_controllers.size(); }
const std::vector<std::u16string>& get_dropped_files() { return dropped_files; }

bool handle_sdl_event(const SDL_Event& event) {
    Frontend& f = frontend();
    switch (event.type) {
    case SDL_QUIT:
        // Before a game starts there is nothing to confirm, so the program quits at once.
        // Afterwards the player is asked, and the mouse is activated to answer the prompt.
        if (!mavlen::is_game_started()) {
            f.before_quit();
            mavlen::quit();
            return true;
        }
        f.open_quit_game_prompt();
        f.activate_mouse();
        break;
    case SDL_KEYDOWN: handle_key_down(event); break;
    case SDL_MOUSEMOTION:
        // Motion is not added to the game's delta while game input is disabled, but the UI still
        // gets the event.
        if (!game_input_disabled()) add_mouse_delta(float(event.motion.xrel), float(event.motion.yrel));
        forward_event_to_ui(event);
        break;
    case SDL_CONTROLLERAXISMOTION: handle_axis_motion(event); break;
    case SDL_CONTROLLERBUTTONDOWN: handle_button_down(event); break;
    // Releases skip the filter in forward_event_to_ui, so a button pressed before the menus were
    // blocked does not stay held in the UI.
    case SDL_CONTROLLERBUTTONUP: f.queue_event(event); break;
    case SDL_CONTROLLERDEVICEADDED: handle_controller_added(event); break;
    case SDL_CONTROLLERDEVICEREMOVED: handle_controller_removed(event); break;
    case SDL_CONTROLLERSENSORUPDATE: handle_sensor(event); break;
    case SDL_DROPFILE:
        if (event.drop.file != nullptr) {
            // The path is converted first, because SDL2 hands the string to the application, which
            // must free it.
            dropped_files.push_back(utf8_to_utf16(event.drop.file));
            SDL_free(event.drop.file);
        }
        break;
    // The list is cleared when a drop begins, not when it completes, so get_dropped_files still
    // returns the last drop afterwards.
    case SDL_DROPBEGIN: dropped_files.clear(); break;
    case SDL_DROPCOMPLETE: f.drop_files(dropped_files); break;
    default: forward_event_to_ui(event); break;
    }
    handle_assignment_event(event);
    return false;
}

void handle_sdl_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (quit_requested) break;
        quit_requested = handle_sdl_event(event);
        update_mouse_mode();
    }
    // The flag lasts until the whole queue is drained, so events queued behind the captured press
    // cannot act on the menu.
    clear_scanning_just_finished();
    // Runs once, on the first call after the game has started.
    if (!mod_menu_refreshed && mavlen::is_game_started()) {
        mod_menu_refreshed = true;
        frontend().queue_mod_menu_update();
    }
}

void reset_events_for_test() {
    quit_requested = false;
    mod_menu_refreshed = false;
    dropped_files.clear();
    pending_controllers.clear();
}

} // namespace mavleninput
