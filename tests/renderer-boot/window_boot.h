#pragma once
// What a boot of the test game on a window shares: its stand-in microcode made
// known to the renderer as F3DEX2's, and the runtime start with the layer's
// doubles, the test game's microcode and controllers, and the UI's renderer.
#include "mavlen/start.h"

namespace Lumra {
class ApplicationFacade;
}

namespace renderer_boot {

// Adds the text and data hashes to the built-in rows, before any detection.
void register_test_microcode();

// The translated test game registered and its ROM stored, the microcode made
// known and the renderer prepared; false (and a line saying so) when the ROM
// was not stored.
bool prepare_test_game(const char* rom);

// The runtime start with the window callbacks given; returns when it does.
void start_on_window(mavlen::GfxCallbacks::VideoData (*init_video)(),
                     mavlen::WindowHandle (*open_window)(mavlen::GfxCallbacks::VideoData),
                     void (*pump_events)(mavlen::GfxCallbacks::VideoData), void (*adopt)(Lumra::ApplicationFacade&));

} // namespace renderer_boot
