#pragma once
// What the on-screen UI tests share: shell commands, keys pushed into SDL's
// queue, and a window's picture against a golden image.
#include "mavlenui/ui_frontend.h"

#include <SDL2/SDL.h>
#include <mavleninput/players.h>
#include <mavleninput/profiles.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace ui_test {

// The command's standard output.
inline std::string shell(const std::string& command) {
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

// A key press and release for the window, as the window system sends them.
inline void push_key(SDL_Window* window, SDL_Scancode scancode, SDL_Keycode sym, uint16_t mod = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = SDL_GetWindowID(window);
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}

// Captures the window into `shot` and counts the pixels that differ from
// `golden` by more than the fuzz, drawing a frame before each try (the server
// may show an older frame for a moment). With MAVLEN_UPDATE_GOLDEN set, the
// capture becomes the golden image. Returns the count, 0 after an update, -1
// when no comparison could be made.
inline long compare_with_golden(unsigned long window_id, const std::string& golden, const std::string& shot,
                                const std::function<void()>& frame, long allowed) {
    char command[512];
    std::snprintf(command, sizeof command, "import -window 0x%lx -depth 8 png24:%s 2>&1", window_id, shot.c_str());
    if (std::getenv("MAVLEN_UPDATE_GOLDEN")) {
        frame();
        frame();
        shell(command);
        std::filesystem::copy_file(shot, golden, std::filesystem::copy_options::overwrite_existing);
        return 0;
    }
    long differing = -1;
    for (int attempt = 0; attempt < 20; attempt++) {
        frame();
        shell(command);
        const std::string out = shell("compare -metric AE -fuzz 8% " + golden + " " + shot + " null: 2>&1");
        differing = !out.empty() && std::isdigit(static_cast<unsigned char>(out[0]))
                        ? std::strtol(out.c_str(), nullptr, 10)
                        : -1;
        if (differing >= 0 && differing <= allowed)
            return differing;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return differing;
}

// Single-player input with the default bindings, delivered to the UI.
inline void install_single_player_input() {
    mavleninput::create_sp_profiles();
    mavleninput::apply_default_bindings(mavleninput::get_sp_controller_profile(), mavleninput::Controller);
    mavleninput::apply_default_bindings(mavleninput::get_sp_keyboard_profile(), mavleninput::Keyboard);
    mavleninput::set_single_player(true);
    mavlenui::install_ui_frontend();
}

} // namespace ui_test
