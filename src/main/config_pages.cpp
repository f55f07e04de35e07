/*
 * Declares the game's settings on the configuration pages and reads them back for the rest of the
 * port. create_config_pages runs first: it makes the folder and the tabs, adds the options, sets
 * the input defaults and descriptions, and ends with finalize, which loads the saved values. The
 * getters then look an option up by its key on each call, so they hold no state of their own. A
 * key in a getter has to match the one in the declaration, and the type it asks for has to match
 * the kind of option.
 */
#include "port/config_pages.h"

#include "mavlen/config_path.h"
#include "mavleninput/game_input.h"
#include "mavlenui/screens/config_modal.h"

#include <filesystem>
#include <variant>

namespace port {
namespace {

using mavlen::config::Config;
using mavlen::config::ConfigOptionEnumOption;
using mavlen::config::EnumOptionList;

const EnumOptionList& on_off() {
    // The values run against intuition: 1 is Off and 0 is On. Code that reads note_saving_mode or
    // analog_cam_mode must compare with these numbers and not treat the value as a truth value.
    static const EnumOptionList list = {{1, "Off", "Off"}, {0, "On", "On"}};
    return list;
}
const EnumOptionList& inversion() {
    // The values work as two bits, 1 for X and 2 for Y, so Invert Both is 1 + 2 = 3. Being saved
    // settings, the numbers should stay as they are.
    static const EnumOptionList list = {
        {0, "InvertNone", "None"}, {1, "InvertX", "Invert X"}, {2, "InvertY", "Invert Y"}, {3, "InvertBoth", "Invert Both"}};
    return list;
}
const EnumOptionList& cutscene_aspect() {
    static const EnumOptionList list = {{0, "Original", "Original"}, {1, "Clamp16x9", "16:9"}, {2, "Expand", "Expand"}};
    return list;
}

void set_default_bindings() {
    using mavleninput::InputField;
    constexpr std::uint32_t button = 3, axis = 4;
    // Each call gives one game input its list of default sources, a kind (button or axis) and a
    // number. An axis can serve two inputs through its sign: 4 goes to input 11 and -4 to input
    // 10.
    mavleninput::set_default_mapping(11, {InputField{axis, 4}, InputField{button, 9}});
    mavleninput::set_default_mapping(10, {InputField{axis, -4}, InputField{button, 10}});
    mavleninput::set_default_mapping(12, {InputField{axis, -3}, InputField{button, 3}});
    mavleninput::set_default_mapping(13, {InputField{axis, 3}, InputField{button, 1}});
    mavleninput::set_default_mapping(7, {InputField{button, 8}});
}

void set_input_descriptions() {
    const char* const unused = "Unused. Mods may use it for additional features.";
    const char* const stick =
        "Used to move and for steering while flying and swimming. Axis inversion for flying and swimming can be "
        "configured in the General tab.";
    // The position in this array is the input number passed on by the loop below, so the order
    // matters. The array size and the loop bound must change together; with fewer than 18 texts
    // the remaining entries would be null pointers.
    const char* const descriptions[18] = {
        stick,
        stick,
        stick,
        stick,
        "Used to jump and select options in menus. Also used for flying upwards.",
        "Used for attacks, which change depending on whether you are stationary, moving, in the air, or crouching.",
        "Used to crouch, which enables A, B and the C-Buttons to perform different actions.",
        unused,
        "Used to center the camera behind Orsen on the ground, and to perform tighter turns while flying or swimming.",
        "Used for pausing and for skipping certain cutscenes.",
        "Used to enter first-person mode, and to shoot eggs while holding Z.",
        "Used to toggle between the different camera zoom levels, and to shoot eggs backwards while holding Z.",
        "Used to rotate the camera sideways. Axis inversion can be configured in the General tab. Also used to enter "
        "Rush Step while holding Z.",
        "Used to rotate the camera sideways. Axis inversion can be configured in the General tab). Also used to enter "
        "Gleamguard while holding Z.",
        unused,
        unused,
        unused,
        unused,
    };
    for (int i = 0; i < 18; ++i) mavleninput::set_game_input_description(i, descriptions[i]);
}

std::uint32_t enum_value(Config& config, const char* key) {
    // std::get throws std::bad_variant_access when the option does not hold a 32-bit unsigned
    // value, so this is only for keys declared with add_enum_option.
    return std::get<std::uint32_t>(config.get_option_value(key));
}

} // namespace

Config& general_config() { return mavlenui::config::get_general_config(); }
Config& graphics_config() { return mavlenui::config::get_graphics_config(); }
Config& sound_config() { return mavlenui::config::get_sound_config(); }

void create_config_pages() {
    std::filesystem::path folder = mavlen::get_config_path();
    // An empty path skips the folder. An existing folder is no error for create_directories, but a
    // real failure throws from this overload.
    if (!folder.empty()) std::filesystem::create_directories(folder);

    Config& general = mavlenui::config::create_general_tab({true, false, false}, "General");
    // The last argument is the default as an option value, not a position in the list: 0 is On
    // here, although On is the second entry.
    general.add_enum_option("note_saving_mode", "Note Saving",
                            "Saves collected notes so that you don't need to collect them again when revisiting a "
                            "level. <mavlen-color primary>On</mavlen-color> is the default, while <mavlen-color "
                            "primary>off</mavlen-color> matches the original game.",
                            on_off(), 0);
    // The default 1 means Off, so the analog camera has to be switched on by the player.
    general.add_enum_option("analog_cam_mode", "Analog Camera", "Enables the analog camera.", on_off(), 1);
    general.add_number_option("analog_camera_sensitivity", "Analog Camera Sensitivity",
                              "Sets the sensitivity of the right stick analog camera, if enabled.", 1, 10, 1, 0, false,
                              3);
    general.add_enum_option("third_person_camera_invert_mode", "Invert Camera",
                            "Inverts the camera controls for the third person camera if it's enabled. <mavlen-color "
                            "primary>Invert X</mavlen-color> is the default and matches the original game.<br /><br "
                            "/>If analog camera is off, only the <mavlen-color primary>Invert X</mavlen-color> setting "
                            "will take effect.",
                            inversion(), 1);
    // The default 2 is Invert Y, while the third-person option above starts at 1, Invert X.
    general.add_enum_option("first_person_invert_mode", "Invert First Person View",
                            "Inverts the camera controls in first person view. <mavlen-color primary>Invert "
                            "Y</mavlen-color> is the default and matches the original game.",
                            inversion(), 2);
    general.add_enum_option("flying_and_swimming_invert_mode", "Invert Flying & Swimming",
                            "Inverts the controls for swimming and flying. <mavlen-color primary>Invert "
                            "Y</mavlen-color> is the default and matches the original game.",
                            inversion(), 2);
    // The 1 is the Off value of on_off(), the state in which the sensitivity has no use. It is
    // written 1u to be the unsigned type that enum values have.
    general.add_option_hidden_dependency("analog_camera_sensitivity", "analog_cam_mode", 1u);

    mavlenui::config::create_graphics_tab("Graphics").add_enum_option(
        "cutscene_aspect_ratio_mode", "Cutscene Aspect Ratio",
        "Sets the aspect ratio limit for cutscenes. Cutscenes have been adjusted to work in <mavlen-color "
        "primary>16:9</mavlen-color>, which is the default option. Wider aspect ratios may show details that weren't "
        "meant to be on-screen.",
        cutscene_aspect(), 1);

    // Bindings and descriptions are in place before finalize, because a missing controls file is
    // written from the defaults set here.
    set_default_bindings();
    set_input_descriptions();
    mavlenui::config::create_controls_tab("Controls");

    // This option's value is read back as a double by get_bgm_volume, with 100 as the default.
    mavlenui::config::create_sound_tab("Sound").add_percent_option(
        "bgm_volume", "Background Music Volume", "Controls the overall volume of background music.", 100);
    mavlenui::config::create_mods_tab("Mods");

    // Every page and "controls.json" loaded; a missing file is written with
    // the defaults.
    mavlenui::config::finalize();
}

std::uint32_t get_note_saving_mode() { return enum_value(general_config(), "note_saving_mode"); }
std::uint32_t get_camera_invert_mode() {
    // Translated code must never see an exception from a setting no page has.
    const mavlen::config::OptionValue v = general_config().get_option_value("camera_invert_mode");
    // std::get_if yields null instead of throwing when the type differs, so the fallback is 0, the
    // None value of inversion(). The pointer refers into the local v, which is why the number is
    // returned by value.
    const std::uint32_t* value = std::get_if<std::uint32_t>(&v);
    return value != nullptr ? *value : 0;
}
std::uint32_t get_third_person_camera_invert_mode() {
    return enum_value(general_config(), "third_person_camera_invert_mode");
}
std::uint32_t get_flying_and_swimming_invert_mode() {
    return enum_value(general_config(), "flying_and_swimming_invert_mode");
}
std::uint32_t get_first_person_invert_mode() { return enum_value(general_config(), "first_person_invert_mode"); }
std::uint32_t get_analog_cam_mode() { return enum_value(general_config(), "analog_cam_mode"); }
double get_analog_camera_sensitivity() {
    // Number options hold a double, so enum_value would throw for this key.
    return std::get<double>(general_config().get_option_value("analog_camera_sensitivity"));
}
std::int32_t get_bgm_volume() {
    // The cast drops the fraction, so a stored 72.9 is returned as 72.
    return static_cast<std::int32_t>(std::get<double>(sound_config().get_option_value("bgm_volume")));
}
std::uint32_t get_cutscene_aspect_ratio_mode() {
    return enum_value(graphics_config(), "cutscene_aspect_ratio_mode");
}

} // namespace port
