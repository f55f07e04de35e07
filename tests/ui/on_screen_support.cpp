/*
 * Drives SDL windows and judges what they show, for tests on a real display. Keys go in as SDL
 * events and controller input through a virtual joystick, which must be attached before a button
 * or axis is set. Pictures are taken and compared by ImageMagick's command-line tools, run through
 * shell, which returns their text but not their exit status.
 */
#include "on_screen_support.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace ui_test {

std::string shell(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[256];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

void push_key(SDL_Window* window, SDL_Scancode scancode, SDL_Keycode sym) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = SDL_GetWindowID(window);
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    SDL_PushEvent(&e);
    // SDL_PushEvent copies the event, so the same struct is reused for the release.
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}

bool VirtualController::attach() {
    index_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                       SDL_CONTROLLER_BUTTON_MAX, 0);
    if (index_ < 0)
        return false;
    // If opening fails index_ stays set, so detach still removes the device.
    joystick_ = SDL_JoystickOpen(index_);
    return joystick_ != nullptr;
}

void VirtualController::detach() {
    if (joystick_)
        SDL_JoystickClose(joystick_);
    if (index_ >= 0)
        SDL_JoystickDetachVirtual(index_);
    // Reset so that a second detach, such as the destructor's, does nothing.
    joystick_ = nullptr;
    index_ = -1;
}

void VirtualController::set_button(SDL_GameControllerButton button, bool pressed) {
    SDL_JoystickSetVirtualButton(joystick_, button, pressed ? SDL_PRESSED : SDL_RELEASED);
}

void VirtualController::set_axis(SDL_GameControllerAxis axis, int16_t value) {
    SDL_JoystickSetVirtualAxis(joystick_, axis, value);
}

std::string compare_window_with_golden(unsigned long window_id, const std::string& golden, const std::string& shot,
                                       int fuzz_percent, long max_differing, const std::function<void()>& frame) {
    char command[512];
    std::snprintf(command, sizeof command, "import -window 0x%lx -depth 8 png24:%s 2>&1", window_id, shot.c_str());
    if (std::getenv("MAVLEN_UPDATE_GOLDEN")) {
        frame();
        frame();
        shell(command);
        std::filesystem::copy_file(shot, golden, std::filesystem::copy_options::overwrite_existing);
        return {};
    }
    long differing = -1;
    for (int attempt = 0; attempt < 20; attempt++) {
        frame();
        shell(command);
        // compare prints the count to stderr, hence the redirection; null: drops the difference
        // image.
        const std::string out = shell("compare -metric AE -fuzz " + std::to_string(fuzz_percent) + "% " + golden +
                                      " " + shot + " null: 2>&1");
        differing = std::strtol(out.c_str(), nullptr, 10);
        // strtol gives 0 for an error message, which would pass as a perfect match without the
        // digit test.
        if (!out.empty() && std::isdigit(static_cast<unsigned char>(out[0])) && differing <= max_differing)
            return {};
        // Twenty waits of 50 ms give the server at least a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::to_string(differing) + " pixels differ from " + golden + " (see " + shot + ")";
}

} // namespace ui_test
