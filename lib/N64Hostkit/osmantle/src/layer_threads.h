#pragma once
// The layer's host threads as the start and shutdown sequence reach them.
#include "mavlen_core/window.h"
#include "osmantle/event_threads.h"
#include "osmantle/renderer.h"

namespace osmantle {

// Graphics actions for the Gfx Thread, from any thread.
void enqueue_gfx_action(GfxAction action);
// The VI Thread's launcher frames and screen updates: one of each kind waits
// at a time, and one that finds the last still waiting is dropped. A renderer
// slower than the VIs would otherwise let them pile up without bound, and a
// settings change or the game's first task queued behind them would wait
// longer with every VI. False when the action was dropped.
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
