#pragma once
// The layer's host threads as the start and shutdown sequence reach them.
#include "mavlen_core/window.h"
#include "osmantle/event_threads.h"
#include "osmantle/renderer.h"

namespace osmantle {

// Graphics actions for the Gfx Thread, from any thread.
void enqueue_gfx_action(GfxAction action);
// The VI Thread's launcher frames and screen updates. One launcher frame waits at
// a time; a screen update that comes while another waits is dropped if it repeats
// the last one's registers, else kept for the waiting one to run after its own,
// unless a few are kept already. A renderer
// slower than the VIs would otherwise let them pile up without bound, and a
// settings change or the game's first task queued behind them would wait longer
// with every VI; yet each image the VI shows must reach the renderer, which finds
// from them the image a frame draws into. False when the action was dropped.
bool enqueue_paced_gfx_action(GfxAction action);

// Starts the Gfx Thread; it reports ready once it knows whether the renderer is set up.
void start_gfx_thread(std::uint8_t* rdram, mavlen::WindowHandle window);
void wait_for_gfx_ready();
// The renderer's setup result, valid once the Gfx Thread is ready.
renderer::SetupResult renderer_setup_result();
renderer::GraphicsApi renderer_chosen_api();
void join_gfx_thread();

void start_sp_task_thread(std::uint8_t* rdram);
void wait_for_sp_task_ready();
// Ends the SP Task Thread with a null task and joins it.
void stop_sp_task_thread();
void enqueue_sp_task(const OSTask* task);

void start_vi_thread(std::uint8_t* rdram);
void join_vi_thread();

} // namespace osmantle
