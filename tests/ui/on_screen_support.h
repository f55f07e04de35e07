#pragma once
// What the on-screen UI tests share: shell commands, pushed keys, a virtual
// controller and the comparison of a window's picture with a golden image.
#include <SDL2/SDL.h>

#include <functional>
#include <string>

namespace ui_test {

// Runs a command and returns what it printed.
std::string shell(const std::string& command);

// A key pressed and released on the window, as SDL events.
void push_key(SDL_Window* window, SDL_Scancode scancode, SDL_Keycode sym);

// One virtual game controller of SDL, attached and opened.
class VirtualController {
public:
    ~VirtualController() { detach(); }
    // False with the reason in SDL_GetError.
    bool attach();
    void detach();
    void set_button(SDL_GameControllerButton button, bool pressed);
    void set_axis(SDL_GameControllerAxis axis, int16_t value);
    SDL_Joystick* joystick() const { return joystick_; }

private:
    int index_ = -1;
    SDL_Joystick* joystick_ = nullptr;
};

// The window's picture against a golden image, counting the pixels that
// differ by more than `fuzz_percent`; `frame` presents one more frame before
// each attempt, since the server may show an older frame for a moment. With
// MAVLEN_UPDATE_GOLDEN set it writes the golden image instead. Returns an
// empty string on success, else what failed.
std::string compare_window_with_golden(unsigned long window_id, const std::string& golden, const std::string& shot,
                                       int fuzz_percent, long max_differing, const std::function<void()>& frame);

} // namespace ui_test
