#pragma once
// The port's launcher: a game menu for its one game on the right of the
// screen, and the intro (logo, characters, relic, clouds) that plays before
// the menu fades in. Installed with mavlenui::set_launcher_init_callback and
// mavlenui::set_launcher_update_callback.
#include "port/launcher_animation.h"

#include <SDL2/SDL_events.h>

namespace mavlenui {
class LauncherMenu;
class GameOptionsMenu;
} // namespace mavlenui

namespace port {

// The init callback: the game column, its restyling, the intro's scene.
void setup_launcher(mavlenui::LauncherMenu* launcher);
// The update callback: one frame of the intro.
void update_launcher(mavlenui::LauncherMenu* launcher);
// Start (or Load ROM), Controls, Settings, Mods, Exit.
void init_game_options_menu(mavlenui::GameOptionsMenu* menu);
// The scene's elements and tracks, and the skip watch.
void build_launcher_animation(mavlenui::LauncherMenu* launcher);
// The SDL event watch that turns the first skip event into a skip.
int skip_event_watch(void* userdata, SDL_Event* event);

// The intro's state, for tests; reset forgets it and removes the watch.
const LauncherScene& get_launcher_scene();
void reset_launcher_intro();

} // namespace port
