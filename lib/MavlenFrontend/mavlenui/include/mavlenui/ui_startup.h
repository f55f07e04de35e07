#pragma once
// Starting and ending the UI inside the renderer's lifetime: the renderer's
// initialise hook builds the UI state (engine interfaces, the context "main",
// fonts, style sheet and built-in screens), its deinitialise hook tears it
// down. Also the small services other parts call under the same state.
#include "render_interface.h"

#include <RmlUi/Core/ElementDocument.h>
#include <SDL2/SDL_video.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace mavlenui {

// Loaded before the registered fonts, from the assets folder; the bool is the
// fallback flag.
struct FixedFont {
    const char* file;
    bool fallback;
};
extern const FixedFont fixed_fonts[2];

// The program's window, created by the port's window callback before the
// renderer starts. The UI reads it and never owns it.
void set_ui_window(SDL_Window* window);

// What start-up needs of the screens and the runtime; installed at start-up.
// Empty screen entries are skipped; an empty quit is the runtime's own.
struct StartupServices {
    std::function<void()> init_launcher_menu;
    std::function<void()> init_prompt;
    std::function<void()> init_assign_players_modal;
    std::function<void()> init_config_modal;
    std::function<void()> quit;
};
void set_startup_services(StartupServices services);

// Stores init_ui, draw_ui and deinit_ui as the renderer's three hooks.
void register_renderer_hooks();

// The initialise hook, on the thread that sets the renderer up. A start-up
// that cannot go on (no primary font) shows the user why, asks the program to
// quit and leaves the UI not running, instead of throwing into the renderer.
void init_ui(tavel::RenderInterface* render_interface, tavel::RenderDevice* device);
void deinit_ui();
bool is_ui_running();
void init_screens();

// Under the UI mutex, on the engine context "main"; null without a UI.
Rml::ElementDocument* load_document(const std::filesystem::path& path);
Rml::ElementDocument* create_empty_document();
// The window's drawable size in pixels; 0 by 0 without a window.
void get_window_size(int* width, int* height);

// Images handed to the render interface by name; uploaded on the present
// thread when the engine loads a texture of that name.
void queue_image_from_bytes_file(const std::string& name, const std::vector<uint8_t>& bytes);
void queue_image_from_bytes_rgba32(const std::string& name, const std::vector<uint8_t>& bytes, uint32_t width,
                                   uint32_t height);
void release_image(const std::string& name);

} // namespace mavlenui
