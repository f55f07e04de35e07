#pragma once
// The natives through which mod code builds and drives its own UI and shows
// its own images, exported to mods by name.
#include <mavlen.h>

#include <span>

namespace mavlenui {

struct UiExport {
    const char* name;
    mavlen_func_t native;
};

// The UI family in the order it is registered, then the image natives.
std::span<const UiExport> ui_exports();
std::span<const UiExport> image_exports();

// Registers the UI family, then the image natives (register_image_exports).
// A name registered before keeps its first native.
void register_ui_exports();
void register_image_exports();

// The process-wide texture counter and live set, for tests that start over.
void reset_mod_textures_for_test();

} // namespace mavlenui
