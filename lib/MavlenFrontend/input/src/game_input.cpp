/*
 * Holds the per-input tables for names, descriptions, N64 button bits and default bindings, and
 * turns bindings into glyph strings for display. Tables are indexed by game input number, and most
 * accessors pass that number through checked, which throws when it is out of range. Default
 * bindings can be replaced only until get_default_mapping is first called; after that the setters
 * throw. Glyph lookups do not throw but return "UNKNOWN" for ids they have no entry for.
 */
#include "mavleninput/game_input.h"

#include <array>
#include <atomic>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace mavleninput {
namespace {

// The entry order must match the game input numbering, as must that of the other arrays of
// game_input_count entries below. A missing entry would shift the later ones without a compile
// error.
constexpr std::array<const char*, game_input_count> enum_names = {
    "Y_AXIS_POS", "Y_AXIS_NEG", "X_AXIS_NEG", "X_AXIS_POS", "A",          "B",           "Z",         "L",
    "R",          "START",      "C_UP",       "C_DOWN",     "C_LEFT",     "C_RIGHT",     "DPAD_UP",   "DPAD_DOWN",
    "DPAD_LEFT",  "DPAD_RIGHT", "TOGGLE_MENU", "ACCEPT_MENU", "BACK_MENU", "APPLY_MENU", "TAB_LEFT_MENU",
    "TAB_RIGHT_MENU"};

// Stick directions and menu inputs have no button bit and hold 0, so combining them into a button
// mask changes nothing.
constexpr std::array<std::uint16_t, game_input_count> n64_bits = {
    0,      0,      0,      0,      0x8000, 0x4000, 0x2000, 0x0020, 0x0010, 0x1000, 0x0008, 0x0004,
    0x0002, 0x0001, 0x0800, 0x0400, 0x0200, 0x0100, 0,      0,      0,      0,      0,      0};

std::array<std::string, game_input_count> make_enum_names() {
    std::array<std::string, game_input_count> out;
    for (int i = 0; i < game_input_count; ++i) out[std::size_t(i)] = enum_names[std::size_t(i)];
    return out;
}
// Built once as strings because get_game_input_enum_name returns a reference, which needs an
// object that outlives the call.
const std::array<std::string, game_input_count> enum_name_strings = make_enum_names();

std::array<std::string, game_input_count> display_names = {
    "Up",        "Down",       "Left",         "Right",       "A",           "B",          "Z",
    "L",         "R",          "Start",        "C Up",        "C Down",      "C Left",     "C Right",
    "D-Pad Up",  "D-Pad Down", "D-Pad Left",   "D-Pad Right", "Toggle Menu", "Accept (Menu)",
    "Back (Menu)", "Apply (Menu)", "Tab Left (Menu)", "Tab Right (Menu)"};

std::array<std::string, game_input_count> descriptions = {
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    "Open or close this configuration menu from in game.",
    "In the mavlen interface, performs the action for the currently highlighted item. Like pressing a button, "
    "or toggling a switch.",
    "In the mavlen interface, returns to the header or backs out to a previous menu.",
    "In the mavlen interface, if changes are made to a configuration that requires applying your settings, this "
    "will apply the current changes.",
    "In the mavlen interface, switches the active tab to the one on the left of the current tab.",
    "In the mavlen interface, switches the active tab to the one on the right of the current tab."};

std::unordered_set<int> disabled_inputs;

std::size_t checked(int input) {
    // Tested before the cast, since a negative number would turn into a huge index.
    if (input < 0 || input >= game_input_count) throw std::out_of_range("game input out of range");
    return std::size_t(input);
}

// Code point to UTF-8.
std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits. 0x2460 splits into 0x2, 0x11 and 0x20 and becomes E2
        // 91 A0.
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

std::unordered_map<std::int32_t, std::string> make_key_glyphs() {
    std::unordered_map<std::int32_t, std::string> g;
    for (int i = 0; i < 26; ++i) g[4 + i] = utf8(char32_t(0xFF21 + i));
    for (int i = 0; i < 9; ++i) g[30 + i] = utf8(char32_t(0xFF11 + i));
    // Scancode 39 follows the run 30 to 38, but its code point comes just before that run's first
    // one, so it cannot join the loop.
    g[39] = utf8(0xFF10);
    for (int i = 0; i < 12; ++i) g[58 + i] = utf8(char32_t(0x2460 + i));
    // These keys get plain text instead of a symbol: scancode 104 gives "F13" and 115 gives "F24".
    for (int i = 0; i < 12; ++i) g[104 + i] = "F" + std::to_string(13 + i);
    const std::pair<std::int32_t, char32_t> singles[] = {
        {40, 0x242E}, {41, 0x242F}, {42, 0x242D}, {43, 0x242B}, {44, 0x243A}, {57, 0x242C}, {70, 0x2430},
        {71, 0x2431}, {72, 0x2432}, {83, 0x2433}, {73, 0x2434}, {74, 0x2435}, {75, 0x2436}, {76, 0x2437},
        {77, 0x2438}, {78, 0x2439}, {79, 0x23F5}, {80, 0x23F4}, {81, 0x23F7}, {82, 0x23F6}};
    for (const auto& [scancode, code] : singles) g[scancode] = utf8(code);
    // The left and right keys share one symbol, and the letter in front tells them apart.
    g[225] = "L" + utf8(0x2429);
    g[229] = "R" + utf8(0x2429);
    return g;
}
const std::unordered_map<std::int32_t, std::string> key_glyphs = make_key_glyphs();

constexpr char32_t button_codes[21] = {0x21A7, 0x21A6, 0x21A4, 0x21A5, 0x21FA, 0x21F9, 0x21FB,
                                       0x21BA, 0x21BB, 0x2198, 0x2199, 0x219F, 0x21A1, 0x219E,
                                       0x21A0, 0x21E5, 0x2276, 0x2277, 0x2278, 0x2279, 0x21E7};
// The row is the axis number, the column its direction: 0 for positive, 1 for negative.
constexpr char32_t axis_codes[6][2] = {{0x21C0, 0x21BC}, {0x21C2, 0x21BE}, {0x21C1, 0x21BD},
                                       {0x21C3, 0x21BF}, {0x2196, 0x21DC}, {0x2197, 0x21DD}};

using Mapping = std::unordered_map<int, std::vector<InputField>>;

// These helpers fix the input type numbers: 1 for a key, 3 for a controller button, 4 for an axis.
// The captures in events.cpp write the same numbers and get_binding_glyph switches on them.
InputField key(std::int32_t scancode) { return {1, scancode}; }
InputField button(std::int32_t b) { return {3, b}; }
InputField axis(std::int32_t id) { return {4, id}; }

Mapping make_keyboard_defaults() {
    // Position in this list is the game input number, so entries must not be reordered. Scancode
    // 40 appears twice, for START and ACCEPT_MENU: one key may serve a game input and a menu
    // input.
    const std::int32_t keys[game_input_count] = {26, 22, 4,  7,  44, 225, 20, 8,  21, 40, 82,  81,
                                                 80, 79, 12, 14, 13, 15,  41, 40, 106, 9, 107, 108};
    Mapping m;
    for (int i = 0; i < game_input_count; ++i) m[i] = {key(keys[i])};
    return m;
}

Mapping make_controller_defaults() {
    // Axis ids are the one-based signed form that handle_axis_motion builds. SDL's vertical stick
    // axes are negative when pushed up, which is why Y_AXIS_POS takes -2 and C_UP takes -4. No
    // input has more than two bindings, matching the two slots that the capture code looks
    // through.
    return Mapping{
        {Y_AXIS_POS, {axis(-2)}},
        {Y_AXIS_NEG, {axis(2)}},
        {X_AXIS_NEG, {axis(-1)}},
        {X_AXIS_POS, {axis(1)}},
        {A, {button(0)}},
        {B, {button(2)}},
        {Z, {axis(5)}},
        {L, {button(9)}},
        {R, {axis(6)}},
        {START, {button(6)}},
        {C_UP, {axis(-4), button(8)}},
        {C_DOWN, {axis(4), button(10)}},
        {C_LEFT, {axis(-3), button(3)}},
        {C_RIGHT, {axis(3), button(1)}},
        {DPAD_UP, {button(11)}},
        {DPAD_DOWN, {button(12)}},
        {DPAD_LEFT, {button(13)}},
        {DPAD_RIGHT, {button(14)}},
        {TOGGLE_MENU, {button(4)}},
        {ACCEPT_MENU, {button(0)}},
        {BACK_MENU, {button(2)}},
        {APPLY_MENU, {button(3), button(6)}},
        {TAB_LEFT_MENU, {button(9)}},
        {TAB_RIGHT_MENU, {button(10)}},
    };
}

Mapping keyboard_defaults = make_keyboard_defaults();
Mapping controller_defaults = make_controller_defaults();
// Set by the first read: from then on the tables never change, so readers on
// any thread need no lock.
std::atomic<bool> defaults_used{false};
// get_default_mapping returns a reference, so its empty result must be an object that stays alive.
const std::vector<InputField> no_bindings;

void set_default(Mapping& table, int input, const std::vector<InputField>& bindings) {
    // Throws instead of ignoring the call, so a default set too late is noticed. Changing a vector
    // now could also invalidate a reference that a reader still holds.
    if (defaults_used.load(std::memory_order_acquire)) {
        throw std::runtime_error("Cannot set default mapping after it has been used.");
    }
    table[input] = bindings;
}

} // namespace

std::uint16_t n64_button_bit(int input) { return n64_bits.at(std::size_t(checked(input))); }

const std::string& get_game_input_name(int input) { return display_names.at(checked(input)); }
void set_game_input_name(int input, std::string name) { display_names.at(checked(input)) = std::move(name); }
const std::string& get_game_input_description(int input) { return descriptions.at(checked(input)); }
void set_game_input_description(int input, std::string description) {
    descriptions.at(checked(input)) = std::move(description);
}
const std::string& get_game_input_enum_name(int input) { return enum_name_strings.at(checked(input)); }
bool is_game_input_disabled(int input) { return disabled_inputs.contains(int(checked(input))); }
void set_game_input_disabled(int input, bool disabled) {
    // Called only for its range check, so a bad number throws before the set is touched.
    checked(input);
    if (disabled) {
        disabled_inputs.insert(input);
    } else {
        disabled_inputs.erase(input);
    }
}
// Relies on the menu inputs being numbered without gaps from TOGGLE_MENU to TAB_RIGHT_MENU. It
// does not throw on numbers outside the range but returns false.
bool is_menu_input(int input) { return input >= TOGGLE_MENU && input <= TAB_RIGHT_MENU; }
// With no binding for these two the player could not open the menu or pick anything in it to
// restore one.
bool is_clearable_input(int input) { return input != TOGGLE_MENU && input != ACCEPT_MENU; }

std::string get_key_glyph(std::int32_t scancode) {
    const auto it = key_glyphs.find(scancode);
    return it == key_glyphs.end() ? "UNKNOWN" : it->second;
}

std::string get_button_glyph(std::int32_t b) {
    if (b < 0 || b > 20) return "UNKNOWN";
    return utf8(button_codes[b]);
}

std::string get_axis_glyph(std::int32_t id) {
    // Widened to 64 bits because negating the smallest 32-bit value would overflow.
    const std::int64_t magnitude = id < 0 ? -std::int64_t(id) : id;
    if (magnitude < 1 || magnitude > 6) return "UNKNOWN";
    // Zero was rejected above, so id < 1 means negative here. Id -2 reads row 1, column 1.
    return utf8(axis_codes[magnitude - 1][id < 1 ? 1 : 0]);
}

std::string get_binding_glyph(const InputField& binding) {
    switch (binding.input_type) {
    // Type 0 is an empty slot and shows as nothing, while a type without a case shows as
    // "UNKNOWN".
    case 0: return "";
    case 1: return get_key_glyph(binding.input_id);
    case 3: return get_button_glyph(binding.input_id);
    case 4: return get_axis_glyph(binding.input_id);
    default: return "UNKNOWN";
    }
}

const char* input_device_name(std::int32_t device) { return device == Keyboard ? "Keyboard" : "Controller"; }
// Any text other than "Keyboard" counts as the controller, mirroring input_device_name, which
// calls every device but the keyboard "Controller".
std::int32_t input_device_from_name(const std::string& name) { return name == "Keyboard" ? Keyboard : Controller; }

const std::vector<InputField>& get_default_mapping(std::int32_t device, int input) {
    // Set before the lookup, so even a query for an unknown device or input freezes the defaults.
    // The release store pairs with the acquire load in set_default.
    defaults_used.store(true, std::memory_order_release);
    const Mapping* table = device == Keyboard ? &keyboard_defaults : device == Controller ? &controller_defaults : nullptr;
    if (table == nullptr) return no_bindings;
    const auto it = table->find(input);
    return it == table->end() ? no_bindings : it->second;
}

// Sets the controller's defaults; the keyboard has its own setter below. The new list replaces the
// old bindings and is not merged with them. Both must run before the first get_default_mapping.
void set_default_mapping(int input, const std::vector<InputField>& bindings) {
    set_default(controller_defaults, input, bindings);
}
void set_default_keyboard_mapping(int input, const std::vector<InputField>& bindings) {
    set_default(keyboard_defaults, input, bindings);
}

} // namespace mavleninput
