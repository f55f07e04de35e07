#pragma once
// The program's only SDL event pump: hot-plug, motion sensors, mouse aiming,
// binding capture, the full-screen keys, file drops and quit, and the events
// forwarded to the menu UI.
#include "mavleninput/profiles.h"

#include <SDL2/SDL_events.h>

#include <filesystem>
#include <string>
#include <vector>

namespace mavleninput {

// Main thread only.
void handle_sdl_events();
// True only when the user asked to quit before the game started.
bool handle_sdl_event(const SDL_Event& event);
void forward_event_to_ui(const SDL_Event& event);
int get_or_create_controller_profile(const ControllerIdentity& identity);
void assign_pending_controller_profiles();
// Controllers met in single-player mode without an entry of their own.
std::size_t pending_controller_count();
// The files of the drop that is being collected.
const std::vector<std::u16string>& get_dropped_files();

// Player-space aiming from a calibrated gyro sample (degrees per second) and
// the gravity estimate.
void gyro_to_player_space(const float gyro[3], float gravity_y, float gravity_z, float* pitch, float* yaw);

// Back to the start state; for tests only.
void reset_events_for_test();

} // namespace mavleninput
