#pragma once
// The callback sets through which the runtime reaches the port: which
// microcode runs a signal-processor task, the renderer context, audio, input,
// the window and its event pump, the per-VI step, error messages and the
// names of game threads.
#include "mavlen/rsp.h"
#include "mavlen_core/window.h"
#include "osmantle/callbacks.h"

#include <cstdarg>
#include <memory>
#include <string>

struct OSThread;
struct SDL_Window;

namespace port {

// The window title and the name in message boxes.
extern const char* const program_name;

// For tasks of type 2 the audio microcode, else null (with a line on standard error).
mavlen::rsp::RspUcodeFunc* get_rsp_microcode(const OSTask* task);

// The UI's renderer context with this port's presentation mode.
std::unique_ptr<osmantle::renderer::RendererContext> make_render_context(std::uint8_t* rdram,
                                                                         mavlen::WindowHandle window,
                                                                         bool developer_mode);

// The window set: SDL's hints and subsystems, the window, and the event pump.
mavlen::GfxCallbacks::VideoData init_gfx();
mavlen::WindowHandle create_window(mavlen::GfxCallbacks::VideoData data);
void update_gfx(mavlen::GfxCallbacks::VideoData data);
// The window create_window made; null before.
SDL_Window* main_window();

// "[Game] " and a name chosen by the thread's id (and priority for id 0).
std::string get_game_thread_name(OSThread* thread);

// Prints the message, formatted with the one text, and ends the process with status 1.
[[noreturn]] void exit_error(const char* format, const char* text);

struct CallbackSets {
    mavlen::rsp::RspCallbacks rsp;
    osmantle::renderer::RendererCallbacks renderer;
    osmantle::audio::AudioCallbacks audio;
    osmantle::input::InputCallbacks input;
    mavlen::GfxCallbacks window;
    osmantle::events::EventsCallbacks events;
    osmantle::error_handling::ErrorHandlingCallbacks error_handling;
    osmantle::threads::ThreadsCallbacks threads;
};
CallbackSets build_callback_sets();

} // namespace port
