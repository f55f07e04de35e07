#pragma once
// The UI frame: the renderer's draw hook. It drains the SDL events the main
// thread queued for the UI, turns sticks and controller buttons into the arrow
// and menu keys the documents understand (with key repeat), chooses between
// mouse mode and controller/keyboard mode, keeps focus in the top shown
// context, lets the shown contexts apply their updates and renders.
#include "mavlenui/events.h"
#include "mavlenui/ui_clock.h"
#include "mavlenui/ui_context.h"
#include "render_interface.h"

#include <mavleninput/game_input.h>

#include <RmlUi/Core/Input.h>
#include <SDL2/SDL_events.h>

#include <array>
#include <cstdint>
#include <functional>

namespace Rml {
class Element;
}

namespace mavlenui {

struct MenuKeyEntry {
    uint8_t key; // engine key identifier
    MenuAction action;
    mavleninput::GameInput input;
    int32_t sdl_key;
};

// Return, F and Escape are keyboard keys; F15 to F17 are proxy keys that only
// controller buttons produce.
const std::array<MenuKeyEntry, 6>& menu_key_table();
MenuAction get_menu_action_for_key(int key_identifier);
// The first row with that action; COUNT (24) when none.
mavleninput::GameInput get_game_input_for_menu_action(MenuAction action);
bool is_virtual_menu_key(SDL_Scancode scancode);

// The engine's key for an SDL keycode, with F15 to F24 added.
Rml::Input::KeyIdentifier convert_key(SDL_Keycode key);
// The menu key a controller button or stick push stands for; 0 for none.
SDL_Keycode controller_button_to_key(const SDL_ControllerButtonEvent& event);
SDL_Keycode controller_axis_to_key(const SDL_ControllerAxisEvent& event, float value);
bool is_controller_button_bound(int profile, int input, int button);

// Any thread; never blocks.
void queue_event(const SDL_Event& event);
bool try_pop_event(SDL_Event& event);

// The draw hook, on the present thread after the game's image.
void draw_ui(tavel::RenderCommandList* list, tavel::RenderFramebuffer* framebuffer);

// Any thread, without the UI mutex.
bool is_mouse_active();
// Main thread: the window's close button opens the quit prompt in mouse mode.
void activate_mouse();
bool get_cont_active();
void set_cont_active(bool active);

// Steps of the frame, callers hold the UI mutex.
void update_background_input_hint();
void update_mouse_mode(bool mouse_input, bool navigation_input);
void update_focus(bool navigation_input);
Rml::Element* find_autofocus_element(Rml::Element* start);

// What the frame needs of the screens; installed by them at start-up. An
// empty entry does nothing or answers false (no launcher, no modal).
struct FrameServices {
    std::function<ContextId()> get_launcher_context_id;
    std::function<void()> update_launcher_menu;
    std::function<ContextId()> get_modal_context_id;
    std::function<void()> open_modal;
    std::function<bool()> get_debug_mode_enabled;
    std::function<bool()> get_background_input_enabled;
    // Empty: the runtime's own.
    std::function<bool()> is_game_started;
};
void set_frame_services(FrameServices services);

// Key repeat reads the UI clock (set_frame_clock, ui_clock.h).
constexpr int64_t repeat_delay_ticks = 5'000'000;   // 0.5 s
constexpr int64_t repeat_interval_ticks = 500'000; // 50 ms

// For tests: forgets the held key, the last frame size and the hint.
void reset_frame_state();

} // namespace mavlenui
