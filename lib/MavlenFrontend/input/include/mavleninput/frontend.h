#pragma once
// What input asks of the menu UI and its general configuration. The UI core
// implements it and installs it at start-up; until then the defaults below
// answer (no UI: nothing captures input, events are dropped, and the general
// options read their default values without being defined).
#include <SDL2/SDL_events.h>

#include <string>
#include <vector>

namespace mavleninput {

class Frontend {
public:
    virtual ~Frontend() = default;

    // The UI's event queue, drained by the UI frame on the present thread.
    virtual void queue_event(const SDL_Event&) {}
    // A shown UI context takes the player's input (a menu over the game).
    virtual bool is_context_capturing_input() { return false; }
    virtual bool is_mouse_active() { return false; }
    virtual void activate_mouse() {}
    virtual void open_quit_game_prompt() {}
    virtual void drop_files(const std::vector<std::u16string>&) {}
    virtual void close_assign_players_modal() {}
    // Rebuilds the controls page on the next UI frame when it exists.
    virtual void force_update_controls_page() {}
    virtual void queue_mod_menu_update() {}
    virtual void toggle_fullscreen() {}
    // The window is closing the program: what the screens keep unwritten.
    virtual void before_quit() {}

    // General configuration, in percent.
    virtual double get_joystick_deadzone() { return 5.0; }
    virtual double get_gyro_sensitivity() { return 25.0; }
    virtual bool has_mouse_sensitivity_option() { return false; }
    virtual double get_mouse_sensitivity() { return 0.0; }
    virtual bool has_rumble_strength_option() { return false; }
    virtual double get_rumble_strength() { return 25.0; }
};

// Installs the UI's side (null: the defaults). The frontend outlives its use.
void set_frontend(Frontend* frontend);
Frontend& frontend();

} // namespace mavleninput
