#pragma once
// The runtime start: the one call through which the port hands control to the
// runtime, the game start thread that boots the game the launcher starts,
// and the game status through which starting and quitting are signalled.
#include "mavlen.h"
#include "mavlen/rsp.h"
#include "mavlen/version.h"
#include "mavlen_core/window.h"
#include "osmantle/callbacks.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mavlen {

// Runs until the program quits, then shuts the runtime's threads down. Called
// once on the main thread after the games, the configuration folder and all
// tables are registered.
void start(const Version& project_version, WindowHandle window, const rsp::RspCallbacks& rsp,
           const osmantle::renderer::RendererCallbacks& renderer, const osmantle::audio::AudioCallbacks& audio,
           const osmantle::input::InputCallbacks& input, const GfxCallbacks& video,
           const osmantle::events::EventsCallbacks& events,
           const osmantle::error_handling::ErrorHandlingCallbacks& error_handling,
           const osmantle::threads::ThreadsCallbacks& threads);

// From the launcher: makes the game current and lets the game start thread boot it.
void start_game(std::string_view game_id, std::string_view game_mode);
// Ends the program: from the window, the quit prompt, the launcher or the game.
void quit();

// The current game; a missing one ends the process.
std::string get_current_game_id();
std::string get_current_game_mode();
std::string get_current_mod_game_id();

// Boot steps, for the game start thread.
void prepare_boot(std::uint8_t* rdram, mavlen_context* ctx, std::uint32_t entry_address);
// One boot attempt: true when the thread is done (quit, or the entry function
// returned), false when the launcher must show again.
bool run_game_start(std::uint8_t* rdram, mavlen_context* ctx);

// Where mods are loaded from and where the mod heap begins without mods.
constexpr std::uint32_t mod_memory_start = 0x81000000u;

// What boot asks of the mod runtime.
struct ModLoadError {
    std::string mod_name;  // display name, or the id of a mod without details
    std::string text;
    std::string detail;    // may be empty
};
struct ModLoadResult {
    std::uint32_t memory_used = 0;  // bytes of RAM from mod_memory_start
    std::vector<ModLoadError> errors;
};
class ModLoader {
public:
    virtual ~ModLoader() = default;
    virtual void set_latest_game_mode(std::string_view game_mode) = 0;
    virtual ModLoadResult load_mods(std::uint8_t* rdram, std::string_view mod_game_id, std::string_view game_mode,
                                    std::uint32_t address) = 0;
};
// Null restores the default: the mod runtime's load of the enabled mods.
void set_mod_loader(ModLoader* loader);

// The text shown when mods fail to load.
std::string mod_load_error_text(const std::vector<ModLoadError>& errors);

} // namespace mavlen
