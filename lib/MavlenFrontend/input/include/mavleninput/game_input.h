#pragma once
// The vocabulary of the input library: the 24 game inputs, the binding of one
// input to a key, button or axis direction, device kinds, the per-input tables
// the menus show, prompt-font glyphs and the default mappings.
#include <cstdint>
#include <string>
#include <vector>

namespace mavleninput {

enum GameInput : std::int32_t {
    Y_AXIS_POS = 0,
    Y_AXIS_NEG,
    X_AXIS_NEG,
    X_AXIS_POS,
    A,
    B,
    Z,
    L,
    R,
    START,
    C_UP,
    C_DOWN,
    C_LEFT,
    C_RIGHT,
    DPAD_UP,
    DPAD_DOWN,
    DPAD_LEFT,
    DPAD_RIGHT,
    TOGGLE_MENU,
    ACCEPT_MENU,
    BACK_MENU,
    APPLY_MENU,
    TAB_LEFT_MENU,
    TAB_RIGHT_MENU,
    COUNT  // also "no input"
};
constexpr int game_input_count = 24;

enum class InputType : std::uint32_t {
    None = 0,
    Keyboard = 1,  // id: SDL scancode
    Reserved = 2,  // never produced; reads as released
    ControllerDigital = 3,  // id: SDL game-controller button 0 to 20
    ControllerAnalog = 4,   // id: +(axis + 1) or -(axis + 1)
};

struct InputField {
    std::uint32_t input_type = 0;
    std::int32_t input_id = 0;
    bool operator==(const InputField&) const = default;
};

// Device kind of a profile, player or capture.
enum InputDevice : std::int32_t { Controller = 0, Keyboard = 1, NoDevice = 2 };

// N64 button bit of a game input, 0 for the stick and menu inputs.
std::uint16_t n64_button_bit(int input);

// Table accessors throw std::out_of_range for an input outside 0 to 23.
const std::string& get_game_input_name(int input);
void set_game_input_name(int input, std::string name);
const std::string& get_game_input_description(int input);
void set_game_input_description(int input, std::string description);
const std::string& get_game_input_enum_name(int input);
bool is_game_input_disabled(int input);
void set_game_input_disabled(int input, bool disabled);
bool is_menu_input(int input);
bool is_clearable_input(int input);

// UTF-8 text for the prompt font; "UNKNOWN" for what it cannot name.
std::string get_binding_glyph(const InputField& binding);
std::string get_key_glyph(std::int32_t scancode);
std::string get_button_glyph(std::int32_t button);
std::string get_axis_glyph(std::int32_t id);

// JSON names of device kinds: 1 is "Keyboard", everything else "Controller".
const char* input_device_name(std::int32_t device);
std::int32_t input_device_from_name(const std::string& name);

// Default bindings of a device kind (0 controller, 1 keyboard). The first read
// freezes both tables; the setters then throw std::runtime_error.
const std::vector<InputField>& get_default_mapping(std::int32_t device, int input);
void set_default_mapping(int input, const std::vector<InputField>& bindings);
void set_default_keyboard_mapping(int input, const std::vector<InputField>& bindings);

} // namespace mavleninput
