#pragma once
// Work that game threads hand to the next UI frame: what may only touch the
// engine's unlocked tables (textures) while the present thread is not drawing.
// Takes no UI lock (only a short one of its own), so a thread that has a UI
// context open may use it.
#include <functional>

namespace mavlenui {

void defer_to_ui_frame(std::function<void()> task);
// In the UI frame, under the UI mutex: runs what was deferred so far, in order.
void run_deferred_ui_tasks();

} // namespace mavlenui
