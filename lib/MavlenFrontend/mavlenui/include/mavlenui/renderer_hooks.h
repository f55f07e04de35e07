#pragma once
// The three UI hooks the renderer calls: initialise after it created its device,
// draw on every present after the game's image, deinitialise at its shutdown.
#include "render_interface.h"

namespace mavlenui {

using RendererInitHook = void (*)(tavel::RenderInterface*, tavel::RenderDevice*);
using RendererDrawHook = void (*)(tavel::RenderCommandList*, tavel::RenderFramebuffer*);
using RendererDeinitHook = void (*)();

// Stored by the UI's start-up; a null hook is skipped by the renderer.
void register_renderer_hooks(RendererInitHook init, RendererDrawHook draw, RendererDeinitHook deinit);
RendererInitHook get_renderer_init_hook();
RendererDrawHook get_renderer_draw_hook();
RendererDeinitHook get_renderer_deinit_hook();

} // namespace mavlenui
