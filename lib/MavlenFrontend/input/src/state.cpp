/*
 * Turns SDL's keyboard, controller, mouse and gyro state into N64 buttons and stick values, and
 * drives rumble the other way. poll_input publishes the keyboard state, lists the open controllers
 * and hands over the motion gathered since the last poll; get_n64_input then resolves a port's
 * profiles through the binding readers. In single player the readers combine all open controllers,
 * otherwise they use only the one in the player's committed slot. The input mutex guards the
 * controller map and list and is taken before the players and accumulator mutexes.
 */
#include "mavleninput/state.h"
#include "internal.h"
#include "mavleninput/frontend.h"
#include "mavleninput/players.h"
#include "mavleninput/profiles.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace mavleninput {
namespace {

// Maps SDL's axis range of -32768 to 32767 onto -1 to just under 1.
constexpr float axis_scale = 1.0f / 32768.0f;
constexpr float digital_threshold = 0.5f;
constexpr float rumble_ramp_up = 0.17f;
constexpr float rumble_decay_factor = 0.92f;
// The factor alone would only approach zero; subtracting a step as well lets the level reach it.
// From 1 the level falls to 0.91, then to 0.8272.
constexpr float rumble_decay_step = 0.01f;
constexpr double rumble_amplitude_scale = 65535.0;
// About 16.7 minutes, so the motor does not run out between updates; update_rumble replaces the
// value on each call, and an amplitude of 0 stops it.
constexpr Uint32 rumble_duration_ms = 1000000;

// SDL's own array, updated during the main thread's pump; single bytes are read
// as snapshots.
std::atomic<const Uint8*> key_state{nullptr};
std::atomic<int> key_state_length{0};
std::atomic<std::uint32_t> modifier_state{0};

std::mutex input_mutex;  // see detail::input_mutex
std::unordered_map<std::int32_t, ControllerState> controllers;  // nodes never move
// Rebuilt by each poll, so a new controller takes part in single player reads from the next poll
// on. Removal takes effect at once.
std::vector<SDL_GameController*> open_list;

std::mutex accumulator_mutex;
float mouse_delta[2] = {0.0f, 0.0f};
// Motion since the last poll gathers here; poll_input moves it to mouse_delta, which then keeps
// its value until the next poll.
float mouse_accum[2] = {0.0f, 0.0f};

std::atomic<bool> right_stick_suppressed{false};
// Touched only by update_rumble and the test reset, so it needs no atomics, unlike the requests,
// which set_rumble writes.
std::array<float, max_players> rumble_level{};
std::array<std::atomic<bool>, max_players> rumble_request{};

std::atomic<Frontend*> installed_frontend{nullptr};
Frontend default_frontend;

// Caller holds the input mutex.
float axis_value(SDL_GameController* controller, std::int32_t id, bool respect_suppression) {
    // The sign of the id is the direction and its size minus one the SDL axis; the offset lets
    // axis 0 have a negative side too. Id -3 reads the negative half of axis 2: a raw -16384
    // scales to -0.5 and is flipped to 0.5, while id 3 would give -0.5 and clamp to 0.
    const std::int32_t m = id < 0 ? -id : id;
    const int axis = m - 1;
    float v = float(SDL_GameControllerGetAxis(controller, SDL_GameControllerAxis(axis))) * axis_scale;
    if (id < 0) v = -v;
    // Axes 2 and 3 are the right stick in SDL's order.
    if (respect_suppression && right_stick_suppressed.load(std::memory_order_relaxed) && (axis == 2 || axis == 3)) {
        v = 0.0f;
    }
    return std::clamp(v, 0.0f, 1.0f);
}

float read_input_analog(int port, int profile, int input) {
    const InputField bindings[2] = {get_input_binding(profile, input, 0), get_input_binding(profile, input, 1)};
    return get_input_analog(port, bindings, 2);
}

} // namespace

// The name is qualified because, inside this function, a plain input_mutex would mean the function
// itself.
std::mutex& detail::input_mutex() { return mavleninput::input_mutex; }

void set_frontend(Frontend* f) { installed_frontend.store(f, std::memory_order_release); }
// Falls back to the default object, so callers never have to check for a missing frontend. The
// installed object is not owned here.
Frontend& frontend() {
    Frontend* f = installed_frontend.load(std::memory_order_acquire);
    return f ? *f : default_frontend;
}

void poll_input() {
    int length = 0;
    const Uint8* keys = SDL_GetKeyboardState(&length);
    key_state_length.store(length, std::memory_order_relaxed);
    // Stored after the length and with release, so a reader that sees the pointer also sees the
    // length that belongs to it.
    key_state.store(keys, std::memory_order_release);
    modifier_state.store(std::uint32_t(SDL_GetModState()), std::memory_order_relaxed);

    std::lock_guard lock(input_mutex);
    open_list.clear();
    // Entries can exist without a handle, because get_controller_state and add_gyro_delta create
    // them for ids they do not know.
    for (auto& [id, state] : controllers)
        if (state.controller != nullptr) open_list.push_back(state.controller);
    std::lock_guard aim(accumulator_mutex);
    for (auto& [id, state] : controllers) {
        // Moving the sum and zeroing it under the accumulator mutex means motion that arrives
        // meanwhile counts for the next poll and is neither lost nor counted twice.
        state.gyro_delta[0] = state.gyro_accum[0];
        state.gyro_delta[1] = state.gyro_accum[1];
        state.gyro_accum[0] = state.gyro_accum[1] = 0.0f;
    }
    mouse_delta[0] = mouse_accum[0];
    mouse_delta[1] = mouse_accum[1];
    mouse_accum[0] = mouse_accum[1] = 0.0f;
}

bool get_controller_button(int player, std::uint32_t button) {
    // SDL's last controller button has index 20, so larger values never reach the SDL call.
    if (button > 20) return false;
    std::lock_guard lock(input_mutex);
    if (is_single_player()) {
        for (SDL_GameController* c : open_list)
            if (SDL_GameControllerGetButton(c, SDL_GameControllerButton(button))) return true;
        return false;
    }
    // The input mutex stays held through the query, so the controller cannot be removed and closed
    // between reading the slot and using the handle.
    const PlayerSlot slot = get_player_slot(player, false);
    return slot.controller != nullptr && SDL_GameControllerGetButton(slot.controller, SDL_GameControllerButton(button));
}

float get_controller_axis(int player, std::int32_t axis_id, bool respect_suppression) {
    // Negated in 64 bits because the smallest 32-bit value has no positive counterpart. The range
    // check then limits ids to SDL's six axes and keeps the 32-bit negation in axis_value from
    // overflowing.
    const std::int64_t m = axis_id < 0 ? -std::int64_t(axis_id) : axis_id;
    if (m < 1 || m > 6) return 0.0f;
    std::lock_guard lock(input_mutex);
    if (is_single_player()) {
        float best = 0.0f;
        // The strongest deflection wins; values of several controllers are not added up.
        for (SDL_GameController* c : open_list) best = std::max(best, axis_value(c, axis_id, respect_suppression));
        return best;
    }
    const PlayerSlot slot = get_player_slot(player, false);
    return slot.controller ? axis_value(slot.controller, axis_id, respect_suppression) : 0.0f;
}

// KMOD_ALT covers the left and the right key. get_binding_analog reports Return as released in
// this case, so the combination does not reach the game as a bound key.
bool is_alt_enter(std::int32_t scancode, std::uint32_t modifiers) {
    return scancode == SDL_SCANCODE_RETURN && (modifiers & KMOD_ALT) != 0;
}

// Type 1 is a keyboard scancode, 3 a controller button and 4 a signed axis id. Other types,
// including the 0 of an unbound slot, read as 0.
float get_binding_analog(int player, const InputField& binding) {
    switch (binding.input_type) {
    case 1: {
        const Uint8* keys = key_state.load(std::memory_order_acquire);
        const int length = key_state_length.load(std::memory_order_relaxed);
        const std::int32_t id = binding.input_id;
        // The pointer is null until the first poll, and an id from a binding may lie outside SDL's
        // array.
        if (keys == nullptr || id < 0 || id >= length) return 0.0f;
        if (is_alt_enter(id, modifier_state.load(std::memory_order_relaxed))) return 0.0f;
        return keys[id] ? 1.0f : 0.0f;
    }
    case 3:
        // The sign is tested first, since a negative id would turn into a huge number in the
        // unsigned cast.
        return binding.input_id >= 0 && get_controller_button(player, std::uint32_t(binding.input_id)) ? 1.0f : 0.0f;
    case 4: return get_controller_axis(player, binding.input_id, true);
    default: return 0.0f;
    }
}

bool get_binding_digital(int player, const InputField& binding) {
    switch (binding.input_type) {
    case 1:
    case 3: return get_binding_analog(player, binding) != 0.0f;
    // An axis counts as pressed from half deflection; the nonzero test used for keys and buttons
    // would fire on the slightest drift.
    case 4: return get_controller_axis(player, binding.input_id, true) >= digital_threshold;
    default: return false;
    }
}

float get_input_analog(int player, const InputField* bindings, std::size_t count) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < count; ++i) sum += get_binding_analog(player, bindings[i]);
    // Two bindings at 0.7 and 0.6 add up to 1.3 and are cut to 1.
    return std::clamp(sum, 0.0f, 1.0f);
}

bool get_input_digital(int player, const InputField* bindings, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (get_binding_digital(player, bindings[i])) return true;
    return false;
}

// Only sets bits and never clears them, so the caller starts from 0 and can merge controller and
// keyboard in two calls.
void get_n64_buttons(int player, int profile, std::uint16_t& buttons) {
    if (profile < 0) return;
    // Relies on the button inputs being numbered without gaps from A to DPAD_RIGHT.
    for (int input = A; input <= DPAD_RIGHT; ++input) {
        const InputField bindings[2] = {get_input_binding(profile, input, 0), get_input_binding(profile, input, 1)};
        if (get_input_digital(player, bindings, 2)) buttons |= n64_button_bit(input);
    }
}

void apply_joystick_deadzone(float x, float y, float* out_x, float* out_y) {
    const float d = float(frontend().get_joystick_deadzone() / 100.0);
    auto apply = [d](float v) {
        // A deadzone of 100 % or more swallows the whole range.
        if (d >= 1.0f || d > std::abs(v)) return 0.0f;
        return v > 0.0f ? (v - d) / (1.0f - d) : (v + d) / (1.0f - d);
    };
    *out_x = apply(x);
    *out_y = apply(y);
}

bool get_n64_input(int port, std::uint16_t* buttons, float* x, float* y) {
    // While a menu captures input the port still reports success, but with a neutral pad, so held
    // buttons are released for the game.
    if (game_input_disabled()) {
        *buttons = 0;
        *x = *y = 0.0f;
        return true;
    }
    int c, k;
    if (is_single_player()) {
        c = get_sp_controller_profile();
        k = get_sp_keyboard_profile();
    } else {
        c = get_player_profile(port, Controller);
        k = get_player_profile(port, Keyboard);
    }
    std::uint16_t word = 0;
    get_n64_buttons(port, c, word);
    get_n64_buttons(port, k, word);
    float sx = 0.0f, sy = 0.0f;
    if (c >= 0) {
        sx = read_input_analog(port, c, X_AXIS_POS) - read_input_analog(port, c, X_AXIS_NEG);
        sy = read_input_analog(port, c, Y_AXIS_POS) - read_input_analog(port, c, Y_AXIS_NEG);
    }
    // Applied before the keyboard is added, so key values skip the deadzone. sx and sy go in by
    // value, so overwriting them through the pointers does not disturb the calculation.
    apply_joystick_deadzone(sx, sy, &sx, &sy);
    // Stick and keys together can reach 2 in one direction, hence the final clamp to -1 and 1.
    if (k >= 0) {
        sx += read_input_analog(port, k, X_AXIS_POS) - read_input_analog(port, k, X_AXIS_NEG);
        sy += read_input_analog(port, k, Y_AXIS_POS) - read_input_analog(port, k, Y_AXIS_NEG);
    }
    *buttons = word;
    *x = std::clamp(sx, -1.0f, 1.0f);
    *y = std::clamp(sy, -1.0f, 1.0f);
    return true;
}

// Each half of an axis reads 0 to 1, so the difference restores the signed value. Passing false
// ignores the suppression flag, so this still sees the right stick while bindings that use it read
// 0.
void get_right_analog(int player, float* x, float* y) {
    const float rx = get_controller_axis(player, 3, false) - get_controller_axis(player, -3, false);
    const float ry = get_controller_axis(player, 4, false) - get_controller_axis(player, -4, false);
    apply_joystick_deadzone(rx, ry, x, y);
}

void set_right_analog_suppressed(bool suppressed) { right_stick_suppressed.store(suppressed); }

void get_gyro_deltas(int player, float* x, float* y) {
    const float s = float(frontend().get_gyro_sensitivity() / 100.0);
    float pitch = 0.0f, yaw = 0.0f;
    if (is_single_player()) {
        // Adds up the motion of all known controllers, in line with the other single player reads,
        // which accept any of them.
        std::lock_guard lock(input_mutex);
        for (const auto& [id, state] : controllers) {
            pitch += state.gyro_delta[0];
            yaw += state.gyro_delta[1];
        }
    } else {
        std::lock_guard lock(input_mutex);
        const PlayerSlot slot = get_player_slot(player, false);
        if (slot.controller == nullptr) {
            *x = *y = 0.0f;
            return;
        }
        const ControllerState& state =
            controllers[SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(slot.controller))];
        pitch = state.gyro_delta[0];
        yaw = state.gyro_delta[1];
    }
    *x = pitch * s;
    *y = yaw * s;
}

// Scales the motion of the last poll without using it up, so a second call before the next poll
// returns the same values.
void get_mouse_deltas(float* x, float* y) {
    const float s = float(frontend().get_mouse_sensitivity() / 100.0);
    *x = mouse_delta[0] * s;
    *y = mouse_delta[1] * s;
}

bool game_input_disabled() { return frontend().is_context_capturing_input(); }
// Presses that claim a player slot or supply a binding should not also move the menu, so both
// states block it.
bool menu_input_blocked() { return assignment_waiting_for_players() || is_scanning_input(); }

// Eases the level at both ends: 0, 0.5 and 1 map to themselves, while 0.17 gives only about 0.077.
float smoothstep(float level) { return level * level * (3.0f - 2.0f * level); }

// The channel comes from the game's own pak record, so it is checked.
void set_rumble(int port, bool on) {
    if (port < 0 || port >= max_players) return;
    rumble_request[std::size_t(port)].store(on, std::memory_order_relaxed);
}

void update_rumble() {
    Frontend& f = frontend();
    if (!f.has_rumble_strength_option()) return;
    // In single player one level, that of port 0, drives all open controllers.
    const std::size_t n = is_single_player() ? 1 : std::size_t(std::min<std::uint64_t>(get_player_count(), max_players));
    if (n == 0) return;
    const double strength = f.get_rumble_strength();
    for (std::size_t i = 0; i < n; ++i) {
        float& level = rumble_level[i];
        if (rumble_request[i].load(std::memory_order_relaxed)) {
            // A held request takes six updates from 0 to full: five reach 0.85 and the sixth is
            // capped at 1.
            level = std::min(1.0f, level + rumble_ramp_up);
        } else {
            level = std::max(0.0f, level * rumble_decay_factor - rumble_decay_step);
        }
        const float s = smoothstep(level);
        // The strength is a percentage: 50 at full level gives 32767.5, which is cut to 32767.
        const Uint16 amplitude = Uint16(std::int64_t(strength * rumble_amplitude_scale / 100.0 * double(s)));
        std::lock_guard lock(input_mutex);
        auto send = [&](SDL_GameController* c) {
            SDL_Joystick* joystick = SDL_GameControllerGetJoystick(c);
            const auto it = controllers.find(SDL_JoystickInstanceID(joystick));
            if (it == controllers.end() || it->second.rumble_unsupported) return;
            if (SDL_JoystickRumble(joystick, 0, amplitude, rumble_duration_ms) != 0) {
                // After one failed call the controller is skipped until its entry is dropped by
                // remove_controller, so a device without rumble is not tried on every update.
                it->second.rumble_unsupported = true;
            }
        };
        if (is_single_player()) {
            for (SDL_GameController* c : open_list) send(c);
        } else {
            const PlayerSlot slot = get_player_slot(int(i), false);
            if (slot.controller != nullptr) send(slot.controller);
        }
    }
}

osmantle::input::DeviceInfo get_connected_device_info(int port) {
    // In single player the port number is not looked at, so all ports give the same answer.
    if (is_single_player() || is_valid_player(port, false)) return {1, 2};
    return {0, 0};
}

osmantle::input::InputCallbacks input_callbacks() {
    osmantle::input::InputCallbacks callbacks;
    callbacks.poll = poll_input;
    callbacks.read_controller = get_n64_input;
    callbacks.set_rumble = set_rumble;
    callbacks.device_info = get_connected_device_info;
    return callbacks;
}

void add_controller(SDL_GameController* controller) {
    const std::int32_t id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    std::lock_guard lock(input_mutex);
    // Only the handle is set, so an entry created earlier for the same id keeps its other state.
    controllers[id].controller = controller;
}

// Clears the handle from the map, the open list and both player tables under one lock, so later
// reads cannot pick it up. It is returned unclosed, which leaves closing it to the caller.
SDL_GameController* remove_controller(std::int32_t instance_id) {
    std::lock_guard lock(input_mutex);
    const auto it = controllers.find(instance_id);
    if (it == controllers.end()) return nullptr;
    SDL_GameController* handle = it->second.controller;
    controllers.erase(it);
    if (handle != nullptr) {
        std::erase(open_list, handle);
        detail::forget_player_controller(handle);
    }
    return handle;
}

SDL_GameController* get_controller_by_instance(std::int32_t instance_id) {
    std::lock_guard lock(input_mutex);
    const auto it = controllers.find(instance_id);
    return it == controllers.end() ? nullptr : it->second.controller;
}

// Creates an entry for an unknown id. The lock ends on return, so the reference is used without it
// and is valid only until that controller is removed.
ControllerState& get_controller_state(std::int32_t instance_id) {
    std::lock_guard lock(input_mutex);
    return controllers[instance_id];
}

void add_gyro_delta(std::int32_t instance_id, float pitch, float yaw) {
    std::lock_guard lock(input_mutex);
    ControllerState& state = controllers[instance_id];
    // Same order as in poll_input, input mutex first; taking them the other way round could
    // deadlock the two.
    std::lock_guard aim(accumulator_mutex);
    state.gyro_accum[0] += pitch;
    state.gyro_accum[1] += yaw;
}

void add_mouse_delta(float x, float y) {
    std::lock_guard aim(accumulator_mutex);
    mouse_accum[0] += x;
    mouse_accum[1] += y;
}

void reset_state_for_test() {
    std::lock_guard lock(input_mutex);
    controllers.clear();
    open_list.clear();
    std::lock_guard aim(accumulator_mutex);
    mouse_delta[0] = mouse_delta[1] = mouse_accum[0] = mouse_accum[1] = 0.0f;
    right_stick_suppressed = false;
    rumble_level.fill(0.0f);
    for (auto& r : rumble_request) r = false;
    key_state = nullptr;
    key_state_length = 0;
    modifier_state = 0;
}

} // namespace mavleninput
