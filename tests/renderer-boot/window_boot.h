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

// The runtime start with the window callbacks given; returns when it does.
void start_on_window(const mavlen::GfxCallbacks& video, void (*adopt)(Lumra::ApplicationFacade&));

} // namespace renderer_boot
