#pragma once
// The game's options on the General, Graphics and Sound pages, its default
// controller bindings and input descriptions, and the getters through which
// the game-setting natives read the saved values.
#include "mavlen_config/config.h"

#include <cstdint>

namespace port {

// The configuration modal's pages the port's options live on.
mavlen::config::Config& general_config();
mavlen::config::Config& graphics_config();
mavlen::config::Config& sound_config();

// Creates the configuration folder and the modal's tabs in their order with
// the game's options, sets the default bindings and descriptions, then loads
// the saved values and the controls; a page without a file gets one holding
// its defaults. Once per process.
void create_config_pages();

std::uint32_t get_note_saving_mode();
// No page declares this option: InvertNone (0) unless a page ever does.
std::uint32_t get_camera_invert_mode();
std::uint32_t get_third_person_camera_invert_mode();
std::uint32_t get_flying_and_swimming_invert_mode();
std::uint32_t get_first_person_invert_mode();
std::uint32_t get_analog_cam_mode();
double get_analog_camera_sensitivity();
std::int32_t get_bgm_volume();
std::uint32_t get_cutscene_aspect_ratio_mode();

} // namespace port
