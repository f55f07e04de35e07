#pragma once
// The live input state: open controllers, the keyboard snapshot, the reads
// that turn bindings into pressed states and analog values, the game's
// controller read, aiming deltas and rumble.
#include "mavleninput/game_input.h"
#include "mavleninput/motion.h"

#include <osmantle/callbacks.h>

#include <cstddef>
#include <cstdint>

struct _SDL_GameController;
typedef struct _SDL_GameController SDL_GameController;

namespace mavleninput {

struct ControllerState {
    SDL_GameController* controller = nullptr;
    float accel[3] = {0.0f, 0.0f, 0.0f};  // g
    MotionFilter motion;
    std::uint32_t last_gyro_time = 0;     // SDL milliseconds
    float gyro_delta[2] = {0.0f, 0.0f};   // pitch, yaw in degrees, up to the last poll
    float gyro_accum[2] = {0.0f, 0.0f};   // since the last poll
    bool rumble_unsupported = false;
};

// Runtime callbacks.
void poll_input();
bool get_n64_input(int port, std::uint16_t* buttons, float* x, float* y);
void set_rumble(int port, bool on);
void update_rumble();
// A standard controller with a rumble pak in single-player mode or for a
// committed player; nothing otherwise.
osmantle::input::DeviceInfo get_connected_device_info(int port);
// The input and per-VI callbacks as the runtime takes them.
osmantle::input::InputCallbacks input_callbacks();

bool get_controller_button(int player, std::uint32_t button);
float get_controller_axis(int player, std::int32_t axis_id, bool respect_suppression);
bool is_alt_enter(std::int32_t scancode, std::uint32_t modifiers);
float get_binding_analog(int player, const InputField& binding);
bool get_binding_digital(int player, const InputField& binding);
float get_input_analog(int player, const InputField* bindings, std::size_t count);
bool get_input_digital(int player, const InputField* bindings, std::size_t count);
void get_n64_buttons(int player, int profile, std::uint16_t& buttons);
void apply_joystick_deadzone(float x, float y, float* out_x, float* out_y);
void get_right_analog(int player, float* x, float* y);
void set_right_analog_suppressed(bool suppressed);
void get_gyro_deltas(int player, float* x, float* y);
void get_mouse_deltas(float* x, float* y);
bool game_input_disabled();
bool menu_input_blocked();
float smoothstep(float level);

// Controller registry, keyed by SDL joystick instance id.
void add_controller(SDL_GameController* controller);
// Erases the record and returns its handle (null when there was none); the
// open list drops it at once, so no read uses it after this returns.
SDL_GameController* remove_controller(std::int32_t instance_id);
SDL_GameController* get_controller_by_instance(std::int32_t instance_id);
ControllerState& get_controller_state(std::int32_t instance_id);
void add_gyro_delta(std::int32_t instance_id, float pitch, float yaw);
void add_mouse_delta(float x, float y);

// Empties the registry and the aiming and rumble state; for tests only.
void reset_state_for_test();

} // namespace mavleninput
