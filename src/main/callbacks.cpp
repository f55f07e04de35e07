/*
 * Supplies the functions through which the runtime reaches the port and gathers them in
 * build_callback_sets. Some sets come ready-made from the UI, audio and input code; the window
 * functions, the renderer context factory and the thread names are written here. init_gfx brings
 * SDL up, create_window then makes the window and keeps it in a variable shared by this file, and
 * update_gfx passes event handling to the input code. If SDL or the window cannot be set up,
 * exit_error ends the process.
 */
#include "port/callbacks.h"

#include "port/audio_output.h"
#include "port/icons.h"

#include "mavlenui/renderer_context.h"
#include "mavlenui/runtime_services.h"
#include "mavlenui/ui_startup.h"
#include "mavleninput/events.h"
#include "mavleninput/state.h"
#include "mavlen_core/error_handling.h"
#include "rsp/n_aspMain.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace port {

const char* const program_name = "Duskhollows 64: Mavlenized";

namespace {

SDL_Window* window = nullptr;

constexpr std::uint32_t audio_task = 2;
// This port's presentation mode for the renderer: present as soon as a frame is drawn.
constexpr std::int32_t presentation_mode = 2;

void set_window_icon(SDL_Window* target) {
    // rand() & 1 is 0 or 1, so the number is 2 or 1, the two icons draw_icon knows.
    const int number = 2 - (std::rand() & 1);
    std::vector<std::uint8_t> pixels = draw_icon(number);
    // The surface borrows the pixel memory instead of copying it, so the vector must outlive the
    // surface. One row is icon_size * 4 = 256 bytes.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), icon_size, icon_size, 32, icon_size * 4,
                                                           SDL_PIXELFORMAT_RGBA32);
    // Without a surface the window keeps its default icon and startup goes on.
    if (icon == nullptr) return;
    SDL_SetWindowIcon(target, icon);
    SDL_FreeSurface(icon);
}

} // namespace

mavlen::rsp::RspUcodeFunc* get_rsp_microcode(const OSTask* task) {
    if (task->t.type == audio_task) return n_aspMain;
    std::fprintf(stderr, "Unknown task: %u\n", task->t.type);
    return nullptr;
}

std::unique_ptr<osmantle::renderer::RendererContext> make_render_context(std::uint8_t* rdram,
                                                                         mavlen::WindowHandle handle,
                                                                         bool developer_mode) {
    return mavlenui::renderer::create_render_context(rdram, handle, presentation_mode, developer_mode);
}

mavlen::GfxCallbacks::VideoData init_gfx() {
    // The hints come before SDL_Init because the video driver is chosen there.
    SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS4_RUMBLE, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS5_RUMBLE, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // The renderer presents through X11 only; SDL_VIDEODRIVER still wins when set.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC | SDL_INIT_GAMECONTROLLER) < 0)
        exit_error("Failed to initialize SDL2: %s\n", SDL_GetError());
    std::printf("SDL Video Driver: %s\n", SDL_GetCurrentVideoDriver());
    return nullptr;
}

mavlen::WindowHandle create_window(mavlen::GfxCallbacks::VideoData) {
    window = SDL_CreateWindow(program_name, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1600, 900,
                              SDL_WINDOW_RESIZABLE);
    if (window == nullptr) exit_error("Failed to create window: %s\n", SDL_GetError());
    // The platform's handle is not needed here: the renderer draws into the SDL window.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    SDL_GetWindowWMInfo(window, &info);
    set_window_icon(window);
    mavlenui::set_ui_window(window);
    // The handle pairs the window with the id of the thread that ran create_window.
    return {window, static_cast<std::uint32_t>(gettid())};
}

void update_gfx(mavlen::GfxCallbacks::VideoData) { mavleninput::handle_sdl_events(); }

SDL_Window* main_window() { return window; }

std::string get_game_thread_name(OSThread* thread) {
    // Copies the first 24 bytes of the thread structure as six words; the priority is taken from
    // byte 4 and the id from byte 20.
    std::int32_t words[6];
    std::memcpy(words, thread, sizeof words);
    const std::int32_t priority = words[1];
    const std::int32_t id = words[5];
    std::string part;
    switch (static_cast<std::uint32_t>(id)) {
    case 0:
        // Id 0 is shared by several threads, so the priority tells them apart: 80 gives "[Game]
        // VIMGR", 150 gives "[Game] PIMGR", others "[Game] 0".
        part = priority == 80 ? "VIMGR" : priority == 150 ? "PIMGR" : "0";
        break;
    case 1: part = "INIT"; break;
    case 2: part = "DEFRAG"; break;
    case 3: part = "3"; break;
    case 4: part = "AUDIO"; break;
    case 5: part = "RESET"; break;
    case 6: part = "MAIN"; break;
    case 7: part = "CONT"; break;
    case 8: part = "RUMBLE"; break;
    // The signed id is printed, not the cast one, so 9 gives "[Game] 9" and -1 gives "[Game] -1".
    default: part = std::to_string(id); break;
    }
    return "[Game] " + part;
}

void exit_error(const char* format, const char* text) {
    // The format must hold exactly one string conversion, since a single text is passed.
    std::fprintf(stderr, format, text);
    osmantle::error_handling::fatal_exit("src/main/main", __LINE__, "exit_error", 1);
}

CallbackSets build_callback_sets() {
    CallbackSets s;
    s.rsp.get_rsp_microcode = get_rsp_microcode;
    s.renderer = mavlenui::renderer::renderer_callbacks();
    // Set after the UI's renderer set is assigned; the other way round, that assignment would
    // overwrite this factory.
    s.renderer.create_render_context = make_render_context;
    s.audio = audio::callbacks();
    s.input = mavleninput::input_callbacks();
    s.window.init_video = init_gfx;
    s.window.open_window = create_window;
    s.window.pump_events = update_gfx;
    s.events.on_vi = mavleninput::update_rumble;
    s.error_handling = mavlenui::error_handling_callbacks();
    s.threads.thread_name = get_game_thread_name;
    return s;
}

} // namespace port
