#include "mavlenui/renderer_hooks.h"

#include <atomic>

namespace mavlenui {

namespace {
// Written once at start-up on one thread, read from the renderer's threads.
std::atomic<RendererInitHook> initHook{nullptr};
std::atomic<RendererDrawHook> drawHook{nullptr};
std::atomic<RendererDeinitHook> deinitHook{nullptr};
} // namespace

void register_renderer_hooks(RendererInitHook init, RendererDrawHook draw, RendererDeinitHook deinit) {
    initHook = init;
    drawHook = draw;
    deinitHook = deinit;
}

RendererInitHook get_renderer_init_hook() { return initHook; }
RendererDrawHook get_renderer_draw_hook() { return drawHook; }
RendererDeinitHook get_renderer_deinit_hook() { return deinitHook; }

} // namespace mavlenui
