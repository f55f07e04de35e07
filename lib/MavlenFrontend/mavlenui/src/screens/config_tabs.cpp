/*
 * Defines the standard tabs of the config modal and typed getters for their options. The general
 * and sound tabs are configs filled with options here, while the controls and mods tabs register
 * functions that create their page under a given parent. Creating the general or sound config sets
 * a flag, and its getter throws until that flag is set, so these tabs must be created before their
 * options are read. The getters look a value up by id on each call and keep no copy, so a changed
 * setting is seen at the next read.
 */
#include "mavlenui/screens/config_modal.h"

#include "mavleninput/players.h"
#include "mavlenui/elements/modal.h"
#include "mavlenui/screens/controls_page.h"
#include "mavlenui/screens/mod_menu.h"

#include <stdexcept>
#include <variant>

namespace mavlenui::config {
namespace {

using mavlen::config::Config;
using mavlen::config::OptionValue;

// Record that the create function has run, so that a read made too early fails with a message
// naming the function to call.
bool general_created = false;
bool sound_created = false;

// The numbers are the stored values, not just positions: get_background_input_enabled() compares
// with 1, so On must stay 1.
const mavlen::config::EnumOptionList& off_on() {
    static const mavlen::config::EnumOptionList list = {{0, "Off", "Off"}, {1, "On", "On"}};
    return list;
}

// std::get throws std::bad_variant_access when the option holds another type, so T has to match
// the kind of option: bool for a toggle, double for a percentage, uint32_t for an enum.
template <typename T>
T read_as(Config& config, const std::string& id) {
    return std::get<T>(config.get_option_value(id));
}

} // namespace

// Used both when an option is added and when it is read, so the two sides cannot drift apart in
// spelling.
const char* const gyro_sensitivity_id = "gyro_sensitivity";
const char* const mouse_sensitivity_id = "mouse_sensitivity";
const char* const joystick_deadzone_id = "joystick_deadzone";
const char* const background_input_mode_id = "background_input_mode";

// Rumble, gyro and mouse options are added just when their flag in options is set. The
// has_..._option() functions later ask the config itself, so the flags need not be kept.
Config& create_general_tab(const GeneralTabOptions& options, const std::string& name) {
    general_created = true;
    Config& c = create_config_tab(name, "general", false);
    c.add_bool_option("debug_mode", "Debug Mode", "Enables debugging features.", false, true);
    if (options.has_rumble_strength)
        c.add_percent_option("rumble_strength", "Rumble Strength",
                             "Controls the strength of rumble when using a controller that supports it. <b>Setting "
                             "this to zero will disable rumble.</b>",
                             25);
    if (options.has_gyro_sensitivity)
        c.add_percent_option(gyro_sensitivity_id, "Gyro Sensitivity",
                             "Controls the sensitivity of gyro aiming when using items in first person for "
                             "controllers that support it.<b>Setting this to zero will disable gyro.</b><br /><br "
                             "/><b>Note: To recalibrate controller gyro, set the controller down on a still, flat "
                             "surface for 5 seconds.</b>",
                             25);
    // Starts at 50 where the platform prefers fullscreen and at 0 elsewhere, which leaves mouse
    // aiming off until the user raises it.
    if (options.has_mouse_sensitivity)
        c.add_percent_option(mouse_sensitivity_id, "Mouse Sensitivity",
                             "Controls the sensitivity of mouse aiming when using items in first person. <b>Setting "
                             "this to zero will disable mouse aiming.</b><br /><br /><b>Note: This option does not "
                             "allow mouse buttons to activate items. Mouse aiming is intended to be used with inputs "
                             "that are mapped to mouse movement, such as gyro on Steam Deck.</b>",
                             platform_prefers_fullscreen() ? 50 : 0);
    c.add_percent_option(joystick_deadzone_id, "Joystick Deadzone", "Applies a deadzone to joystick inputs.", 5);
    // Starts as value 1, On, so controller input in the background is read until the user turns it
    // off.
    c.add_enum_option(background_input_mode_id, "Background Input Mode",
                      "Allows the game to read controller input when out of focus.<br/><b>This setting does not "
                      "affect keyboard input.</b>",
                      off_on(), 1);
    return c;
}

Config& create_sound_tab(const std::string& name) {
    sound_created = true;
    Config& c = create_config_tab(name, "sound", false);
    c.add_percent_option("main_volume", "Main Volume", "Controls the main volume of the game.", 100);
    return c;
}

// The close callback ends a running capture first and saves the controls after that, so edits made
// on the page are written when the tab closes.
void create_controls_tab(const std::string& name) {
    register_tab(
        name, "controls",
        [](ContextId context, Element* parent) { context.create_element<ConfigPageControls>(parent); }, {},
        [](TabCloseContext) {
            // A capture the page started must not outlive it.
            if (mavleninput::is_scanning_input()) mavleninput::stop_scanning_input();
            save_controls_reporting();
        });
}

void create_mods_tab(const std::string& name) {
    register_tab(
        name, "mods", [](ContextId context, Element* parent) { context.create_element<ModMenu>(parent); }, {}, {});
    // No menu exists yet, so this only matters to one made earlier.
    update_mod_list(false);
}

// Throws std::runtime_error until create_general_tab() has run. The general getters and the
// has_..._option() checks go through here and share that rule.
Config& get_general_config() {
    if (!general_created) throw std::runtime_error("General config has not been created yet. Call create_general_tab() first.");
    return get_config("general");
}

bool get_general_bool_option(const std::string& id) { return read_as<bool>(get_general_config(), id); }
double get_general_number_option(const std::string& id) { return read_as<double>(get_general_config(), id); }
uint32_t get_general_enum_option(const std::string& id) { return read_as<uint32_t>(get_general_config(), id); }
double get_sound_number_option(const std::string& id) { return read_as<double>(get_sound_config(), id); }

bool get_debug_mode_enabled() { return get_general_bool_option("debug_mode"); }
bool has_rumble_strength_option() { return get_general_config().has_option("rumble_strength"); }
// Has no fallback for a missing option, unlike the gyro and mouse getters. Use
// has_rumble_strength_option() to find out whether the option was added.
double get_rumble_strength() { return get_general_number_option("rumble_strength"); }
bool has_gyro_sensitivity_option() { return get_general_config().has_option(gyro_sensitivity_id); }
double get_gyro_sensitivity() {
    // Input and the natives read it unasked; without the option it is off.
    return has_gyro_sensitivity_option() ? get_general_number_option(gyro_sensitivity_id) : 0.0;
}
bool has_mouse_sensitivity_option() { return get_general_config().has_option(mouse_sensitivity_id); }
// Gives 0.0 when the option was not added, the same value that means disabled when the user picks
// it, so callers need no separate check.
double get_mouse_sensitivity() {
    return has_mouse_sensitivity_option() ? get_general_number_option(mouse_sensitivity_id) : 0.0;
}
double get_joystick_deadzone() { return get_general_number_option(joystick_deadzone_id); }
bool get_background_input_enabled() { return get_general_enum_option(background_input_mode_id) == 1; }

Config& get_sound_config() {
    if (!sound_created) throw std::runtime_error("sound config has not been created yet. Call create_sound_tab() first.");
    return get_config("sound");
}
double get_main_volume() { return get_sound_number_option("main_volume"); }

namespace detail {
// Makes the config getters throw again until the create functions have run once more. The configs
// themselves are not touched here.
void reset_tab_flags() { general_created = sound_created = false; }
} // namespace detail

} // namespace mavlenui::config
